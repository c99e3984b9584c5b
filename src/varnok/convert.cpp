// Hex helpers, reading the run's S-record files, and the user program's
// load image.
#include <cstdio>
#include <vector>

#include "varnok/srecord.h"
#include "varnok/varnok.h"

SRECORD_FILE boot_srec;
SRECORD_FILE user_srec;

namespace {

// No 68HC11 S-record file comes near this; it bounds what a wrong file name
// (a disk image, a log) makes us read into memory.
constexpr std::size_t SRECORD_FILE_MAX = 16u << 20;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

enum READ_RESULT { READ_OK, READ_FAILED, READ_TOO_LONG };

// The whole file from its start.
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

void show_file_error(const char* name, unsigned line, const std::string& why) {
    show_error("Error in file %s line %u: %s", name, line, why.c_str());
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
            show_error("Error in file %s: longer than %zu MiB, no S-record file", name, SRECORD_FILE_MAX >> 20);
        else
            show_error("Error reading file %s", name);
        return 0;
    }
    if (srecord_read(text.data(), text.size(), role, out)) return 1;
    show_file_error(name, out->error_line, out->error);
    return 0;
}

byte check_srecord_files() {
    if (!read_srecord_file(fboot, bootfile, SRECORD_BOOT, &boot_srec)) return 0;
    if (!fuser) return 1;
    if (!read_srecord_file(fuser, userfile, SRECORD_USER, &user_srec)) return 0;
    if (srecord_check_room(&user_srec, srecord_data_bytes(&boot_srec))) return 1;
    show_file_error(userfile, user_srec.error_line, user_srec.error);
    return 0;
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
