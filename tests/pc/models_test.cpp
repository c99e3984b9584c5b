// The device models on their own: port decode, 8259, 8250 with a fake line.
#include "pc/host_serial.h"
#include "pc/interrupts.h"
#include "pc/pic8259.h"
#include "pc/ports.h"
#include "pc/testing.h"
#include "pc/uart8250.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pc::Uart8250;

namespace {

TEST(PortDecode, UnmappedPortsReadAllOnesAndIgnoreWrites) {
    for (int n = 1; n <= 4; ++n)
        setenv(("VARNOK_COM" + std::to_string(n)).c_str(), "/nonexistent/varnok-test-port", 1);
    pc::testing::power_on_headless();
    for (word port : {0x000, 0x080, 0x300, 0x3F8, 0x3FD, 0x2FF, 0xFFFF}) {
        outportb(port, 0x12);
        EXPECT_EQ(inportb(port), 0xFF) << std::hex << port;
    }
    EXPECT_EQ(inport(0x300), 0xFFFF);
    EXPECT_EQ(inportb(0x21), pc::Pic8259::boot_mask) << "the 8259 answers";
}

TEST(PortDecode, DevicesSeeOffsetsAndALaterMappingReplaces) {
    pc::testing::power_on_headless();
    std::vector<std::pair<int, int>> writes;
    pc::ports::map(0x300, 4, [](std::uint16_t off) { return static_cast<std::uint8_t>(0x40 + off); },
                   [&](std::uint16_t off, std::uint8_t v) { writes.emplace_back(off, v); });
    EXPECT_EQ(inportb(0x302), 0x42);
    EXPECT_EQ(inport(0x300), 0x4140) << "low byte at the port, high byte at port + 1";
    outport(0x302, 0xBBAA);
    EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{2, 0xAA}, {3, 0xBB}}));
    EXPECT_EQ(inportb(0x304), 0xFF);
    pc::ports::map(0x302, 1, [](std::uint16_t) { return std::uint8_t{7}; }, nullptr);
    EXPECT_EQ(inportb(0x302), 7);
    EXPECT_EQ(inportb(0x300), 0xFF) << "the replaced range is gone as a whole";
}

