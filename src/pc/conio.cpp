// The console runtime over text video memory. Characters go straight into
// video memory; cursor placement and mode changes are video BIOS requests,
// so they do nothing while another handler holds interrupt 10h. The cursor
// position is the BIOS's (BIOS data area); the console window and the
// attributes are this runtime's own.
#include "pc/conio.h"

#include "pc/pc.h"

#include "pc/events.h"
#include "pc/memory.h"
#include "pc/terminal.h"
#include "pc/video.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace pc::conio {
namespace {

using pc::memory::read8;
using pc::memory::write8;

constexpr byte start_attribute = 0x07;

struct Window {
    int left, top, right, bottom;  // 0-based screen cells, inclusive
};

Window win{0, 0, 79, 24};
byte attribute = start_attribute;
byte normal_attribute = start_attribute;

void full_screen_window() { win = {0, 0, pc::video::columns() - 1, pc::video::rows() - 1}; }

bool on_screen(int left, int top, int right, int bottom) {
    return left >= 0 && top >= 0 && right < pc::video::columns() && bottom < pc::video::rows() && left <= right &&
           top <= bottom;
}

void put_cell(int column, int row, byte ch, byte attr) {
    std::uint32_t a = pc::video::cell_address(column, row);
    write8(a, ch);
    write8(a + 1, attr);
}

// Moves the window's rows one up and blanks its last row in the attribute.
void scroll_window_up() {
    for (int row = win.top; row < win.bottom; ++row)
        for (int column = win.left; column <= win.right; ++column) {
            std::uint32_t from = pc::video::cell_address(column, row + 1);
            put_cell(column, row, read8(from), read8(from + 1));
        }
    for (int column = win.left; column <= win.right; ++column) put_cell(column, win.bottom, ' ', attribute);
}

void place_cursor(int column, int row) {
    if (pc::video::bios_request()) pc::video::set_cursor(column, row);
}

// Writes n characters at the cursor with the control characters a console
// honours; the cursor is placed once at the end, as the runtime does.
void write_text(const char* s, std::size_t n) {
    int x = pc::video::cursor_column();
    int y = pc::video::cursor_row();
    // A cursor left outside the window (by a direct BIOS request) starts
    // output at the window's edge, never off the screen.
    x = std::clamp(x, win.left, win.right);
    y = std::clamp(y, win.top, win.bottom);
    for (std::size_t i = 0; i < n; ++i) {
        byte ch = static_cast<byte>(s[i]);
        switch (ch) {
        case '\a': pc::terminal::bell(); break;
        case '\b':
            if (x > win.left) --x;
            break;
        case '\n': ++y; break;
        case '\r': x = win.left; break;
        default:
            put_cell(x, y, ch, attribute);
            ++x;
            break;
        }
        if (x > win.right) {
            x = win.left;
            ++y;
        }
        if (y > win.bottom) {
            scroll_window_up();
            y = win.bottom;
        }
    }
    place_cursor(x, y);
    pc::events::note_activity();
}

}  // namespace

void reset() {
    full_screen_window();
    attribute = start_attribute;
    normal_attribute = start_attribute;
}

}  // namespace pc::conio

using namespace pc::conio;

void window(int left, int top, int right, int bottom) {
    --left, --top, --right, --bottom;
    if (!on_screen(left, top, right, bottom)) return;
    win = {left, top, right, bottom};
    place_cursor(win.left, win.top);
}

void gotoxy(int x, int y) {
    int column = win.left + x - 1;
    int row = win.top + y - 1;
    if (x < 1 || y < 1 || column > win.right || row > win.bottom) return;
    place_cursor(column, row);
}

int wherex() { return pc::video::cursor_column() - win.left + 1; }
int wherey() { return pc::video::cursor_row() - win.top + 1; }

void textattr(int a) { attribute = static_cast<byte>(a); }

void textmode(int mode) {
    if (pc::video::bios_request()) pc::video::set_mode(mode);
    full_screen_window();
}

void clrscr() {
    for (int row = win.top; row <= win.bottom; ++row)
        for (int column = win.left; column <= win.right; ++column) put_cell(column, row, ' ', attribute);
    place_cursor(win.left, win.top);
    pc::events::note_activity();
}

int cputs(const char* s) {
    std::size_t n = std::strlen(s);
    write_text(s, n);
    return n ? static_cast<byte>(s[n - 1]) : 0;
}

int cprintf(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        write_text(small, static_cast<std::size_t>(n));
        return n;
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    write_text(big.data(), static_cast<std::size_t>(n));
    return n;
}

namespace {

// Copies a screen rectangle cell by cell; `to_screen` picks the direction.
int copy_rect(int left, int top, int right, int bottom, byte* buffer, bool to_screen) {
    --left, --top, --right, --bottom;
    if (!on_screen(left, top, right, bottom)) return 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column, buffer += 2) {
            std::uint32_t a = pc::video::cell_address(column, row);
            if (to_screen) {
                write8(a, buffer[0]);
                write8(a + 1, buffer[1]);
            } else {
                buffer[0] = read8(a);
                buffer[1] = read8(a + 1);
            }
        }
    if (to_screen) pc::events::note_activity();
    return 1;
}

}  // namespace

int gettext(int left, int top, int right, int bottom, void* destination) {
    return copy_rect(left, top, right, bottom, static_cast<byte*>(destination), false);
}

int puttext(int left, int top, int right, int bottom, const void* source) {
    // Only read through this pointer: the direction flag says so.
    return copy_rect(left, top, right, bottom, const_cast<byte*>(static_cast<const byte*>(source)), true);
}

void gettextinfo(text_info* r) {
    r->winleft = static_cast<byte>(win.left + 1);
    r->wintop = static_cast<byte>(win.top + 1);
    r->winright = static_cast<byte>(win.right + 1);
    r->winbottom = static_cast<byte>(win.bottom + 1);
    r->attribute = attribute;
    r->normattr = normal_attribute;
    r->currmode = pc::memory::bda_read8(pc::memory::bda::video_mode);
    r->screenheight = static_cast<byte>(pc::video::rows());
    r->screenwidth = static_cast<byte>(pc::video::columns());
    r->curx = static_cast<byte>(wherex());
    r->cury = static_cast<byte>(wherey());
}
