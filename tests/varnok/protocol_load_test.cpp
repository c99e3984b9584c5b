// The bootstrap load and the fast user-program load against a scripted
// target on a pseudo-terminal, through the emulated UART as COM1.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/events.h"
#include "pc/host_serial.h"
#include "support/fake_rate_drivers.h"
#include "pc/line_rate.h"
#include "pc/testing.h"
#include "protocol_fixtures.h"
#include "protocol_target.h"
#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/srecord.h"
#include "varnok/varnok.h"

namespace {

using protocol_test::clock;
using protocol_test::ScriptedTarget;
using protocol_test::TargetOptions;
using bytes = std::vector<std::uint8_t>;

char boot_name[] = "BOOT.S19";
char user_name[] = "USER.S19";

FILE* file_with(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

void close_files() {
    if (fboot) std::fclose(fboot);
    if (fuser) std::fclose(fuser);
    fboot = fuser = nullptr;
}

// The settings an 8.0 MHz crystal gives: boot load at 1200, user load at 9600.
void set_crystal_8mhz() {
    arg_boot_baudrate = 96;
    std::snprintf(bbaud, sizeof bbaud, "1200");
    arg_appl_baudrate = 12;
    std::snprintf(dbaud, sizeof dbaud, "9600");
    user_baud_varnok = 0x30;
    target_e_clock = 2000000;
    crystal_text = "8.0";
    port = 0;
}

class Load : public ::testing::Test {
protected:
    // A fresh machine with COM1 on a new target, the DOWNLOADING window
    // open and the port set up at the bootstrap rate.
    void start(const TargetOptions& options, const std::string& boot, const std::string& user = "") {
        finish();
        target_ = std::make_unique<ScriptedTarget>(options);
        setenv("VARNOK_COM1", target_->slave_path().c_str(), 1);
        pc::testing::power_on_headless();
        set_screen_mode(3);
        init_windows();
        windowbox(WBOX_2, WBOX_BUILD);
        set_crystal_8mhz();
        fboot = file_with(boot);
        bootfile = boot_name;
        boot_srec = SRECORD_FILE{};  // read by download_boot
        user_srec = SRECORD_FILE{};
        fuser = user.empty() ? nullptr : file_with(user);
        userfile = user_name;
        ASSERT_EQ(sisr_init(0, arg_boot_baudrate, 3, 3, 1), 1);
        // A user load alone starts where a bootstrap load leaves it: with
        // both files read and checked.
        if (!options.boot_phase) {
            ASSERT_EQ(check_srecord_files(), 1) << screen();
        }
    }
    void finish() {
        windowbox(WBOX_2, WBOX_DESTROY);
        sisr_restore();
        if (target_) target_->stop();
        close_files();
    }
    void TearDown() override { finish(); }

    // The whole screen, rows joined by newlines (code page 437 mapped to UTF-8).
    static std::string screen() {
        std::string s;
        for (int row = 1; row <= 25; ++row) s += pc::testing::screen_row(row) + "\n";
        return s;
    }
    // The row holding `text`, 0 when none does.
    static int row_of(const std::string& text) {
        for (int row = 1; row <= 25; ++row)
            if (pc::testing::screen_row(row).find(text) != std::string::npos) return row;
        return 0;
    }
    // The download window's text, each row without its trailing blanks and
    // the rows put together: a message broken at a blank reads whole.
    static std::string window_text() {
        std::string s;
        for (int row = 4; row <= 21; ++row) {
            std::string r = pc::testing::screen_row_cp437(row).substr(4, 72);
            s += r.substr(0, r.find_last_not_of(' ') + 1);
        }
        return s;
    }
    // Counter field after a message that starts at the window's left text
    // column (5): on the message's trailing blank.
    static int counter_column(const std::string& message) { return 5 + static_cast<int>(message.size()) - 1; }
    static std::string cells(int col, int row, int len) {
        return pc::testing::screen_row_cp437(row).substr(col - 1, len);
    }

    // A user load of the block {0x86, 0x58, 0x20, 0xFE} at `address`
    // through `boot`, started in the boot program's phase, whose echo of
    // image byte `fails_at` is wrong (with `missing`: no echo from there
    // on); the row of the error line, 0 for none.
    int failed_block_load(const std::string& boot, word address, std::size_t fails_at, bool missing) {
        TargetOptions o;
        o.boot_phase = false;
        (missing ? o.no_echo_from : o.wrong_echo_at) = fails_at;
        start(o, boot, fixtures::s1(address, {0x86, 0x58, 0x20, 0xFE}) + fixtures::s9(address));
        EXPECT_EQ(download_user_fast(), 0);
        return row_of(" Error ");
    }

    std::unique_ptr<ScriptedTarget> target_;
};

// Watches one screen column on every row of the download window at each
// service point of the machine (on the program's own thread), and keeps
// every new number that shows there, with its row.
class CounterWatch {
public:
    explicit CounterWatch(int column) : column_(column) {
        id_ = pc::events::add({[] { return -1; }, [this](pc::events::time_point) { sample(); },
                               [] { return pc::events::never; }});
    }
    ~CounterWatch() { pc::events::remove(id_); }
    CounterWatch(const CounterWatch&) = delete;
    CounterWatch& operator=(const CounterWatch&) = delete;
    // The numbers that showed on `row`, in order.
    std::vector<int> on_row(int row) const {
        std::vector<int> v;
        for (auto [r, value] : seen_)
            if (r == row) v.push_back(value);
        return v;
    }

private:
    void sample() {
        for (int row = 4; row <= 22; ++row) {
            int value = 0, digits = 0;
            for (int col = column_; col < column_ + 5; ++col) {
                byte c = pc::testing::cell_char(col, row);
                if (c < '0' || c > '9') break;
                value = value * 10 + (c - '0');
                ++digits;
            }
            if (digits && last_[row] != value) seen_.push_back({row, value});
            if (digits) last_[row] = value;
        }
    }
    int column_;
    int id_;
    int last_[26] = {};
    std::vector<std::pair<int, int>> seen_;
};

std::vector<int> counting(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// What the boot loader should get for a boot file of n data bytes: the
// 0xFF, the data, the baud-rate byte, NOPs up to 256.
bytes boot_line(std::size_t n) {
    bytes v{0xFF};
    for (std::size_t i = 0; i < n; ++i) v.push_back(fixtures::program_byte(i));
    v.push_back(0x30);
    while (v.size() < 257) v.push_back(0x01);
    return v;
}

TEST_F(Load, BootFileOnTheLine) {
    // The counter stands on the message's trailing blank.
    const std::string loading = " Loading file BOOT.S19 started ... ";
    struct Case {
        std::size_t data;
        word result;
        const char* first_row;  // counter on the loading row
        const char* nop_row;    // counter one row lower
    } cases[] = {
        {100, 256, "100", "256"},
        {1, 256, "1", "256"},
        {255, 256, "255", ""},  // the baud-rate byte is the 256th: no NOP
        {300, 301, "300", ""},  // E-series: all of it, no NOP, not 256
    };
    for (const Case& c : cases) {
        TargetOptions options;
        options.boot_bytes = std::max<std::size_t>(256, c.data + 1);
        start(options, fixtures::boot_file(c.data));
        EXPECT_EQ(download_boot(), c.result) << c.data;
        target_->stop();
        std::vector<protocol_test::Received> got = target_->received();
        bytes sent = target_->bytes();
        bytes want = boot_line(c.data);
        EXPECT_EQ(sent, want) << c.data << " data bytes";
        for (const auto& r : got) EXPECT_EQ(r.baud, 1200u) << "all at the bootstrap rate";

        int row = row_of(loading.substr(0, loading.size() - 1));
        ASSERT_NE(row, 0) << screen();
        int col = counter_column(loading);
        EXPECT_EQ(cells(col, row, 4), std::string(c.first_row) + std::string(4 - std::strlen(c.first_row), ' '));
        EXPECT_EQ(pc::testing::cell_attr(col, row), 0x1E);
        EXPECT_EQ(row_of(" Extend with NOP ............."), row + 1);
        EXPECT_EQ(cells(col, row + 1, 3), *c.nop_row ? c.nop_row : "   ") << screen();
        EXPECT_NE(row_of(" COM1: 1200 Baud, 8 Databits, 1 Stopbit, No parity"), 0);
        EXPECT_NE(row_of(" Reset your 68HC11 now with MODA & MODB connected to Ground ..."), 0);
        EXPECT_NE(screen().find(" Boot program ─────"), std::string::npos);
    }
}

TEST_F(Load, BootCounterCountsEveryByte) {
    const std::string loading = " Loading file BOOT.S19 started ...";
    start(TargetOptions{}, fixtures::boot_file(100));
    CounterWatch watch(counter_column(loading + " "));
    EXPECT_EQ(download_boot(), 256);
    int row = row_of(loading);
    ASSERT_NE(row, 0) << screen();
    EXPECT_EQ(watch.on_row(row), counting(1, 100));
    EXPECT_EQ(watch.on_row(row + 1), counting(102, 256)) << "the baud-rate byte is not shown";
}

// Each byte goes out in its cell's turn: the rate byte behind the code from
// $0000, a record behind a gap after the NOPs before it.
TEST_F(Load, BootBytesGoOutByAddress) {
    TargetOptions options;
    start(options, fixtures::s1(0x0003, {0xAA, 0xBB}) + fixtures::s1(0x0000, {0xCC}) + fixtures::s9(0));
    EXPECT_EQ(download_boot(), 256);
    target_->stop();
    bytes want{0xFF, 0xCC, 0x30, 0x01, 0xAA, 0xBB};
    want.resize(257, 0x01);
    EXPECT_EQ(target_->bytes(), want);
}

// The first data byte follows the 0xFF at once: an E-series boot ROM ends
// the load four idle character times after the 0xFF (33 ms at 1200 baud).
TEST_F(Load, BootFirstDataByteFollowsTheFf) {
    start(TargetOptions{}, fixtures::boot_file(100));
    EXPECT_EQ(download_boot(), 256);
    target_->stop();
    std::vector<protocol_test::Received> got = target_->received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_LT(got[1].at - got[0].at, std::chrono::microseconds(4 * 8333));
}

// A bouncing reset button: a second break 50 ms after the first comes before
// the 0xFF and is dropped, not taken for the first echo.
TEST_F(Load, BootSecondBreakFromTheResetIsDropped) {
    TargetOptions options;
    options.second_break = true;
    start(options, fixtures::boot_file(100));
    EXPECT_EQ(download_boot(), 256) << screen();
    target_->stop();
    EXPECT_EQ(target_->bytes(), boot_line(100));
}

TEST_F(Load, BootEchoFaults) {
    struct Case {
        const char* what;
        TargetOptions options;
        std::size_t failed;   // the byte whose echo fails, the 0xFF counted
        std::string message;  // the error line
        bool garbled;         // a wrong echo among the first: the line on the crystal follows
    };
    auto wrong = [](std::size_t at) {
        TargetOptions o;
        o.wrong_echo_at = at;
        return o;
    };
    auto silent = [](std::size_t from) {
        TargetOptions o;
        o.no_echo_from = from;
        return o;
    };
    // The error line for data byte n (from 1) echoed wrong: reported once
    // byte n + 1 has gone, its number one more (the last data byte's own).
    auto wrong_data = [](std::size_t n) {
        char line[80];
        std::snprintf(line, sizeof line, " Error loading Download program at byte %5zu send<%02X> received<%02X>",
                      n == 100 ? n : n + 1, fixtures::program_byte(n - 1),
                      static_cast<byte>(~fixtures::program_byte(n - 1)));
        return std::string(line);
    };
    const Case cases[] = {
        {"first data byte", wrong(1), 1, wrong_data(1), true},
        {"fourth data byte", wrong(4), 4, wrong_data(4), true},
        {"fifth data byte", wrong(5), 5, wrong_data(5), false},
        {"last data byte", wrong(100), 100, wrong_data(100), false},
        {"baud-rate byte", wrong(101), 101, " Error loading Download program at byte   102 send<30> received<CF>", false},
        {"a NOP", wrong(200), 200, " Error loading Download program at byte   201 send<01> received<FE>", false},
        {"no echo for the first data byte", silent(1), 1, " Error Timeout reading byte     2", false},
        {"no echo for data byte 50", silent(50), 50, " Error Timeout reading byte    51", false},
        {"no echo for the last data byte", silent(100), 100, " Error Timeout reading byte   100", false},
    };
    const char* garbled = " Garbled at the start: is the crystal 8.0 MHz (/x)? Bootstrap mode?";
    for (const Case& c : cases) {
        start(c.options, fixtures::boot_file(100));
        EXPECT_EQ(download_boot(), 0) << c.what;
        target_->stop();
        // The bytes go back to back: at most a window beyond the failed one.
        std::size_t got = target_->bytes().size();
        EXPECT_GE(got, c.failed + 1) << c.what;
        EXPECT_LE(got, c.failed + ECHO_WINDOW_MAX) << c.what << ": nothing more is sent";
        int error = row_of(c.message);
        EXPECT_NE(error, 0) << c.what << "\n" << screen();
        EXPECT_EQ(row_of(garbled), c.garbled ? error + 1 : 0) << c.what << "\n" << screen();
    }
}

TEST_F(Load, BootTimeoutTakesAboutOneSecond) {
    TargetOptions options;
    options.no_echo_from = 10;
    start(options, fixtures::boot_file(100));
    EXPECT_EQ(download_boot(), 0);
    clock::time_point end = clock::now();
    target_->stop();
    std::vector<protocol_test::Received> got = target_->received();
    ASSERT_GE(got.size(), 12u);
    // The wait for the echo began once data byte 10 had gone.
    double waited = std::chrono::duration<double>(end - got[10].at).count();
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 2.5);
}

TEST_F(Load, BadFilesStopTheRunBeforeAnythingIsSent) {
    const std::string good = fixtures::boot_file(10);
    struct Case {
        std::string boot, user, message;
    } cases[] = {
        {"S1050000AB123C\n", "", " Error in file BOOT.S19 line 1: checksum 3C, should be 3D"},
        {"", "", " Error in file BOOT.S19 line 1: file holds no S-records"},
        {fixtures::boot_file(512), "", " Error in file BOOT.S19 line 17: more than 511 data bytes"},
        {fixtures::s1(0x0000, {1}) + fixtures::s1(0x1000, {2}), "",
         " Error in file BOOT.S19 line 2: data at $1000 outside the bootstrap RAM $0000-$01FF"},
        {fixtures::s1(0x0000, {1, 2}) + fixtures::s1(0x0001, {3}), "",
         " Error in file BOOT.S19 line 2: data for $0001 given in line 1 too"},
        {good, "S00600004844521B\nS1050100AB123C\n", " Error in file USER.S19 line 2: file ends without the S9"},
        {good, "S00600004844521B\nS2080100000055AB00\n", " Error in file USER.S19 line 2: S2 record: address beyond 16 bits"},
        {good, fixtures::s1(0x2000, {1}) + fixtures::s1(0x000A, {2}) + fixtures::s9(0x2000),
         " Error in file USER.S19 line 2: overlaps boot program $0000-$000A"},
        {good, fixtures::s1(0x1030, {1, 2, 3}) + fixtures::s9(0x2000),
         " Error in file USER.S19 line 1: overlaps register block $1000-$103F"},
    };
    for (const Case& c : cases) {
        start(TargetOptions{}, c.boot, c.user);
        EXPECT_EQ(download_boot(), 0) << c.message;
        EXPECT_NE(window_text().find(c.message), std::string::npos) << screen();
        EXPECT_EQ(row_of("Reset your 68HC11"), 0) << "refused before the reset prompt";
        target_->stop();
        EXPECT_TRUE(target_->bytes().empty()) << c.message;
    }
}

// A boot file of `bytes` data bytes whose S0 header says `header`.
std::string boot_file_saying(const std::string& header, std::size_t bytes = 10) {
    std::string plain = fixtures::boot_file(bytes);
    return fixtures::record('0', 0, std::vector<byte>(header.begin(), header.end())) +
           plain.substr(plain.find('\n') + 1);
}

TEST_F(Load, BootProgramsForAnotherCrystalAndLoadsBeyondTheEepromAreRefusedBeforeAnythingIsSent) {
    // /x8.0 throughout. The shipped programs are known by the name in their
    // header, whatever the file is called; an EEPROM boot program of 10
    // data bytes leaves $000B-$00FF free.
    const std::string ee8 = "VK_EE8.S19 VK-EEPROM:B600-B7FF VK-XTAL:8.0";
    const std::string at_b600 = fixtures::s1(0xB600, {0x20, 0xFE}) + fixtures::s9(0xB600);
    struct Case {
        std::string boot, user;
        const char* line1;  // empty: accepted
        const char* line2;  // the line under it, or empty
    } cases[] = {
        {boot_file_saying("VK_EE49.S19 VK-EEPROM:B600-B7FF VK-XTAL:4.9152"), at_b600,
         " Error: BOOT.S19 is for 4.9152 MHz; for /x8.0 use VK_EE8.S19", ""},
        {boot_file_saying("VK_49152.S19 VK-STREAM:63 VK-XTAL:4.9152"), "",
         " Error: BOOT.S19 is for 4.9152 MHz; for /x8.0 use VK_8MHZ.S19", ""},
        {boot_file_saying("VK_LED49.S19 VK-XTAL:4.9152"), "",
         " Error: BOOT.S19 is for 4.9152 MHz; for /x8.0 use VK_LED.S19", ""},
        {boot_file_saying("MYBOOT VK-XTAL:4.9152"), "", " Error: BOOT.S19 is for 4.9152 MHz, not for /x8.0", ""},
        {boot_file_saying("MYBOOT VK-XTAL:8"), "", "", ""},
        {boot_file_saying("VK_8MHZ.S19 VK-STREAM:63 VK-XTAL:8.0"), "", "", ""},
        {boot_file_saying(ee8), at_b600, "", ""},
        {boot_file_saying(ee8), fixtures::s1(0x000B, {0xFF}) + fixtures::s1(0x2000, {0xFF, 0xFF}) + fixtures::s9(0xB600),
         " Error in file USER.S19 line 2: $2000 is not EEPROM or free RAM",
         " The EEPROM boot program loads only $B600-$B7FF and $000B-$00FF"},
        {boot_file_saying(ee8), fixtures::s1(0xB7FC, {1, 2, 3, 4, 5}) + fixtures::s9(0xB7FC),
         " Error in file USER.S19 line 1: $B800 is not EEPROM or free RAM",
         " The EEPROM boot program loads only $B600-$B7FF and $000B-$00FF"},
        {boot_file_saying("VK_EE2.S19 VK-EEPROM:F800-FFFF", 255), fixtures::s1(0x0100, {0x01}) + fixtures::s9(0xF800),
         " Error in file USER.S19 line 1: $0100 is not EEPROM or free RAM",
         " The EEPROM boot program loads only $F800-$FFFF"},
    };
    for (const Case& c : cases) {
        start(TargetOptions{}, c.boot, c.user);
        if (c.line1[0] == '\0') {
            EXPECT_EQ(check_srecord_files(), 1) << c.boot << "\n" << screen();
            EXPECT_EQ(row_of("Error"), 0) << screen();
            continue;
        }
        EXPECT_EQ(download_boot(), 0) << c.line1;
        int error = row_of(c.line1);
        EXPECT_NE(error, 0) << screen();
        if (c.line2[0]) {
            EXPECT_EQ(row_of(c.line2), error + 1) << screen();
        }
        EXPECT_EQ(row_of("Reset your 68HC11"), 0) << "refused before the reset prompt";
        target_->stop();
        EXPECT_TRUE(target_->bytes().empty()) << c.line1;
    }
}

// ---- the fast user-program load ----

TargetOptions boot_program() {
    TargetOptions o;
    o.boot_phase = false;
    return o;
}

TEST_F(Load, UserProgramWorkedExample) {
    start(boot_program(), fixtures::boot_file(1), fixtures::worked_example);
    unsigned long bells = pc::testing::bells();
    const std::string loading = " Loading file USER.S19 started ........ ";
    CounterWatch watch(counter_column(loading));
    EXPECT_EQ(download_user_fast(), 7);
    target_->stop();
    EXPECT_EQ(target_->bytes(), (bytes{0x01, 0x00, 0x04, 0x01, 0x00, 0xAB, 0x12, 0x00}));
    for (const auto& r : target_->received()) EXPECT_EQ(r.baud, 9600u);

    const std::string converting = " Converting file USER.S19 started ..... ";
    int row = row_of(loading.substr(0, loading.size() - 1));
    ASSERT_NE(row, 0) << screen();
    EXPECT_EQ(cells(counter_column(loading), row, 2), "7 ");
    EXPECT_EQ(watch.on_row(row), counting(1, 7));
    EXPECT_EQ(cells(counter_column(converting), row_of(converting.substr(0, converting.size() - 1)), 2), "7 ");
    EXPECT_EQ(row_of(" Properly loaded: 7 Bytes"), row + 1);
    int note = row_of(" your User-program will then execute from entry: 0100            │");
    ASSERT_EQ(note, row + 4) << screen();
    EXPECT_EQ(row_of("  ┌─────"), row + 2);
    EXPECT_EQ(row_of(" Reset your 68HC11 now with MODA & MODB connected to +5 Volt and │"), row + 3);
    EXPECT_EQ(row_of("  └─────"), row + 5);
    EXPECT_EQ(pc::testing::cell_attr(7, note), 0x1E) << "the note is yellow on blue";
    EXPECT_EQ(pc::testing::cell_attr(7, row + 1), 0x1F);
    EXPECT_NE(row_of(" COM1: 9600 Baud, 8 Databits, 1 Stopbit, No parity"), 0);
    EXPECT_NE(screen().find(" User program ─────"), std::string::npos);
    EXPECT_EQ(pc::testing::bells() - bells, 1u) << "the beep, and no error bell";
    text_info ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, 0x1F);
}

TEST_F(Load, UserEchoFaults) {
    struct Case {
        const char* what;
        TargetOptions options;
        std::size_t sent;
        const char* message;
    };
    auto with = [](auto change) {
        TargetOptions o = boot_program();
        change(o);
        return o;
    };
    const Case cases[] = {
        {"last image byte, checked after the loop", with([](TargetOptions& o) { o.wrong_echo_at = 6; }), 7,
         " Error loading User-program at byte     7 send<12> received<ED>"},
        {"entry low byte, checked after the next", with([](TargetOptions& o) { o.wrong_echo_at = 1; }), 3,
         " Error loading User-program at byte     3 send<00> received<FF>"},
        {"no echo for the length byte", with([](TargetOptions& o) { o.no_echo_from = 2; }), 4,
         " Error Timeout reading byte     4"},
        {"no echo for the last image byte", with([](TargetOptions& o) { o.no_echo_from = 6; }), 7,
         " Error Timeout reading byte     7"},
        {"no entry address", with([](TargetOptions& o) { o.entry_reply = {}; }), 8,
         " Error Timeout reading first byte of entry address"},
        {"half an entry address", with([](TargetOptions& o) { o.entry_reply = {0x01}; }), 8,
         " Error Timeout reading second byte of entry address"},
    };
    for (const Case& c : cases) {
        start(c.options, fixtures::boot_file(1), fixtures::worked_example);
        EXPECT_EQ(download_user_fast(), 0) << c.what;
        target_->stop();
        EXPECT_EQ(target_->bytes().size(), c.sent) << c.what;
        EXPECT_NE(row_of(c.message), 0) << c.what << "\n" << screen();
        EXPECT_EQ(row_of("your User-program will then execute"), 0) << c.what;
    }
}

// ---- the fast load back to back, for a boot program that says it keeps up ----

std::string marked_boot_file() {
    const std::string marker = STREAM_MARKER;
    return fixtures::record('0', 0, std::vector<byte>(marker.begin(), marker.end())) + fixtures::s1(0, {0x01}) +
           fixtures::s9(0);
}

// The image of fixtures::srecord_file(bytes, 0x2000, 0x2000), with the 0x00
// that ends it.
bytes image_of(std::size_t n) {
    bytes v{0x20, 0x00};
    bytes data = fixtures::program(n);
    for (std::size_t at = 0; at < n; at += 32) {
        std::size_t len = std::min<std::size_t>(32, n - at);
        v.push_back(static_cast<byte>(len + 2));
        v.push_back(static_cast<byte>((0x2000 + at) >> 8));
        v.push_back(static_cast<byte>(0x2000 + at));
        v.insert(v.end(), data.begin() + at, data.begin() + at + len);
    }
    v.push_back(0x00);
    return v;
}

// Echoes behind a 4 ms latency timer: most bytes go out before the echoes of
// the ones before them are in.
TargetOptions behind_a_latency_timer() {
    TargetOptions o = boot_program();
    o.paced = true;
    o.tick = std::chrono::milliseconds(4);
    o.entry_reply = {0x20, 0x00};
    return o;
}

// Most bytes the PC had sent whose echoes it could not yet have had.
std::size_t most_outstanding(const ScriptedTarget& target) {
    std::vector<protocol_test::Received> got = target.received();
    std::vector<protocol_test::Sent> echoes = target.sent();
    std::size_t most = 0, back = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        while (back < echoes.size() && echoes[back].at < got[i].at) ++back;
        most = std::max(most, i + 1 - std::min(back, i + 1));
    }
    return most;
}

