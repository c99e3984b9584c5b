// Menu bars: the highlight and its keys, hot keys, the window variants and
// the keyboard function list. Keys come from the headless keyboard's script;
// once it is used up every wait reads ESC, so a wrong path cannot hang.
#include "screen_fixture.h"

#include <string>

using namespace screen_test;

namespace {

constexpr int esc = 0x011B;
constexpr int enter = 0x1C0D;
constexpr int up = 0x4800;
constexpr int down = 0x5000;
constexpr int f5 = 0x3F00;
constexpr byte normcol = 0x1F;
constexpr byte inverscol = 0x70;

int f5_runs = 0;
void count_f5() { ++f5_runs; }

class MenuBarTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_screen();
        f5_runs = 0;
        for (int row = 5; row <= 7; ++row) invert_bar(10, 20, static_cast<signed char>(row), normcol);
    }
    // The highlighted row among 5 .. 7, 0 when none or several.
    static int highlighted() {
        int found = 0;
        for (int row = 5; row <= 7; ++row) {
            if (attr_at(10, row) != inverscol) continue;
            if (found) return 0;
            found = row;
        }
        return found;
    }
    static signed char plain(signed char ycount) { return menu_bar(10, 5, 20, 7, ycount, normcol, inverscol); }
    static signed char keyed(signed char ycount, const char* keystr, signed char bottom = 7) {
        return menu_bar_key(10, 5, 20, bottom, ycount, keystr, normcol, inverscol);
    }
};

TEST_F(MenuBarTest, FirstHighlightFollowsYcount) {
    struct Case {
        signed char ycount;
        int row;
    };
    for (Case c : {Case{0, 5}, Case{1, 5}, Case{2, 6}, Case{3, 7}, Case{4, 5}, Case{-2, 5}}) {
        for (int row = 5; row <= 7; ++row) invert_bar(10, 20, static_cast<signed char>(row), normcol);
        pc::testing::push_key(esc);
        EXPECT_EQ(plain(c.ycount), 0);
        EXPECT_EQ(highlighted(), c.row) << "ycount " << int{c.ycount};
    }
}

TEST_F(MenuBarTest, ArrowsWrapAndEnterReturnsTheBar) {
    struct Case {
        std::initializer_list<int> keys;
        signed char result;
        int row;
    };
    const Case cases[] = {
        {{up, enter}, 3, 7},              // up on the first goes to the last
        {{down, down, down, enter}, 1, 5},  // down on the last goes to the first
        {{down, enter}, 2, 6},
        {{0x48E0, 0x48E0, enter}, 2, 6},  // the separate cursor keys
        {{0x50E0, enter}, 2, 6},
        {{0x1E61, 0x3C00, down, esc}, 0, 6},  // other keys are ignored; Esc leaves the bar lit
    };
    for (const Case& c : cases) {
        for (int row = 5; row <= 7; ++row) invert_bar(10, 20, static_cast<signed char>(row), normcol);
        pc::testing::push_keys(c.keys);
        EXPECT_EQ(plain(1), c.result);
        EXPECT_EQ(highlighted(), c.row);
        EXPECT_EQ(bioskey(1), 0) << "every key taken";
    }
}

TEST_F(MenuBarTest, BarsCoverLeftToRightInclusive) {
    pc::testing::push_key(esc);
    plain(2);
    EXPECT_EQ(attr_at(9, 6), 7);
    for (int col = 10; col <= 20; ++col) EXPECT_EQ(attr_at(col, 6), inverscol);
    EXPECT_EQ(attr_at(21, 6), 7);
}

TEST_F(MenuBarTest, CursorComesBackAndMovesBelowTheMenu) {
    set_shape(0x0607);
    cursor(CURSOR_LINE);  // the first look at the cursor: 0x0607 is the old shape
    pc::testing::push_key(enter);
    plain(1);
    EXPECT_EQ(cursor_shape(), 0x0507) << "plain menu: the shape it found";
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 11);

    cursor(CURSOR_BLOK);
    pc::testing::push_key(esc);
    keyed(1, "AB");
    EXPECT_EQ(cursor_shape(), 0x0607) << "hot-key menu: the user's first shape";
}

TEST_F(MenuBarTest, HotKeysPickABarAtOnceWithTheCursorStillHidden) {
    struct Case {
        const char* keystr;
        int key;
        signed char bottom;
        signed char result;
    };
    const Case cases[] = {
        {"SQ", 0x1071, 7, 2},  // q
        {"SQ", 0x1F73, 7, 1},  // s
        {"SQ", 0x1051, 7, 2},  // Q
        {"SQ", 0x1071, 5, 0},  // one bar only: q is passed over, then Esc
        {"sq", 0x1F73, 7, 0},  // lower case in keystr never matches
        {"SQ", 0x3B00, 7, 0},  // F1 without help: nothing, then Esc
    };
    for (const Case& c : cases) {
        pc::testing::push_keys({c.key, esc});
        gotoxy(30, 20);
        signed char result = keyed(1, c.keystr, c.bottom);
        EXPECT_EQ(result, c.result) << c.keystr << " key " << c.key;
        if (result) {
            EXPECT_EQ(cursor_shape(), 0x3030);
            EXPECT_EQ(wherex(), 30) << "the cursor is not moved";
            EXPECT_EQ(bioskey(1), esc);
            bioskey(0);
        }
    }
}

