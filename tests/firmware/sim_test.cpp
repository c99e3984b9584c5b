// The boot programs and examples on the simulated board, with the PC's half
// of the loads played as the downloader plays it: every byte echoed, the
// user program where its S-records put it, the reset vector reported back,
// and each example doing its job after the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pc_side.h"
#include "sim_session.h"
#include "srec.h"
#include "trace.h"

namespace {

using namespace std::chrono;
using namespace fwtest;

struct Crystal {
    const char* name;
    const char* xtal;           // hc11sim --xtal
    unsigned boot_rate;         // the boot loader's rate
    unsigned fast_rate;         // the fast load's rate
    std::uint8_t rate_byte;     // BAUD for the fast load, sent behind the boot program
    unsigned e256_rate;         // E/256: the boot loader's rate when its $FF comes whole
    unsigned e16_rate;          // E/16: the SCI's fastest (BAUD $00)
    const char* boot;           // the boot program
    const char* suffix;         // of the examples built for this crystal
    double rti_ms;              // real-time interrupt period (2^16 E cycles)
    const char* slow_xtal;      // the same board 4 % slow
};

void PrintTo(const Crystal& c, std::ostream* os) { *os << c.name; }

const Crystal crystals[] = {
    {"Xtal8MHz", "8.0", 1200, 9600, 0x30, 7812, 125000, "VK_8MHZ", "", 65536 / 2000.0, "7.68"},
    {"Xtal4M9152", "4.9152", 4800, 19200, 0x02, 4800, 76800, "VK_49152", "49", 65536 / 1228.8, "4.718592"},
};

std::string firmware(const std::string& name) { return std::string(FW_SOURCE_DIR) + "/" + name + ".S19"; }

class Board : public testing::TestWithParam<Crystal> {
protected:
    std::unique_ptr<SimSession> start(SimOptions options = {}, const char* xtal = nullptr,
                                      unsigned boot_rate = 0) {
        options.xtal = xtal ? xtal : GetParam().xtal;
        return std::make_unique<SimSession>(HC11SIM, options, boot_rate ? boot_rate : GetParam().boot_rate);
    }

    // The bootstrap load of the crystal's boot program; the session is
    // left at the fast rate, or at `rate` with `rate_byte` sent for it.
    // False when it failed.
    bool boot(SimSession& line, unsigned rate = 0, std::optional<std::uint8_t> rate_byte = std::nullopt) {
        const auto boot = s1_bytes(read_srecords(firmware(GetParam().boot)));
        const BootResult b = bootstrap_load(line, boot, rate_byte.value_or(GetParam().rate_byte));
        EXPECT_EQ(b.error, "") << line.log();
        EXPECT_EQ(b.count, 256u);
        if (!b.error.empty()) return false;
        // Time for the boot program to follow the boot loader's last echo
        // onto the new rate: a PC that sends earlier is lost on the target.
        std::this_thread::sleep_for(milliseconds(5));
        line.set_rate(rate ? rate : GetParam().fast_rate);
        return true;
    }

    // Both loads of `user` through the crystal's boot program; the
    // session is left at the fast rate with the entry read back.
    FastResult load(SimSession& line, const std::vector<Record>& user) {
        if (!boot(line)) return {};
        const FastResult f = fast_load(line, load_image(user));
        EXPECT_EQ(f.error, "") << line.log();
        EXPECT_EQ(f.count, load_image(user).size());
        EXPECT_EQ(f.end_echo, 0x00) << "the final 0 must be echoed too";
        return f;
    }

    // Sends `image` a byte at a time, each once the echo of the one before
    // is in; the echoes, as far as they came.
    static std::vector<std::uint8_t> echoes_one_by_one(SimSession& line, const std::vector<std::uint8_t>& image) {
        std::vector<std::uint8_t> echoes;
        for (std::uint8_t b : image) {
            line.send(b);
            const auto echo = line.receive(milliseconds(1000));
            if (!echo) {
                ADD_FAILURE() << "no echo for image byte " << echoes.size() + 1 << "\n" << line.log();
                break;
            }
            echoes.push_back(*echo);
        }
        return echoes;
    }