TEST_F(Load, MarkedBootProgramTakesTheLoadBackToBack) {
    start(behind_a_latency_timer(), marked_boot_file(), fixtures::srecord_file(300, 0x2000, 0x2000));
    word size = static_cast<word>(image_of(300).size() - 1);
    EXPECT_EQ(download_user_fast(), size) << screen();
    target_->stop();
    // Each late echo was matched to its own byte: the load went through, and
    // the target took the image exactly.
    EXPECT_EQ(target_->bytes(), image_of(300));
    std::size_t most = most_outstanding(*target_);
    EXPECT_GE(most, 4u) << "echoes were due for several bytes at once";
    EXPECT_LE(most, static_cast<std::size_t>(ECHO_WINDOW_MAX));
}

TEST_F(Load, FaultsWithSeveralBytesOutstanding) {
    struct Case {
        const char* what;
        void (*fault)(TargetOptions&);
        const char* message;
    } cases[] = {
        // Image byte 100 (index 99) fails: the number shown is one more.
        {"a wrong echo", [](TargetOptions& o) { o.wrong_echo_at = 99; },
         " Error loading User-program at byte   101 send<"},
        {"a missing echo", [](TargetOptions& o) { o.no_echo_from = 99; }, " Error Timeout reading byte   101"},
    };
    for (const Case& c : cases) {
        TargetOptions o = behind_a_latency_timer();
        c.fault(o);
        start(o, marked_boot_file(), fixtures::srecord_file(300, 0x2000, 0x2000));
            EXPECT_EQ(download_user_fast(), 0) << c.what;
        target_->stop();
        EXPECT_NE(row_of(c.message), 0) << c.what << "\n" << screen();
        std::size_t got = target_->bytes().size();
        EXPECT_GE(got, 100u) << c.what;
        EXPECT_LE(got, 99u + ECHO_WINDOW_MAX) << c.what << ": the sending stopped at the fault";
    }
}

