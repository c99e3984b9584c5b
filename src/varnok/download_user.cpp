// The fast user-program load: the boot program now running on the target
// takes the load image (entry address, then address-tagged blocks) at the
// application rate, echoing each byte, and ends on a 0x00 length byte; it
// then answers with the entry address.
//
// Echoes are checked in order behind the sending (echo_check.cpp): back to
// back for a boot program whose header says it keeps up, one byte behind
// for any other; the last image byte's echo is taken after the loop.
#include <cstdlib>

#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/srecord.h"
#include "varnok/varnok.h"

namespace {

// Image and counter of the load.
word size, count;
byte* prg_buf;
short x, y;

// A boot program whose header says it takes the load back to back gets the
// bytes so, as far as it says it holds; any other one byte behind, as its
// own pace may need.
int peer_capacity() {
    int holds = srecord_header_count(&boot_srec, STREAM_MARKER);
    return holds < 0 ? 0 : holds == 0 ? BOOT_PROGRAM_HOLDS : holds;
}

bool eeprom_programmed_by_boot_program(word* first, word* last);

// With /f the window is what the boot program claims to hold (one behind
// at least), not ECHO_WINDOW_MAX: see echo_check.cpp. A boot program that
// programs EEPROM gets no more than it claims without /f too: it takes no
// echo's time while a cell takes its 10 or 20 ms, so the time since the
// last echo says nothing of its room.
void start_user_check() {
    int holds = peer_capacity();
    word first, last;
    if (fast_flag)
        echo_check_start_rate("User-program", fast_appl_rate, holds, holds, size);
    else if (holds > 0 && eeprom_programmed_by_boot_program(&first, &last))
        echo_check_start_held("User-program", arg_appl_baudrate, holds, size);
    else
        echo_check_start("User-program", arg_appl_baudrate, holds, size);
}

int send_image() {
    const byte* p_buf = prg_buf;
    count = 0;
    start_user_check();
    while (count < size) {
        if (kbhit()) check_abort();
        if (!echo_send(*p_buf++)) return 0;
        ++count;
        print_itoa_ram_color(x, y, count, 0x1E);
    }
    return echo_settle(0);
}

// Builds the image in a buffer of exactly its size. 0 after the error line.
int build_image() {
    long fl = user_image_size();
    if (fl > 0xFFFF) {
        cprintf("\r\n Error User-Program too big %ld Bytes\a\r\n", fl);
        return 0;
    }
    size = static_cast<word>(fl);
    prg_buf = static_cast<byte*>(std::calloc(size, 1));
    if (!prg_buf) {
        cprintf("\r\n Error Allocating %5d Bytes", size);
        return 0;
    }
    cprintf("\r\n COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity", port + 1, dbaud);
    cprintf("\r\n Converting file %s started ..... ", userfile);
    place_counter(&x, &y);
    size = convert_Srecords(static_cast<byte>(x), static_cast<byte>(y), prg_buf);
    return 1;
}

// Sends the closing 0x00; its echo is taken but neither it nor its absence
// matters.
void end_blocks() {
    byte in, lsr;
    sisr_write_byte(0x00);
    read_com_buf_timeout(&in, &lsr, ECHO_TIMEOUT_MS);
}

void show_reset_note(word address) {
    textattr(0x1E);
    cprintf("\r\n  %c", 0xDA);
    for (int i = 0; i < 65; ++i) cprintf("%c", 0xC4);
    cprintf("%c", 0xBF);
    cprintf("\r\n  %c Reset your 68HC11 now with MODA & MODB connected to +5 Volt and %c", 0xB3, 0xB3);
    cprintf("\r\n  %c your User-program will then execute from entry: %04X            %c", 0xB3, address, 0xB3);
    cprintf("\r\n  %c", 0xC0);
    for (int i = 0; i < 65; ++i) cprintf("%c", 0xC4);
    cprintf("%c", 0xD9);
    textattr(0x1F);
}

// An S9 record of 0000 is what assemblers write when the source names no
// start. The reset then goes where the vector the board answered with
// points: the program's own reset vector, or 0000, where the boot program
// still sits.
void show_missing_entry(word vector) {
    if (user_srec.entry == 0)
        cprintf("\r\n No start address in S9; reset runs %04X. Use END label or ld -e", vector);
}

// What the reset vector holds once the load has gone as it should: the boot
// program writes the S9 entry into $FFFE/$FFFF before the blocks, and a
// block that covers those cells writes over it.
word vector_after_load() {
    byte cell[2] = {static_cast<byte>(user_srec.entry >> 8), static_cast<byte>(user_srec.entry)};
    for (const SRECORD& r : user_srec.records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            word at = static_cast<word>(r.address + i);  // the boot program's pointer wraps
            if (at >= 0xFFFE) cell[at - 0xFFFE] = r.data[i];
        }
    return static_cast<word>(cell[0] << 8 | cell[1]);
}

// A vector the board answered with that is not the S9 entry: the file's
// own, or, when not even that took, something at $FFFE that does not take
// stores, most likely the chip's ROM left on in expanded mode. (An S9 of
// 0000 has its own line.)
void show_other_vector(word vector) {
    word entry = user_srec.entry;
    if (entry == 0 || vector == entry) return;
    if (vector == vector_after_load())
        cprintf("\r\n Reset vector %04X is the file's own at $FFFE, not S9 entry %04X", vector, entry);
    else
        cprintf("\r\n Reset vector %04X, not S9 entry %04X: ROM at $FFFE? (ROMON in CONFIG)", vector, entry);
}

// ---- the chip's EEPROM ----

// The EEPROM the boot program programs, when its header says VK-EEPROM.
bool eeprom_programmed_by_boot_program(word* first, word* last) {
    return srecord_header_range(&boot_srec, EEPROM_MARKER, first, last) == 1;
}

// The parts' EEPROMs, and the boot programs that program them.
struct EEPROM_PART {
    word first, last;
    const char* hint;
};
constexpr EEPROM_PART eeprom_parts[] = {
    {0xB600, 0xB7FF, "is the chip's EEPROM: VK_EE8.S19 or VK_EE49.S19 programs it"},  // A1/A8, E1/E9
    {0xF800, 0xFFFF, "is EEPROM on an 811E2: VK_EE2.S19 programs it"},               // as delivered
};

// A boot program that stores its bytes gets an EEPROM cell's old contents
// back as the echo: when the load failed on a data byte for an EEPROM, say
// what that memory is and what programs it.
void show_eeprom_hint() {
    word first, last, at;
    if (eeprom_programmed_by_boot_program(&first, &last)) return;
    if (!srecord_image_address(&user_srec, echo_taken(), &at)) return;
    for (const EEPROM_PART& part : eeprom_parts)
        if (at >= part.first && at <= part.last) {
            cprintf("\r\n $%04X %s", at, part.hint);
            return;
        }
}

// The note's reset into expanded mode does not run a program in EEPROM. A
// part whose EEPROM holds the reset vector (the 811E2) runs it from there
// after a reset into single-chip mode; the others' boot ROM jumps to the
// EEPROM's start when the first byte after a reset into bootstrap mode is
// $00, which varnok /r sends.
void show_eeprom_programmed(word first, word last) {
    if (first <= 0xFFFE && last == 0xFFFF)
        cprintf("\r\n EEPROM $%04X-$%04X programmed: runs on reset, MODA Ground, MODB +5 V", first, last);
    else
        cprintf("\r\n EEPROM $%04X-$%04X programmed: runs on bootstrap reset and varnok /r", first, last);
}

// Under the note: how a program in EEPROM starts, or why the vector is not
// the S9 entry. (A boot program that programs EEPROM answers with the S9
// entry as it came, which says nothing about the reset vector.)
void show_lines_under_note(word address) {
    word first, last;
    if (eeprom_programmed_by_boot_program(&first, &last)) {
        show_eeprom_programmed(first, last);
        return;
    }
    show_missing_entry(address);
    show_other_vector(address);
}

// The bootstrap load returns as its last byte leaves the PC; its echo is
// still on the way, through a USB adapter's latency, and later still when
// the PC or the adapter is held up. Changing the rate under that echo would
// garble it, and an echo that lands after the queue has been emptied would
// be taken for the next stage's first one; so the first byte to come (the
// echo, or a greeting where none comes) is waited for as long as any echo.
// Then three character times at the bootstrap rate and some USB latency: an
// E-series chip starts the boot program only after four idle character
// times, counted from the end of the last byte.
void let_boot_line_settle() {
    byte in, lsr;
    read_com_buf_timeout(&in, &lsr, ECHO_TIMEOUT_MS);
    unsigned char_ms = static_cast<unsigned>((10 * 1000 + boot_rate() - 1) / boot_rate());
    delay(3 * char_ms + 20);
}

}  // namespace

