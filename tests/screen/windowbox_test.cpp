// Window box manager: definitions and their placement, build and destroy on
// the emulated screen, the current-window chain, quiet mode, the XY stack.
#include "screen_fixture.h"

#include <string>

using namespace screen_test;

namespace {

class WindowboxTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_screen();
        windowbox_clear();
    }
    // The downloader's four boxes.
    static void define_downloader_boxes() {
        windowbox_init(WBOX_1, 2, 2, 77, 22, 31, CURSOR_OFF, DOUBLE_LINE, " C R E D I T S ");
        windowbox_init(WBOX_2, 4, 3, 73, 20, 31, CURSOR_OFF, DOUBLE_LINE, " D O W N L O A D I N G ");
        windowbox_init(WBOX_3, 2, 2, 77, 22, 31, CURSOR_OFF, DOUBLE_LINE, " C H A T ");
        windowbox_init(WBOX_HELP, 2, 3, 77, 22, 63, CURSOR_OFF, DOUBLE_LINE, " H E L P ");
    }
    static void expect_frame(short wbox, short left, short top, short right, short bottom) {
        const WINDOWBOX_STRUCT* w = windowbox_slot(wbox);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->win, 1) << "slot " << wbox;
        EXPECT_EQ(w->left, left) << "slot " << wbox;
        EXPECT_EQ(w->top, top) << "slot " << wbox;
        EXPECT_EQ(w->right, right) << "slot " << wbox;
        EXPECT_EQ(w->bottom, bottom) << "slot " << wbox;
    }
};

TEST_F(WindowboxTest, DownloaderBoxesOnTwentyFiveRows) {
    define_downloader_boxes();
    expect_frame(WBOX_1, 2, 3, 79, 23);
    expect_frame(WBOX_2, 4, 3, 77, 23);
    expect_frame(WBOX_3, 2, 3, 79, 23);
    expect_frame(WBOX_HELP, 2, 3, 79, 23);
    EXPECT_EQ(windowget_heigth(WBOX_HELP), 18);
    EXPECT_EQ(windowget_color(WBOX_HELP), 63);
    EXPECT_STREQ(windowbox_slot(WBOX_2)->txt, " D O W N L O A D I N G ");
}

TEST_F(WindowboxTest, RowsAreHalvedOnlyOnTwentyFiveRows) {
    set_screen_mode(C4350);
    windowbox_init(WBOX_2, 4, 3, 73, 20, 31, CURSOR_OFF, DOUBLE_LINE, "");
    expect_frame(WBOX_2, 4, 3, 77, 23);
    windowbox_init(WBOX_4, 4, 10, 73, 30, 31, CURSOR_OFF, DOUBLE_LINE, "");
    expect_frame(WBOX_4, 4, 10, 77, 40);
    set_screen_mode(C80);
    windowbox_init(WBOX_4, 4, 10, 73, 30, 31, CURSOR_OFF, DOUBLE_LINE, "");
    expect_frame(WBOX_4, 4, 5, 77, 23);
}

TEST_F(WindowboxTest, RequestedTopOnTwentyFiveRows) {
    for (short top = -5; top <= 9; ++top) {
        windowbox_init(WBOX_5, 10, top, 20, 5, 31, CURSOR_OFF, SINGLE_LINE, "");
        short expected = top <= 7 ? 3 : 4;
        EXPECT_EQ(windowbox_slot(WBOX_5)->top, expected) << "top " << top;
    }
}

TEST_F(WindowboxTest, DefinitionThatDoesNotFitIsRefusedWithMessage) {
    struct Case {
        short wbox, left, xlen;
        const char* message;
    };
    const Case cases[] = {
        {WBOX_7, 1, 20, "windowbox_init(Error in arguments of wbox 7)"},   // on the screen's first column
        {WBOX_7, 10, 70, "windowbox_init(Error in arguments of wbox 7)"},  // right edge on column 80
        {21, 10, 20, "windowbox_init(Error in arguments of wbox 21)"},     // no such slot
    };
    for (const Case& c : cases) {
        clrscr();
        windowbox_init(static_cast<WINDOWBOX_TYPE>(c.wbox), c.left, 5, c.xlen, 5, 31, CURSOR_OFF, SINGLE_LINE, "t");
        std::string m = c.message;
        EXPECT_EQ(text_at(1, static_cast<int>(m.size()), 1), m);
        std::vector<byte> before = cells();
        EXPECT_EQ(windowbox(static_cast<WINDOWBOX_TYPE>(c.wbox), WBOX_BUILD), -1);
        EXPECT_EQ(cells(), before);
    }
    EXPECT_EQ(windowbox_slot(21), nullptr);
    EXPECT_EQ(windowget_color(-3), 0);
}