// A boot program without the marker may take its time over a byte (one
// that programs EEPROM): one byte behind, it never gets a byte it has no
// room for.
TEST_F(Load, UnmarkedBootProgramThatHoldsEachEchoLoadsExactly) {
    TargetOptions o = boot_program();
    o.hold = std::chrono::milliseconds(20);
    o.entry_reply = {0x20, 0x00};
    start(o, fixtures::boot_file(1), fixtures::srecord_file(20, 0x2000, 0x2000));
    word size = static_cast<word>(image_of(20).size() - 1);
    EXPECT_EQ(download_user_fast(), size) << screen();
    target_->stop();
    EXPECT_EQ(target_->overruns(), 0u);
    EXPECT_EQ(target_->taken(), image_of(20));
}

TEST_F(Load, EntryAddressesZeroAndOneAreAddresses) {
    for (bytes reply : {bytes{0x00, 0x00}, bytes{0x00, 0x01}, bytes{0xB6, 0x00}}) {
        TargetOptions o = boot_program();
        o.entry_reply = reply;
        start(o, fixtures::boot_file(1), fixtures::worked_example);
        EXPECT_EQ(download_user_fast(), 7);
        char shown[64];
        std::snprintf(shown, sizeof shown, "execute from entry: %02X%02X ", reply[0], reply[1]);
        EXPECT_NE(row_of(shown), 0) << screen();
        EXPECT_EQ(row_of("Error"), 0) << screen();
    }
}

