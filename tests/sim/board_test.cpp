// The board as a program sees it: the boot loader, the mode bits in HPRIO,
// the memory map, the timer, the COP, and the idle-loop skipping, driven
// through the board's own line end without a pseudo-terminal.
#include "board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hc11 {
namespace {

// Small hand-assembled programs.
// LDAA #$5A; STAA $1004 (PORTB); BRA *
const std::vector<std::uint8_t> kMarkPortB = {0x86, 0x5A, 0xB7, 0x10, 0x04, 0x20, 0xFE};

struct Recorder : BoardObserver {
    std::vector<std::string> resets;  // "mode/cause"
    std::vector<std::pair<char, std::uint8_t>> ports;
    std::vector<ChipMode> modes;
    int cop = 0;
    std::vector<std::string> bootstraps;
    void on_reset(Cycles, ChipMode m, const std::string& cause) override {
        resets.push_back(std::string(mode_name(m)) + "/" + cause);
    }
    void on_mode(Cycles, ChipMode m) override { modes.push_back(m); }
    void on_port(Cycles, char p, std::uint8_t v) override { ports.emplace_back(p, v); }
    void on_cop_reset(Cycles) override { ++cop; }
    void on_bootstrap(Cycles, int bytes, Cycles, const std::string& end) override {
        bootstraps.push_back(std::to_string(bytes) + "/" + end);
    }
};

class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(BoardConfig c = {}) : board(c) { board.set_observer(&rec); }

    Board board;
    Recorder rec;
    std::vector<std::uint8_t> echoes;
    double pc_baud = 7812.5;

    Cycles ms(double v) const { return static_cast<Cycles>(v * board.e_hz() / 1000); }
    void run_for(Cycles c) {
        board.run_until(board.now() + c);
        board.pc_receive(pc_baud, echoes);
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) board.pc_send(b, pc_baud);
    }
    // The bootstrap a PC at the boot loader's own rate does: the break is
    // read, $FF keeps the rate, then the program, filled up to `size` bytes.
    std::vector<std::uint8_t> bootstrap(std::vector<std::uint8_t> program, std::size_t size = 256) {
        run_for(ms(5));
        echoes.clear();
        program.resize(size, 0x01);
        send({0xFF});
        send(program);
        run_for(ms(2 * 1.28 * static_cast<double>(size) + 20));
        return program;
    }
    // A $00 as the first character: the boot loader jumps to the start of
    // EEPROM, where the test has put kMarkPortB.
    void expect_nul_runs_the_eeprom() {
        run_for(ms(5));
        send({0x00});
        run_for(ms(5));
        EXPECT_EQ(board.port_b(), 0x5A);
        ASSERT_EQ(rec.bootstraps.size(), 1u);
        EXPECT_EQ(rec.bootstraps[0], "0/eeprom");
    }
};

TEST_F(BoardTest, BootstrapEchoesEveryByteStoresItAndRunsFromZero) {
    std::vector<std::uint8_t> sent = bootstrap(kMarkPortB);
    EXPECT_EQ(echoes, sent) << "each byte comes back once, the $FF not at all";
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(board.peek(static_cast<std::uint16_t>(i)), sent[i]) << i;
    EXPECT_EQ(board.port_b(), 0x5A);
    EXPECT_EQ(board.mode(), ChipMode::bootstrap);
    EXPECT_EQ(board.sci().baud(), kBootBaudFast);
    ASSERT_EQ(rec.bootstraps.size(), 1u);
    EXPECT_EQ(rec.bootstraps[0], "256/complete");
}

TEST_F(BoardTest, ProgramDoesNotStartBeforeTheLastByte) {
    run_for(ms(5));
    std::vector<std::uint8_t> program = kMarkPortB;
    program.resize(255, 0x01);
    send({0xFF});
    send(program);
    run_for(ms(1000));
    EXPECT_EQ(board.port_b(), 0x00);
    EXPECT_EQ(board.cpu().regs().pc, kBootRomStart) << "still in the loader";
    send({0x01});
    run_for(ms(10));
    EXPECT_EQ(board.port_b(), 0x5A);
}

