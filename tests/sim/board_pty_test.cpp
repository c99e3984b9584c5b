// hc11sim as a whole, over its pseudo-terminal: the test plays the PC. It
// opens the slave, sets the rate (a speed code with cfsetospeed, or any rate
// through termios2), waits for the break the
// board sends at reset, loads programs into the boot loader and reads the
// echoes, and reads the trace and the memory dump the program writes.
#include "sim_process.h"

#include <gtest/gtest.h>

namespace {

using namespace hc11sim_test;

// LDX #$1000; loop: LDAA #$55 / COMA ... : toggles port B between $55 and
// $AA with a delay of $FFFF turns of DEY/BNE between.
const Bytes kToggleB = {0xCE, 0x10, 0x00,        // 0000 LDX #$1000
                        0x86, 0x55,              // 0003 LDAA #$55
                        0xA7, 0x04,              // 0005 STAA PORTB,X
                        0x43,                    // 0007 COMA
                        0x18, 0xCE, 0xFF, 0xFF,  // 0008 LDY #$FFFF
                        0x18, 0x09,              // 000C DEY
                        0x26, 0xFC,              // 000E BNE $000C
                        0x20, 0xF3};             // 0010 BRA $0005

// The start of a boot program (LDAA #$12; STAA PORTB; BRA *) and five data
// bytes of mixed bits: twelve echoes that show whether the line's rates agree.
const Bytes kMarkAndData = {0x86, 0x12, 0xB7, 0x10, 0x04, 0x20, 0xFE, 0x3C, 0x55, 0xAA, 0x0F, 0xF0};

// Leaves bootstrap mode through special test for normal expanded mode,
// proves external RAM by writing $8000 and copying it to $2000, sets the
// reset vector to $0022 and parks; after a reset in normal expanded mode
// the code at $0022 shows $F0 on port A.
const Bytes kToExpanded = {
    0xCE, 0x10, 0x00,  // 0000 LDX #$1000
    0xA6, 0x3C,        // 0003 LDAA HPRIO,X
    0x8A, 0x20,        // 0005 ORAA #MDA
    0x84, 0x7F,        // 0007 ANDA #~RBOOT
    0xA7, 0x3C,        // 0009 STAA HPRIO,X   special test
    0x84, 0xBF,        // 000B ANDA #~SMOD
    0xA7, 0x3C,        // 000D STAA HPRIO,X   normal expanded
    0x86, 0xA5,        // 000F LDAA #$A5
    0xB7, 0x80, 0x00,  // 0011 STAA $8000
    0xB6, 0x80, 0x00,  // 0014 LDAA $8000
    0xB7, 0x20, 0x00,  // 0017 STAA $2000
    0xCC, 0x00, 0x22,  // 001A LDD #$0022
    0xFD, 0xFF, 0xFE,  // 001D STD $FFFE
    0x20, 0xFE,        // 0020 BRA *
    0x86, 0xF0,        // 0022 LDAA #$F0
    0xB7, 0x10, 0x00,  // 0024 STAA PORTA
    0x20, 0xFE,        // 0027 BRA *
};

TEST(Hc11Sim, ProgramAtTheRightRateIsEchoedAndRunsFromZero) {
    SimProcess sim({"--xtal", "4.9152"});
    ASSERT_FALSE(sim.path().empty());
    char target[256] = {};
    ASSERT_GT(::readlink(sim.link().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(sim.path(), target);

    PcLine pc(sim.path());
    pc.set_speed(B4800);
    std::optional<std::uint8_t> brk = pc.wait_for_reset();
    ASSERT_TRUE(brk);
    EXPECT_EQ(*brk, 0x00);
    Bytes program = padded(kToggleB);
    auto echoes = pc.boot(program);
    EXPECT_EQ(matching(program, echoes), 256);
    std::this_thread::sleep_for(1200ms);  // $FFFF x 7 cycles: about 0.37 s a toggle
    EXPECT_EQ(sim.quit(), 0);

    EXPECT_EQ(sim.trace("bootstrap", {"\"bytes\":256", "\"end\":\"complete\""}).size(), 1u);
    EXPECT_EQ(sim.trace("reset", {"\"cause\":\"line open\"", "\"mode\":\"bootstrap\""}).size(), 1u);
    std::vector<std::string> b = sim.trace("port", {"\"port\":\"B\""});
    ASSERT_GE(b.size(), 3u);
    EXPECT_NE(b[0].find("\"value\":85"), std::string::npos);
    EXPECT_NE(b[1].find("\"value\":170"), std::string::npos);
    Bytes dump = sim.dump_bytes();
    ASSERT_EQ(dump.size(), 65536u);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), dump.begin()));
}

