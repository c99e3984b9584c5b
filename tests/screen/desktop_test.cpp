// The desktop: fill, frame, title, date, the bottom-edge status text.
#include "screen_fixture.h"

#include <cstdio>
#include <string>

using namespace screen_test;

namespace {

class DesktopTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_screen();
    }
};

TEST_F(DesktopTest, FillFrameDateAndHiddenCursor) {
    struct date today;
    getdate(&today);
    window_desktop(176, 7, SINGLE_LINE, 79, "");
    for (int col = 2; col <= 79; ++col) {
        EXPECT_EQ(ch_at(col, 25), 196) << col;
        EXPECT_EQ(attr_at(col, 1), 79);
        EXPECT_EQ(attr_at(col, 25), 79);
    }
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(ch_at(1, row), 179);
        EXPECT_EQ(ch_at(80, row), 179);
        EXPECT_EQ(attr_at(1, row), 79);
        for (int col = 2; col <= 79; ++col) {
            ASSERT_EQ(ch_at(col, row), 176) << col << "," << row;
            ASSERT_EQ(attr_at(col, row), 7) << col << "," << row;
        }
    }
    EXPECT_EQ(ch_at(1, 1), 218);
    EXPECT_EQ(ch_at(80, 1), 191);
    EXPECT_EQ(ch_at(1, 25), 192);
    EXPECT_EQ(ch_at(80, 25), 217);

    char date[20];
    std::snprintf(date, sizeof date, "\x11 %02d/%02d/%4d \x10", today.da_day, today.da_mon, today.da_year);
    EXPECT_EQ(text_at(65, 78, 1), date);
    EXPECT_EQ(ch_at(64, 1), 196);
    EXPECT_EQ(ch_at(79, 1), 196);
    EXPECT_EQ(cursor_shape(), 0x3030);

    text_info t;
    gettextinfo(&t);
    EXPECT_EQ(t.attribute, 7);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.winright, 80);
    EXPECT_EQ(t.winbottom, 25);
}

TEST(DesktopDate, DayBeforeMonthTwoDigitsEachYearFourWide) {
    struct Case {
        int year, month, day;
        const char* text;
    };
    const Case cases[] = {
        {2007, 3, 5, "\x11 05/03/2007 \x10"},
        {1999, 12, 31, "\x11 31/12/1999 \x10"},
        {2024, 10, 1, "\x11 01/10/2024 \x10"},
        {987, 1, 9, "\x11 09/01/ 987 \x10"},
    };
    for (const Case& c : cases) {
        struct date d {};
        d.da_year = c.year;
        d.da_mon = static_cast<char>(c.month);
        d.da_day = static_cast<char>(c.day);
        char buf[20];
        screen_state::desktop_date(d, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(std::string(buf).size(), 14u);
    }
}

TEST_F(DesktopTest, TitleIsCentredAndClearOfTheDate) {
    std::string title(46, 'T');
    window_desktop(176, 7, SINGLE_LINE, 79, title.c_str());
    EXPECT_EQ(ch_at(17, 1), 196);
    EXPECT_EQ(text_at(18, 63, 1), title);
    EXPECT_EQ(ch_at(64, 1), 196);
    EXPECT_EQ(ch_at(65, 1), 0x11);
}

TEST_F(DesktopTest, BottomTextAndItsWiping) {
    window_desktop(176, 7, SINGLE_LINE, 79, "");
    wprintf_desktop_bottom("%s", "twenty characters...");
    EXPECT_EQ(text_at(31, 50, 25), "twenty characters...");
    EXPECT_EQ(ch_at(30, 25), 196);
    EXPECT_EQ(ch_at(51, 25), 196);
    EXPECT_EQ(attr_at(31, 25), 79);
    wclear_desktop_bottom(SINGLE_LINE);
    EXPECT_EQ(text_at(2, 79, 25), std::string(78, static_cast<char>(196)));
    EXPECT_EQ(ch_at(1, 25), 192);
    EXPECT_EQ(ch_at(80, 25), 217);
}

TEST_F(DesktopTest, BottomTextWiderThanTheDesktopIsCut) {
    window_desktop(176, 7, SINGLE_LINE, 79, "");
    std::string wide(150, 'w');
    wprintf_desktop_bottom("%s", wide.c_str());
    EXPECT_EQ(text_at(2, 80, 25), std::string(79, 'w'));
    EXPECT_EQ(ch_at(1, 25), 192);
}

TEST_F(DesktopTest, ClearPaintsOverBoxes) {
    window_desktop(176, 7, SINGLE_LINE, 79, "");
    windowbox_clear();
    windowbox_init(WBOX_2, 4, 3, 73, 20, 31, CURSOR_OFF, DOUBLE_LINE, " D O W N L O A D I N G ");
    windowbox(WBOX_2, WBOX_BUILD);
    window_desktop_clear();
    for (int row = 2; row <= 24; ++row)
        for (int col = 2; col <= 79; ++col) {
            ASSERT_EQ(ch_at(col, row), 176);
            ASSERT_EQ(attr_at(col, row), 7);
        }
    EXPECT_EQ(ch_at(1, 1), 218);
}

TEST_F(DesktopTest, QuietModeDrawsNothingAndKeepsTheFill) {
    window_desktop(176, 7, SINGLE_LINE, 79, "");
    clrscr();
    std::vector<byte> before = cells();
    windowset_quiet_mode(1);
    window_desktop(177, 0x1F, DOUBLE_LINE, 0x4F, "quiet");
    window_desktop_clear();
    wprintf_desktop_bottom("status");
    wclear_desktop_bottom(DOUBLE_LINE);
    EXPECT_EQ(cells(), before);
    windowset_quiet_mode(0);
    window_desktop_clear();
    EXPECT_EQ(ch_at(2, 2), 176);
    EXPECT_EQ(attr_at(2, 2), 7);
}

}  // namespace
