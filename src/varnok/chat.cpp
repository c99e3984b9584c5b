// Chat mode: after the loads the CHAT window becomes a plain terminal on the
// serial line at the /B rate, until ESC.
#include <cstdio>

#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

namespace {

constexpr int KEY_ESC = 0x011B;

// A monitor pads each line end with a NUL (CR LF NUL: time for a printing
// terminal's carriage to return). It is padding, never drawn: a NUL drawn
// as a blank would start every line after it in the second column.
void show_received(byte b) {
    if (b != 0) cprintf("%c", b);
}

// Right after a bootstrap load its last echo is still on the way, and the
// boot program may be greeting already (a monitor, a menu) at the same
// rate. The echo is waited for and dropped; the first byte is kept when it
// is not the echo (an A-series chip given 256 data bytes or more runs its
// program before the baud-rate byte, and no echo comes).
void drop_boot_echo() {
    byte b = 0;
    byte lsr = 0;
    if (read_com_buf_timeout(&b, &lsr, ECHO_TIMEOUT_MS) && b != echo_last_sent()) show_received(b);
}

}  // namespace

// Keys are not echoed: the window shows only what arrives. Keys without a
// character send 0. Only the ESC key's full code ends it.
//
// At a rate other than the bootstrap's, whatever came before the switch
// (the boot load's last echo, the start of a greeting) is garbled: the echo
// is let land first, and the rate changes the moment it is in (or its wait
// has run out), so that only what the line carried during the switch is
// lost and everything after it is kept. Nothing is sent here, so there is
// no need to wait for the boot program to listen. After a user load nothing
// is on the way. After the EEPROM's start the rate changes at once and
// nothing is dropped: the program may greet as soon as it runs.
void chat_mode(CHAT_AFTER after) {
    bool after_boot_load = after == CHAT_AFTER_BOOT_LOAD;
    bool echo_due = after_boot_load && chat_rate() == boot_rate();
    if (after_boot_load && !echo_due) {
        byte echo, lsr;
        read_com_buf_timeout(&echo, &lsr, ECHO_TIMEOUT_MS);
    }
    sisr_change_baudrate(arg_chat_baudrate);
    if (!echo_due && after != CHAT_AFTER_EEPROM_START) clear_read_com_buf();
    windowbox(WBOX_2, WBOX_DESTROY);
    windowbox(WBOX_3, WBOX_BUILD);
    char buf[80];
    std::snprintf(buf, sizeof buf, " ChatMode COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity ", port + 1, sbaud);
    cursor(CURSOR_OLD);
    wprintf_top("%s", buf);
    wprintf_bottom(" Press ESC to Quit ");
    if (echo_due) drop_boot_echo();
    for (;;) {
        byte b = 0;
        byte lsr = 0;
        if (read_com_buf(&b, &lsr) == 1) show_received(b);
        if (kbhit()) {
            int k = bioskey(0);
            if (k == KEY_ESC) break;
            sisr_write_byte(static_cast<byte>(k & 0xFF));
        }
    }
    windowbox(WBOX_3, WBOX_DESTROY);
}
