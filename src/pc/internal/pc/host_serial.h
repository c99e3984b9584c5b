// A host serial device (legacy port, USB adapter, pseudo-terminal) behind
// an emulated UART, through termios.
//
// How this works: open() refuses what cannot serve as a COM port (missing,
// not a terminal, a legacy port without a UART, the system console, held by
// another program, not permitted) with the reason. An accepted device is
// locked (TIOCEXCL and flock), put in raw mode keeping its speed and format,
// and asked for low latency; its earlier termios and serial settings are
// kept for restore(). Received bytes come with their line errors (PARMRK
// marking). A device that fails or hangs up stops receiving and swallows
// what is sent, so nothing waits on it.
//
// Rates: one with a termios speed code of its own (the PC's 115200 / n
// among them) is set with that code, as ever; any other through termios2
// (BOTHER, pc/line_rate.h). Then the device's rate is what the driver
// tells of it: the rate it reports back, which cp210x and pl2303 set to
// what they really make and ftdi_sio leaves at the rate asked (it makes
// that); but the 8250 driver of the legacy ports reports the rate asked
// and makes its clock over the nearest divisor, so there the rate is
// worked out from TIOCGSERIAL's baud_base (62500 becomes 57600 at 115200).
// The driver is reached through a small table of calls, which a test can
// replace with a device it cannot have here.
#pragma once

#include "pc/serial_line.h"

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace pc {

enum class OpenFailure { none, missing, not_a_terminal, no_uart, console, busy, not_permitted, other };

// The driver calls a device's rate goes through.
struct RateDriver {
    // Sets a rate without a speed code (termios2 BOTHER); false on refusal.
    bool (*set)(int fd, unsigned baud);
    // The rate the driver reports back (termios2 c_ospeed); 0 unknown.
    unsigned (*reported)(int fd);
    // The clock of a legacy port's 8250 over 16 (TIOCGSERIAL baud_base);
    // 0 for any other device.
    unsigned (*uart_base)(int fd);
};
// Devices opened from now on use `driver`; nullptr: the host's own.
void use_rate_driver(const RateDriver* driver);

// The driver call the modem lines go through: DTR and RTS set to their
// bits in `lines` (TIOCM_DTR, TIOCM_RTS) in one request (TIOCMSET), so that
// both change at once. A pseudo-terminal has no modem lines, and refuses it
// harmlessly.
struct ModemDriver {
    void (*set)(int fd, int lines);
};
// Devices opened from now on use `driver`; nullptr: the host's own.
void use_modem_driver(const ModemDriver* driver);

// The rate a device set to `asked` runs at, from the driver's answers: an
// 8250's uart_base over the nearest divisor, else what the driver reports,
// else (it reports nothing) the rate asked.
unsigned rate_made(unsigned asked, unsigned reported, unsigned uart_base);

class HostSerial final : public SerialLine {
public:
    struct Opened {
        std::unique_ptr<HostSerial> device;  // null on failure
        OpenFailure failure = OpenFailure::none;
        int error = 0;  // errno of the failing call, when there was one
    };
    static Opened open(const std::string& path);

    ~HostSerial() override;
    HostSerial(const HostSerial&) = delete;
    HostSerial& operator=(const HostSerial&) = delete;

    // Puts back the termios and serial settings found at open, unlocks and
    // closes. Safe to call twice.
    void restore();
    // The same with async-signal-safe calls only, for a crash; every device
    // ever opened and not yet restored.
    static void restore_all_async();

    // The registers an emulated UART starts with, from the device as found.
    std::uint16_t initial_divisor() const;
    std::uint8_t initial_lcr() const;
    std::uint8_t initial_mcr() const;

    const std::string& path() const { return path_; }
    bool failed() const { return failed_; }
    // Failed by a hang-up: the device went away (unplugged, the other side
    // closed), not just an error of one call.
    bool gone() const { return gone_; }

    // The service loop's wait found the descriptor ready. Until then, once a
    // read has emptied the device's buffer, receive() reads again only after
    // a millisecond.
    void input_ready() { may_have_input_ = true; }

    int fd() const override;
    std::optional<Received> receive() override;
    bool holding() const override;
    void send(std::uint8_t byte) override;
    void send_all(const std::uint8_t* bytes, std::size_t count) override;
    void expect_input() override { input_ready(); }
    bool sending() override;
    void set_format(const LineFormat& format) override;
    unsigned rate() const override { return rate_; }
    void set_modem_lines(bool dtr, bool rts) override;
    std::uint8_t modem_status() override;
    void set_break(bool on) override;

private:
    HostSerial(int fd, std::string path, const termios& saved);
    bool configure();
    bool set_rate(termios& t, unsigned baud);
    void learn_rate(unsigned asked);
    void fail();
    void note_hang_up(int error);
    void fill();
    void flush_backlog();
    void queue_output(std::uint8_t byte);

    int fd_;
    std::string path_;
    termios saved_;
    termios current_;
    const RateDriver* driver_;
    const ModemDriver* modem_driver_;
    unsigned saved_rate_ = 0;  // as found, any rate
    unsigned asked_ = 0;       // the rate last set
    unsigned rate_ = 0;        // the rate the device makes of it
    int async_slot_ = -1;
    bool failed_ = false;
    bool gone_ = false;
    bool restored_ = false;
    bool may_have_input_ = true;
    std::chrono::steady_clock::time_point retry_read_{};
    std::deque<std::uint8_t> raw_;      // as read, with PARMRK marks
    std::deque<std::uint8_t> backlog_;  // output the device did not take yet
};

// Input marked by the driver (PARMRK): whether `raw` begins with a whole
// item, and taking it: a byte with the line errors it came with.
bool marked_item_ready(const std::deque<std::uint8_t>& raw);
Received take_marked_item(std::deque<std::uint8_t>& raw, bool parity_enabled);

// Text for a refusal: what is wrong and what to do about it.
std::string describe(OpenFailure failure, int error);

}  // namespace pc
