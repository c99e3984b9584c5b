// Help file viewer: page index, page display in the help box, the no-page
// message, file naming, and the file opened once for the run.
//
// help() destroys its box before it returns, so what it showed is read
// while it waits for its key: a service-loop source copies the help box's
// first interior rows whenever the box's frame is on the screen, and the
// last copy is what stood there when the key was taken.
#include "screen_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/events.h"

using namespace screen_test;
namespace fs = std::filesystem;

namespace {

constexpr int any_key = 0x1E61;
constexpr byte help_colour = 63;

struct SEEN {
    bool box_shown = false;
    std::string rows[3];  // interior rows 1 to 3 of the help box
};
SEEN seen;

bool help_box_on_screen() { return ch_at(2, 3) == 201 && attr_at(2, 3) == help_colour; }

void look_at_help_box() {
    if (!help_box_on_screen()) return;
    seen.box_shown = true;
    for (int i = 0; i < 3; ++i) seen.rows[i] = text_at(3, 78, 4 + i);
}

// A row of the box interior as shown: the text, then blanks.
std::string row_of(const std::string& text) { return text + std::string(76 - text.size(), ' '); }

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class HelpTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        pc::events::add({[] { return -1; }, [](pc::events::time_point) { look_at_help_box(); },
                         [] { return pc::events::never; }});
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("screen_help_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_dir_ = fs::current_path();
        fs::current_path(dir_);
        start_screen();
        windowbox_clear();
        windowbox_init(WBOX_1, 2, 10, 40, 8, 31, CURSOR_OFF, SINGLE_LINE, " ONE ");
        windowbox_init(WBOX_2, 2, 10, 40, 8, 31, CURSOR_OFF, SINGLE_LINE, " TWO ");
        windowbox_init(WBOX_HELP, 2, 3, 77, 22, help_colour, CURSOR_OFF, DOUBLE_LINE, " H E L P ");
        set_help_filename("HELPTEST");
    }
    void TearDown() override {
        ScreenTest::TearDown();  // closes the help file
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }
    static void write_file(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    // Runs help(bar_nr) with one key waiting; true when the help box was shown.
    static bool run_help(short bar_nr) {
        seen = SEEN{};
        pc::testing::push_key(any_key);
        help(bar_nr);
        return seen.box_shown;
    }
    static std::string no_page(int w, int b) {
        return "NO Help page " + std::to_string(w) + " " + std::to_string(b) + " available !";
    }
    fs::path dir_, old_dir_;
};

TEST_F(HelpTest, PagesOfTheCurrentBoxAndTheNoPageMessage) {
    write_file("HELPTEST.HLP", "@2 1\r\nAlpha 100% %d\r\n@2 2\r\nBeta\r\n");
    windowbox(WBOX_1, WBOX_BUILD);
    std::vector<byte> before = cells();

    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of("Alpha 100% %d"));
    EXPECT_EQ(seen.rows[1], row_of(""));
    EXPECT_EQ(cells(), before) << "the help box gives the screen back";
    EXPECT_EQ(bioskey(1), 0) << "the key is taken";
    EXPECT_EQ(windowget_number(), WBOX_1);

    ASSERT_TRUE(run_help(2));
    EXPECT_EQ(seen.rows[0], row_of("Beta"));

    unsigned long bells = pc::testing::bells();
    ASSERT_TRUE(run_help(3));
    EXPECT_EQ(seen.rows[0], row_of(no_page(2, 3)));
    EXPECT_EQ(pc::testing::bells(), bells + 1);

    windowbox(WBOX_1, WBOX_DESTROY);
    windowbox(WBOX_2, WBOX_BUILD);
    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of(no_page(3, 1)));
}

TEST_F(HelpTest, HeaderNumbersPreambleEmptyAndRepeatedPages) {
    write_file("HELPTEST.HLP",
               "Preamble\r\n"
               "@0 0\r\nZero\r\n"   // files like @2 2
               "@2 3\r\n"           // empty page
               "@2 4\r\nFour\r\n"
               "@2 4\r\nFourAgain\r\nsecond line\r\n");
    windowbox(WBOX_1, WBOX_BUILD);
    ASSERT_TRUE(run_help(2));
    EXPECT_EQ(seen.rows[0], row_of("Zero"));
    ASSERT_TRUE(run_help(3));
    EXPECT_EQ(seen.rows[0], row_of(""));
    ASSERT_TRUE(run_help(4));
    EXPECT_EQ(seen.rows[0], row_of("FourAgain"));
    EXPECT_EQ(seen.rows[1], row_of("second line"));
    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of(no_page(2, 1))) << "text before the first header belongs to no page";
}

TEST_F(HelpTest, HeadersOutsideTheIndexAreIgnored) {
    write_file("HELPTEST.HLP",
               "@23 1\r\nFar\r\n"       // row 22
               "@2 51\r\nWide\r\n"      // column 50
               "@2\r\nNoSecond\r\n"     // no second number
               "@2 x\r\nNotANumber\r\n"
               "@2 1\r\nOne\r\n"
               "@21 50\r\nLast\r\n");  // the last entry of the index
    windowbox(WBOX_1, WBOX_BUILD);
    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of("One"));
    ASSERT_TRUE(run_help(50));
    EXPECT_EQ(seen.rows[0], row_of(no_page(2, 50)));
    screen_state::windowset_number(20);
    ASSERT_TRUE(run_help(50));
    EXPECT_EQ(seen.rows[0], row_of("Last"));
}