TEST_F(WindowboxTest, ReinitRefusalKeepsTheCurrentWindow) {
    define_downloader_boxes();
    ASSERT_EQ(windowbox(WBOX_2, WBOX_BUILD), 0);
    windowbox_reinit(WBOX_5, 1, 5, 20, 5, 31, CURSOR_OFF, SINGLE_LINE, "");
    EXPECT_EQ(text_at(5, 22, 4), "windowbox_reinit()");  // at the cursor: the box's first cell
    EXPECT_EQ(windowget_number(), WBOX_2);
    windowbox_reinit(WBOX_5, 10, 5, 20, 5, 31, CURSOR_OFF, SINGLE_LINE, "");
    EXPECT_EQ(windowget_number(), WBOX_2);
    EXPECT_EQ(windowbox_slot(WBOX_5)->win, 1);
}

TEST_F(WindowboxTest, InitCommandDoesNothing) {
    define_downloader_boxes();
    std::vector<byte> before = cells();
    EXPECT_EQ(windowbox(WBOX_2, WBOX_INIT), 0);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(windowget_number(), WBOX_NONE);
}

TEST_F(WindowboxTest, BuildDrawsTheBoxAndMakesItsInteriorTheConsoleWindow) {
    define_downloader_boxes();
    fill_pattern();
    cursor(CURSOR_LINE);
    ASSERT_EQ(windowbox(WBOX_2, WBOX_BUILD), 0);
    EXPECT_EQ(ch_at(4, 3), 201);
    EXPECT_EQ(ch_at(77, 23), 188);
    EXPECT_EQ(attr_at(4, 3), 31);
    EXPECT_EQ(text_at(30, 52, 3), " D O W N L O A D I N G ");
    for (int col = 5; col <= 76; ++col) {
        EXPECT_EQ(ch_at(col, 12), ' ');
        EXPECT_EQ(attr_at(col, 12), 31);
    }
    EXPECT_NE(ch_at(3, 12), ' ');  // outside stays
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.winleft, 5);
    EXPECT_EQ(t.wintop, 4);
    EXPECT_EQ(t.winright, 76);
    EXPECT_EQ(t.winbottom, 22);
    EXPECT_EQ(t.attribute, 31);
    EXPECT_EQ(t.curx, 1);
    EXPECT_EQ(t.cury, 1);
    EXPECT_EQ(cursor_shape(), 0x3030);
    EXPECT_EQ(windowget_number(), WBOX_2);
}

TEST_F(WindowboxTest, DestroyGivesBackCellsConsoleWindowAttributeAndCursor) {
    define_downloader_boxes();
    fill_pattern();
    window(3, 2, 60, 20);
    textattr(0x2E);
    gotoxy(9, 4);
    std::vector<byte> before = cells();
    ASSERT_EQ(windowbox(WBOX_1, WBOX_BUILD), 0);
    cprintf("text inside the box\r\nsecond line");
    wprintf_bottom(" status ");
    ASSERT_EQ(windowbox(WBOX_1, WBOX_DESTROY), 0);
    EXPECT_EQ(cells(), before);
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.winleft, 3);
    EXPECT_EQ(t.wintop, 2);
    EXPECT_EQ(t.winright, 60);
    EXPECT_EQ(t.winbottom, 20);
    EXPECT_EQ(t.attribute, 0x2E);
    EXPECT_EQ(wherex(), 9);
    EXPECT_EQ(wherey(), 4);
    EXPECT_EQ(windowbox_slot(WBOX_1)->p_win, nullptr);
}

TEST_F(WindowboxTest, CurrentWindowChainsThroughBuilds) {
    define_downloader_boxes();
    EXPECT_EQ(windowget_number(), WBOX_NONE);
    windowbox(WBOX_1, WBOX_BUILD);
    EXPECT_EQ(windowget_number(), WBOX_1);
    windowbox(WBOX_1, WBOX_DESTROY);
    EXPECT_EQ(windowget_number(), WBOX_NONE);
    windowbox(WBOX_2, WBOX_BUILD);
    EXPECT_EQ(windowget_number(), WBOX_2);
    windowbox(WBOX_HELP, WBOX_BUILD);  // the help box never becomes current
    EXPECT_EQ(windowget_number(), WBOX_2);
    windowbox(WBOX_HELP, WBOX_DESTROY);
    EXPECT_EQ(windowget_number(), WBOX_2);
    windowbox(WBOX_3, WBOX_BUILD);
    EXPECT_EQ(windowget_number(), WBOX_3);
    EXPECT_EQ(windowbox_slot(WBOX_3)->prev_wbox, WBOX_2);
    windowbox(WBOX_3, WBOX_DESTROY);
    EXPECT_EQ(windowget_number(), WBOX_2);
    windowbox(WBOX_2, WBOX_DESTROY);
    EXPECT_EQ(windowget_number(), WBOX_NONE);
}

