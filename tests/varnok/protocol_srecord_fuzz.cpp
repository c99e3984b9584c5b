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

// The readers of the S0 header's markers stay inside its data, whatever
// it holds; a value found is never empty and holds no blank.
void check_header(const SRECORD_FILE& f) {
    std::string value;
    if (srecord_header_value(&f, "VK-XTAL", &value)) check(!value.empty() && value.find(' ') == std::string::npos);
    int count = srecord_header_count(&f, "VK-STREAM");
    check(count >= -1 && count <= 255);
    word first = 0, last = 0;
    if (srecord_header_range(&f, "VK-EEPROM", &first, &last)) check(first <= last);
}

// The check of a load through an EEPROM boot program: accepted, or refused
// with a reason.
void check_inside(SRECORD_FILE f) {
    if (srecord_check_inside(&f, 0xB600, 0xB7FF, 0xAF)) check(f.error.empty());
    else check(!f.error.empty() && f.error_line >= 1);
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
    check_header(f);
    if (role == SRECORD_USER) check_inside(f);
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