TEST_F(MenuBarTest, InvertBarKeyKeepsTheFirstHotKeyForeground) {
    const char* bar = " Start S ";
    for (int i = 0; bar[i]; ++i) {
        pokeb(video, static_cast<word>(9 * 160 + (10 + i) * 2), static_cast<byte>(bar[i]));
        pokeb(video, static_cast<word>(9 * 160 + (10 + i) * 2 + 1), i == 1 ? 0x1E : 0x1F);
    }
    invert_bar_key('S', 11, 19, 10, 0x70);
    EXPECT_EQ(attr_at(12, 10), 0x7E);
    for (int col = 11; col <= 19; ++col)
        if (col != 12) {
            EXPECT_EQ(attr_at(col, 10), 0x70) << col;
        }
    EXPECT_EQ(text_at(11, 19, 10), bar);
}

TEST_F(MenuBarTest, HotKeyBarsKeepTheirLetterColour) {
    pokeb(video, static_cast<word>(5 * 160 + 11 * 2), 'B');  // column 12, row 6
    pokeb(video, static_cast<word>(5 * 160 + 11 * 2 + 1), 0x1E);
    pc::testing::push_keys({down, esc});
    keyed(1, "AB");
    EXPECT_EQ(attr_at(12, 6), 0x7E);
    EXPECT_EQ(attr_at(11, 6), inverscol);
}

TEST_F(MenuBarTest, FunctionKeysRunOnlyBoundAndEnabledEntries) {
    add_function_list(4, count_f5);
    pc::testing::push_keys({f5, esc});
    keyed(1, "");
    EXPECT_EQ(f5_runs, 0) << "added but not enabled";

    enable_function_list(4);
    pc::testing::push_keys({f5, down, f5, enter});
    EXPECT_EQ(keyed(1, ""), 2) << "the menu goes on after the function";
    EXPECT_EQ(f5_runs, 2);

    pc::testing::push_keys({f5, esc});
    plain(1);
    EXPECT_EQ(f5_runs, 2) << "the plain menu runs nothing";

    disable_function_list(4);
    pc::testing::push_keys({f5, esc});
    keyed(1, "");
    EXPECT_EQ(f5_runs, 2);

    add_function_list(99, count_f5);  // outside the list: ignored
    enable_function_list(-1);
    struct Case {
        int key;
        short entry;
    };
    for (Case c : {Case{0x3C00, 1}, Case{0x4400, 9}, Case{0x8500, 10}, Case{0x8600, 11}}) {
        f5_runs = 0;
        add_function_list(c.entry, count_f5);
        enable_function_list(c.entry);
        pc::testing::push_keys({c.key, esc});
        keyed(1, "");
        EXPECT_EQ(f5_runs, 1) << "key " << c.key;
        disable_function_list(c.entry);
    }
}

class WindowMenuTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_screen();
        windowbox_clear();
        windowbox_init(WBOX_1, 2, 6, 40, 10, 31, CURSOR_OFF, SINGLE_LINE, "");  // interior from 3, 4
        windowbox(WBOX_1, WBOX_BUILD);
    }
};

TEST_F(WindowMenuTest, BarsArePlacedInTheConsoleWindowAndTheChoiceIsKept) {
    pc::testing::push_keys({down, enter});
    EXPECT_EQ(window_menu_bar(WBOX_1, 2, 1, 20, 3, normcol, inverscol), 2);
    EXPECT_EQ(windowbox_slot(WBOX_1)->menu_bar, 2);
    EXPECT_EQ(attr_at(3, 5), 31);
    for (int col = 4; col <= 24; ++col) EXPECT_EQ(attr_at(col, 5), inverscol) << col;
    EXPECT_EQ(attr_at(25, 5), 31);
    EXPECT_EQ(attr_at(4, 4), normcol);

    pc::testing::push_key(enter);  // opens on the last choice
    EXPECT_EQ(window_menu_bar(WBOX_1, 2, 1, 20, 3, normcol, inverscol), 2);
    pc::testing::push_key(esc);
    EXPECT_EQ(window_menu_bar(WBOX_1, 2, 1, 20, 3, normcol, inverscol), 0);
    EXPECT_EQ(windowbox_slot(WBOX_1)->menu_bar, 0);
    pc::testing::push_key(enter);  // after Esc: the first line
    EXPECT_EQ(window_menu_bar(WBOX_1, 2, 1, 20, 3, normcol, inverscol), 1);
}

TEST_F(WindowMenuTest, HotKeysComeFromTheBoxMenuLines) {
    wprintf_menu_bar(14, 'O', " Open\r\n");
    wprintf_menu_bar(14, 'S', " Save\r\n");
    wprintf_menu_bar(14, 'Q', " Quit\r\n");
    pc::testing::push_key(0x1F73);  // s
    EXPECT_EQ(window_menu_bar_key(WBOX_1, 1, 1, 10, 3, normcol, inverscol), 2);
    EXPECT_EQ(windowbox_slot(WBOX_1)->menu_bar, 2);
    EXPECT_EQ(attr_at(4, 5), (inverscol & 0xF0) | 14) << "the S keeps its colour";
    EXPECT_EQ(attr_at(5, 5), inverscol);
}

TEST_F(WindowMenuTest, MenuWithoutBarsOrSlotChoosesNothing) {
    pc::testing::push_key(enter);
    std::vector<byte> before = cells();
    EXPECT_EQ(window_menu_bar(WBOX_1, 1, 1, 10, 0, normcol, inverscol), 0);
    EXPECT_EQ(window_menu_bar(static_cast<WINDOWBOX_TYPE>(30), 1, 1, 10, 3, normcol, inverscol), 0);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(bioskey(1), enter) << "no key read";
}

}  // namespace
