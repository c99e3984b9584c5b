// Reset, interrupts and the halted states: stacking order, masking by I and
// X, vector mapping in the special modes, SWI, RTI, WAI, STOP, and the
// illegal-opcode trap.
#include <gtest/gtest.h>

#include "cpu.h"
#include "cpu_harness.h"

namespace hc11::test {
namespace {

constexpr std::uint16_t kOrigin = 0x0100;
constexpr std::uint16_t kHandler = 0x0200;

class Interrupts : public testing::Test {
protected:
    // Loads `source` at $0100, a handler at $0200 (RTI unless given), points
    // every normal and special-mode vector at it and the reset vectors at $0100.
    void load(std::string_view source, std::string_view handler = "rti") {
        bus.load(kOrigin, assemble(source, kOrigin));
        bus.load(kHandler, assemble(handler, kHandler));
        for (std::uint16_t v = 0xFFC0; v != 0; v = static_cast<std::uint16_t>(v + 2)) bus.set16(v, kHandler);
        for (std::uint16_t v = 0xBFC0; v < 0xC000; v = static_cast<std::uint16_t>(v + 2)) bus.set16(v, kHandler);
        bus.set16(0xFFFE, kOrigin);
        bus.set16(0xBFFE, kOrigin);
        cpu.reset();
        cpu.regs().sp = 0x01FF;
    }
    // Sets distinct register values so the stacked frame shows each one.
    void distinct_registers() {
        Registers& r = cpu.regs();
        r.a = 0xA1;
        r.b = 0xB2;
        r.x = 0x1234;
        r.y = 0x5678;
    }
    void expect_frame(std::uint16_t sp_before, std::uint16_t pc, std::uint8_t ccr) {
        EXPECT_EQ(cpu.regs().sp, sp_before - 9);
        EXPECT_EQ(bus.get16(static_cast<std::uint16_t>(sp_before - 1)), pc) << "stacked PC";
        EXPECT_EQ(bus.get16(static_cast<std::uint16_t>(sp_before - 3)), 0x5678) << "stacked Y";
        EXPECT_EQ(bus.get16(static_cast<std::uint16_t>(sp_before - 5)), 0x1234) << "stacked X";
        EXPECT_EQ(bus.mem[sp_before - 6], 0xA1) << "stacked A";
        EXPECT_EQ(bus.mem[sp_before - 7], 0xB2) << "stacked B";
        EXPECT_EQ(bus.mem[sp_before - 8], ccr) << "stacked CCR";
    }

