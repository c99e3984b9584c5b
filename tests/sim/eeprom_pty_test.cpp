// The chip's EEPROM in hc11sim, over its pseudo-terminal: boot programs of
// the tests' own (assembled with binutils-m68hc1x) program, erase and read
// it on the A, E9 and 811E2 boards, and the trace, the memory dump and the
// --eeprom file show what took and what the chip refused.
#include "cpu_harness.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace {

using namespace hc11sim_test;

// Register names and the EEPROM routine every test program uses: `cycle`
// runs one programming or erase cycle, B = PPROG with EELAT (and ERASE...),
// A = the byte to latch, Y = the cell, EPGM held for `hold` turns of a
// 7-cycle DEY/BNE loop. It keeps X and Y.
const char kCommon[] = R"(
        REGS = 0x1000
        PORTA = 0x1000
        PPROG = 0x103B
        BPROT = 0x35
        HPRIO = 0x3C
        EELAT = 0x02
        BYTE_ERASE = 0x16
        RES = 0xE8
        FLAG = 0xE0
        .text
        .global _start
_start: lds     #0x00DF
        bra     main
cycle:  stab    PPROG
        staa    0,y
        incb
        stab    PPROG
        pshy
        ldy     *hold
1:      dey
        bne     1b
        puly
        clr     PPROG
        rts
hold:   .word   0
main:
)";

struct Part {
    const char* variant;
    const char* xtal;
    double e_hz;
    speed_t pc_rate;       // the boot loader's rate for the crystal
    std::uint16_t eeprom;  // the array's first cell
};

// DEY/BNE turns for `ms` at the part's E clock, 2 % over.
unsigned turns(const Part& p, double ms) { return static_cast<unsigned>(std::ceil(ms * p.e_hz / 1000 / 7 * 1.02)); }
// The programming time the chip asks for at this E clock.
double full_ms(const Part& p) { return p.e_hz >= 2e6 ? 10.0 : 20.0; }

std::string hex(unsigned v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

std::string source(const Part& p, const std::string& body) {
    return "        EE = " + hex(p.eeprom) + "\n        LONG = " + std::to_string(turns(p, full_ms(p))) +
           "\n        TEN = " + std::to_string(turns(p, 10.0)) + "\n        SHORT = " + std::to_string(turns(p, 1.0)) +
           "\n" + kCommon + body;
}

// Loads `body` (with the common part) through the boot loader of a board
// started with `args`, and waits for the program to write `done` to port A.
void run_program(SimProcess& sim, const Part& p, const std::string& body, int done = 0xF0) {
    const Bytes program = padded(hc11::test::assemble(source(p, body), 0x0000));
    ASSERT_LE(program.size(), 256u);
    PcLine pc(sim.path());
    pc.set_speed(p.pc_rate);
    ASSERT_TRUE(pc.wait_for_reset());
    ASSERT_EQ(matching(program, pc.boot(program)), 256);
    ASSERT_TRUE(sim.wait_for("port", {"\"port\":\"A\"", "\"value\":" + std::to_string(done)}, 5s))
        << "the program did not finish";
}

std::vector<std::string> field(const std::vector<std::string>& lines, const std::string& key) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        const std::size_t at = l.find("\"" + key + "\":");
        if (at == std::string::npos) {
            out.push_back("");
            continue;
        }
        std::size_t from = at + key.size() + 3;
        if (l[from] == '"') ++from;
        out.push_back(l.substr(from, l.find_first_of("\",}", from) - from));
    }
    return out;
}

// The bytes an --eeprom file holds, by address.
std::map<unsigned, std::uint8_t> eeprom_file(const std::string& path) {
    std::map<unsigned, std::uint8_t> bytes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("S1", 0) != 0) continue;
        const unsigned n = static_cast<unsigned>(std::stoul(line.substr(2, 2), nullptr, 16)) - 3;
        const unsigned address = static_cast<unsigned>(std::stoul(line.substr(4, 4), nullptr, 16));
        for (unsigned i = 0; i < n; ++i)
            bytes[address + i] = static_cast<std::uint8_t>(std::stoul(line.substr(8 + 2 * i, 2), nullptr, 16));
    }
    return bytes;
}

const Part kA8 = {"a", "8.0", 2.0e6, B1200, 0xB600};
const Part kE9 = {"e9", "4.9152", 1.2288e6, B4800, 0xB600};
const Part kE2 = {"e2", "8.0", 2.0e6, B1200, 0xF800};
const Part kE2Fast = {"e2", "4.9152", 1.2288e6, B4800, 0xF800};

