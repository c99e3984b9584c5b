// libFuzzer target for the S-record reader: any bytes in, never a fault, and
// what it accepts reads back the same when written out again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol_fixtures.h"
#include "varnok/srecord.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string write_out(const SRECORD_FILE& f) {
    std::string text;
    for (const SRECORD& r : f.records) text += fixtures::s1(r.address, r.data);
    if (f.has_end) text += fixtures::s9(f.entry);
    return text;
}

void check_role(const byte* data, std::size_t size, SRECORD_ROLE role) {
    SRECORD_FILE f;
    int ok = srecord_read(data, size, role, &f);
    if (!ok) {
        check(!f.error.empty() && f.error_line >= 1);
        return;
    }
    check(f.error.empty() && f.error_line == 0);
    if (role == SRECORD_BOOT) check(srecord_data_bytes(&f) >= 1 && srecord_data_bytes(&f) <= SRECORD_BOOT_MAX);
    if (role == SRECORD_USER) check(f.has_end);
    std::string again = write_out(f);
    SRECORD_FILE g;
    check(srecord_read(reinterpret_cast<const byte*>(again.data()), again.size(), role, &g) == 1);
    check(g.records.size() == f.records.size() && g.entry == f.entry);
    for (std::size_t i = 0; i < f.records.size(); ++i)
        check(g.records[i].address == f.records[i].address && g.records[i].data == f.records[i].data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_role(data, size, SRECORD_BOOT);
    check_role(data, size, SRECORD_USER);
    return 0;
}
