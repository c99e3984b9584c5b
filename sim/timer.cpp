#include "timer.h"

#include <algorithm>

namespace hc11 {
namespace {

using i64 = std::int64_t;

i64 floor_div(i64 a, i64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Grid points offset + k * period falling in (from, to].
std::uint64_t points_between(i64 offset, i64 period, i64 from, i64 to) {
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(floor_div(to - offset, period) - floor_div(from - offset, period));
}

// The first grid point after `from`.
i64 next_point(i64 offset, i64 period, i64 from) {
    return offset + period * (floor_div(from - offset, period) + 1);
}

}  // namespace

Timer::Timer(Activity& activity) : activity_(activity) {}

void Timer::reset(Cycles now) {
    epoch_ = static_cast<std::int64_t>(now);
    rti_epoch_ = done_ = now;
    toc_.fill(0xFFFF);
    tctl1_ = tctl2_ = oc1m_ = oc1d_ = 0;
    tmsk1_ = tflg1_ = tmsk2_ = tflg2_ = pactl_ = pacnt_ = 0;
    activity_.changed();
}

Cycles Timer::prescale() const {
    static constexpr Cycles kPrescale[4] = {1, 4, 8, 16};
    return kPrescale[tmsk2_ & 3];
}

Cycles Timer::rti_period() const { return Cycles{1} << (13 + (pactl_ & 3)); }

std::uint16_t Timer::tcnt(Cycles now) const {
    return static_cast<std::uint16_t>((static_cast<i64>(now) - epoch_) / static_cast<i64>(prescale()));
}

bool Timer::oc_pending(int n) const { return tflg1_ & tmsk1_ & oc_flag(n); }

// A flag that is already set cannot change; a compare with a pin action
// still matters.
bool Timer::oc_matters(int n) const {
    if (!(tflg1_ & oc_flag(n))) return true;
    if (n == 1) return (oc1m_ & 0xF8) != 0;
    return ((tctl1_ >> (2 * (5 - n))) & 3) != 0;
}

void Timer::compare_action(int n, std::uint64_t times) {
    if (!on_pins || times == 0) return;
    if (n == 1) {
        std::uint8_t mask = oc1m_ & 0xF8;
        if (mask) on_pins(mask, oc1d_ & mask);
        return;
    }
    const std::uint8_t pin = static_cast<std::uint8_t>(0x80 >> (n - 1));  // OC2 drives PA6 ... OC5 PA3
    switch ((tctl1_ >> (2 * (5 - n))) & 3) {
    case 1:
        if (times & 1) on_pins(pin, static_cast<std::uint8_t>(~(pins ? pins() : 0) & pin));
        break;
    case 2: on_pins(pin, 0); break;
    case 3: on_pins(pin, pin); break;
    default: break;
    }
}

void Timer::advance(Cycles now) {
    if (now <= done_) return;
    const i64 from = static_cast<i64>(done_), to = static_cast<i64>(now);
    const i64 ps = static_cast<i64>(prescale()), epoch = epoch_;
    const std::uint8_t f1 = tflg1_, f2 = tflg2_;
    if (points_between(epoch, 65536 * ps, from, to)) tflg2_ |= TF2_TOF;
    if (points_between(static_cast<i64>(rti_epoch_), static_cast<i64>(rti_period()), from, to)) tflg2_ |= TF2_RTIF;
    for (int n = 1; n <= 5; ++n) {
        std::uint64_t k = points_between(epoch + toc_[static_cast<std::size_t>(n - 1)] * ps, 65536 * ps, from, to);
        if (k == 0) continue;
        tflg1_ |= oc_flag(n);
        compare_action(n, k);
    }
    done_ = now;
    if (tflg1_ != f1 || tflg2_ != f2) activity_.changed();
}

Cycles Timer::next_event() const {
    const i64 from = static_cast<i64>(done_);
    const i64 ps = static_cast<i64>(prescale()), epoch = epoch_;
    i64 next = INT64_MAX;
    if (!(tflg2_ & TF2_TOF)) next = std::min(next, next_point(epoch, 65536 * ps, from));
    if (!(tflg2_ & TF2_RTIF)) next = std::min(next, next_point(static_cast<i64>(rti_epoch_), static_cast<i64>(rti_period()), from));
    for (int n = 1; n <= 5; ++n) {
        if (oc_matters(n)) next = std::min(next, next_point(epoch + toc_[static_cast<std::size_t>(n - 1)] * ps, 65536 * ps, from));
    }
    return next == INT64_MAX ? kNever : static_cast<Cycles>(next);
}

std::uint8_t Timer::peek(std::uint8_t offset, Cycles now) const {
    if (offset >= REG_TOC1 && offset < REG_TOC1 + 10) {
        std::uint16_t v = toc_[static_cast<std::size_t>((offset - REG_TOC1) / 2)];
        return static_cast<std::uint8_t>((offset - REG_TOC1) % 2 ? v : v >> 8);
    }
    switch (offset) {
    case REG_TCNT: return static_cast<std::uint8_t>(tcnt(now) >> 8);
    case REG_TCNT + 1: return static_cast<std::uint8_t>(tcnt(now));
    case REG_OC1M: return oc1m_;
    case REG_OC1D: return oc1d_;
    case REG_TCTL1: return tctl1_;
    case REG_TCTL2: return tctl2_;
    case REG_TMSK1: return tmsk1_;
    case REG_TFLG1: return tflg1_;
    case REG_TMSK2: return tmsk2_;
    case REG_TFLG2: return tflg2_;
    case REG_PACTL: return pactl_;
    case REG_PACNT: return pacnt_;
    default: return 0;  // CFORC reads as zero
    }
}

std::uint8_t Timer::read(std::uint8_t offset, Cycles now) {
    advance(now);
    if (offset == REG_TCNT || offset == REG_TCNT + 1) activity_.time_read = true;
    return peek(offset, now);
}

void Timer::write(std::uint8_t offset, std::uint8_t value, Cycles now, bool protected_ok) {
    advance(now);
    activity_.changed();
    if (offset >= REG_TOC1 && offset < REG_TOC1 + 10) {
        std::uint16_t& v = toc_[static_cast<std::size_t>((offset - REG_TOC1) / 2)];
        v = (offset - REG_TOC1) % 2 ? static_cast<std::uint16_t>((v & 0xFF00) | value)
                                    : static_cast<std::uint16_t>((v & 0x00FF) | value << 8);
        return;
    }
    switch (offset) {
    case REG_CFORC:
        for (int n = 1; n <= 5; ++n) {
            if (value & oc_flag(n)) compare_action(n, 1);
        }
        break;
    case REG_OC1M: oc1m_ = value & 0xF8; break;
    case REG_OC1D: oc1d_ = value & 0xF8; break;
    case REG_TCTL1: tctl1_ = value; break;
    case REG_TCTL2: tctl2_ = value; break;
    case REG_TMSK1: tmsk1_ = value; break;
    case REG_TFLG1: tflg1_ = static_cast<std::uint8_t>(tflg1_ & ~value); break;
    case REG_TMSK2: {
        std::uint8_t keep = protected_ok ? 0x00 : 0x03;
        if (protected_ok && ((value ^ tmsk2_) & 3)) {
            // TCNT runs on from its current count at the new prescaler.
            i64 count = (static_cast<i64>(now) - epoch_) / static_cast<i64>(prescale());
            static constexpr i64 kPrescale[4] = {1, 4, 8, 16};
            epoch_ = static_cast<i64>(now) - count * kPrescale[value & 3];
        }
        tmsk2_ = static_cast<std::uint8_t>((value & 0xF3 & ~keep) | (tmsk2_ & keep));
        break;
    }
    case REG_TFLG2: tflg2_ = static_cast<std::uint8_t>(tflg2_ & ~(value & 0xF0)); break;
    case REG_PACTL: pactl_ = value; break;
    case REG_PACNT: pacnt_ = value; break;
    default: break;  // TCNT counts on its own
    }
}

}  // namespace hc11
