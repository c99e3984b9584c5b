// Steps both loads share: the section heading, the counter field behind a
// message, and the one-behind echo check with its error lines.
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

int take_echo(byte sent, word count, const char* program) {
    byte in, lsr;
    if (!read_com_buf_timeout(&in, &lsr, ECHO_TIMEOUT_MS)) {
        cprintf("\r\n Error Timeout reading byte %5u", count);
        return 0;
    }
    if (in != sent) {
        cprintf("\r\n Error loading %s at byte %5u send<%02X> received<%02X>", program, count, sent, in);
        return 0;
    }
    return 1;
}
