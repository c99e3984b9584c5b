// The EEPROM model on its own: PPROG sequences in, cells and reported
// cycles out, at the E clocks whose programming times differ.
#include "eeprom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hc11 {
namespace {

const EepromLayout kE9 = {0xB600, 512, true, {0x020, 0x060, 0x0E0, 0x200}};

Cycles ms(double e_hz, double v) { return static_cast<Cycles>(std::ceil(v * e_hz / 1000)); }

struct Bench {
    Eeprom ee;
    double e_hz;
    Cycles now = 1000;
    std::vector<EepromCycle> cycles;
    explicit Bench(double e, const EepromLayout& layout = kE9) : ee(layout, e), e_hz(e) {
        ee.on_cycle = [this](Cycles, const EepromCycle& c) { cycles.push_back(c); };
        ee.write_bprot(0x00, true);
    }
    // The documented sequence: CSEL as asked (set 10 ms ahead, as the pump
    // needs), mode with EELAT, the store, EPGM, the wait, 0.
    void cycle(std::uint8_t mode, std::uint16_t offset, std::uint8_t data, Cycles hold, bool csel = false) {
        ee.write_csel(csel, now);
        if (csel) now += ms(e_hz, 10);
        ee.write_pprog(mode, now);
        ee.write(offset, data);
        ee.write_pprog(static_cast<std::uint8_t>(mode | PPROG_EPGM), now);
        now += hold;
        ee.write_pprog(0x00, now);
        now += 10;
    }
    void program(std::uint16_t offset, std::uint8_t data, Cycles hold) { cycle(PPROG_EELAT, offset, data, hold); }
    EepromResult last() const { return cycles.back().result; }
};

struct TimeCase {
    const char* what;
    double e_hz;
    bool csel;
    Cycles hold;  // EPGM on, in E cycles
    EepromResult result;
};

TEST(Eeprom, TakesACycleOnlyWhenEpgmWasHeldAsLongAsTheEClockNeeds) {
    const TimeCase cases[] = {
        {"E = 2 MHz, 10 ms", 2.0e6, false, 20000, EepromResult::done},
        {"E = 2 MHz, one cycle short of 10 ms", 2.0e6, false, 19999, EepromResult::too_short},
        {"E = 2 MHz, 1 ms", 2.0e6, false, 2000, EepromResult::too_short},
        {"E = 1.96 MHz (2 % slow), 10.2 ms", 1.96e6, false, 20000, EepromResult::too_short},
        {"E = 1.2288 MHz, 10 ms", 1.2288e6, false, 12288, EepromResult::too_short},
        {"E = 1.2288 MHz, one cycle short of 20 ms", 1.2288e6, false, 24575, EepromResult::too_short},
        {"E = 1.2288 MHz, 20 ms", 1.2288e6, false, 24576, EepromResult::done},
        {"E = 0.5 MHz without CSEL, 1 s", 0.5e6, false, 500000, EepromResult::no_charge_pump},
        {"E = 0.5 MHz with CSEL, 20 ms", 0.5e6, true, 10000, EepromResult::done},
        {"E = 0.5 MHz with CSEL, 10 ms", 0.5e6, true, 5000, EepromResult::too_short},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(c.e_hz);
        b.cycle(PPROG_EELAT, 5, 0x5A, c.hold, c.csel);
        ASSERT_EQ(b.cycles.size(), 1u);
        EXPECT_EQ(b.last(), c.result);
        EXPECT_EQ(b.ee.cells()[5], c.result == EepromResult::done ? 0x5A : 0xFF);
        EXPECT_EQ(b.cycles[0].held, c.hold);
    }
}

// The pump's RC clock needs 10 ms after CSEL is set: a cycle begun sooner
// fails however long EPGM is held; setting CSEL again while it is set does
// not start the wait again, and clearing it ends the wait.
TEST(Eeprom, ACycleBegunWithin10MsOfSettingCselFails) {
    struct Case {
        const char* what;
        double e_hz;
        double csel_ahead_ms;  // CSEL set this long before EPGM goes up
        EepromResult result;
    };
    const Case cases[] = {
        {"E = 0.5 MHz, CSEL with EPGM", 0.5e6, 0, EepromResult::pump_settling},
        {"E = 0.5 MHz, CSEL 9.9 ms ahead", 0.5e6, 9.9, EepromResult::pump_settling},
        {"E = 0.5 MHz, CSEL 10 ms ahead", 0.5e6, 10, EepromResult::done},
        {"E = 2 MHz, CSEL 1 ms ahead", 2.0e6, 1, EepromResult::pump_settling},
        {"E = 2 MHz, CSEL 50 ms ahead", 2.0e6, 50, EepromResult::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(c.e_hz);
        b.ee.write_csel(true, b.now);
        b.now += ms(c.e_hz, c.csel_ahead_ms);
        b.ee.write_csel(true, b.now);  // written again: the clock runs on
        b.ee.write_pprog(PPROG_EELAT, b.now);
        b.ee.write(5, 0x5A);
        b.ee.write_pprog(PPROG_EELAT | PPROG_EPGM, b.now);
        b.ee.write_pprog(0x00, b.now + ms(c.e_hz, 25));
        ASSERT_EQ(b.cycles.size(), 1u);
        EXPECT_EQ(b.last(), c.result);
        EXPECT_EQ(b.ee.cells()[5], c.result == EepromResult::done ? 0x5A : 0xFF);
    }
    Bench b(2.0e6);
    b.ee.write_csel(true, b.now);
    b.ee.write_csel(false, b.now + 1);
    b.program(5, 0x5A, ms(2.0e6, 10));
    EXPECT_EQ(b.last(), EepromResult::done) << "on the E clock, no settling";
}

TEST(Eeprom, ProgrammingClearsBitsAndErasesSetThemInTheirRange) {
    Bench b(2.0e6);
    const Cycles t = ms(2.0e6, 10);
    b.program(0x10, 0xF0, t);
    b.program(0x10, 0x3C, t);
    EXPECT_EQ(b.ee.cells()[0x10], 0x30) << "old AND new, no bit set again";
    for (std::uint16_t i = 0x20; i < 0x40; ++i) b.program(i, 0x00, t);
    b.cycle(PPROG_BYTE | PPROG_ERASE | PPROG_EELAT, 0x21, 0x00, t);
    EXPECT_EQ(b.ee.cells()[0x21], 0xFF);
    EXPECT_EQ(b.ee.cells()[0x20], 0x00) << "byte erase: one cell";
    b.cycle(PPROG_ROW | PPROG_ERASE | PPROG_EELAT, 0x37, 0x00, t);
    for (std::uint16_t i = 0x30; i < 0x40; ++i) EXPECT_EQ(b.ee.cells()[i], 0xFF) << i;
    EXPECT_EQ(b.ee.cells()[0x2F], 0x00) << "row erase: the 16 cells of its row";
    b.cycle(PPROG_BYTE | PPROG_ROW | PPROG_ERASE | PPROG_EELAT, 0x22, 0x00, t);
    EXPECT_EQ(b.ee.cells()[0x23], 0x00) << "BYTE wins over ROW";
    b.cycle(PPROG_ERASE | PPROG_EELAT, 0x1FF, 0x00, t);
    for (std::uint8_t v : b.ee.cells()) ASSERT_EQ(v, 0xFF) << "bulk erase";
    EXPECT_EQ(b.cycles.back().op, EepromOp::bulk_erase);
}

TEST(Eeprom, ArrayIsOutOfTheMapWhileLatchedAndEpgmNeedsEelatFirst) {
    Bench b(2.0e6);
    b.program(3, 0x12, ms(2.0e6, 10));
    EXPECT_EQ(b.ee.read(3), 0x12);
    b.ee.write_pprog(PPROG_EELAT, b.now);
    EXPECT_EQ(b.ee.read(3), 0xFF);
    b.ee.write_pprog(0x00, b.now);
    EXPECT_EQ(b.ee.read(3), 0x12);

    // EELAT and EPGM in one write: no pump, no cycle.
    b.ee.write_pprog(PPROG_EELAT | PPROG_EPGM, b.now);
    EXPECT_EQ(b.ee.pprog(), PPROG_EELAT);
    b.ee.write_pprog(0x00, b.now + ms(2.0e6, 20));
    EXPECT_EQ(b.cycles.size(), 1u);

    // EPGM without a store first: a cycle with nothing latched.
    b.ee.write_pprog(PPROG_EELAT, b.now);
    b.ee.write_pprog(PPROG_EELAT | PPROG_EPGM, b.now);
    b.ee.write_pprog(0x00, b.now + ms(2.0e6, 20));
    EXPECT_EQ(b.last(), EepromResult::nothing_latched);
    // Stores while the pump runs change nothing that is latched.
    b.ee.write_pprog(PPROG_EELAT, b.now);
    b.ee.write(7, 0x0F);
    b.ee.write_pprog(PPROG_EELAT | PPROG_EPGM, b.now);
    b.ee.write(8, 0x00);
    b.ee.write_pprog(0x00, b.now + ms(2.0e6, 10));
    EXPECT_EQ(b.ee.cells()[7], 0x0F);
    EXPECT_EQ(b.ee.cells()[8], 0xFF);
}

TEST(Eeprom, ResetEndsACycleAndProtectsEveryBlock) {
    Bench b(2.0e6);
    b.ee.write_pprog(PPROG_EELAT, b.now);
    b.ee.write(0x100, 0x00);
    b.ee.write_pprog(PPROG_EELAT | PPROG_EPGM, b.now);
    b.ee.reset(b.now + ms(2.0e6, 2));
    ASSERT_EQ(b.cycles.size(), 1u);
    EXPECT_EQ(b.last(), EepromResult::too_short);
    EXPECT_EQ(b.ee.pprog(), 0x00);
    EXPECT_EQ(b.ee.bprot(), BPROT_RESET);
}

const EepromLayout kE2 = {0xF800, 2048, true, {0x200, 0x400, 0x600, 0x800}};

// A row erase takes the 16 cells from a multiple of 16, whichever of them
// is latched, on the E9's 512 bytes and the 811E2's 2 KiB alike (the last
// row of the 811E2's holds its vectors); held too short, or in a protected
// block, it leaves the whole row as it was.
TEST(Eeprom, RowEraseTakesTheLatchedCellsRowOrNothing) {
    struct Case {
        const char* what;
        const EepromLayout* layout;
        std::uint16_t latched;
        std::uint8_t bprot;
        double hold_ms;
        EepromResult result;
    };
    const Case cases[] = {
        {"E9, first row, its first cell", &kE9, 0x000, 0x00, 10, EepromResult::done},
        {"E9, last row, its last cell", &kE9, 0x1FF, 0x00, 10, EepromResult::done},
        {"811E2, the vectors' row", &kE2, 0x7F5, 0x00, 10, EepromResult::done},
        {"811E2, a row inside the array", &kE2, 0x40A, 0x00, 10, EepromResult::done},
        {"811E2, held 9.9 ms", &kE2, 0x40A, 0x00, 9.9, EepromResult::too_short},
        {"811E2, its block protected", &kE2, 0x40A, 0x04, 10, EepromResult::protected_block},
        {"E9, its block protected", &kE9, 0x0E3, 0x08, 10, EepromResult::protected_block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(2.0e6, *c.layout);
        for (std::uint16_t i = 0; i < b.ee.size(); ++i) b.ee.cells()[i] = 0x00;
        b.ee.write_bprot(c.bprot, true);
        b.cycle(PPROG_ROW | PPROG_ERASE | PPROG_EELAT, c.latched, 0x00, ms(2.0e6, c.hold_ms));
        ASSERT_EQ(b.cycles.size(), 1u);
        EXPECT_EQ(b.cycles[0].op, EepromOp::row_erase);
        EXPECT_EQ(b.last(), c.result);
        const std::uint16_t row = c.latched & ~0x0F;
        for (std::uint16_t i = 0; i < b.ee.size(); ++i) {
            const bool erased = c.result == EepromResult::done && i >= row && i < row + 16;
            ASSERT_EQ(b.ee.cells()[i], erased ? 0xFF : 0x00) << i;
        }
    }
}

// The E9's four blocks: 32, 64, 128 and 288 bytes from $B600.
TEST(Eeprom, BprotKeepsEachBlockOnItsOwn) {
    struct Block {
        std::uint16_t first, last;
    };
    const Block blocks[] = {{0x000, 0x01F}, {0x020, 0x05F}, {0x060, 0x0DF}, {0x0E0, 0x1FF}};
    for (int protect = 0; protect < 4; ++protect) {
        SCOPED_TRACE(protect);
        Bench b(2.0e6);
        b.ee.write_bprot(static_cast<std::uint8_t>(1u << protect), true);
        for (int blk = 0; blk < 4; ++blk) {
            for (std::uint16_t at : {blocks[blk].first, blocks[blk].last}) {
                b.program(at, 0x00, ms(2.0e6, 10));
                const bool kept = blk == protect;
                EXPECT_EQ(b.ee.cells()[at], kept ? 0xFF : 0x00) << at;
                EXPECT_EQ(b.last(), kept ? EepromResult::protected_block : EepromResult::done);
            }
        }
        // A bulk erase clears the blocks it may and keeps the protected one.
        b.cycle(PPROG_ERASE | PPROG_EELAT, 0, 0, ms(2.0e6, 10));
        EXPECT_EQ(b.last(), EepromResult::protected_block);
        for (int blk = 0; blk < 4; ++blk) EXPECT_EQ(b.ee.cells()[blocks[blk].first], 0xFF);
    }
}

TEST(Eeprom, BprotBitsAreClearedOnlyWhereTheBoardAllowsIt) {
    Bench b(2.0e6);
    b.ee.write_bprot(BPROT_RESET, true);
    b.ee.write_bprot(0x00, false);
    EXPECT_EQ(b.ee.bprot(), BPROT_RESET) << "too late: nothing cleared";
    b.ee.write_bprot(0x01, true);
    b.ee.write_bprot(0x04, false);
    EXPECT_EQ(b.ee.bprot(), 0x05) << "setting is always allowed";
    b.ee.write_bprot(0xFF, true);
    EXPECT_EQ(b.ee.bprot(), 0x1F) << "bits 7-5 do not exist";
}

}  // namespace
}  // namespace hc11
