// Direct video writing and frames, checked cell by cell in video memory.
#include "screen_fixture.h"

#include <string>

#include "pc/video.h"

using namespace screen_test;

namespace {

class DirectVideoTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_screen();
    }
    static byte text_column() { return peekb(0x40, 0x50); }
    static byte text_row() { return peekb(0x40, 0x51); }
};

// The writers move the BIOS text position only; the cursor on the screen
// stays where the console runtime left it until the runtime moves it.
TEST_F(DirectVideoTest, DirectWritesLeaveTheHardwareCursor) {
    gotoxy(5, 6);
    printf_ram(1, 20, "%d", 42);  // puts the console cursor back itself
    prints_ram(10, 12, "abc");
    printc_ram('d');
    box_tt(20, 14, 40, 18, 0x1F, SINGLE_LINE, " T ");
    EXPECT_NE(std::make_pair(text_column(), text_row()), std::make_pair(byte{4}, byte{5}));
    EXPECT_EQ(pc::video::hardware_cursor_column(), 4);
    EXPECT_EQ(pc::video::hardware_cursor_row(), 5);
    gotoxy(7, 8);
    EXPECT_EQ(pc::video::hardware_cursor_column(), 6);
    EXPECT_EQ(pc::video::hardware_cursor_row(), 7);
}

TEST_F(DirectVideoTest, HelpFrameOnTwentyFiveRows) {
    box_tt(2, 3, 79, 23, 31, DOUBLE_LINE, " H E L P ");
    EXPECT_EQ(ch_at(2, 3), 201);
    EXPECT_EQ(ch_at(79, 3), 187);
    EXPECT_EQ(ch_at(2, 23), 200);
    EXPECT_EQ(ch_at(79, 23), 188);
    for (int row = 4; row <= 22; ++row) {
        EXPECT_EQ(ch_at(2, row), 186) << row;
        EXPECT_EQ(ch_at(79, row), 186) << row;
        EXPECT_EQ(attr_at(2, row), 31);
        EXPECT_EQ(attr_at(79, row), 31);
        EXPECT_EQ(ch_at(3, row), ' ') << "inside untouched";
        EXPECT_EQ(attr_at(3, row), 7);
    }
    for (int col = 3; col <= 78; ++col) {
        EXPECT_EQ(ch_at(col, 23), 205) << col;
        EXPECT_EQ(attr_at(col, 3), 31);
        EXPECT_EQ(attr_at(col, 23), 31);
    }
    EXPECT_EQ(text_at(37, 45, 3), " H E L P ");
    EXPECT_EQ(ch_at(36, 3), 205);
    EXPECT_EQ(ch_at(46, 3), 205);
}

TEST_F(DirectVideoTest, TitleCentringPutsTheOddCellLeft) {
    struct Case {
        const char* title;
        int start;
    };
    for (Case c : {Case{"abc", 5}, Case{"abcd", 4}, Case{"", 6}}) {
        clrscr();
        box_tt(1, 1, 10, 5, 7, SINGLE_LINE, c.title);
        std::string expect = std::string(1, static_cast<char>(196)) + c.title;
        EXPECT_EQ(text_at(c.start - 1, c.start - 1 + static_cast<int>(std::string(c.title).size()), 1), expect)
            << c.title;
        if (*c.title) {
            EXPECT_EQ(ch_at(c.start + static_cast<int>(std::string(c.title).size()), 1), 196);
        }
    }
}

TEST_F(DirectVideoTest, TitleWiderThanTheFrameStartsBehindTheCorner) {
    box_tt(10, 5, 14, 8, 7, SINGLE_LINE, "LONGTITLE");
    EXPECT_EQ(ch_at(10, 5), 218);
    EXPECT_EQ(text_at(11, 19, 5), "LONGTITLE");
}

