// Instruction behaviour as a table of cases: a short program (assembled by
// m68hc11-as at $0100) and the registers and memory it starts with; the
// registers, condition codes, memory and E cycles once it has run to its end.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpu.h"
#include "cpu_harness.h"

namespace hc11::test {
namespace {

constexpr std::uint8_t H = CCR_H, N = CCR_N, Z = CCR_Z, V = CCR_V, C = CCR_C;
constexpr std::uint16_t kOrigin = 0x0100;

struct Regs {
    std::optional<std::uint8_t> a = {}, b = {};
    std::optional<std::uint16_t> d = {}, x = {}, y = {}, sp = {};
    std::optional<std::uint8_t> ccr = {};
};

using Memory = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

struct Case {
    const char* name;
    std::string source;
    Regs in;         // unset: A = B = X = Y = 0, SP = $01FF, CCR = 0
    Memory mem_in;
    Regs out;        // unset fields are not checked; CCR is compared whole
    Memory mem_out;
    int cycles;
    std::uint8_t ccr_undefined = 0;  // bits the manual leaves undefined
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name << ": " << c.source; }

std::string test_name(const testing::TestParamInfo<Case>& info) {
    std::string s;
    for (const char* p = info.param.name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

class Instruction : public testing::TestWithParam<Case> {};

TEST_P(Instruction, RunsToExpectedState) {
    const Case& c = GetParam();
    RamBus bus;
    const auto program = assemble(c.source, kOrigin);
    bus.load(kOrigin, program);
    for (auto [a, v] : c.mem_in) bus.mem[a] = v;

    Cpu cpu(bus);
    Registers& r = cpu.regs();
    r.a = c.in.a.value_or(0);
    r.b = c.in.b.value_or(0);
    if (c.in.d) r.set_d(*c.in.d);
    r.x = c.in.x.value_or(0);
    r.y = c.in.y.value_or(0);
    r.sp = c.in.sp.value_or(0x01FF);
    r.ccr = c.in.ccr.value_or(0);
    r.pc = kOrigin;

    const auto end = static_cast<std::uint16_t>(kOrigin + program.size());
    int cycles = 0;
    for (int steps = 0; r.pc != end; ++steps) {
        ASSERT_LT(steps, 1000) << "program did not reach its end, PC=" << std::hex << r.pc;
        cycles += cpu.step();
        ASSERT_EQ(cpu.last_event(), Event::none);
    }

    EXPECT_EQ(cycles, c.cycles);
    EXPECT_EQ(cpu.cycles(), static_cast<std::uint64_t>(c.cycles));
    if (c.out.a) { EXPECT_EQ(r.a, *c.out.a); }
    if (c.out.b) { EXPECT_EQ(r.b, *c.out.b); }
    if (c.out.d) { EXPECT_EQ(r.d(), *c.out.d); }
    if (c.out.x) { EXPECT_EQ(r.x, *c.out.x); }
    if (c.out.y) { EXPECT_EQ(r.y, *c.out.y); }
    if (c.out.sp) { EXPECT_EQ(r.sp, *c.out.sp); }
    if (c.out.ccr) {
        EXPECT_EQ(r.ccr & ~c.ccr_undefined, *c.out.ccr & ~c.ccr_undefined) << "CCR";
    }
    for (auto [a, v] : c.mem_out) EXPECT_EQ(bus.mem[a], v) << "at $" << std::hex << a;
}

// ---- loads and stores, every addressing mode ----
INSTANTIATE_TEST_SUITE_P(LoadStore, Instruction, testing::Values(
    Case{"LDAA imm clears V keeps C", "ldaa #0x80", {.ccr = V | C}, {}, {.a = 0x80, .ccr = N | C}, {}, 2},
    Case{"LDAB dir zero", "ldab *0x40", {.b = 0xFF}, {{0x40, 0}}, {.b = 0, .ccr = Z}, {}, 3},
    Case{"LDAA ext", "ldaa 0x1234", {}, {{0x1234, 0x7F}}, {.a = 0x7F, .ccr = 0}, {}, 4},
    Case{"LDAA ind X unsigned offset", "ldaa 0xff,x", {.x = 0x1F01}, {{0x2000, 0x55}}, {.a = 0x55, .ccr = 0}, {}, 4},
    Case{"LDAA ind X wraps at 64K", "ldaa 0x20,x", {.x = 0xFFF0}, {{0x0010, 0x99}}, {.a = 0x99, .ccr = N}, {}, 4},
    Case{"LDAB ind Y", "ldab 0x10,y", {.y = 0x2000}, {{0x2010, 0xC3}}, {.b = 0xC3, .ccr = N}, {}, 5},
    Case{"STAA ext zero", "staa 0x2000", {.a = 0, .ccr = N | V}, {{0x2000, 0xAA}}, {.ccr = Z}, {{0x2000, 0}}, 4},
    Case{"STAB dir", "stab *0x41", {.b = 0x81}, {}, {.ccr = N}, {{0x41, 0x81}}, 3},
    Case{"STAA ind Y", "staa 3,y", {.a = 0x12, .y = 0x3000}, {}, {.ccr = 0}, {{0x3003, 0x12}}, 5},
    Case{"LDD imm", "ldd #0x8001", {}, {}, {.a = 0x80, .b = 0x01, .ccr = N}, {}, 3},
    Case{"LDD ind Y", "ldd 0,y", {.y = 0x2000}, {{0x2000, 0x12}, {0x2001, 0x34}}, {.d = 0x1234, .ccr = 0}, {}, 6},
    Case{"STD ind Y", "std 1,y", {.d = 0x8001, .y = 0x2000}, {}, {.ccr = N}, {{0x2001, 0x80}, {0x2002, 0x01}}, 6},
    Case{"STD ext high byte first", "std 0x20ff", {.d = 0xBEEF}, {}, {.ccr = N}, {{0x20FF, 0xBE}, {0x2100, 0xEF}}, 5},
    Case{"LDX dir", "ldx *0x50", {}, {{0x50, 0x00}, {0x51, 0x00}}, {.x = 0, .ccr = Z}, {}, 4},
    Case{"LDX ind Y page 4", "ldx 2,y", {.y = 0x2000}, {{0x2002, 0xAB}, {0x2003, 0xCD}}, {.x = 0xABCD, .ccr = N}, {}, 6},
    Case{"STX ind Y page 4", "stx 0,y", {.x = 0x0102, .y = 0x2000}, {}, {.ccr = 0}, {{0x2000, 0x01}, {0x2001, 0x02}}, 6},
    Case{"LDY imm", "ldy #0x7fff", {}, {}, {.y = 0x7FFF, .ccr = 0}, {}, 4},
    Case{"LDY ind X page 3", "ldy 4,x", {.x = 0x2000}, {{0x2004, 0x80}, {0x2005, 0x00}}, {.y = 0x8000, .ccr = N}, {}, 6},
    Case{"STY ind X page 3", "sty 0,x", {.x = 0x2000, .y = 0x1357}, {}, {.ccr = 0}, {{0x2000, 0x13}, {0x2001, 0x57}}, 6},
    Case{"STY ext", "sty 0x2100", {.y = 0}, {}, {.ccr = Z}, {{0x2100, 0}, {0x2101, 0}}, 6},
    Case{"LDS ext", "lds 0x2000", {}, {{0x2000, 0x00}, {0x2001, 0xFF}}, {.sp = 0x00FF, .ccr = 0}, {}, 5},
    Case{"STS dir", "sts *0x60", {.sp = 0x01FF}, {}, {.ccr = 0}, {{0x60, 0x01}, {0x61, 0xFF}}, 4}
), test_name);

// ---- 8-bit arithmetic: H only from additions, V and C from the manual's formulas ----
INSTANTIATE_TEST_SUITE_P(Arithmetic8, Instruction, testing::Values(
    Case{"ADDA half carry", "adda #0x08", {.a = 0x08}, {}, {.a = 0x10, .ccr = H}, {}, 2},
    Case{"ADDA signed overflow", "adda #0x01", {.a = 0x7F}, {}, {.a = 0x80, .ccr = H | N | V}, {}, 2},
    Case{"ADDA carry to zero", "adda #0x01", {.a = 0xFF}, {}, {.a = 0x00, .ccr = H | Z | C}, {}, 2},
    Case{"ADDA negative overflow", "adda 0x2000", {.a = 0x80}, {{0x2000, 0x80}}, {.a = 0, .ccr = Z | V | C}, {}, 4},
    Case{"ADDB ind Y clears H", "addb 0,y", {.b = 0x01, .y = 0x2000, .ccr = H}, {{0x2000, 0x01}}, {.b = 2, .ccr = 0}, {}, 5},
    Case{"ADCA carry in", "adca #0x0f", {.a = 0x10, .ccr = C}, {}, {.a = 0x20, .ccr = H}, {}, 2},
    Case{"ADCB carry in to carry out", "adcb *0x40", {.b = 0xFF, .ccr = C}, {{0x40, 0x00}}, {.b = 0x00, .ccr = H | Z | C}, {}, 3},
    Case{"SUBA borrow", "suba #1", {.a = 0}, {}, {.a = 0xFF, .ccr = N | C}, {}, 2},
    Case{"SUBA overflow leaves H", "suba #1", {.a = 0x80, .ccr = H}, {}, {.a = 0x7F, .ccr = H | V}, {}, 2},
    Case{"SUBB ind X", "subb 1,x", {.b = 0x10, .x = 0x2000}, {{0x2001, 0x20}}, {.b = 0xF0, .ccr = N | C}, {}, 4},
    Case{"SBCA borrow in", "sbca #0x0f", {.a = 0x10, .ccr = C}, {}, {.a = 0x00, .ccr = Z}, {}, 2},
    Case{"SBCB borrow in through zero", "sbcb #0", {.b = 0x00, .ccr = C}, {}, {.b = 0xFF, .ccr = N | C}, {}, 2},
    Case{"CMPA equal leaves A", "cmpa #0x42", {.a = 0x42}, {}, {.a = 0x42, .ccr = Z}, {}, 2},
    Case{"CMPB signed less", "cmpb 0x2000", {.b = 0x80}, {{0x2000, 0x01}}, {.b = 0x80, .ccr = V}, {}, 4},
    Case{"CMPA ind Y unsigned lower", "cmpa 0,y", {.a = 0x01, .y = 0x2000}, {{0x2000, 0x02}}, {.ccr = N | C}, {}, 5},
    Case{"ABA half carry", "aba", {.a = 0x0F, .b = 0x01}, {}, {.a = 0x10, .b = 0x01, .ccr = H}, {}, 2},
    Case{"SBA", "sba", {.a = 0x05, .b = 0x06}, {}, {.a = 0xFF, .b = 0x06, .ccr = N | C}, {}, 2},
    Case{"CBA leaves A", "cba", {.a = 0x06, .b = 0x06}, {}, {.a = 0x06, .ccr = Z}, {}, 2}
), test_name);

// ---- 16-bit arithmetic and compares ----
INSTANTIATE_TEST_SUITE_P(Arithmetic16, Instruction, testing::Values(
    Case{"ADDD carry to zero", "addd #1", {.d = 0xFFFF}, {}, {.d = 0, .ccr = Z | C}, {}, 4},
    Case{"ADDD overflow", "addd *0x40", {.d = 0x7FFF}, {{0x40, 0}, {0x41, 1}}, {.d = 0x8000, .ccr = N | V}, {}, 5},
    Case{"ADDD ind Y low byte carries", "addd 0,y", {.d = 0x00FF, .y = 0x2000}, {{0x2000, 0x00}, {0x2001, 0x01}}, {.d = 0x0100, .ccr = 0}, {}, 7},
    Case{"SUBD borrow", "subd #1", {.d = 0}, {}, {.d = 0xFFFF, .ccr = N | C}, {}, 4},
    Case{"SUBD ext overflow", "subd 0x2000", {.d = 0x8000}, {{0x2000, 0}, {0x2001, 1}}, {.d = 0x7FFF, .ccr = V}, {}, 6},
    Case{"CPX equal", "cpx #0x1234", {.x = 0x1234}, {}, {.x = 0x1234, .ccr = Z}, {}, 4},
    Case{"CPX ind Y page 4", "cpx 0,y", {.x = 0x0001, .y = 0x2000}, {{0x2000, 0x00}, {0x2001, 0x02}}, {.ccr = N | C}, {}, 7},
    Case{"CPY dir", "cpy *0x40", {.y = 0x8000}, {{0x40, 0x00}, {0x41, 0x01}}, {.ccr = V}, {}, 6},
    Case{"CPY ind X page 3", "cpy 0,x", {.x = 0x2000, .y = 5}, {{0x2000, 0}, {0x2001, 5}}, {.ccr = Z}, {}, 7},
    Case{"CPD imm", "cpd #0x0100", {.d = 0x00FF}, {}, {.d = 0x00FF, .ccr = N | C}, {}, 5},
    Case{"CPD ext", "cpd 0x2000", {.d = 0x1234}, {{0x2000, 0x12}, {0x2001, 0x34}}, {.ccr = Z}, {}, 7},
    Case{"CPD ind Y page 4", "cpd 0,y", {.d = 0x7FFF, .y = 0x2000}, {{0x2000, 0xFF}, {0x2001, 0xFF}}, {.ccr = N | V | C}, {}, 7},
    Case{"CPD ind X page 3", "cpd 0,x", {.d = 2, .x = 0x2000}, {{0x2000, 0}, {0x2001, 1}}, {.ccr = 0}, {}, 7},
    Case{"INX sets only Z", "inx", {.x = 0xFFFF, .ccr = N | C}, {}, {.x = 0, .ccr = N | Z | C}, {}, 3},
    Case{"DEX clears only Z", "dex", {.x = 0x0000, .ccr = Z | V}, {}, {.x = 0xFFFF, .ccr = V}, {}, 3},
    Case{"INY", "iny", {.y = 0x00FF}, {}, {.y = 0x0100, .ccr = 0}, {}, 4},
    Case{"DEY to zero", "dey", {.y = 1}, {}, {.y = 0, .ccr = Z}, {}, 4},
    Case{"ABX unsigned no flags", "abx", {.b = 0xFF, .x = 0x0001, .ccr = N | V}, {}, {.x = 0x0100, .ccr = N | V}, {}, 3},
    Case{"ABY wraps", "aby", {.b = 0x02, .y = 0xFFFF}, {}, {.y = 0x0001, .ccr = 0}, {}, 4},
    Case{"XGDX", "xgdx", {.d = 0x1234, .x = 0xABCD}, {}, {.d = 0xABCD, .x = 0x1234, .ccr = 0}, {}, 3},
    Case{"XGDY", "xgdy", {.d = 0x1234, .y = 0xABCD}, {}, {.d = 0xABCD, .y = 0x1234, .ccr = 0}, {}, 4}
), test_name);

// ---- logic: N and Z from the result, V cleared, C untouched ----
INSTANTIATE_TEST_SUITE_P(Logic, Instruction, testing::Values(
    Case{"ANDA to zero keeps C", "anda #0x0f", {.a = 0xF0, .ccr = V | C}, {}, {.a = 0, .ccr = Z | C}, {}, 2},
    Case{"ANDB ind Y", "andb 0,y", {.b = 0xFF, .y = 0x2000}, {{0x2000, 0x81}}, {.b = 0x81, .ccr = N}, {}, 5},
    Case{"ORAA dir", "oraa *0x40", {.a = 0x01}, {{0x40, 0x80}}, {.a = 0x81, .ccr = N}, {}, 3},
    Case{"ORAB ext", "orab 0x2000", {.b = 0x00}, {{0x2000, 0x00}}, {.b = 0, .ccr = Z}, {}, 4},
    Case{"EORA self to zero", "eora #0x5a", {.a = 0x5A, .ccr = V}, {}, {.a = 0, .ccr = Z}, {}, 2},
    Case{"EORB ind X", "eorb 0,x", {.b = 0x0F, .x = 0x2000}, {{0x2000, 0xFF}}, {.b = 0xF0, .ccr = N}, {}, 4},
    Case{"BITA leaves A", "bita #0x80", {.a = 0x81}, {}, {.a = 0x81, .ccr = N}, {}, 2},
    Case{"BITB no common bit", "bitb 0x2000", {.b = 0x0F}, {{0x2000, 0xF0}}, {.b = 0x0F, .ccr = Z}, {}, 4}
), test_name);

// ---- one-operand operations on accumulators and memory ----
INSTANTIATE_TEST_SUITE_P(Unary, Instruction, testing::Values(
    Case{"NEGA $80 overflows", "nega", {.a = 0x80}, {}, {.a = 0x80, .ccr = N | V | C}, {}, 2},
    Case{"NEGA zero clears C", "nega", {.a = 0, .ccr = C}, {}, {.a = 0, .ccr = Z}, {}, 2},
    Case{"NEGB one", "negb", {.b = 1}, {}, {.b = 0xFF, .ccr = N | C}, {}, 2},
    Case{"NEG ext", "neg 0x2000", {}, {{0x2000, 0x01}}, {.ccr = N | C}, {{0x2000, 0xFF}}, 6},
    Case{"COMA sets C clears V", "coma", {.a = 0x00, .ccr = V}, {}, {.a = 0xFF, .ccr = N | C}, {}, 2},
    Case{"COM ind Y", "com 0,y", {.y = 0x2000}, {{0x2000, 0xFF}}, {.ccr = Z | C}, {{0x2000, 0x00}}, 7},
    Case{"INCA overflow keeps C", "inca", {.a = 0x7F, .ccr = C}, {}, {.a = 0x80, .ccr = N | V | C}, {}, 2},
    Case{"INC ind Y wraps", "inc 0,y", {.y = 0x2000}, {{0x2000, 0xFF}}, {.ccr = Z}, {{0x2000, 0x00}}, 7},
    Case{"DECA overflow", "deca", {.a = 0x80}, {}, {.a = 0x7F, .ccr = V}, {}, 2},
    Case{"DECB wraps keeps C", "decb", {.b = 0x00, .ccr = C}, {}, {.b = 0xFF, .ccr = N | C}, {}, 2},
    Case{"DEC ind X to zero", "dec 2,x", {.x = 0x2000}, {{0x2002, 0x01}}, {.ccr = Z}, {{0x2002, 0x00}}, 6},
    Case{"CLRA", "clra", {.a = 0x55, .ccr = N | V | C}, {}, {.a = 0, .ccr = Z}, {}, 2},
    Case{"CLR ext", "clr 0x2000", {.ccr = H}, {{0x2000, 0x55}}, {.ccr = H | Z}, {{0x2000, 0x00}}, 6},
    Case{"TSTA clears V and C", "tsta", {.a = 0x80, .ccr = V | C}, {}, {.a = 0x80, .ccr = N}, {}, 2},
    Case{"TSTB zero", "tstb", {.b = 0}, {}, {.ccr = Z}, {}, 2},
    Case{"TST ext leaves memory", "tst 0x2000", {.ccr = C}, {{0x2000, 0x01}}, {.ccr = 0}, {{0x2000, 0x01}}, 6},
    Case{"TST ind Y", "tst 0,y", {.y = 0x2000}, {{0x2000, 0x00}}, {.ccr = Z}, {}, 7}
), test_name);

// ---- shifts and rotates: C is the bit shifted out, V = N xor C ----
INSTANTIATE_TEST_SUITE_P(Shift, Instruction, testing::Values(
    Case{"ASLA out to C", "asla", {.a = 0x80}, {}, {.a = 0x00, .ccr = Z | V | C}, {}, 2},
    Case{"ASLA into sign", "asla", {.a = 0x40}, {}, {.a = 0x80, .ccr = N | V}, {}, 2},
    Case{"ASLB both", "aslb", {.b = 0xC0}, {}, {.b = 0x80, .ccr = N | C}, {}, 2},
    Case{"ASRA keeps sign", "asra", {.a = 0x81}, {}, {.a = 0xC0, .ccr = N | C}, {}, 2},
    Case{"ASR ext", "asr 0x2000", {}, {{0x2000, 0x02}}, {.ccr = 0}, {{0x2000, 0x01}}, 6},
    Case{"LSRA to zero", "lsra", {.a = 0x01}, {}, {.a = 0, .ccr = Z | V | C}, {}, 2},
    Case{"LSRB clears N", "lsrb", {.b = 0x80, .ccr = N}, {}, {.b = 0x40, .ccr = 0}, {}, 2},
    Case{"LSR ind X", "lsr 0,x", {.x = 0x2000}, {{0x2000, 0x03}}, {.ccr = V | C}, {{0x2000, 0x01}}, 6},
    Case{"ROLA carry in", "rola", {.a = 0x80, .ccr = C}, {}, {.a = 0x01, .ccr = V | C}, {}, 2},
    Case{"ROLB no carry", "rolb", {.b = 0x40}, {}, {.b = 0x80, .ccr = N | V}, {}, 2},
    Case{"ROL ind Y", "rol 0,y", {.y = 0x2000, .ccr = C}, {{0x2000, 0x00}}, {.ccr = 0}, {{0x2000, 0x01}}, 7},
    Case{"RORA carry in", "rora", {.a = 0x01, .ccr = C}, {}, {.a = 0x80, .ccr = N | C}, {}, 2},
    Case{"RORB to zero", "rorb", {.b = 0x01}, {}, {.b = 0, .ccr = Z | V | C}, {}, 2},
    Case{"ROR ext", "ror 0x2000", {.ccr = C}, {{0x2000, 0x02}}, {.ccr = N | V}, {{0x2000, 0x81}}, 6},
    Case{"ASL ind X", "asl 0,x", {.x = 0x2000}, {{0x2000, 0x81}}, {.ccr = V | C}, {{0x2000, 0x02}}, 6},
    Case{"ASLD out of D15", "asld", {.d = 0x8000}, {}, {.d = 0, .ccr = Z | V | C}, {}, 3},
    Case{"ASLD B7 into A0", "asld", {.d = 0x4080}, {}, {.d = 0x8100, .ccr = N | V}, {}, 3},
    Case{"LSRD A0 into B7", "lsrd", {.d = 0x0100, .ccr = N}, {}, {.d = 0x0080, .ccr = 0}, {}, 3},
    Case{"LSRD to zero", "lsrd", {.d = 0x0001}, {}, {.d = 0, .ccr = Z | V | C}, {}, 3}
), test_name);

// ---- branches: taken skips the INCA (3 cycles), not taken runs it (3 + 2) ----
constexpr const char* kSkip = "\n\tinca\n1:";
Case branch(const char* name, const char* op, std::uint8_t ccr, bool taken) {
    return Case{name, std::string(op) + " 1f" + kSkip, {.ccr = ccr}, {}, {.a = taken ? 0 : 1}, {}, taken ? 3 : 5};
}
INSTANTIATE_TEST_SUITE_P(Branch, Instruction, testing::Values(
    branch("BRA", "bra", 0, true),
    branch("BRN", "brn", Z | N | C | V, false),
    branch("BHI taken", "bhi", 0, true),
    branch("BHI not on Z", "bhi", Z, false),
    branch("BHI not on C", "bhi", C, false),
    branch("BLS on C", "bls", C, true),
    branch("BLS on Z", "bls", Z, true),
    branch("BLS not", "bls", N | V, false),
    branch("BCC taken", "bcc", Z, true),
    branch("BCC not", "bcc", C, false),
    branch("BCS taken", "bcs", C, true),
    branch("BCS not", "bcs", 0, false),
    branch("BNE taken", "bne", 0, true),
    branch("BNE not", "bne", Z, false),
    branch("BEQ taken", "beq", Z, true),
    branch("BEQ not", "beq", N, false),
    branch("BVC taken", "bvc", C, true),
    branch("BVC not", "bvc", V, false),
    branch("BVS taken", "bvs", V, true),
    branch("BVS not", "bvs", 0, false),
    branch("BPL taken", "bpl", V, true),
    branch("BPL not", "bpl", N, false),
    branch("BMI taken", "bmi", N, true),
    branch("BMI not", "bmi", Z, false),
    branch("BGE N and V", "bge", N | V, true),
    branch("BGE not N alone", "bge", N, false),
    branch("BLT V alone", "blt", V, true),
    branch("BLT not N and V", "blt", N | V, false),
    branch("BGT N and V", "bgt", N | V, true),
    branch("BGT not on Z", "bgt", Z, false),
    branch("BGT not N alone", "bgt", N, false),
    branch("BLE on Z", "ble", Z, true),
    branch("BLE N alone", "ble", N, true),
    branch("BLE not", "ble", N | V, false),
    Case{"BRA backward loop", "ldab #3\n2:\tdecb\n\tbne 2b", {}, {}, {.b = 0, .ccr = Z}, {}, 2 + 3 * (2 + 3)}
), test_name);

// ---- bit manipulation: BSET/BCLR set N Z V like a logic op, BRSET/BRCLR touch no flag ----
INSTANTIATE_TEST_SUITE_P(Bits, Instruction, testing::Values(
    Case{"BSET dir", "bset *0x40 0x0e", {.ccr = V}, {{0x40, 0x81}}, {.ccr = N}, {{0x40, 0x8F}}, 6},
    Case{"BSET ind X", "bset 1,x 0x01", {.x = 0x2000}, {{0x2001, 0x00}}, {.ccr = 0}, {{0x2001, 0x01}}, 7},
    Case{"BSET ind Y", "bset 0,y 0x80", {.y = 0x2000}, {{0x2000, 0x00}}, {.ccr = N}, {{0x2000, 0x80}}, 8},
    Case{"BCLR dir to zero", "bclr *0x40 0xff", {.ccr = C}, {{0x40, 0x5A}}, {.ccr = Z | C}, {{0x40, 0x00}}, 6},
    Case{"BCLR ind X", "bclr 0,x 0x80", {.x = 0x2000}, {{0x2000, 0x81}}, {.ccr = 0}, {{0x2000, 0x01}}, 7},
    Case{"BCLR ind Y", "bclr 2,y 0x01", {.y = 0x2000}, {{0x2002, 0x81}}, {.ccr = N}, {{0x2002, 0x80}}, 8},
    Case{"BRSET dir all set", "brset *0x40 0x30 1f\n\tinca\n1:", {.ccr = Z}, {{0x40, 0xF0}}, {.a = 0, .ccr = Z}, {}, 6},
    Case{"BRSET dir one clear", "brset *0x40 0x31 1f\n\tinca\n1:", {}, {{0x40, 0xF0}}, {.a = 1}, {}, 8},
    Case{"BRSET ind X", "brset 3,x 0x81 1f\n\tinca\n1:", {.x = 0x2000}, {{0x2003, 0x81}}, {.a = 0}, {}, 7},
    Case{"BRSET ind Y not", "brset 0,y 0x01 1f\n\tinca\n1:", {.y = 0x2000}, {{0x2000, 0xFE}}, {.a = 1}, {}, 10},
    Case{"BRCLR dir all clear", "brclr *0x40 0xf0 1f\n\tinca\n1:", {}, {{0x40, 0x0F}}, {.a = 0}, {}, 6},
    Case{"BRCLR dir one set", "brclr *0x40 0xf0 1f\n\tinca\n1:", {}, {{0x40, 0x1F}}, {.a = 1}, {}, 8},
    Case{"BRCLR ind X not", "brclr 0,x 0x01 1f\n\tinca\n1:", {.x = 0x2000}, {{0x2000, 0x01}}, {.a = 1}, {}, 9},
    Case{"BRCLR ind Y", "brclr 0,y 0x02 1f\n\tinca\n1:", {.y = 0x2000}, {{0x2000, 0xFD}}, {.a = 0}, {}, 8},
    Case{"BRCLR empty mask branches", "brclr *0x40 0 1f\n\tinca\n1:", {}, {{0x40, 0xFF}}, {.a = 0}, {}, 6}
), test_name);

// ---- stack, subroutines, jumps ----
INSTANTIATE_TEST_SUITE_P(Stack, Instruction, testing::Values(
    Case{"PSHA PULB", "psha\n\tpulb", {.a = 0x5A}, {}, {.b = 0x5A, .sp = 0x01FF, .ccr = 0}, {{0x01FF, 0x5A}}, 7},
    Case{"PSHB PULA", "pshb\n\tpula", {.b = 0xA5}, {}, {.a = 0xA5, .sp = 0x01FF}, {{0x01FF, 0xA5}}, 7},
    Case{"PSHX low byte first", "pshx", {.x = 0x1234}, {}, {.sp = 0x01FD}, {{0x01FF, 0x34}, {0x01FE, 0x12}}, 4},
    Case{"PSHY", "pshy", {.y = 0xABCD}, {}, {.sp = 0x01FD}, {{0x01FF, 0xCD}, {0x01FE, 0xAB}}, 5},
    Case{"PULX", "pulx", {.sp = 0x01FD}, {{0x01FE, 0x12}, {0x01FF, 0x34}}, {.x = 0x1234, .sp = 0x01FF}, {}, 5},
    Case{"PULY", "puly", {.sp = 0x01FD}, {{0x01FE, 0xAB}, {0x01FF, 0xCD}}, {.y = 0xABCD, .sp = 0x01FF}, {}, 6},
    Case{"TSX points at last push", "tsx", {.sp = 0x01FD}, {}, {.x = 0x01FE, .sp = 0x01FD, .ccr = 0}, {}, 3},
    Case{"TXS", "txs", {.x = 0x0200}, {}, {.sp = 0x01FF}, {}, 3},
    Case{"TSY", "tsy", {.sp = 0xFFFF}, {}, {.y = 0x0000, .ccr = 0}, {}, 4},
    Case{"TYS", "tys", {.y = 0x0100}, {}, {.sp = 0x00FF}, {}, 4},
    Case{"INS", "ins", {.sp = 0x00FF}, {}, {.sp = 0x0100, .ccr = 0}, {}, 3},
    Case{"DES", "des", {.sp = 0x0100}, {}, {.sp = 0x00FF, .ccr = 0}, {}, 3},
    Case{"JSR ext and RTS", "jsr 1f\n\tbra 2f\n1:\tldaa #1\n\trts\n2:", {}, {},
         {.a = 1, .sp = 0x01FF}, {{0x01FE, 0x01}, {0x01FF, 0x03}}, 6 + 2 + 5 + 3},
    Case{"BSR and RTS", "bsr 1f\n\tbra 2f\n1:\trts\n2:", {}, {}, {.sp = 0x01FF}, {{0x01FE, 0x01}, {0x01FF, 0x02}}, 6 + 5 + 3},
    Case{"JSR dir", "jsr *0x40", {}, {{0x40, 0x39}}, {.sp = 0x01FF}, {{0x01FE, 0x01}, {0x01FF, 0x02}}, 5 + 5},
    Case{"JSR ind X", "jsr 0x10,x", {.x = 0x2000}, {{0x2010, 0x39}}, {.sp = 0x01FF}, {{0x01FF, 0x02}}, 6 + 5},
    Case{"JSR ind Y", "jsr 0,y", {.y = 0x2000}, {{0x2000, 0x39}}, {.sp = 0x01FF}, {{0x01FF, 0x03}}, 7 + 5},
    Case{"JMP ext", "jmp 1f\n\tinca\n1:", {}, {}, {.a = 0}, {}, 3},
    Case{"JMP ind X", "jmp 3,x\n\tinca", {.x = kOrigin}, {}, {.a = 0}, {}, 3},
    Case{"JMP ind Y", "jmp 4,y\n\tinca", {.y = kOrigin}, {}, {.a = 0}, {}, 4},
    Case{"RTS", "rts\n\tinca", {.sp = 0x01FD}, {{0x01FE, 0x01}, {0x01FF, 0x02}}, {.a = 0, .sp = 0x01FF}, {}, 5}
), test_name);

// ---- transfers and the condition code register ----
INSTANTIATE_TEST_SUITE_P(Transfer, Instruction, testing::Values(
    Case{"TAB", "tab", {.a = 0x80, .ccr = V | C}, {}, {.b = 0x80, .ccr = N | C}, {}, 2},
    Case{"TBA", "tba", {.a = 0x55, .b = 0}, {}, {.a = 0, .ccr = Z}, {}, 2},
    Case{"TAP cannot set X", "tap", {.a = 0xFF, .ccr = 0}, {}, {.ccr = 0xBF}, {}, 2},
    Case{"TAP clears X and S", "tap", {.a = 0x00, .ccr = 0xFF}, {}, {.ccr = 0x00}, {}, 2},
    Case{"TAP sets S", "tap", {.a = 0x80, .ccr = CCR_X}, {}, {.ccr = 0x80}, {}, 2},
    Case{"TPA", "tpa", {.ccr = 0xD5}, {}, {.a = 0xD5, .ccr = 0xD5}, {}, 2},
    Case{"SEC CLV SEV CLC", "sec\n\tsev\n\tclv\n\tclc\n\tsec", {}, {}, {.ccr = C}, {}, 10},
    Case{"SEV", "sev", {}, {}, {.ccr = V}, {}, 2},
    Case{"SEI CLI", "sei\n\tcli", {.ccr = N}, {}, {.ccr = N}, {}, 4},
    Case{"SEI", "sei", {}, {}, {.ccr = CCR_I}, {}, 2},
    Case{"NOP", "nop", {.ccr = 0x3F}, {}, {.ccr = 0x3F}, {}, 2}
), test_name);

// ---- decimal adjust, multiply, divide ----
INSTANTIATE_TEST_SUITE_P(MulDiv, Instruction, testing::Values(
    Case{"DAA low digit", "ldaa #0x09\n\tadda #0x01\n\tdaa", {}, {}, {.a = 0x10, .ccr = 0}, {}, 6, V},
    Case{"DAA after half carry", "ldaa #0x38\n\tadda #0x49\n\tdaa", {}, {}, {.a = 0x87, .ccr = H | N}, {}, 6, V},
    Case{"DAA both digits", "ldaa #0x99\n\tadda #0x01\n\tdaa", {}, {}, {.a = 0x00, .ccr = Z | C}, {}, 6, V},
    Case{"DAA high digit carries", "ldaa #0x50\n\tadda #0x70\n\tdaa", {}, {}, {.a = 0x20, .ccr = C}, {}, 6, V},
    Case{"DAA keeps carry", "ldaa #0x99\n\tadda #0x99\n\tdaa", {}, {}, {.a = 0x98, .ccr = H | N | C}, {}, 6, V},
    Case{"DAA with ADCA", "sec\n\tldaa #0x19\n\tadca #0x19\n\tdaa", {}, {}, {.a = 0x39, .ccr = H}, {}, 8, V},
    Case{"MUL largest", "mul", {.a = 0xFF, .b = 0xFF, .ccr = C}, {}, {.d = 0xFE01, .ccr = 0}, {}, 10},
    Case{"MUL C is bit 7", "mul", {.a = 0x80, .b = 0x01, .ccr = Z}, {}, {.d = 0x0080, .ccr = Z | C}, {}, 10},
    Case{"IDIV", "idiv", {.d = 100, .x = 7, .ccr = V | C}, {}, {.d = 2, .x = 14, .ccr = 0}, {}, 41},
    Case{"IDIV zero quotient", "idiv", {.d = 5, .x = 10}, {}, {.d = 5, .x = 0, .ccr = Z}, {}, 41},
    Case{"IDIV by zero", "idiv", {.d = 0x1234, .x = 0}, {}, {.d = 0x1234, .x = 0xFFFF, .ccr = C}, {}, 41},
    Case{"IDIV keeps N", "idiv", {.d = 0xFFFF, .x = 1, .ccr = N}, {}, {.d = 0, .x = 0xFFFF, .ccr = N}, {}, 41},
    Case{"FDIV half", "fdiv", {.d = 1, .x = 2}, {}, {.d = 0, .x = 0x8000, .ccr = 0}, {}, 41},
    Case{"FDIV third", "fdiv", {.d = 1, .x = 3}, {}, {.d = 1, .x = 0x5555, .ccr = 0}, {}, 41},
    Case{"FDIV zero numerator", "fdiv", {.d = 0, .x = 5}, {}, {.d = 0, .x = 0, .ccr = Z}, {}, 41},
    Case{"FDIV overflow", "fdiv", {.d = 2, .x = 2}, {}, {.x = 0xFFFF, .ccr = V}, {}, 41},
    Case{"FDIV by zero", "fdiv", {.d = 0, .x = 0}, {}, {.x = 0xFFFF, .ccr = V | C}, {}, 41}
), test_name);

// ---- whole programs ----
INSTANTIATE_TEST_SUITE_P(Program, Instruction, testing::Values(
    // Sums the bytes of a table with a Y-indexed loop into D.
    Case{"Sum bytes", "ldy #0x2000\n\tclra\n\tclrb\n1:\taddb 0,y\n\tadca #0\n\tiny\n\tcpy #0x2004\n\tbne 1b",
         {}, {{0x2000, 0xFF}, {0x2001, 0xFF}, {0x2002, 0x10}, {0x2003, 0x02}}, {.d = 0x0210, .y = 0x2004, .ccr = Z}, {},
         4 + 2 + 2 + 4 * (5 + 2 + 4 + 5 + 3)},
    // Copies three bytes down with X and pushes/pulls around a subroutine.
    Case{"Copy with X", "ldx #0x2000\n1:\tldaa 0,x\n\tstaa 0x10,x\n\tinx\n\tcpx #0x2003\n\tbne 1b",
         {}, {{0x2000, 1}, {0x2001, 2}, {0x2002, 3}}, {.x = 0x2003}, {{0x2010, 1}, {0x2011, 2}, {0x2012, 3}},
         3 + 3 * (4 + 4 + 3 + 4 + 3)}
), test_name);

}  // namespace
}  // namespace hc11::test