// Each step leaves what it read back at RES+n.
const char kCycles[] = R"(
        ldx     #REGS
        clr     BPROT,x         ; E-series: every block open (bootstrap mode)
        ldy     #EE
        ldd     #LONG
        std     *hold
; 0: EE+0 programmed to $5A with the right wait
        ldaa    #0x5A
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+0
; 1: EE+1 programmed to $5A, then a byte erase held 1 ms: still $5A
        iny
        ldaa    #0x5A
        ldab    #EELAT
        jsr     cycle
        ldd     #SHORT
        std     *hold
        ldab    #BYTE_ERASE
        jsr     cycle
        ldaa    0,y
        staa    *RES+1
; 2: EE+2 programmed to $A5 held 1 ms: still erased
        iny
        ldaa    #0xA5
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+2
; 3: EE+3 programmed to $F0, then to $3C without an erase: $30
        iny
        ldd     #LONG
        std     *hold
        ldaa    #0xF0
        ldab    #EELAT
        jsr     cycle
        ldaa    #0x3C
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+3
; 4, 5: EE+0 read while EELAT is set, and after
        ldab    #EELAT
        stab    PPROG
        ldaa    EE
        clr     PPROG
        staa    *RES+4
        ldaa    EE
        staa    *RES+5
; 6: EE+3 byte-erased with the right wait
        ldab    #BYTE_ERASE
        jsr     cycle
        ldaa    0,y
        staa    *RES+6
; 7: EE+4 programmed to $66 held 10 ms: enough only where E >= 2 MHz
        iny
        ldd     #TEN
        std     *hold
        ldaa    #0x66
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+7
        ldaa    #0xF0
        staa    PORTA
park:   bra     park
)";

TEST(Hc11SimEeprom, ProgramsAndErasesOnlyWithTheWaitTheEClockNeedsAndKeepsItInTheFile) {
    for (const Part& p : {kA8, kE9, kE2}) {
        SCOPED_TRACE(std::string(p.variant) + " at " + p.xtal + " MHz");
        const bool ten_is_enough = p.e_hz >= 2e6;
        const std::string file = ::testing::TempDir() + "eeprom_" + p.variant + "_" + std::to_string(::getpid()) + ".s19";
        std::remove(file.c_str());  // a new board: erased
        {
            SimProcess sim({"--xtal", p.xtal, "--variant", p.variant, "--eeprom", file});
            run_program(sim, p, kCycles);
            ASSERT_EQ(sim.quit(), 0);

            const Bytes dump = sim.dump_bytes();
            ASSERT_EQ(dump.size(), 65536u);
            const Bytes read_back(dump.begin() + 0xE8, dump.begin() + 0xF0);
            const std::uint8_t ten = ten_is_enough ? 0x66 : 0xFF;
            EXPECT_EQ(read_back, (Bytes{0x5A, 0x5A, 0xFF, 0x30, 0xFF, 0x5A, 0xFF, ten}));
            EXPECT_EQ(Bytes(dump.begin() + p.eeprom, dump.begin() + p.eeprom + 5), (Bytes{0x5A, 0x5A, 0xFF, 0xFF, ten}));

            const std::vector<std::string> cycles = sim.trace("eeprom");
            const std::vector<std::string> want = {"done", "done", "too_short", "too_short", "done",
                                                   "done", "done", ten_is_enough ? "done" : "too_short"};
            EXPECT_EQ(field(cycles, "result"), want);
            EXPECT_EQ(field(cycles, "op")[2], "byte_erase");
            for (const std::string& needed : field(cycles, "needed_ms")) EXPECT_EQ(needed, full_ms(p) == 10 ? "10" : "20");
            EXPECT_EQ(sim.trace("eeprom_latched_read", {"\"address\":\"" + hex(p.eeprom) + "\""}).size(), 1u);
            EXPECT_EQ(sim.trace("eeprom_latched_read").size(), 1u);
        }
        // The file holds the whole array; the next run starts with it.
        std::map<unsigned, std::uint8_t> kept = eeprom_file(file);
        ASSERT_EQ(kept.size(), p.eeprom == 0xF800 ? 2048u : 512u);
        EXPECT_EQ(kept[p.eeprom + 0], 0x5A);
        EXPECT_EQ(kept[p.eeprom + 3], 0xFF);
        SimProcess again({"--xtal", p.xtal, "--variant", p.variant, "--eeprom", file});
        PcLine pc(again.path());
        pc.set_speed(p.pc_rate);
        ASSERT_TRUE(pc.wait_for_reset());
        ASSERT_EQ(again.quit(), 0);
        const Bytes dump = again.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(Bytes(dump.begin() + p.eeprom, dump.begin() + p.eeprom + 2), (Bytes{0x5A, 0x5A}));
        std::remove(file.c_str());
    }
}