TEST_F(BoardTest, BreakAtResetThenFfAt1200SelectsTheSlowRate) {
    pc_baud = 1200;
    run_for(ms(15));
    ASSERT_FALSE(echoes.empty());
    EXPECT_EQ(echoes[0], 0x00) << "the break at reset";
    echoes.clear();
    send({0xFF});
    run_for(ms(20));
    EXPECT_EQ(board.sci().baud(), kBootBaudSlow);
    EXPECT_TRUE(echoes.empty()) << "the first character is not echoed";
    send({0x86, 0x12});  // 1200 against 1202: within tolerance both ways
    run_for(ms(40));
    EXPECT_EQ(echoes, (std::vector<std::uint8_t>{0x86, 0x12}));
}

TEST_F(BoardTest, NulAsFirstCharacterJumpsToEeprom) {
    for (std::size_t i = 0; i < kMarkPortB.size(); ++i)
        board.poke(static_cast<std::uint16_t>(kEepromStart + i), kMarkPortB[i]);
    expect_nul_runs_the_eeprom();
}

class BoardE9Test : public BoardTest {
protected:
    BoardE9Test() : BoardTest(BoardConfig{8.0e6, Variant::e9}) {}
};

// The idle time counts from the end of the last byte received: four
// character times of 10 bits at the loader's rate.
TEST_F(BoardE9Test, IdleLineOfFourCharactersEndsTheLoad) {
    run_for(ms(5));
    send({0xFF});
    send(kMarkPortB);
    const double bit = board.e_hz() / 7812.5;
    const Cycles last_end = static_cast<Cycles>(board.now() + 8 * 10 * bit);  // $FF and 7 bytes
    board.run_until(last_end + static_cast<Cycles>(39 * bit));
    EXPECT_EQ(board.port_b(), 0x00) << "too early";
    board.run_until(last_end + static_cast<Cycles>(41 * bit));
    EXPECT_EQ(board.port_b(), 0x5A);
    ASSERT_EQ(rec.bootstraps.size(), 1u);
    EXPECT_EQ(rec.bootstraps[0], "7/idle");
}

// The idle time counts from the $FF: before it the PC may take as long as
// it likes; a $FF and then silence starts $0000 with nothing loaded.
TEST_F(BoardE9Test, WaitsForTheFfAndEndsOnSilenceAfterIt) {
    run_for(ms(500));
    EXPECT_EQ(board.cpu().regs().pc, kBootRomStart);
    EXPECT_TRUE(rec.bootstraps.empty());
    send({0xFF});
    run_for(ms(500));
    ASSERT_EQ(rec.bootstraps.size(), 1u);
    EXPECT_EQ(rec.bootstraps[0], "0/idle");
}

// The E9's wait runs from one character taken to the next one in whole
// (its RDRF), four character times: behind a character that leaves three
// of idle line. A character that begins later, though within four idle
// character times, comes too late; so does one after the rate-setting $FF.
TEST(BoardE9Wait, TheNextCharacterMustBeInWithinFourCharacterTimes) {
    struct Case {
        double baud;
        int before;        // data bytes back to back behind the $FF
        double idle_bits;  // idle line, in bit times, before one more byte
        int loaded;        // what the loader took before its wait ran out
    };
    const Case cases[] = {
        {7812.5, 7, 29, 8}, {7812.5, 7, 31, 7}, {7812.5, 7, 36, 7},
        {7812.5, 0, 29, 1}, {7812.5, 0, 31, 0},
        {1200, 7, 29, 8},   {1200, 7, 31, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.baud)) + " baud, " + std::to_string(c.before) + " bytes, idle " +
                     std::to_string(static_cast<int>(c.idle_bits)) + " bits");
        Board board(BoardConfig{8.0e6, Variant::e9});
        Recorder rec;
        board.set_observer(&rec);
        // RAM full of BRA * before the load, so whatever the loader leaves
        // parks at once when it starts the program.
        const std::uint8_t park[2] = {0x20, 0xFE};
        for (std::uint16_t a = 0; a < 512; ++a) board.poke(a, park[a % 2]);
        const double bit = board.e_hz() / c.baud;
        board.run_until(static_cast<Cycles>(0.005 * board.e_hz()));
        const Cycles t0 = board.now();
        board.pc_send(0xFF, c.baud);
        for (int i = 0; i < c.before; ++i) board.pc_send(0x01, c.baud);
        board.run_until(t0 + static_cast<Cycles>(((1 + c.before) * 10 + c.idle_bits) * bit));
        board.pc_send(0x5A, c.baud);
        board.run_until(board.now() + static_cast<Cycles>(0.2 * board.e_hz()));
        ASSERT_EQ(rec.bootstraps.size(), 1u);
        EXPECT_EQ(rec.bootstraps[0], std::to_string(c.loaded) + "/idle");
        EXPECT_EQ(board.peek(static_cast<std::uint16_t>(c.before)), c.loaded > c.before ? 0x5A : park[c.before % 2]);
    }
}