    static void expect_in_memory(const std::vector<std::uint8_t>& dump, const std::vector<Record>& user) {
        ASSERT_EQ(dump.size(), 65536u);
        for (const auto& [address, value] : memory_of(user))
            EXPECT_EQ(dump[address], value) << "at " << std::hex << address;
    }
};

TEST_P(Board, LoadsLedWhereItsRecordsSayAndItBlinksPortA) {
    const auto user = read_srecords(firmware(std::string("LED") + GetParam().suffix));
    SimOptions options;
    options.auto_normal_ms = 200;   // the board's user presses reset
    auto line = start(options);
    const FastResult f = load(*line, user);
    ASSERT_EQ(f.entry, entry_of(user));
    std::this_thread::sleep_for(milliseconds(200 + 1000));
    line->stop();

    const auto dump = line->dump();
    expect_in_memory(dump, user);
    EXPECT_EQ(dump[0xFFFE] << 8 | dump[0xFFFF], *entry_of(user));

    // A light runs over PA3-PA7, 100 ms a step.
    const auto writes = port_writes(line->trace(), "A", after_last_normal_reset);
    ASSERT_GE(writes.size(), 6u) << line->log();
    const std::uint8_t run[] = {0x08, 0x10, 0x20, 0x40, 0x80, 0x40, 0x20, 0x10};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(writes[i].value, run[i]) << "step " << i;
    for (std::size_t i = 1; i < writes.size(); ++i)
        EXPECT_NEAR(writes[i].ms - writes[i - 1].ms, 100.0, 3.0) << "step " << i;
}

TEST_P(Board, ReportsTheResetVectorAUserBlockLeavesAndUsesNoRamBehindItsCode) {
    // Blocks in the lower external RAM, under the boot ROM's addresses, in
    // the internal RAM the boot program leaves free, one with an address
    // and no data, and one that sets the reset vector against the entry.
    const auto user = parse_srecords(
        "S00600004844521B\n"
        "S1082000DEADBEEF425D\n"
        "S1033000CC\n"
        "S107BF8001020304AF\n"
        "S10600FCA5A55A59\n"
        "S105FFFE1234B7\n"
        "S9032000DC\n");
    auto line = start();
    const FastResult f = load(*line, user);
    EXPECT_EQ(f.entry, 0x1234) << "the address sent back is what $FFFE/$FFFF hold";
    line->stop();
    expect_in_memory(line->dump(), user);
}

TEST_P(Board, EchoesWhatEachCellTookSoAStoreThatDidNotTakeComesBackDifferent) {
    // Internal RAM behind the boot program and external RAM take their
    // bytes; the EEPROM (plain stores do not program it) and $0400, where
    // an A-series chip has nothing, answer with what they hold: $FF.
    const auto user = parse_srecords(
        "S10600FCA5A55A59\n"
        "S106B60086557EEA\n"
        "S1082000DEADBEEF425D\n"
        "S10504001234B0\n"
        "S9032000DC\n");
    auto taken = [](std::uint16_t address, std::uint8_t value) -> std::uint8_t {
        const bool eeprom = address >= 0xB600 && address < 0xB800;
        return eeprom || address == 0x0400 || address == 0x0401 ? 0xFF : value;
    };
    std::vector<std::uint8_t> expected = {0x20, 0x00};
    for (const Record& r : user) {
        if (r.type != '1') continue;
        expected.push_back(static_cast<std::uint8_t>(r.data.size() + 2));
        expected.push_back(static_cast<std::uint8_t>(r.address >> 8));
        expected.push_back(static_cast<std::uint8_t>(r.address));
        for (std::size_t i = 0; i < r.data.size(); ++i)
            expected.push_back(taken(static_cast<std::uint16_t>(r.address + i), r.data[i]));
    }

    auto line = start();
    ASSERT_TRUE(boot(*line));
    line->clear();
    const std::vector<std::uint8_t> echoes = echoes_one_by_one(*line, load_image(user));
    ASSERT_EQ(echoes.size(), load_image(user).size());
    EXPECT_EQ(echoes, expected);
    // The load goes on as before: the final 0 and the reset vector.
    line->send(0x00);
    EXPECT_EQ(line->receive(milliseconds(1000)), std::optional<std::uint8_t>(0x00));
    EXPECT_EQ(line->receive(milliseconds(1000)), std::optional<std::uint8_t>(0x20));
    EXPECT_EQ(line->receive(milliseconds(1000)), std::optional<std::uint8_t>(0x00));
    line->stop();
    const auto dump = line->dump();
    EXPECT_EQ(dump[0xB600], 0xFF);
    EXPECT_EQ(dump[0x2000], 0xDE);
}

TEST_P(Board, ACellThatHoldsTheByteButTakesNoStoreNeverEchoesIt) {
    // An address with nothing behind it reads $FF, and so does an erased
    // EEPROM cell: a $FF sent there must not come back as $FF. Each cell
    // first gets the byte's complement; one that does not take it echoes
    // what it holds, or the complement where that is the byte. RAM takes
    // both, whatever the value.
    struct Cell {
        const char* what;
        std::uint16_t address;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> with_ram, with_none;  // the echoes, --memory ram and none
    };
    const std::vector<std::uint8_t> ff16(16, 0xFF), zero16(16, 0x00);
    const Cell cells[] = {
        {"16 x $FF at $8000", 0x8000, ff16, ff16, zero16},
        {"other bytes at $8010", 0x8010, {0x00, 0x5A, 0xA5}, {0x00, 0x5A, 0xA5}, {0xFF, 0xFF, 0xFF}},
        {"$FF into the erased EEPROM", 0xB600, {0xFF, 0x86}, {0x00, 0xFF}, {0x00, 0xFF}},
        {"internal RAM behind the boot program", 0x00FC, {0xFF, 0x00, 0x55, 0xAA}, {0xFF, 0x00, 0x55, 0xAA},
         {0xFF, 0x00, 0x55, 0xAA}},
    };
    std::vector<Record> user;
    for (const Cell& c : cells) user.push_back(Record{'1', c.address, c.data, ""});
    user.push_back(Record{'9', 0x00FC, {}, ""});
    for (const char* memory : {"ram", "none"}) {
        SCOPED_TRACE(std::string("--memory ") + memory);
        SimOptions options;
        options.extra = {"--memory", memory};
        auto line = start(options);
        ASSERT_TRUE(boot(*line));
        line->clear();
        const std::vector<std::uint8_t> echoes = echoes_one_by_one(*line, load_image(user));
        line->stop();
        ASSERT_EQ(echoes.size(), load_image(user).size());
        std::size_t at = 2;  // behind the entry
        for (const Cell& c : cells) {
            at += 3;  // the block's length and address are echoed as sent
            const auto& want = std::string(memory) == "ram" ? c.with_ram : c.with_none;
            EXPECT_EQ(std::vector<std::uint8_t>(echoes.begin() + static_cast<long>(at),
                                                echoes.begin() + static_cast<long>(at + c.data.size())),
                      want)
                << c.what;
            at += c.data.size();
        }
    }
}

// What the boot program's S0 header says it holds: VK-STREAM:N.
std::size_t holds(const std::string& boot) {
    for (const Record& r : read_srecords(firmware(boot))) {
        if (r.type != '0') continue;
        const std::string text(r.data.begin(), r.data.end());
        const std::size_t at = text.find("VK-STREAM:");
        if (at != std::string::npos) return std::stoul(text.substr(at + 10));
    }
    return 0;
}

TEST_P(Board, TakesTheLoadBackToBackAsFarAsItsHeaderSaysOnABoard4PercentSlow) {
    // A PC at the nominal rate keeps as many bytes outstanding as the header
    // allows; the board's SCI, 4 % slow, echoes more slowly than they come,
    // so the backlog fills its ring over some 1600 bytes and stays there.
    const std::size_t window = holds(GetParam().boot);
    ASSERT_GE(window, 32u) << "the header counts the ring";
    std::vector<Record> user;
    std::uint32_t seed = 12345;
    for (std::uint32_t address = 0x2000; address < 0x2000 + 10 * 250; address += 250) {
        Record r{'1', address, {}, ""};
        for (int i = 0; i < 250; ++i) r.data.push_back(static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16));
        user.push_back(r);
    }
    user.push_back(Record{'9', 0x2000, {}, ""});

