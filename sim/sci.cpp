#include "sci.h"

#include <algorithm>
#include <cmath>

namespace hc11 {
namespace {

constexpr std::uint8_t kRxFlags = SCSR_RDRF | SCSR_IDLE | SCSR_OR | SCSR_NF | SCSR_FE;
constexpr std::uint8_t kTxFlags = SCSR_TDRE | SCSR_TC;

Cycles to_cycles(LineTime t) { return static_cast<Cycles>(std::ceil(t)); }

}  // namespace

double sci_bit_cycles(std::uint8_t baud) {
    static constexpr int kPrescale[4] = {1, 3, 4, 13};
    int scp = (baud >> 4) & 3;
    int scr = baud & 7;
    return 16.0 * kPrescale[scp] * (1 << scr);
}

Sci::Sci(Wire& to_pc, Wire& from_pc, Activity& activity)
    : to_pc_(to_pc), from_pc_(from_pc), activity_(activity) {}

void Sci::reset(Cycles now) {
    baud_ = sccr1_ = sccr2_ = 0;
    flags_ = kTxFlags;
    rdr_ = tdr_ = 0;
    tdr_full_ = shifting_ = break_pending_ = false;
    rx_seen_ = tx_seen_ = 0;
    idle_armed_ = false;
    from_pc_.reset_receiver(static_cast<LineTime>(now));
    activity_.changed();
}

std::uint8_t Sci::peek(std::uint8_t offset) const {
    switch (offset) {
    case REG_BAUD: return baud_;
    case REG_SCCR1: return sccr1_;
    case REG_SCCR2: return sccr2_;
    case REG_SCSR: return flags_;
    case REG_SCDR: return rdr_;
    default: return 0;
    }
}

std::uint8_t Sci::read(std::uint8_t offset, Cycles now) {
    advance(now);
    std::uint8_t v = peek(offset);
    if (offset == REG_SCSR) {
        std::uint8_t rx = flags_ & kRxFlags, tx = flags_ & kTxFlags;
        if (rx != rx_seen_ || tx != tx_seen_) activity_.changed();
        rx_seen_ = rx;
        tx_seen_ = tx;
    } else if (offset == REG_SCDR && rx_seen_ != 0) {
        flags_ = static_cast<std::uint8_t>(flags_ & ~rx_seen_);
        rx_seen_ = 0;
        activity_.changed();
    }
    return v;
}

void Sci::write(std::uint8_t offset, std::uint8_t value, Cycles now) {
    advance(now);
    const LineTime t = static_cast<LineTime>(now);
    activity_.changed();
    switch (offset) {
    case REG_BAUD: {
        std::uint8_t old = baud_;
        baud_ = value & 0x37;  // TCLR and RCKB are factory test bits
        if (baud_ != old && on_rate) on_rate(baud_);
        break;
    }
    case REG_SCCR1: sccr1_ = value; break;
    case REG_SCCR2: {
        std::uint8_t old = sccr2_;
        sccr2_ = value;
        std::uint8_t rising = value & ~old;
        if (rising & SCCR2_RE) from_pc_.reset_receiver(t);
        if (rising & SCCR2_SBK) break_pending_ = true;
        if ((rising & SCCR2_TE) && !shifting_) {
            // Enabling the transmitter first sends a preamble: one idle character.
            shifting_ = true;
            shift_end_ = t + 10 * bit_cycles();
        } else if (!shifting_) {
            start_next_frame(t);
        }
        break;
    }
    case REG_SCDR:
        flags_ = static_cast<std::uint8_t>(flags_ & ~tx_seen_);
        tx_seen_ = 0;
        tdr_ = value;
        tdr_full_ = true;  // a write before TDRE is back overwrites the byte waiting
        if (!shifting_) start_next_frame(t);
        break;
    default: break;
    }
}

// The shifter is free at `at`: a pending break goes first, then the byte
// waiting in TDR; with nothing to send the transmission is complete.
void Sci::start_next_frame(LineTime at) {
    if (break_pending_ && (sccr2_ & SCCR2_TE)) {
        break_pending_ = false;
        shift_end_ = to_pc_.send(at, bit_cycles(), 0, true).end();
        shifting_ = true;
    } else if (tdr_full_ && (sccr2_ & SCCR2_TE)) {
        tdr_full_ = false;
        flags_ |= SCSR_TDRE;
        shift_end_ = to_pc_.send(at, bit_cycles(), tdr_).end();
        shifting_ = true;
    } else {
        shifting_ = false;
        if (!tdr_full_) flags_ |= SCSR_TC;
    }
}

void Sci::finish_frames(Cycles now) {
    while (shifting_ && shift_end_ <= static_cast<LineTime>(now)) {
        shifting_ = false;
        start_next_frame(shift_end_);
        activity_.changed();
    }
}

void Sci::receive_char(const Received& r) {
    if (flags_ & SCSR_RDRF) {
        flags_ |= SCSR_OR;  // the new character is lost
        if (on_overrun) on_overrun(r);
    } else {
        rdr_ = r.value;
        flags_ = static_cast<std::uint8_t>((flags_ & ~(SCSR_NF | SCSR_FE)) | SCSR_RDRF |
                                           (r.noise ? SCSR_NF : 0) | (r.framing_error ? SCSR_FE : 0));
    }
    idle_armed_ = true;
    idle_at_ = r.end + 10 * bit_cycles();
    activity_.changed();
    if (on_receive) on_receive(r);
}

void Sci::advance(Cycles now) {
    finish_frames(now);
    const LineTime t = static_cast<LineTime>(now);
    auto bit = [this] { return bit_cycles(); };
    while (std::optional<Received> r = from_pc_.receive(t, bit)) {
        if (sccr2_ & SCCR2_RE) receive_char(*r);
    }
    if (idle_armed_ && idle_at_ <= t) {
        idle_armed_ = false;
        if (from_pc_.idle_between(idle_at_ - 10 * bit_cycles(), idle_at_)) {
            flags_ |= SCSR_IDLE;
            activity_.changed();
        }
    }
}

Cycles Sci::next_event() const {
    Cycles next = kNever;
    if (shifting_) next = std::min(next, to_cycles(shift_end_));
    if (std::optional<LineTime> rx = from_pc_.next_completion(bit_cycles())) next = std::min(next, to_cycles(*rx));
    if (idle_armed_) next = std::min(next, to_cycles(idle_at_));
    return next;
}

bool Sci::interrupt() const {
    return ((sccr2_ & SCCR2_TIE) && (flags_ & SCSR_TDRE)) || ((sccr2_ & SCCR2_TCIE) && (flags_ & SCSR_TC)) ||
           ((sccr2_ & SCCR2_RIE) && (flags_ & (SCSR_RDRF | SCSR_OR))) ||
           ((sccr2_ & SCCR2_ILIE) && (flags_ & SCSR_IDLE));
}

}  // namespace hc11
