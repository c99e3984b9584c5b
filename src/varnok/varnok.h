// The downloader's modules and the settings of one run.
#pragma once

#include <cstdio>
#include <string>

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
extern const char* crystal_text;  // /X as the crystal table spells it: "8.0", "4.9152"
extern byte chat_flag;
extern byte eeprom_start_flag;  // /R: start what the EEPROM holds, load nothing
extern word arg_chat_baudrate;
extern char sbaud[8];
extern word arg_boot_com;
extern short port;
extern FILE* fverify;           // /V: the file the chip is compared with
extern char* verifyfile;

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

// ---- /p: the board's reset through the modem lines (reset_lines.cpp) ----
enum MODEM_LINE { LINE_NONE, LINE_RTS, LINE_DTR };
// The line wired to RESET (LINE_NONE: the user resets the board) and the
// one wired to MODA and MODB (LINE_NONE: they are strapped for the run).
extern MODEM_LINE reset_line;
extern MODEM_LINE mode_line;
// Reads a /p switch: /pRTS, /pDTR, /pRTS,DTR or /pDTR,RTS in any case, the
// RESET line first; anything else ends the run in the usage box.
void take_reset_lines(const char* arg);
// With /p, resets the board into bootstrap mode through the lines, just
// before the wait for the boot ROM's break: RESET alone asserted for
// 100 ms, the queue emptied, the mode line asserted as RESET is released
// (in one write), the mode line released 20 ms later. Without /p it does
// nothing.
void reset_into_bootstrap();

// ---- program flow ----
void init_windows();
// Ctrl-C as the keyboard gives it. Outside chat mode it ends the run as ESC
// does at the COM-port question and in a load, at the credits and the help
// pages too; in chat mode it is a key for the board like any other.
constexpr int KEY_CTRL_C = 0x2E03;
// The run's end on ESC or Ctrl-C: the usage box with the abort line, status 1.
[[noreturn]] void abort_run();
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
// or ESC aborted, 2 any other fatal condition, 3 the serial device went away,
// 4 no reset from the board within /n's time, 5 /V found bytes that differ.
enum EXIT_STATUS {
    EXIT_OK = 0,
    EXIT_LOAD_FAILED = 1,
    EXIT_FATAL = 2,
    EXIT_DEVICE_GONE = 3,
    EXIT_NO_RESET = 4,
    EXIT_VERIFY_FAILED = 5,
};

// While on, a COM port whose device hangs up ends the run with that line
// after the screen is restored, exit status EXIT_DEVICE_GONE: on for the
// loads and chat mode, off for the last key, where the run's outcome is
// already known.
void watch_device_gone(bool on);

// ---- hands-free runs (/n) ----
// /n[SECONDS] anywhere on the command line, looked at before the machine
// starts: nothing is drawn and no key is waited for.
bool hands_free_asked(int argc, char* argv[]);
// The longest wait for the board's reset with /n, in seconds (0 without /n).
extern long reset_wait_seconds;
constexpr long RESET_WAIT_DEFAULT = 30;

// ---- what the run did (outcome.cpp) ----
// The parts of the line "varnok: ..." that stderr gets once the screen is
// restored, on every way out, joined by "; " in the order they are added.
void outcome_add(const char* text);
// A load begins: `what` ("boot program", "user program"), its file, the
// bytes it sends and the line's rate in baud; with /n its stage line.
void outcome_load_start(const char* what, const char* file, long total, long baud);
// `done` bytes of the load have gone: with /n, on a terminal, the progress
// line (bytes, per cent, time left).
void outcome_load_progress(long done);
// The load has ended well with `bytes`: its part, with the time it took.
void outcome_load_done(long bytes);
void outcome_entry(word entry);
// An error line as the window shows it; during a load it names the load.
void outcome_error(const char* text);
// Writes "\r\n " and the formatted error line into the current window and
// records it with outcome_error.
void show_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With /n: a stage of the run on stderr (a line of its own, or the
// progress line on a terminal, blanked on the way out); nothing without /n.
void outcome_stage(const char* text);

// ---- download protocols ----
word htoi(const char* p_str);
byte two_hexbytes_to_byte(const char* p_str);
word download_boot();
// /R: asks for the reset into bootstrap mode, waits for the target, sends
// the boot ROM the $00 that makes it jump to the EEPROM and says so.
void start_eeprom();
word download_user_fast();
// Reads the boot file and, when one is named, the user file whole and checks
// both, the boot file also for data outside the bootstrap RAM or twice for
// one cell, the user file for data in the boot program's cells or the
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
// A new line of `before`, `name` and `after`, then the counter field behind
// it; a name too long for the field to fit in the window shows its end
// behind "...".
void write_with_counter(const char* before, const char* name, const char* after, short* x, short* y);
// `name` as it fits on one line of the window behind `before`: whole, or
// "..." and its end.
std::string fit_name_in_line(const char* before, const char* name);
// A new line of `text`, broken at blanks where it is wider than the window;
// each line it goes on to starts with a blank.
void write_wrapped(const char* text);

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
// Boot programs that erase a whole row of the EEPROM in one cycle where a
// block holds the row say `VK-ROW:N`, the row's cells: varnok cuts their
// blocks at rows (see README).
constexpr char ROW_MARKER[] = "VK-ROW";
// Boot programs say with `VK-XTAL:MHZ` which crystal they are built for,
// as /X spells it: one built for another than /X names is refused.
constexpr char CRYSTAL_MARKER[] = "VK-XTAL";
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
// After the error line: true when an echo came back wrong, false when one
// was missing.
bool echo_came_wrong();
// After the error line: true when the wrong echo was the complement of its
// byte, with *sent set to that byte.
bool echo_came_complement(byte* sent);

// ---- reading the chip back (read_back.cpp) ----
// /U, /M: the name of the file to save to, the ranges (hex FIRST-LAST,
// comma-separated); a malformed one ends the run in the usage box.
void take_save_file(char* arg);
void take_ranges(char* arg);
// 1 with /U or /V.
int read_back_asked();
// Once every switch is read: /U and /V with /A or /R, /U without ranges,
// /M alone end the run in the usage box.
void check_read_back_switches();
// Once /D is known: a boot file without VK-READ in its header ends the run
// in the usage box, and /U's temporary file is made, before a byte is sent.
void check_read_back_files();
// After the bootstrap load of a reading boot program: reads what /U and /V
// need, shows what the chip is, compares, saves. Returns the exit status.
int read_back();
// After a bootstrap load: waits for its last echo and the line to rest
// before the rate changes (download_user.cpp).
void let_boot_line_settle();

// ---- receive queue ----
constexpr int RX_SIZE = 500;
struct RX_INT;  // defined in rx_queue.cpp
void clear_read_com_buf();
byte read_com_buf(byte* bait, byte* lsr);
byte read_com_buf_timeout(byte* bait, byte* lsr, short timeout);
// Non-zero when a byte is waiting in the queue (a ready() for wait_for).
int com_buf_waiting();
// Turns dropped-byte flags raised by the receive handler into console
// output ("\r\nBuffer full !" once per dropped byte); called by the main flow
// at the queue's reads, before clear_read_com_buf empties it, and at the
// platform's waits as the handler of the idle interrupt.
void report_buffer_full();
