// The serial line model and the SCI on it: what a receiver makes of a frame
// sent at another rate, and the SCI's flags with their clearing sequences.
#include "sci.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace hc11 {
namespace {

constexpr double kE = 2.0e6;  // E clock of an 8 MHz crystal

std::vector<Received> receive_all(Wire& w, LineTime until, double rx_baud) {
    std::vector<Received> out;
    while (std::optional<Received> r = w.receive(until, [&] { return kE / rx_baud; })) out.push_back(*r);
    return out;
}

struct ResampleCase {
    const char* what;
    double tx_baud, rx_baud;
    std::uint8_t sent;
    std::uint8_t got;
    bool framing_error, noise;
};

// Expected values worked out by hand from the sample points: the receiver
// samples each of its bits at its middle (+-1/16 bit).
const ResampleCase kResample[] = {
    {"same rate", 9600, 9600, 0x5A, 0x5A, false, false},
    {"4 % slow sender is within tolerance", 9600 / 1.04, 9600, 0xA7, 0xA7, false, false},
    // 6 % slow: the last data sample straddles a bit edge (noise) and the stop
    // sample lands on data bit 7, a 0.
    {"6 % slow sender", 9600 / 1.06, 9600, 0x55, 0x55, true, true},
    // The boot loader at E/256 sees a $FF sent at 1200 baud: the long start
    // bit covers six of its data bits.
    {"$FF at 1200 into E/256", 1200, 7812.5, 0xFF, 0xC0, false, true},
    {"$00 at 1200 into E/256", 1200, 7812.5, 0x00, 0x00, true, false},
    // A receiver eight times slower sees only the start bit and the low
    // nibble before the line has gone high for good.
    {"$F0 at 9600 into 1200", 9600, 1200, 0xF0, 0xFF, false, false},
};

TEST(WireResample, ReceiverSamplesTheFrameAtItsOwnRate) {
    for (const ResampleCase& c : kResample) {
        SCOPED_TRACE(c.what);
        Wire w;
        w.send(100, kE / c.tx_baud, c.sent);
        std::vector<Received> got = receive_all(w, 1e9, c.rx_baud);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].value, c.got);
        EXPECT_EQ(got[0].framing_error, c.framing_error);
        EXPECT_EQ(got[0].noise, c.noise);
    }
}

TEST(WireResample, BreakReachesAnyReceiverAsNulWithFramingError) {
    for (double rx : {1200.0, 7812.5, 19200.0}) {
        Wire w;
        w.send(0, kE / 7812.5, 0, true);
        std::vector<Received> got = receive_all(w, 1e9, rx);
        ASSERT_EQ(got.size(), 1u) << rx;
        EXPECT_EQ(got[0].value, 0);
        EXPECT_TRUE(got[0].framing_error);
    }
}

TEST(WireResample, BackToBackFramesAtOneRateArriveInOrderAtTheirEnds) {
    Wire w;
    const double bit = kE / 9600;
    for (std::uint8_t v : {0x01, 0x80, 0xFF, 0x00}) w.send(0, bit, v);
    std::vector<Received> got = receive_all(w, 1e9, 9600);
    ASSERT_EQ(got.size(), 4u);
    const std::uint8_t want[] = {0x01, 0x80, 0xFF, 0x00};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].value, want[i]);
        EXPECT_NEAR(got[i].end, (i + 1) * 10 * bit, 1e-6);
    }
}

TEST(WireResample, NothingIsDeliveredBeforeItsFrameEnds) {
    Wire w;
    const double bit = kE / 1200;
    w.send(0, bit, 0x41);
    EXPECT_FALSE(w.receive(10 * bit - 1, [&] { return bit; }));
    EXPECT_NEAR(*w.next_completion(bit), 10 * bit, 1e-6);
    EXPECT_TRUE(w.receive(10 * bit, [&] { return bit; }));
}

// ---- the SCI ----

class SciTest : public ::testing::Test {
protected:
    Wire to_pc, from_pc;
    Activity activity;
    Sci sci{to_pc, from_pc, activity};
    Cycles now = 0;

    void SetUp() override {
        sci.reset(0);
        sci.write(REG_BAUD, 0x30, 0);  // 9615 baud at E = 2 MHz
        sci.write(REG_SCCR2, SCCR2_TE | SCCR2_RE, 0);
    }
    double bit() const { return sci.bit_cycles(); }
    void pc_sends(std::uint8_t v, double baud = 9600) { from_pc.send(static_cast<LineTime>(now), kE / baud, v); }
    void run_to(Cycles t) {
        now = t;
        sci.advance(t);
    }
    void run_for_chars(double chars) { run_to(now + static_cast<Cycles>(chars * 10 * bit()) + 1); }
};