TEST(Pic, MaskPriorityInServiceAndEndOfInterrupt) {
    pc::Pic8259 pic;
    pic.set_mask(0x00);
    pic.set_line(4, true);
    pic.set_line(3, true);
    EXPECT_EQ(pic.pending(), 3) << "lower IRQ number first";
    pic.acknowledge(3);
    EXPECT_EQ(pic.pending(), -1) << "IRQ4 waits while IRQ3 is in service";
    pic.write(0, 0x20);  // non-specific EOI
    pic.set_line(3, false);
    EXPECT_EQ(pic.pending(), 4);
    pic.acknowledge(4);
    pic.set_line(4, false);
    pic.set_line(3, true);
    EXPECT_EQ(pic.pending(), 3) << "a higher priority interrupts a lower one in service";
    pic.write(0, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(pic.read(0), 0x10);
    pic.write(0, 0x64);  // specific EOI for IRQ4
    EXPECT_EQ(pic.in_service(), 0);
    pic.write(1, 0x08);
    EXPECT_EQ(pic.read(1), 0x08);
    EXPECT_EQ(pic.pending(), -1) << "masked";
}

TEST(Interrupts, UnclaimedIrqIsMaskedLikeABiosDefault) {
    pc::testing::power_on_headless();
    pc::interrupts::pic().set_mask(0x00);
    pc::interrupts::pic().set_line(5, true);
    pc::interrupts::dispatch();
    EXPECT_EQ(pc::interrupts::pic().mask() & 0x20, 0x20);
    EXPECT_EQ(pc::interrupts::pic().in_service(), 0);
    pc::interrupts::pic().set_line(5, false);
}

class FakeLine : public pc::SerialLine {
public:
    std::deque<pc::Received> incoming;
    std::string sent;
    std::vector<pc::LineFormat> formats;
    int modem_line_changes = 0;
    bool dtr = false, rts = false, in_break = false;
    std::uint8_t modem = pc::msr_bits::cts | pc::msr_bits::dsr;
    unsigned made = 0;  // the rate the device says it makes
    int hand_overs = 0;   // send() and send_all() calls
    int told_to_look = 0; // expect_input() calls

    int fd() const override { return -1; }
    std::optional<pc::Received> receive() override {
        if (incoming.empty()) return std::nullopt;
        pc::Received r = incoming.front();
        incoming.pop_front();
        return r;
    }
    bool holding() const override { return !incoming.empty(); }
    void send(std::uint8_t b) override {
        sent += static_cast<char>(b);
        ++hand_overs;
    }
    void send_all(const std::uint8_t* bytes, std::size_t count) override {
        sent.append(reinterpret_cast<const char*>(bytes), count);
        ++hand_overs;
    }
    void expect_input() override { ++told_to_look; }
    bool sending() override { return false; }
    void set_format(const pc::LineFormat& f) override { formats.push_back(f); }
    unsigned rate() const override { return made; }
    void set_modem_lines(bool d, bool r) override {
        dtr = d;
        rts = r;
        ++modem_line_changes;
    }
    std::uint8_t modem_status() override { return modem; }
    void set_break(bool on) override { in_break = on; }
};

class UartModel : public ::testing::Test {
protected:
    UartModel() : uart(hooks()) { uart.attach(&line, 12, 0x03, 0x00); }

    Uart8250::Hooks hooks() {
        Uart8250::Hooks h;
        h.irq = [this](bool high) { irq = high; };
        h.sleep_until = [this](Uart8250::time_point until) {
            ++sleeps;
            std::this_thread::sleep_until(until);
            return true;
        };
        return h;
    }
    // Lets the model take what the line holds, as the service loop would.
    void deliver() { uart.service(Uart8250::clock::now() + 1s); }

    FakeLine line;
    bool irq = false;
    int sleeps = 0;
    Uart8250 uart;
};

TEST_F(UartModel, DivisorLatchSitsBehindLcrBit7AndTakesEffectWhenClosed) {
    uart.write(Uart8250::ier, 0x05);
    uart.write(Uart8250::lcr, 0x83);
    EXPECT_EQ(uart.read(0), 12);
    EXPECT_EQ(uart.read(1), 0);
    uart.write(1, 0x00);
    uart.write(0, 0x60);  // 96
    EXPECT_TRUE(line.formats.empty()) << "nothing reaches the host while the latch is open";
    uart.write(Uart8250::lcr, 0x03);
    EXPECT_EQ(uart.read(Uart8250::ier), 0x05) << "IER untouched";
    ASSERT_EQ(line.formats.size(), 1u);
    EXPECT_EQ(line.formats[0].baud, 1200u);
    uart.write(Uart8250::lcr, 0x03);
    EXPECT_EQ(line.formats.size(), 1u) << "an unchanged format is not sent again";
}

struct FormatCase {
    std::uint8_t lcr;
    std::uint16_t divisor;
    pc::LineFormat format;
    std::chrono::microseconds character;  // rounded down
};

TEST_F(UartModel, LineControlGivesFormatAndCharacterTime) {
    using pc::Parity;
    const FormatCase cases[] = {
        {0x03, 96, {1200, 8, Parity::none, 1}, 8333us},   // 10 bits
        {0x03, 6, {19200, 8, Parity::none, 1}, 520us},
        {0x1F, 12, {9600, 8, Parity::even, 2}, 1250us},   // 12 bits
        {0x0A, 24, {4800, 7, Parity::odd, 1}, 2083us},    // 10 bits
        {0x3B, 3, {38400, 8, Parity::space, 1}, 286us},   // 11 bits
        {0x2B, 3, {38400, 8, Parity::mark, 1}, 286us},
        {0x04, 1, {115200, 5, Parity::none, 2}, 65us},    // 7.5 bits
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "lcr " << std::hex << int(c.lcr));
        uart.write(Uart8250::lcr, 0x80);
        uart.write(0, static_cast<std::uint8_t>(c.divisor));
        uart.write(1, static_cast<std::uint8_t>(c.divisor >> 8));
        uart.write(Uart8250::lcr, c.lcr);
        EXPECT_EQ(line.formats.back(), c.format);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(uart.character_time()), c.character);
    }
}

struct CardCase {
    const char* name;
    std::uint16_t divisor;
    std::uint8_t dld;
    unsigned baud;                          // what the host device is asked
    std::chrono::microseconds character;    // 10 bits, rounded down
};