TEST_F(DirectVideoTest, FramesThatDoNotFitAreNotDrawn) {
    struct Case {
        signed char lx, ly, rx, ry;
        LINE_TYPE shape;
    };
    const Case cases[] = {
        {5, 5, 5, 10, SINGLE_LINE},  // lx = rx
        {5, 5, 10, 5, SINGLE_LINE},  // ly = ry
        {0, 5, 10, 10, SINGLE_LINE}, // lx = 0
        {5, 5, 81, 10, SINGLE_LINE}, // rx = 81
        {5, 5, 10, 26, SINGLE_LINE}, // ry below the console window
        {5, 5, 10, 10, HOR_LINE},    // not a frame style
        {5, -3, 10, 10, SINGLE_LINE},
    };
    std::vector<byte> before = cells();
    for (const Case& c : cases) {
        box(c.lx, c.ly, c.rx, c.ry, 0x4F, c.shape);
        EXPECT_EQ(cells(), before) << int{c.lx} << "," << int{c.ly} << "," << int{c.rx} << "," << int{c.ry};
    }
}

TEST_F(DirectVideoTest, PrintcWrapsAtColumnEightyAndDropsBelowTheScreen) {
    pokeb(0x40, 0x50, 79);
    pokeb(0x40, 0x51, 4);
    printc_ram('X');
    EXPECT_EQ(ch_at(80, 5), 'X');
    EXPECT_EQ(text_column(), 0);
    EXPECT_EQ(text_row(), 5);

    std::vector<byte> before = cells();
    pokeb(0x40, 0x50, 10);
    pokeb(0x40, 0x51, 25);  // the row below the last one
    printc_ram('Y');
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(text_column(), 11);
    EXPECT_EQ(text_row(), 25);
}

TEST_F(DirectVideoTest, PrintsSkipsLineFeedsAndKeepsAttributes) {
    print_ram_color(1, 1, 3, 0x1E);
    prints_ram(1, 1, "PQ\nR");
    EXPECT_EQ(text_at(1, 3, 1), "PQR");
    EXPECT_EQ(attr_at(3, 1), 0x1E);
    EXPECT_EQ(text_column(), 3);
    EXPECT_EQ(text_row(), 0);

    prints_ram(79, 2, "abc");  // goes on at column 1 of the next row
    EXPECT_EQ(text_at(79, 80, 2), "ab");
    EXPECT_EQ(ch_at(1, 3), 'c');
}

TEST_F(DirectVideoTest, PrintsNoCursorDropsPastColumnEighty) {
    pokeb(0x40, 0x50, 33);
    pokeb(0x40, 0x51, 11);
    prints_ram_no_cursor(79, 5, "PQRS");
    EXPECT_EQ(text_at(79, 80, 5), "PQ");
    EXPECT_EQ(text_at(1, 2, 6), "  ");
    EXPECT_EQ(text_column(), 33);
    EXPECT_EQ(text_row(), 11);
}

TEST_F(DirectVideoTest, ColourRunGoesOnIntoTheNextRow) {
    print_ram_color(79, 3, 4, 0x4F);
    EXPECT_EQ(attr_at(79, 3), 0x4F);
    EXPECT_EQ(attr_at(80, 3), 0x4F);
    EXPECT_EQ(attr_at(1, 4), 0x4F);
    EXPECT_EQ(attr_at(2, 4), 0x4F);
    EXPECT_EQ(attr_at(3, 4), 7);
    EXPECT_EQ(ch_at(79, 3), ' ');
}

TEST_F(DirectVideoTest, LinesAndCorners) {
    line_ram(5, 5, SINGLE_LINE, VER_LINE, 3);
    for (int row = 5; row <= 7; ++row) EXPECT_EQ(ch_at(5, row), 179);
    EXPECT_EQ(ch_at(5, 8), ' ');
    line_ram(10, 2, DOUBLE_LINE, HOR_LINE, 4);
    EXPECT_EQ(text_at(9, 14, 2), std::string(" \xCD\xCD\xCD\xCD "));

    std::vector<byte> before = cells();
    line_ram(5, 5, SINGLE_LINE, LEFT_TOP, 3);  // not a direction
    line_ram(5, 5, HOR_LINE, HOR_LINE, 3);     // not a style
    line_ram(5, 5, SINGLE_LINE, HOR_LINE, -2);
    corner_ram(5, 5, SINGLE_LINE, HORIZONTAL);
    corner_ram(5, 5, VER_LINE, LEFT_TOP);
    EXPECT_EQ(cells(), before);

    struct Case {
        LINE_TYPE pos;
        byte single, dbl;
    };
    for (Case c : {Case{LEFT_TOP, 218, 201}, Case{RIGHT_TOP, 191, 187}, Case{LEFT_BOTTOM, 192, 200},
                   Case{RIGHT_BOTTOM, 217, 188}}) {
        corner_ram(20, 20, SINGLE_LINE, c.pos);
        EXPECT_EQ(ch_at(20, 20), c.single);
        corner_ram(20, 20, DOUBLE_LINE, c.pos);
        EXPECT_EQ(ch_at(20, 20), c.dbl);
    }
}

