// The 68HC11's main timer: the free-running counter TCNT with its
// prescaler, the five output compares with their pin actions on port A,
// timer overflow, the real-time interrupt, and their flags and masks
// (TFLG1/TMSK1, TFLG2/TMSK2, PACTL's rate bits).
//
// How this works: nothing ticks. TCNT is computed from the board time, and
// every event (a compare match, an overflow, an RTI period) is a point on a
// fixed grid, so advance() counts how many grid points fell since the last
// call and next_event() names the next one that would change anything.
#pragma once

#include "clock.h"

#include <array>
#include <cstdint>
#include <functional>

namespace hc11 {

inline constexpr std::uint8_t REG_CFORC = 0x0B, REG_OC1M = 0x0C, REG_OC1D = 0x0D, REG_TCNT = 0x0E,
                              REG_TOC1 = 0x16, REG_TCTL1 = 0x20, REG_TCTL2 = 0x21, REG_TMSK1 = 0x22,
                              REG_TFLG1 = 0x23, REG_TMSK2 = 0x24, REG_TFLG2 = 0x25, REG_PACTL = 0x26,
                              REG_PACNT = 0x27;

// TFLG2/TMSK2 bits.
inline constexpr std::uint8_t TF2_TOF = 0x80, TF2_RTIF = 0x40, TF2_PAOVF = 0x20, TF2_PAIF = 0x10;

class Timer {
public:
    explicit Timer(Activity& activity);

    void reset(Cycles now);
    std::uint8_t read(std::uint8_t offset, Cycles now);
    std::uint8_t peek(std::uint8_t offset, Cycles now) const;
    // `protected_ok`: the time-protected bits (TMSK2's prescaler) may change.
    void write(std::uint8_t offset, std::uint8_t value, Cycles now, bool protected_ok);

    void advance(Cycles now);
    Cycles next_event() const;

    // The interrupt vectors (normal-mode addresses) with a request pending,
    // highest fixed priority first: RTI, OC1..OC5, TOF.
    bool rti_pending() const { return tflg2_ & tmsk2_ & TF2_RTIF; }
    bool oc_pending(int n) const;  // n = 1..5
    bool tof_pending() const { return tflg2_ & tmsk2_ & TF2_TOF; }

    std::uint16_t tcnt(Cycles now) const;

    // Output compare pin actions drive port A bits 7..3: (mask, new bits).
    std::function<void(std::uint8_t mask, std::uint8_t bits)> on_pins;
    // The current level of port A's output pins, for the toggle action.
    std::function<std::uint8_t()> pins;

private:
    Cycles prescale() const;
    Cycles rti_period() const;
    void compare_action(int n, std::uint64_t times);
    static std::uint8_t oc_flag(int n) { return static_cast<std::uint8_t>(0x80 >> (n - 1)); }
    bool oc_matters(int n) const;

    Activity& activity_;
    std::int64_t epoch_ = 0; // when TCNT was (virtually) zero at the current prescaler
    Cycles rti_epoch_ = 0;
    Cycles done_ = 0;        // events up to this time have been processed
    std::array<std::uint16_t, 5> toc_{};
    std::uint8_t tctl1_ = 0, tctl2_ = 0, oc1m_ = 0, oc1d_ = 0;
    std::uint8_t tmsk1_ = 0, tflg1_ = 0, tmsk2_ = 0, tflg2_ = 0, pactl_ = 0, pacnt_ = 0;
};

}  // namespace hc11
