// The master 8259A interrupt controller as the serial code uses it: the
// mask register at port 21h, end-of-interrupt commands at port 20h, IRQ n
// on vector 08h + n. Intel 8259A datasheet, OCW1 and OCW2.
//
// Request lines are treated as levels: an IRQ is deliverable while its line
// is high, unmasked and nothing of the same or higher priority is in
// service. A line that stays high past the end-of-interrupt is delivered
// again, so an event that arrives just before the EOI is never lost.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
public:
    static constexpr std::uint16_t command_port = 0x20;
    static constexpr std::uint16_t mask_port = 0x21;
    static constexpr int vector_base = 0x08;
    // The mask a DOS machine leaves behind: IRQ 3, 4, 5 and 7 masked.
    static constexpr std::uint8_t boot_mask = 0xB8;

    // Port 20h (offset 0) and 21h (offset 1).
    std::uint8_t read(std::uint16_t offset) const;
    void write(std::uint16_t offset, std::uint8_t value);

    void set_line(int irq, bool high);
    // The IRQ to deliver now, or -1.
    int pending() const;
    // The processor takes the interrupt: the IRQ goes in service.
    void acknowledge(int irq);

    std::uint8_t mask() const { return imr_; }
    std::uint8_t in_service() const { return isr_; }
    void set_mask(std::uint8_t mask) { imr_ = mask; }
    void reset();

private:
    void end_of_interrupt(int irq);

    std::uint8_t lines_ = 0;  // request lines, bit n = IRQ n
    std::uint8_t imr_ = boot_mask;
    std::uint8_t isr_ = 0;
    bool read_isr_ = false;  // OCW3: port 20h reads ISR instead of IRR
};

}  // namespace pc
