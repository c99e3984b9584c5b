// The command line, the COM-port question, check_abort and the exit status
// of the usage box, on a headless emulated PC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc/testing.h"
#include "screen/screen.h"
#include "varnok/varnok.h"

namespace {

namespace fs = std::filesystem;

constexpr int KEY_ESC = 0x011B;

// The settings as the program starts them, before read_arguments.
void reset_settings() {
    if (fboot != nullptr) std::fclose(fboot);
    if (fuser != nullptr) std::fclose(fuser);
    fboot = fuser = nullptr;
    bootfile = userfile = nullptr;
    arg_boot_baudrate = 96;
    arg_appl_baudrate = 12;
    arg_chat_baudrate = 12;
    arg_boot_com = 0;
    chat_flag = 0;
    eeprom_start_flag = 0;
    user_baud_varnok = 0xFF;
    bbaud[0] = dbaud[0] = sbaud[0] = '\0';
    fast_flag = 0;
    fast_boot_rate = fast_appl_rate = 0;
    target_e_clock = 0;
    reset_line = mode_line = LINE_NONE;
    pc_set_com_device(0, "");
}

// An argument vector whose strings live as long as the object (the settings
// point into it, as they point into the program's own argv).
struct ARGV {
    std::vector<std::string> text;
    std::vector<char*> ptr;
    explicit ARGV(std::vector<std::string> args) : text(std::move(args)) {
        text.insert(text.begin(), "varnok");
        for (std::string& s : text) ptr.push_back(s.data());
        ptr.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    char** argv() { return ptr.data(); }
};

class RunArguments : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        reset_settings();
        dir = fs::temp_directory_path() / ("varnok_run_args_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        write("vk_8mhz.s19", "boot");
        write("other.s19", "other");
        write("user.s19", "user");
    }
    void TearDown() override {
        reset_settings();
        fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& content) { std::ofstream(dir / name) << content; }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Resets the settings and reads `more` behind /d<the boot file>. The
    // arguments live on with the fixture: the settings point into them.
    void read_behind_boot_file(const std::vector<std::string>& more) {
        reset_settings();
        std::vector<std::string> args = {"/d" + path("vk_8mhz.s19")};
        args.insert(args.end(), more.begin(), more.end());
        argv_ = std::make_unique<ARGV>(std::move(args));
        read_arguments(argv_->argc(), argv_->argv());
    }
    std::unique_ptr<ARGV> argv_;