TEST_F(SciTest, RdrfClearsOnlyBySequenceOfScsrThenScdrRead) {
    pc_sends(0x42);
    run_for_chars(1.1);
    ASSERT_TRUE(sci.peek(REG_SCSR) & SCSR_RDRF);
    EXPECT_EQ(sci.read(REG_SCDR, now), 0x42);
    EXPECT_TRUE(sci.peek(REG_SCSR) & SCSR_RDRF) << "SCDR alone must not clear RDRF";
    sci.read(REG_SCSR, now);
    sci.read(REG_SCDR, now);
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_RDRF);
}

TEST_F(SciTest, SecondCharacterBeforeReadSetsOverrunAndIsLost) {
    pc_sends(0x11);
    pc_sends(0x22);
    run_for_chars(2.2);
    std::uint8_t scsr = sci.read(REG_SCSR, now);
    EXPECT_TRUE(scsr & SCSR_RDRF);
    EXPECT_TRUE(scsr & SCSR_OR);
    EXPECT_EQ(sci.read(REG_SCDR, now), 0x11);
    EXPECT_FALSE(sci.peek(REG_SCSR) & (SCSR_OR | SCSR_RDRF));
}

TEST_F(SciTest, IdleSetsAfterOneQuietCharacterTimeFollowingAReception) {
    pc_sends(0x33);
    run_for_chars(1.1);
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_IDLE);
    run_for_chars(1.0);
    EXPECT_TRUE(sci.peek(REG_SCSR) & SCSR_IDLE);
}

TEST_F(SciTest, WrongRateSetsFramingErrorOnTheGarbledCharacter) {
    pc_sends(0x00, 4800);  // half our rate: the stop sample is still low
    run_for_chars(2.5);
    std::uint8_t scsr = sci.read(REG_SCSR, now);
    EXPECT_TRUE(scsr & SCSR_RDRF);
    EXPECT_TRUE(scsr & SCSR_FE);
    EXPECT_EQ(sci.read(REG_SCDR, now), 0x00);
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_FE);
}

TEST_F(SciTest, TransmitFlagsFollowTheFrameTiming) {
    run_for_chars(1.5);  // past the preamble that enabling TE sends
    ASSERT_TRUE(sci.read(REG_SCSR, now) & SCSR_TC);
    const Cycles start = now;
    sci.write(REG_SCDR, 0x61, now);  // TDR moves to the shifter at once
    EXPECT_TRUE(sci.peek(REG_SCSR) & SCSR_TDRE);
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_TC);
    sci.read(REG_SCSR, now);
    sci.write(REG_SCDR, 0x62, now);  // waits in TDR behind the first
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_TDRE);
    run_to(start + static_cast<Cycles>(10 * bit()) - 1);
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_TDRE);
    run_to(start + static_cast<Cycles>(10 * bit()) + 1);
    EXPECT_TRUE(sci.peek(REG_SCSR) & SCSR_TDRE);
    EXPECT_FALSE(sci.peek(REG_SCSR) & SCSR_TC);
    run_to(start + static_cast<Cycles>(20 * bit()) + 1);
    EXPECT_TRUE(sci.peek(REG_SCSR) & SCSR_TC);

    std::vector<Received> got = receive_all(to_pc, static_cast<LineTime>(now), kE / bit());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value, 0x61);
    EXPECT_EQ(got[1].value, 0x62);
}

TEST_F(SciTest, WritingScdrWithoutReadingScsrLeavesTcSet) {
    run_for_chars(1.5);
    sci.write(REG_SCDR, 0x70, now);
    EXPECT_TRUE(sci.peek(REG_SCSR) & SCSR_TC) << "TC clears only after an SCSR read";
}

TEST_F(SciTest, InterruptRequestFollowsEnablesAndFlags) {
    EXPECT_FALSE(sci.interrupt());
    sci.write(REG_SCCR2, SCCR2_TE | SCCR2_RE | SCCR2_RIE, now);
    EXPECT_FALSE(sci.interrupt());
    pc_sends(0x01);
    run_for_chars(1.1);
    EXPECT_TRUE(sci.interrupt());
    sci.read(REG_SCSR, now);
    sci.read(REG_SCDR, now);
    EXPECT_FALSE(sci.interrupt());
    sci.write(REG_SCCR2, SCCR2_TE | SCCR2_RE | SCCR2_TIE, now);
    EXPECT_TRUE(sci.interrupt()) << "TDRE with TIE";
}

TEST(SciBaud, RegisterSelectsPrescalerAndDivider) {
    EXPECT_DOUBLE_EQ(kE / sci_bit_cycles(0x30), kE / 16 / 13);      // 9615 at 8 MHz
    EXPECT_DOUBLE_EQ(1.2288e6 / sci_bit_cycles(0x02), 19200);       // at 4.9152 MHz
    EXPECT_DOUBLE_EQ(kE / sci_bit_cycles(0x22), 7812.5);            // E/256
    EXPECT_DOUBLE_EQ(kE / sci_bit_cycles(0x33), kE / 1664);         // 1202 baud
    EXPECT_DOUBLE_EQ(1.2288e6 / sci_bit_cycles(0x03), 9600);
}

}  // namespace
}  // namespace hc11
