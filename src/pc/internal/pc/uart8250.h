// An 8250/16450 UART (National Semiconductor INS8250/NS16450 data sheets),
// with a 16550A's FIFOs and a card's fast clock (below):
// registers at base + 0 .. 7, the divisor latch behind LCR bit 7, the
// interrupt identification by the 8250's priorities, OUT2 gating the PC's
// IRQ line.
//
// How this works: the model holds the registers; a SerialLine carries its
// bytes. Received bytes are taken from the line one at a time (a batch with
// the FIFO, below), only while the receiver has room and no faster than one
// per character time at the programmed rate, so a burst from the host waits
// in the host's own buffer rather than overrunning. A byte written to the
// transmitter goes to the line at once (a batch with the FIFO) and is timed
// as the 8250 sends it: it shifts out for one character time, or first
// waits in the holding register while the byte before it shifts. THRE
// comes back when the holding register is free (so a sender that refills
// it at THRE keeps the line full), TEMT when the last character has ended
// and the line reports its output gone. A line-status read that finds the
// status as the read just before it left it sleeps (through the sleep hook)
// until the transmitter's next change, so a polling sender does not spin.
//
// The card's own registers. The PC's clock (1.8432 MHz, sixteen samples a
// bit) makes only 115200 / n; a board's SCI runs at E/16 and E/256 (125000
// and 7812.5 baud at E = 2 MHz), which no divisor of it comes near. So the
// card has what the fractional baud rate generators of today's PCIe UARTs
// have: a fast clock of 125 MHz and a divisor in sixteenths. Its registers
// lie behind LCR = $BF (the value that opens the extra registers of
// 16650-class UARTs; it sends no break and applies nothing), and its
// reset state is the PC's:
//   +0, +1  DLL, DLM as ever (LCR bit 7 is set)
//   +2      DLD: bit 7 the fast clock, bits 3-0 sixteenths added to the
//           divisor; the rate is clock / (16 x DLM:DLL + DLD bits 3-0)
//   +4..+6  the line's rate: what the host device behind the card really
//           makes, in baud, low byte first, as its driver tells (0: it does
//           not say); read-only
// Writing DLL or DLM clears DLD, so a program that knows only the divisor
// latch always gets the PC's 115200 / n; one that wants the rest writes
// the divisor, then DLD, and the whole takes effect when LCR bit 7 is
// cleared. $01 $00 with DLD $00 is 115200; $3E $00 with DLD $88 is
// 125000000 / 1000 = 125000 baud.
//
// The FIFOs of a 16550A, for those rates: with FCR bit 0 set the
// transmitter takes up to tx_fifo_depth bytes behind the one shifting out
// (a byte written to a full FIFO is lost, as on the chip), THRE means the
// FIFO is empty, and IIR bits 7-6 read 11. A sender that fills the FIFO at
// each THRE has a FIFO's time, not a character's, to come back before the
// line runs dry: 16 characters at 125000 baud are 1.3 ms. What gathers in
// the FIFO goes to the host device in one write (the first byte of a burst
// into an empty FIFO at once), not a write per byte. The receiver holds up
// to rx_fifo_depth bytes, RBR the first of them, taken from the host in one
// read and read out in one interrupt, at trigger level 1 (the receive
// interrupt is up while a byte is in; the level bits of FCR are not
// modelled, nor the time-out interrupt). While output of ours is on the
// line, bytes come in batches as a 16550's trigger level and time-out give
// them: after a read that brought some, the host is looked at again after
// up to 16 characters of line time (1.3 ms at most), or once that output
// ends; a wake-up per batch, not per echo. A byte's line errors show from
// the RBR read that takes it, so the status read after it tells of it.
// The host's buffer already holds what the line brings, so nothing is
// lost while the handler is late. Cleared on reset (attach) and with FCR
// bit 0 (what has come in stays to be read).
#pragma once

#include "pc/serial_line.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace pc {

class Uart8250 {
public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;

    enum Register : std::uint16_t { rbr_thr = 0, ier = 1, iir_fcr = 2, lcr = 3, mcr = 4, lsr = 5, msr = 6, scr = 7 };
    static constexpr std::uint16_t register_count = 8;
    // With LCR = card_lcr: the card's own registers.
    enum CardRegister : std::uint16_t { dld = 2, line_rate = 4 };
    static constexpr std::uint8_t card_lcr = 0xBF;
    static constexpr std::uint8_t dld_fast_clock = 0x80;
    static constexpr unsigned pc_clock_hz = 1'843'200;
    static constexpr unsigned fast_clock_hz = 125'000'000;
    static constexpr int tx_fifo_depth = 16;
    static constexpr int rx_fifo_depth = 16;
    static constexpr std::uint8_t fcr_enable = 0x01;

