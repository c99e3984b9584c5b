// Window box manager: a fixed table of numbered, framed and titled boxes that
// open over the screen and, when closed, give back exactly what they covered;
// the current-window chain, quiet mode, and the XY stack of cursor positions.
//
// Besides the slots themselves the manager keeps, per slot, whether the box
// is on the screen and which rectangle its saved cells cover. A second build
// of a box already on the screen and a destroy of a box that is not are
// refused, and a destroy always gives back the rectangle that was saved, even
// when the box was defined anew while on the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/screen_state.h"

namespace screen_state {

WINDOWBOX_STRUCT wb[WBOX_MAX];
short window_number = WBOX_NONE;
short window_quiet_mode = 0;

}  // namespace screen_state

using namespace screen_state;

namespace {

constexpr int xy_stack_size = 100;

XY_STACK xy[xy_stack_size];
signed char xy_stack_ptr = 0;

struct SAVED_AREA {
    bool on_screen;
    short left, top, right, bottom;
};
SAVED_AREA saved_area[WBOX_MAX];

void copy_text(char* to, std::size_t size, const char* from) {
    std::snprintf(to, size, "%s", from ? from : "");
}

// Checks and stores a definition; false when it does not fit the screen.
bool define_box(WINDOWBOX_STRUCT& w, short left, short top, short xlen, short ylen, byte color, CURSOR_TYPE cur,
                LINE_TYPE line, const char* txt) {
    short screen_height = 0;
    short screen_width = 0;
    get_screen_size(&screen_height, &screen_width);
    int t = top;
    if (screen_height <= 25) {
        t /= 2;
        if (t < 3) t = 3;
    }
    int r = left + xlen;
    int b = t + ylen;
    if (screen_height <= 25 && b > 23) b = 23;
    bool fits = left > 1 && r < screen_width && t > 1 && b < screen_height && left < r && t < b;
    if (!fits) {
        w.win = 0;
        return false;
    }
    w.win = 1;
    w.left = left;
    w.top = static_cast<short>(t);
    w.right = static_cast<short>(r);
    w.bottom = static_cast<short>(b);
    w.color = color;
    w.cur = cur;
    w.line = line;
    w.keystr[0] = '\0';
    copy_text(w.txt, sizeof w.txt, txt);
    return true;
}

void interior_window(const WINDOWBOX_STRUCT& w) { window(w.left + 1, w.top + 1, w.right - 1, w.bottom - 1); }

// Clears the box area in its colour, draws the frame in frame_color, and
// makes the interior the console window with the box's cursor shape.
void draw_box(const WINDOWBOX_STRUCT& w, byte frame_color) {
    textattr(w.color);
    window(w.left, w.top, w.right, w.bottom);
    clrscr();
    box_tt(static_cast<signed char>(w.left), static_cast<signed char>(w.top), static_cast<signed char>(w.right),
           static_cast<signed char>(w.bottom), frame_color, w.line, w.txt);
    interior_window(w);
    gotoxy(1, 1);
    cursor(w.cur);
}

byte* windowbox_build(short wbox) {
    WINDOWBOX_STRUCT& w = wb[wbox];
    gettextinfo(&w.ti);
    w.p_win = save_window_text(w.left, w.top, w.right, w.bottom);
    saved_area[wbox] = {true, w.left, w.top, w.right, w.bottom};
    draw_box(w, w.color);
    return w.p_win;
}

void windowbox_destroy(short wbox) {
    WINDOWBOX_STRUCT& w = wb[wbox];
    SAVED_AREA& a = saved_area[wbox];
    w.p_win = restore_window_text(a.left, a.top, a.right, a.bottom, w.p_win);
    a.on_screen = false;
    puttextinfo(&w.ti);
}

void windowbox_paint(short wbox) {
    if (window_quiet_mode) return;
    const WINDOWBOX_STRUCT& w = wb[wbox];
    draw_box(w, static_cast<byte>(w.color & ~0x08));
}

void windowbox_border(short wbox, WINDOWBOX_TYPE wstate) {
    if (window_quiet_mode) return;
    const WINDOWBOX_STRUCT& w = wb[wbox];
    push_xy();
    bool active = wstate == WBOX_ACTIVATE;
    byte color = active ? static_cast<byte>(w.color | 0x08) : static_cast<byte>(w.color & ~0x08);
    box_tt(static_cast<signed char>(w.left), static_cast<signed char>(w.top), static_cast<signed char>(w.right),
           static_cast<signed char>(w.bottom), color, active ? DOUBLE_LINE : w.line, w.txt);
    interior_window(w);
    pop_xy();
}

short build_command(short wbox) {
    if (saved_area[wbox].on_screen) return -1;
    WINDOWBOX_STRUCT& w = wb[wbox];
    w.prev_wbox = window_number;
    w.keystr[0] = '\0';
    if (wbox != WBOX_HELP) windowset_number(wbox);
    windowbox_build(wbox);
    return 0;
}

short destroy_command(short wbox) {
    if (!saved_area[wbox].on_screen) return -1;
    WINDOWBOX_STRUCT& w = wb[wbox];
    w.keystr[0] = '\0';
    windowbox_destroy(wbox);
    if (wbox != WBOX_HELP) windowset_number(w.prev_wbox);
    return 0;
}

}  // namespace

