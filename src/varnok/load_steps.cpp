// Steps both loads share: the section heading and the counter field behind
// a message.
#include "screen/screen.h"
#include "varnok/varnok.h"

void write_load_heading(const char* title) {
    cprintf("%s", title);
    for (int i = 0; i < 57; ++i) cprintf("%c", 0xC4);
}

void place_counter(short* x, short* y) {
    *x = static_cast<short>(wherex() + 3);
    *y = static_cast<short>(wherey() + 3);
    prints_ram(*x, *y, "     ");
}