TEST_F(DirectVideoTest, PaintBoxEndsAreExclusive) {
    std::vector<byte> before = cells();
    paint_box(2, 2, 2, 9, 0x70);
    EXPECT_EQ(cells(), before);
    paint_box(2, 2, 4, 3, 0x70);
    EXPECT_EQ(attr_at(2, 2), 0x70);
    EXPECT_EQ(attr_at(3, 2), 0x70);
    EXPECT_EQ(attr_at(4, 2), 7);
    EXPECT_EQ(attr_at(2, 3), 7);

    // paint_box(lx + 1, ly + 1, rx, ry) fills exactly the inside of box(lx, ly, rx, ry).
    box(10, 10, 15, 14, 0x1F, SINGLE_LINE);
    paint_box(11, 11, 15, 14, 0x2A);
    EXPECT_EQ(attr_at(11, 11), 0x2A);
    EXPECT_EQ(attr_at(14, 13), 0x2A);
    EXPECT_EQ(attr_at(15, 13), 0x1F);
    EXPECT_EQ(attr_at(14, 14), 0x1F);
}

TEST_F(DirectVideoTest, PrintfRamFormatsCutsAndPutsTheCursorBack) {
    gotoxy(7, 8);
    printf_ram(3, 10, "%d-%s", 42, "x%dy");
    EXPECT_EQ(text_at(3, 9, 10), "42-x%dy");
    EXPECT_EQ(wherex(), 7);
    EXPECT_EQ(wherey(), 8);

    std::string long_text(400, 'L');
    printf_ram(1, 12, "%s", long_text.c_str());
    // 255 characters from row 12: three full rows and 15 cells of the fourth.
    EXPECT_EQ(ch_at(15, 15), 'L');
    EXPECT_EQ(ch_at(16, 15), ' ');
}

TEST_F(DirectVideoTest, CoordinatesOffTheScreenStayInsideVideoMemory) {
    // The word behind the largest text screen (50 rows) is never written.
    const word behind = 50 * 160;
    poke(video, behind, 0x5A5A);
    print_ram_color(1, 51, 40, 0x4F);
    paint_box(1, 51, 81, 60, 0x4F);
    line_ram(1, 51, SINGLE_LINE, HOR_LINE, 10);
    corner_ram(1, 51, SINGLE_LINE, LEFT_TOP);
    paint_box(-5, -5, 2, 1, 0x4F);
    EXPECT_EQ(peek(video, behind), 0x5A5A);
}

class DirectVideoBeforeScreenSize : public ScreenTest {};

TEST_F(DirectVideoBeforeScreenSize, TextAndFramesNeedTheScreenSize) {
    std::vector<byte> before = cells();
    printc_ram('A');
    prints_ram(1, 1, "BC");
    prints_ram_no_cursor(1, 2, "DE");
    box(2, 2, 10, 10, 0x1F, SINGLE_LINE);
    EXPECT_EQ(cells(), before);

    print_ram_color(1, 3, 2, 0x4F);
    paint_box(1, 4, 3, 5, 0x2F);
    line_ram(1, 6, SINGLE_LINE, HOR_LINE, 2);
    corner_ram(1, 7, DOUBLE_LINE, LEFT_TOP);
    EXPECT_EQ(attr_at(2, 3), 0x4F);
    EXPECT_EQ(attr_at(2, 4), 0x2F);
    EXPECT_EQ(ch_at(2, 6), 196);
    EXPECT_EQ(ch_at(1, 7), 201);
}

}  // namespace
