// The credits table, stored scrambled, and the credits and help screens on a
// headless emulated PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/testing.h"
#include "screen/screen.h"
#include "varnok/varnok.h"

namespace {

constexpr int KEY_F1 = 0x3B00;
constexpr int KEY_ESC = 0x011B;

std::string unscramble(const byte* p) {
    std::string s;
    for (; *p != 0; ++p) s += static_cast<char>(*p == ',' ? *p : static_cast<byte>(*p + CREDITS_OFFSET));
    return s;
}

std::string stored(const byte* p) { return reinterpret_cast<const char*>(p); }

std::string credits_text() {
    std::string all;
    for (int i = 0; profit_screen[i][0] != CREDITS_END; ++i) all += unscramble(profit_screen[i]);
    return all;
}

TEST(RunCredits, TableUnscramblesToTheCredits) {
    std::string all = credits_text();
    EXPECT_NE(all.find("Written by the varnok developers."), std::string::npos) << all;
    EXPECT_NE(all.find("68HC11"), std::string::npos);
    EXPECT_NE(all.find(','), std::string::npos) << "the text should exercise the comma rule";
    // Only the last of the 19 entries is the end marker.
    for (int i = 0; i + 1 < CREDITS_ENTRIES; ++i) EXPECT_NE(profit_screen[i][0], CREDITS_END) << i;
    EXPECT_EQ(profit_screen[CREDITS_ENTRIES - 1][0], CREDITS_END);
}

TEST(RunCredits, StoredBytesHoldNoCommaButRealOnesAndNoPlainText) {
    for (int i = 0; profit_screen[i][0] != CREDITS_END; ++i) {
        std::string plain = unscramble(profit_screen[i]);
        std::string bytes = stored(profit_screen[i]);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            EXPECT_EQ(bytes[k] == ',', plain[k] == ',') << "entry " << i << " at " << k;
            if (plain[k] != ',') {
                EXPECT_NE(bytes[k], plain[k]) << "entry " << i << " at " << k;
            }
        }
    }
}

// The program file itself: its credits are stored only scrambled. (This test
// program holds the plain phrases in its own expectations.)
TEST(RunCredits, ProgramHoldsOnlyTheScrambledText) {
#ifndef VARNOK_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    std::ifstream program(VARNOK_PROGRAM, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty()) << VARNOK_PROGRAM;
    for (int i = 0; profit_screen[i][0] != CREDITS_END; ++i) {
        std::string plain = unscramble(profit_screen[i]);
        if (plain.size() < 8) continue;  // too short to tell apart from other bytes
        EXPECT_NE(image.find(stored(profit_screen[i])), std::string::npos) << i;
        EXPECT_EQ(image.find(plain), std::string::npos) << plain;
    }
#endif
}

// Each page: its title, then a blank line; every line begins with one space
// and holds one screen row (its line end, if any, only at its end); some
// lines stand exactly as the target's documentation words them.
TEST(RunHelpPages, LayoutAndFixedLines) {
    struct PAGE {
        const char* const* lines;
        const char* title;
        std::vector<std::string> fixed;  // lines that must appear whole, line end excluded
    } pages[] = {
        {hlp1, " Help-page 1  General Information", {}},
        {hlp2, " Help-page 2   ", {}},
        {hlp3, " Help-page 3   Serial connection",
         {" Connect your PC with your 68HC11 PCB for downloading programs.", "  PC-Side       68HC11-Side",
          "    2 -TX---->----RX- 3", "    3 -RX----<----TX- 2", "    7 ----- GND ----- 7"}},
        {hlp4, " Help-page 4", {}},
        {hlp5, " Help-page 5", {" NOTE : Also possibility is the use of an EPROM emulator !"}},
    };
    for (const PAGE& page : pages) {
        EXPECT_EQ(std::string(page.lines[0]), std::string(page.title) + "\r\n\n");
        std::vector<std::string> text;
        for (int i = 0; page.lines[i][0] != '~'; ++i) {
            std::string line = page.lines[i];
            EXPECT_EQ(line.rfind(' ', 0), 0u) << page.title << ", line " << i;
            std::size_t end = line.find_first_of("\r\n");
            if (end != std::string::npos) {
                std::string tail = line.substr(end);
                EXPECT_TRUE(tail == "\r\n" || tail == "\r\n\n") << page.title << ", line " << i;
            }
            text.push_back(line.substr(0, end));
        }
        for (const std::string& want : page.fixed)
            EXPECT_NE(std::find(text.begin(), text.end(), want), text.end()) << page.title << ": " << want;
    }
    // The wiring table follows its heading line and a blank line, in order.
    EXPECT_STREQ(hlp3[1], " Connect your PC with your 68HC11 PCB for downloading programs.\r\n\n");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(hlp3[2 + i]).substr(0, std::string(hlp3[2 + i]).size() - 2), pages[2].fixed[1 + i]);
}

// The credits window as the main sequence builds it around copy_right.
class RunCreditsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        pc::testing::power_on_headless();
        save_screen();
        set_screen_mode(3);
        init_windows();
        windowbox(WBOX_1, WBOX_BUILD);
    }
    void TearDown() override {
        windowbox(WBOX_1, WBOX_DESTROY);
        restore_screen();
    }
};

std::string row(int r) { return pc::testing::screen_row(r); }

bool screen_contains(const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (row(r).find(text) != std::string::npos) return true;
    return false;
}

TEST_F(RunCreditsScreen, CreditsStartAtTheInteriorTopLeftWithoutEscapes) {
    pc::testing::push_key(KEY_ESC);  // any key but F1 continues, ESC included
    copy_right();
    EXPECT_EQ(kbhit(), 0);
    // Interior: columns 3..78 from row 4; the text opens with one blank line.
    EXPECT_EQ(row(4), " ║" + std::string(76, ' ') + "║ ");
    EXPECT_NE(row(5).find("varnok  -  a 68HC11 downloader for Linux"), std::string::npos) << row(5);
    EXPECT_EQ(row(7).rfind(" ║   varnok loads a boot program", 0), 0u) << row(7);
    EXPECT_NE(row(23).find(" Press F1 for Help, Any other to continue "), std::string::npos) << row(23);
    EXPECT_TRUE(screen_contains("   Written by the varnok developers."));
    EXPECT_TRUE(screen_contains("   Free to use, copy and change, without any warranty."));
    EXPECT_FALSE(screen_contains("\\"));
    EXPECT_EQ(pc::testing::cell_attr(3, 5), 0x1F);
}

TEST_F(RunCreditsScreen, F1ShowsHelpUntilEsc) {
    pc::testing::push_keys({KEY_F1, 'x', KEY_ESC});
    copy_right();
    EXPECT_EQ(kbhit(), 0);
    // Page 2 was the last one shown, under the help title and bottom line.
    EXPECT_NE(row(4).find(" Help-page 2"), std::string::npos) << row(4);
    EXPECT_NE(row(3).find(" H E L P "), std::string::npos) << row(3);
    EXPECT_NE(row(23).find(" Press ESC to quit Help, Any other to continue "), std::string::npos) << row(23);
    EXPECT_FALSE(screen_contains("Written by"));
}

}  // namespace
