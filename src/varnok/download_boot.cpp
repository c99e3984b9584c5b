// The bootstrap load: a 68HC11 reset into special bootstrap mode reads 256
// bytes (E-series parts up to 512) from its SCI into RAM, echoing each, and
// then jumps to 0x0000. We send the image of that RAM built from the boot
// file by address (srecord.h): the boot code, the SCI baud register value
// for the fast load behind it, and NOP opcodes in every other cell up to
// 256 bytes, or up to the last cell the file fills.
//
// The boot ROM echoes each byte as soon as it has it, so the bytes go out
// back to back while the echoes are checked in order behind them
// (echo_check.cpp). A boot file longer than 255 bytes is sent whole; from
// the 257th byte on the bytes go one behind, since an A-series ROM has
// jumped to the code by then, and that code may take its time over each
// byte. The load returns with every echo taken but the last one, which
// stays on its way.
//
// /R begins the same way, and sends the boot ROM the one byte that makes
// it run the program in EEPROM instead.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/srecord.h"
#include "varnok/varnok.h"

namespace {

constexpr word BOOT_BYTES = SRECORD_BOOT_IMAGE_MIN;

// Counter field and byte count of the load, and what it sends: the cells
// from $0000 on, the rate byte's among them.
short x, y;
word count;
std::vector<byte> image;
word rate_cell;

// How long the line must stay quiet after the target's first byte before
// the 0xFF goes out. A bouncing reset button sends a second break within a
// few tens of milliseconds, and an adapter's latency timer (16 ms by
// default) can split one break across two deliveries; neither must be taken
// for the first echo. The boot ROM waits for its 0xFF as long as it takes,
// so the pause costs nothing but its own time.
constexpr short QUIET_MS = 100;

// With /n the first byte is waited for reset_wait_seconds at most: then
// the run ends with its own status.
[[noreturn]] void no_reset() {
    sisr_restore();
    std::string text = "no reset from the board within " + std::to_string(reset_wait_seconds) + " s on COM" +
                       std::to_string(port + 1) + " (" + pc_com_device(port) +
                       "): is it reset in bootstrap mode, MODA and MODB at ground?";
    outcome_add(text.c_str());
    std::exit(EXIT_NO_RESET);
}

void wait_for_reset_hands_free() {
    std::string stage = "waiting up to " + std::to_string(reset_wait_seconds) + " s for the board's reset on COM" +
                        std::to_string(port + 1) + " (" + pc_com_device(port) + ")";
    outcome_stage(stage.c_str());
    auto deadline = pc_clock::now() + std::chrono::seconds(reset_wait_seconds);
    byte in, lsr;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - pc_clock::now()).count();
        if (left <= 0) no_reset();
        if (read_com_buf_timeout(&in, &lsr, static_cast<short>(left < 1000 ? left : 1000))) return;
    }
}

// Waits until the reset target sends its first byte (its value is not
// looked at) and the line has then been quiet for QUIET_MS; ESC ends the
// run.
void wait_for_target() {
    byte in, lsr;
    if (pc_is_hands_free())
        wait_for_reset_hands_free();
    else
        while (!read_com_buf(&in, &lsr)) check_abort();
    do check_abort();
    while (read_com_buf_timeout(&in, &lsr, QUIET_MS));
}

// Sends the next byte of the load. An A-series boot ROM jumps to $0000 on
// its 256th byte, and whatever follows goes to the code now running there,
// whose pace is its own. (An E-series ROM still takes those bytes, and the
// time between them is what ends its load: four idle character times.)
int send_boot_byte(byte b) {
    if (count == BOOT_BYTES) echo_check_one_behind();
    if (!echo_send(b)) return 0;
    ++count;
    outcome_load_progress(count);
    return 1;
}

// Sends one counted byte and shows the count.
int send_counted(byte b) {
    if (kbhit()) check_abort();
    if (!send_boot_byte(b)) return 0;
    print_itoa_ram_color(x, y, count, 0x1E);
    return 1;
}

