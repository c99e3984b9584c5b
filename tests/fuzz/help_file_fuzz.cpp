// libFuzzer target for the help-file viewer: any bytes as the .HLP file, the
// viewer asked for a page on a headless PC. Beyond the sanitizers it checks
// what a user would see go wrong: the screen under the help box comes back
// cell for cell, and the current window stays the one help was asked from.
//
// Input: byte 0 picks the window help is asked from, byte 1 the menu line
// (as a signed number, so lines 0 and below are tried too), the rest is the
// file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/testing.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace {

namespace fs = std::filesystem;

constexpr char help_name[] = "FUZZ";
constexpr char help_file[] = "FUZZ.HLP";
constexpr int any_key = 0x1E61;

void check(bool ok) {
    if (!ok) std::abort();
}

fs::path work_dir;

void remove_work_dir() {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(work_dir, ignored);
}

// The viewer opens its file in the working directory: give this process a
// directory of its own (libFuzzer may run several at once).
void enter_work_dir() {
    if (!work_dir.empty()) return;
    std::string pattern = (fs::temp_directory_path() / "varnok-hlp-fuzz.XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr);
    work_dir = pattern;
    fs::current_path(work_dir);
    std::atexit(remove_work_dir);
}

void write_help_file(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(help_file, "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);
}

std::vector<byte> screen_cells() {
    std::vector<byte> cells;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            cells.push_back(pc::testing::cell_char(col, row));
            cells.push_back(pc::testing::cell_attr(col, row));
        }
    return cells;
}

// The downloader's boxes and a small one, so that the window help is asked
// from may or may not overlap the help box.
void set_up_screen(byte window_choice) {
    pc::testing::power_on_headless();
    screen_state::screen_library_reset();
    save_screen();
    set_screen_mode(3);
    windowbox_clear();
    windowbox_init(WBOX_1, 2, 2, 77, 22, 0x1F, CURSOR_OFF, DOUBLE_LINE, " ONE ");
    windowbox_init(WBOX_2, 30, 18, 20, 4, 0x1E, CURSOR_OFF, SINGLE_LINE, " TWO ");
    windowbox_init(WBOX_HELP, 2, 3, 77, 22, 0x3F, CURSOR_OFF, DOUBLE_LINE, " H E L P ");
    window_desktop(0xB0, 7, SINGLE_LINE, 0x4F, " fuzz ");
    switch (window_choice % 3) {
        case 1: windowbox(WBOX_1, WBOX_BUILD); break;
        case 2: windowbox(WBOX_2, WBOX_BUILD); break;
        default: break;  // no window: help for the desktop
    }
    set_help_filename(help_name);
}

void ask_for_help(short bar_nr) {
    std::vector<byte> before = screen_cells();
    short window_before = windowget_number();
    pc::testing::push_key(any_key);
    help(bar_nr);
    check(screen_cells() == before);
    check(windowget_number() == window_before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    enter_work_dir();
    write_help_file(data + 2, size - 2);
    set_up_screen(data[0]);
    ask_for_help(static_cast<signed char>(data[1]));
    // A second request uses the index built by the first.
    ask_for_help(1);
    screen_state::screen_library_reset();
    return 0;
}
