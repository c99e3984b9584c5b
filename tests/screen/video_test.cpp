// Video state and screen save: the video segment, cursor shapes, the user's
// screen and caller-owned snapshots, the video BIOS switch.
#include "screen_fixture.h"

#include "pc/video.h"

#include <cstdlib>

using namespace screen_test;

namespace {

using VideoTest = ScreenTest;

TEST_F(VideoTest, SegmentFollowsAdapterAndActivePage) {
    struct Case {
        word equipment_video_bits;
        byte page;
        word segment;
    };
    const Case cases[] = {
        {0x20, 0, 0xB800},  // colour 80x25, page 0
        {0x20, 1, 0xB900},  // colour, page 1
        {0x30, 0, 0xB000},  // monochrome
        {0x30, 2, 0xB200},
    };
    for (const Case& c : cases) {
        word equipment = peek(0x40, 0x10);
        poke(0x40, 0x10, static_cast<word>((equipment & ~0x30) | c.equipment_video_bits));
        pokeb(0x40, 0x62, c.page);
        EXPECT_EQ(get_screen_base(), c.segment) << "bits " << c.equipment_video_bits << " page " << int{c.page};
        poke(0x40, 0x10, equipment);
        pokeb(0x40, 0x62, 0);
    }
}

TEST_F(VideoTest, CursorShapesOnColourAndMonochrome) {
    struct Case {
        bool mono;
        CURSOR_TYPE type;
        word shape;
    };
    const Case cases[] = {
        {false, CURSOR_LINE, 0x0507}, {false, CURSOR_BLOK, 0x0007}, {false, CURSOR_OFF, 0x3030},
        {true, CURSOR_LINE, 0x0B0D},  {true, CURSOR_BLOK, 0x000D},  {true, CURSOR_OFF, 0x3030},
    };
    word equipment = peek(0x40, 0x10);
    for (const Case& c : cases) {
        poke(0x40, 0x10, static_cast<word>(c.mono ? (equipment | 0x30) : (equipment & ~0x10) | 0x20));
        EXPECT_EQ(cursor(c.type), c.type);
        EXPECT_EQ(cursor_shape(), c.shape) << "mono " << c.mono << " type " << c.type;
    }
    poke(0x40, 0x10, equipment);
}

TEST_F(VideoTest, OldCursorIsTheShapeOfTheFirstCall) {
    set_shape(0x0607);
    EXPECT_EQ(cursor(static_cast<CURSOR_TYPE>(7)), 7);  // unknown command: nothing but the first look
    EXPECT_EQ(cursor_shape(), 0x0607);
    cursor(CURSOR_OFF);
    set_shape(0x0102);
    cursor(CURSOR_OLD);
    EXPECT_EQ(cursor_shape(), 0x0607);
}

TEST_F(VideoTest, GetAndPutSaveOneShape) {
    set_shape(0x0203);
    cursor(CURSOR_PUT);  // nothing saved yet: shape 0
    EXPECT_EQ(cursor_shape(), 0x0000);
    set_shape(0x0405);
    EXPECT_EQ(cursor(CURSOR_GET), 0x0405);
    cursor(CURSOR_OFF);
    cursor(CURSOR_PUT);
    EXPECT_EQ(cursor_shape(), 0x0405);
}

TEST_F(VideoTest, RestoreGivesBackTextModeAttributeCursor) {
    fill_pattern();
    set_shape(0x0607);
    gotoxy(12, 7);
    std::vector<byte> before = cells();
    ASSERT_EQ(save_screen(), 1);

    set_screen_mode(C80);
    textattr(0x4F);
    clrscr();
    cprintf("scribble");
    cursor(CURSOR_OFF);
    window(10, 10, 20, 20);

    restore_screen();
    EXPECT_EQ(cells(), before);
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.attribute, 7);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.winbottom, 25);
    EXPECT_EQ(t.curx, 12);
    EXPECT_EQ(t.cury, 7);
    EXPECT_EQ(cursor_shape(), 0x0607);
}

TEST_F(VideoTest, RestoreWithoutSaveChangesNothing) {
    fill_pattern();
    textattr(0x1E);
    gotoxy(3, 4);
    std::vector<byte> before = cells();
    restore_screen();
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 4);
    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.attribute, 0x1E);
}

