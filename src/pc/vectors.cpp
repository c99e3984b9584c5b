// Interrupt vectors and software interrupts. Only the video BIOS is
// emulated behind a vector; any other software interrupt runs whatever
// handler is installed for it.
#include "pc/vectors.h"

#include "pc/events.h"
#include "pc/pc.h"
#include "pc/video.h"

#include <array>

namespace pc::vectors {
namespace {

constexpr int dos_idle_interrupt = 0x28;

std::array<interrupt_handler, 256> table = [] {
    std::array<interrupt_handler, 256> t{};
    t.fill(&unused_interrupt);
    t[0x10] = &pc::video::bios_entry;
    return t;
}();

}  // namespace

void unused_interrupt() {}

void idle() {
    static bool in_idle = false;
    if (in_idle) return;
    in_idle = true;
    getvect(dos_idle_interrupt)();
    in_idle = false;
}

void reset() {
    table.fill(&unused_interrupt);
    table[0x10] = &pc::video::bios_entry;
}

}  // namespace pc::vectors

namespace pc::video {

bool bios_request() {
    interrupt_handler h = getvect(0x10);
    if (h == &bios_entry) return true;
    if (h) h();
    return false;
}

}  // namespace pc::video

interrupt_handler getvect(int vector) { return pc::vectors::table[static_cast<unsigned>(vector) & 0xFF]; }

void setvect(int vector, interrupt_handler handler) {
    pc::vectors::table[static_cast<unsigned>(vector) & 0xFF] = handler ? handler : &pc::vectors::unused_interrupt;
}

int int86(int intno, union REGS* in, union REGS* out) {
    pc::events::service();
    REGS r = *in;
    interrupt_handler h = getvect(intno);
    if ((intno & 0xFF) == 0x10 && h == &pc::video::bios_entry)
        pc::video::int10(r);
    else
        h();
    *out = r;
    return r.x.ax;
}

void intr(int intno, struct REGPACK* p) {
    REGS r{};
    r.x.ax = p->r_ax;
    r.x.bx = p->r_bx;
    r.x.cx = p->r_cx;
    r.x.dx = p->r_dx;
    r.x.si = p->r_si;
    r.x.di = p->r_di;
    r.x.flags = p->r_flags;
    int86(intno, &r, &r);
    p->r_ax = r.x.ax;
    p->r_bx = r.x.bx;
    p->r_cx = r.x.cx;
    p->r_dx = r.x.dx;
    p->r_si = r.x.si;
    p->r_di = r.x.di;
}
