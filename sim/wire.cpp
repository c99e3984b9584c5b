#include "wire.h"

#include <algorithm>
#include <cmath>

namespace hc11 {

bool Frame::level_of_bit(int index) const {
    if (brk) return index >= 10;
    if (index <= 0) return false;  // start bit
    if (index >= 9) return true;   // stop bit and the idle line after it
    return (value >> (index - 1)) & 1;
}

Frame Wire::send(LineTime earliest, LineTime bit, std::uint8_t value, bool brk) {
    Frame f{std::max(earliest, busy_until_), bit, value, brk};
    frames_.push_back(f);
    busy_until_ = f.end();
    return f;
}

const Frame* Wire::frame_at(LineTime t) const {
    for (const Frame& f : frames_) {
        if (t < f.start) return nullptr;  // frames are in time order
        if (t < f.end()) return &f;
    }
    return nullptr;
}

bool Wire::level(LineTime t) const {
    const Frame* f = frame_at(t);
    if (f == nullptr) return true;
    return f->level_of_bit(static_cast<int>(std::floor((t - f->start) / f->bit)));
}

// Every frame starts with a falling edge (the line is high before it: idle,
// or the last bit of the frame before). Inside a frame there is one wherever
// a 1 data bit is followed by a 0.
std::optional<LineTime> Wire::next_edge(LineTime from) const {
    for (const Frame& f : frames_) {
        if (f.end() <= from) continue;
        if (f.start >= from) return f.start;
        if (f.brk) continue;
        for (int i = 2; i <= 8; ++i) {
            LineTime t = f.start + i * f.bit;
            if (t >= from && f.level_of_bit(i - 1) && !f.level_of_bit(i)) return t;
        }
    }
    return std::nullopt;
}

std::optional<Received> Wire::sample(LineTime edge, LineTime bit) const {
    Received r;
    r.end = edge + 10 * bit;
    for (const Frame& f : frames_) {
        if (f.start != edge) continue;
        if (f.brk) {
            r.framing_error = true;  // a break reaches any receiver as a NUL
            return r;
        }
        if (std::fabs(f.bit / bit - 1.0) <= kRateTolerance) {
            r.value = f.value;
            return r;
        }
        break;
    }
    // Resample: three samples around the middle of each of our bit times.
    for (int j = 0; j < 10; ++j) {
        LineTime mid = edge + (j + 0.5) * bit;
        int highs = level(mid - bit / 16) + level(mid) + level(mid + bit / 16);
        bool one = highs >= 2;
        if (highs != 0 && highs != 3) r.noise = true;
        if (j == 0 && one) return std::nullopt;  // not a start bit after all
        if (j >= 1 && j <= 8 && one) r.value = static_cast<std::uint8_t>(r.value | 1u << (j - 1));
        if (j == 9) r.framing_error = !one;
    }
    return r;
}

std::optional<Received> Wire::receive(LineTime now, const std::function<LineTime()>& rx_bit) {
    for (;;) {
        if (!edge_) {
            std::optional<LineTime> e = next_edge(ready_);
            if (!e || *e > now) return std::nullopt;
            edge_ = e;
            lock_bit_ = rx_bit();
        }
        if (*edge_ + 10 * lock_bit_ > now) return std::nullopt;
        std::optional<Received> r = sample(*edge_, lock_bit_);
        // Look for the next start edge from the middle of this stop bit (or,
        // after a false start, from the middle of the would-be start bit).
        ready_ = *edge_ + (r ? 9.5 : 0.5) * lock_bit_;
        edge_.reset();
        prune();
        if (r) return r;
    }
}

std::optional<LineTime> Wire::next_completion(LineTime rx_bit) const {
    if (edge_) return *edge_ + 10 * lock_bit_;
    std::optional<LineTime> e = next_edge(ready_);
    if (!e) return std::nullopt;
    return *e + 10 * rx_bit;
}

bool Wire::idle_between(LineTime from, LineTime to) const {
    return std::none_of(frames_.begin(), frames_.end(),
                        [&](const Frame& f) { return f.start < to && f.start >= from; });
}

void Wire::reset_receiver(LineTime now) {
    edge_.reset();
    ready_ = std::max(ready_, now);
    prune();
}

// Frames that end before the receiver's search point can no longer matter.
void Wire::prune() {
    while (!frames_.empty() && frames_.front().end() <= ready_) frames_.pop_front();
}

}  // namespace hc11