TEST_F(Load, TheLineUnderTheResetNoteSaysWhyTheVectorIsNotTheEntry) {
    // The reply is the reset vector after the load: the S9 entry, the
    // file's own vector where a block covers $FFFE, or whatever did not
    // take the store (ROM at $FFFE); an S9 of 0000 has a line of its own.
    const std::string no_start = fixtures::s1(0x2000, {0x7E, 0x20, 0x00}) + fixtures::s9(0x0000);
    const std::string own_vector =
        fixtures::s1(0x2000, {0x7E, 0x20, 0x00}) + fixtures::s1(0xFFFE, {0x20, 0x10}) + fixtures::s9(0x2000);
    struct Case {
        std::string user;
        bytes reply;
        const char* line;  // empty: neither line
    } cases[] = {
        {no_start, {0x00, 0x00}, " No start address in S9; reset runs 0000. Use END label or ld -e"},
        {no_start, {0xE0, 0x00}, " No start address in S9; reset runs E000. Use END label or ld -e"},
        {fixtures::worked_example, {0x01, 0x00}, ""},
        {fixtures::worked_example, {0xE0, 0x00}, " Reset vector E000, not S9 entry 0100: ROM at $FFFE? (ROMON in CONFIG)"},
        {fixtures::worked_example, {0x00, 0x00}, " Reset vector 0000, not S9 entry 0100: ROM at $FFFE? (ROMON in CONFIG)"},
        {own_vector, {0x20, 0x10}, " Reset vector 2010 is the file's own at $FFFE, not S9 entry 2000"},
        {own_vector, {0xE0, 0x00}, " Reset vector E000, not S9 entry 2000: ROM at $FFFE? (ROMON in CONFIG)"},
        // Nothing at $FFFE: an empty bus reads FFFF.
        {fixtures::worked_example, {0xFF, 0xFF}, " Reset vector FFFF, not S9 entry 0100: no memory at $FFFE?"},
        {own_vector, {0xFF, 0xFF}, " Reset vector FFFF, not S9 entry 2000: no memory at $FFFE?"},
    };
    for (const Case& c : cases) {
        TargetOptions o = boot_program();
        o.entry_reply = c.reply;
        start(o, fixtures::boot_file(1), c.user);
        EXPECT_NE(download_user_fast(), 0);
        int note = row_of(" your User-program will then execute from entry:");
        ASSERT_NE(note, 0) << screen();
        if (c.line[0]) {
            EXPECT_EQ(row_of(c.line), note + 2) << screen();
            EXPECT_EQ(pc::testing::screen_row(note + 3).find_first_not_of(" \u2551"), std::string::npos)
                << "one line only\n" << screen();
        } else {
            EXPECT_EQ(row_of("No start address"), 0) << screen();
            EXPECT_EQ(row_of("Reset vector"), 0) << screen();
        }
    }
}

// ---- boot programs that program the EEPROM, and loads that meet it ----

std::string eeprom_boot_file(const std::string& range) {
    const std::string header = "VK_EE.S19 VK-EEPROM:" + range;
    return fixtures::record('0', 0, std::vector<byte>(header.begin(), header.end())) + fixtures::s1(0, {0x01}) +
           fixtures::s9(0);
}