// The card's own registers behind LCR $BF: DLD's fast clock and sixteenths
// make rates the PC's clock cannot, passed on once the latch is closed; DLD
// reads back; with DLD 0 the divisor is the PC's as ever.
TEST_F(UartModel, CardRegistersMakeAnyRate) {
    const CardCase cases[] = {
        {"the PC's clock", 96, 0x00, 1200, 8333us},
        {"E/16 at 2 MHz: 125 MHz / 1000", 62, 0x88, 125000, 80us},
        {"E/256 at 2 MHz: 125 MHz / 16001", 1000, 0x81, 7812, 1280us},
        {"E/16 at 1.2288 MHz: 125 MHz / 1628", 101, 0x8C, 76781, 130us},
        {"a fraction on the PC's clock: 1.8432 MHz / 24", 1, 0x08, 76800, 130us},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t sent = line.formats.size();
        uart.write(Uart8250::lcr, 0x83);
        uart.write(0, static_cast<std::uint8_t>(c.divisor));
        uart.write(1, static_cast<std::uint8_t>(c.divisor >> 8));
        uart.write(Uart8250::lcr, Uart8250::card_lcr);
        uart.write(Uart8250::dld, c.dld);
        EXPECT_EQ(line.formats.size(), sent) << "nothing reaches the host while the latch is open";
        EXPECT_FALSE(line.in_break) << "LCR $BF is no break";
        uart.write(Uart8250::lcr, 0x03);
        ASSERT_EQ(line.formats.size(), sent + 1);
        EXPECT_EQ(line.formats.back().baud, c.baud);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(uart.character_time()), c.character);
        uart.write(Uart8250::lcr, Uart8250::card_lcr);
        EXPECT_EQ(uart.read(Uart8250::dld), c.dld);
        uart.write(Uart8250::lcr, 0x03);
    }
}

// A program that knows only the divisor latch gets the PC's clock: writing
// DLL or DLM clears DLD.
TEST_F(UartModel, TheDivisorLatchAloneGivesThePcsClock) {
    uart.write(Uart8250::lcr, 0x83);
    uart.write(0, 62);
    uart.write(Uart8250::lcr, Uart8250::card_lcr);
    uart.write(Uart8250::dld, 0x88);
    uart.write(Uart8250::lcr, 0x03);
    ASSERT_EQ(line.formats.size(), 1u);
    EXPECT_EQ(line.formats.back().baud, 125000u);
    uart.write(Uart8250::lcr, 0x83);
    uart.write(0, 12);
    uart.write(Uart8250::lcr, 0x03);
    ASSERT_EQ(line.formats.size(), 2u);
    EXPECT_EQ(line.formats.back().baud, 9600u);
    uart.write(Uart8250::lcr, Uart8250::card_lcr);
    EXPECT_EQ(uart.read(Uart8250::dld), 0);
    EXPECT_EQ(uart.read(0), 12) << "DLL as ever";
}

// The line's rate register: what the device behind the card makes, three
// bytes, low first; the line status and modem status sit behind it again
// once LCR is back.
TEST_F(UartModel, CardTellsTheRateTheLineRunsAt) {
    line.made = 128000;  // 0x01F400
    uart.write(Uart8250::lcr, Uart8250::card_lcr);
    EXPECT_EQ(uart.read(Uart8250::line_rate), 0x00);
    EXPECT_EQ(uart.read(Uart8250::line_rate + 1), 0xF4);
    EXPECT_EQ(uart.read(Uart8250::line_rate + 2), 0x01);
    uart.write(Uart8250::line_rate, 0x55);  // read-only
    EXPECT_EQ(uart.read(Uart8250::line_rate), 0x00);
    uart.write(Uart8250::lcr, 0x03);
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x60);
    EXPECT_TRUE(line.formats.empty()) << "looking changed nothing on the line";
}

TEST_F(UartModel, IdentificationFollowsThe8250Priorities) {
    uart.write(Uart8250::mcr, 0x08);
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x01);
    EXPECT_FALSE(irq);

    line.incoming.push_back({0x41, pc::lsr_bits::framing});
    deliver();
    line.modem = pc::msr_bits::dsr;  // CTS drops
    uart.write(Uart8250::ier, 0x0F);  // also raises THRE: the holding register is empty
    uart.service(Uart8250::clock::now() + 1s);  // the modem poll sees the change

    EXPECT_TRUE(irq);
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x06) << "line status first";
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x1F, pc::lsr_bits::framing | pc::lsr_bits::data_ready);
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x04) << "then received data";
    EXPECT_EQ(uart.read(Uart8250::rbr_thr), 0x41);
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x02) << "then THRE, cleared by this read";
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x00) << "then modem status";
    EXPECT_EQ(uart.read(Uart8250::msr), pc::msr_bits::dsr | 0x01) << "DSR on, CTS changed";
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x01);
    EXPECT_FALSE(irq);
}