TEST_F(WindowboxTest, NestedBoxesGiveBackTheScreenInReverseOrder) {
    define_downloader_boxes();
    fill_pattern();
    std::vector<byte> before = cells();
    windowbox(WBOX_2, WBOX_BUILD);
    cprintf("download");
    std::vector<byte> with_download = cells();
    windowbox(WBOX_HELP, WBOX_BUILD);
    cprintf("help text");
    windowbox(WBOX_HELP, WBOX_DESTROY);
    EXPECT_EQ(cells(), with_download);
    windowbox(WBOX_2, WBOX_DESTROY);
    EXPECT_EQ(cells(), before);
}

TEST_F(WindowboxTest, BuildTwiceAndDestroyWithoutBuildAreRefused) {
    define_downloader_boxes();
    fill_pattern();
    std::vector<byte> before = cells();
    EXPECT_EQ(windowbox(WBOX_2, WBOX_DESTROY), -1);
    EXPECT_EQ(cells(), before);
    ASSERT_EQ(windowbox(WBOX_2, WBOX_BUILD), 0);
    EXPECT_EQ(windowbox(WBOX_2, WBOX_BUILD), -1);
    EXPECT_EQ(windowbox_slot(WBOX_2)->prev_wbox, WBOX_NONE);
    ASSERT_EQ(windowbox(WBOX_2, WBOX_DESTROY), 0);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(windowbox(WBOX_2, WBOX_DESTROY), -1);
}

TEST_F(WindowboxTest, RedefinedWhileOnScreenGivesBackWhatItCovered) {
    windowbox_init(WBOX_6, 10, 8, 10, 6, 31, CURSOR_OFF, SINGLE_LINE, "small");
    fill_pattern();
    std::vector<byte> before = cells();
    ASSERT_EQ(windowbox(WBOX_6, WBOX_BUILD), 0);
    windowbox_reinit(WBOX_6, 3, 4, 70, 18, 31, CURSOR_OFF, SINGLE_LINE, "big");
    ASSERT_EQ(windowbox(WBOX_6, WBOX_DESTROY), 0);
    EXPECT_EQ(cells(), before);
}

TEST_F(WindowboxTest, PaintAndFrameStates) {
    define_downloader_boxes();
    windowbox_init(WBOX_5, 10, 10, 30, 8, 31, CURSOR_LINE, SINGLE_LINE, " T ");
    windowbox(WBOX_5, WBOX_BUILD);  // rows 5 .. 13
    cprintf("abc");
    gotoxy(4, 2);

    windowbox(WBOX_5, WBOX_ACTIVATE);
    EXPECT_EQ(ch_at(10, 5), 201);
    EXPECT_EQ(attr_at(10, 5), 31);
    EXPECT_EQ(text_at(11, 13, 6), "abc");
    EXPECT_EQ(wherex(), 4);
    EXPECT_EQ(wherey(), 2);

    windowbox(WBOX_5, WBOX_DEACTIVATE);
    EXPECT_EQ(ch_at(10, 5), 218);
    EXPECT_EQ(attr_at(10, 5), 23);
    EXPECT_EQ(attr_at(40, 13), 23);
    EXPECT_EQ(text_at(24, 26, 5), " T ");
    EXPECT_EQ(text_at(11, 13, 6), "abc");
    EXPECT_EQ(wherex(), 4);

    cursor(CURSOR_OFF);
    windowbox(WBOX_5, WBOX_PAINT);
    EXPECT_EQ(ch_at(10, 5), 218);
    EXPECT_EQ(attr_at(10, 5), 23);
    EXPECT_EQ(text_at(11, 13, 6), "   ");
    EXPECT_EQ(attr_at(11, 6), 31);
    EXPECT_EQ(cursor_shape(), 0x0507);
    EXPECT_EQ(wherex(), 1);
}