// The note box itself says how a program in EEPROM starts: the plain
// note's reset into expanded mode would not run it. The reply of these boot
// programs is the S9 entry as it came, so it names neither the start nor a
// vector: no line about a missing start or the reset vector either.
TEST_F(Load, AnEepromLoadSaysHowTheProgramStarts) {
    const char* bootstrap_reset = " Reset your 68HC11 now with MODA & MODB connected to Ground and  \xE2\x94\x82";
    const char* by_r = " run varnok /r: your User-program will then execute from B600    \xE2\x94\x82";
    const char* single_chip_reset = " Reset your 68HC11 now with MODA to Ground, MODB to +5 Volt and  \xE2\x94\x82";
    const std::string code = fixtures::s1(0xF800, {0x20, 0xFE});
    struct Case {
        const char* what;
        const char* range;
        std::string user;
        bytes reply;
        const char* first;
        const char* second;
        const char* under = "";  // the line under the box; empty: none
    } cases[] = {
        {"$B600, S9 0000", "B600-B7FF", fixtures::s1(0xB600, {0x20, 0xFE}) + fixtures::s9(0x0000), {0x00, 0x00},
         bootstrap_reset, by_r},
        {"$B600, another reply", "B600-B7FF", fixtures::s1(0xB600, {0x20, 0xFE}) + fixtures::s9(0xB600),
         {0xE0, 0x00}, bootstrap_reset, by_r},
        {"811E2 with its vector", "F800-FFFF", code + fixtures::s1(0xFFFE, {0xF8, 0x00}) + fixtures::s9(0xF800),
         {0xF8, 0x00}, single_chip_reset,
         " your User-program will then execute from its vector: F800       \xE2\x94\x82"},
        {"811E2, a vector that is not the S9 entry", "F800-FFFF",
         code + fixtures::s1(0xFFFE, {0xF8, 0x01}) + fixtures::s9(0x0000), {0x00, 0x00}, single_chip_reset,
         " your User-program will then execute from its vector: F801       \xE2\x94\x82"},
        {"811E2 with no vector in the file", "F800-FFFF", code + fixtures::s9(0xF800), {0xF8, 0x00},
         single_chip_reset, " your User-program will then execute from the vector at $FFFE    \xE2\x94\x82",
         " No reset vector at $FFFE in the file: it will not start from reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TargetOptions o = boot_program();
        o.entry_reply = c.reply;
        start(o, eeprom_boot_file(c.range), c.user);
        EXPECT_NE(download_user_fast(), 0) << screen();
        int note = row_of(c.first);
        ASSERT_NE(note, 0) << screen();
        EXPECT_EQ(row_of(c.second), note + 1) << screen();
        EXPECT_EQ(row_of("\xE2\x94\x94\xE2\x94\x80"), note + 2) << screen();  // the box's bottom
        if (c.under[0])
            EXPECT_EQ(row_of(c.under), note + 3) << screen();
        else  // nothing under it
            EXPECT_EQ(pc::testing::screen_row(note + 3).find_first_not_of(" \xE2\x95\x91"), std::string::npos) << screen();
        EXPECT_EQ(row_of("MODA & MODB connected to +5 Volt"), 0) << screen();
        EXPECT_EQ(row_of("entry:"), 0) << screen();
        EXPECT_EQ(row_of("No start address"), 0) << screen();
        EXPECT_EQ(row_of("Reset vector"), 0) << screen();
        EXPECT_EQ(row_of("Error"), 0) << screen();
    }
}

TEST_F(Load, AnEepromImageWithoutItsResetVectorIsToldItWillNotStartFromReset) {
    // The 811E2 runs the reset vector in its EEPROM: a file that does not
    // bring both cells, or brings them erased, gets a line under the note
    // box that says how the program starts. The $B600 parts start at $B600.
    const char* none = " No reset vector at $FFFE in the file: it will not start from reset";
    const char* erased = " Reset vector $FFFE left erased ($FFFF): it will not start from reset";
    const std::string code = fixtures::s1(0xF800, {0x20, 0xFE});
    struct Case {
        const char* range;
        std::string user;
        const char* line;  // empty: none
    } cases[] = {
        {"F800-FFFF", code + fixtures::s1(0xFFFE, {0xF8, 0x00}) + fixtures::s9(0xF800), ""},
        {"F800-FFFF", code + fixtures::s9(0xF800), none},
        {"F800-FFFF", code + fixtures::s1(0xFFFF, {0x00}) + fixtures::s9(0xF800), none},
        {"F800-FFFF", code + fixtures::s1(0xFFFE, {0xFF, 0xFF}) + fixtures::s9(0xF800), erased},
        {"F800-FFFF", code + fixtures::s1(0xFFFE, {0xFF, 0x00}) + fixtures::s9(0xF800), ""},
        {"B600-B7FF", fixtures::s1(0xB600, {0x20, 0xFE}) + fixtures::s9(0xB600), ""},
    };
    for (const Case& c : cases) {
        TargetOptions o = boot_program();
        o.entry_reply = {0xF8, 0x00};
        start(o, eeprom_boot_file(c.range), c.user);
        EXPECT_NE(download_user_fast(), 0) << screen();
        int how = row_of("\xE2\x94\x94\xE2\x94\x80");  // the note box's bottom
        ASSERT_NE(how, 0) << screen();
        if (c.line[0]) {
            EXPECT_EQ(row_of(c.line), how + 1) << c.user << "\n" << screen();
        } else {
            EXPECT_EQ(row_of("will not start"), 0) << c.user << "\n" << screen();
        }
    }
}

TEST_F(Load, AFailedLoadIntoTheEepromSaysWhatProgramsIt) {
    const char* b600 = "is the chip's EEPROM: VK_EE8.S19 or VK_EE49.S19 programs it";
    const char* e2 = "is EEPROM on an 811E2: VK_EE2.S19 programs it";
    struct Case {
        const char* what;
        std::string boot;
        word address;          // of a block of four data bytes
        std::size_t fails_at;  // image byte whose echo is wrong: 5 is the first data byte
        bool missing;          // no echo from there on, instead
        const char* hint;      // empty: none
    } cases[] = {
        {"first byte at $B600", fixtures::boot_file(1), 0xB600, 5, false, " $B600 "},
        {"fourth byte at $B600", fixtures::boot_file(1), 0xB600, 8, false, " $B603 "},
        {"last cell", fixtures::boot_file(1), 0xB7FE, 6, false, " $B7FF "},
        {"past the last cell", fixtures::boot_file(1), 0xB7FE, 7, false, ""},
        {"no echo at $B600", fixtures::boot_file(1), 0xB600, 5, true, " $B600 "},
        {"an 811E2's first cell", fixtures::boot_file(1), 0xF800, 5, false, " $F800 "},
        {"an 811E2's last cell", fixtures::boot_file(1), 0xFFFC, 8, false, " $FFFF "},
        {"external RAM", fixtures::boot_file(1), 0x8000, 5, false, ""},
        {"the block's address byte", fixtures::boot_file(1), 0xB600, 3, false, ""},
        {"through an EEPROM boot program", eeprom_boot_file("B600-B7FF"), 0xB600, 5, false, ""},
    };
    for (const Case& c : cases) {
        int error = failed_block_load(c.boot, c.address, c.fails_at, c.missing);
        ASSERT_NE(error, 0) << c.what << "\n" << screen();
        if (c.hint[0] == '\0') {
            EXPECT_EQ(row_of("EEPROM"), 0) << c.what << "\n" << screen();
            continue;
        }
        std::string hint = c.hint + std::string(c.address >= 0xF800 ? e2 : b600);
        EXPECT_EQ(row_of(hint), error + 1) << c.what << "\n" << screen();
    }
}

TEST_F(Load, ACellThatKeptItsByteThroughTheComplementIsNamed) {
    // The boot programs store a byte's complement first; a cell that kept
    // the byte through it echoes the complement. (The scripted target's
    // wrong echo is the complement of its byte.)
    struct Case {
        const char* what;
        std::string boot;
        word address;          // of the block {0x86, 0x58, 0x20, 0xFE}
        std::size_t fails_at;  // image byte whose echo is wrong: 5 is the first data byte
        bool missing;          // no echo from there on, instead
        const char* hint;      // the line under the error; empty: none
    } cases[] = {
        {"first byte at $8000", fixtures::boot_file(1), 0x8000, 5, false,
         " $8000 kept $86 through a store of $79: no RAM there?"},
        {"third byte at $2000", fixtures::boot_file(1), 0x2000, 7, false,
         " $2002 kept $20 through a store of $DF: no RAM there?"},
        {"EEPROM at $B600: its own line", fixtures::boot_file(1), 0xB600, 5, false,
         " $B600 is the chip's EEPROM: VK_EE8.S19 or VK_EE49.S19 programs it"},
        {"the block's address byte", fixtures::boot_file(1), 0x8000, 3, false, ""},
        {"no echo at $8000", fixtures::boot_file(1), 0x8000, 5, true, ""},
        {"through an EEPROM boot program", eeprom_boot_file("B600-B7FF"), 0x00B0, 5, false, ""},
    };
    for (const Case& c : cases) {
        int error = failed_block_load(c.boot, c.address, c.fails_at, c.missing);
        ASSERT_NE(error, 0) << c.what << "\n" << screen();
        if (c.hint[0]) {
            EXPECT_EQ(row_of(c.hint), error + 1) << c.what << "\n" << screen();
        } else {
            EXPECT_EQ(row_of("kept"), 0) << c.what << "\n" << screen();
        }
        if (c.address != 0xB600) {
            EXPECT_EQ(row_of("EEPROM"), 0) << c.what << "\n" << screen();
        }
    }
}

TEST_F(Load, EepromStartSendsTheBootRomOneZero) {
    // After the reset's break and the quiet line, the one byte $00 at the
    // bootstrap rate, and a line that says so.
    start(TargetOptions{}, fixtures::boot_file(1));
    clock::time_point began = clock::now();
    start_eeprom();
    target_->stop();
    std::vector<protocol_test::Received> got = target_->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 0x00);
    EXPECT_EQ(got[0].baud, 1200u);
    EXPECT_GE(got[0].at - began, std::chrono::milliseconds(100)) << "the line was quiet first";
    int prompt = row_of(" Reset your 68HC11 now with MODA & MODB connected to Ground ...");
    ASSERT_NE(prompt, 0) << screen();
    EXPECT_EQ(row_of(" Sent $00: the boot ROM now runs the program in the chip's EEPROM"), prompt + 1) << screen();
    EXPECT_NE(screen().find(" EEPROM start ─────"), std::string::npos) << screen();
    EXPECT_EQ(row_of("Loading file"), 0) << screen();
}