TEST_F(UartModel, Out2GatesTheInterruptLine) {
    uart.write(Uart8250::ier, 0x01);
    line.incoming.push_back({0x55, 0});
    deliver();
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x04);
    EXPECT_FALSE(irq);
    uart.write(Uart8250::mcr, 0x0B);
    EXPECT_TRUE(irq);
    EXPECT_TRUE(line.dtr && line.rts);
    uart.write(Uart8250::mcr, 0x08);
    EXPECT_FALSE(line.dtr || line.rts);
    uart.read(Uart8250::rbr_thr);
    EXPECT_FALSE(irq);
}

// Bytes reach the host in bursts (an adapter hands them over on its latency
// timer's ticks): the receiver passes on at once what the line could have
// carried in the last 20 ms, one byte at a time, and after that no faster
// than the line.
TEST_F(UartModel, ReceiverPassesOnABurstTheLineCouldHaveCarriedThenKeepsItsRate) {
    uart.write(Uart8250::lcr, 0x80);
    uart.write(0, 96);  // 1200 baud: 8.33 ms a character
    uart.write(Uart8250::lcr, 0x03);
    for (std::uint8_t b : {1, 2, 3, 4, 5}) line.incoming.push_back({b, 0});
    auto t = Uart8250::clock::now();
    uart.service(t);
    EXPECT_EQ(line.incoming.size(), 4u);
    uart.service(t + 1ms);
    EXPECT_EQ(line.incoming.size(), 4u) << "the receiver buffer is still full";
    // 20 ms of line time hold two more characters behind the first.
    for (int b : {1, 2, 3}) {
        EXPECT_EQ(uart.read(Uart8250::rbr_thr), b);
        uart.service(t + 1ms);
    }
    EXPECT_EQ(line.incoming.size(), 2u) << "a fourth would be faster than the line";
    uart.service(t + 4ms);
    EXPECT_EQ(line.incoming.size(), 2u);
    uart.service(t + 6ms);
    EXPECT_EQ(line.incoming.size(), 1u);
    EXPECT_EQ(uart.read(Uart8250::rbr_thr), 4);
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x03, 0) << "no overrun, nothing ready";
}

// The holding register and the shift register: a byte written to an idle
// transmitter shifts at once (THRE, not TEMT); a second one waits in the
// holding register until the first has gone. A repeated status read sleeps
// until the next change instead of spinning.
TEST_F(UartModel, TransmitterHoldsOneByteBehindTheOneShifting) {
    uart.write(Uart8250::lcr, 0x80);
    uart.write(0, 96);
    uart.write(Uart8250::lcr, 0x03);
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x60);
    auto start = Uart8250::clock::now();
    uart.write(Uart8250::rbr_thr, 'k');
    EXPECT_EQ(line.sent, "k");
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x20) << "shifting, the holding register free";
    uart.write(Uart8250::rbr_thr, 'l');
    EXPECT_EQ(line.sent, "kl");
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x00) << "one shifting, one held";
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x20) << "the repeated read waited for the first to go";
    EXPECT_GE(Uart8250::clock::now() - start, uart.character_time());
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x60) << "and this one for the second";
    EXPECT_GE(Uart8250::clock::now() - start, 2 * uart.character_time());
    EXPECT_GE(sleeps, 2);
}

// A 16550A's transmit FIFO, behind FCR bit 0: sixteen bytes wait behind the
// one shifting out, a seventeenth write is lost, THRE is the FIFO empty and
// a repeated status read sleeps until then; IIR bits 7-6 say the FIFO is
// on. FCR 0 gives the holding register alone back.
TEST_F(UartModel, TransmitFifoTakesSixteenBehindTheOneShifting) {
    uart.write(Uart8250::lcr, 0x80);
    uart.write(0, 12);  // 9600 baud: 1.04 ms a character
    uart.write(Uart8250::lcr, 0x03);
    uart.write(Uart8250::iir_fcr, Uart8250::fcr_enable);
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0xC1);
    auto start = Uart8250::clock::now();
    std::string bytes = "abcdefghijklmnopqr";  // 18
    for (char c : bytes) uart.write(Uart8250::rbr_thr, static_cast<std::uint8_t>(c));
    ASSERT_LT(Uart8250::clock::now() - start, uart.character_time()) << "the machine was too slow to tell";
    EXPECT_EQ(line.sent, bytes.substr(0, 1 + Uart8250::tx_fifo_depth)) << "the one written to a full FIFO is lost";
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x00);
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x20) << "the repeated read waited for the FIFO to empty";
    EXPECT_GE(Uart8250::clock::now() - start, Uart8250::tx_fifo_depth * uart.character_time());
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x60);

    uart.write(Uart8250::iir_fcr, 0x00);
    EXPECT_EQ(uart.read(Uart8250::iir_fcr), 0x01);
    for (char c : std::string("st")) uart.write(Uart8250::rbr_thr, static_cast<std::uint8_t>(c));
    EXPECT_EQ(uart.read(Uart8250::lsr) & 0x60, 0x00) << "one shifting, one held: full again";
}