// The cells before the rate byte's: the boot code, and NOPs before it
// where it starts above $0000.
int send_boot_data() {
    while (count < rate_cell)
        if (!send_counted(image[count])) return 0;
    return 1;
}

// The SCI baud register value, sent right after the boot code: counted, but
// not shown.
int send_baud_byte() { return send_boot_byte(image[count]); }

// The cells behind the rate byte's: NOPs, and whatever the file puts there
// (a JMP in an interrupt pseudo-vector, say).
int fill_with_nops() {
    cprintf("\r\n Extend with NOP .............");
    ++y;
    while (count < image.size())
        if (!send_counted(image[count])) return 0;
    return 1;
}

// The echo check of the bootstrap: the boot ROM holds two bytes, at the
// bootstrap's rate, with /f or without.
void start_boot_check() {
    word own = rate_cell;
    if (fast_flag)
        echo_check_start_rate("Download program", fast_boot_rate, BOOT_ROM_HOLDS, ECHO_WINDOW_MAX, own);
    else
        echo_check_start("Download program", arg_boot_baudrate, BOOT_ROM_HOLDS, own);
}

// The boot ROM echoes every byte as it takes it, so an echo that comes
// back wrong (not missing) among the first few means the two ends of the
// line do not agree on the rate: a crystal other than /X names, or a chip
// that is not in bootstrap mode and answers with something else.
constexpr word FIRST_ECHOES = 4;

void show_garbled_hint() {
    if (!echo_came_wrong() || echo_taken() >= FIRST_ECHOES) return;
    cprintf("\r\n Garbled at the start: is the crystal %s MHz (/x)? Bootstrap mode?", crystal_text);
}

}  // namespace

// The boot ROM takes a first byte of $00 (or a break) for the order to
// jump to the start of the EEPROM ($B600 on the A and E9 parts) instead
// of loading.
constexpr byte EEPROM_START = 0x00;

void start_eeprom() {
    sisr_change_baudrate(arg_boot_baudrate);
    clear_read_com_buf();
    cprintf("\r\n COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity", port + 1, bbaud);
    write_load_heading("\r\n\n EEPROM start ");
    cprintf("\r\n Reset your 68HC11 now with MODA & MODB connected to Ground ...");
    reset_into_bootstrap();
    wait_for_target();
    // Whatever comes from here on is the program's own.
    clear_read_com_buf();
    sisr_write_byte(EEPROM_START);
    cprintf("\r\n Sent $00: the boot ROM now runs the program in the chip's EEPROM");
    outcome_add("sent $00: the boot ROM runs the program in the chip's EEPROM");
}

word download_boot() {
    if (!check_srecord_files()) return 0;
    image = srecord_boot_image(&boot_srec, user_baud_varnok);
    rate_cell = srecord_boot_rate_cell(&boot_srec);
    start_fast_line();
    change_to_boot_rate();
    clear_read_com_buf();
    cprintf("\r\n COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity", port + 1, bbaud);
    write_load_heading("\r\n\n Boot program ");
    cprintf("\r\n Reset your 68HC11 now with MODA & MODB connected to Ground ...");
    reset_into_bootstrap();
    wait_for_target();
    // An E-series boot ROM ends the load after four idle character times
    // counted from the 0xFF: the first data byte follows it at once.
    write_with_counter(" Loading file ", bootfile, " started ... ", &x, &y);
    clear_read_com_buf();
    outcome_load_start("boot program", bootfile, static_cast<long>(image.size()), boot_rate());
    sisr_write_byte(0xFF);
    count = 0;
    // The boot ROM echoes each byte as it comes: the bytes go back to back
    // (send_boot_byte: up to the 256th). A fault in the last data byte's
    // echo is reported with its own number.
    start_boot_check();
    if (!send_boot_data() || !send_baud_byte() || !fill_with_nops()) {
        show_garbled_hint();
        return 0;
    }
    // The last echo is left for the next stage to drop.
    if (!echo_settle(1)) return 0;
    outcome_load_done(count);
    return count;
}
