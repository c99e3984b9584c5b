// The 68HC11's serial communications interface: BAUD, SCCR1, SCCR2, SCSR
// and SCDR, its double-buffered transmitter and receiver, its flags and
// their clearing sequences, its interrupt request.
//
// How this works: the transmitter puts frames on the wire to the PC at the
// rate BAUD selects; the receiver takes characters off the wire from the PC
// (sim/wire.h samples them at the SCI's rate, so a PC at another rate
// arrives garbled, with FE or NF). Flags change only at frame boundaries,
// which the board reaches through advance() at the times next_event()
// names. RDRF, IDLE, OR, NF and FE are cleared by reading SCSR while they
// are set and then reading SCDR; TDRE and TC by reading SCSR while they are
// set and then writing SCDR (M68HC11 Reference Manual, SCI chapter).
#pragma once

#include "clock.h"
#include "wire.h"

#include <cstdint>
#include <functional>

namespace hc11 {

// Register offsets in the register block.
inline constexpr std::uint8_t REG_BAUD = 0x2B, REG_SCCR1 = 0x2C, REG_SCCR2 = 0x2D,
                              REG_SCSR = 0x2E, REG_SCDR = 0x2F;

// SCSR bits.
inline constexpr std::uint8_t SCSR_TDRE = 0x80, SCSR_TC = 0x40, SCSR_RDRF = 0x20,
                              SCSR_IDLE = 0x10, SCSR_OR = 0x08, SCSR_NF = 0x04, SCSR_FE = 0x02;
// SCCR2 bits.
inline constexpr std::uint8_t SCCR2_TIE = 0x80, SCCR2_TCIE = 0x40, SCCR2_RIE = 0x20,
                              SCCR2_ILIE = 0x10, SCCR2_TE = 0x08, SCCR2_RE = 0x04,
                              SCCR2_RWU = 0x02, SCCR2_SBK = 0x01;

// E cycles per bit for a BAUD register value: 16 x prescaler x rate divider.
double sci_bit_cycles(std::uint8_t baud);

class Sci {
public:
    Sci(Wire& to_pc, Wire& from_pc, Activity& activity);

    void reset(Cycles now);
    std::uint8_t read(std::uint8_t offset, Cycles now);  // with the chip's side effects
    std::uint8_t peek(std::uint8_t offset) const;        // without them
    void write(std::uint8_t offset, std::uint8_t value, Cycles now);

    // Brings the transmitter and receiver up to `now`.
    void advance(Cycles now);
    // The next time a flag can change by itself; kNever when none is due.
    Cycles next_event() const;
    bool interrupt() const;

    double bit_cycles() const { return sci_bit_cycles(baud_); }
    std::uint8_t baud() const { return baud_; }
    bool transmitter_busy() const { return shifting_ || tdr_full_; }

    // Called for every character the receiver completes while RE is on.
    std::function<void(const Received&)> on_receive;
    // Called, before on_receive, for a character that found RDRF still set
    // and was lost (OR).
    std::function<void(const Received&)> on_overrun;
    // Called when BAUD changes the rate.
    std::function<void(std::uint8_t baud)> on_rate;

private:
    void start_next_frame(LineTime at);
    void receive_char(const Received& r);
    void finish_frames(Cycles now);

    Wire& to_pc_;
    Wire& from_pc_;
    Activity& activity_;

    std::uint8_t baud_ = 0, sccr1_ = 0, sccr2_ = 0;
    std::uint8_t flags_ = SCSR_TDRE | SCSR_TC;  // SCSR
    std::uint8_t rdr_ = 0, tdr_ = 0;
    bool tdr_full_ = false;
    bool shifting_ = false;          // a frame (or the preamble) is going out
    bool break_pending_ = false;     // SBK was set: one break goes out next
    LineTime shift_end_ = 0;
    std::uint8_t rx_seen_ = 0;       // receive flags seen set by the last SCSR read
    std::uint8_t tx_seen_ = 0;       // TDRE/TC seen set by the last SCSR read
    bool idle_armed_ = false;        // IDLE may set once the line rests after a character
    LineTime idle_at_ = 0;
};

}  // namespace hc11