    RamBus bus;
    Cpu cpu{bus};
};

TEST_F(Interrupts, ResetSetsMasksAndFetchesTheGivenVector) {
    bus.set16(0xBFFE, 0xB600);
    cpu.regs().ccr = 0;
    cpu.reset(0xBFFE);
    EXPECT_EQ(cpu.regs().pc, 0xB600);
    EXPECT_EQ(cpu.regs().ccr, CCR_S | CCR_X | CCR_I);
    EXPECT_FALSE(cpu.stopped());
    EXPECT_FALSE(cpu.waiting());
}

TEST_F(Interrupts, SwiStacksEverythingAndRtiRestoresIt) {
    load("swi\n\tnop");
    distinct_registers();
    cpu.regs().ccr = CCR_N | CCR_C;
    EXPECT_EQ(cpu.step(), 14);
    expect_frame(0x01FF, kOrigin + 1, CCR_N | CCR_C);
    EXPECT_EQ(cpu.regs().pc, kHandler);
    EXPECT_EQ(cpu.regs().ccr, CCR_N | CCR_C | CCR_I);

    cpu.regs() = Registers{.sp = cpu.regs().sp, .pc = kHandler, .ccr = 0xFF};
    EXPECT_EQ(cpu.step(), 12);  // RTI
    const Registers& r = cpu.regs();
    EXPECT_EQ(r.pc, kOrigin + 1);
    EXPECT_EQ(r.sp, 0x01FF);
    EXPECT_EQ(r.a, 0xA1);
    EXPECT_EQ(r.b, 0xB2);
    EXPECT_EQ(r.x, 0x1234);
    EXPECT_EQ(r.y, 0x5678);
    EXPECT_EQ(r.ccr, CCR_N | CCR_C);
}

TEST_F(Interrupts, SwiIsNotMaskedAndUsesTheSpecialModeTable) {
    load("swi");
    cpu.set_vector_base(0xBFC0);
    bus.set16(0xBFF6, 0x0300);
    bus.set16(0xFFF6, 0x0400);
    cpu.regs().ccr = CCR_X | CCR_I;
    cpu.step();
    EXPECT_EQ(cpu.regs().pc, 0x0300);
}

TEST_F(Interrupts, IrqWaitsForTheIMaskToClear) {
    load("nop\n\tcli\n\tnop\n\tnop");
    bus.irq = 0xFFD6;  // SCI
    bus.set16(0xFFD6, 0x0280);
    EXPECT_EQ(cpu.step(), 2);  // NOP: I still set after reset
    EXPECT_EQ(cpu.step(), 2);  // CLI
    EXPECT_EQ(cpu.regs().pc, kOrigin + 2);
    distinct_registers();
    EXPECT_EQ(cpu.step(), 12);  // the interrupt, not the NOP
    expect_frame(0x01FF, kOrigin + 2, CCR_S | CCR_X);
    EXPECT_EQ(cpu.regs().pc, 0x0280);
    EXPECT_EQ(cpu.regs().ccr, CCR_S | CCR_X | CCR_I);
}

TEST_F(Interrupts, IrqVectorIsMappedIntoTheSpecialModeTable) {
    load("cli\n\tnop");
    cpu.set_vector_base(0xBFC0);
    bus.set16(0xBFD6, 0x0290);
    bus.set16(0xFFD6, 0x0400);
    cpu.step();
    bus.irq = 0xFFD6;
    cpu.step();
    EXPECT_EQ(cpu.regs().pc, 0x0290);
}

TEST_F(Interrupts, XirqIsMaskedFromResetUntilTapClearsX) {
    load("nop\n\tclra\n\ttap\n\tnop", "nop\n\trti");
    bus.set16(0xFFF4, 0x0200);
    bus.xirq_line = true;
    cpu.step();  // NOP: X set, XIRQ ignored
    cpu.step();  // CLRA
    EXPECT_EQ(cpu.regs().pc, kOrigin + 2);
    cpu.step();  // TAP: CCR = 0, X now clear
    EXPECT_EQ(cpu.regs().ccr, 0);
    EXPECT_EQ(cpu.step(), 12);  // XIRQ
    EXPECT_EQ(cpu.regs().pc, 0x0200);
    EXPECT_EQ(cpu.regs().ccr, CCR_X | CCR_I);
    EXPECT_EQ(bus.mem[cpu.regs().sp + 1], 0) << "stacked CCR had X clear";
    // While X is set the level-sensitive line does not re-enter.
    cpu.step();
    EXPECT_EQ(cpu.regs().pc, 0x0201);
}

TEST_F(Interrupts, XirqTakesPriorityOverIrq) {
    load("nop");
    cpu.regs().ccr = 0;
    bus.irq = 0xFFF2;
    bus.set16(0xFFF2, 0x0300);
    bus.set16(0xFFF4, 0x0310);
    bus.xirq_line = true;
    cpu.step();
    EXPECT_EQ(cpu.regs().pc, 0x0310);
}

TEST_F(Interrupts, IrqDoesNotSetX) {
    load("nop");
    cpu.regs().ccr = 0;
    bus.irq = 0xFFF2;
    cpu.step();
    EXPECT_EQ(cpu.regs().ccr, CCR_I);
}

TEST_F(Interrupts, TapAndRtiNeverSetX) {
    // A hand-built frame with X set in the stacked CCR, run with X clear.
    load("rti");
    cpu.regs().ccr = 0;
    cpu.regs().sp = 0x01F6;
    bus.mem[0x01F7] = 0xFF;  // CCR
    bus.set16(0x01FE, 0x0123);
    cpu.step();
    EXPECT_EQ(cpu.regs().ccr, 0xFF & ~CCR_X);
    EXPECT_EQ(cpu.regs().pc, 0x0123);
}

TEST_F(Interrupts, RtiClearsXSetByXirqEntry) {
    load("nop");
    cpu.regs().ccr = 0;
    bus.xirq_line = true;
    bus.set16(0xFFF4, kHandler);
    cpu.step();  // entry: X and I set
    bus.xirq_line = false;
    cpu.step();  // RTI from the handler
    EXPECT_EQ(cpu.regs().ccr, 0);
    EXPECT_EQ(cpu.regs().pc, kOrigin);
}

TEST_F(Interrupts, WaiStacksThenWaitsForAnUnmaskedInterrupt) {
    load("cli\n\twai\n\tnop");
    cpu.step();
    distinct_registers();
    EXPECT_EQ(cpu.step(), 14);
    EXPECT_TRUE(cpu.waiting());
    EXPECT_EQ(cpu.last_event(), Event::waiting);
    expect_frame(0x01FF, kOrigin + 2, CCR_S | CCR_X);
    const std::uint16_t sp = cpu.regs().sp;

    for (int i = 0; i < 3; ++i) EXPECT_EQ(cpu.step(), 1);
    EXPECT_EQ(cpu.regs().pc, kOrigin + 2);

    bus.irq = 0xFFF0;  // real-time interrupt
    bus.set16(0xFFF0, 0x0240);
    cpu.step();
    EXPECT_FALSE(cpu.waiting());
    EXPECT_EQ(cpu.last_event(), Event::none);
    EXPECT_EQ(cpu.regs().pc, 0x0240);
    EXPECT_EQ(cpu.regs().sp, sp) << "registers are not stacked twice";
    EXPECT_TRUE(cpu.regs().ccr & CCR_I);
}

TEST_F(Interrupts, WaiIgnoresMaskedRequests) {
    load("wai");
    bus.irq = 0xFFF0;
    bus.xirq_line = true;  // X still set from reset
    cpu.step();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cpu.step(), 1);
    EXPECT_TRUE(cpu.waiting());
}

TEST_F(Interrupts, StopIsANopWhileSIsSet) {
    load("stop\n\tnop");
    EXPECT_EQ(cpu.step(), 2);
    EXPECT_FALSE(cpu.stopped());
    EXPECT_EQ(cpu.last_event(), Event::none);
    EXPECT_EQ(cpu.regs().pc, kOrigin + 1);
}

TEST_F(Interrupts, StopWithXSetContinuesAfterXirqWithoutServicingIt) {
    load("stop\n\tnop");
    cpu.regs().ccr = CCR_X | CCR_I;
    cpu.step();
    EXPECT_TRUE(cpu.stopped());
    EXPECT_EQ(cpu.last_event(), Event::stopped);
    bus.irq = 0xFFF2;  // masked by I: no wake-up
    EXPECT_EQ(cpu.step(), 1);
    EXPECT_TRUE(cpu.stopped());
    bus.xirq_line = true;
    cpu.step();
    EXPECT_FALSE(cpu.stopped());
    EXPECT_EQ(cpu.regs().pc, kOrigin + 1);
    EXPECT_EQ(cpu.regs().sp, 0x01FF);
}

TEST_F(Interrupts, StopWithXClearServicesXirq) {
    load("stop\n\tnop");
    cpu.regs().ccr = CCR_I;
    cpu.step();
    bus.xirq_line = true;
    bus.set16(0xFFF4, 0x0250);
    cpu.step();
    EXPECT_FALSE(cpu.stopped());
    EXPECT_EQ(cpu.regs().pc, 0x0250);
    EXPECT_EQ(bus.get16(0x01FE), kOrigin + 1);
}

TEST_F(Interrupts, StopWakesOnIrqWhenIIsClear) {
    load("stop\n\tnop");
    cpu.regs().ccr = CCR_X;
    cpu.step();
    bus.irq = 0xFFF2;
    bus.set16(0xFFF2, 0x0260);
    cpu.step();
    EXPECT_EQ(cpu.regs().pc, 0x0260);
}

TEST_F(Interrupts, ResetLeavesStopAndWait) {
    load("wai");
    cpu.step();
    cpu.reset();
    EXPECT_FALSE(cpu.waiting());
    EXPECT_EQ(cpu.regs().pc, kOrigin);
}

// Illegal opcodes on each page: the stacked PC is the first byte, prefix
// included, and the trap goes through $FFF8 (or $BFF8 in special modes).
TEST_F(Interrupts, IllegalOpcodesTrapWithTheirOwnAddressStacked) {
    struct {
        std::vector<std::uint8_t> bytes;
        bool special;
    } cases[] = {
        {{0x41}, false}, {{0x87}, true}, {{0x18, 0x01}, false},
        {{0x18, 0x18}, false}, {{0x1A, 0x01}, true}, {{0xCD, 0x86}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        RamBus b;
        Cpu cpu2(b);
        b.load(kOrigin, c.bytes);
        b.set16(0xFFF8, 0x0300);
        b.set16(0xBFF8, 0x0310);
        b.mem[0x0300] = b.mem[0x0310] = 0x01;  // NOP
        cpu2.set_vector_base(c.special ? 0xBFC0 : 0xFFC0);
        cpu2.regs() = Registers{.sp = 0x01FF, .pc = kOrigin, .ccr = 0};
        EXPECT_EQ(cpu2.step(), 14 + static_cast<int>(c.bytes.size()) - 1);
        EXPECT_EQ(cpu2.last_event(), Event::illegal_opcode);
        EXPECT_EQ(cpu2.regs().pc, c.special ? 0x0310 : 0x0300);
        EXPECT_EQ(b.get16(0x01FE), kOrigin);
        EXPECT_EQ(cpu2.regs().ccr, CCR_I);
        cpu2.step();
        EXPECT_EQ(cpu2.last_event(), Event::none) << "the event lasts one step";
    }
}

TEST_F(Interrupts, TestOpcodeRunsOnlyInTestMode) {
    load("test");
    bus.set16(0xFFF8, 0x0300);
    EXPECT_EQ(cpu.step(), 14);
    EXPECT_EQ(cpu.last_event(), Event::illegal_opcode);
    EXPECT_EQ(cpu.regs().pc, 0x0300);

    cpu.reset();
    cpu.set_test_mode(true);
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.last_event(), Event::none);
    EXPECT_EQ(cpu.regs().pc, kOrigin) << "TEST runs until reset";
}

TEST_F(Interrupts, CyclesAccumulateAcrossInstructionsAndInterrupts) {
    load("cli\n\tnop");
    cpu.step();
    bus.irq = 0xFFF2;
    cpu.step();
    bus.irq.reset();
    cpu.step();  // RTI
    EXPECT_EQ(cpu.cycles(), 2u + 12u + 12u);
}

}  // namespace
}  // namespace hc11::test