void windowbox_clear() {
    if (window_quiet_mode) return;
    for (WINDOWBOX_STRUCT& w : wb) {
        w.win = 0;
        w.left = w.top = w.right = w.bottom = 0;
        w.color = 0;
        w.menu_bar = 0;
        w.cur = CURSOR_OFF;
        w.line = SINGLE_LINE;
        w.txt[0] = '\0';
    }
}

void windowbox_init(WINDOWBOX_TYPE wbox, short left, short top, short xlen, short ylen, byte color,
                    CURSOR_TYPE cur, LINE_TYPE line, const char* txt) {
    if (window_quiet_mode) return;
    windowset_number(WBOX_NONE);
    if (valid_slot(wbox) && define_box(wb[wbox], left, top, xlen, ylen, color, cur, line, txt)) return;
    cprintf("windowbox_init(Error in arguments of wbox %d)\a", wbox);
    sleep(1);
}

void windowbox_reinit(WINDOWBOX_TYPE wbox, short left, short top, short xlen, short ylen, byte color,
                      CURSOR_TYPE cur, LINE_TYPE line, const char* txt) {
    if (window_quiet_mode) return;
    if (valid_slot(wbox) && define_box(wb[wbox], left, top, xlen, ylen, color, cur, line, txt)) return;
    cputs("windowbox_reinit()\a");
}

short windowbox(WINDOWBOX_TYPE wbox, WINDOWBOX_TYPE wtype) {
    if (window_quiet_mode) return -1;
    if (!valid_slot(wbox) || !wb[wbox].win) return -1;
    switch (wtype) {
    case WBOX_BUILD: return build_command(wbox);
    case WBOX_DESTROY: return destroy_command(wbox);
    case WBOX_PAINT: windowbox_paint(wbox); break;
    case WBOX_ACTIVATE:
    case WBOX_DEACTIVATE: windowbox_border(wbox, wtype); break;
    default: break;
    }
    return 0;
}

byte windowget_color(short wbox) { return valid_slot(wbox) ? wb[wbox].color : 0; }

short windowget_heigth(short wbox) {
    return valid_slot(wbox) ? static_cast<short>(wb[wbox].bottom - wb[wbox].top - 2) : 0;
}

short windowget_number() { return window_number; }

void windowset_quiet_mode(short quiet_mode) { window_quiet_mode = quiet_mode; }

short windowget_quiet_mode() { return window_quiet_mode; }

const WINDOWBOX_STRUCT* windowbox_slot(short wbox) { return valid_slot(wbox) ? &wb[wbox] : nullptr; }

namespace screen_state {

bool valid_slot(short wbox) { return wbox >= 0 && wbox < WBOX_MAX; }

WINDOWBOX_STRUCT* current_box() {
    if (!valid_slot(window_number) || !wb[window_number].win) return nullptr;
    return &wb[window_number];
}

void windowset_number(short wbox) { window_number = wbox; }

void push_xy() {
    if (xy_stack_ptr + 1 < xy_stack_size) {
        xy[xy_stack_ptr].x = static_cast<signed char>(wherex());
        xy[xy_stack_ptr].y = static_cast<signed char>(wherey());
        ++xy_stack_ptr;
        return;
    }
    prints_ram(1, 1, "XY-Stack overflow !");
    bioskey(0);
}

void pop_xy() {
    if (xy_stack_ptr <= 0) return;
    --xy_stack_ptr;
    gotoxy(xy[xy_stack_ptr].x, xy[xy_stack_ptr].y);
}

byte* save_window_text(short left, short top, short right, short bottom) {
    std::size_t bytes = std::size_t(right - left + 1) * std::size_t(bottom - top + 1) * 2;
    auto* buf = static_cast<byte*>(std::malloc(bytes));
    if (buf && !gettext(left, top, right, bottom, buf)) {
        std::free(buf);
        buf = nullptr;
    }
    return buf;
}

byte* restore_window_text(short left, short top, short right, short bottom, byte* p_win_buf) {
    if (p_win_buf) {
        puttext(left, top, right, bottom, p_win_buf);
        std::free(p_win_buf);
    }
    return nullptr;
}

void windowbox_reset() {
    for (short n = 0; n < WBOX_MAX; ++n) {
        std::free(wb[n].p_win);
        wb[n] = WINDOWBOX_STRUCT{};
        saved_area[n] = SAVED_AREA{};
    }
    window_number = WBOX_NONE;
    window_quiet_mode = 0;
    xy_stack_ptr = 0;
}

}  // namespace screen_state
