// The host terminal through ncursesw.
//
// How this works: the emulated screen (the active page of text video
// memory, the hardware cursor and its shape) is copied to the terminal from
// a service source, on the program's own thread: its deadline exists only
// while something changed since the last drawing, and drawing happens at
// most every 16 ms. A shadow copy of what was drawn keeps each pass to the
// cells that changed; ncurses then sends only what differs on the glass.
#include "pc/terminal.h"

#include "pc/cp437.h"
#include "pc/events.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/terminfo.h"
#include "pc/video.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pc::terminal {
namespace {

using namespace std::chrono_literals;

constexpr int min_columns = 80;
constexpr int min_rows = 25;
// A terminal one row short shows the screen without this row (1-based; 0:
// none is given and such a terminal is refused).
int omitted_row = 0;
constexpr auto frame_interval = 16ms;
// How long ncurses waits after an ESC for the rest of a key's sequence:
// function keys, cursor keys and Alt+key all start with ESC. A terminal
// writes a key's whole sequence at once, so its bytes arrive within well
// under a millisecond locally and in one packet over a network; 25 ms is
// ample for that, and ESC alone, which must stop a load at once, is taken
// 25 ms after the press, well under the tenth of a second a user notices.
constexpr int esc_delay_ms = 25;
constexpr std::uint16_t escape_key = 0x011B;
// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// to the terminal's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> pc_to_curses = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Colours { none, eight, sixteen };

unsigned long bell_count = 0;

// Terminal ownership.
volatile sig_atomic_t curses_on = 0;
volatile sig_atomic_t termios_saved = 0;
SCREEN* screen = nullptr;
struct termios saved_in {}, saved_out {};
bool in_tty = false, out_tty = false;
bool utf8 = false;
Colours colours = Colours::none;
int source_id = 0;

// Terminal strings for the crash path, fetched at start.
struct Fixed {
    char text[64] = {};
    std::size_t length = 0;
    void set(const char* s) {
        length = 0;
        if (!s || s == reinterpret_cast<const char*>(-1)) return;
        length = std::min(std::strlen(s), sizeof text);
        std::memcpy(text, s, length);
    }
    void write_to(int fd) const {
        if (length) (void)!::write(fd, text, length);
    }
};
Fixed leave_alternate, show_cursor, reset_attributes;

// What the terminal shows.
constexpr std::uint32_t unknown_cell = 0xFFFFFFFF;
std::vector<std::uint32_t> shadow;
unsigned long drawn_generation = 0;
int drawn_cursor_column = -1, drawn_cursor_row = -1;
int drawn_visibility = -1;
std::uint16_t drawn_shape = 0;
bool full_redraw = true;
events::time_point last_draw{};
int empty_reads = 0;

// A resize only sets a flag and wakes the service loop through this pipe;
// the new size is taken at the next service pass.
int resize_pipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;

extern "C" void note_resize(int) {
    int saved = errno;
    resized = 1;
    char b = 0;
    if (resize_pipe[1] >= 0) (void)!::write(resize_pipe[1], &b, 1);
    errno = saved;
}

// ---- attributes ----------------------------------------------------------

// Colour pairs: one per foreground and background. Light grey on black is
// pair 0, the terminal's default pair (made light grey on black with
// assume_default_colors), so that 8 x 8 combinations fit the 64 pairs of a
// plain 8-colour terminal; black on black takes its number instead.
int colour_index(int fg, int bg) { return bg * (colours == Colours::sixteen ? 16 : 8) + fg; }

short pair_number(int fg, int bg) {
    int light_grey_on_black = colour_index(7, 0);
    int n = colour_index(fg, bg);
    return static_cast<short>(n == light_grey_on_black ? 0 : n == 0 ? light_grey_on_black : n);
}

short pair_of(std::uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    return pair_number(colours == Colours::sixteen ? fg : fg & 7, bg);
}

attr_t curses_attributes(std::uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    switch (colours) {
    case Colours::sixteen: return A_NORMAL;
    case Colours::eight: return (fg & 8) ? A_BOLD : A_NORMAL;
    case Colours::none: break;
    }
    attr_t a = A_NORMAL;
    if (bg && !(fg & 7)) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
    return a;
}

void init_colours() {
    colours = Colours::none;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8)
        colours = Colours::sixteen;
    else if (COLOR_PAIRS >= 8 * 8)
        colours = Colours::eight;
    else
        return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    int foregrounds = colours == Colours::sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < foregrounds; ++fg) {
            short pair = pair_number(fg, bg);
            if (pair == 0) continue;
            init_pair(pair, static_cast<short>(pc_to_curses[fg & 7] + (fg & 8 ? 8 : 0)), pc_to_curses[bg]);
        }
}

