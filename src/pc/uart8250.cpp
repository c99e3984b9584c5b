#include "pc/uart8250.h"

#include <algorithm>
#include <utility>

namespace pc {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t lcr_dlab = 0x80;
constexpr std::uint8_t lcr_break = 0x40;
constexpr std::uint8_t mcr_dtr = 0x01;
constexpr std::uint8_t mcr_rts = 0x02;
constexpr std::uint8_t mcr_out2 = 0x08;
constexpr std::uint8_t ier_rx = 0x01;
constexpr std::uint8_t ier_thre = 0x02;
constexpr std::uint8_t ier_line = 0x04;
constexpr std::uint8_t ier_modem = 0x08;
constexpr std::uint8_t iir_none = 0x01;

// Past this, a byte the device has not let go of counts as gone: an
// adapter stuck with output never holds the program.
constexpr auto tx_give_up_after = 2s;
// How often the modem inputs are looked at while their interrupt is on.
constexpr auto modem_poll_interval = 20ms;
// While the host still drains output past the character's end (a USB
// adapter's transfer), it is looked at again every quarter character, within
// these bounds: the next byte waits on it.
constexpr auto drain_poll_min = 50us;
constexpr auto drain_poll_max = 1ms;
// Received bytes follow a schedule of one per character time, which may run
// this far behind the clock and catch up: the average never exceeds the
// line's rate, yet bytes that arrive together (a USB adapter's latency
// timer releases up to 16 ms of them at once) are handed on as they came,
// not paced out a second time, and a late wake-up does not slow the line.
constexpr auto rx_catch_up = 20ms;
// With the FIFO on, received bytes are taken from the host a batch at a
// time: after a read that brought some, the host is looked at again once
// this much line time has passed (at most the receive FIFO's depth in
// characters), but never later than the end of the output of ours on the
// line, and at once while there is none. The echoes of a fast load then come
// a batch per wake-up, not one by one, and wait no longer than this; a
// program that sends a byte and waits for the answer (one behind, chat
// mode) waits no longer than its own byte takes. A line too slow for two
// characters in this time gets no batching.
constexpr auto rx_batch_max = 1300us;

}  // namespace

Uart8250::Uart8250(Hooks hooks) : hooks_(std::move(hooks)) {}

void Uart8250::attach(SerialLine* line, std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr) {
    flush_tx();
    rx_fifo_.clear();
    rx_batch_from_ = {};
    line_ = line;
    dll_ = static_cast<std::uint8_t>(divisor);
    dlm_ = static_cast<std::uint8_t>(divisor >> 8);
    dld_ = 0;
    fifo_ = false;
    lcr_ = static_cast<std::uint8_t>(lcr & ~lcr_dlab);
    mcr_ = static_cast<std::uint8_t>(mcr & 0x1F);
    applied_ = format();
    if (line_) modem_inputs_ = line_->modem_status();
    update_irq();
}

unsigned long Uart8250::bit_divisor() const {
    unsigned long d = divisor() ? divisor() : 65536;
    return 16 * d + (dld_ & 0x0F);
}

LineFormat Uart8250::format() const {
    LineFormat f;
    f.baud = static_cast<unsigned>((clock_hz() + bit_divisor() / 2) / bit_divisor());
    f.data_bits = 5 + (lcr_ & 0x03);
    f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
    if (!(lcr_ & 0x08))
        f.parity = Parity::none;
    else if (lcr_ & 0x20)
        f.parity = (lcr_ & 0x10) ? Parity::space : Parity::mark;
    else
        f.parity = (lcr_ & 0x10) ? Parity::even : Parity::odd;
    return f;
}

