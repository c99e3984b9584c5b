#include "pc/pic8259.h"

namespace pc {
namespace {

constexpr std::uint8_t bit(int irq) { return static_cast<std::uint8_t>(1u << irq); }

// Highest priority is IRQ 0; returns -1 for an empty set.
int highest(std::uint8_t set) {
    for (int irq = 0; irq < 8; ++irq)
        if (set & bit(irq)) return irq;
    return -1;
}

}  // namespace

std::uint8_t Pic8259::read(std::uint16_t offset) const {
    if (offset == 1) return imr_;
    return read_isr_ ? isr_ : lines_;
}

void Pic8259::write(std::uint16_t offset, std::uint8_t value) {
    if (offset == 1) {
        imr_ = value;
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3: register read select
        if (value & 0x02) read_isr_ = value & 0x01;
        return;
    }
    if ((value & 0x18) != 0) return;  // ICW1: re-initialisation is not modelled
    switch (value & 0xE0) {
    case 0x20: end_of_interrupt(highest(isr_)); break;  // non-specific EOI
    case 0x60: end_of_interrupt(value & 0x07); break;   // specific EOI
    default: break;                                     // rotation commands
    }
}

void Pic8259::set_line(int irq, bool high) {
    if (high)
        lines_ |= bit(irq);
    else
        lines_ &= static_cast<std::uint8_t>(~bit(irq));
}

int Pic8259::pending() const {
    int candidate = highest(static_cast<std::uint8_t>(lines_ & ~imr_));
    if (candidate < 0) return -1;
    int serving = highest(isr_);
    if (serving >= 0 && serving <= candidate) return -1;
    return candidate;
}

void Pic8259::acknowledge(int irq) { isr_ |= bit(irq); }

void Pic8259::end_of_interrupt(int irq) {
    if (irq >= 0) isr_ &= static_cast<std::uint8_t>(~bit(irq));
}

void Pic8259::reset() {
    lines_ = 0;
    imr_ = boot_mask;
    isr_ = 0;
    read_isr_ = false;
}

}  // namespace pc
