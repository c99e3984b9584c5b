// Hardware interrupt delivery on the program's one thread.
//
// How this works: device models drive request lines of the 8259. At every
// service point (see pc.h; after the sources have been serviced)
// and when enable() sets the interrupt flag, dispatch() looks for an IRQ the
// 8259 would deliver; while the flag is set and no handler is running, it
// acknowledges the IRQ and calls the handler found with getvect(08h + irq)
// with the flag cleared, as the processor does on interrupt entry. Handlers
// therefore never nest and never run inside disable() ... enable().
#pragma once

#include "pc/pic8259.h"

namespace pc::interrupts {

// The machine's interrupt controller.
Pic8259& pic();

// The processor interrupt flag (disable()/enable() in pc.h).
bool enabled();
// True while a hardware interrupt handler runs.
bool in_handler();

// Delivers what is pending; does nothing while the flag is clear or a
// handler runs.
void dispatch();

// Power-on state: flag set, controller reset, no handler running.
void reset();

}  // namespace pc::interrupts
