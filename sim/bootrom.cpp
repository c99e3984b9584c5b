#include "bootrom.h"

#include "board.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace hc11 {
namespace {

// The E9's wait between characters: turns of its 19-cycle polling loop,
// enough for four character times of 10 bits at the loader's rate (AN1060
// gives 539 turns, 10,241 E cycles, at E/256; at E/1664 the same rule makes
// 3504 turns, 66,576 cycles). The model counts from the cycle the previous
// character was taken and takes one in up to the wait's last cycle; the
// chip starts counting a few dozen cycles later and looks at RDRF once a
// turn, a difference under 1 % of the wait.
constexpr Cycles kWaitLoopCycles = 19;

Cycles wait_turns(double bit_cycles) {
    return static_cast<Cycles>(std::ceil(4 * 10 * bit_cycles / static_cast<double>(kWaitLoopCycles)));
}

}  // namespace

int BootLoader::capacity() const { return board_.ram_size(); }

void BootLoader::start(Cycles now) {
    Sci& sci = board_.sci();
    board_.set_spcr(static_cast<std::uint8_t>(board_.spcr() | 0x20));  // DWOM: port D wired-OR
    sci.write(REG_BAUD, kBootBaudFast, now);
    sci.write(REG_SCCR2, SCCR2_TE | SCCR2_RE | SCCR2_SBK, now);
    sci.write(REG_SCCR2, SCCR2_TE | SCCR2_RE, now);  // one break goes out after the preamble
    state_ = State::first;
    count_ = 0;
    ending_ = nullptr;
    max_gap_ = 0;
}

void BootLoader::service(Cycles now) {
    Sci& sci = board_.sci();
    while (active()) {
        std::uint8_t scsr = sci.read(REG_SCSR, now);
        if (ending_ != nullptr) {
            finish(ending_ == std::string_view("eeprom") ? board_.eeprom_entry() : 0x0000, ending_, now);
            return;
        }
        if (scsr & SCSR_RDRF) {
            std::uint8_t value = sci.read(REG_SCDR, now);
            receive(value, now);
            continue;
        }
        // No character in by the end of the wait: one still coming is too late.
        if (idle_watch() && now >= idle_deadline()) {
            ending_ = "idle";
            continue;
        }
        return;
    }
}

void BootLoader::receive(std::uint8_t value, Cycles now) {
    if (state_ == State::first) {
        if (value == 0x00) {  // $00, or a break
            ending_ = "eeprom";
            return;
        }
        if (value != 0xFF) board_.sci().write(REG_BAUD, kBootBaudSlow, now);
        state_ = State::loading;
        last_byte_ = now;
        return;
    }
    // The gap after the rate character says nothing when that came at
    // another rate (garbled, long before its frame ended).
    if (count_ > 0) max_gap_ = std::max(max_gap_, now - last_byte_);
    last_byte_ = now;
    board_.poke(static_cast<std::uint16_t>(board_.ram_base() + count_), value);
    ++count_;
    // The echo goes to SCDR at once, TDRE or not: an echo still waiting
    // there is overwritten, as by the chip's own loader.
    board_.sci().write(REG_SCDR, value, now);
    if (count_ >= capacity()) ending_ = "complete";
}

void BootLoader::finish(std::uint16_t pc, const char* how, Cycles now) {
    state_ = State::off;
    board_.observer().on_bootstrap(now, count_, max_gap_, how);
    board_.start_program(pc);
}

bool BootLoader::idle_watch() const {
    return board_.config().variant == Variant::e9 && state_ == State::loading && !ending_;
}

Cycles BootLoader::idle_deadline() const {
    return last_byte_ + wait_turns(board_.sci().bit_cycles()) * kWaitLoopCycles;
}

Cycles BootLoader::next_event() const { return idle_watch() ? idle_deadline() : kNever; }

}  // namespace hc11
