// Direct video writing and frames: text, colours, lines and framed boxes
// written straight into the video memory of the active display page, in
// absolute 1-based screen coordinates, without the console runtime.
#include <cstdio>
#include <cstring>

#include "screen/screen_state.h"

namespace screen_state {

const BOX_LINE_DEF bx[2] = {
    // left_top, right_top, left_bottom, right_bottom, horizontal, vertical
    {218, 191, 192, 217, 196, 179},  // SINGLE_LINE: ┌ ┐ └ ┘ ─ │
    {201, 187, 200, 188, 205, 186},  // DOUBLE_LINE: ╔ ╗ ╚ ╝ ═ ║
};
static_assert(sizeof(bx) / sizeof(bx[0]) == DOUBLE_LINE + 1);

long cell_offset(long x, long y) {
    long offset = (y - 1) * 160 + (x - 1) * 2;
    return offset >= 0 && offset < video_limit ? offset : -1;
}

void set_screen_base_once() {
    if (screen == 0) set_screen_base();
}

void format_into(char* buf, std::size_t size, const char* format_str, va_list args) {
    if (std::vsnprintf(buf, size, format_str ? format_str : "", args) < 0) buf[0] = '\0';
}

}  // namespace screen_state

using namespace screen_state;

namespace {

constexpr word bios_data = 0x0040;

bool valid_shape(LINE_TYPE line_shape) { return line_shape == SINGLE_LINE || line_shape == DOUBLE_LINE; }

// The BIOS keeps a text position per display page: column at 0040:0050 + 2p,
// row at 0040:0051 + 2p, both 0-based.
word position_offset() { return static_cast<word>(0x0050 + 2 * peekb(bios_data, 0x0062)); }

void put_char(long x, long y, byte c) {
    long offset = cell_offset(x, y);
    if (offset >= 0) pokeb(screen, static_cast<word>(offset), c);
}

void put_attr(long x, long y, byte color) {
    long offset = cell_offset(x, y);
    if (offset >= 0) pokeb(screen, static_cast<word>(offset + 1), color);
}

void put_cell(long x, long y, word glyph, byte color) {
    long offset = cell_offset(x, y);
    if (offset >= 0) poke(screen, static_cast<word>(offset), static_cast<word>((color << 8) | (glyph & 0xFF)));
}

}  // namespace

void printc_ram(byte c) {
    set_screen_base_once();
    word at = position_offset();
    byte x = peekb(bios_data, at);
    byte y = peekb(bios_data, static_cast<word>(at + 1));
    if (x < 80 && y < dsk.screenheight) pokeb(screen, static_cast<word>(y * 160 + x * 2), c);
    if (x < 79) {
        ++x;
    } else {
        x = 0;
        // Far below the screen the row stays put rather than wrap back to the top.
        if (y < 0xFF) ++y;
    }
    pokeb(bios_data, at, x);
    pokeb(bios_data, static_cast<word>(at + 1), y);
}

void prints_ram(short x, short y, const char* s) {
    set_screen_base_once();
    word at = position_offset();
    pokeb(bios_data, at, static_cast<byte>(x - 1));
    pokeb(bios_data, static_cast<word>(at + 1), static_cast<byte>(y - 1));
    for (; s && *s; ++s)
        if (*s != '\n') printc_ram(static_cast<byte>(*s));
}

void prints_ram_no_cursor(short x, short y, const char* s) {
    set_screen_base_once();
    int col = x - 1;
    int row = y - 1;
    for (; s && *s; ++s) {
        if (*s == '\n') continue;
        if (col >= 0 && col < 80 && row >= 0 && row < dsk.screenheight)
            pokeb(screen, static_cast<word>(row * 160 + col * 2), static_cast<byte>(*s));
        ++col;
    }
}

void print_ram_color(short x, short y, short len, byte color) {
    set_screen_base_once();
    for (long i = 0; i < len; ++i) put_attr(x + i, y, color);
}

void printf_ram(short x, short y, const char* format_str, ...) {
    int cx = wherex();
    int cy = wherey();
    char buffer[256];
    va_list args;
    va_start(args, format_str);
    format_into(buffer, sizeof buffer, format_str, args);
    va_end(args);
    prints_ram(x, y, buffer);
    gotoxy(cx, cy);
}

void paint_box(short xb, short yb, short xe, short ye, byte color) {
    set_screen_base_once();
    for (long row = yb; row < ye; ++row)
        for (long col = xb; col < xe; ++col) put_cell(col, row, ' ', color);
}

void line_ram(short x, short y, LINE_TYPE line_shape, LINE_TYPE hv, short len) {
    set_screen_base_once();
    if (!valid_shape(line_shape)) return;
    for (long i = 0; i < len; ++i) {
        if (hv == HOR_LINE)
            put_char(x + i, y, static_cast<byte>(bx[line_shape].horizontal));
        else if (hv == VER_LINE)
            put_char(x, y + i, static_cast<byte>(bx[line_shape].vertical));
    }
}

void corner_ram(short x, short y, LINE_TYPE line_shape, LINE_TYPE pos) {
    set_screen_base_once();
    if (!valid_shape(line_shape)) return;
    const BOX_LINE_DEF& b = bx[line_shape];
    switch (pos) {
    case LEFT_TOP: put_char(x, y, static_cast<byte>(b.left_top)); break;
    case RIGHT_TOP: put_char(x, y, static_cast<byte>(b.right_top)); break;
    case LEFT_BOTTOM: put_char(x, y, static_cast<byte>(b.left_bottom)); break;
    case RIGHT_BOTTOM: put_char(x, y, static_cast<byte>(b.right_bottom)); break;
    default: break;
    }
}

void box(signed char lx, signed char ly, signed char rx, signed char ry, byte color, LINE_TYPE line_shape) {
    set_screen_base_once();
    if (lx < 1 || lx > 80 || rx > 80 || lx >= rx) return;
    if (ly < 1 || ly >= ry) return;
    if (static_cast<byte>(ly) > dsk.winbottom || static_cast<byte>(ry) > dsk.winbottom) return;
    if (!valid_shape(line_shape)) return;
    const BOX_LINE_DEF& b = bx[line_shape];
    put_cell(lx, ly, b.left_top, color);
    put_cell(rx, ly, b.right_top, color);
    put_cell(lx, ry, b.left_bottom, color);
    put_cell(rx, ry, b.right_bottom, color);
    for (int col = lx + 1; col < rx; ++col) {
        put_cell(col, ly, b.horizontal, color);
        put_cell(col, ry, b.horizontal, color);
    }
    for (int row = ly + 1; row < ry; ++row) {
        put_cell(lx, row, b.vertical, color);
        put_cell(rx, row, b.vertical, color);
    }
}

// The title is centred between the corners, an odd free cell going to its
// left. A title wider than the frame starts right behind the left corner.
void box_tt(signed char lx, signed char ly, signed char rx, signed char ry, byte color, LINE_TYPE line_shape,
            const char* p_text) {
    box(lx, ly, rx, ry, color, line_shape);
    long len = p_text ? static_cast<long>(std::strlen(p_text)) : 0;
    long free_cells = rx - lx - len;
    long start = lx + 1 + (free_cells > 0 ? free_cells / 2 : 0);
    prints_ram(static_cast<short>(start), ly, p_text);
}
