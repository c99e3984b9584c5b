#include "pc/interrupts.h"

#include "pc/events.h"
#include "pc/pc.h"
#include "pc/vectors.h"

namespace pc::interrupts {
namespace {

Pic8259 controller;
bool interrupt_flag = true;
bool running_handler = false;

// A handler that leaves its device asserting the line while it sends the
// EOI would be called again at once; bound the calls per dispatch so the
// main flow still advances between service points.
constexpr int max_deliveries_per_dispatch = 64;

// The start value of a vector: as a PC BIOS's default hardware interrupt
// handler, mask the line and end the interrupt, so an unclaimed IRQ cannot
// keep firing.
void unclaimed(int irq) {
    controller.set_mask(static_cast<std::uint8_t>(controller.mask() | 1u << irq));
    controller.write(0, static_cast<std::uint8_t>(0x60 | irq));
}

void deliver(int irq) {
    controller.acknowledge(irq);
    interrupt_handler handler = getvect(Pic8259::vector_base + irq);
    if (handler == &pc::vectors::unused_interrupt) {
        unclaimed(irq);
        return;
    }
    running_handler = true;
    interrupt_flag = false;
    handler();
    interrupt_flag = true;
    running_handler = false;
    pc::events::note_activity();
}

}  // namespace

Pic8259& pic() { return controller; }
bool enabled() { return interrupt_flag; }
bool in_handler() { return running_handler; }

void dispatch() {
    for (int n = 0; n < max_deliveries_per_dispatch; ++n) {
        if (!interrupt_flag || running_handler) return;
        int irq = controller.pending();
        if (irq < 0) return;
        deliver(irq);
    }
}

void reset() {
    controller.reset();
    interrupt_flag = true;
    running_handler = false;
}

}  // namespace pc::interrupts

void disable() { pc::interrupts::interrupt_flag = false; }

// Setting the flag is a service point: what became pending meanwhile is
// delivered here, before the next instruction of the main flow.
void enable() {
    pc::interrupts::interrupt_flag = true;
    pc::events::service();
    pc::interrupts::dispatch();
}