TEST(Hc11Sim, FfAt1200SelectsTheSlowRateOnTheEightMegahertzBoard) {
    SimProcess sim({"--xtal", "8.0"});
    PcLine pc(sim.path());
    pc.set_speed(B1200);
    ASSERT_TRUE(pc.wait_for_reset());
    Bytes head = {0x86, 0x12, 0xB7, 0x10, 0x04, 0x20, 0xFE, 0x01};
    auto echoes = pc.boot(head);
    EXPECT_EQ(matching(head, echoes), 8);
    EXPECT_EQ(sim.quit(), 0);
    EXPECT_EQ(sim.trace("sci_rate", {"\"baud_reg\":\"0x33\""}).size(), 1u);
}

// A crystal a few per cent off: E and every SCI rate follow it, and the boot
// loader still tells the rates apart by the first byte as it arrives. A PC
// at 1200 baud reaches a board 4 % slow (E/1664 = 1153.8 baud) within the
// receiver's tolerance; at 4800 its $FF keeps E/256 (4608 baud).
TEST(Hc11Sim, SlowCrystalsScaleTheRatesAndStillLoad) {
    struct Case {
        const char* xtal;
        speed_t pc;
        const char* rate;  // the loader's rate after the first byte
    };
    const Case cases[] = {
        {"7.68", B1200, "\"baud_reg\":\"0x33\",\"baud\":1153.846"},
        {"4.718592", B4800, "\"baud_reg\":\"0x22\",\"baud\":4608"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xtal);
        SimProcess sim({"--xtal", c.xtal});
        PcLine pc(sim.path());
        pc.set_speed(c.pc);
        ASSERT_TRUE(pc.wait_for_reset());
        const Bytes& head = kMarkAndData;
        EXPECT_EQ(matching(head, pc.boot(head)), 12);
        EXPECT_EQ(sim.quit(), 0);
        std::vector<std::string> rates = sim.trace("sci_rate");
        ASSERT_FALSE(rates.empty());
        EXPECT_NE(rates.back().find(c.rate), std::string::npos) << rates.back();
    }
}

TEST(Hc11Sim, RefusesACrystalThatIsNoFrequency) {
    for (const char* xtal : {"0", "-8", "8.0MHz", "", "nan", "100"}) {
        SCOPED_TRACE(xtal);
        expect_usage_error({"--xtal", xtal});
    }
}

// A program that never reads the SCI: the first byte after the load waits
// in the receive register, each one after it is lost, and the trace says so.
TEST(Hc11Sim, TracesEveryCharacterLostToAnOverrun) {
    SimProcess sim({"--xtal", "4.9152"});
    PcLine pc(sim.path());
    pc.set_speed(B4800);
    ASSERT_TRUE(pc.wait_for_reset());
    Bytes program = padded(kToggleB);
    EXPECT_EQ(matching(program, pc.boot(program)), 256);
    EXPECT_TRUE(sim.trace("sci_overrun").empty()) << "none in the load itself";
    for (std::uint8_t b : {0x11, 0x22, 0x33}) pc.send(b);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sim.quit(), 0);
    std::vector<std::string> lost = sim.trace("sci_overrun", {"\"during\":\"program\""});
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_NE(lost[0].find("\"lost\":\"0x22\""), std::string::npos) << lost[0];
    EXPECT_NE(lost[1].find("\"lost\":\"0x33\""), std::string::npos) << lost[1];
}

// Without a trace the simulator sleeps as long as it can between events; the
// reset that follows the line's opening must still come, after the default
// half second.
TEST(Hc11Sim, ResetsAfterTheLineOpensWhenRunAsAUserStartsIt) {
    SimProcess sim({"--xtal", "8.0"}, false);
    PcLine pc(sim.path());
    pc.set_speed(B1200);
    std::optional<std::uint8_t> brk = pc.wait_for_reset();
    ASSERT_TRUE(brk);
    EXPECT_EQ(*brk, 0x00);
    EXPECT_EQ(sim.quit(), 0);
}

// A PC line set to a rate without a speed code of its own: the SCI sees the
// rate itself and the trace gives it. At 7812 baud the 8 MHz board's $FF
// arrives whole at the boot loader's E/256 (7812.5) and the loader keeps
// that rate; 9615 baud to the 4.9152 MHz board's 4800 garbles every byte.
TEST(Hc11Sim, PcAtARateWithoutASpeedCodeReachesTheSci) {
    struct Case {
        const char* xtal;
        unsigned baud;
        bool loads;
    };
    for (const Case& c : {Case{"8.0", 7812, true}, Case{"4.9152", 9615, false}}) {
        SCOPED_TRACE(c.baud);
        SimProcess sim({"--xtal", c.xtal});
        PcLine pc(sim.path());
        pc.set_rate(c.baud);
        ASSERT_TRUE(pc.wait_for_reset());
        const Bytes& head = kMarkAndData;
        int matched = matching(head, pc.boot(head));
        EXPECT_EQ(sim.quit(), 0);
        if (c.loads) {
            EXPECT_EQ(matched, 12);
            EXPECT_TRUE(sim.trace("sci_rate", {"\"baud_reg\":\"0x33\""}).empty()) << "the loader kept E/256";
        } else {
            EXPECT_LE(matched, 1);
        }
        EXPECT_EQ(sim.trace("pc_rate", {"\"baud\":" + std::to_string(c.baud) + "}"}).size(), 1u);
    }
}