// With the FIFO on, what gathers behind a byte shifting out reaches the host
// in one hand-over: the first byte of a burst into the empty FIFO at once,
// the rest together once the FIFO is full or at the program's next other
// access (or, in the machine, before it sleeps).
TEST_F(UartModel, FifoHandsTheHostItsBurstInOneWrite) {
    uart.write(Uart8250::lcr, 0x80);
    uart.write(0, 12);  // 9600 baud
    uart.write(Uart8250::lcr, 0x03);
    uart.write(Uart8250::iir_fcr, Uart8250::fcr_enable);
    std::string bytes = "abcdefghij";
    for (char c : bytes) uart.write(Uart8250::rbr_thr, static_cast<std::uint8_t>(c));
    EXPECT_EQ(line.sent, "a") << "the first at once, the rest wait for the burst's end";
    uart.read(Uart8250::lsr);
    EXPECT_EQ(line.sent, bytes);
    EXPECT_EQ(line.hand_overs, 2);

    std::string full = "0123456789ABCDEFG";  // fills the FIFO behind the one shifting
    while (uart.read(Uart8250::lsr) != 0x60) {
    }
    for (char c : full) uart.write(Uart8250::rbr_thr, static_cast<std::uint8_t>(c));
    EXPECT_EQ(line.sent, bytes + full) << "a full FIFO goes at once";
    EXPECT_EQ(line.hand_overs, 4);
    uart.flush_tx();
    EXPECT_EQ(line.hand_overs, 4) << "nothing left to hand over";

    uart.write(Uart8250::iir_fcr, 0x00);
    while (uart.read(Uart8250::lsr) != 0x60) {
    }
    uart.write(Uart8250::rbr_thr, 'x');
    uart.write(Uart8250::rbr_thr, 'y');
    EXPECT_EQ(line.sent, bytes + full + "xy") << "without the FIFO each byte goes as written";
}

// With the FIFO on, what the host holds is taken in one go, up to the
// FIFO's depth, and read out back to back in one interrupt. While
// output of ours still shifts, the host is looked at again only after the
// batch's line time (16 characters at 125000 baud) or once that output ends;
// a line too slow for a batch (9600) looks as soon as there is room.
TEST_F(UartModel, FifoTakesReceivedBytesABatchAtATime) {
    uart.write(Uart8250::lcr, Uart8250::card_lcr);
    uart.write(Uart8250::rbr_thr, 62);
    uart.write(Uart8250::ier, 0);
    uart.write(Uart8250::dld, Uart8250::dld_fast_clock | 8);  // 125 MHz / 1000: 125000 baud
    uart.write(Uart8250::lcr, 0x03);
    uart.write(Uart8250::ier, 0x01);
    uart.write(Uart8250::mcr, 0x08);
    uart.write(Uart8250::iir_fcr, Uart8250::fcr_enable);
    auto ch = uart.character_time();
    ASSERT_EQ(ch, 80us);
    for (int b = 0; b < 20; ++b) line.incoming.push_back({static_cast<std::uint8_t>(b), 0});
    for (char c : std::string(17, 'o')) uart.write(Uart8250::rbr_thr, static_cast<std::uint8_t>(c));
    auto t = Uart8250::clock::now();
    uart.service(t);
    EXPECT_EQ(line.incoming.size(), 4u) << "the sixteen the FIFO holds (RBR its top), in one go";
    EXPECT_TRUE(irq);
    for (int b = 0; b < 17 && (uart.read(Uart8250::lsr) & 0x01); ++b) EXPECT_EQ(uart.read(Uart8250::rbr_thr), b);
    EXPECT_FALSE(irq);

    line.incoming.push_back({20, 0});
    EXPECT_EQ(uart.wanted_fd(), -1) << "the host is not watched while the batch gathers";
    EXPECT_GT(uart.next_deadline(), t + 8 * ch) << "and it wakes the loop when it is due";
    uart.service(t + 8 * ch);
    EXPECT_EQ(line.incoming.size(), 5u) << "half the batch's time: not yet";
    uart.service(t + 13 * ch);
    EXPECT_EQ(line.incoming.size(), 0u) << "the pass a little before it is due takes it";
    EXPECT_EQ(line.told_to_look, 1);
    for (int b = 16; b <= 20; ++b) EXPECT_EQ(uart.read(Uart8250::rbr_thr), b);

    // No output of ours on the line: a reply is taken as soon as it is there.
    auto idle = t + 18 * ch;
    line.incoming.push_back({21, 0});
    uart.service(idle);
    line.incoming.push_back({22, 0});
    EXPECT_EQ(uart.read(Uart8250::rbr_thr), 21);
    uart.service(idle);
    EXPECT_EQ(uart.read(Uart8250::rbr_thr), 22) << "with our output ended, no batch is waited for";
}

