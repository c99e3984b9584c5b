// libFuzzer target for the S-record reader: any bytes in, never a fault, and
// what it accepts reads back the same when written out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// A boot file the layout takes gives an image of 256 to 512 cells, every
// data byte in its own cell, the rate byte in a cell no data byte has.
void check_boot_image(SRECORD_FILE* f) {
    SRECORD_FILE laid = *f;
    if (!srecord_check_boot(&laid)) {
        check(!laid.error.empty() && laid.error_line >= 1);
        return;
    }
    constexpr byte rate = 0xA5;
    std::vector<byte> image = srecord_boot_image(f, rate);
    std::size_t at_rate = srecord_boot_rate_cell(f);
    check(image.size() >= SRECORD_BOOT_IMAGE_MIN && image.size() <= std::size_t{SRECORD_BOOT_RAM_LAST} + 1);
    check(at_rate < image.size() && image[at_rate] == rate);
    for (const SRECORD& r : f->records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            check(r.address + i != at_rate);
            check(image[r.address + i] == r.data[i]);
        }
}

void check_role(const byte* data, std::size_t size, SRECORD_ROLE role) {
    SRECORD_FILE f;
    int ok = srecord_read(data, size, role, &f);
    if (!ok) {
        check(!f.error.empty() && f.error_line >= 1);
        return;
    }
    check(f.error.empty() && f.error_line == 0);
    if (role == SRECORD_BOOT) {
        check(srecord_data_bytes(&f) >= 1 && srecord_data_bytes(&f) <= SRECORD_BOOT_MAX);
        check_boot_image(&f);
    }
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