    auto line = start({}, GetParam().slow_xtal);
    ASSERT_TRUE(boot(*line));
    const FastResult f = stream_load(*line, load_image(user), window);
    line->stop();
    for (const TraceEvent& e : line->trace())
        EXPECT_NE(e.count("event") ? e.at("event") : "", "sci_overrun") << "at " << e.at("t_ms") << " ms, " << f.count << " bytes sent";
    ASSERT_EQ(f.error, "") << line->log();
    EXPECT_EQ(f.end_echo, 0x00);
    EXPECT_EQ(f.entry, 0x2000);
    expect_in_memory(line->dump(), user);
}

// At E/16, the fastest rate the SCI makes (125000 baud at 8 MHz, 76800 at
// 4.9152 MHz), a character lasts 160 E cycles. The bootstrap at E/256 (the
// $FF arrives whole, so the boot loader keeps that rate), then 16 KiB in
// 32-byte records back to back, as far ahead as the header says: the boot
// program takes every byte, none is lost to an overrun, and every one lands
// where its record puts it.
TEST_P(Board, KeepsUpWithSixteenKibibytesBackToBackAtE16) {
    const std::size_t window = holds(GetParam().boot);
    ASSERT_GE(window, 32u) << "the header counts the ring";
    const std::vector<Record> user = user_file(0x2000, noise_bytes(16384, 54321), 0x2000);

    auto line = start({}, nullptr, GetParam().e256_rate);
    ASSERT_TRUE(boot(*line, GetParam().e16_rate, 0x00));
    const FastResult f = stream_load(*line, load_image(user), window);
    line->stop();
    const auto trace = line->trace();
    for (const TraceEvent& e : trace)
        EXPECT_NE(e.count("event") ? e.at("event") : "", "sci_overrun") << "at " << e.at("t_ms") << " ms";
    auto rate = std::find_if(trace.begin(), trace.end(), [](const TraceEvent& e) {
        return e.count("event") && e.at("event") == "pc_rate" && e.at("baud") == std::to_string(GetParam().e16_rate);
    });
    EXPECT_NE(rate, trace.end()) << "the board saw the PC's rate";
    ASSERT_EQ(f.error, "") << line->log();
    EXPECT_EQ(f.count, load_image(user).size());
    EXPECT_EQ(f.end_echo, 0x00);
    EXPECT_EQ(f.entry, 0x2000);
    expect_in_memory(line->dump(), user);
}

