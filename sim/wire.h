// One direction of an asynchronous serial line (8 data bits, no parity, one
// stop bit), modelled as the waveform a transmitter puts on it and a UART
// receiver that samples that waveform at its own bit rate.
//
// How this works: the transmitter appends frames (start time, bit time,
// value). The receiver looks for a falling edge, samples the start bit, the
// eight data bits and the stop bit at the middle of each of its own bit
// times (three samples a bit, as the 68HC11's SCI does: disagreeing samples
// give the noise flag), and reports the character when its frame ends. A
// frame whose rate is within 4.5 % of the receiver's arrives intact; any
// other arrives as the resampled value, so a mismatch garbles bytes the same
// way every time. A break (the line held low for a whole frame and more)
// reaches any receiver as a NUL with a framing error.
//
// Times are in E cycles of the simulated board, as doubles: the PC's bit
// times are not whole numbers of E cycles.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace hc11 {

using LineTime = double;

inline constexpr double kRateTolerance = 0.045;

struct Frame {
    LineTime start = 0;
    LineTime bit = 1;        // one bit time
    std::uint8_t value = 0;
    bool brk = false;        // a break: ten bit times low, then one high
    int bits() const { return brk ? 11 : 10; }
    LineTime end() const { return start + bits() * bit; }
    bool level_of_bit(int index) const;  // index 0 = start bit
};

struct Received {
    LineTime end = 0;        // when the receiver has the whole character
    std::uint8_t value = 0;
    bool framing_error = false;
    bool noise = false;
};

class Wire {
public:
    // Puts a frame on the line, starting no earlier than `earliest` and not
    // before the previous frame has ended; returns it.
    Frame send(LineTime earliest, LineTime bit, std::uint8_t value, bool brk = false);

    // The time the last frame on the line ends (0 when nothing was sent).
    LineTime busy_until() const { return busy_until_; }

    // The next character the receiver completes by `now`, if any. `rx_bit`
    // gives the receiver's bit time; it is asked once per character, when
    // the receiver locks onto its start edge.
    std::optional<Received> receive(LineTime now, const std::function<LineTime()>& rx_bit);

    // When the receiver will complete its next character from the frames
    // already on the line, assuming bit time `rx_bit` if it has not locked
    // on yet; nullopt when no edge is coming.
    std::optional<LineTime> next_completion(LineTime rx_bit) const;

    // True when no frame starts in [from, to): after a character the line
    // stays high (idle) through that time.
    bool idle_between(LineTime from, LineTime to) const;

    // Line level at time t: true is high (mark, idle).
    bool level(LineTime t) const;

    // The receiving side was reset: it forgets a character it was in the
    // middle of and looks for a new start edge from `now`.
    void reset_receiver(LineTime now);

private:
    std::optional<LineTime> next_edge(LineTime from) const;
    // The character sampled from `edge`; nullopt for a false start.
    std::optional<Received> sample(LineTime edge, LineTime bit) const;
    const Frame* frame_at(LineTime t) const;
    void prune();

    std::deque<Frame> frames_;
    LineTime busy_until_ = 0;
    LineTime ready_ = 0;                 // the receiver looks for an edge from here
    std::optional<LineTime> edge_;       // the start edge it has locked onto
    LineTime lock_bit_ = 1;
};

}  // namespace hc11
