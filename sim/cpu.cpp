// The MC68HC11 core: reset, the fetch-and-dispatch step, interrupt entry and
// the halted states. The instructions themselves are in cpu_ops.h, their
// table in opcodes.cpp.
#include "cpu.h"

#include "opcodes.h"

namespace hc11 {
namespace {

// E cycles of a hardware interrupt entry: nine bytes stacked, the vector
// fetched, one internal cycle. Out of WAI the registers are already stacked.
constexpr int kInterruptEntryCycles = 12;
constexpr int kWakeFromWaitCycles = 3;

int prefix_page(std::uint8_t prefix) {
    switch (prefix) {
    case 0x18: return 1;
    case 0x1A: return 2;
    default: return 3;  // 0xCD
    }
}

}  // namespace

Cpu::Cpu(Bus& bus) : bus_(bus) {}

void Cpu::reset(std::uint16_t vector) {
    // Only the CCR has a defined reset value; A, B, X, Y and SP keep whatever
    // they held, as on the chip.
    r_.ccr = CCR_S | CCR_X | CCR_I;
    stopped_ = false;
    waiting_ = false;
    event_ = Event::none;
    extra_cycles_ = 0;
    r_.pc = read16(vector);
}

void Cpu::stack_registers() {
    push16(r_.pc);
    push16(r_.y);
    push16(r_.x);
    push8(r_.a);
    push8(r_.b);
    push8(r_.ccr);
}

int Cpu::enter_interrupt(std::uint16_t normal_vector, std::uint8_t mask, int cycles) {
    if (!waiting_) stack_registers();
    waiting_ = false;
    stopped_ = false;
    event_ = Event::none;
    r_.ccr |= mask;
    r_.pc = read16(vector(normal_vector));
    cycles_ += static_cast<std::uint64_t>(cycles);
    return cycles;
}

// The stacked return address is the first byte of the illegal opcode
// (its prefix, if any), so the handler can find what was fetched.
int Cpu::trap_illegal(std::uint16_t opcode_address, int cycles) {
    r_.pc = opcode_address;
    stack_registers();
    r_.ccr |= CCR_I;
    r_.pc = read16(vector(VECTOR_ILLEGAL));
    event_ = Event::illegal_opcode;
    return cycles;
}

// XIRQ (unless X masks it) before any I-maskable request (unless I masks it).
std::optional<std::uint16_t> Cpu::interrupt_due() {
    if (!(r_.ccr & CCR_X) && bus_.xirq()) return VECTOR_XIRQ;
    if (!(r_.ccr & CCR_I)) return bus_.pending_irq();
    return std::nullopt;
}

int Cpu::step_halted() {
    // STOP with X set: XIRQ restarts the clocks and execution continues
    // with the next opcode, without servicing the interrupt.
    if (stopped_ && (r_.ccr & CCR_X) && bus_.xirq()) {
        stopped_ = false;
        event_ = Event::none;
        cycles_ += 1;
        return 1;
    }
    if (auto v = interrupt_due()) {
        std::uint8_t mask = *v == VECTOR_XIRQ ? CCR_X | CCR_I : CCR_I;
        return enter_interrupt(*v, mask, waiting_ ? kWakeFromWaitCycles : kInterruptEntryCycles);
    }
    cycles_ += 1;
    return 1;
}

int Cpu::step() {
    if (stopped_ || waiting_) return step_halted();
    // Fast path: with both masks set no request can be taken.
    if ((r_.ccr & (CCR_X | CCR_I)) != (CCR_X | CCR_I)) {
        if (auto v = interrupt_due()) {
            std::uint8_t mask = *v == VECTOR_XIRQ ? CCR_X | CCR_I : CCR_I;
            return enter_interrupt(*v, mask, kInterruptEntryCycles);
        }
    }

    event_ = Event::none;
    const std::uint16_t at = r_.pc;
    std::uint8_t op = fetch8();
    int page = 0;
    if (is_prefix(op)) {
        page = prefix_page(op);
        op = fetch8();
    }
    const Opcode* o = detail::dispatch_pages[static_cast<std::size_t>(page)][op];
    if (o == nullptr) {
        int n = trap_illegal(at, kIllegalTrapCycles + (page != 0));
        cycles_ += static_cast<std::uint64_t>(n);
        return n;
    }

    extra_cycles_ = 0;
    o->run(*this);
    int n = o->cycles + extra_cycles_;
    if (waiting_) event_ = Event::waiting;
    else if (stopped_) event_ = Event::stopped;
    cycles_ += static_cast<std::uint64_t>(n);
    return n;
}

}  // namespace hc11