short read_start_address(word* address) {
    byte hi, lo, lsr;
    if (!read_com_buf_timeout(&hi, &lsr, ECHO_TIMEOUT_MS)) return 0;
    if (!read_com_buf_timeout(&lo, &lsr, ECHO_TIMEOUT_MS)) return 1;
    *address = static_cast<word>(hi << 8 | lo);
    return 2;
}

void beep() {
    sound(100);
    delay(100);
    sound(200);
    delay(100);
    sound(300);
    delay(100);
    nosound();
}

word download_user_fast() {
    let_boot_line_settle();
    change_to_appl_rate();
    write_load_heading("\r\n\n User program ");
    // The records as read and checked before the bootstrap: the file is not
    // read again, whatever has become of it since (an assembler run at the
    // reset prompt).
    if (!build_image()) return 0;
    cprintf("\r\n Loading file %s started ........ ", userfile);
    place_counter(&x, &y);
    clear_read_com_buf();
    int sent = send_image();
    std::free(prg_buf);
    prg_buf = nullptr;
    if (!sent) {
        show_eeprom_hint();
        return 0;
    }
    end_blocks();
    cprintf("\r\n Properly loaded: %d Bytes", count);
    word address = 0;
    short got = read_start_address(&address);
    if (got == 0) {
        cprintf("\r\n Error Timeout reading first byte of entry address\a");
        return 0;
    }
    if (got == 1) {
        cprintf("\r\n Error Timeout reading second byte of entry address\a");
        return 0;
    }
    show_reset_note(address);
    show_lines_under_note(address);
    beep();
    return count;
}