TEST_F(BoardE9Test, FullRamOf512BytesStartsAtOnce) {
    bootstrap(kMarkPortB, 512);
    EXPECT_EQ(echoes.size(), 512u);
    EXPECT_EQ(board.peek(0x01FF), 0x01);
    ASSERT_EQ(rec.bootstraps.size(), 1u);
    EXPECT_EQ(rec.bootstraps[0], "512/complete");
}

// The loader writes each echo to SCDR at once: a PC a little faster than
// the board gets every byte into RAM, but its echoes pile up behind the
// slower transmitter, and the third one waiting overwrites the second.
TEST_F(BoardTest, EchoesOverwriteEachOtherBehindASlowerTransmitter) {
    for (double faster : {1.0, 1.03}) {
        SCOPED_TRACE(faster);
        Board b(BoardConfig{});
        b.set_observer(&rec);
        std::vector<std::uint8_t> got;
        b.run_until(b.now() + ms(5));
        b.pc_receive(pc_baud, got);
        got.clear();
        std::vector<std::uint8_t> program(kMarkPortB);
        program.resize(256, 0x01);
        b.pc_send(0xFF, pc_baud * faster);
        for (std::uint8_t v : program) b.pc_send(v, pc_baud * faster);
        b.run_until(b.now() + ms(2 * 1.28 * 256 + 20));
        b.pc_receive(pc_baud, got);
        for (std::size_t i = 0; i < program.size(); ++i) EXPECT_EQ(b.peek(static_cast<std::uint16_t>(i)), program[i]);
        if (faster == 1.0)
            EXPECT_EQ(got, program);
        else
            EXPECT_LT(got.size(), program.size());
    }
}

TEST_F(BoardTest, ASeriesNeverTimesOut) {
    run_for(ms(5));
    send({0xFF});
    send(kMarkPortB);
    run_for(ms(500));
    EXPECT_EQ(board.port_b(), 0x00);
    EXPECT_TRUE(rec.bootstraps.empty());
}

// ---- modes ----

struct HprioCase {
    const char* what;
    std::vector<std::uint8_t> writes;  // successive HPRIO values, from bootstrap mode
    ChipMode mode;
    bool external_ram;
};

const HprioCase kHprio[] = {
    {"MDA set: special test opens the bus", {0xE5}, ChipMode::test, true},
    {"then SMOD cleared: normal expanded", {0x65, 0x25}, ChipMode::expanded, true},
    {"SMOD cannot be set again", {0x65, 0x25, 0x65}, ChipMode::expanded, true},
    {"SMOD cleared alone: normal single-chip", {0x85}, ChipMode::single_chip, false},
    {"in a normal mode MDA is fixed", {0x85, 0xA5}, ChipMode::single_chip, false},
};

TEST_F(BoardTest, HprioModeBits) {
    for (const HprioCase& c : kHprio) {
        SCOPED_TRACE(c.what);
        board.reset(ResetMode::bootstrap, "test");
        for (std::uint8_t v : c.writes) board.write(0x103C, v);
        EXPECT_EQ(board.mode(), c.mode);
        board.write(0x8000, 0xA5);
        EXPECT_EQ(board.read(0x8000), c.external_ram ? 0xA5 : 0xFF);
        EXPECT_EQ(board.cpu().vector_base(), c.mode == ChipMode::test ? 0xBFC0 : 0xFFC0);
    }
}

