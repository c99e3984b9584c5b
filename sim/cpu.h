// The MC68HC11 CPU core. It knows nothing about the board: every memory
// access and every interrupt request goes through the Bus, and step() tells
// the caller how many E-clock cycles the instruction took.
#pragma once

#include <cstdint>
#include <optional>

namespace hc11 {

// Condition code register bits.
enum Ccr : std::uint8_t {
    CCR_C = 0x01, CCR_V = 0x02, CCR_Z = 0x04, CCR_N = 0x08,
    CCR_I = 0x10, CCR_H = 0x20, CCR_X = 0x40, CCR_S = 0x80,
};

struct Registers {
    std::uint8_t a = 0, b = 0;
    std::uint16_t x = 0, y = 0, sp = 0, pc = 0;
    std::uint8_t ccr = CCR_S | CCR_X | CCR_I;
    std::uint16_t d() const { return static_cast<std::uint16_t>(a << 8 | b); }
    void set_d(std::uint16_t v) { a = static_cast<std::uint8_t>(v >> 8); b = static_cast<std::uint8_t>(v); }
};

class Bus {
public:
    virtual ~Bus() = default;
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // The normal-mode vector address (e.g. 0xFFD6 for the SCI; the CPU maps it
    // into the special-mode table itself) of the highest-priority
    // pending I-maskable interrupt, if any. Asked between instructions.
    virtual std::optional<std::uint16_t> pending_irq() = 0;
    // True while the XIRQ line is asserted.
    virtual bool xirq() = 0;
};

enum class Event {
    none,
    illegal_opcode,   // trapped through the illegal-opcode vector
    stopped,          // STOP executed with S clear: waits for an interrupt or reset
    waiting,          // WAI: registers stacked, waits for an interrupt
};

class Cpu {
public:
    explicit Cpu(Bus& bus);

    // Fetches the program counter from the reset vector at `vector` (0xFFFE
    // in normal modes, 0xBFFE in special bootstrap mode) and sets the reset
    // state of the registers.
    void reset(std::uint16_t vector = 0xFFFE);

    // Executes one instruction, or takes one pending interrupt; returns the
    // E cycles used (at least 1 while stopped or waiting, so time advances).
    int step();

    // Base of the vector table: 0xFFC0 in normal modes, 0xBFC0 in special modes.
    void set_vector_base(std::uint16_t base) { vector_base_ = base; }

    Registers& regs() { return r_; }
    const Registers& regs() const { return r_; }
    Event last_event() const { return event_; }
    bool stopped() const { return stopped_; }
    bool waiting() const { return waiting_; }
    std::uint64_t cycles() const { return cycles_; }

private:
    Bus& bus_;
    Registers r_;
    std::uint16_t vector_base_ = 0xFFC0;
    Event event_ = Event::none;
    bool stopped_ = false;
    bool waiting_ = false;
    std::uint64_t cycles_ = 0;
};

}  // namespace hc11
