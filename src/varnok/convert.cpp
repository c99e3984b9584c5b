// Hex helpers, reading the run's S-record files and checking them against
// the run (the crystal, the memory a load may go to), and the user
// program's load image.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "varnok/srecord.h"
#include "varnok/varnok.h"

SRECORD_FILE boot_srec;
SRECORD_FILE user_srec;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

READ_RESULT read_whole(FILE* f, std::vector<byte>* text) {
    if (!f || std::fseek(f, 0, SEEK_SET) != 0) return READ_FAILED;
    std::size_t got = 0;
    do {
        text->resize(got + 4096);
        got += std::fread(text->data() + got, 1, 4096, f);
        if (got > SRECORD_FILE_MAX) return READ_TOO_LONG;
    } while (got == text->size());
    text->resize(got);
    return std::ferror(f) ? READ_FAILED : READ_OK;
}

namespace {

constexpr char FILE_ERROR[] = " Error in file ";

// An error line that names a file: in the window with the name fitted to
// it and the line broken at blanks, in the run's outcome whole.
void show_named_error(const char* before, const char* name, const std::string& after) {
    write_wrapped((before + fit_name_in_line(before, name) + after).c_str());
    outcome_error((before + std::string(name) + after).c_str());
}

void show_file_error(const char* name, unsigned line, const std::string& why) {
    show_named_error(FILE_ERROR, name, " line " + std::to_string(line) + ": " + why);
}

}  // namespace

word htoi(const char* p_str) {
    word value = 0;
    for (; *p_str; ++p_str) {
        int d = hex_digit(*p_str);
        if (d < 0) return 0;
        value = static_cast<word>(value * 16 + d);
    }
    return value;
}

byte two_hexbytes_to_byte(const char* p_str) {
    char pair[3] = {0, 0, 0};
    if (p_str[0]) {
        pair[0] = p_str[0];
        pair[1] = p_str[1];
    }
    return static_cast<byte>(htoi(pair));
}

byte read_srecord_file(FILE* f, const char* name, SRECORD_ROLE role, SRECORD_FILE* out) {
    std::vector<byte> text;
    if (!name) name = "";
    READ_RESULT r = read_whole(f, &text);
    if (r != READ_OK) {
        *out = SRECORD_FILE{};
        if (r == READ_TOO_LONG)
            show_named_error(FILE_ERROR, name,
                             ": longer than " + std::to_string(SRECORD_FILE_MAX >> 20) + " MiB, no S-record file");
        else
            show_named_error(" Error reading file ", name, "");
        return 0;
    }
    if (srecord_read(text.data(), text.size(), role, out)) return 1;
    show_file_error(name, out->error_line, out->error);
    return 0;
}

// The boot file, read and laid out in the bootstrap RAM by its addresses.
static byte read_boot_file() {
    if (!read_srecord_file(fboot, bootfile, SRECORD_BOOT, &boot_srec)) return 0;
    if (srecord_check_boot(&boot_srec)) return 1;
    show_file_error(bootfile, boot_srec.error_line, boot_srec.error);
    return 0;
}

