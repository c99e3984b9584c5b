// The bootstrap load: a 68HC11 reset into special bootstrap mode reads 256
// bytes (E-series parts up to 512) from its SCI into RAM, echoing each, and
// then jumps to 0x0000. We send the boot file's data bytes, the SCI baud
// register value for the fast load, and NOP opcodes up to 256 bytes.
//
// The echo is checked one byte behind: after byte k has left the UART, the
// echo of byte k - 1 (which came back while k was on the line) is taken from
// the receive queue. The last byte's echo stays in the queue.
#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/srecord.h"
#include "varnok/varnok.h"

namespace {

constexpr byte NOP = 0x01;
constexpr word BOOT_BYTES = 256;

// Counter field and one-behind echo state of the load.
short x, y;
word count;
byte out, prv_out;


// How long the line must stay quiet after the target's first byte before
// the 0xFF goes out. A bouncing reset button sends a second break within a
// few tens of milliseconds, and an adapter's latency timer (16 ms by
// default) can split one break across two deliveries; neither must be taken
// for the first echo. The boot ROM waits for its 0xFF as long as it takes,
// so the pause costs nothing but its own time.
constexpr short QUIET_MS = 100;

// Waits until the reset target sends its first byte (its value is not
// looked at) and the line has then been quiet for QUIET_MS; ESC ends the
// run.
void wait_for_target() {
    byte in, lsr;
    while (!read_com_buf(&in, &lsr)) check_abort();
    do check_abort();
    while (read_com_buf_timeout(&in, &lsr, QUIET_MS));
}

// Takes the echo of prv_out. 0 after writing the error line.
int take_echo() { return ::take_echo(prv_out, count, "Download program"); }

// Sends the boot file's data bytes, checking each earlier byte's echo.
int send_boot_data() {
    bool first = true;
    for (const SRECORD& r : boot_srec.records) {
        for (byte b : r.data) {
            if (kbhit()) check_abort();
            prv_out = out;
            out = b;
            sisr_write_byte(out);
            ++count;
            print_itoa_ram_color(x, y, count, 0x1E);
            if (!first && !take_echo()) return 0;
            first = false;
        }
    }
    return 1;
}

// The SCI baud register value, sent right after the boot code; the echo
// checked here is the last data byte's, and the count is not yet raised.
int send_baud_byte() {
    prv_out = out;
    out = user_baud_varnok;
    sisr_write_byte(out);
    if (!take_echo()) return 0;
    ++count;
    prv_out = out;
    return 1;
}

int fill_with_nops() {
    cprintf("\r\n Extend with NOP .............");
    ++y;
    out = NOP;
    while (count < BOOT_BYTES) {
        if (kbhit()) check_abort();
        sisr_write_byte(out);
        ++count;
        print_itoa_ram_color(x, y, count, 0x1E);
        if (!take_echo()) return 0;
        prv_out = out;
    }
    return 1;
}

}  // namespace

word download_boot() {
    if (!check_srecord_files()) return 0;
    sisr_change_baudrate(arg_boot_baudrate);
    clear_read_com_buf();
    cprintf("\r\n COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity", port + 1, bbaud);
    write_load_heading("\r\n\n Boot program ");
    cprintf("\r\n Reset your 68HC11 now with MODA & MODB connected to Ground ...");
    wait_for_target();
    // An E-series boot ROM ends the load after four idle character times
    // counted from the 0xFF: the first data byte follows it at once.
    cprintf("\r\n Loading file %s started ... ", bootfile);
    place_counter(&x, &y);
    clear_read_com_buf();
    sisr_write_byte(0xFF);
    count = 0;
    if (!send_boot_data() || !send_baud_byte() || !fill_with_nops()) return 0;
    return count;
}
