// The console runtime over emulated video memory.
#include "pc/pc.h"
#include "pc/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::testing::cell_attr;
using pc::testing::cell_char;
using pc::testing::screen_row;

class Console : public ::testing::Test {
protected:
    void SetUp() override { pc::testing::power_on_headless(); }
};

// The first `n` characters of a screen row.
std::string row_text(int row, int first, int n) { return screen_row(row).substr(first - 1, n); }

TEST_F(Console, BootsToFullScreenWindowAtHome) {
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.wintop, 1);
    EXPECT_EQ(t.winright, 80);
    EXPECT_EQ(t.winbottom, 25);
    EXPECT_EQ(t.currmode, C80);
    EXPECT_EQ(t.screenwidth, 80);
    EXPECT_EQ(t.screenheight, 25);
    EXPECT_EQ(t.attribute, 0x07);
    EXPECT_EQ(t.normattr, 0x07);
    EXPECT_EQ(t.curx, 1);
    EXPECT_EQ(t.cury, 1);
    EXPECT_EQ(peek(0x40, 0x10) & 0x30, 0x20);  // colour 80x25
    EXPECT_EQ(peekb(0x40, 0x62), 0);
}

TEST_F(Console, WritesAtCursorInAttributeAndMovesCursorInBiosDataArea) {
    gotoxy(5, 3);
    textattr(0x1E);
    EXPECT_EQ(cputs("Hi"), 'i');
    EXPECT_EQ(cell_char(5, 3), 'H');
    EXPECT_EQ(cell_char(6, 3), 'i');
    EXPECT_EQ(cell_attr(5, 3), 0x1E);
    EXPECT_EQ(cell_attr(7, 3), 0x07);
    EXPECT_EQ(wherex(), 7);
    EXPECT_EQ(wherey(), 3);
    // Column, row (0-based) of page 0 at 0040:0050.
    EXPECT_EQ(peekb(0x40, 0x50), 6);
    EXPECT_EQ(peekb(0x40, 0x51), 2);
}

TEST_F(Console, ControlCharacters) {
    window(11, 5, 30, 10);
    gotoxy(4, 2);
    cputs("ab\rX");  // carriage return: window's left edge
    EXPECT_EQ(row_text(6, 11, 5), "X  ab");
    gotoxy(4, 2);
    cputs("\nY");  // line feed: one row down, same column
    EXPECT_EQ(cell_char(14, 7), 'Y');
    gotoxy(2, 4);
    cputs("\b\b\bZ");  // backspace stops at the left edge
    EXPECT_EQ(cell_char(11, 8), 'Z');
    EXPECT_EQ(pc::testing::bells(), 0u);
    gotoxy(1, 1);
    cputs("\a");  // bell: nothing written, cursor stays
    EXPECT_EQ(pc::testing::bells(), 1u);
    EXPECT_EQ(cell_char(11, 5), ' ');
    EXPECT_EQ(wherex(), 1);
    // Other control codes are glyphs.
    cputs("\x10\x11");
    EXPECT_EQ(cell_char(11, 5), 0x10);
    EXPECT_EQ(cell_char(12, 5), 0x11);
}

TEST_F(Console, WrapsAtRightEdgeOfWindow) {
    window(11, 5, 15, 8);
    cputs("abcdefg");
    EXPECT_EQ(row_text(5, 11, 5), "abcde");
    EXPECT_EQ(row_text(6, 11, 2), "fg");
    EXPECT_EQ(cell_char(16, 5), ' ');  // never past the window
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
}

TEST_F(Console, ScrollsOnlyInsideWindowFillingWithAttribute) {
    // Marks around the window must survive the scroll.
    gotoxy(10, 4);
    cputs("#######");
    gotoxy(10, 8);
    cputs("#######");
    window(11, 5, 15, 7);
    textattr(0x1F);
    cputs("1111\r\n2222\r\n3333\r\n44");
    EXPECT_EQ(row_text(5, 11, 5), "2222 ");
    EXPECT_EQ(row_text(6, 11, 5), "3333 ");
    EXPECT_EQ(row_text(7, 11, 5), "44   ");
    EXPECT_EQ(cell_attr(13, 7), 0x1F);  // the blanked row takes the attribute
    EXPECT_EQ(row_text(4, 10, 7), "#######");
    EXPECT_EQ(row_text(8, 10, 7), "#######");
    EXPECT_EQ(cell_char(10, 5), ' ');
    EXPECT_EQ(cell_char(16, 5), ' ');
}

TEST_F(Console, AFullRowWrapsBeforeTheLineBreak) {
    // Filling a row moves the cursor to the next one at once, so a line
    // break after a full row leaves an empty row, as on DOS.
    window(11, 5, 15, 9);
    cputs("abcde\r\nf");
    EXPECT_EQ(row_text(6, 11, 5), "     ");
    EXPECT_EQ(cell_char(11, 7), 'f');
}

TEST_F(Console, WritingTheLastCellOfTheWindowScrollsIt) {
    window(1, 1, 80, 25);
    gotoxy(1, 1);
    cputs("top");
    gotoxy(80, 25);
    cputs("z");
    EXPECT_EQ(cell_char(80, 24), 'z');
    EXPECT_EQ(row_text(25, 1, 80), std::string(80, ' '));
    EXPECT_NE(screen_row(1).substr(0, 3), "top");
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 25);
}

