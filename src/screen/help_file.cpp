// Help file viewer: shows, in the help box, the page of a plain-text .HLP
// file that belongs to the current window box and a menu line.
//
// File format: lines ending in CR LF, read untranslated with room for 98
// characters. A line starting with '@' is a page header "@W B": W is the
// window box number plus one, B the 1-based menu line, each read as a
// leading decimal number; the page is filed under |W - 1|, |B - 1|. Its
// text is every line up to the next line starting with '@' or the end of
// the file. Headers without a second number or outside the 21 x 50 index
// are passed over.
//
// The file is opened and indexed at the first request that finds it and
// stays open for the run; it is never opened a second time, not even when
// it holds no page header. It is opened for reading only: the viewer never
// writes to it, so a write-protected help file is shown like any other.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/screen_state.h"

namespace screen_state {

short menu_help_available = 0;

}  // namespace screen_state

using namespace screen_state;

namespace {

constexpr int page_rows = 21;
constexpr int page_columns = 50;
constexpr int line_room = 99;  // 98 characters and the terminator

char help_filename[15];
FILE* fp_help = nullptr;
bool help_indexed = false;
short help_pages = 0;
long pages[page_rows][page_columns];  // 0: no such page
char buf[100];

// The leading decimal number of a text, as atol reads it, cut to 16 bits.
short help_atoi(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    return static_cast<short>(static_cast<unsigned short>(value));
}

bool has_number(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' || *text == '-') ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

int distance_from_one(short n) { return std::abs(int{n} - 1); }

// Files the header in buf under its row and column; the stream stands just
// behind the header line.
void file_page_header() {
    char* first = std::strtok(buf, " ");
    char* second = std::strtok(nullptr, " ");
    if (!first || !second || !has_number(second)) return;
    int row = distance_from_one(help_atoi(first + 1));
    int col = distance_from_one(help_atoi(second));
    if (row >= page_rows || col >= page_columns) return;
    pages[row][col] = std::ftell(fp_help);
    ++help_pages;
}

bool index_help_file() {
    if (help_indexed) return true;
    fp_help = std::fopen(help_filename, "rb");
    if (!fp_help) return false;
    std::memset(pages, 0, sizeof pages);
    help_pages = 0;
    while (std::fgets(buf, line_room, fp_help))
        if (buf[0] == '@') file_page_header();
    help_indexed = true;
    return true;
}

long page_position(short wbox_nr, short bar_nr) {
    if (wbox_nr < 0 || wbox_nr >= page_rows || bar_nr < 1 || bar_nr > page_columns) return 0;
    return pages[wbox_nr][bar_nr - 1];
}

void show_page(long pos) {
    std::clearerr(fp_help);
    if (std::fseek(fp_help, pos, SEEK_SET) != 0) return;
    while (std::fgets(buf, line_room, fp_help) && buf[0] != '@') cprintf("%s", buf);
}

}  // namespace

void help(short bar_nr) {
    if (window_quiet_mode) return;
    short wbox_nr = windowget_number();
    if (!index_help_file()) {
        disable_menu_help();
        return;
    }
    if (windowbox(WBOX_HELP, WBOX_BUILD) != 0) return;
    long pos = page_position(wbox_nr, bar_nr);
    if (pos == 0)
        cprintf("NO Help page %d %d available !\a", wbox_nr + 1, bar_nr);
    else
        show_page(pos);
    bioskey(0);
    windowbox(WBOX_HELP, WBOX_DESTROY);
}

void set_help_filename(const char* name) {
    if (window_quiet_mode) return;
    std::snprintf(help_filename, sizeof help_filename, "%.8s.HLP", name ? name : "");
}

void enable_menu_help() {
    if (!window_quiet_mode) menu_help_available = 1;
}

void disable_menu_help() {
    if (!window_quiet_mode) menu_help_available = 0;
}

namespace screen_state {

void help_reset() {
    if (fp_help) std::fclose(fp_help);
    fp_help = nullptr;
    help_indexed = false;
    help_pages = 0;
    help_filename[0] = '\0';
    menu_help_available = 0;
}

}  // namespace screen_state
