// The progress counter: a decimal count written straight into the first
// page of text video memory, so it never moves the console cursor.
#include "varnok/varnok.h"

namespace {

constexpr word UNKNOWN_SEGMENT = 0xFFFF;
word video_segment = UNKNOWN_SEGMENT;

// Bits 4-5 of the BIOS equipment word both set: the initial video mode is
// 80x25 monochrome, whose text memory starts at B000.
word find_video_segment() {
    word equipment = peek(0x0040, 0x0010);
    return (equipment & 0x30) == 0x30 ? 0xB000 : 0xB800;
}

}  // namespace

void print_itoa_ram_color(short x, short y, word val, word color) {
    char digits[10];
    if (video_segment == UNKNOWN_SEGMENT) video_segment = find_video_segment();
    itoa(val, digits, 10);
    word offset = static_cast<word>((x - 1) * 2 + (y - 1) * 160);
    for (const char* p = digits; *p; ++p) {
        pokeb(video_segment, offset, static_cast<byte>(*p));
        pokeb(video_segment, static_cast<word>(offset + 1), static_cast<byte>(color));
        offset = static_cast<word>(offset + 2);
    }
}