// ---- drawing -------------------------------------------------------------

void put_cell(int row, int column, std::uint8_t ch, std::uint8_t attr) {
    const cp437::Glyph& g = cp437::glyphs[ch];
    short pair = colours == Colours::none ? 0 : pair_of(attr);
    attr_t a = curses_attributes(attr);
    if (utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(g.unicode), L'\0'};
        cchar_t cell;
        setcchar(&cell, text, a, pair, nullptr);
        mvadd_wch(row, column, &cell);
    } else {
        chtype c = g.acs ? NCURSES_ACS(g.acs) : static_cast<chtype>(static_cast<unsigned char>(g.ascii));
        mvaddch(row, column, c | a | static_cast<chtype>(COLOR_PAIR(pair)));
    }
}

int cursor_visibility(std::uint16_t shape) {
    if (pc::video::cursor_hidden(shape)) return 0;
    int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
    return end - start >= 3 ? 2 : 1;
}

int rows_needed() { return omitted_row ? min_rows - 1 : min_rows; }

// The terminal row that shows an emulated row, -1 for none: on a terminal
// one row short of the screen the omitted row is left out and the rows
// below it move up one.
int terminal_row(int row) {
    bool short_terminal = omitted_row && LINES < pc::video::rows() && pc::video::rows() == min_rows;
    if (!short_terminal || row < omitted_row - 1) return row;
    return row == omitted_row - 1 ? -1 : row - 1;
}

bool changed() {
    return full_redraw || pc::memory::video_generation() != drawn_generation ||
           pc::video::hardware_cursor_column() != drawn_cursor_column ||
           pc::video::hardware_cursor_row() != drawn_cursor_row ||
           pc::video::cursor_shape() != drawn_shape;
}

void draw_too_small_notice() {
    const char* notice = omitted_row ? "Terminal too small: 80x24 needed" : "Terminal too small: 80x25 needed";
    attron(A_REVERSE);
    mvaddnstr(0, 0, notice, COLS);
    attroff(A_REVERSE);
}

void draw() {
    int rows = pc::video::rows();
    int columns = std::min(pc::video::columns(), COLS);
    std::size_t size = static_cast<std::size_t>(pc::video::rows()) * pc::video::columns();
    if (full_redraw || shadow.size() != size) {
        shadow.assign(size, unknown_cell);
        erase();
    }
    for (int row = 0; row < rows; ++row) {
        int on_glass = terminal_row(row);
        if (on_glass < 0 || on_glass >= LINES) continue;
        for (int column = 0; column < columns; ++column) {
            std::uint32_t a = pc::video::cell_address(column, row);
            std::uint32_t cell = pc::memory::read8(a) | std::uint32_t{pc::memory::read8(a + 1)} << 8;
            std::uint32_t& seen = shadow[static_cast<std::size_t>(row) * pc::video::columns() + column];
            if (cell == seen) continue;
            seen = cell;
            put_cell(on_glass, column, static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(cell >> 8));
        }
    }
    if (LINES < rows_needed() || COLS < min_columns) draw_too_small_notice();
    std::uint16_t shape = pc::video::cursor_shape();
    int visibility = cursor_visibility(shape);
    if (visibility != drawn_visibility && curs_set(visibility) == ERR && visibility == 2) curs_set(1);
    drawn_visibility = visibility;
    int cx = pc::video::hardware_cursor_column(), cy = pc::video::hardware_cursor_row();
    int cursor_on_glass = terminal_row(cy);
    if (cursor_on_glass >= 0 && cursor_on_glass < LINES && cx < COLS) move(cursor_on_glass, cx);
    refresh();
    drawn_generation = pc::memory::video_generation();
    drawn_cursor_column = cx;
    drawn_cursor_row = cy;
    drawn_shape = shape;
    full_redraw = false;
}

void take_resize() {
    char bytes[16];
    while (::read(resize_pipe[0], bytes, sizeof bytes) > 0) {
    }
    resized = 0;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) resize_term(ws.ws_row, ws.ws_col);
    full_redraw = true;
}

void service_screen(events::time_point now) {
    if (curses_on && resized) take_resize();
    if (curses_on && changed() && now >= last_draw + frame_interval) {
        draw();
        last_draw = now;
    }
}

events::time_point redraw_deadline() {
    return curses_on && changed() ? last_draw + frame_interval : events::never;
}

// ---- keys ----------------------------------------------------------------

