// The emulated PC as the DOS-era code sees it: memory and the BIOS data area,
// the console runtime over text video memory, the BIOS keyboard, video BIOS
// interrupt 10h, time and speaker, port I/O and interrupt vectors.
//
// How this works: there is one thread. The calls that wait or reach the
// hardware are the machine's service points: bioskey, kbhit, delay, sleep,
// wait_for, wait_for_until, the port calls, enable() and int86. At each, host input (keys,
// serial bytes) is taken in, device models advance, pending hardware
// interrupts run their handlers, a signal sent from outside ends the run,
// and the real terminal is redrawn at most about 60 times a second. Memory
// access (peek, poke), the console runtime (cprintf, gotoxy, ...) and the
// vector table only change the machine's state: no handler runs inside
// them. Waiting calls (bioskey(0), delay, sleep, wait_for, wait_for_until,
// an idle kbhit) sleep in poll() on the host's descriptors, so no wait burns a core.
// bioskey(0), kbhit, delay and sleep also issue DOS's idle interrupt 28h on
// every pass: a handler set with setvect(0x28, ...) runs there, in the main
// flow and never inside console output.
//
// `sleep` here is the DOS one. It has the C library's name and signature, so
// <unistd.h> (which the C++ library itself pulls in) can stand next to this
// header; in a program linked with the platform every call to sleep() is
// this one, a service point like delay().
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

using byte = std::uint8_t;
using word = std::uint16_t;

// ---- machine -------------------------------------------------------------

// Starts the emulated PC on the host: BIOS data area, video memory, the real
// terminal (when stdout is one), the COM port table, signal handling, and the
// one restore that runs on every way out (return from main, exit, signals).
// Call once, first thing in main. Exits with a message (status 2) when the
// terminal is smaller than 80x25 or cannot place its cursor (TERM=dumb).
void pc_power_on();

// Before pc_power_on: a terminal of 24 rows is taken too, and shows the
// 25-row screen without its row `row` (1-based), which the program keeps
// to its background on every screen. 25 rows and more show every row.
void pc_allow_short_terminal(int row);

// Before pc_power_on: the machine runs with no terminal at all. Nothing is
// drawn or printed of the screen (video memory still exists), no key is
// read, stdin is left to pc_stdin_read, a closed stdin, stdout or stderr
// becomes /dev/null, and a closed pipe behind stdout is an error to see,
// not a signal that ends the run.
void pc_hands_free();
bool pc_is_hands_free();

// With pc_hands_free(): takes up to `size` bytes that stdin holds, never
// waiting. The count; 0 when none are there; -1 at its end or on an error.
int pc_stdin_read(byte* buffer, int size);
// Non-zero when pc_stdin_read has bytes or the end to give: a ready() for
// wait_for, which the bytes' arrival wakes.
int pc_stdin_ready();

// The line that sums up the run for stderr, printed after every other line
// on the way out (each call replaces the last). When stderr is the terminal
// that shows the final screen and the line fits in the empty rows between
// that screen's last text and its cursor, it stands there instead, so the
// prompt comes back where the program left its cursor.
void pc_report_outcome(const char* line);

// After pc_power_on: `restore` runs on every way out (return from main,
// exit, a signal from outside), before what was registered earlier and
// before the lines for stderr are printed.
void pc_at_power_off(void (*restore)());

// A line for stderr, printed on the way out once the terminal is restored
// (after the final screen), so a full-screen run can still say why it ended.
void pc_report_after_exit(const char* line);

// Puts the host device at `path` behind COMn (index 0..3) for this run, in
// place of VARNOK_COMn's or /dev/ttyS<n>; "" gives the port back to those.
// Takes effect at the port's first use. A power-on forgets it.
void pc_set_com_device(int com_index, const char* path);

// The host device behind COMn (index 0..3) in the machine's configuration
// (VARNOK_COMn, else /dev/ttyS<n>), for a line that names it; "" for any
// other index. Valid until the next call for the same index.
const char* pc_com_device(int com_index);

// `handler` runs once for a COM port whose host device goes away (a USB
// adapter unplugged, the other side of a pseudo-terminal closed: a hang-up),
// at a service point in the main flow, outside every interrupt handler.
// Without one, or when it returns, the port goes silent: nothing more comes
// from it, and what is sent to it goes nowhere.
void pc_on_com_gone(void (*handler)(int com_index));