// With BPROT as reset leaves it ($1F), then with block 0 opened: RES+0..4.
const char kProtect[] = R"(
        ldx     #REGS
        ldd     #LONG
        std     *hold
        ldy     #EE
        ldaa    #0x5A           ; 0: EE+0, every block protected
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+0
        ldaa    #0x1E           ; 1: BPRT0 cleared, long after reset
        staa    BPROT,x
        ldaa    BPROT,x
        staa    *RES+1
        ldaa    #0x5A           ; 2: EE+0 again
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+2
        ldy     #BLOCK1         ; 3: the first cell of BPRT1's block
        ldaa    #0x5A
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+3
        ldy     #BLOCK1-1       ; 4: the last cell of BPRT0's block
        ldaa    #0x5A
        ldab    #EELAT
        jsr     cycle
        ldaa    0,y
        staa    *RES+4
        ldaa    #0xF0
        staa    PORTA
park:   bra     park
)";

TEST(Hc11SimEeprom, BlockProtectedInBprotKeepsItsBytesUntilClearedInBootstrapMode) {
    for (const Part& p : {kE9, kE2Fast}) {
        SCOPED_TRACE(p.variant);
        const unsigned block1 = p.eeprom + (p.eeprom == 0xF800 ? 0x200 : 0x20);
        SimProcess sim({"--xtal", p.xtal, "--variant", p.variant});
        run_program(sim, p, "        BLOCK1 = " + hex(block1) + "\n" + kProtect);
        ASSERT_EQ(sim.quit(), 0);
        const Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(Bytes(dump.begin() + 0xE8, dump.begin() + 0xED), (Bytes{0xFF, 0x1E, 0x5A, 0xFF, 0x5A}));
        EXPECT_EQ(field(sim.trace("eeprom"), "result"),
                  (std::vector<std::string>{"protected", "done", "protected", "done"}));
        EXPECT_EQ(sim.trace("bprot", {"\"written\":\"0x1E\"", "\"value\":\"0x1E\""}).size(), 1u);
    }
}

// A program for the normal modes, copied to where the reset vector finds
// it: the first reset clears BPROT at once, the next one only after some
// 700 cycles; each keeps what BPROT then reads at $00E1 / $00E2 and says
// so on port A. Only relative branches, so it runs wherever it is put.
const char kNormal[] = R"(
normal: tst     FLAG
        bne     late
        clr     REGS+BPROT      ; some 10 cycles after reset
        ldaa    REGS+BPROT
        staa    FLAG+1
        inc     FLAG
        ldaa    #0x10
        staa    PORTA
n1:     bra     n1
late:   ldy     #100
n2:     dey
        bne     n2
        clr     REGS+BPROT
        ldaa    REGS+BPROT
        staa    FLAG+2
        ldaa    #0x20
        staa    PORTA
n3:     bra     n3
normal_end:
)";

// E9: into normal expanded mode, the program and the reset vector into the
// external RAM.
const char kToExternalRam[] = R"(
        ldx     #REGS
        ldaa    HPRIO,x
        oraa    #0x20           ; MDA
        anda    #0x7F           ; RBOOT off
        staa    HPRIO,x         ; special test
        anda    #0xBF
        staa    HPRIO,x         ; normal expanded
        ldx     #normal
        ldy     #0x8000
1:      ldaa    0,x
        staa    0,y
        inx
        iny
        cpx     #normal_end
        bne     1b
        ldd     #0x8000
        std     0xFFFE
        clr     *FLAG
        ldaa    #0xF0
        staa    PORTA
park:   bra     park
)";

// 811E2: the program and the reset vector programmed into the EEPROM.
const char kToEeprom[] = R"(
        ldx     #REGS
        clr     BPROT,x
        ldd     #LONG
        std     *hold
        ldx     #normal
        ldy     #0xF800
1:      ldaa    0,x
        ldab    #EELAT
        jsr     cycle
        inx
        iny
        cpx     #normal_end
        bne     1b
        ldy     #0xFFFE
        ldaa    #0xF8
        ldab    #EELAT
        jsr     cycle
        iny
        clra
        ldab    #EELAT
        jsr     cycle
        clr     *FLAG
        ldaa    #0xF0
        staa    PORTA
park:   bra     park
)";

