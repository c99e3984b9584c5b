// Window text output: frame texts, menu lines with hot keys, formatted text
// inside the current box, and the quiet-mode guards.
#include "screen_fixture.h"

#include <string>

using namespace screen_test;

namespace {

class WindowTextTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_screen();
        windowbox_clear();
        windowbox_init(WBOX_1, 2, 2, 77, 22, 31, CURSOR_OFF, DOUBLE_LINE, " C R E D I T S ");
        windowbox_init(WBOX_HELP, 2, 3, 77, 22, 63, CURSOR_OFF, DOUBLE_LINE, " H E L P ");
    }
    // The edge row outside [from, to] holds the horizontal line between the corners.
    static void expect_plain_edge_except(int row, int from, int to, byte horizontal) {
        for (int col = 3; col <= 78; ++col)
            if (col < from || col > to) {
                EXPECT_EQ(ch_at(col, row), horizontal) << "column " << col;
            }
    }
};

TEST_F(WindowTextTest, BottomTextIsCentredAndTheEdgeRedrawn) {
    windowbox(WBOX_1, WBOX_BUILD);
    wprintf_bottom(" Press ESC to quit ");
    EXPECT_EQ(text_at(31, 49, 23), " Press ESC to quit ");
    expect_plain_edge_except(23, 31, 49, 205);
    EXPECT_EQ(ch_at(2, 23), 200);
    EXPECT_EQ(ch_at(79, 23), 188);
    EXPECT_EQ(attr_at(31, 23), 31);

    wprintf_bottom(" %s ", "Done");  // shorter: nothing of the first is left
    EXPECT_EQ(text_at(37, 42, 23), " Done ");
    expect_plain_edge_except(23, 37, 42, 205);
}

TEST_F(WindowTextTest, TopTextSitsOneColumnLeftOfTheBuiltTitle) {
    // The help box is never current: a current box with the same frame and title.
    windowbox_reinit(WBOX_1, 2, 3, 77, 22, 63, CURSOR_OFF, DOUBLE_LINE, " H E L P ");
    windowbox(WBOX_1, WBOX_BUILD);
    EXPECT_EQ(text_at(37, 45, 3), " H E L P ");
    wprintf_top(" H E L P ");
    EXPECT_EQ(text_at(36, 44, 3), " H E L P ");
    EXPECT_EQ(ch_at(45, 3), 205);
    wprintf_top("%s", "");
    expect_plain_edge_except(3, 0, 0, 205);
    EXPECT_EQ(ch_at(2, 3), 201);
    EXPECT_EQ(ch_at(79, 3), 187);
}

TEST_F(WindowTextTest, EdgeTextWiderThanTheBoxIsCut) {
    windowbox_init(WBOX_4, 10, 10, 20, 6, 31, CURSOR_OFF, SINGLE_LINE, "");
    windowbox(WBOX_4, WBOX_BUILD);  // columns 10 .. 30
    std::string wide(300, 'W');
    wprintf_top("%s", wide.c_str());
    EXPECT_EQ(ch_at(30, 5), 191) << "right corner kept";
    EXPECT_EQ(ch_at(31, 5), ' ');
    EXPECT_EQ(ch_at(29, 5), 'W');
}

TEST_F(WindowTextTest, MenuLineHighlightsItsHotKeyAndRegistersIt) {
    windowbox(WBOX_1, WBOX_BUILD);  // interior from column 3, row 4
    textattr(0x17);
    wprintf_menu_bar(14, 'S', " %s ", "Start");
    EXPECT_EQ(text_at(3, 9, 4), " Start ");
    EXPECT_EQ(attr_at(3, 4), 0x17);
    EXPECT_EQ(attr_at(4, 4), 30);
    for (int col = 5; col <= 9; ++col) EXPECT_EQ(attr_at(col, 4), 31) << col;
    EXPECT_STREQ(windowbox_slot(WBOX_1)->keystr, "S");

    cprintf("\r\n");
    wprintf_menu_bar(14, 'Q', "none here");  // registered, nothing highlighted
    wprintf_menu_bar(14, 0, "%s", "zero");    // nothing registered
    wprintf_menu_bar(14, 'E', "%s", "");      // empty text, still registered
    EXPECT_STREQ(windowbox_slot(WBOX_1)->keystr, "SQE");
    EXPECT_EQ(attr_at(3, 5), 31);
    EXPECT_EQ(text_at(3, 15, 5), "none herezero");
}

