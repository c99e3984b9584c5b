// The fast user-program load: the boot program now running on the target
// takes the load image (entry address, then address-tagged blocks) at the
// application rate, echoing each byte, and ends on a 0x00 length byte; it
// then answers with the entry address.
//
// Echoes are checked in order behind the sending (echo_check.cpp): back to
// back for a boot program whose header says it keeps up, one byte behind
// for any other; the last image byte's echo is taken after the loop.
#include <cstdio>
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
        outcome_load_progress(count);
        print_itoa_ram_color(x, y, count, 0x1E);
    }
    return echo_settle(0);
}

// Builds the image in a buffer of exactly its size. 0 after the error line.
int build_image() {
    long fl = user_image_size();
    if (fl > 0xFFFF) {
        show_error("Error User-Program too big %ld Bytes\a\r\n", fl);
        return 0;
    }
    size = static_cast<word>(fl);
    prg_buf = static_cast<byte*>(std::calloc(size, 1));
    if (!prg_buf) {
        show_error("Error Allocating %5d Bytes", size);
        return 0;
    }
    cprintf("\r\n COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity", port + 1, dbaud);
    write_with_counter(" Converting file ", userfile, " started ..... ", &x, &y);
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

// The closing note: two lines in a box, in yellow.
constexpr int NOTE_WIDTH = 65;
void show_note_box(const char* first, const char* second) {
    textattr(0x1E);
    cprintf("\r\n  %c", 0xDA);
    for (int i = 0; i < NOTE_WIDTH; ++i) cprintf("%c", 0xC4);
    cprintf("%c", 0xBF);
    cprintf("\r\n  %c %-*s %c", 0xB3, NOTE_WIDTH - 2, first, 0xB3);
    cprintf("\r\n  %c %-*s %c", 0xB3, NOTE_WIDTH - 2, second, 0xB3);
    cprintf("\r\n  %c", 0xC0);
    for (int i = 0; i < NOTE_WIDTH; ++i) cprintf("%c", 0xC4);
    cprintf("%c", 0xD9);
    textattr(0x1F);
}

void show_reset_note(word address) {
    char second[NOTE_WIDTH];
    std::snprintf(second, sizeof second, "your User-program will then execute from entry: %04X", address);
    show_note_box("Reset your 68HC11 now with MODA & MODB connected to +5 Volt and", second);
}

// An S9 record of 0000 is what assemblers write when the source names no
// start. The reset then goes where the vector the board answered with
// points: the program's own reset vector, or 0000, where the boot program
// still sits.
void show_missing_entry(word vector) {
    if (user_srec.entry == 0)
        cprintf("\r\n No start address in S9; reset runs %04X. Use END label or ld -e", vector);
}

// The cells $FFFE/$FFFF as the file's records leave them: `cell` keeps what
// it held for a cell no record covers, and the result says whether both
// were covered.
bool file_vector(byte cell[2]) {
    bool covered[2] = {false, false};
    for (const SRECORD& r : user_srec.records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            word at = static_cast<word>(r.address + i);  // the boot program's pointer wraps
            if (at < 0xFFFE) continue;
            cell[at - 0xFFFE] = r.data[i];
            covered[at - 0xFFFE] = true;
        }
    return covered[0] && covered[1];
}

// What the reset vector holds once the load has gone as it should: the boot
// program writes the S9 entry into $FFFE/$FFFF before the blocks, and a
// block that covers those cells writes over it.
word vector_after_load() {
    byte cell[2] = {static_cast<byte>(user_srec.entry >> 8), static_cast<byte>(user_srec.entry)};
    file_vector(cell);
    return static_cast<word>(cell[0] << 8 | cell[1]);
}

// What the vector's cells read with nothing behind them (an empty bus) and
// when erased (EEPROM).
constexpr word BLANK_VECTOR = 0xFFFF;

// A vector the board answered with that is not the S9 entry: the file's
// own, or, when not even that took, something at $FFFE that does not take
// stores: nothing at all where it reads FFFF (a board without memory
// there), else most likely the chip's ROM left on in expanded mode. (An S9
// of 0000 has its own line.)
void show_other_vector(word vector) {
    word entry = user_srec.entry;
    if (entry == 0 || vector == entry) return;
    if (vector == vector_after_load())
        cprintf("\r\n Reset vector %04X is the file's own at $FFFE, not S9 entry %04X", vector, entry);
    else if (vector == BLANK_VECTOR)
        cprintf("\r\n Reset vector %04X, not S9 entry %04X: no memory at $FFFE?", vector, entry);
    else
        cprintf("\r\n Reset vector %04X, not S9 entry %04X: ROM at $FFFE? (ROMON in CONFIG)", vector, entry);
}

// ---- the chip's EEPROM ----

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
// back as the echo: when the load failed on a data byte for an EEPROM at
// `at`, say what that memory is and what programs it; false elsewhere.
bool show_eeprom_hint(word at) {
    for (const EEPROM_PART& part : eeprom_parts)
        if (at >= part.first && at <= part.last) {
            cprintf("\r\n $%04X %s", at, part.hint);
            return true;
        }
    return false;
}

// The boot programs store a data byte's complement before the byte, and a
// cell that did not take the complement but holds the byte answers with the
// complement: it kept its value through the store, as an address with
// nothing behind it does ($FF), or ROM.
void show_no_store_hint(word at) {
    byte sent;
    if (!echo_came_complement(&sent)) return;
    cprintf("\r\n $%04X kept $%02X through a store of $%02X: no RAM there?", at, sent,
            static_cast<byte>(~sent));
}

// After a load that failed on a data byte, through a boot program that does
// not program the EEPROM: what the cell is, where that is known.
void show_failed_cell_hint() {
    word first, last, at;
    if (eeprom_programmed_by_boot_program(&first, &last)) return;
    if (!srecord_image_address(&user_srec, echo_taken(), &at)) return;
    if (!show_eeprom_hint(at)) show_no_store_hint(at);
}

// An EEPROM that holds the reset vector runs what the vector points to:
// a file that leaves $FFFE-$FFFF erased (or does not cover them, so that
// they keep what they held) brings no start of its own.
void show_eeprom_vector_missing(bool covered, const byte cell[2]) {
    if (!covered)
        cprintf("\r\n No reset vector at $FFFE in the file: it will not start from reset");
    else if ((cell[0] << 8 | cell[1]) == BLANK_VECTOR)
        cprintf("\r\n Reset vector $FFFE left erased ($FFFF): it will not start from reset");
}

// A program in EEPROM does not run after the plain note's reset into
// expanded mode, so the note says what starts it. A part whose EEPROM holds
// the reset vector (the 811E2) runs it from there after a reset into
// single-chip mode; the others' boot ROM jumps to the EEPROM's start when
// the first byte after a reset into bootstrap mode is $00, which varnok /r
// sends. (These boot programs answer with the S9 entry as it came, which
// says nothing of either.)
void show_eeprom_note(word first, word last) {
    char second[NOTE_WIDTH];
    if (first <= 0xFFFE && last == 0xFFFF) {
        byte cell[2] = {};
        bool covered = file_vector(cell);
        if (covered)
            std::snprintf(second, sizeof second, "your User-program will then execute from its vector: %02X%02X",
                          cell[0], cell[1]);
        else
            std::snprintf(second, sizeof second, "your User-program will then execute from the vector at $FFFE");
        show_note_box("Reset your 68HC11 now with MODA to Ground, MODB to +5 Volt and", second);
        show_eeprom_vector_missing(covered, cell);
        return;
    }
    std::snprintf(second, sizeof second, "run varnok /r: your User-program will then execute from %04X", first);
    show_note_box("Reset your 68HC11 now with MODA & MODB connected to Ground and", second);
}

// The note, and under it why the vector is not the S9 entry.
void show_closing_note(word address) {
    word first, last;
    if (eeprom_programmed_by_boot_program(&first, &last)) {
        show_eeprom_note(first, last);
        return;
    }
    show_reset_note(address);
    show_missing_entry(address);
    show_other_vector(address);
}

}  // namespace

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
    write_with_counter(" Loading file ", userfile, " started ........ ", &x, &y);
    clear_read_com_buf();
    outcome_load_start("user program", userfile, size, appl_rate());
    int sent = send_image();
    std::free(prg_buf);
    prg_buf = nullptr;
    if (!sent) {
        show_failed_cell_hint();
        return 0;
    }
    end_blocks();
    cprintf("\r\n Properly loaded: %d Bytes", count);
    outcome_load_done(count);
    word address = 0;
    short got = read_start_address(&address);
    if (got == 0) {
        show_error("Error Timeout reading first byte of entry address\a");
        return 0;
    }
    if (got == 1) {
        show_error("Error Timeout reading second byte of entry address\a");
        return 0;
    }
    outcome_entry(address);
    show_closing_note(address);
    beep();
    return count;
}