    struct Hooks {
        // The IRQ output after OUT2, called only when its level changes.
        std::function<void(bool high)> irq;
        // Sleeps until the given time, servicing the machine meanwhile;
        // false when sleeping is not possible here (inside a handler).
        std::function<bool(time_point until)> sleep_until;
    };

    explicit Uart8250(Hooks hooks);

    // Binds the line (nullptr: none) and loads the registers it starts
    // with: the divisor and LCR of the device's current settings, MCR with
    // its DTR and RTS as they are. No format is sent to the line.
    void attach(SerialLine* line, std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr);
    bool attached() const { return line_ != nullptr; }

    std::uint8_t read(std::uint16_t offset);
    void write(std::uint16_t offset, std::uint8_t value);

    // As an events source.
    int wanted_fd() const;
    void service(time_point now);
    time_point next_deadline() const;
    // Hands the host what the transmit FIFO has gathered (the service
    // loop's before_sleep).
    void flush_tx();

    // Time of one character (start, data, parity and stop bits) at the
    // programmed rate and format.
    clock::duration character_time() const;
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dll_ | dlm_ << 8); }
    LineFormat format() const;

private:
    std::uint8_t interrupt_id() const;
    void update_irq();
    bool holding_full(time_point now) const;
    time_point thr_empty_at() const;
    bool transmitter_idle(time_point now);
    std::uint8_t lsr_value(time_point now);
    time_point transmitter_wake(time_point now) const;
    std::uint8_t read_lsr();
    std::uint8_t read_msr();
    void write_thr(std::uint8_t value);
    void write_ier(std::uint8_t value);
    void write_lcr(std::uint8_t value);
    void write_mcr(std::uint8_t value);
    void apply_format();
    unsigned clock_hz() const { return dld_ & dld_fast_clock ? fast_clock_hz : pc_clock_hz; }
    // The divisor of the clock, in sixteenths of a bit: 16 x DLM:DLL + fraction.
    unsigned long bit_divisor() const;
    bool card_registers() const { return lcr_ == card_lcr; }
    std::uint8_t read_card(std::uint16_t offset);
    void write_card(std::uint16_t offset, std::uint8_t value);
    void write_divisor_byte(std::uint8_t& latch, std::uint8_t value);
    void take_byte(time_point now);
    std::uint8_t read_rbr();
    bool rx_full() const;
    clock::duration rx_batch_time() const;
    time_point rx_look_at() const;
    bool rx_look_due(time_point now) const;
    void store_received(const Received& r);
    void set_fifo(bool on);
    void poll_modem(time_point now);

    Hooks hooks_;
    SerialLine* line_ = nullptr;

    std::uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
    std::uint8_t dll_ = 12, dlm_ = 0;
    std::uint8_t dld_ = 0;          // the card's fast clock and divisor fraction
    bool fifo_ = false;             // FCR bit 0: the transmit FIFO
    bool data_ready_ = false;
    std::uint8_t rbr_errors_ = 0;   // with the FIFO on: the line errors of the byte in RBR
    std::deque<Received> rx_fifo_;  // with the FIFO on: the bytes behind RBR
    time_point rx_batch_from_{};    // a batch of received bytes gathers from then on (else none)
    std::vector<std::uint8_t> tx_batch_;  // written to the FIFO, not yet handed to the host
    bool tx_burst_ = false;         // the last access was a write to the FIFO
    std::uint8_t errors_ = 0;       // LSR error bits, cleared by an LSR read
    bool thre_pending_ = false;     // THRE interrupt cause
    std::uint8_t modem_inputs_ = 0; // MSR bits 4-7 as last seen
    std::uint8_t modem_deltas_ = 0; // MSR bits 0-3, cleared by an MSR read
    bool irq_level_ = false;

    bool tx_active_ = false;
    time_point tx_busy_until_{};
    time_point tx_give_up_{};       // a device that never drains does not hold us
    bool lsr_polled_ = false;       // the last register access was an LSR read
    std::uint8_t last_lsr_ = 0;     // and this is what it returned
    time_point next_rx_{};
    time_point next_modem_poll_{};
    LineFormat applied_{};
};

}  // namespace pc