Uart8250::clock::duration Uart8250::character_time() const {
    LineFormat f = format();
    // In half bits: start, data, parity, then 1, 1.5 or 2 stop bits.
    unsigned half_bits = 2 * (1 + f.data_bits + (f.parity != Parity::none ? 1 : 0));
    half_bits += f.stop_bits == 1 ? 2 : (f.data_bits == 5 ? 3 : 4);
    auto ns = std::chrono::nanoseconds(1'000'000'000ull * half_bits * bit_divisor() / (2ull * clock_hz()));
    return std::chrono::duration_cast<clock::duration>(ns);
}

// ---- interrupts -------------------------------------------------------------

std::uint8_t Uart8250::interrupt_id() const {
    if ((ier_ & ier_line) && errors_) return 0x06;
    if ((ier_ & ier_rx) && data_ready_) return 0x04;
    if ((ier_ & ier_thre) && thre_pending_) return 0x02;
    if ((ier_ & ier_modem) && modem_deltas_) return 0x00;
    return iir_none;
}

void Uart8250::update_irq() {
    bool level = (mcr_ & mcr_out2) && interrupt_id() != iir_none;
    if (level == irq_level_) return;
    irq_level_ = level;
    if (hooks_.irq) hooks_.irq(level);
}

// ---- transmitter --------------------------------------------------------------

// A byte written while another shifts out waits in the holding register
// (or the FIFO) until that one has gone; the register is empty once only
// the byte shifting out is left.
Uart8250::time_point Uart8250::thr_empty_at() const { return tx_busy_until_ - character_time(); }

// No room for another byte: the holding register, or the FIFO, is full.
bool Uart8250::holding_full(time_point now) const {
    int waiting = fifo_ ? tx_fifo_depth : 1;
    return tx_active_ && now < tx_busy_until_ - waiting * character_time();
}

bool Uart8250::transmitter_idle(time_point now) {
    if (!tx_active_) return true;
    if (now < tx_busy_until_) return false;
    flush_tx();
    if (line_ && line_->sending() && now < tx_give_up_) return false;
    tx_active_ = false;
    thre_pending_ = true;
    update_irq();
    return true;
}

Uart8250::time_point Uart8250::transmitter_wake(time_point now) const {
    if (tx_active_ && now < thr_empty_at()) return thr_empty_at();
    if (now < tx_busy_until_) return tx_busy_until_;
    auto poll = std::clamp<clock::duration>(character_time() / 4, drain_poll_min, drain_poll_max);
    return std::min(now + poll, tx_give_up_);
}

void Uart8250::write_thr(std::uint8_t value) {
    time_point now = clock::now();
    if (fifo_ && holding_full(now)) return;
    bool burst = tx_burst_;
    bool fifo_empty = !tx_active_ || now >= thr_empty_at();
    time_point start = (tx_active_ && tx_busy_until_ > now) ? tx_busy_until_ : now;
    tx_active_ = true;
    tx_busy_until_ = start + character_time();
    tx_give_up_ = tx_busy_until_ + tx_give_up_after;
    thre_pending_ = false;
    if (fifo_ && (burst || !fifo_empty)) {
        // What gathers in the FIFO goes to the host in one write: once it
        // is full, or at the program's next other access or wait. The first
        // byte of a burst that finds it empty goes at once, so a program
        // that writes one and then looks elsewhere has it on the line.
        tx_batch_.push_back(value);
        if (holding_full(now)) flush_tx();
    } else if (line_) {
        flush_tx();
        line_->send(value);
    }
    tx_burst_ = fifo_;
    update_irq();
}

void Uart8250::flush_tx() {
    tx_burst_ = false;
    if (tx_batch_.empty()) return;
    if (line_) line_->send_all(tx_batch_.data(), tx_batch_.size());
    tx_batch_.clear();
}

// ---- registers ----------------------------------------------------------------

std::uint8_t Uart8250::lsr_value(time_point now) {
    bool idle = transmitter_idle(now);
    std::uint8_t value = errors_;
    if (data_ready_) value |= lsr_bits::data_ready;
    if (!tx_active_ || now >= thr_empty_at()) value |= lsr_bits::thr_empty;
    if (idle) value |= lsr_bits::transmitter_empty;
    return value;
}

// A read that finds the status as the read before it left it, with no
// other register touched between, is a program polling for the
// transmitter: it sleeps until the transmitter's next change.
std::uint8_t Uart8250::read_lsr() {
    std::uint8_t value = lsr_value(clock::now());
    if (lsr_polled_ && value == last_lsr_ && tx_active_ && hooks_.sleep_until &&
        hooks_.sleep_until(transmitter_wake(clock::now())))
        value = lsr_value(clock::now());
    errors_ = 0;
    lsr_polled_ = true;
    last_lsr_ = value;
    update_irq();
    return value;
}

void Uart8250::poll_modem(time_point now) {
    next_modem_poll_ = now + modem_poll_interval;
    if (!line_) return;
    std::uint8_t inputs = line_->modem_status();
    std::uint8_t changed = inputs ^ modem_inputs_;
    if (changed & msr_bits::cts) modem_deltas_ |= 0x01;
    if (changed & msr_bits::dsr) modem_deltas_ |= 0x02;
    if ((modem_inputs_ & msr_bits::ri) && !(inputs & msr_bits::ri)) modem_deltas_ |= 0x04;  // trailing edge
    if (changed & msr_bits::dcd) modem_deltas_ |= 0x08;
    modem_inputs_ = inputs;
    update_irq();
}

std::uint8_t Uart8250::read_msr() {
    poll_modem(clock::now());
    std::uint8_t value = static_cast<std::uint8_t>(modem_inputs_ | modem_deltas_);
    modem_deltas_ = 0;
    update_irq();
    return value;
}

void Uart8250::write_ier(std::uint8_t value) {
    bool thre_enabled_now = (value & ier_thre) && !(ier_ & ier_thre);
    ier_ = value & 0x0F;
    // Enabling the THRE interrupt with the holding register empty raises it.
    if (thre_enabled_now && transmitter_idle(clock::now())) thre_pending_ = true;
    if (ier_ & ier_modem) next_modem_poll_ = clock::now() + modem_poll_interval;
    update_irq();
}

void Uart8250::apply_format() {
    LineFormat f = format();
    if (f == applied_) return;
    applied_ = f;
    if (line_) line_->set_format(f);
}

void Uart8250::write_lcr(std::uint8_t value) {
    // The value that opens the card's registers is no line format: it
    // sends no break.
    auto in_break = [](std::uint8_t v) { return v != card_lcr && (v & lcr_break); };
    bool break_changed = in_break(value) != in_break(lcr_);
    lcr_ = value;
    // A new divisor or format takes effect on the host once the divisor
    // latch is closed again, never half-written.
    if (!(lcr_ & lcr_dlab)) apply_format();
    if (break_changed && line_) line_->set_break(in_break(lcr_));
}

// A program that writes the divisor latch gets the PC's clock, whatever
// was set in DLD before.
void Uart8250::write_divisor_byte(std::uint8_t& latch, std::uint8_t value) {
    latch = value;
    dld_ = 0;
}

std::uint8_t Uart8250::read_card(std::uint16_t offset) {
    unsigned made = line_ ? std::min(line_->rate(), 0xFFFFFFu) : 0;
    switch (offset) {
    case rbr_thr: return dll_;
    case ier: return dlm_;
    case dld: return dld_;
    case lcr: return lcr_;
    case line_rate: return static_cast<std::uint8_t>(made);
    case line_rate + 1: return static_cast<std::uint8_t>(made >> 8);
    case line_rate + 2: return static_cast<std::uint8_t>(made >> 16);
    case scr: return scr_;
    default: return 0xFF;
    }
}

void Uart8250::write_card(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
    case rbr_thr: write_divisor_byte(dll_, value); break;
    case ier: write_divisor_byte(dlm_, value); break;
    case dld: dld_ = value & (dld_fast_clock | 0x0F); break;
    case lcr: write_lcr(value); break;
    case scr: scr_ = value; break;
    default: break;  // the line's rate is read-only
    }
}

