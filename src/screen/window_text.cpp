// Window text output: formatted text into the current box and onto its
// frame, menu lines that register their hot key, recolouring of cells.
// Every text is formatted into a buffer of fixed room and cut to fit it.
// Operations that need the current box do nothing while there is none.
#include <cstring>

#include "screen/screen_state.h"

using namespace screen_state;

namespace {

void append_hot_key(WINDOWBOX_STRUCT& w, char ch) {
    std::size_t len = std::strlen(w.keystr);
    if (ch == 0 || len + 1 >= sizeof w.keystr) return;
    w.keystr[len] = ch;
    w.keystr[len + 1] = '\0';
}

// Centres text on a frame edge of the current box after redrawing the edge
// between its corners. A text wider than the box is cut to right - left.
void print_on_edge(bool top_edge, char* text) {
    WINDOWBOX_STRUCT* w = current_box();
    if (!w) return;
    int width = w->right - w->left;
    if (width < 0) width = 0;
    if (static_cast<int>(std::strlen(text)) > width) text[width] = '\0';
    int len = static_cast<int>(std::strlen(text));
    short row = top_edge ? w->top : w->bottom;
    short x = static_cast<short>(w->left + (width - len) / 2);
    line_ram(static_cast<short>(w->left + 1), row, w->line, HOR_LINE, static_cast<short>(width - 1));
    prints_ram_no_cursor(x, row, text);
}

}  // namespace

void wprint_color(WINDOWBOX_TYPE wbox, short xpos, short ypos, short len, byte color) {
    if (window_quiet_mode || !valid_slot(wbox)) return;
    print_ram_color(static_cast<short>(wb[wbox].left + xpos), static_cast<short>(wb[wbox].top + ypos), len, color);
}

void wclrscr() {
    if (!window_quiet_mode) clrscr();
}

void wgotoxy(short x, short y) {
    if (!window_quiet_mode) gotoxy(x, y);
}

short wbioskey(short key_command) {
    if (window_quiet_mode) return 0;
    return static_cast<short>(bioskey(key_command));
}

void wprintf_xy(short x, short y, const char* format_str, ...) {
    if (window_quiet_mode) return;
    char buf[256];
    va_list args;
    va_start(args, format_str);
    format_into(buf, sizeof buf, format_str, args);
    va_end(args);
    WINDOWBOX_STRUCT* w = current_box();
    if (!w) return;
    push_xy();
    prints_ram(static_cast<short>(x + w->left), static_cast<short>(y + w->top), buf);
    pop_xy();
}

void wprintf(const char* format_str, ...) {
    if (window_quiet_mode) return;
    char buf[250];
    va_list args;
    va_start(args, format_str);
    format_into(buf, sizeof buf, format_str, args);
    va_end(args);
    cprintf("%s", buf);
}

// The text goes out up to the first hot-key character in the present
// attribute, the hot key in the box's background with the foreground of
// `color`, the rest in the box's colour.
void wprintf_menu_bar(byte color, char ch, const char* format_str, ...) {
    if (window_quiet_mode) return;
    char buf[250];
    va_list args;
    va_start(args, format_str);
    format_into(buf, sizeof buf, format_str, args);
    va_end(args);
    WINDOWBOX_STRUCT* w = current_box();
    if (w) append_hot_key(*w, ch);
    const char* hot = (w && ch != 0) ? std::strchr(buf, ch) : nullptr;
    if (!hot) {
        cprintf("%s", buf);
        return;
    }
    for (const char* p = buf; p < hot; ++p) cprintf("%c", *p);
    textattr((w->color & 0xF0) | (color & 0x0F));
    cprintf("%c", *hot);
    textattr(w->color);
    cprintf("%s", hot + 1);
}

void wprintf_top(const char* format_str, ...) {
    if (window_quiet_mode) return;
    char buf[80];
    va_list args;
    va_start(args, format_str);
    format_into(buf, sizeof buf, format_str, args);
    va_end(args);
    print_on_edge(true, buf);
}

void wprintf_bottom(const char* format_str, ...) {
    if (window_quiet_mode) return;
    char buf[80];
    va_list args;
    va_start(args, format_str);
    format_into(buf, sizeof buf, format_str, args);
    va_end(args);
    print_on_edge(false, buf);
}
