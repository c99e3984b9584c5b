// Chat mode: after the loads the CHAT window becomes a plain terminal on the
// serial line at the /B rate, until ESC.
#include <cstdio>

#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

namespace {

constexpr int KEY_ESC = 0x011B;

}  // namespace

// Keys are not echoed: the window shows only what arrives. Keys without a
// character send 0. Only the ESC key's full code ends it.
//
// Straight after the bootstrap load its last echo is still on the way; it
// must land in the queue, which is emptied below, before the rate changes,
// or it would show as the first character of the chat. After a user load
// nothing is on the way and the short wait goes unnoticed.
void chat_mode() {
    let_boot_line_settle();
    sisr_change_baudrate(arg_chat_baudrate);
    windowbox(WBOX_2, WBOX_DESTROY);
    windowbox(WBOX_3, WBOX_BUILD);
    char buf[80];
    std::snprintf(buf, sizeof buf, " ChatMode COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity ", port + 1, sbaud);
    cursor(CURSOR_OLD);
    wprintf_top("%s", buf);
    wprintf_bottom(" Press ESC to Quit ");
    clear_read_com_buf();
    for (;;) {
        byte b = 0;
        byte lsr = 0;
        if (read_com_buf(&b, &lsr) == 1) cprintf("%c", b);
        if (kbhit()) {
            int k = bioskey(0);
            if (k == KEY_ESC) break;
            sisr_write_byte(static_cast<byte>(k & 0xFF));
        }
    }
    windowbox(WBOX_3, WBOX_DESTROY);
}