void Uart8250::write_mcr(std::uint8_t value) {
    std::uint8_t old = mcr_;
    mcr_ = value & 0x1F;
    if (((old ^ mcr_) & (mcr_dtr | mcr_rts)) && line_) line_->set_modem_lines(mcr_ & mcr_dtr, mcr_ & mcr_rts);
    update_irq();
}

std::uint8_t Uart8250::read(std::uint16_t offset) {
    flush_tx();
    if (offset != lsr || card_registers()) lsr_polled_ = false;
    if (card_registers()) return read_card(offset);
    bool dlab = lcr_ & lcr_dlab;
    switch (offset) {
    case rbr_thr:
        if (dlab) return dll_;
        return read_rbr();
    case ier:
        return dlab ? dlm_ : ier_;
    case iir_fcr: {
        std::uint8_t id = interrupt_id();
        if (id == 0x02) {  // reading the identification clears a THRE cause
            thre_pending_ = false;
            update_irq();
        }
        return fifo_ ? static_cast<std::uint8_t>(id | 0xC0) : id;
    }
    case lcr: return lcr_;
    case mcr: return mcr_;
    case lsr: return read_lsr();
    case msr: return read_msr();
    case scr: return scr_;
    default: return 0xFF;
    }
}

void Uart8250::write(std::uint16_t offset, std::uint8_t value) {
    lsr_polled_ = false;
    if (offset != rbr_thr || (lcr_ & lcr_dlab)) flush_tx();
    if (card_registers()) {
        write_card(offset, value);
        return;
    }
    bool dlab = lcr_ & lcr_dlab;
    switch (offset) {
    case rbr_thr:
        if (dlab)
            write_divisor_byte(dll_, value);
        else
            write_thr(value);
        break;
    case ier:
        if (dlab)
            write_divisor_byte(dlm_, value);
        else
            write_ier(value);
        break;
    case iir_fcr: set_fifo(value & fcr_enable); break;
    case lcr: write_lcr(value); break;
    case mcr: write_mcr(value); break;
    case scr: scr_ = value; break;
    default: break;  // LSR and MSR are read-only
    }
}