TEST_P(Board, AintTakesTheRealTimeAndOutputCompareInterrupts) {
    const auto user = read_srecords(firmware(std::string("AINT") + GetParam().suffix));
    SimOptions options;
    options.auto_normal_ms = 200;
    auto line = start(options);
    const FastResult f = load(*line, user);
    EXPECT_EQ(f.entry, entry_of(user)) << "its own reset vector agrees with its entry";
    std::this_thread::sleep_for(milliseconds(200 + 1400));
    line->stop();
    expect_in_memory(line->dump(), user);

    const auto writes = port_writes(line->trace(), "A", after_last_normal_reset);
    // PA5: output compare 2 every 10 ms, toggled every 25th.
    const auto pa5 = toggles(writes, 0x20);
    ASSERT_GE(pa5.size(), 4u) << line->log();
    for (std::size_t i = 1; i < pa5.size(); ++i) EXPECT_NEAR(pa5[i] - pa5[i - 1], 250.0, 3.0);
    // PA6: the real-time interrupt, toggled every E/2/2^16-th.
    const auto pa6 = toggles(writes, 0x40);
    ASSERT_GE(pa6.size(), 2u);
    const double rti_period = std::floor(1000.0 / 2 / GetParam().rti_ms) * GetParam().rti_ms;
    for (std::size_t i = 1; i < pa6.size(); ++i) EXPECT_NEAR(pa6[i] - pa6[i - 1], rti_period, 3.0);
}

