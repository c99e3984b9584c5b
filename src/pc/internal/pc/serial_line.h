// The line side of an emulated UART: what the 8250 model needs from the
// host device behind it. The termios back end, a pseudo-terminal and a test
// fake all sit behind this one narrow interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pc {

// Line status error bits as the 8250 reports them (LSR bits 1 to 4).
namespace lsr_bits {
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint8_t overrun = 0x02;
constexpr std::uint8_t parity = 0x04;
constexpr std::uint8_t framing = 0x08;
constexpr std::uint8_t break_interrupt = 0x10;
constexpr std::uint8_t thr_empty = 0x20;
constexpr std::uint8_t transmitter_empty = 0x40;
constexpr std::uint8_t errors = overrun | parity | framing | break_interrupt;
}  // namespace lsr_bits

// Modem status input bits (MSR bits 4 to 7).
namespace msr_bits {
constexpr std::uint8_t cts = 0x10;
constexpr std::uint8_t dsr = 0x20;
constexpr std::uint8_t ri = 0x40;
constexpr std::uint8_t dcd = 0x80;
}  // namespace msr_bits

enum class Parity : std::uint8_t { none, odd, even, mark, space };

struct LineFormat {
    unsigned baud = 9600;  // the UART's bit rate, rounded to whole baud (115200 / divisor on the PC's clock)
    int data_bits = 8;     // 5 .. 8
    Parity parity = Parity::none;
    int stop_bits = 1;     // 1 or 2 (1.5 with 5 data bits)
    bool operator==(const LineFormat&) const = default;
};

struct Received {
    std::uint8_t data;
    std::uint8_t errors;  // lsr_bits::errors subset
};

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Descriptor that becomes readable when bytes arrive; -1 once the device
    // has failed or hung up (nothing more will come).
    virtual int fd() const = 0;
    // One received byte, never blocking; nothing when none is there.
    virtual std::optional<Received> receive() = 0;
    // True when a byte is held already, so no descriptor wait is needed.
    virtual bool holding() const = 0;
    // Hands one byte to the device, never blocking. On a failed device the
    // byte goes nowhere.
    virtual void send(std::uint8_t byte) = 0;
    // Hands several bytes to the device at once (a FIFO's worth), in order;
    // a device that can takes them in one call.
    virtual void send_all(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) send(bytes[i]);
    }
    // The UART is about to look for input without a wait on fd() first: a
    // device that reads only once told of input reads at the next receive().
    virtual void expect_input() {}
    // True while the device still holds output that has not left.
    virtual bool sending() = 0;
    virtual void set_format(const LineFormat& format) = 0;
    // The bit rate the line really runs at, as far as the host device's
    // driver tells (it may make another than the one asked); 0 when it
    // cannot say.
    virtual unsigned rate() const = 0;
    virtual void set_modem_lines(bool dtr, bool rts) = 0;
    // The modem inputs as MSR bits 4 to 7.
    virtual std::uint8_t modem_status() = 0;
    virtual void set_break(bool on) = 0;
};

}  // namespace pc