TEST_F(Load, UnansweredTerminatorStillReadsTheEntryAddress) {
    TargetOptions o = boot_program();
    o.echo_terminator = false;
    o.entry_delay = std::chrono::milliseconds(1300);
    start(o, fixtures::boot_file(1), fixtures::worked_example);
    EXPECT_EQ(download_user_fast(), 7);
    clock::time_point end = clock::now();
    target_->stop();
    std::vector<protocol_test::Received> got = target_->received();
    ASSERT_EQ(got.size(), 8u);
    double waited = std::chrono::duration<double>(end - got.back().at).count();
    EXPECT_GE(waited, 1.3);
    EXPECT_LT(waited, 3.0);
    EXPECT_NE(row_of("execute from entry: 0100"), 0) << screen();
}

TEST_F(Load, EmptyProgramSendsOnlyTheEntryAddress) {
    start(boot_program(), fixtures::boot_file(1), "S00600004844521B\nS903C000" "3C\n");
    EXPECT_EQ(download_user_fast(), 2);
    target_->stop();
    EXPECT_EQ(target_->bytes(), (bytes{0xC0, 0x00, 0x00}));
}

TEST_F(Load, ImageOverSixtyFourKilobytesIsRefused) {
    // 1873 records of 32 bytes make an image of 2 + 1873 * 35 = 65557 bytes
    // (more than the memory holds, but a file may write the same cells
    // again); the figure shown is the image's, not half the file's length.
    std::string user;
    for (int i = 0; i < 1873; ++i) user += fixtures::s1(0x8000, fixtures::program(32));
    user += fixtures::s9(0x8000);
    start(boot_program(), fixtures::boot_file(1), user);
    EXPECT_EQ(download_user_fast(), 0);
    EXPECT_NE(row_of(" Error User-Program too big 65557 Bytes"), 0) << screen();
    EXPECT_EQ(row_of("Converting"), 0);
}

TEST_F(Load, WholeRunBootThenUserProgram) {
    TargetOptions o;
    o.entry_reply = {0x20, 0x00};
    start(o, fixtures::boot_file(40), fixtures::srecord_file(100, 0x2000, 0x2000));
    ASSERT_EQ(download_boot(), 256);
    EXPECT_EQ(download_user_fast(), 2 + 3 * 35 + 7);
    target_->stop();
    std::vector<protocol_test::Received> got = target_->received();
    std::size_t user = target_->user_phase_start();
    ASSERT_EQ(user, 257u);
    ASSERT_EQ(got.size(), user + 2 + 3 * 35 + 7 + 1);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].baud, i < user ? 1200u : 9600u) << i;
    EXPECT_NE(row_of("execute from entry: 2000"), 0) << screen();
    // An E-series chip starts the boot program only after four idle
    // character times at the bootstrap rate (33 ms at 1200 baud).
    EXPECT_GE(got[user].at - got[user - 1].at, std::chrono::microseconds(4 * 8333));
}

TEST_F(Load, KeysOtherThanEscAreIgnored) {
    start(boot_program(), fixtures::boot_file(1), fixtures::worked_example);
    pc::testing::push_keys({'x', 0x3B00, 0x1C0D, ' ', 0x4800, 'q', '1', 0x011A});
    EXPECT_EQ(download_user_fast(), 7);
    EXPECT_EQ(kbhit(), 0);
}

// ---- /f: the rates the board's SCI makes ----

// What read_arguments makes of `/x8.0 <fast>`: E = 2 MHz, then the /f switch.
void set_fast_8mhz(const char* fast) {
    set_crystal_8mhz();
    target_e_clock = 2000000;
    char program[] = "varnok";
    std::string text = fast;
    char* argv[] = {program, text.data(), nullptr};
    read_fast_switches(2, argv);
}

void clear_fast() {
    fast_flag = 0;
    fast_boot_rate = fast_appl_rate = 0;
}

// A header that claims what the boot program holds.
std::string boot_file_holding(int count) {
    std::string header = std::string(STREAM_MARKER) + ":" + std::to_string(count);
    return fixtures::record('0', 0, std::vector<byte>(header.begin(), header.end())) + fixtures::s1(0, {0x01}) +
           fixtures::s9(0);
}

// Both loads of /f on the wire: the $FF and the boot bytes at E/256 (7812
// asked for 7812.5), the rate byte $00 for E/16, the image at 125000.
TEST_F(Load, FastLoadsRunAtTheRatesOfTheBoardsSci) {
    TargetOptions o;
    o.entry_reply = {0x20, 0x00};
    start(o, fixtures::boot_file(40), fixtures::srecord_file(100, 0x2000, 0x2000));
    set_fast_8mhz("/f");
    ASSERT_EQ(download_boot(), 256);
    EXPECT_NE(row_of(" COM1: 7812.5 Baud, 8 Databits, 1 Stopbit, No parity"), 0) << screen();
    EXPECT_EQ(download_user_fast(), 2 + 3 * 35 + 7);
    EXPECT_NE(row_of(" COM1: 125000 Baud, 8 Databits, 1 Stopbit, No parity"), 0) << screen();
    target_->stop();
    std::vector<protocol_test::Received> got = target_->received();
    std::size_t user = target_->user_phase_start();
    ASSERT_EQ(user, 257u);
    EXPECT_EQ(got[41].value, 0x00) << "the rate byte: BAUD for E/16";
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].baud, i < user ? 7812u : 125000u) << i;
    clear_fast();
}

// With /f the user load's window is what the header claims, past
// ECHO_WINDOW_MAX and never beyond: behind a 16 ms latency timer, which
// holds 200 characters at 125000 baud, the bytes outstanding reach the
// claim and stop there.
TEST_F(Load, FastWindowFollowsTheHeaderNeverPastIt) {
    for (int claim : {63, 10}) {
        SCOPED_TRACE(claim);
        TargetOptions o = behind_a_latency_timer();
        o.tick = std::chrono::milliseconds(16);
        start(o, boot_file_holding(claim), fixtures::srecord_file(500, 0x2000, 0x2000));
        set_fast_8mhz("/f");
        word size = static_cast<word>(image_of(500).size() - 1);
        EXPECT_EQ(download_user_fast(), size) << screen();
        target_->stop();
        EXPECT_EQ(target_->bytes(), image_of(500));
        EXPECT_EQ(most_outstanding(*target_), static_cast<std::size_t>(claim));
        clear_fast();
    }
}