// An ESC that ncurses hands over with another key right behind it was
// Alt with that key; an ESC with nothing behind it is the ESC key. ncurses
// hands a lone ESC over only after esc_delay_ms without a following byte,
// and with the following byte already taken in when there was one, so the
// key after an ESC is there at once or not at all. ESC ESC is two ESC keys
// (a quick double press, or a key held down, must still stop a load).
void push_key(std::uint16_t code, bool* esc_pending) {
    bool after_esc = *esc_pending;
    *esc_pending = false;
    if (after_esc && code == escape_key) {
        keyboard::push(escape_key);  // ESC ESC: the first stands alone
    } else if (after_esc) {
        // A character the PC has no Alt key for comes without the Alt.
        std::uint16_t alt = keyboard::with_alt(code);
        if (alt) code = alt;
    }
    if (code == escape_key)
        *esc_pending = true;
    else if (code)
        keyboard::push(code);
}

// Takes every key ncurses has decoded. A descriptor that keeps reporting
// input that never decodes to anything has hung up: end of input.
bool read_keys() {
    bool any = false;
    bool esc_pending = false;
    wint_t ch;
    int r;
    while ((r = get_wch(&ch)) != ERR) {
        any = true;
        if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
            full_redraw = true;
            continue;
        }
        auto kind = r == KEY_CODE_YES ? keyboard::Input::Curses : keyboard::Input::Byte;
        push_key(keyboard::translate(kind, static_cast<int>(ch)), &esc_pending);
    }
    if (esc_pending) keyboard::push(escape_key);
    empty_reads = any ? 0 : empty_reads + 1;
    return empty_reads < 3;
}

// ---- ownership -----------------------------------------------------------

void save_termios() {
    if (in_tty) tcgetattr(STDIN_FILENO, &saved_in);
    if (out_tty) tcgetattr(STDOUT_FILENO, &saved_out);
    termios_saved = 1;
}

void restore_termios() {
    if (!termios_saved) return;
    if (in_tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_in);
    if (out_tty) tcsetattr(STDOUT_FILENO, TCSADRAIN, &saved_out);
}