TEST_F(WindowboxTest, QuietModeLeavesEverythingAsItWas) {
    define_downloader_boxes();
    windowset_quiet_mode(1);
    EXPECT_EQ(windowget_quiet_mode(), 1);
    std::vector<byte> before = cells();
    windowbox_init(WBOX_2, 10, 5, 20, 5, 0x4F, CURSOR_OFF, SINGLE_LINE, "other");
    windowbox_init(WBOX_8, 1, 5, 20, 5, 0x4F, CURSOR_OFF, SINGLE_LINE, "bad");  // no message either
    windowbox_clear();
    EXPECT_EQ(windowbox(WBOX_2, WBOX_BUILD), -1);
    EXPECT_EQ(windowbox(WBOX_2, WBOX_INIT), -1);
    EXPECT_EQ(cells(), before);
    windowset_quiet_mode(0);
    expect_frame(WBOX_2, 4, 3, 77, 23);
    EXPECT_STREQ(windowbox_slot(WBOX_2)->txt, " D O W N L O A D I N G ");
    EXPECT_EQ(windowbox(WBOX_2, WBOX_BUILD), 0);
}

TEST_F(WindowboxTest, QuietModeSilencesOnlyTheWindowLevel) {
    define_downloader_boxes();
    ASSERT_EQ(windowbox(WBOX_2, WBOX_BUILD), 0);
    windowset_quiet_mode(1);
    windowbox_init(WBOX_5, 10, 10, 20, 5, 31, CURSOR_OFF, SINGLE_LINE, "");
    EXPECT_EQ(windowget_number(), WBOX_2) << "a quiet definition keeps the current window";
    EXPECT_EQ(windowbox_slot(WBOX_5)->win, 0);

    // Video state, direct video and menu bars go on as usual.
    box_tt(10, 5, 30, 9, 0x4F, SINGLE_LINE, "Q");
    EXPECT_EQ(ch_at(10, 5), 218);
    EXPECT_EQ(attr_at(30, 9), 0x4F);
    EXPECT_EQ(ch_at(20, 5), 'Q');
    prints_ram(12, 7, "low");
    EXPECT_EQ(text_at(12, 14, 7), "low");
    print_ram_color(12, 8, 3, 0x2E);
    EXPECT_EQ(attr_at(14, 8), 0x2E);
    cursor(CURSOR_LINE);
    EXPECT_EQ(cursor_shape(), 0x0507);
    invert_bar(40, 45, 12, 0x70);
    EXPECT_EQ(attr_at(45, 12), 0x70);
    pc::testing::push_keys({0x5000, 0x1C0D});
    EXPECT_EQ(menu_bar(40, 12, 45, 13, 1, 0x1F, 0x70), 2) << "a quiet menu still reads its keys";
    std::vector<byte> before = cells();
    byte* snap = save_this_screen();
    ASSERT_NE(snap, nullptr);
    paint_box(2, 2, 10, 4, 0x4F);
    restore_this_screen(snap);
    EXPECT_EQ(cells(), before);
    windowset_quiet_mode(0);
}

TEST_F(WindowboxTest, ClearUndefinesEverySlot) {
    define_downloader_boxes();
    windowbox_clear();
    for (short n = 0; n < WBOX_MAX; ++n) {
        const WINDOWBOX_STRUCT* w = windowbox_slot(n);
        EXPECT_EQ(w->win, 0);
        EXPECT_EQ(w->right, 0);
        EXPECT_EQ(w->cur, CURSOR_OFF);
        EXPECT_EQ(w->line, SINGLE_LINE);
        EXPECT_STREQ(w->txt, "");
    }
    EXPECT_EQ(windowbox(WBOX_2, WBOX_BUILD), -1);
}

TEST_F(WindowboxTest, LongTitleIsCut) {
    std::string title(200, 'T');
    windowbox_init(WBOX_9, 10, 8, 20, 6, 31, CURSOR_OFF, SINGLE_LINE, title.c_str());
    EXPECT_EQ(std::string(windowbox_slot(WBOX_9)->txt), std::string(79, 'T'));
}

TEST_F(WindowboxTest, XyStackHoldsNinetyNinePositions) {
    for (int i = 0; i < 99; ++i) {
        gotoxy(1 + i % 80, 1 + i % 25);
        screen_state::push_xy();
    }
    EXPECT_NE(text_at(1, 19, 1), "XY-Stack overflow !");
    pc::testing::push_key(0x1C0D);
    gotoxy(40, 20);
    screen_state::push_xy();  // the hundredth
    EXPECT_EQ(text_at(1, 19, 1), "XY-Stack overflow !");
    EXPECT_EQ(bioskey(1), 0) << "the key was waited for and taken";
    screen_state::pop_xy();  // gives the 99th push, not the refused one
    EXPECT_EQ(wherex(), 1 + 98 % 80);
    EXPECT_EQ(wherey(), 1 + 98 % 25);
    for (int i = 0; i < 98; ++i) screen_state::pop_xy();
    gotoxy(5, 5);
    screen_state::pop_xy();  // empty: nothing happens
    EXPECT_EQ(wherex(), 5);
}

}  // namespace