// A boot program that programs EEPROM takes no echo's time while a cell
// takes its 10 ms, so without /f too its load keeps to what its header
// claims, where another boot program's window grows with the time since
// the last echo: behind a 16 ms latency timer, at 9600 baud.
TEST_F(Load, EepromBootProgramsWindowIsItsClaimWithoutFastToo) {
    struct Case {
        const char* header;
        bool held;
    };
    for (const Case& c : {Case{"VK_EE8.S19 VK-STREAM:16 VK-EEPROM:B600-B7FF", true}, Case{"VK_X.S19 VK-STREAM:16", false}}) {
        SCOPED_TRACE(c.header);
        TargetOptions o = behind_a_latency_timer();
        o.tick = std::chrono::milliseconds(16);
        const std::string header = c.header;
        start(o,
              fixtures::record('0', 0, std::vector<byte>(header.begin(), header.end())) + fixtures::s1(0, {0x01}) +
                  fixtures::s9(0),
              fixtures::srecord_file(500, 0xB600, 0xB600));
        word size = static_cast<word>(image_of(500).size() - 1);
        EXPECT_EQ(download_user_fast(), size) << screen();
        target_->stop();
        if (c.held)
            EXPECT_EQ(most_outstanding(*target_), 16u);
        else
            EXPECT_GT(most_outstanding(*target_), 16u);
    }
}