// stdin is a terminal but nothing is drawn: raw bytes, one key each.
void raw_stdin() {
    struct termios raw = saved_in;
    cfmakeraw(&raw);
    raw.c_oflag = saved_in.c_oflag;  // output stays as the user had it
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

bool too_small() {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    return ws.ws_col < min_columns || ws.ws_row < rows_needed();
}

void fetch_crash_strings() {
    leave_alternate.set(tigetstr(const_cast<char*>("rmcup")));
    show_cursor.set(tigetstr(const_cast<char*>("cnorm")));
    reset_attributes.set(tigetstr(const_cast<char*>("sgr0")));
}

// Before newterm(): ncurses then leaves SIGWINCH to us.
void watch_resizes() {
    if (resize_pipe[0] < 0 && pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = note_resize;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

bool start_curses() {
    watch_resizes();
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    screen = newterm(nullptr, stdout, stdin);
    if (!screen) return false;
    curses_on = 1;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(esc_delay_ms);
    init_colours();
    fetch_crash_strings();
    full_redraw = true;
    drawn_visibility = -1;
    last_draw = events::time_point{};
    source_id = events::add({[] { return resize_pipe[0]; }, service_screen, redraw_deadline});
    return true;
}

}  // namespace

void allow_short(int row) { omitted_row = row; }

int rows_wanted() { return rows_needed(); }

Start start() {
    in_tty = isatty(STDIN_FILENO);
    out_tty = isatty(STDOUT_FILENO);
    // A terminal that cannot place its cursor would show nothing of the
    // screen but its last row.
    if (out_tty && !terminfo::can_place_cursor(STDOUT_FILENO)) return Start::no_cursor;
    if (out_tty && too_small()) return Start::too_small;
    save_termios();
    if (out_tty && start_curses()) {
        if (in_tty)
            keyboard::attach(STDIN_FILENO, read_keys);
        else
            keyboard::attach_byte_stream(STDIN_FILENO);
        return Start::started;
    }
    if (in_tty) raw_stdin();
    keyboard::attach_byte_stream(STDIN_FILENO);
    return Start::not_used;
}

void stop() {
    if (curses_on) {
        if (source_id) events::remove(source_id);
        source_id = 0;
        curs_set(1);
        endwin();
        curses_on = 0;
        show_cursor.write_to(STDOUT_FILENO);
        signal(SIGWINCH, SIG_DFL);
    }
    restore_termios();
    termios_saved = 0;
}

void stop_async_safe() {
    if (curses_on) {
        reset_attributes.write_to(STDOUT_FILENO);
        leave_alternate.write_to(STDOUT_FILENO);
        show_cursor.write_to(STDOUT_FILENO);
    }
    if (termios_saved) {
        if (in_tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved_in);
        if (out_tty) tcsetattr(STDOUT_FILENO, TCSANOW, &saved_out);
    }
}

// ---- the screen left behind -------------------------------------------------

namespace {

bool blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// Terminal strings for colours after the run, from the terminal's entry.
struct Sgr {
    bool on = false;
    std::string sgr0;
    const char* setaf = nullptr;
    const char* setab = nullptr;
    const char* bold = nullptr;
};

Sgr colour_strings() {
    Sgr s;
    if (!screen || !out_tty || colours == Colours::none) return s;
    auto cap = [](const char* name) -> const char* {
        char* v = tigetstr(const_cast<char*>(name));
        return v && v != reinterpret_cast<char*>(-1) ? v : nullptr;
    };
    const char* sgr0 = cap("sgr0");
    s.setaf = cap("setaf");
    s.setab = cap("setab");
    s.bold = cap("bold");
    s.on = sgr0 && s.setaf && s.setab;
    if (s.on) s.sgr0 = sgr0;
    return s;
}

void append_attribute(std::string& out, const Sgr& s, std::uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    out += s.sgr0;
    if (colours == Colours::sixteen) {
        out += tiparm(s.setaf, pc_to_curses[fg & 7] + (fg & 8 ? 8 : 0));
    } else {
        out += tiparm(s.setaf, pc_to_curses[fg & 7]);
        if ((fg & 8) && s.bold) out += s.bold;
    }
    out += tiparm(s.setab, pc_to_curses[bg]);
}

void append_glyph(std::string& out, std::uint8_t ch) {
    if (utf8 || !out_tty)
        cp437::append_utf8(out, ch);
    else
        out += cp437::glyphs[ch].ascii;
}

std::string final_row(int row, const Sgr& s) {
    int last = -1;
    for (int column = 0; column < pc::video::columns(); ++column) {
        std::uint32_t a = pc::video::cell_address(column, row);
        std::uint8_t attr = pc::memory::read8(a + 1);
        if (!blank(pc::memory::read8(a)) || (s.on && (attr & 0x70))) last = column;
    }
    std::string out;
    int current = -1;
    for (int column = 0; column <= last; ++column) {
        std::uint32_t a = pc::video::cell_address(column, row);
        std::uint8_t attr = pc::memory::read8(a + 1);
        if (s.on && attr != current) append_attribute(out, s, attr);
        current = attr;
        append_glyph(out, pc::memory::read8(a));
    }
    if (s.on && current >= 0) out += s.sgr0;
    return out;
}

}  // namespace

namespace {

// Whether stderr writes onto the terminal stdout shows.
bool stderr_on_this_terminal() {
    struct stat out {}, err {};
    return out_tty && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
           fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

// The rows a line takes on an 80-column terminal (UTF-8: one column a
// character).
int rows_of(const std::string& line) {
    int columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    return std::max(1, (columns + min_columns - 1) / min_columns);
}

}  // namespace

bool print_final_screen(const std::string& outcome) {
    Sgr s = colour_strings();
    int cursor_row = std::min(pc::video::hardware_cursor_row(), pc::video::rows() - 1);
    std::vector<std::string> rows;
    for (int row = 0; row <= cursor_row; ++row) rows.push_back(final_row(row, s));
    int last_text = cursor_row - 1;
    while (last_text >= 0 && rows[static_cast<std::size_t>(last_text)].empty()) --last_text;
    // Under the last text: with none above the cursor the line follows the
    // screen instead.
    const int outcome_rows = rows_of(outcome);
    bool placed = !outcome.empty() && last_text >= 0 && stderr_on_this_terminal() &&
                  outcome_rows <= cursor_row - 1 - last_text;
    std::string out;
    for (int row = 0; row < cursor_row; ++row) {
        out += rows[static_cast<std::size_t>(row)] + "\n";
        if (!placed || row != last_text) continue;
        // The outcome takes the empty rows under the text: the rows after it
        // are as many fewer.
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        out.clear();
        std::fprintf(stderr, "%s\n", outcome.c_str());
        std::fflush(stderr);
        row += outcome_rows;
    }
    const std::string& last = rows.back();
    if (out_tty)
        out += last + "\r";
    else if (!last.empty())
        out += last + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return placed;
}

void bell() {
    ++bell_count;
    if (curses_on) beep();
}

unsigned long bells() { return bell_count; }

void reset() { bell_count = 0; }

}  // namespace pc::terminal