namespace {

// The shipped boot programs by the name their S0 header gives, one column
// per crystal of /X (8.0, 4.9152): the same program built for each.
struct CRYSTAL_PAIR {
    const char* name[2];
};
constexpr CRYSTAL_PAIR crystal_pairs[] = {
    {{"VK_8MHZ.S19", "VK_49152.S19"}},
    {{"VARNOK.S19", "VK_49152.S19"}},
    {{"VK_LED.S19", "VK_LED49.S19"}},
    {{"VK_EE8.S19", "VK_EE49.S19"}},
    {{"VK_RD8.S19", "VK_RD49.S19"}},
    {{"VK_EE2.S19", nullptr}},  // the 811E2's: for 8.0 MHz only
};

bool is_8mhz(long hz) { return hz == 8000000; }

// The shipped program built for `hz` that is `header_name` built for
// another crystal, or nullptr.
const char* same_program_for(const std::string& header_name, long hz) {
    for (const CRYSTAL_PAIR& p : crystal_pairs)
        for (const char* name : p.name)
            if (name && header_name == name) return p.name[is_8mhz(hz) ? 0 : 1];
    return nullptr;
}

// The last part of a path: what the user knows the file by.
const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A boot program whose header names a crystal other than /X would load at
// the wrong rates: refused, naming the program built for /X's crystal.
byte check_boot_crystal() {
    std::string built_for;
    if (!srecord_header_value(&boot_srec, CRYSTAL_MARKER, &built_for)) return 1;
    char* end = nullptr;
    double mhz = std::strtod(built_for.c_str(), &end);
    if (end == built_for.c_str() || *end != '\0') return 1;  // not a number: no claim
    long want_hz = 4 * target_e_clock;
    if (std::lround(mhz * 1e6) == want_hz) return 1;
    std::string header(boot_srec.header.begin(), boot_srec.header.end());
    const char* other = same_program_for(header.substr(0, header.find(' ')), want_hz);
    if (other)
        show_error("Error: %s is for %s MHz; for /x%s use %s", base_name(bootfile), built_for.c_str(),
                crystal_text, other);
    else
        show_error("Error: %s is for %s MHz, not for /x%s", base_name(bootfile), built_for.c_str(),
                crystal_text);
    return 0;
}

// Behind a boot program that programs the EEPROM, in special bootstrap
// mode, there is nothing but the EEPROM and the internal RAM: a byte for
// any other address would echo what the empty bus reads, $FF, and a $FF
// sent there would pass for loaded.
byte check_eeprom_load(std::size_t boot_last) {
    word first, last;
    if (!eeprom_programmed_by_boot_program(&first, &last)) return 1;
    if (srecord_check_inside(&user_srec, first, last, boot_last)) return 1;
    show_file_error(userfile, user_srec.error_line, user_srec.error);
    if (boot_last < SRECORD_RAM_LAST)
        cprintf("\r\n The EEPROM boot program loads only $%04X-$%04X and $%04X-$%04X", first, last,
                static_cast<unsigned>(boot_last + 1), unsigned{SRECORD_RAM_LAST});
    else
        cprintf("\r\n The EEPROM boot program loads only $%04X-$%04X", first, last);
    return 0;
}

// A boot program that weighs whole rows sees them only where a block holds
// one: the blocks follow the records, so the records are laid out at rows.
void cut_at_rows() {
    int row = srecord_header_count(&boot_srec, ROW_MARKER);
    if (row > 0 && (row & (row - 1)) == 0) srecord_cut_at_rows(&user_srec, static_cast<word>(row));
}

}  // namespace

bool eeprom_programmed_by_boot_program(word* first, word* last) {
    return srecord_header_range(&boot_srec, EEPROM_MARKER, first, last) == 1;
}

byte check_srecord_files() {
    if (!read_boot_file()) return 0;
    if (!check_boot_crystal()) return 0;
    if (!fuser) return 1;
    if (!read_srecord_file(fuser, userfile, SRECORD_USER, &user_srec)) return 0;
    word boot_last = srecord_boot_last_cell(&boot_srec);
    if (!srecord_check_room(&user_srec, boot_last)) {
        show_file_error(userfile, user_srec.error_line, user_srec.error);
        return 0;
    }
    if (!check_eeprom_load(boot_last)) return 0;
    cut_at_rows();
    return 1;
}

long user_image_size() { return static_cast<long>(srecord_image_size(&user_srec)); }

// Byte i of an S1 record's block after its length byte: address, then data.
static byte block_byte(const SRECORD& r, std::size_t i) {
    if (i == 0) return static_cast<byte>(r.address >> 8);
    if (i == 1) return static_cast<byte>(r.address);
    return r.data[i - 2];
}

// The image: entry address high and low, then per S1 record its length byte
// (address and data bytes that follow), the address and the data. The
// counter shows the image growing, one byte at a time.
word convert_Srecords(byte x, byte y, byte* p_prg) {
    static word size;
    if (user_image_size() > 0xFFFF) return 0;
    size = 2;
    for (const SRECORD& r : user_srec.records) {
        std::size_t len = r.data.size() + 2;
        p_prg[size] = static_cast<byte>(len);
        print_itoa_ram_color(x, y, size, 0x1E);
        ++size;
        for (std::size_t i = 0; i < len; ++i) {
            if (kbhit()) check_abort();
            p_prg[size++] = block_byte(r, i);
            print_itoa_ram_color(x, y, size, 0x1E);
        }
    }
    p_prg[0] = static_cast<byte>(user_srec.entry >> 8);
    p_prg[1] = static_cast<byte>(user_srec.entry);
    print_itoa_ram_color(x, y, size, 0x1E);
    return size;
}
