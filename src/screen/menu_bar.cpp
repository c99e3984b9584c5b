// Menu bars: a vertical list of one-line choices with a highlight moved by
// the arrow keys, picked with Enter or a hot key, left with Esc; F1 asks the
// help viewer about the highlighted line, and the hot-key menu runs the
// functions bound to F2 .. F12 in the keyboard function list.
#include <cstring>

#include "screen/screen_state.h"

using namespace screen_state;

namespace {

constexpr int function_keys = 12;
KB_FUNCTION function_list[function_keys];

constexpr int key_esc = 0x011B;
constexpr int key_enter = 0x1C0D;
constexpr int key_f1 = 0x3B00;
constexpr int key_up = 0x4800;
constexpr int key_up_extended = 0x48E0;
constexpr int key_down = 0x5000;
constexpr int key_down_extended = 0x50E0;
constexpr int key_f11 = 0x8500;
constexpr int key_f12 = 0x8600;

bool valid_function(short func_idx) { return func_idx >= 0 && func_idx < function_keys; }

void set_attr(int col, int y, byte attr) {
    long offset = cell_offset(col, y);
    if (offset >= 0) pokeb(screen, static_cast<word>(offset + 1), attr);
}

// Entry of the function list bound to a key, or -1: F2 .. F10 are entries
// 1 .. 9, F11 and F12 entries 10 and 11.
int function_entry(int key) {
    if ((key & 0xFF) == 0 && key >= 0x3C00 && key <= 0x4400) return (key >> 8) - 0x3B;
    if (key == key_f11) return 10;
    if (key == key_f12) return 11;
    return -1;
}

int first_bar(int top, int bottom, int ycount) {
    int s = ycount > 0 ? ycount - 1 : 0;
    return top + s > bottom ? 0 : s;
}

struct MENU {
    int left, top, right, bottom;
    const char* keystr;  // null for the plain menu
    byte normcol, inverscol;
};

// Paints bar s; in the hot-key menu the bar's hot-key letter keeps its own
// foreground. A bar without a registered hot key is painted whole.
void paint_bar(const MENU& m, int s, byte attr) {
    auto y = static_cast<signed char>(m.top + s);
    auto l = static_cast<signed char>(m.left);
    auto r = static_cast<signed char>(m.right);
    if (m.keystr && s >= 0 && static_cast<std::size_t>(s) < std::strlen(m.keystr))
        invert_bar_key(m.keystr[s], l, r, y, attr);
    else
        invert_bar(l, r, y, attr);
}

void move_to(const MENU& m, int& s, int to) {
    paint_bar(m, s, m.normcol);
    s = to;
    paint_bar(m, s, m.inverscol);
}

// The bar whose hot key the key's character names, or -1.
int hot_key_bar(const MENU& m, int key) {
    int c = key & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c == 0 || !m.keystr) return -1;
    for (int i = 0; m.keystr[i]; ++i)
        if (static_cast<byte>(m.keystr[i]) == c && m.top + i <= m.bottom) return i;
    return -1;
}

void run_function(int entry) {
    const KB_FUNCTION& f = function_list[entry];
    if (f.enabled && f.func) f.func();
}

// The key loop of both menus; `hot_keys` selects the hot-key menu's keys.
// The cursor is put back by the caller's `leave` shape on Esc and Enter.
signed char run_menu(const MENU& m, int s, bool hot_keys, CURSOR_TYPE leave) {
    if (m.bottom < m.top) {  // no bars: nothing to choose
        cursor(leave);
        return 0;
    }
    paint_bar(m, s, m.inverscol);
    for (;;) {
        int key = bioskey(0);
        if (key == key_esc || key == key_enter) {
            cursor(leave);
            gotoxy(1, m.bottom + 4);
            return static_cast<signed char>(key == key_esc ? 0 : s + 1);
        }
        if (key == key_f1) {
            if (menu_help_available) help(static_cast<short>(s + 1));
        } else if (key == key_up || key == key_up_extended) {
            move_to(m, s, s - 1 < 0 ? m.bottom - m.top : s - 1);
        } else if (key == key_down || key == key_down_extended) {
            move_to(m, s, m.top + s + 1 > m.bottom ? 0 : s + 1);
        } else if (hot_keys && function_entry(key) >= 0) {
            run_function(function_entry(key));
        } else if (hot_keys) {
            int i = hot_key_bar(m, key);
            if (i >= 0) {
                move_to(m, s, i);
                return static_cast<signed char>(s + 1);
            }
        }
    }
}

}  // namespace