TEST_F(BoardTest, BootRomVectorsPointToRamSlotsUntilRbootIsCleared) {
    board.write(0x103C, 0xE5);  // special test with the boot ROM still in
    board.write(0xBFD6, 0x12);
    EXPECT_EQ(board.read(0xBFD6), 0x00);  // SCI -> $00C4
    EXPECT_EQ(board.read(0xBFD7), 0xC4);
    EXPECT_EQ(board.read(0xBFFC), 0x00);  // clock monitor -> $00FD
    EXPECT_EQ(board.read(0xBFFD), 0xFD);
    EXPECT_EQ(board.read(0xBFFE), 0xBF);  // reset -> the loader
    board.write(0x103C, 0x65);            // RBOOT off: external RAM shows through
    board.write(0xBFD6, 0x12);
    EXPECT_EQ(board.read(0xBFD6), 0x12);
}

TEST_F(BoardTest, PortsBAndCArePortsOnlyWithoutTheExternalBus) {
    board.write(0x1004, 0x81);
    board.write(0x1007, 0xFF);
    board.write(0x1003, 0x3C);
    EXPECT_EQ(board.port_b(), 0x81);
    EXPECT_EQ(board.read(0x1003), 0x3C);
    board.write(0x103C, 0xE5);  // expanded bus
    rec.ports.clear();
    board.write(0x1004, 0x18);
    board.write(0x1003, 0x99);
    EXPECT_TRUE(rec.ports.empty());
    EXPECT_EQ(board.read(0x1004), 0x00);
}

TEST_F(BoardTest, NormalResetFetchesTheVectorFromExternalRam) {
    // At $8000: LDAA #$F0; STAA $1000 (PORTA); BRA *
    const std::vector<std::uint8_t> program = {0x86, 0xF0, 0xB7, 0x10, 0x00, 0x20, 0xFE};
    for (std::size_t i = 0; i < program.size(); ++i) board.poke(static_cast<std::uint16_t>(0x8000 + i), program[i]);
    board.poke(0xFFFE, 0x80);
    board.poke(0xFFFF, 0x00);
    board.reset(ResetMode::expanded, "test");
    EXPECT_EQ(board.mode(), ChipMode::expanded);
    run_for(ms(1));
    EXPECT_EQ(board.port_a(), 0xF0);
    EXPECT_EQ(rec.resets.back(), "normal expanded/test");
}

TEST_F(BoardTest, InitMovesRamAndRegistersOnlyEarlyInNormalModes) {
    board.reset(ResetMode::expanded, "test");
    board.write(0x103D, 0x13);  // RAM at $1000, registers at $3000
    EXPECT_EQ(board.read(0x303C) & HPRIO_MDA, HPRIO_MDA);
    board.write(0x1000, 0x77);
    EXPECT_EQ(board.read(0x1000), 0x77);
    board.write(0x303D, 0x01);  // a second write is ignored
    EXPECT_EQ(board.read(0x303D), 0x13);
}

// ---- the 811E2, and a board with nothing on its bus ----

class BoardE2Test : public BoardTest {
protected:
    BoardE2Test() : BoardTest(BoardConfig{8.0e6, Variant::e2}) {}
    void put_in_eeprom(std::uint16_t at, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) board.poke(static_cast<std::uint16_t>(at + i), bytes[i]);
    }
};

TEST_F(BoardE2Test, BreakJumpsToF800AndTheLoadTakesExactly256Bytes) {
    EXPECT_EQ(board.read(0x103F), 0xFF) << "CONFIG as delivered";
    put_in_eeprom(0xF800, kMarkPortB);
    EXPECT_EQ(board.peek(0xB600), 0xFF) << "no EEPROM where the A and E9 parts have it";
    expect_nul_runs_the_eeprom();

    board.reset(ResetMode::bootstrap, "test");
    rec.bootstraps.clear();
    bootstrap(kMarkPortB);
    ASSERT_EQ(rec.bootstraps.size(), 1u);
    EXPECT_EQ(rec.bootstraps[0], "256/complete");
    board.write(0x0100, 0x12);
    EXPECT_EQ(board.read(0x0100), 0xFF) << "256 bytes of RAM";
}