TEST(Hc11Sim, PcAtTheWrongRateGetsGarbledEchoes) {
    SimProcess sim({"--xtal", "4.9152"});  // the loader listens at 4800
    PcLine pc(sim.path());
    pc.set_speed(B9600);
    pc.wait_for_reset();
    const Bytes& head = kMarkAndData;
    auto echoes = pc.boot(head);
    EXPECT_LE(matching(head, echoes), 1);
    EXPECT_EQ(sim.quit(), 0);
}

TEST(Hc11Sim, E9StartsTheProgramAfterAnIdleLine) {
    SimProcess sim({"--xtal", "4.9152", "--variant", "e9"});
    PcLine pc(sim.path());
    pc.set_speed(B4800);
    ASSERT_TRUE(pc.wait_for_reset());
    const Bytes mark = {0x86, 0x5A, 0xB7, 0x10, 0x04, 0x20, 0xFE};  // PORTB = $5A
    auto echoes = pc.boot(mark);
    EXPECT_EQ(matching(mark, echoes), 7);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sim.quit(), 0);
    EXPECT_EQ(sim.trace("bootstrap", {"\"bytes\":7", "\"end\":\"idle\""}).size(), 1u);
    EXPECT_EQ(sim.trace("port", {"\"port\":\"B\"", "\"value\":90"}).size(), 1u);
}

// The E9's boot ROM ends its load after four idle character times, counted
// from the $FF that sets the rate: at its own 4800 baud (4.9152 MHz), and at
// 1200 (8.0 MHz, the $FF arriving garbled).
struct E9Rate {
    const char* xtal;
    speed_t speed;
    std::chrono::microseconds character;
};
const E9Rate kE9Rates[] = {{"4.9152", B4800, 2083us}, {"8.0", B1200, 8333us}};

// An E9 board and the PC's line at the rate, the board just out of reset.
struct E9Board {
    SimProcess sim;
    PcLine pc;
    bool reset;
    explicit E9Board(const E9Rate& r) : sim({"--xtal", r.xtal, "--variant", "e9"}), pc(sim.path()) {
        pc.set_speed(r.speed);
        reset = pc.wait_for_reset().has_value();
    }
};

TEST(Hc11Sim, E9FfAndSilenceStartsZeroWithNothingLoaded) {
    for (const E9Rate& r : kE9Rates) {
        SCOPED_TRACE(r.xtal);
        E9Board board(r);
        ASSERT_TRUE(board.reset);
        board.pc.send(0xFF);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(board.sim.quit(), 0);
        EXPECT_EQ(board.sim.trace("bootstrap", {"\"bytes\":0,", "\"end\":\"idle\""}).size(), 1u);
    }
}

// How many bytes the E9 took when the PC sends $FF and a NOP back to back,
// then a second NOP after an idle gap of `gap` character times.
int e9_bytes_with_gap(const E9Rate& r, double gap) {
    E9Board board(r);
    if (!board.reset) return -1;
    auto written = std::chrono::steady_clock::now();
    board.pc.send(0xFF);
    board.pc.send(0x01);
    // The NOP's stop bit leaves two characters after the write.
    std::this_thread::sleep_until(written + (2 + gap) * r.character);
    board.pc.send(0x01);
    std::this_thread::sleep_for(200ms);
    board.sim.quit();
    std::vector<std::string> ends = board.sim.trace("bootstrap", {"\"end\":\"idle\""});
    if (ends.size() != 1) return -1;
    std::size_t at = ends[0].find("\"bytes\":");
    return std::atoi(ends[0].c_str() + at + 8);
}

// The E9's wait runs from one byte taken to the next one in, four
// character times: behind a byte's own character time, three of idle line
// are the edge (AN1060's 10,241 E cycles against 10,240).
TEST(Hc11Sim, E9IdleGapOfTwoCharactersGoesOnOneOfThreeAndAHalfEnds) {
    for (const E9Rate& r : kE9Rates) {
        SCOPED_TRACE(r.xtal);
        // A late wake-up on a loaded machine stretches the gap (at 4800 baud
        // two characters are 2 ms short of the wait's end): a few tries.
        int got = 0;
        for (int attempt = 0; attempt < 3 && got != 2; ++attempt) got = e9_bytes_with_gap(r, 2);
        EXPECT_EQ(got, 2) << "a gap of two character times";
        EXPECT_EQ(e9_bytes_with_gap(r, 3.5), 1) << "a gap of three and a half character times";
        EXPECT_EQ(e9_bytes_with_gap(r, 5), 1) << "a gap of five character times";
    }
}