TEST_F(Console, WindowRequestsThatDoNotFitAreIgnored) {
    window(5, 5, 20, 10);
    struct Case {
        int left, top, right, bottom;
    };
    const Case bad[] = {{0, 5, 20, 10}, {5, 0, 20, 10}, {5, 5, 81, 10}, {5, 5, 20, 26},
                        {21, 5, 20, 10}, {5, 11, 20, 10}, {-3, -3, 5, 5}};
    for (const Case& c : bad) {
        window(c.left, c.top, c.right, c.bottom);
        text_info t;
        gettextinfo(&t);
        EXPECT_EQ(t.winleft, 5) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
        EXPECT_EQ(t.wintop, 5);
        EXPECT_EQ(t.winright, 20);
        EXPECT_EQ(t.winbottom, 10);
    }
    // A one-cell window and the full screen are fine.
    window(80, 25, 80, 25);
    EXPECT_EQ(wherex(), 1);
    window(1, 1, 80, 25);
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.winright, 80);
}

TEST_F(Console, GotoxyIsRelativeToWindowAndIgnoresPositionsOutside) {
    window(11, 5, 20, 10);
    EXPECT_EQ(wherex(), 1);  // a new window puts the cursor home
    EXPECT_EQ(wherey(), 1);
    gotoxy(3, 4);
    EXPECT_EQ(peekb(0x40, 0x50), 12);
    EXPECT_EQ(peekb(0x40, 0x51), 7);
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 7}, {-1, -1}}) {
        gotoxy(x, y);
        EXPECT_EQ(wherex(), 3);
        EXPECT_EQ(wherey(), 4);
    }
}

TEST_F(Console, ClrscrClearsOnlyTheWindow) {
    for (int row = 1; row <= 25; ++row) {
        gotoxy(1, row);
        cputs("xxxxxxxxxxxxxxxxxxxxxxxxx");
    }
    window(3, 3, 6, 5);
    textattr(0x4F);
    gotoxy(2, 2);
    clrscr();
    EXPECT_EQ(row_text(3, 2, 6), "x    x");
    EXPECT_EQ(row_text(5, 2, 6), "x    x");
    EXPECT_EQ(row_text(6, 2, 6), "xxxxxx");
    EXPECT_EQ(cell_attr(4, 4), 0x4F);
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
}

TEST_F(Console, CprintfFormatsLongOutputWithoutLimit) {
    std::string long_text(3000, 'q');
    long_text[2999] = 'E';
    EXPECT_EQ(cprintf("%s", long_text.c_str()), 3000);
    // 3000 characters wrap over 38 rows: the screen scrolled, the end stands
    // at (40, 25).
    EXPECT_EQ(cell_char(40, 25), 'E');
    EXPECT_EQ(cprintf("%d-%02d|%c", 7, 3, 'x'), 6);
    EXPECT_EQ(row_text(25, 41, 6), "7-03|x");
}

TEST_F(Console, GettextPuttextRoundTrip) {
    textattr(0x1E);
    gotoxy(10, 10);
    cputs("window");
    std::vector<byte> saved(6 * 3 * 2);
    ASSERT_EQ(gettext(9, 9, 14, 11, saved.data()), 1);
    EXPECT_EQ(saved[(1 * 6 + 1) * 2], 'w');
    EXPECT_EQ(saved[(1 * 6 + 1) * 2 + 1], 0x1E);
    window(9, 9, 14, 11);
    textattr(0x70);
    clrscr();
    EXPECT_EQ(cell_char(10, 10), ' ');
    ASSERT_EQ(puttext(9, 9, 14, 11, saved.data()), 1);
    EXPECT_EQ(row_text(10, 10, 5), "windo");
    EXPECT_EQ(cell_attr(10, 10), 0x1E);
    EXPECT_EQ(cell_attr(9, 9), 0x07);
    // Off-screen rectangles are refused and touch nothing.
    std::vector<byte> untouched(4, 0xAB);
    EXPECT_EQ(gettext(79, 1, 81, 1, untouched.data()), 0);
    EXPECT_EQ(puttext(0, 1, 1, 1, untouched.data()), 0);
    EXPECT_EQ(untouched[0], 0xAB);
}

TEST_F(Console, TextmodeMakesWholeScreenTheWindowAndClears) {
    cputs("junk");
    window(5, 5, 10, 10);
    textmode(C80);
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.winbottom, 25);
    EXPECT_EQ(cell_char(1, 1), ' ');
    textmode(C4350);
    gettextinfo(&t);
    EXPECT_EQ(t.screenheight, 50);
    EXPECT_EQ(t.winbottom, 50);
    EXPECT_EQ(t.currmode, C4350);
    textmode(MONO);
    EXPECT_EQ(peek(0x40, 0x10) & 0x30, 0x30);
    gotoxy(1, 1);
    cputs("m");
    EXPECT_EQ(peekb(0xB000, 0), 'm');
    textmode(C80);
    EXPECT_EQ(peek(0x40, 0x10) & 0x30, 0x20);
}

TEST_F(Console, OutputGoesToTheActivePage) {
    union REGS r;
    r.h.ah = 0x05;  // select display page 1
    r.h.al = 1;
    int86(0x10, &r, &r);
    EXPECT_EQ(peekb(0x40, 0x62), 1);
    gotoxy(1, 1);
    cputs("p1");
    EXPECT_EQ(peekb(0xB900, 0), 'p');
    EXPECT_EQ(peekb(0xB800, 0), ' ');
    EXPECT_EQ(cell_char(1, 1), 'p');  // the harness reads the active page
}

}  // namespace