TEST_F(BoardE2Test, ConfigPlacesTheEepromAndEeonTakesItOut) {
    put_in_eeprom(0xF800, {0xA1});
    board.write(0x103F, 0xBF);  // EE3-EE0 = $B (special mode: CONFIG is written directly)
    EXPECT_EQ(board.eeprom_base(), 0xB800);
    EXPECT_EQ(board.peek(0xB800), 0xA1);
    EXPECT_EQ(board.peek(0xF800), 0xFF);
    board.write(0x103F, 0xBE);  // EEON clear
    EXPECT_EQ(board.peek(0xB800), 0xFF);
}

TEST_F(BoardE2Test, SingleChipResetRunsTheProgramFromTheEepromsOwnVector) {
    put_in_eeprom(0xF800, kMarkPortB);
    put_in_eeprom(0xFFFE, {0xF8, 0x00});
    board.reset(ResetMode::single_chip, "test");
    EXPECT_EQ(board.mode(), ChipMode::single_chip);
    run_for(ms(1));
    EXPECT_EQ(board.port_b(), 0x5A) << "port B is a port in single-chip mode";
    EXPECT_EQ(rec.resets.back(), "normal single-chip/test");
}

TEST(BoardMemory, NothingOnTheBusAnswersInTheExpandedModes) {
    Board board(BoardConfig{8.0e6, Variant::a, false});
    board.write(0x103C, 0xE5);  // special test: the bus is open
    board.write(0x8000, 0xA5);
    board.poke(0x8001, 0xA5);
    EXPECT_EQ(board.read(0x8000), 0xFF);
    EXPECT_EQ(board.read(0x8001), 0xFF);
    EXPECT_EQ(board.read(0xB600), 0xFF) << "the chip's own memories still answer";
    board.write(0x0040, 0x77);
    EXPECT_EQ(board.read(0x0040), 0x77);
}

// PPROG's bit 5 is not implemented on the A series and reads 0 there (the
// MC68HC11A8 data's PPROG); the E-series parts keep what is written.
TEST(BoardMemory, PprogBit5ReadsZeroOnTheASeries) {
    const std::pair<Variant, std::uint8_t> cases[] = {{Variant::a, 0x02}, {Variant::e9, 0x22}, {Variant::e2, 0x22}};
    for (const auto& [variant, reads] : cases) {
        Board board(BoardConfig{8.0e6, variant});
        board.write(0x103B, 0x22);  // bit 5 and EELAT
        EXPECT_EQ(board.read(0x103B), reads) << static_cast<int>(variant);
    }
}

// OPTION's CSEL reaches the EEPROM: a byte programmed at once after it is
// set is not taken, one 10 ms later is.
TEST(BoardMemory, CselInOptionStartsThePumpsSettlingTime) {
    for (double settle_ms : {0.0, 10.0}) {
        Board board(BoardConfig{8.0e6, Variant::e9});
        board.write(0x1035, 0x00);  // BPROT: nothing protected (bootstrap mode)
        board.write(0x1039, 0x50);  // CSEL
        board.run_until(board.now() + static_cast<Cycles>(settle_ms * board.e_hz() / 1000));
        board.write(0x103B, PPROG_EELAT);
        board.write(0xB600, 0x5A);
        board.write(0x103B, PPROG_EELAT | PPROG_EPGM);
        board.run_until(board.now() + static_cast<Cycles>(0.021 * board.e_hz()));
        board.write(0x103B, 0x00);
        EXPECT_EQ(board.read(0xB600), settle_ms > 0 ? 0x5A : 0xFF) << settle_ms;
    }
}