TEST_F(HelpTest, NoCurrentBoxOrBarOutsideTheMenuShowsTheNoPageMessage) {
    write_file("HELPTEST.HLP", "@1 1\r\nNone\r\n@2 1\r\nOne\r\n");
    ASSERT_EQ(windowget_number(), WBOX_NONE);
    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of(no_page(0, 1)));
    windowbox(WBOX_1, WBOX_BUILD);
    for (short bar : {0, 51, -3, 1000}) {
        ASSERT_TRUE(run_help(bar));
        EXPECT_EQ(seen.rows[0], row_of(no_page(2, bar)));
    }
}

TEST_F(HelpTest, MissingFileSwitchesMenuHelpOffUntilEnabledAgain) {
    windowbox(WBOX_1, WBOX_BUILD);
    enable_menu_help();
    std::vector<byte> before = cells();
    EXPECT_FALSE(run_help(1));
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(screen_state::menu_help_available, 0);
    EXPECT_EQ(bioskey(1), any_key) << "no key read";
    bioskey(0);

    // F1 in a menu now does nothing.
    write_file("HELPTEST.HLP", "@2 1\r\nOne\r\n");
    seen = SEEN{};
    pc::testing::push_keys({0x3B00, 0x011B});
    menu_bar(3, 11, 20, 12, 1, 0x1F, 0x70);
    EXPECT_FALSE(seen.box_shown);

    enable_menu_help();  // the next request tries the file again
    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of("One"));
}

TEST_F(HelpTest, FunctionKeyOneInAMenuShowsTheHighlightedLine) {
    write_file("HELPTEST.HLP", "@2 1\r\nOne\r\n@2 2\r\nTwo\r\n");
    windowbox(WBOX_1, WBOX_BUILD);
    enable_menu_help();
    seen = SEEN{};
    pc::testing::push_keys({0x5000, 0x3B00, any_key, 0x1C0D});
    EXPECT_EQ(menu_bar_key(3, 11, 20, 12, 1, "", 0x1F, 0x70), 2);
    EXPECT_TRUE(seen.box_shown);
    EXPECT_EQ(seen.rows[0], row_of("Two"));
}

TEST_F(HelpTest, FileWithoutHeadersIsOpenedOnce) {
    write_file("HELPTEST.HLP", "just text\r\n");
    windowbox(WBOX_1, WBOX_BUILD);
    ASSERT_TRUE(run_help(1));
    EXPECT_EQ(seen.rows[0], row_of(no_page(2, 1)));
    int descriptors = open_descriptors();
    fs::remove("HELPTEST.HLP");  // a second open would fail and switch help off
    enable_menu_help();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(run_help(1));
        EXPECT_EQ(seen.rows[0], row_of(no_page(2, 1)));
    }
    EXPECT_EQ(screen_state::menu_help_available, 1);
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(HelpTest, NameIsCutToEightCharacters) {
    struct Case {
        const char* name;
        const char* file;
    };
    windowbox(WBOX_1, WBOX_BUILD);
    for (Case c : {Case{"MYAPPLICATION", "MYAPPLIC.HLP"}, Case{"", ".HLP"}, Case{"SHORT", "SHORT.HLP"}}) {
        screen_state::help_reset();
        write_file(c.file, "@2 1\r\nFound\r\n");
        set_help_filename(c.name);
        ASSERT_TRUE(run_help(1)) << c.name;
        EXPECT_EQ(seen.rows[0], row_of("Found")) << c.name;
        fs::remove(c.file);
    }
}

TEST_F(HelpTest, QuietModeNeitherOpensNorShows) {
    write_file("HELPTEST.HLP", "@2 1\r\nFound\r\n");
    windowbox(WBOX_1, WBOX_BUILD);
    windowset_quiet_mode(1);
    set_help_filename("OTHER");
    enable_menu_help();
    EXPECT_FALSE(run_help(1));
    EXPECT_EQ(bioskey(1), any_key);
    bioskey(0);
    windowset_quiet_mode(0);
    EXPECT_EQ(screen_state::menu_help_available, 0);

    ASSERT_TRUE(run_help(1)) << "the name is still HELPTEST";
    EXPECT_EQ(seen.rows[0], row_of("Found"));
}

TEST_F(HelpTest, QuietRequestLeavesTheFileUnopened) {
    write_file("HELPTEST.HLP", "@2 1\r\nFound\r\n");
    windowbox(WBOX_1, WBOX_BUILD);
    windowset_quiet_mode(1);
    help(1);
    windowset_quiet_mode(0);
    fs::remove("HELPTEST.HLP");
    EXPECT_FALSE(run_help(1));
}

}  // namespace