TEST_F(VideoTest, SaveCopiesExactlyTheRowsOfTheScreen) {
    struct Case {
        int mode;
        word rows;
    };
    for (Case c : {Case{C80, 25}, Case{C4350, 50}}) {
        textmode(c.mode);
        word last = static_cast<word>(c.rows * 160);
        pokeb(video, static_cast<word>(last - 2), 'Z');  // last cell of the last row
        ASSERT_EQ(save_screen(), 1);
        pokeb(video, static_cast<word>(last - 2), 'y');
        pokeb(video, last, 'M');  // first byte behind the screen
        restore_screen();
        EXPECT_EQ(peekb(video, static_cast<word>(last - 2)), 'Z') << c.rows << " rows";
        EXPECT_EQ(peekb(video, last), 'M') << c.rows << " rows";
    }
}

TEST_F(VideoTest, ScreenSizeIsTheSavedOneWhileSaved) {
    short h = 0, w = 0;
    textmode(C4350);
    get_screen_size(&h, &w);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(w, 80);
    textmode(C80);
    ASSERT_EQ(save_screen(), 1);
    textmode(C4350);  // behind the library's back
    get_screen_size(&h, &w);
    EXPECT_EQ(h, 25);
    set_screen_mode(C4350);
    get_screen_size(&h, &w);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(get_screen_mode(), C4350);
}

TEST_F(VideoTest, SecondSaveReplacesTheFirst) {
    fill_pattern();
    ASSERT_EQ(save_screen(), 1);
    pokeb(video, 0, '1');
    ASSERT_EQ(save_screen(), 1);  // the earlier copy is freed, not lost
    pokeb(video, 0, '2');
    restore_screen();
    EXPECT_EQ(ch_at(1, 1), '1');
}

TEST_F(VideoTest, SnapshotRoundTripAndNull) {
    fill_pattern();
    gotoxy(5, 6);
    std::vector<byte> before = cells();
    byte* snap = save_this_screen();
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap[0], ch_at(1, 1));
    EXPECT_EQ(snap[1], attr_at(1, 1));
    clrscr();
    restore_this_screen(snap);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(wherex(), 5);
    EXPECT_EQ(wherey(), 6);
    restore_this_screen(nullptr);
    EXPECT_EQ(cells(), before);
}

TEST_F(VideoTest, SnapshotFromASmallerScreenIsGivenBackWithinItsSize) {
    textmode(C80);
    byte* small = save_this_screen();  // 25 rows
    ASSERT_NE(small, nullptr);
    textmode(C4350);
    byte* big = save_this_screen();  // 50 rows: the record now says 50
    ASSERT_NE(big, nullptr);
    pokeb(video, 25 * 160, 'Q');
    restore_this_screen(small);  // copies its own 4000 bytes, no more
    EXPECT_EQ(peekb(video, 25 * 160), 'Q');
    restore_this_screen(big);
}

// The caller owns a snapshot: it may free it itself instead of giving it
// back, and the library's record of sizes stays right for the next ones.
TEST_F(VideoTest, SnapshotIsAPlainHeapBlockTheCallerMayFree) {
    fill_pattern();
    std::vector<byte> before = cells();
    for (int i = 0; i < 3; ++i) std::free(save_this_screen());
    byte* snap = save_this_screen();
    ASSERT_NE(snap, nullptr);
    clrscr();
    restore_this_screen(snap);
    EXPECT_EQ(cells(), before);
}

TEST_F(VideoTest, BiosSwitchedOffIgnoresRequests) {
    set_shape(0x0607);
    disable_bios_0x10();
    disable_bios_0x10();  // a second switch-off keeps the BIOS's own vector
    REGS r{};
    r.h.ah = 0x03;
    r.x.cx = 0x1234;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.x.cx, 0x1234);  // registers come back unchanged
    cursor(CURSOR_OFF);
    enable_bios_0x10();
    EXPECT_EQ(cursor_shape(), 0x0607);
    cursor(CURSOR_OFF);
    EXPECT_EQ(cursor_shape(), 0x3030);
}

TEST_F(VideoTest, BorderColour) {
    set_border_color(4);
    EXPECT_EQ(pc::video::border_colour(), 4);
}

}  // namespace