    static std::string first_line(FILE* f) {
        char buf[64] = {};
        std::rewind(f);
        if (std::fgets(buf, sizeof buf, f) == nullptr) return {};
        return buf;
    }
};

struct SETTINGS_CASE {
    std::vector<std::string> args;  // after /d<boot file>
    word boot_divisor;
    const char* boot_text;
    word appl_divisor;
    const char* appl_text;
    byte sci_baud;
    byte chat;
    word chat_divisor;
    const char* chat_text;
    word com;
};

TEST_F(RunArguments, SettingsFollowTheSwitchesLeftmostWinning) {
    const SETTINGS_CASE cases[] = {
        {{"/x8.0"}, 96, "1200", 12, "9600", 0x30, 0, 12, "", 0},
        {{"/X4.9152"}, 24, "4800", 6, "19200", 0x02, 0, 12, "", 0},
        {{"/X4.9152", "/X8.0"}, 24, "4800", 6, "19200", 0x02, 0, 12, "", 0},
        {{"/x8.0", "/b1200x"}, 96, "1200", 12, "9600", 0x30, 1, 96, "1200", 0},
        {{"/x8.0", "/B2400"}, 96, "1200", 12, "9600", 0x30, 1, 48, "2400", 0},
        {{"/x8.0", "/b4800"}, 96, "1200", 12, "9600", 0x30, 1, 24, "4800", 0},
        {{"/x8.0", "/B9600", "/B19200"}, 96, "1200", 12, "9600", 0x30, 1, 12, "9600", 0},
        {{"/x8.0", "/b19200"}, 96, "1200", 12, "9600", 0x30, 1, 6, "19200", 0},
        {{"/x8.0", "/b38400"}, 96, "1200", 12, "9600", 0x30, 1, 3, "38400", 0},
        {{"/x8.0", "/c3"}, 96, "1200", 12, "9600", 0x30, 0, 12, "", 3},
        {{"/C4", "/C1", "/x8.0"}, 96, "1200", 12, "9600", 0x30, 0, 12, "", 4},
        {{"/x8.0", "/Q", "word", "/", "x8.0"}, 96, "1200", 12, "9600", 0x30, 0, 12, "", 0},
    };
    for (const SETTINGS_CASE& c : cases) {
        read_behind_boot_file(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(arg_boot_baudrate, c.boot_divisor) << shown;
        EXPECT_STREQ(bbaud, c.boot_text) << shown;
        EXPECT_EQ(arg_appl_baudrate, c.appl_divisor) << shown;
        EXPECT_STREQ(dbaud, c.appl_text) << shown;
        EXPECT_EQ(user_baud_varnok, c.sci_baud) << shown;
        EXPECT_EQ(chat_flag, c.chat) << shown;
        EXPECT_EQ(arg_chat_baudrate, c.chat_divisor) << shown;
        EXPECT_STREQ(sbaud, c.chat_text) << shown;
        EXPECT_EQ(arg_boot_com, c.com) << shown;
        EXPECT_EQ(fuser, nullptr) << shown;
    }
}

// /c with a value that starts with "/" names the device itself: COM1 then
// stands for it, in place of VARNOK_COM1's; the leftmost /c wins, a number
// to its left included.
TEST_F(RunArguments, ComPortByTheDevicesPath) {
    setenv("VARNOK_COM1", "/dev/from-the-environment", 1);
    struct Case {
        std::vector<std::string> args;  // after /d<boot file> /x8.0
        word com;
        const char* com1_device;
    } cases[] = {
        {{"/c/dev/ttyUSB0"}, 1, "/dev/ttyUSB0"},
        {{"/C/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"}, 1,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"},
        {{"/c/dev/ttyUSB0", "/c/dev/ttyACM0"}, 1, "/dev/ttyUSB0"},
        {{"/c/dev/ttyUSB0", "/c2"}, 1, "/dev/ttyUSB0"},
        {{"/c1", "/c/dev/ttyUSB0"}, 1, "/dev/from-the-environment"},
        {{"/c2", "/c/dev/ttyUSB0"}, 2, "/dev/from-the-environment"},
        {{"/c1"}, 1, "/dev/from-the-environment"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"/x8.0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        read_behind_boot_file(args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(arg_boot_com, c.com) << shown;
        EXPECT_STREQ(pc_com_device(0), c.com1_device) << shown;
    }
    unsetenv("VARNOK_COM1");
}

// /p names the line wired to RESET and, after a comma, the one wired to
// MODA and MODB, in any case.
TEST_F(RunArguments, ResetLinesAreNamedRtsOrDtr) {
    struct Case {
        const char* arg;
        MODEM_LINE reset, mode;
    } cases[] = {
        {"/pRTS", LINE_RTS, LINE_NONE},
        {"/pdtr", LINE_DTR, LINE_NONE},
        {"/PRts,Dtr", LINE_RTS, LINE_DTR},
        {"/pDTR,RTS", LINE_DTR, LINE_RTS},
    };
    for (const Case& c : cases) {
        read_behind_boot_file({"/x8.0", c.arg});
        EXPECT_EQ(reset_line, c.reset) << c.arg;
        EXPECT_EQ(mode_line, c.mode) << c.arg;
    }
    read_behind_boot_file({"/x8.0"});
    EXPECT_EQ(reset_line, LINE_NONE);
}

struct FAST_CASE {
    std::vector<std::string> args;  // after /d<boot file>
    long boot_rate, appl_rate;
    const char* boot_text;
    const char* appl_text;
    byte sci_baud;  // the SCI's BAUD for the user load
};

// /f: the bootstrap at E/256 (asked as 7812 for 7812.5), the user load at
// E/16 or at RATE, within 0.5 % of a rate of the SCI, whose BAUD value goes
// behind the boot code; the leftmost /f counts, wherever /X stands.
TEST_F(RunArguments, FastSwitchSetsTheRatesOfTheBoardsSci) {
    const FAST_CASE cases[] = {
        {{"/x8.0", "/f"}, 7812, 125000, "7812.5", "125000", 0x00},
        {{"/F", "/X4.9152"}, 4800, 76800, "4800", "76800", 0x00},
        {{"/x8.0", "/f62500"}, 7812, 62500, "7812.5", "62500", 0x01},    // E / 16 / 2
        {{"/x8.0", "/f41667"}, 7812, 41667, "7812.5", "41667", 0x10},    // E / 16 / 3
        {{"/x8.0", "/f9600"}, 7812, 9600, "7812.5", "9600", 0x30},       // 9615, 0.16 % off
        {{"/x8.0", "/f62800"}, 7812, 62800, "7812.5", "62800", 0x01},    // 0.48 % off
        {{"/x8.0", "/f300"}, 7812, 300, "7812.5", "300", 0x35},          // E / 16 / 13 / 32
        {{"/x4.9152", "/f38400"}, 4800, 38400, "4800", "38400", 0x01},
        {{"/x4.9152", "/f25600"}, 4800, 25600, "4800", "25600", 0x10},
        {{"/f125000x", "/x8.0", "/f62500"}, 7812, 125000, "7812.5", "125000", 0x00},
    };
    for (const FAST_CASE& c : cases) {
        read_behind_boot_file(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(fast_flag, 1) << shown;
        EXPECT_EQ(fast_boot_rate, c.boot_rate) << shown;
        EXPECT_EQ(fast_appl_rate, c.appl_rate) << shown;
        EXPECT_EQ(boot_rate(), c.boot_rate) << shown;
        EXPECT_EQ(appl_rate(), c.appl_rate) << shown;
        EXPECT_STREQ(bbaud, c.boot_text) << shown;
        EXPECT_STREQ(dbaud, c.appl_text) << shown;
        EXPECT_EQ(user_baud_varnok, c.sci_baud) << shown;
    }
    // Without /f, the rates of the divisors.
    read_behind_boot_file({"/x8.0"});
    EXPECT_EQ(fast_flag, 0);
    EXPECT_EQ(boot_rate(), 1200);
    EXPECT_EQ(appl_rate(), 9600);
}

TEST_F(RunArguments, FileNamesAreUsedAsTyped) {
    // Only the switch letter is case-insensitive: the lower-case name opens,
    // and neither the setting nor the argument itself is upper-cased.
    ARGV a({"/Dvk_8mhz.s19", "/aUser.S19", "/x8.0"});
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    write("User.S19", "User");
    read_arguments(a.argc(), a.argv());
    fs::current_path(cwd);
    ASSERT_NE(fboot, nullptr);
    EXPECT_STREQ(bootfile, "vk_8mhz.s19");
    EXPECT_STREQ(a.argv()[1], "/Dvk_8mhz.s19");
    EXPECT_EQ(first_line(fboot), "boot");
    ASSERT_NE(fuser, nullptr);
    EXPECT_STREQ(userfile, "User.S19");
    EXPECT_EQ(first_line(fuser), "User");
}

TEST_F(RunArguments, LeftmostBootFileIsTheOneLoaded) {
    ARGV a({"/d" + path("vk_8mhz.s19"), "/x8.0", "/d" + path("other.s19")});
    read_arguments(a.argc(), a.argv());
    ASSERT_NE(fboot, nullptr);
    EXPECT_EQ(std::string(bootfile), path("vk_8mhz.s19"));
    EXPECT_EQ(first_line(fboot), "boot");
}

TEST_F(RunArguments, LongFileNameIsUsedWhole) {
    std::string name(200, 'n');
    name += ".s19";
    write(name, "long");
    ARGV a({"/d" + path(name), "/x8.0"});
    read_arguments(a.argc(), a.argv());
    ASSERT_NE(fboot, nullptr);
    EXPECT_EQ(std::string(bootfile), path(name));
    EXPECT_EQ(first_line(fboot), "long");
}

TEST_F(RunArguments, EepromStartNeedsNoBootFile) {
    for (std::vector<std::string> args : {std::vector<std::string>{"/r", "/x8.0"},
                                          std::vector<std::string>{"/X4.9152", "/Rx", "/b9600", "/c2"}}) {
        reset_settings();
        ARGV a(args);
        read_arguments(a.argc(), a.argv());
        std::string shown = ::testing::PrintToString(args);
        EXPECT_EQ(eeprom_start_flag, 1) << shown;
        EXPECT_EQ(fboot, nullptr) << shown;
        EXPECT_EQ(fuser, nullptr) << shown;
        EXPECT_NE(user_baud_varnok, 0xFF) << shown;
    }
    reset_settings();
    eeprom_start_flag = 1;
    ARGV plain({"/d" + path("vk_8mhz.s19"), "/x8.0"});
    read_arguments(plain.argc(), plain.argv());
    EXPECT_EQ(eeprom_start_flag, 0) << "read_arguments starts it at 0";
}

// ---- exits through the usage box ----

// Row 17 of the screen (the error line, or the bottom line when there is
// none), written to stderr when the program exits, for EXPECT_EXIT to match.
void show_row_17_at_exit() {
    std::atexit([] { std::fprintf(stderr, "[%s]\n", pc::testing::screen_row(17).c_str()); });
}

void start_machine() {
    pc::testing::power_on_headless();
    save_screen();
    set_screen_mode(3);
    show_row_17_at_exit();
}

void read_args(std::vector<std::string> args) {
    start_machine();
    ARGV a(std::move(args));
    read_arguments(a.argc(), a.argv());
}

// The error line as a pattern for EXPECT_EXIT (the messages hold no
// characters special to a regular expression).
std::string error_row(const char* message) {
    char row[128];
    std::snprintf(row, sizeof row, "\\[│ Error : %-69s│\\]", message);
    return row;
}

TEST_F(RunArguments, UsageExitStatusFollowsTheMessage) {
    using ::testing::ExitedWithCode;
    // The box alone: no error line, the bottom line stands on row 17.
    EXPECT_EXIT(read_args({"/dmissing", "/?"}), ExitedWithCode(EXIT_OK), R"(\[└(─){78}┘\])");
    EXPECT_EXIT(read_args({"/d" + path("vk_8mhz.s19"), "/x8.0", "/c5"}), ExitedWithCode(EXIT_FATAL),
                error_row("Illegal comport value specified !"));
    EXPECT_EXIT(read_args({"/d" + dir.string(), "/x8.0"}), ExitedWithCode(EXIT_FATAL),
                "Error : Can't open file .*varnok_run_args_");
    EXPECT_EXIT(
        {
            start_machine();
            pc::testing::push_key(KEY_ESC);
            which_port(0);
        },
        ExitedWithCode(EXIT_LOAD_FAILED), error_row("Program was aborted just when the fun began !"));
}

TEST_F(RunArguments, HugeNumbersAreNotCutToSixteenBits) {
    using ::testing::ExitedWithCode;
    // 66736 is 1200 + 65536 and 4294967297 is 1 + 2^32.
    std::string boot = "/d" + path("vk_8mhz.s19");
    EXPECT_EXIT(read_args({boot, "/x8.0", "/b66736"}), ExitedWithCode(EXIT_FATAL),
                "Error : Unknown chat baudrate specified !");
    EXPECT_EXIT(read_args({boot, "/x8.0", "/c4294967297"}), ExitedWithCode(EXIT_FATAL),
                "Error : Illegal comport value specified !");
}

// A /fRATE that is no rate of the SCI names the nearest ones that are, at
// the crystal given; it is looked at once the whole line has been read and
// /D and /X are there, so every other error comes first, and the rightmost
// of two wrong ones is shown.
TEST_F(RunArguments, FastRateErrorsNameTheNearestRatesAndComeLast) {
    using ::testing::ExitedWithCode;
    std::string boot = "/d" + path("vk_8mhz.s19");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{boot, "/x8.0", "/f100000"}, "Unusable /f rate: the nearest at 8 MHz are 62500 and 125000 !"},
        {{boot, "/x8.0", "/f62900"}, "Unusable /f rate: the nearest at 8 MHz are 62500 and 125000 !"},
        {{boot, "/x4.9152", "/f125000"}, "Unusable /f rate: the nearest at 4.9152 MHz is 76800 !"},
        {{boot, "/x4.9152", "/f62500"}, "Unusable /f rate: the nearest at 4.9152 MHz are 38400 and 76800 !"},
        {{boot, "/x8.0", "/f70"}, "Unusable /f rate: the nearest at 8 MHz is 75 !"},
        {{boot, "/x8.0", "/fast"}, "Unknown fast rate specified !"},
        {{boot, "/f62500", "/x8.0", "/f100000"}, "Unusable /f rate: the nearest at 8 MHz are 62500 and 125000 !"},
        {{"/f100000", boot, "/x8.0", "/c9"}, "Illegal comport value specified !"},
        {{"/f100000", "/x8.0"}, "Boot file required !"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(read_args(c.args), ExitedWithCode(EXIT_FATAL), error_row(c.message))
            << ::testing::PrintToString(c.args);
    // /? ends the run before the /f switches are read.
    EXPECT_EXIT(read_args({boot, "/x8.0", "/?", "/f100000"}), ExitedWithCode(EXIT_OK), R"(\[└(─){78}┘\])");
}

// ---- keys ----

TEST(RunKeys, ComPortQuestionTakesOnlyOneOrTwo) {
    pc::testing::power_on_headless();
    pc::testing::push_text("a30\r2x");
    EXPECT_EQ(which_port(0), 2);
    EXPECT_EQ(pc::testing::cell_char(1, 1), '2');
    // The key after the 2 is left for the next reader.
    EXPECT_EQ(bioskey(0) & 0xFF, 'x');
}

TEST(RunKeys, ComPortFromTheCommandLineAsksNothing) {
    pc::testing::power_on_headless();
    pc::testing::push_text("1");
    EXPECT_EQ(which_port(4), 4);
    EXPECT_EQ(pc::testing::cell_char(1, 1), '4');
    EXPECT_EQ(bioskey(0) & 0xFF, '1');
}

TEST(RunKeys, CheckAbortThrowsAwayOtherKeys) {
    pc::testing::power_on_headless();
    check_abort();  // no key: returns at once
    pc::testing::push_keys({0x1E61, 0x3B00});
    check_abort();
    check_abort();
    EXPECT_EQ(kbhit(), 0);
}

TEST(RunKeys, CheckAbortEndsTheRunOnEscAndCtrlC) {
    for (int key : {KEY_ESC, KEY_CTRL_C}) {
        EXPECT_EXIT(
            {
                start_machine();
                pc::testing::push_key(key);
                check_abort();
            },
            ::testing::ExitedWithCode(EXIT_LOAD_FAILED), "Program was aborted just when the fun began !");
    }
}

// At the COM-port question Ctrl-C ends the run as ESC does; at the credits
// and on the help pages, where ESC does not, it ends the run all the same.
TEST(RunKeys, CtrlCEndsTheRunWhereverItIsAKeyOfVarnoks) {
    struct Case {
        const char* where;
        std::vector<int> keys;
        void (*reader)();
    } cases[] = {
        {"the COM-port question", {KEY_CTRL_C}, [] { which_port(0); }},
        {"the credits", {KEY_CTRL_C}, [] { copy_right(); }},
        {"a help page", {0x3B00, 0x1C0D, KEY_CTRL_C}, [] { copy_right(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EXIT(
            {
                start_machine();
                for (int key : c.keys) pc::testing::push_key(key);
                c.reader();
                std::exit(0);  // not reached: the key ends the run
            },
            ::testing::ExitedWithCode(EXIT_LOAD_FAILED), "Program was aborted just when the fun began !");
    }
}

}  // namespace