// ---- memory (real-mode segment:offset) ------------------------------------

word peek(word segment, word offset);
byte peekb(word segment, word offset);
void poke(word segment, word offset, word value);
void pokeb(word segment, word offset, byte value);

// ---- console runtime -------------------------------------------------------

struct text_info {
    byte winleft, wintop, winright, winbottom;
    byte attribute, normattr;
    byte currmode;
    byte screenheight, screenwidth;
    byte curx, cury;
};

enum text_modes { BW40 = 0, C40 = 1, BW80 = 2, C80 = 3, MONO = 7, C4350 = 64 };

// 1-based screen coordinates; a request that does not fit the screen is ignored.
void window(int left, int top, int right, int bottom);
// 1-based, relative to the console window; a position outside it is ignored.
void gotoxy(int x, int y);
int wherex();
int wherey();
void textattr(int attribute);
// Sets the video mode; the whole screen becomes the console window.
void textmode(int mode);
// Clears the console window in the text attribute; cursor to its top left.
void clrscr();
// Formatted output at the cursor (bounded: never overflows); interprets
// bell, backspace, line feed and carriage return; wraps and scrolls inside
// the console window. Returns the number of characters written.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int cputs(const char* s);
// Copies the cells of a screen rectangle (character, attribute) to or from
// a buffer of (right-left+1)*(bottom-top+1)*2 bytes. 1 on success, 0 when the
// rectangle is off the screen.
int gettext(int left, int top, int right, int bottom, void* destination);
int puttext(int left, int top, int right, int bottom, const void* source);
void gettextinfo(text_info* r);

// ---- BIOS keyboard ---------------------------------------------------------

// cmd 0: wait for a key and take it; cmd 1: the waiting key without taking it
// (0 when none); cmd 2: shift state. Codes: scan code << 8 | character.
int bioskey(int cmd);
// Non-zero when a key is waiting.
int kbhit();

// ---- interrupts, vectors, video BIOS ---------------------------------------

using interrupt_handler = void (*)();

interrupt_handler getvect(int vector);
void setvect(int vector, interrupt_handler handler);
// Processor interrupt flag: while disabled, no hardware interrupt handler runs.
void disable();
void enable();

struct WORDREGS { word ax, bx, cx, dx, si, di, cflag, flags; };
struct BYTEREGS { byte al, ah, bl, bh, cl, ch, dl, dh; };
union REGS {
    WORDREGS x;
    BYTEREGS h;
};
struct REGPACK { word r_ax, r_bx, r_cx, r_dx, r_bp, r_si, r_di, r_ds, r_es, r_flags; };

// Software interrupt through the vector table. While the vector of 10h is
// the video BIOS's own, functions 01h (set cursor shape), 03h (read cursor
// position and shape) and 0Bh (border colour) act; a replaced vector's
// handler runs instead and the registers come back unchanged.
int int86(int intno, union REGS* in, union REGS* out);
void intr(int intno, struct REGPACK* regs);

// ---- ports -----------------------------------------------------------------

byte inportb(word port);
void outportb(word port, byte value);
// 16-bit: low byte at port, high byte at port + 1.
word inport(word port);
void outport(word port, word value);

// ---- time and speaker ------------------------------------------------------

struct date {
    int da_year;
    char da_day;
    char da_mon;
};

void delay(unsigned milliseconds);
// Services the machine until `ready()` returns non-zero (then 1) or
// `milliseconds` have passed (then 0). Between passes it sleeps until
// something happens in the machine (host input, a device's deadline), so
// what an interrupt handler takes in is seen at once and no wait spins.
int wait_for(int (*ready)(), unsigned milliseconds);
// The clock of the machine's waits, and wait_for up to a time on it, for a
// program that paces itself finer than a millisecond.
using pc_clock = std::chrono::steady_clock;
int wait_for_until(int (*ready)(), pc_clock::time_point deadline);
// Waits `seconds` seconds, servicing the machine; returns 0.
extern "C" unsigned sleep(unsigned seconds);
void getdate(struct date* d);
void sound(unsigned frequency);
void nosound();

// ---- runtime helpers the DOS compilers had ---------------------------------

char* strupr(char* s);
char* itoa(int value, char* buffer, int radix);
// Length in bytes of the open file with this descriptor, -1 on error.
long filelength(int handle);