TEST_F(WindowTextTest, HotKeysAreCaseExactAndKeystrNeverOverflows) {
    windowbox(WBOX_1, WBOX_BUILD);
    wprintf_menu_bar(14, 's', "Start");  // 's' is not in "Start": nothing highlighted
    EXPECT_EQ(attr_at(3, 4), 31);
    for (int i = 0; i < 80; ++i) wprintf_menu_bar(14, 'K', "%s", "");
    EXPECT_EQ(std::string(windowbox_slot(WBOX_1)->keystr), "s" + std::string(48, 'K'));
    windowbox(WBOX_1, WBOX_DESTROY);
    EXPECT_STREQ(windowbox_slot(WBOX_1)->keystr, "");
}

TEST_F(WindowTextTest, WprintfPrintsPercentSignsAsText) {
    windowbox(WBOX_1, WBOX_BUILD);
    wprintf("%s", "50%d 100%%");
    EXPECT_EQ(text_at(3, 12, 4), "50%d 100%%");
    EXPECT_EQ(wherex(), 11);
}

TEST_F(WindowTextTest, WprintfCutsAtItsBuffer) {
    windowbox(WBOX_1, WBOX_BUILD);  // interior 76 columns
    std::string long_text(600, 'x');
    wprintf("%s", long_text.c_str());
    // 249 characters: three rows of 76 and 21 more.
    EXPECT_EQ(wherey(), 4);
    EXPECT_EQ(wherex(), 22);
}

TEST_F(WindowTextTest, WprintfXyWritesIntoTheBoxAndKeepsTheCursor) {
    windowbox(WBOX_1, WBOX_BUILD);
    gotoxy(10, 5);
    wprintf_xy(1, 1, "%c%d", 'A', 7);
    EXPECT_EQ(text_at(3, 4, 4), "A7");
    EXPECT_EQ(attr_at(3, 4), 31);
    EXPECT_EQ(wherex(), 10);
    EXPECT_EQ(wherey(), 5);
}

TEST_F(WindowTextTest, ColourRunRelativeToTheBox) {
    windowbox(WBOX_1, WBOX_BUILD);
    wprint_color(WBOX_1, 2, 3, 4, 0x4E);
    EXPECT_EQ(attr_at(3, 6), 31);
    for (int col = 4; col <= 7; ++col) EXPECT_EQ(attr_at(col, 6), 0x4E);
    EXPECT_EQ(attr_at(8, 6), 31);
    std::vector<byte> before = cells();
    wprint_color(static_cast<WINDOWBOX_TYPE>(40), 1, 1, 4, 0x4E);  // no such slot
    EXPECT_EQ(cells(), before);
}

TEST_F(WindowTextTest, NothingHappensWithoutACurrentBox) {
    std::vector<byte> before = cells();
    wprintf_top("top");
    wprintf_bottom("bottom");
    wprintf_xy(1, 1, "xy");
    EXPECT_EQ(cells(), before);
}

TEST_F(WindowTextTest, QuietModeWritesNothingAndReadsNoKey) {
    windowbox(WBOX_1, WBOX_BUILD);
    gotoxy(3, 3);
    std::vector<byte> before = cells();
    windowset_quiet_mode(1);
    pc::testing::push_key(0x1E61);
    wprintf("text");
    wprintf_xy(1, 1, "xy");
    wprintf_menu_bar(14, 'S', "Start");
    wprintf_top("top");
    wprintf_bottom("bottom");
    wprint_color(WBOX_1, 1, 1, 5, 0x4F);
    wclrscr();
    wgotoxy(9, 9);
    EXPECT_EQ(wbioskey(0), 0);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(wherex(), 3);
    EXPECT_STREQ(windowbox_slot(WBOX_1)->keystr, "");
    windowset_quiet_mode(0);
    EXPECT_EQ(wbioskey(1), 0x1E61);
    EXPECT_EQ(wbioskey(0), 0x1E61);
    wgotoxy(9, 9);
    EXPECT_EQ(wherex(), 9);
    wclrscr();
    EXPECT_EQ(wherex(), 1);
}

}  // namespace
