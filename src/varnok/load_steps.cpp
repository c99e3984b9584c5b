// Steps both loads share: the section heading, the counter field behind a
// message, and lines that fit the window: long names shortened, long lines
// broken at blanks.
#include <cstring>
#include <string>
#include <utility>

#include "screen/screen.h"
#include "varnok/varnok.h"

namespace {

// The counter field: five digits from the message's trailing blank on.
constexpr std::size_t COUNTER_DIGITS = 5;
constexpr char ELLIPSIS[] = "...";

// Columns of the current window. A line that fills them all would put the
// cursor on the next row by itself, so a line holds one fewer.
std::size_t window_columns() {
    text_info ti;
    gettextinfo(&ti);
    return static_cast<std::size_t>(ti.winright - ti.winleft + 1);
}

// `name` in `room` columns: whole, or "..." and as much of its end as fits.
std::string fit_name(const char* name, std::size_t room) {
    std::size_t len = std::strlen(name);
    if (len <= room) return name;
    std::size_t keep = room > sizeof ELLIPSIS - 1 ? room - (sizeof ELLIPSIS - 1) : 0;
    return ELLIPSIS + std::string(name + len - keep);
}

}  // namespace

void write_load_heading(const char* title) {
    cprintf("%s", title);
    for (int i = 0; i < 57; ++i) cprintf("%c", 0xC4);
}

void place_counter(short* x, short* y) {
    *x = static_cast<short>(wherex() + 3);
    *y = static_cast<short>(wherey() + 3);
    prints_ram(*x, *y, "     ");
}

void write_with_counter(const char* before, const char* name, const char* after, short* x, short* y) {
    std::size_t used = std::strlen(before) + std::strlen(after) + COUNTER_DIGITS - 1;
    std::size_t columns = window_columns();
    std::size_t room = columns > used ? columns - used : 0;
    cprintf("\r\n%s%s%s", before, fit_name(name, room).c_str(), after);
    place_counter(x, y);
}

void write_wrapped(const char* text) {
    std::size_t width = window_columns() - 1;
    std::string rest = text;
    cprintf("\r\n");
    while (rest.size() > width) {
        // The last blank that leaves the line within the width, not the
        // leading one; a word longer than the line is cut.
        std::size_t cut = rest.rfind(' ', width);
        bool at_blank = cut != std::string::npos && cut > 0;
        if (!at_blank) cut = width;
        cprintf("%s\r\n", rest.substr(0, cut).c_str());
        std::string next(1, ' ');  // the line after starts one in, as the first
        next.append(rest, at_blank ? cut + 1 : cut, std::string::npos);
        rest = std::move(next);
    }
    cprintf("%s", rest.c_str());
}

std::string fit_name_in_line(const char* before, const char* name) {
    std::size_t width = window_columns() - 1;
    std::size_t used = std::strlen(before);
    return fit_name(name, width > used ? width - used : 0);
}
