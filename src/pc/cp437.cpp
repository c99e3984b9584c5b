#include "pc/cp437.h"

namespace pc::cp437 {

void append_utf8(std::string& out, std::uint8_t code) {
    char32_t c = glyphs[code].unicode;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8(std::uint8_t code) {
    std::string s;
    append_utf8(s, code);
    return s;
}

int from_unicode(char32_t c) {
    // Code 0 shows as a space too; start at 1 so a space maps to 0x20.
    for (int code = 1; code < 256; ++code)
        if (glyphs[code].unicode == c) return code;
    return -1;
}

}  // namespace pc::cp437
