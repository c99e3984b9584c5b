// The desktop: the background behind every window box, one character in one
// colour over the whole screen, framed along the screen's edge with a title
// and today's date on the top edge, and a status text on the bottom edge.
// Laid out for 80 columns, whatever width the screen reports.
#include <cstdio>
#include <cstring>

#include "screen/screen_state.h"

using namespace screen_state;

namespace {

byte desktop_background_char = 0;
byte desktop_background_color = 0;

constexpr short date_column = 65;

}  // namespace

void window_desktop(byte background_char, byte bg_color, LINE_TYPE line_type, byte color, const char* txt) {
    if (window_quiet_mode) return;
    desktop_background_char = background_char;
    desktop_background_color = bg_color;
    short screen_height = 0;
    get_screen_size(&screen_height, nullptr);
    textattr(7);
    window(1, 1, 80, screen_height);
    clrscr();
    window_desktop_clear();
    box_tt(1, 1, 80, static_cast<signed char>(screen_height), color, line_type, txt);
    struct date today;
    getdate(&today);
    char buf[20];
    desktop_date(today, buf, sizeof buf);
    prints_ram(date_column, 1, buf);
    cursor(CURSOR_OFF);
}

void window_desktop_clear() {
    if (window_quiet_mode) return;
    word base = get_screen_base();
    short screen_height = 0;
    get_screen_size(&screen_height, nullptr);
    if (screen_height > 50) screen_height = 50;
    for (int row = 2; row <= screen_height - 1; ++row) {
        for (int col = 2; col <= 79; ++col) {
            auto offset = static_cast<word>((row - 1) * 160 + (col - 1) * 2);
            pokeb(base, offset, desktop_background_char);
            pokeb(base, static_cast<word>(offset + 1), desktop_background_color);
        }
    }
}

// Centred as box_tt centres the title on the top edge; a text wider than the
// desktop is cut to winright - winleft.
void wprintf_desktop_bottom(const char* format_str, ...) {
    if (window_quiet_mode) return;
    char buf[80];
    va_list args;
    va_start(args, format_str);
    format_into(buf, sizeof buf, format_str, args);
    va_end(args);
    int width = dsk.winright - dsk.winleft;
    if (width < 0) width = 0;
    if (static_cast<int>(std::strlen(buf)) > width) buf[width] = '\0';
    int len = static_cast<int>(std::strlen(buf));
    auto start = static_cast<short>(dsk.winleft + (width - len) / 2 + 1);
    prints_ram_no_cursor(start, dsk.screenheight, buf);
}

void wclear_desktop_bottom(LINE_TYPE shape) {
    if (window_quiet_mode) return;
    line_ram(static_cast<short>(dsk.winleft + 1), dsk.winbottom, shape, HOR_LINE,
             static_cast<short>(dsk.winright - dsk.winleft - 1));
}

namespace screen_state {

// Day before month, both two digits, the year four wide, between the two
// pointer characters 0x11 and 0x10.
void desktop_date(const struct date& today, char* buf, std::size_t size) {
    std::snprintf(buf, size, "%c %02d/%02d/%4d %c", 0x11, today.da_day % 100, today.da_mon % 100,
                  today.da_year % 10000, 0x10);
}

void desktop_reset() {
    desktop_background_char = 0;
    desktop_background_color = 0;
}

}  // namespace screen_state