TEST(Hc11SimEeprom, NormalModeClearsBprotOnlyWithin64CyclesOfReset) {
    struct Case {
        Part part;
        const char* setup;
        const char* reset;  // the command that resets into the normal mode
    };
    for (const Case& c : {Case{kE9, kToExternalRam, "normal"}, Case{kE2Fast, kToEeprom, "single"}}) {
        SCOPED_TRACE(c.part.variant);
        SimProcess sim({"--xtal", c.part.xtal, "--variant", c.part.variant});
        run_program(sim, c.part, std::string(c.setup) + kNormal);
        sim.command(c.reset);
        ASSERT_TRUE(sim.wait_for("port", {"\"port\":\"A\"", "\"value\":16"}, 2s));
        sim.command(c.reset);
        ASSERT_TRUE(sim.wait_for("port", {"\"port\":\"A\"", "\"value\":32"}, 2s));
        ASSERT_EQ(sim.quit(), 0);
        const Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(dump[0xE1], 0x00) << "cleared right after reset";
        EXPECT_EQ(dump[0xE2], 0x1F) << "too late: still protected";
        EXPECT_EQ(sim.trace("bprot", {"\"value\":\"0x00\""}).size(), c.part.eeprom == 0xF800 ? 2u : 1u);
    }
}

// Into special test mode, which opens the bus, then a store and a load at
// $8000 and at $2000.
const char kProbeBus[] = R"(
        ldx     #REGS
        ldaa    HPRIO,x
        oraa    #0x20
        anda    #0x7F
        staa    HPRIO,x
        ldaa    #0xA5
        staa    0x8000
        ldaa    0x8000
        staa    *RES+0
        ldaa    #0x5A
        staa    0x2000
        ldaa    0x2000
        staa    *RES+1
        ldaa    #0xF0
        staa    PORTA
park:   bra     park
)";

TEST(Hc11SimEeprom, BoardWithNothingOnItsBusFindsNoExternalRam) {
    struct Case {
        const char* memory;
        Bytes read;
    };
    for (const Case& c : {Case{"none", {0xFF, 0xFF}}, Case{"ram", {0xA5, 0x5A}}}) {
        SCOPED_TRACE(c.memory);
        SimProcess sim({"--xtal", kE2Fast.xtal, "--variant", "e2", "--memory", c.memory});
        run_program(sim, kE2Fast, kProbeBus);
        ASSERT_EQ(sim.quit(), 0);
        const Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(Bytes(dump.begin() + 0xE8, dump.begin() + 0xEA), c.read);
    }
}

// A monitor's probe of an ACIA at $9800 (master reset, then its status:
// a 6850 there shows TDRE), and a store and a load at $0100, $0FFF and
// $2000, in special test mode, which opens the bus.
const char kProbeBoard[] = R"(
        ACIA = 0x9800
        ldx     #REGS
        ldaa    HPRIO,x
        oraa    #0x20
        anda    #0x7F
        staa    HPRIO,x
        ldaa    #0x03           ; master reset
        staa    ACIA
        ldaa    #0x15           ; 8 bits, 1 stop bit, clock / 16
        staa    ACIA
        ldaa    ACIA
        staa    *RES+0
        ldaa    #0xA5
        staa    0x0100
        ldaa    0x0100
        staa    *RES+1
        ldaa    #0x5A
        staa    0x0FFF
        ldaa    0x0FFF
        staa    *RES+2
        ldaa    #0x3C
        staa    0x2000
        ldaa    0x2000
        staa    *RES+3
        ldaa    #0xF0
        staa    PORTA
park:   bra     park
)";