// FIFO off: the bytes behind RBR stay to be read, one by one, and the
// receiver takes no more until they have been; nothing waits for a batch.
void Uart8250::set_fifo(bool on) {
    fifo_ = on;
    if (!on) rx_batch_from_ = {};
}

// ---- events source --------------------------------------------------------------

// The receiver buffer, and with the FIFO on the bytes behind it. Without
// the FIFO a byte's line errors show from its arrival, as on the 8250; with
// it, from the read that takes it out of RBR, so that the status read which
// follows that read tells of that byte, not of the one behind it.
std::uint8_t Uart8250::read_rbr() {
    std::uint8_t value = rbr_;
    if (data_ready_) errors_ |= rbr_errors_;  // none without the FIFO: they showed on arrival
    rbr_errors_ = 0;
    if (rx_fifo_.empty()) {
        data_ready_ = false;
    } else {
        rbr_ = rx_fifo_.front().data;
        rbr_errors_ = rx_fifo_.front().errors & lsr_bits::errors;
        rx_fifo_.pop_front();
    }
    update_irq();
    return value;
}

bool Uart8250::rx_full() const {
    if (!data_ready_) return false;
    return !fifo_ || rx_fifo_.size() + 1 >= static_cast<std::size_t>(rx_fifo_depth);
}

// The line time one batch of received bytes may gather in; zero when the
// line is too slow for a batch.
Uart8250::clock::duration Uart8250::rx_batch_time() const {
    clock::duration one = character_time();
    auto chars = std::min<clock::rep>(rx_fifo_depth, rx_batch_max / one);
    if (chars < 2) return clock::duration::zero();
    return one * chars;
}

// While a batch gathers: when the host is looked at again. Output written
// meanwhile moves it on with the transmitter, up to the batch's time.
Uart8250::time_point Uart8250::rx_look_at() const {
    if (rx_batch_from_ == time_point{}) return {};
    return std::min(rx_batch_from_ + rx_batch_time(), tx_busy_until_);
}

// A service pass a little before a batch has had its whole time (the
// sender's own wake-up) takes it then, sparing a wake-up of its own; one
// that the transmitter going idle ends is due only then.
bool Uart8250::rx_look_due(time_point now) const {
    if (rx_batch_from_ == time_point{}) return true;
    clock::duration batch = rx_batch_time();
    time_point end = rx_batch_from_ + batch;
    return now >= std::min(end, tx_busy_until_) || now + batch / 4 >= end;
}

void Uart8250::store_received(const Received& r) {
    std::uint8_t errors = r.errors & lsr_bits::errors;
    if (!data_ready_) {
        rbr_ = r.data;
        data_ready_ = true;
        if (fifo_)
            rbr_errors_ = errors;
        else
            errors_ |= errors;
    } else {
        rx_fifo_.push_back({r.data, errors});
    }
}

// Takes what the host has, as far as the receiver has room and the line's
// pace allows: one byte, or with the FIFO on as many as it holds.
void Uart8250::take_byte(time_point now) {
    if (!line_ || now < next_rx_ || !rx_look_due(now)) return;
    if (rx_batch_from_ != time_point{}) {
        rx_batch_from_ = {};
        line_->expect_input();
    }
    int taken = 0;
    const clock::duration one = character_time();
    while (!rx_full() && now >= next_rx_) {
        std::optional<Received> r = line_->receive();
        if (!r) break;
        store_received(*r);
        next_rx_ = std::max(next_rx_, now - rx_catch_up) + one;
        ++taken;
    }
    if (taken == 0) return;
    if (fifo_ && rx_batch_time() > clock::duration::zero()) rx_batch_from_ = now;
    update_irq();
}

void Uart8250::service(time_point now) {
    take_byte(now);
    if (tx_active_) transmitter_idle(now);
    if ((ier_ & ier_modem) && now >= next_modem_poll_) poll_modem(now);
}

int Uart8250::wanted_fd() const {
    if (!line_ || rx_full() || line_->holding()) return -1;
    time_point now = clock::now();
    if (now < next_rx_ || now < rx_look_at()) return -1;
    return line_->fd();
}

Uart8250::time_point Uart8250::next_deadline() const {
    time_point t = time_point::max();
    if (!line_) return t;
    time_point now = clock::now();
    time_point rx_ready = std::max(next_rx_, rx_look_at());
    if (!rx_full() && (line_->holding() || now < rx_ready)) t = std::max(rx_ready, now);
    if (tx_active_ && (ier_ & ier_thre)) t = std::min(t, transmitter_wake(now));
    if (ier_ & ier_modem) t = std::min(t, next_modem_poll_);
    return t;
}

}  // namespace pc
