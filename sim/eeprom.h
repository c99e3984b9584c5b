// The chip's EEPROM: its cells, PPROG, the address and data latched for a
// programming or erase cycle, the time EPGM went up, and on the E-series
// parts BPROT. The board only routes the EEPROM's addresses and the two
// registers here; the model decides what a cycle does and reports each one
// as it ends, so that a wrong wait or a protected block shows in the trace.
//
// How this works (M68HC11 Reference Manual 4.3, MC68HC11A8 Technical Data
// 3.5, the EEPROM chapter of the M68HC11E Family Technical Data):
//   - PPROG = EELAT (with ERASE and BYTE or ROW for an erase), a write to a
//     cell latches its address and data, PPROG = the same | EPGM switches the
//     charge pump on, and the cycle ends when EPGM goes down again.
//   - The cycle takes effect only if EPGM was held long enough: 10 ms while
//     E >= 2 MHz, 20 ms for E from 1 to 2 MHz; below 1 MHz the pump needs
//     OPTION.CSEL (its RC clock), and the model then asks for 20 ms too, the
//     longest time the data gives. Held shorter, the cell keeps what it had.
//   - After CSEL is set the pump needs 10 ms to settle (MC68HC11A8 Technical
//     Data 3.5): a cycle begun sooner fails whatever it holds.
//   - PPROG's bit 5 is not implemented on the A series and reads 0 there.
//   - Programming only clears bits (the cell becomes old AND new); a byte
//     erase sets one cell to $FF, a row erase the 16 of its row, a bulk
//     erase the whole array.
//   - EPGM can be set only once EELAT is set (the documented sequence sets
//     EELAT first); a write that sets both at once leaves EPGM off.
//   - While EELAT is set the array is out of the memory map: its reads give
//     $FF here (the chip gives no defined value) and are reported.
//   - BPROT (E-series) resets to $1F: PTCON (bit 4) protects CONFIG, BPRT3-0
//     four blocks of the array, whose cells no cycle changes. Its bits can
//     be set at any time and cleared only where the board allows it (within
//     64 E cycles of reset in the normal modes, at any time in the special
//     ones).
#pragma once

#include "clock.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace hc11 {

inline constexpr std::uint8_t PPROG_EPGM = 0x01, PPROG_EELAT = 0x02, PPROG_ERASE = 0x04, PPROG_ROW = 0x08,
                              PPROG_BYTE = 0x10;
inline constexpr std::uint8_t BPROT_RESET = 0x1F;

struct EepromLayout {
    std::uint16_t home;  // where the array sits as the chip is delivered
    std::uint16_t size;
    bool block_protect;  // BPROT guards the array (E-series)
    // Where the blocks of BPRT0..BPRT3 end, as offsets into the array.
    std::array<std::uint16_t, 4> block_ends;
    std::uint8_t pprog_bits = 0xFF;  // the PPROG bits the part has; the others read 0
};

enum class EepromOp { program, byte_erase, row_erase, bulk_erase };
enum class EepromResult { done, too_short, protected_block, no_charge_pump, nothing_latched, pump_settling };

// One programming or erase cycle, as it ended.
struct EepromCycle {
    EepromOp op = EepromOp::program;
    EepromResult result = EepromResult::done;
    std::uint16_t offset = 0;  // of the latched cell
    std::uint8_t data = 0xFF;  // latched data (what a program cycle writes)
    std::uint8_t before = 0xFF, after = 0xFF;  // the latched cell
    Cycles held = 0;    // EPGM on, in E cycles
    Cycles needed = 0;  // what the pump needs (0: it has no clock)
};

const char* eeprom_op_name(EepromOp op);
const char* eeprom_result_name(EepromResult r);

class Eeprom {
public:
    Eeprom(const EepromLayout& layout, double e_hz);

    const EepromLayout& layout() const { return layout_; }
    std::uint16_t size() const { return layout_.size; }

    // A reset clears PPROG (ending a cycle in progress, as EPGM going down
    // would) and OPTION.CSEL, and sets BPROT.
    void reset(Cycles now);

    // True while EELAT is set: the array is out of the memory map.
    bool latched() const { return pprog_ & PPROG_EELAT; }
    // What a read of the cell gives: $FF while latched.
    std::uint8_t read(std::uint16_t offset) const { return latched() ? 0xFF : cells_[offset]; }
    // A store into the array: only latches, and only while EELAT is set and
    // no cycle runs.
    void write(std::uint16_t offset, std::uint8_t value);

    std::uint8_t pprog() const { return pprog_; }
    void write_pprog(std::uint8_t value, Cycles now);
    // OPTION.CSEL as written at `now`: the charge pump's own clock.
    void write_csel(bool on, Cycles now);

    std::uint8_t bprot() const { return bprot_; }
    // Bits are set as written; cleared only when `may_clear`.
    void write_bprot(std::uint8_t value, bool may_clear);

    // The cells themselves, for --eeprom and the board's poke().
    std::vector<std::uint8_t>& cells() { return cells_; }
    const std::vector<std::uint8_t>& cells() const { return cells_; }

    std::function<void(Cycles, const EepromCycle&)> on_cycle;

private:
    Cycles ms_cycles(double ms) const { return static_cast<Cycles>(std::ceil(ms * e_hz_ / 1000.0)); }
    Cycles needed_cycles() const;
    bool pump_settled(Cycles now) const;
    bool is_protected(std::uint16_t offset) const;
    void end_cycle(Cycles now);
    // Applies the cycle to the cells; false when protection kept any.
    bool apply(EepromOp op, std::uint16_t offset, std::uint8_t data);

    EepromLayout layout_;
    double e_hz_;
    std::vector<std::uint8_t> cells_;
    std::uint8_t pprog_ = 0;
    std::uint8_t bprot_ = BPROT_RESET;
    // The cycle in progress.
    bool latch_valid_ = false;
    std::uint16_t latch_offset_ = 0;
    std::uint8_t latch_data_ = 0xFF;
    EepromOp op_ = EepromOp::program;
    Cycles epgm_since_ = 0;
    Cycles needed_ = 0;
    bool settling_ = false;  // EPGM went up before the pump's clock had settled
    bool csel_ = false;
    Cycles csel_since_ = 0;
};

}  // namespace hc11