// --ram names where a board's RAM is; the rest of its bus reads $FF, and a
// device that is not there fails its probe as on the real board.
TEST(Hc11SimBoard, ExternalRamOnlyWhereRamNamesItTheRestReadsFf) {
    struct Case {
        std::vector<std::string> options;
        Bytes read;  // the ACIA's status, $0100, $0FFF, $2000
    };
    const Case cases[] = {
        {{"--ram", "0100-0FFF"}, {0xFF, 0xA5, 0x5A, 0xFF}},
        {{"--ram", "$0100-$01FF,0F00-0fff,2000-2000"}, {0xFF, 0xA5, 0x5A, 0x3C}},
        {{"--ram", "9800-9800"}, {0x15, 0xFF, 0xFF, 0xFF}},
        {{"--memory", "ram"}, {0x15, 0xFF, 0xFF, 0x3C}},
        {{"--memory", "none"}, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        std::vector<std::string> args = {"--xtal", kA8.xtal, "--variant", "a"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SimProcess sim(args);
        run_program(sim, kA8, kProbeBoard);
        ASSERT_EQ(sim.quit(), 0);
        const Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(Bytes(dump.begin() + 0xE8, dump.begin() + 0xEC), c.read);
    }
}

TEST(Hc11SimBoard, RefusesRangesAndWiringsItCannotRead) {
    for (const char* ranges : {"0100", "0FFF-0100", "0100-10000", "01G0-0FFF", "0100-0FFF,", ""}) {
        SCOPED_TRACE(ranges);
        expect_usage_error({"--ram", ranges});
    }
    expect_usage_error({"--ram", "0100-0FFF", "--memory", "none"});
    expect_usage_error({"--xirq", "oc5"});
}

// An XIRQ handler driven by OC5: the program unmasks XIRQ (X), and OC5
// takes PA3 low at its next compare; the handler counts and sets PA3 high
// again, which releases XIRQ. Its slot is the boot ROM's XIRQ vector's,
// $00F1.
const char kOc5Xirq[] = R"(
        CFORC = 0x0B
        TCNT = 0x0E
        TOC5 = 0x1E
        TCTL1 = 0x20
        ldx     #REGS
        ldaa    #0x7E           ; JMP xirq
        staa    *0xF1
        ldd     #xirq
        std     *0xF2
        clra
        staa    *RES+0
        ldaa    #0x03           ; OC5 sets PA3: forced now
        staa    TCTL1,x
        ldaa    #0x08
        staa    CFORC,x
        tpa
        anda    #0xBF           ; X clear: XIRQ unmasked
        tap
        ldaa    #0x02           ; OC5 clears PA3 at its next compare
        staa    TCTL1,x
        ldd     TCNT,x
        addd    #1000
        std     TOC5,x
        ldy     #SHORT          ; 1 ms: the compare comes within it
1:      dey
        bne     1b
        ldaa    #0xF8           ; done, PA3 high
        staa    PORTA
park:   bra     park
xirq:   inc     RES+0
        ldaa    #0x03           ; PA3 high again
        staa    TCTL1,x
        ldaa    #0x08
        staa    CFORC,x
        rti
)";

TEST(Hc11SimBoard, Oc5DrivesXirqOnlyWhereXirqIsWiredToPa3) {
    const std::pair<const char*, int> cases[] = {{"pa3", 1}, {"none", 0}};
    for (const auto& [wiring, taken] : cases) {
        SCOPED_TRACE(wiring);
        SimProcess sim({"--xtal", kA8.xtal, "--variant", "a", "--xirq", wiring});
        run_program(sim, kA8, kOc5Xirq, 0xF8);
        ASSERT_EQ(sim.quit(), 0);
        const Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(dump[0xE8], taken) << "XIRQs taken";
    }
}

// An --eeprom file is read as varnok reads an S-record file: a ^Z (a DOS
// editor's end of file) ends the text, and nothing after the S9 is read.
TEST(Hc11SimEeprom, ReadsAnEepromFileToItsEndOfFileOrS9) {
    const std::string dir = ::testing::TempDir();
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a ^Z behind the S9", "S104B600AB9A\nS9030000FC\n\x1A"},
        {"CR LF, then ^Z and junk", "S104B600AB9A\r\nS9030000FC\r\n\x1A\x1A\xFFjunk\n"},
        {"a ^Z on the S9's line", "S104B600AB9A\nS9030000FC\x1A"},
        {"text after the S9", "S104B600AB9A\nS9030000FC\nnot a record\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/dos_eeprom.s19";
        std::ofstream(path, std::ios::binary) << c.text;
        SimProcess sim({"--variant", "a", "--eeprom", path});
        ASSERT_FALSE(sim.path().empty()) << "refused";
        ASSERT_EQ(sim.quit(), 0);
        const Bytes dump = sim.dump_bytes();
        ASSERT_EQ(dump.size(), 65536u);
        EXPECT_EQ(dump[0xB600], 0xAB);
        EXPECT_EQ(dump[0xB601], 0xFF);
    }
}

TEST(Hc11SimEeprom, RefusesAnEepromFileThatIsNoImageOfTheArray) {
    const std::string dir = ::testing::TempDir();
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"bad checksum", "S1050000AB1200\n"},
        {"outside the array", "S1050100AB123C\n"},
        {"not an S-record", "hello\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/bad_eeprom.s19";
        std::ofstream(path) << c.text;
        SimProcess sim({"--variant", "a", "--eeprom", path}, false);
        EXPECT_TRUE(sim.path().empty());
        EXPECT_EQ(sim.wait(), 1);
    }
}

}  // namespace
