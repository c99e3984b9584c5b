// The downloader's modules and the settings of one run.
#pragma once

#include <cstdio>

#include "pc/pc.h"

// ---- settings of the run (command line) ----
extern FILE* fboot;
extern char* bootfile;          // the name as typed after /D (any length)
extern FILE* fuser;
extern char* userfile;          // the name as typed after /A
extern word arg_boot_baudrate;
extern char bbaud[8];
extern word arg_appl_baudrate;
extern char dbaud[8];
extern byte user_baud_varnok;
extern byte chat_flag;
extern byte eeprom_start_flag;  // /R: start what the EEPROM holds, load nothing
extern word arg_chat_baudrate;
extern char sbaud[8];
extern word arg_boot_com;
extern short port;

// ---- /f: loads at the rates the board's SCI makes (fast_rates.cpp) ----
// The board's E clock in Hz (the crystal over 4), set with /X.
extern long target_e_clock;
// 1 with /f: the bootstrap at E/256 and the user load at fast_appl_rate,
// both in baud as the PC side asks them (bbaud and dbaud say them); 0: the
// loads at the divisors above.
extern byte fast_flag;
extern long fast_boot_rate;
extern long fast_appl_rate;
// Reads the /f switches once /X is known, from the last to the first as
// read_arguments does: the leftmost takes effect, the rightmost wrong one
// ends the run in the usage box. Sets user_baud_varnok for the rate.
void read_fast_switches(int argc, char* argv[]);
// The rates of the two loads in baud, with /f or without, and chat mode's.
long boot_rate();
long appl_rate();
long chat_rate();
// Puts the line at a load's rate: the divisor as sisr_change_baudrate
// takes it, with /f the rate itself.
void change_to_boot_rate();
void change_to_appl_rate();
// With /f, before a byte is sent: turns the UART's FIFO on, which the
// rates beyond the PC's clock need, sets each load's rate (the user load's
// only with /a) and reads back what the line runs at; one more than 2 %
// off the board's SCI ends the run in the usage box, with a line naming
// the device, the load, the rates and the fix on stderr after it.
void start_fast_line();

// ---- program flow ----
void init_windows();
void check_abort();
void read_arguments(int argc, char* argv[]);
// --version anywhere on the command line, looked at before the screen is
// touched; print_version() writes the one line and returns the exit status.
bool version_asked(int argc, char* argv[]);
int print_version();
// --help or -h anywhere on the command line, looked at next: print_help()
// writes the usage as plain text to stdout and returns the exit status.
bool help_asked(int argc, char* argv[]);
int print_help();
short which_port(short port);
[[noreturn]] void usage(const char* p);
void copy_right();
void help();
// Chat mode: the screen as a terminal on the line at the /B rate until ESC,
// after what came last on the line.
enum CHAT_AFTER {
    CHAT_AFTER_USER_LOAD,     // nothing is on its way
    CHAT_AFTER_BOOT_LOAD,     // the bootstrap load's last echo is still due
    CHAT_AFTER_EEPROM_START,  // the $00 has gone: all that comes is the program's
};
void chat_mode(CHAT_AFTER after);

// The credits text, stored scrambled: a stored comma is a comma, every other
// stored byte is shown as itself plus CREDITS_OFFSET (mod 256). The table
// ends at the entry whose first byte is CREDITS_END.
constexpr byte CREDITS_OFFSET = 0xA5;
constexpr byte CREDITS_END = 0xFF;
constexpr int CREDITS_ENTRIES = 19;
extern const byte* const profit_screen[CREDITS_ENTRIES];
// The five help pages; each ends at the line that begins with "~".
extern const char* const hlp1[];
extern const char* const hlp2[];
extern const char* const hlp3[];
extern const char* const hlp4[];
extern const char* const hlp5[];

// Exit status of the run: 0 all asked loads succeeded (or /?), 1 a load failed
// or ESC aborted, 2 any other fatal condition.
enum EXIT_STATUS { EXIT_OK = 0, EXIT_LOAD_FAILED = 1, EXIT_FATAL = 2 };