// A boot program that says VK-ROW:16 gets its blocks at rows: 100 bytes
// from $B605 in records of 32 go as the row's tail, five whole rows, and
// the rest; one without the marker gets a block a record.
TEST_F(Load, RowBootProgramsGetTheirBlocksAtRows) {
    const bytes data = fixtures::program(100);
    auto block = [&](word address, std::size_t from, std::size_t n) {
        bytes b{static_cast<byte>(n + 2), static_cast<byte>(address >> 8), static_cast<byte>(address)};
        b.insert(b.end(), data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + n));
        return b;
    };
    struct Case {
        const char* header;
        std::vector<std::pair<word, std::size_t>> blocks;  // address, length, from the first byte on
    } cases[] = {
        {"VK_EE8.S19 VK-STREAM:17 VK-ROW:16 VK-EEPROM:B600-B7FF", {{0xB605, 11}, {0xB610, 80}, {0xB660, 9}}},
        {"VK_EE8.S19 VK-STREAM:16 VK-EEPROM:B600-B7FF", {{0xB605, 32}, {0xB625, 32}, {0xB645, 32}, {0xB665, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string header = c.header;
        TargetOptions o = boot_program();
        o.entry_reply = {0xB6, 0x05};
        start(o,
              fixtures::record('0', 0, std::vector<byte>(header.begin(), header.end())) + fixtures::s1(0, {0x01}) +
                  fixtures::s9(0),
              fixtures::srecord_file(100, 0xB605, 0xB605));
        bytes want{0xB6, 0x05};
        std::size_t from = 0;
        for (const auto& [address, n] : c.blocks) {
            bytes b = block(address, from, n);
            want.insert(want.end(), b.begin(), b.end());
            from += n;
        }
        want.push_back(0x00);
        EXPECT_EQ(download_user_fast(), static_cast<word>(want.size() - 1)) << screen();
        target_->stop();
        EXPECT_EQ(target_->bytes(), want);
    }
}

using namespace fake_rate_drivers;

struct RateDriverFor {
    explicit RateDriverFor(const pc::RateDriver* d) { pc::use_rate_driver(d); }
    ~RateDriverFor() { pc::use_rate_driver(nullptr); }
};

// What a child that ended through usage() printed after the box.
void print_reports_at_exit() {
    for (const std::string& line : pc::testing::reports_after_exit()) std::fprintf(stderr, "%s\n", line.c_str());
}

ScriptedTarget* dying_target;
void report_at_exit();

// A rate the line makes more than 2 % off the board's is refused before a
// byte is sent: the usage box, and after it one line with the device, the
// load, the rates and the fix. The bootstrap's is looked at first.
TEST_F(Load, FastRatesTheDeviceCannotMakeAreRefusedBeforeAByteIsSent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        const pc::RateDriver* driver;
        const char* fast;
        const char* box;
        const char* line;  // after "COM1 (<device>) makes "
    };
    const Case cases[] = {
        {"an adapter's table makes 128000 of 125000", &fixed_table, "/f",
         "COM1 cannot make the user load rate: see below !",
         "128000 baud when asked 125000 for the user load \\(the board's SCI: 125000, 2.4 % off\\): "
         "use a lower /fRATE, another adapter, or no /f"},
        {"and 9600 of 7812", &fixed_table_without_7812, "/f", "COM1 cannot make the bootstrap rate: see below !",
         "9600 baud when asked 7812 for the bootstrap \\(the board's SCI: 7812.5, 22.9 % off\\): "
         "use another adapter, or no /f"},
        {"an 8250 makes 57600 of 62500", &legacy_8250, "/f62500",
         "COM1 cannot make the user load rate: see below !",
         "57600 baud when asked 62500 for the user load \\(the board's SCI: 62500, 7.8 % off\\): "
         "use a lower /fRATE, another adapter, or no /f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateDriverFor driver(c.driver);
        start(TargetOptions{}, fixtures::boot_file(40), fixtures::worked_example);
        set_fast_8mhz(c.fast);
        dying_target = target_.get();
        EXPECT_EXIT(
            {
                std::atexit(report_at_exit);
                std::atexit(print_reports_at_exit);
                download_boot();
            },
            ::testing::ExitedWithCode(EXIT_FATAL),
            // The child's target has a pseudo-terminal of its own.
            std::string("COM1 \\(/dev/pts/[0-9]+\\) makes ") + c.line + "\ntarget got 0 bytes\n.*Error : " + c.box);
        clear_fast();
    }
}

// Where the driver's answer is within 2 % (an 8250's 7680 for 7812, 1.7 %
// off; 62500 from a table that has it), or the load it is off for is not
// asked (no /a), the run goes on, the line left at the bootstrap's rate and
// nothing sent yet.
TEST_F(Load, FastRatesWithinTwoPercentPass) {
    struct Case {
        const char* what;
        const pc::RateDriver* driver;
        const char* fast;
        bool user;
        long line_rate;
    } cases[] = {
        {"an 8250, the bootstrap alone", &legacy_8250, "/f", false, 7680},
        {"an 8250 that cannot make the user load's 62500, without /a", &legacy_8250, "/f62500", false, 7680},
        {"a table that has 62500", &fixed_table, "/f62500", true, 7812},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateDriverFor driver(c.driver);
        start(TargetOptions{}, fixtures::boot_file(40), c.user ? fixtures::worked_example : "");
        set_fast_8mhz(c.fast);
        start_fast_line();
        EXPECT_EQ(sisr_line_rate(), c.line_rate);
        target_->stop();
        EXPECT_EQ(target_->bytes().size(), 0u);
        EXPECT_TRUE(pc::testing::reports_after_exit().empty());
        clear_fast();
    }
}

// ---- /p: the reset through the modem lines ----

// What varnok asks of the device's modem lines, as the line levels change:
// a pseudo-terminal has none, so the driver's calls are taken here (the
// seam of pc/host_serial.h), each change with its time.
struct LINE_CHANGE {
    int line;  // TIOCM_DTR or TIOCM_RTS
    bool up;
    int request;  // changes in one request to the driver share it
    clock::time_point at;
};
std::vector<LINE_CHANGE> line_changes;
int line_levels = 0;
int requests = 0;

void set_lines(int, int lines) {
    ++requests;
    for (int line : {TIOCM_DTR, TIOCM_RTS}) {
        bool up = (lines & line) != 0;
        if (((line_levels & line) != 0) == up) continue;
        line_levels ^= line;
        line_changes.push_back({line, up, requests, clock::now()});
    }
}
const pc::ModemDriver recording_modem{&set_lines};

struct ModemDriverFor {
    explicit ModemDriverFor(const pc::ModemDriver* d) {
        pc::use_modem_driver(d);
        line_levels = 0;  // the fake's device starts with both lines down
    }
    ~ModemDriverFor() {
        pc::use_modem_driver(nullptr);
        reset_line = mode_line = LINE_NONE;
    }
};

// RESET alone is asserted (the mode line released: with the cross-coupled
// wiring two asserted lines pull nothing) and held 100 ms; then the mode
// line is asserted as RESET is released, in one request to the driver
// (changes within one are in the fake's order, DTR first), and released
// 20 ms after it;
// a line /p does not name is left alone. From the lines as the port's
// set-up leaves them (both asserted) and from released ones. Then the
// bootstrap load follows the break as ever, its $FF after the last change.
TEST_F(Load, ResetThroughTheModemLinesPulsesThemInTheOrderOfABootstrapReset) {
    constexpr int DTR = TIOCM_DTR, RTS = TIOCM_RTS;
    struct Case {
        const char* what;
        MODEM_LINE reset, mode;
        bool released;                              // the lines before the reset
        std::vector<std::pair<int, bool>> changes;  // in order
        int hold_from;                              // the change that starts RESET alone; -1: the call
        int release;                                // RESET's release
        int mode_up;                                // the mode line's assertion; -1: none
    } cases[] = {
        {"/pRTS,DTR as opened", LINE_RTS, LINE_DTR, false, {{DTR, false}, {DTR, true}, {RTS, false}, {DTR, false}}, 0, 2, 1},
        {"/pRTS,DTR released", LINE_RTS, LINE_DTR, true, {{RTS, true}, {DTR, true}, {RTS, false}, {DTR, false}}, 0, 2, 1},
        {"/pDTR,RTS as opened", LINE_DTR, LINE_RTS, false, {{RTS, false}, {DTR, false}, {RTS, true}, {RTS, false}}, 0, 1, 2},
        {"/pDTR released", LINE_DTR, LINE_NONE, true, {{DTR, true}, {DTR, false}}, 0, 1, -1},
        {"/pRTS as opened", LINE_RTS, LINE_NONE, false, {{RTS, false}}, -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModemDriverFor driver(&recording_modem);
        start(TargetOptions{}, fixtures::boot_file(40));
        if (c.released) {
            sisr_dtr(0);
            sisr_rts(0);
        }
        line_changes.clear();
        reset_line = c.reset;
        mode_line = c.mode;
        clock::time_point asked = clock::now();
        EXPECT_EQ(download_boot(), 256) << screen();
        ASSERT_EQ(line_changes.size(), c.changes.size());
        for (std::size_t i = 0; i < c.changes.size(); ++i) {
            EXPECT_EQ(line_changes[i].line, c.changes[i].first) << i;
            EXPECT_EQ(line_changes[i].up, c.changes[i].second) << i;
        }
        clock::time_point held = c.hold_from < 0 ? asked : line_changes[c.hold_from].at;
        clock::time_point released = line_changes[c.release].at;
        EXPECT_GE(released - held, std::chrono::milliseconds(100));
        if (c.mode != LINE_NONE) {
            // The mode line goes low as RESET is released, in one request.
            EXPECT_EQ(line_changes[c.mode_up].request, line_changes[c.release].request);
            EXPECT_GE(line_changes.back().at - released, std::chrono::milliseconds(20));
        }
        target_->stop();
        std::vector<protocol_test::Received> got = target_->received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].value, 0xFF);
        EXPECT_GT(got[0].at, line_changes.back().at);
    }
}

// Without /p the lines stay as the port's set-up left them.
TEST_F(Load, WithoutResetLinesTheModemLinesAreLeftAlone) {
    ModemDriverFor driver(&recording_modem);
    start(TargetOptions{}, fixtures::boot_file(40));
    line_changes.clear();
    EXPECT_EQ(download_boot(), 256) << screen();
    EXPECT_TRUE(line_changes.empty());
}

// ---- chat mode after the loads ----

// A key pressed at a set time after construction, through the machine's
// service loop; it first notes the chat window's first interior cell.
class TimedKey {
public:
    TimedKey(std::chrono::milliseconds after, int key) : due_(pc::events::clock::now() + after), key_(key) {
        id_ = pc::events::add({[] { return -1; }, [this](pc::events::time_point now) { fire(now); },
                               [this] { return fired_ ? pc::events::never : due_; }});
    }
    ~TimedKey() { pc::events::remove(id_); }
    TimedKey(const TimedKey&) = delete;
    TimedKey& operator=(const TimedKey&) = delete;
    bool fired() const { return fired_; }
    byte first_cell() const { return first_cell_; }
    // The CHAT window's first interior row, from its first cell on.
    const std::string& first_row() const { return first_row_; }

private:
    void fire(pc::events::time_point now) {
        if (fired_ || now < due_) return;
        fired_ = true;
        first_cell_ = pc::testing::cell_char(3, 4);  // the CHAT window's interior starts at (3, 4)
        first_row_ = pc::testing::screen_row_cp437(4).substr(2);
        pc::testing::push_key(key_);
    }
    pc::events::time_point due_;
    int key_;
    int id_;
    bool fired_ = false;
    byte first_cell_ = 0;
    std::string first_row_;
};

TEST_F(Load, ChatRightAfterTheBootLoadShowsNothingOfIt) {
    // The last echo of the bootstrap load comes back a character time after
    // download_boot returns; chat mode must not show it, at another rate
    // (9600) or at the bootstrap's own (1200), where it is waited for.
    for (word chat_divisor : {12, 96}) {
        SCOPED_TRACE(chat_divisor);
        TargetOptions o;
        o.paced = true;
        start(o, fixtures::boot_file(100));
        ASSERT_EQ(download_boot(), 256);
        arg_chat_baudrate = chat_divisor;
        std::snprintf(sbaud, sizeof sbaud, "%u", 115200u / chat_divisor);
        TimedKey esc(std::chrono::milliseconds(300), 0x011B);
        chat_mode(CHAT_AFTER_BOOT_LOAD);
        ASSERT_TRUE(esc.fired());
        EXPECT_EQ(esc.first_cell(), ' ') << "a leftover byte of the load was shown";
        target_->stop();
        EXPECT_EQ(target_->bytes().size(), 257u) << "ESC sends nothing";
        EXPECT_EQ(target_->received().back().baud, 1200u);
    }
}

TEST_F(Load, ChatAfterTheEepromStartKeepsWhatTheProgramSentAtOnce) {
    // A program that greets the moment it runs, at the bootstrap rate: chat
    // mode shows it from its first byte, though it came before the window.
    TargetOptions o;
    const std::string greeting = "EEPROM here";
    o.eeprom_program_says.assign(greeting.begin(), greeting.end());
    start(o, fixtures::boot_file(1));
    start_eeprom();
    delay(50);  // the greeting is in before chat mode begins
    arg_chat_baudrate = arg_boot_baudrate;
    std::snprintf(sbaud, sizeof sbaud, "1200");
    TimedKey esc(std::chrono::milliseconds(300), 0x011B);
    chat_mode(CHAT_AFTER_EEPROM_START);
    ASSERT_TRUE(esc.fired());
    EXPECT_EQ(esc.first_row().substr(0, greeting.size()), greeting) << esc.first_row();
}

// ---- ESC ends the run ----

// What a child that ended through usage() leaves for the test to see: the
// bytes its target received and the usage box's error line, on stderr.
void report_at_exit() {
    dying_target->stop();
    std::fprintf(stderr, "target got %zu bytes\n", dying_target->bytes().size());
    for (int row = 1; row <= 25; ++row) {
        std::string text = pc::testing::screen_row(row);
        if (text.find("Error") != std::string::npos) std::fprintf(stderr, "%s\n", text.c_str());
    }
}

TEST_F(Load, EscDuringTheUserLoadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start(boot_program(), fixtures::boot_file(1), fixtures::worked_example);
    // Four keys are read during the conversion, one per block byte; then
    // one per byte sent: ESC comes with the third.
    pc::testing::push_keys({'a', 'b', 'c', 'd', 'e', 'f', 0x011B});
    dying_target = target_.get();
    EXPECT_EXIT(
        {
            std::atexit(report_at_exit);
            download_user_fast();
        },
        ::testing::ExitedWithCode(EXIT_LOAD_FAILED),
        "target got 2 bytes\n.*Error : Program was aborted just when the fun began !");
}

TEST_F(Load, EscWhileWaitingForTheResetTargetAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TargetOptions o;
    o.reset_bytes = false;  // the user has not reset the board yet
    start(o, fixtures::boot_file(100));
    pc::testing::push_keys({'x', 0x011B});
    dying_target = target_.get();
    EXPECT_EXIT(
        {
            std::atexit(report_at_exit);
            download_boot();
        },
        ::testing::ExitedWithCode(EXIT_LOAD_FAILED),
        "target got 0 bytes\n.*Error : Program was aborted just when the fun began !");
}

}  // namespace
