// Shared set-up of the window library's tests: a headless emulated PC and
// the library back in its start-up state, plus helpers that read the
// emulated screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/testing.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace screen_test {

constexpr word video = 0xB800;

inline byte ch_at(int col, int row) { return pc::testing::cell_char(col, row); }
inline byte attr_at(int col, int row) { return pc::testing::cell_attr(col, row); }

// Characters of columns from..to of a row.
inline std::string text_at(int from, int to, int row) {
    std::string s;
    for (int col = from; col <= to; ++col) s += static_cast<char>(ch_at(col, row));
    return s;
}

// Every cell of the 80x25 screen, character and attribute.
inline std::vector<byte> cells() {
    std::vector<byte> v;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            v.push_back(ch_at(col, row));
            v.push_back(attr_at(col, row));
        }
    return v;
}

// Fills the screen with a pattern in which every cell differs from its
// neighbours, characters and attributes both.
inline void fill_pattern() {
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            auto offset = static_cast<word>(row * 160 + col * 2);
            pokeb(video, offset, static_cast<byte>('A' + (row * 7 + col) % 26));
            pokeb(video, static_cast<word>(offset + 1), static_cast<byte>(1 + (row * 3 + col) % 0x7E));
        }
}

inline word cursor_shape() {
    REGS r{};
    r.h.ah = 0x03;
    int86(0x10, &r, &r);
    return r.x.cx;
}

inline void set_shape(word shape) {
    REGS r{};
    r.h.ah = 0x01;
    r.x.cx = shape;
    int86(0x10, &r, &r);
}

// The downloader's way in: the user's screen saved, 80x25 colour text.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::testing::power_on_headless();
        screen_state::screen_library_reset();
    }
    void TearDown() override { screen_state::screen_library_reset(); }

    static void start_screen() {
        save_screen();
        set_screen_mode(C80);
    }
};

}  // namespace screen_test