TEST_F(UartModel, BreakAndScratch) {
    uart.write(Uart8250::lcr, 0x43);
    EXPECT_TRUE(line.in_break);
    uart.write(Uart8250::lcr, 0x03);
    EXPECT_FALSE(line.in_break);
    uart.write(Uart8250::scr, 0x5A);
    EXPECT_EQ(uart.read(Uart8250::scr), 0x5A);
}

// What a host device makes of the rate asked, from its driver's answers.
TEST(HostRate, IsWhatTheDriverReportsOrAnEightTwoFiftyDivisorGives) {
    struct Case {
        const char* driver;
        unsigned asked, reported, uart_base, made;
    };
    const Case cases[] = {
        {"a fixed table (cp210x): reports what it set", 125000, 128000, 0, 128000},
        {"pl2303: reports what it set", 7812, 7812, 0, 7812},
        {"ftdi_sio: reports the rate asked, and makes it", 125000, 125000, 0, 125000},
        {"8250: the nearest divisor of its 115200", 62500, 62500, 115200, 57600},
        {"8250: 31250 comes out 7.8 % off", 31250, 31250, 115200, 28800},
        {"8250: 41667 too", 41667, 41667, 115200, 38400},
        {"8250: above its clock, divisor 1", 125000, 125000, 115200, 115200},
        {"8250: a rate of its clock", 9600, 9600, 115200, 9600},
        {"a driver that says nothing", 76800, 0, 0, 76800},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::rate_made(c.asked, c.reported, c.uart_base), c.made) << c.driver;
}

struct MarkedCase {
    const char* name;
    std::vector<std::uint8_t> raw;
    bool parity;
    std::vector<pc::Received> items;  // what comes out, in order
    std::size_t left;                 // bytes of an incomplete mark kept back
};

// The driver marks line errors in the data (PARMRK); the receiver turns the
// marks back into bytes with their LSR error bits.
TEST(MarkedInput, MarksBecomeLineStatus) {
    using namespace pc::lsr_bits;
    const MarkedCase cases[] = {
        {"plain bytes", {0x41, 0x00, 0x42}, false, {{0x41, 0}, {0x00, 0}, {0x42, 0}}, 0},
        {"doubled FF is one FF", {0xFF, 0xFF, 0x43}, false, {{0xFF, 0}, {0x43, 0}}, 0},
        {"framing error", {0xFF, 0x00, 0x44}, false, {{0x44, framing}}, 0},
        {"parity error", {0xFF, 0x00, 0x45}, true, {{0x45, parity}}, 0},
        {"break", {0xFF, 0x00, 0x00, 0x46}, false, {{0x00, break_interrupt}, {0x46, 0}}, 0},
        {"mark split by a read", {0x47, 0xFF, 0x00}, false, {{0x47, 0}}, 2},
        {"lone FF waits for its partner", {0xFF}, false, {}, 1},
        {"undoubled FF passes", {0xFF, 0x48}, false, {{0xFF, 0}, {0x48, 0}}, 0},
    };
    for (const MarkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<std::uint8_t> raw(c.raw.begin(), c.raw.end());
        std::vector<pc::Received> got;
        while (pc::marked_item_ready(raw)) got.push_back(pc::take_marked_item(raw, c.parity));
        ASSERT_EQ(got.size(), c.items.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data, c.items[i].data) << i;
            EXPECT_EQ(got[i].errors, c.items[i].errors) << i;
        }
        EXPECT_EQ(raw.size(), c.left);
    }
}

}  // namespace