TEST_P(Board, VkLedRunsOnPortBRightAfterTheBootstrap) {
    const auto boot = s1_bytes(read_srecords(firmware(std::string("VK_LED") + GetParam().suffix)));
    auto line = start();
    const BootResult b = bootstrap_load(*line, boot, GetParam().rate_byte);
    ASSERT_EQ(b.error, "") << line->log();
    std::this_thread::sleep_for(milliseconds(1000));
    line->stop();

    const auto writes = port_writes(line->trace(), "B", after_last_boot_reset);
    ASSERT_GE(writes.size(), 8u) << line->log();
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(writes[i].value, 1u << i) << "step " << i;
    for (std::size_t i = 1; i < writes.size(); ++i)
        EXPECT_NEAR(writes[i].ms - writes[i - 1].ms, 100.0, 3.0) << "step " << i;
}

// HELLO at 9600 baud in chat mode: its banner, then what it is sent.
class Hello : public Board {
protected:
    std::unique_ptr<SimSession> line;
    std::string banner;

    void SetUp() override {
        const auto user = read_srecords(firmware(std::string("HELLO") + GetParam().suffix));
        line = start();
        load(*line, user);
        line->set_rate(9600);
        line->clear();
        line->command("normal");
        const std::string crystal = std::string(GetParam().xtal) == "8.0" ? "8 MHz" : "4.9152 MHz";
        banner = "\r\nHELLO from the 68HC11 at " + crystal +
                 ".\r\nType: every key comes back in upper case, Enter greets again.\r\n";
    }
    std::string read_text(std::size_t n) {
        std::string s;
        while (s.size() < n) {
            const auto b = line->receive(milliseconds(1000));
            if (!b) break;
            s += static_cast<char>(*b);
        }
        return s;
    }
};

TEST_P(Hello, GreetsAndEchoesInUpperCase) {
    EXPECT_EQ(read_text(banner.size()), banner) << line->log();
    for (char c : std::string("az09{`")) line->send(static_cast<std::uint8_t>(c));
    EXPECT_EQ(read_text(6), "AZ09{`");
    line->send('\r');
    EXPECT_EQ(read_text(banner.size()), banner);
}

// Typed fast or pasted, back to back at the program's own rate, an Enter
// inside: what comes while the greeting goes out waits its turn, and no
// byte is lost.
TEST_P(Hello, KeepsUpWithABurstWhileItGreets) {
    ASSERT_EQ(read_text(banner.size()), banner) << line->log();
    const std::string first = "hello, board", rest = "the quick brown fox jumps over the lazy dog 0123456789";
    for (char c : first + "\r" + rest) line->send(static_cast<std::uint8_t>(c));
    std::string upper = rest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(read_text(first.size() + banner.size() + rest.size()), "HELLO, BOARD" + banner + upper);
    for (const TraceEvent& e : line->trace())
        EXPECT_NE(e.count("event") ? e.at("event") : "", "sci_overrun") << "at " << e.at("t_ms") << " ms";
}

INSTANTIATE_TEST_SUITE_P(Firmware, Board, testing::ValuesIn(crystals),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Firmware, Hello, testing::ValuesIn(crystals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