// The mask ROM: at $E000 on the A and $D000 on the E9, in bootstrap mode
// and over the external RAM in expanded mode, read-only, and gone with
// ROMON; CONFIG comes with ROMON set once it is fitted.
TEST(BoardMemory, MaskRomAnswersWhileRomonIsSet) {
    struct Case {
        Variant variant;
        std::uint16_t first;
    };
    for (const Case c : {Case{Variant::a, 0xE000}, Case{Variant::e9, 0xD000}}) {
        Board board(BoardConfig{8.0e6, c.variant, true});
        EXPECT_EQ(board.rom_start(), c.first);
        board.fit_rom();
        board.rom()[0] = 0x3C;
        board.rom().back() = 0xC3;
        EXPECT_EQ(board.read(0x103F), 0x0F) << "CONFIG with ROMON";
        EXPECT_EQ(board.read(c.first), 0x3C) << "in bootstrap mode";
        EXPECT_EQ(board.read(0xFFFF), 0xC3);
        EXPECT_EQ(board.read(static_cast<std::uint16_t>(c.first - 1)), 0xFF) << "below it: nothing in bootstrap mode";
        board.write(c.first, 0x00);
        EXPECT_EQ(board.read(c.first), 0x3C) << "a store does not change ROM";
        board.write(0x103C, 0xE5);  // special test: the bus is open
        board.write(static_cast<std::uint16_t>(c.first - 1), 0x55);
        EXPECT_EQ(board.read(static_cast<std::uint16_t>(c.first - 1)), 0x55) << "external RAM below the ROM";
        EXPECT_EQ(board.read(c.first), 0x3C) << "the ROM over the external RAM";
        board.write(0x103F, 0x0D);  // ROMON clear (special mode: CONFIG is written directly)
        EXPECT_EQ(board.read(c.first), 0x00) << "the external RAM behind it";
    }
    Board e2(BoardConfig{8.0e6, Variant::e2, true});
    EXPECT_EQ(e2.rom_start(), 0) << "the 811E2 has no ROM";
}

// BPROT on the E-series: bits cleared at any time in the special modes, in
// the normal ones only right after reset; the A series has none.
TEST(BoardBprot, ClearsAnyTimeInBootstrapModeAndOnlyEarlyInANormalMode) {
    for (Variant v : {Variant::e9, Variant::e2}) {
        Board board(BoardConfig{8.0e6, v});
        board.run_until(board.now() + 100000);
        EXPECT_EQ(board.read(0x1035), 0x1F);
        board.write(0x1035, 0x00);
        EXPECT_EQ(board.read(0x1035), 0x00) << "bootstrap mode, long after reset";
        board.reset(ResetMode::expanded, "test");
        EXPECT_EQ(board.read(0x1035), 0x1F) << "reset protects again";
        board.write(0x1035, 0x10);
        EXPECT_EQ(board.read(0x1035), 0x10) << "normal mode, at once";
        board.run_until(board.now() + 64);
        board.write(0x1035, 0x00);
        EXPECT_EQ(board.read(0x1035), 0x10) << "normal mode, 64 cycles on";
    }
    Board a(BoardConfig{8.0e6, Variant::a});
    a.write(0x1035, 0x00);
    EXPECT_EQ(a.read(0x1035), 0x00);
}

// ---- timer ----

TEST(TimerTest, OverflowCompareAndRtiAtTheirCycles) {
    Activity activity;
    Timer t(activity);
    t.reset(0);
    t.write(REG_TOC1 + 2, 0x03, 0, true);  // TOC2 = $03E8 = 1000
    t.write(REG_TOC1 + 3, 0xE8, 0, true);
    struct Step { Cycles at; std::uint8_t tflg1, tflg2; };
    const Step steps[] = {
        {999, 0x00, 0x00},
        {1000, 0x40, 0x00},            // OC2F
        {8191, 0x40, 0x00},
        {8192, 0x40, TF2_RTIF},        // RTI at E/2^13
        {65534, 0x40, TF2_RTIF},
        {65535, 0xF8, TF2_RTIF},       // the other compares, still at their reset value $FFFF
        {65536, 0xF8, TF2_RTIF | TF2_TOF},
    };
    for (const Step& s : steps) {
        t.advance(s.at);
        EXPECT_EQ(t.peek(REG_TFLG1, s.at), s.tflg1) << s.at;
        EXPECT_EQ(t.peek(REG_TFLG2, s.at), s.tflg2) << s.at;
    }
    t.write(REG_TFLG2, TF2_TOF, 65536, true);  // a 1 clears a flag
    EXPECT_EQ(t.peek(REG_TFLG2, 65536), TF2_RTIF);
}

