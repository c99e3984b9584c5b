// The MC68HC11 CPU core. It knows nothing about the board: every memory
// access and every interrupt request goes through the Bus, and step() tells
// the caller how many E-clock cycles the instruction took.
//
// How this works: step() first looks at the halted states (STOP, WAI), then
// at XIRQ and the I-maskable requests, and otherwise fetches one opcode
// (with its page prefix $18, $1A or $CD), looks it up in the opcode table
// (sim/opcodes.h) and runs its handler. Cycle counts come from the table;
// the few instructions whose time is not fixed add to it.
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

// Normal-mode addresses of the vectors the CPU itself uses.
inline constexpr std::uint16_t VECTOR_XIRQ = 0xFFF4;
inline constexpr std::uint16_t VECTOR_SWI = 0xFFF6;
inline constexpr std::uint16_t VECTOR_ILLEGAL = 0xFFF8;
inline constexpr std::uint16_t VECTOR_RESET = 0xFFFE;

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
    std::uint16_t vector_base() const { return vector_base_; }

    // The TEST opcode ($00) runs only in special test mode; elsewhere it
    // traps as an illegal opcode.
    void set_test_mode(bool on) { test_mode_ = on; }

    Registers& regs() { return r_; }
    const Registers& regs() const { return r_; }
    Event last_event() const { return event_; }
    bool stopped() const { return stopped_; }
    bool waiting() const { return waiting_; }
    std::uint64_t cycles() const { return cycles_; }

private:
    friend struct Exec;  // the instruction handlers (cpu_ops.h)

    std::uint8_t read8(std::uint16_t a) { return bus_.read(a); }
    std::uint16_t read16(std::uint16_t a) {
        std::uint8_t hi = bus_.read(a);
        return static_cast<std::uint16_t>(hi << 8 | bus_.read(static_cast<std::uint16_t>(a + 1)));
    }
    void write8(std::uint16_t a, std::uint8_t v) { bus_.write(a, v); }
    void write16(std::uint16_t a, std::uint16_t v) {
        bus_.write(a, static_cast<std::uint8_t>(v >> 8));
        bus_.write(static_cast<std::uint16_t>(a + 1), static_cast<std::uint8_t>(v));
    }
    std::uint8_t fetch8() { return bus_.read(r_.pc++); }
    std::uint16_t fetch16() {
        std::uint16_t v = read16(r_.pc);
        r_.pc = static_cast<std::uint16_t>(r_.pc + 2);
        return v;
    }
    void push8(std::uint8_t v) { bus_.write(r_.sp--, v); }
    void push16(std::uint16_t v) {
        push8(static_cast<std::uint8_t>(v));
        push8(static_cast<std::uint8_t>(v >> 8));
    }
    std::uint8_t pull8() { return bus_.read(++r_.sp); }
    std::uint16_t pull16() {
        std::uint8_t hi = pull8();
        return static_cast<std::uint16_t>(hi << 8 | pull8());
    }
    // Maps a normal-mode vector address into the current vector table.
    std::uint16_t vector(std::uint16_t normal) const {
        return static_cast<std::uint16_t>((vector_base_ & 0xFFC0) | (normal & 0x3F));
    }

    // An illegal opcode costs what SWI costs, plus the prefix fetch if any.
    static constexpr int kIllegalTrapCycles = 14;

    void stack_registers();
    int enter_interrupt(std::uint16_t normal_vector, std::uint8_t mask, int cycles);
    int trap_illegal(std::uint16_t opcode_address, int cycles);
    int step_halted();
    std::optional<std::uint16_t> interrupt_due();

    Bus& bus_;
    Registers r_;
    std::uint16_t vector_base_ = 0xFFC0;
    Event event_ = Event::none;
    bool stopped_ = false;
    bool waiting_ = false;
    bool test_mode_ = false;
    int extra_cycles_ = 0;  // added by handlers whose time is not fixed
    std::uint64_t cycles_ = 0;
};

}  // namespace hc11