void invert_bar(signed char leftx, signed char rightx, signed char y, byte txt_attr) {
    set_screen_base_once();
    for (int col = leftx; col <= rightx; ++col) set_attr(col, y, txt_attr);
}

void invert_bar_key(char skip, signed char leftx, signed char rightx, signed char y, byte txt_attr) {
    set_screen_base_once();
    bool skipped = false;
    for (int col = leftx; col <= rightx; ++col) {
        long offset = cell_offset(col, y);
        if (offset < 0) continue;
        byte attr = txt_attr;
        if (!skipped && peekb(screen, static_cast<word>(offset)) == static_cast<byte>(skip)) {
            attr = static_cast<byte>((txt_attr & 0xF0) | (peekb(screen, static_cast<word>(offset + 1)) & 0x0F));
            skipped = true;
        }
        pokeb(screen, static_cast<word>(offset + 1), attr);
    }
}

signed char menu_bar(signed char left, signed char top, signed char right, signed char bottom, signed char ycount,
                     byte normcol, byte inverscol) {
    MENU m{left, top, right, bottom, nullptr, normcol, inverscol};
    cursor(CURSOR_GET);
    cursor(CURSOR_OFF);
    return run_menu(m, first_bar(top, bottom, ycount), false, CURSOR_PUT);
}

signed char menu_bar_key(signed char left, signed char top, signed char right, signed char bottom,
                         signed char ycount, const char* keystr, byte normcol, byte inverscol) {
    MENU m{left, top, right, bottom, keystr ? keystr : "", normcol, inverscol};
    cursor(CURSOR_OFF);
    return run_menu(m, first_bar(top, bottom, ycount), true, CURSOR_OLD);
}

namespace {

// Places a box's menu in the console window and remembers the choice in the
// box's slot; a slot number outside the table chooses nothing.
signed char window_menu(WINDOWBOX_TYPE wbox, signed char left, signed char top, signed char xlen,
                        signed char nr_of_bars, byte normcol, byte inverscol, bool hot_keys) {
    if (!valid_slot(wbox)) return 0;
    text_info ti;
    gettextinfo(&ti);
    int col = left + ti.winleft - 1;
    int row = top + ti.wintop - 1;
    auto l = static_cast<signed char>(col);
    auto t = static_cast<signed char>(row);
    auto r = static_cast<signed char>(col + xlen);
    auto b = static_cast<signed char>(row + nr_of_bars - 1);
    WINDOWBOX_STRUCT& w = wb[wbox];
    signed char chosen = hot_keys ? menu_bar_key(l, t, r, b, w.menu_bar, w.keystr, normcol, inverscol)
                                  : menu_bar(l, t, r, b, w.menu_bar, normcol, inverscol);
    w.menu_bar = chosen;
    return chosen;
}

}  // namespace

signed char window_menu_bar(WINDOWBOX_TYPE wbox, signed char left, signed char top, signed char xlen,
                            signed char nr_of_bars, byte normcol, byte inverscol) {
    return window_menu(wbox, left, top, xlen, nr_of_bars, normcol, inverscol, false);
}

signed char window_menu_bar_key(WINDOWBOX_TYPE wbox, signed char left, signed char top, signed char xlen,
                                signed char nr_of_bars, byte normcol, byte inverscol) {
    return window_menu(wbox, left, top, xlen, nr_of_bars, normcol, inverscol, true);
}

void add_function_list(short func_idx, void (*function)()) {
    if (!valid_function(func_idx)) return;
    function_list[func_idx].func = function;
    function_list[func_idx].enabled = 0;
}

void enable_function_list(short func_idx) {
    if (valid_function(func_idx)) function_list[func_idx].enabled = 1;
}

void disable_function_list(short func_idx) {
    if (valid_function(func_idx)) function_list[func_idx].enabled = 0;
}

namespace screen_state {

void menu_reset() {
    for (KB_FUNCTION& f : function_list) f = KB_FUNCTION{};
}

}  // namespace screen_state