// ---- download protocols ----
word htoi(const char* p_str);
byte two_hexbytes_to_byte(const char* p_str);
word download_boot();
// /R: asks for the reset into bootstrap mode, waits for the target, sends
// the boot ROM the $00 that makes it jump to the EEPROM and says so.
void start_eeprom();
word download_user_fast();
// Reads the boot file and, when one is named, the user file whole and checks
// both, the user file also for data in the boot program's cells or the
// register block; on a fault writes the error line into the current window,
// returns 0.
byte check_srecord_files();
// Builds the user program's load image from the checked user file into
// p_prg (user_image_size() bytes), showing progress at screen cell (x, y);
// returns the number of image bytes to send.
word convert_Srecords(byte x, byte y, byte* p_prg);
long user_image_size();
// Takes the target's two-byte entry address reply, high byte first, each
// within 1000 ms. Returns how many of the two bytes came; *address is set
// only when both did.
short read_start_address(word* address);
void beep();
void print_itoa_ram_color(short x, short y, word val, word color);

// Steps both loads share.
constexpr short ECHO_TIMEOUT_MS = 1000;
// The heading of a load: `title` and a line of 57 horizontal glyphs.
void write_load_heading(const char* title);
// The counter field at wherex() + 3, wherey() + 3, cleared with five blanks.
void place_counter(short* x, short* y);

// The echo check (echo_check.cpp). Every echo is taken and compared, in
// order, with its byte; a missing one is reported ECHO_TIMEOUT_MS after the
// wait for it began. The error lines name the load's `program`
// ("Download program", "User-program") and a byte number: the failed
// byte's position plus one, but its own position for `own_number`.
constexpr int ECHO_WINDOW_MAX = 40;
// Boot programs that carry this text in their S0 header take the fast load
// back to back, holding as many bytes as `VK-STREAM:N` says (see README).
constexpr char STREAM_MARKER[] = "VK-STREAM";
// Boot programs that program the chip's EEPROM say which addresses with
// `VK-EEPROM:FFFF-LLLL` in their S0 header (see README): their entry reply
// is the S9 entry as it came, and what they programmed runs without the PC.
constexpr char EEPROM_MARKER[] = "VK-EEPROM";
// The peers that take bytes back to back, by what they hold with their
// echoes unfinished: the chip's boot ROM one echo going out and one waiting;
// a boot program marked without a count also the byte in hand and one in
// the receive register.
constexpr int BOOT_ROM_HOLDS = 2;
constexpr int BOOT_PROGRAM_HOLDS = 4;
// Starts a load at the line rate `divisor`. peer_capacity 0: one behind,
// byte k + 2 only after echo k; otherwise bytes go back to back, never
// more than ECHO_WINDOW_MAX outstanding nor more than the peer holds.
void echo_check_start(const char* program, word divisor, int peer_capacity, word own_number);
// The same with never more than `holds` outstanding, however long the
// echoes take: for a boot program that stops taking bytes while it programs
// EEPROM.
void echo_check_start_held(const char* program, word divisor, int holds, word own_number);
// The same at a line rate in baud, with at most `window` bytes outstanding
// (from 2, one behind, to ECHO_WINDOW_LIMIT): the loads of /f, whose user
// load holds the window to what the boot program's header claims.
constexpr int ECHO_WINDOW_LIMIT = 255;  // the largest count a VK-STREAM header gives
void echo_check_start_rate(const char* program, long baud, int peer_capacity, int window, word own_number);
// Sends one byte once the check allows it, taking echoes meanwhile. 0 after
// the error line; nothing more may be sent then.
int echo_send(byte b);
// From the next byte on, one behind whatever the load started with: the
// peer that took the bytes back to back has handed the line to code of its
// own.
void echo_check_one_behind();
// Takes echoes until `left` are still due. 0 after the error line.
int echo_settle(int left);
// The byte the load sent last: the one whose echo a finished bootstrap
// load leaves due.
byte echo_last_sent();
// The echoes taken and matched so far; after the error line, the position
// (from 0) of the byte whose echo was wrong or missing.
word echo_taken();

// ---- receive queue ----
constexpr int RX_SIZE = 500;
struct RX_INT;  // defined in rx_queue.cpp
void clear_read_com_buf();
byte read_com_buf(byte* bait, byte* lsr);
byte read_com_buf_timeout(byte* bait, byte* lsr, short timeout);
// Turns dropped-byte flags raised by the receive handler into console
// output ("\r\nBuffer full !" once per dropped byte); called by the main flow
// at the queue's reads, before clear_read_com_buf empties it, and at the
// platform's waits as the handler of the idle interrupt.
void report_buffer_full();
