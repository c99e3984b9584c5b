// Chat mode: after the loads the CHAT window becomes a plain terminal on the
// serial line at the /B rate, until ESC.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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
// program before the baud-rate byte, and no echo comes): true with *b.
bool byte_after_boot_echo(byte* b) {
    byte lsr = 0;
    return read_com_buf_timeout(b, &lsr, ECHO_TIMEOUT_MS) && *b != echo_last_sent();
}

void drop_boot_echo() {
    byte b = 0;
    if (byte_after_boot_echo(&b)) show_received(b);
}

// ---- with /n: a plain relay between the line and stdin and stdout ----

// Writes the board's bytes to stdout; false once stdout is gone.
bool put_out(const byte* bytes, int n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, bytes, static_cast<std::size_t>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<int>(w);
    }
    return true;
}

int relay_ready() { return com_buf_waiting() || pc_stdin_ready(); }

// Moves what has come either way; false when stdin has ended or stdout has
// gone. *moved says whether there was anything.
bool relay_once(bool* moved) {
    byte out[256];
    int n = 0;
    byte b = 0, lsr = 0;
    while (n < static_cast<int>(sizeof out) && read_com_buf(&b, &lsr) == 1) out[n++] = b;
    if (n > 0 && !put_out(out, n)) return false;
    byte in[256];
    int got = pc_stdin_read(in, sizeof in);
    if (got < 0) return false;
    for (int i = 0; i < got; ++i) sisr_write_byte(in[i]);
    *moved = n > 0 || got > 0;
    return true;
}

// The board's bytes go to stdout as they come, stdin's to the board, until
// stdin ends, stdout goes, or a signal ends the run.
void relay(bool echo_due) {
    std::string stage = "relaying COM" + std::to_string(port + 1) + " at " + sbaud + " baud: stdin to the board, the board to stdout";
    outcome_stage(stage.c_str());
    byte b = 0;
    if (echo_due && byte_after_boot_echo(&b) && !put_out(&b, 1)) return;
    bool moved = false;
    while (relay_once(&moved))
        if (!moved) wait_for(relay_ready, 1000);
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
    if (pc_is_hands_free()) {
        relay(echo_due);
        windowbox(WBOX_2, WBOX_DESTROY);
        return;
    }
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