TEST(Hc11Sim, E9LoadsAndRunsThreeHundredBytesSentBackToBack) {
    for (const E9Rate& r : kE9Rates) {
        SCOPED_TRACE(r.xtal);
        E9Board board(r);
        ASSERT_TRUE(board.reset);
        Bytes program = padded(kToggleB, 300);
        board.pc.send(0xFF);
        for (std::uint8_t b : program) board.pc.send(b);
        std::vector<std::optional<std::uint8_t>> echoes;
        for (std::size_t i = 0; i < program.size(); ++i) echoes.push_back(board.pc.read(1s));
        EXPECT_EQ(matching(program, echoes), 300);
        std::this_thread::sleep_for(1000ms);
        EXPECT_EQ(board.sim.quit(), 0);
        EXPECT_EQ(board.sim.trace("bootstrap", {"\"bytes\":300,", "\"end\":\"idle\""}).size(), 1u);
        EXPECT_GE(board.sim.trace("port", {"\"port\":\"B\""}).size(), 2u) << "the program runs";
        Bytes dump = board.sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_TRUE(std::equal(program.begin(), program.end(), dump.begin()));
    }
}

// Loads kToExpanded, then resets into normal expanded mode with `how`:
// the normal command, or --auto-normal by itself.
struct NormalCase {
    const char* what;
    std::vector<std::string> args;
    bool command;
    const char* cause;
};

TEST(Hc11Sim, ProgramReachesExpandedModeAndNormalResetUsesItsVector) {
    const NormalCase cases[] = {
        {"normal command", {}, true, "command"},
        {"auto-normal", {"--auto-normal", "300"}, false, "auto-normal"},
    };
    for (const NormalCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--xtal", "4.9152"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim(args);
        PcLine pc(sim.path());
        pc.set_speed(B4800);
        ASSERT_TRUE(pc.wait_for_reset());
        Bytes program = padded(kToExpanded);
        EXPECT_EQ(matching(program, pc.boot(program)), 256);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(sim.trace("port", {"\"port\":\"A\""}).empty()) << "not before the reset";
        if (c.command) sim.command("normal");
        std::this_thread::sleep_for(c.command ? 200ms : 1000ms);
        EXPECT_EQ(sim.quit(), 0);

        EXPECT_EQ(sim.trace("mode", {"\"mode\":\"test\""}).size(), 1u);
        EXPECT_EQ(sim.trace("mode", {"\"mode\":\"expanded\""}).size(), 1u);
        EXPECT_EQ(sim.trace("reset", {"\"mode\":\"expanded\"", std::string("\"cause\":\"") + c.cause + "\""}).size(), 1u)
            << "once: the program parks again afterwards";
        EXPECT_EQ(sim.trace("port", {"\"port\":\"A\"", "\"value\":240"}).size(), 1u);
        Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(dump[0x8000], 0xA5);
        EXPECT_EQ(dump[0x2000], 0xA5) << "read back from external RAM";
        EXPECT_EQ(dump[0xFFFE], 0x00);
        EXPECT_EQ(dump[0xFFFF], 0x22);
    }
}

TEST(Hc11Sim, AutoNormalLeavesARunningProgramAlone) {
    SimProcess sim({"--xtal", "4.9152", "--auto-normal", "200"});
    PcLine pc(sim.path());
    pc.set_speed(B4800);
    ASSERT_TRUE(pc.wait_for_reset());
    Bytes program = padded(kToggleB);
    EXPECT_EQ(matching(program, pc.boot(program)), 256);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(sim.quit(), 0);
    EXPECT_TRUE(sim.trace("reset", {"\"cause\":\"auto-normal\""}).empty());
    EXPECT_GE(sim.trace("port", {"\"port\":\"B\""}).size(), 2u);
}

TEST(Hc11Sim, EndsCleanlyOnSignalsAndAfterExitAfter) {
    for (int sig : {SIGTERM, SIGINT, 0}) {
        SCOPED_TRACE(sig);
        SimProcess sim(sig ? std::vector<std::string>{} : std::vector<std::string>{"--exit-after", "300"});
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(sig ? sim.terminate(sig) : sim.wait(), 0);
        EXPECT_EQ(sim.trace("exit", {sig ? "\"reason\":\"signal\"" : "\"reason\":\"exit-after\""}).size(), 1u);
        EXPECT_EQ(sim.dump_bytes().size(), 65536u);
        EXPECT_NE(::access(sim.link().c_str(), F_OK), 0) << "the link is removed";
    }
}

}  // namespace