TEST(TimerTest, PrescalerIsTimeProtectedAndKeepsTheCount) {
    Activity activity;
    Timer t(activity);
    t.reset(0);
    t.write(REG_TMSK2, 0x03, 10, false);
    EXPECT_EQ(t.peek(REG_TMSK2, 10) & 3, 0) << "too late: ignored";
    t.write(REG_TMSK2, 0x03, 40, true);  // divide by 16
    EXPECT_EQ(t.tcnt(40), 40);
    EXPECT_EQ(t.tcnt(40 + 16 * 5), 45);
}

TEST(TimerTest, OutputCompareTogglesItsPin) {
    Activity activity;
    Timer t(activity);
    std::uint8_t porta = 0;
    t.on_pins = [&](std::uint8_t mask, std::uint8_t bits) { porta = static_cast<std::uint8_t>((porta & ~mask) | bits); };
    t.pins = [&] { return porta; };
    t.reset(0);
    t.write(REG_TCTL1, 0x40, 0, true);  // OC2: toggle PA6
    t.write(REG_TOC1 + 2, 0x00, 0, true);
    t.write(REG_TOC1 + 3, 0x10, 0, true);
    t.advance(0x10);
    EXPECT_EQ(porta, 0x40);
    t.advance(0x10 + 65536);
    EXPECT_EQ(porta, 0x00);
}

// ---- waiting loops and the COP ----

// LDX #$1000; loop: BRCLR $25,X,#$80,loop (TOF); INC $0040; LDAA #$80;
// STAA $25,X; BRA loop
const std::vector<std::uint8_t> kCountOverflows = {0xCE, 0x10, 0x00, 0x1F, 0x25, 0x80, 0xFC, 0x7C,
                                                   0x00, 0x40, 0x86, 0x80, 0xA7, 0x25, 0x20, 0xF3};

TEST_F(BoardTest, SkippingAWaitLoopMissesNoEvent) {
    bootstrap(kCountOverflows);
    run_for(ms(1));
    const std::uint8_t before = board.peek(0x0040);
    board.run_until(board.now() + 10 * 65536);
    EXPECT_EQ(board.peek(0x0040) - before, 10);
    EXPECT_TRUE(board.idle()) << "the wait loop is skipped, not simulated";
}

struct CopCase {
    const char* what;
    bool release;  // clear TEST1.DISR
    bool feed;
    int cop_resets;
};

// A program that turns the COP on (CONFIG.NOCOP clear, allowed in the
// special modes), then spins feeding it or not.
TEST_F(BoardTest, CopResetsOnlyWhenReleasedAndNotFed) {
    const CopCase cases[] = {
        {"held off by the special mode", false, false, 0},
        {"released, fed", true, true, 0},
        {"released, starved", true, false, 1},
    };
    for (const CopCase& c : cases) {
        SCOPED_TRACE(c.what);
        rec.cop = 0;
        board.reset(ResetMode::bootstrap, "test");
        // LDX #$1000; CLR $3F,X (CONFIG); LDAA #test1; STAA $3E,X;
        // loop: LDAA #$55; STAA $3A,X; LDAA #$AA; STAA $3A,X; BRA loop
        std::vector<std::uint8_t> p = {0xCE, 0x10, 0x00, 0x6F, 0x3F, 0x86, static_cast<std::uint8_t>(c.release ? 0 : 8),
                                       0xA7, 0x3E, 0x86, 0x55, 0xA7, 0x3A, 0x86, 0xAA, 0xA7, 0x3A, 0x20, 0xF6};
        if (!c.feed) {
            p.resize(9);
            p.insert(p.end(), {0x20, 0xFE});
        }
        p.resize(256, 0x01);
        p[0xFA] = 0x20;  // the COP's RAM slot: BRA *
        p[0xFB] = 0xFE;
        bootstrap(p);
        board.run_until(board.now() + (Cycles{1} << 15) + 1000);
        EXPECT_EQ(rec.cop, c.cop_resets);
        if (c.cop_resets) {
            EXPECT_EQ(board.cpu().regs().pc, 0x00FA) << "through the boot ROM's COP vector";
        }
        if (c.feed) {
            EXPECT_TRUE(board.idle()) << "feeding the COP is still waiting";
        }
    }
}

}  // namespace
}  // namespace hc11
