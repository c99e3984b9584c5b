// The command line and the link settings of one run, the COM-port question,
// and usage(): the single fatal exit, which restores the serial port and the
// screen and leaves the usage box in the terminal.
//
// The arguments are examined from the last to the first, so the leftmost of
// two equal switches takes effect and the rightmost error is reported.
// The /f switches are read in a second pass once that is done and the
// three checks for /D and /X have passed, since the rates /fRATE may name
// follow from the crystal: a wrong /fRATE is reported after every other
// error of the command line, and /? ends the run before it is looked at.
// Switch letters are case-insensitive; the values (file names) are used
// exactly as typed.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/pc.h"
#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

// ---- settings of the run ----
FILE* fboot = nullptr;
char* bootfile = nullptr;
FILE* fuser = nullptr;
char* userfile = nullptr;
word arg_boot_baudrate = 96;
char bbaud[8] = "";
word arg_appl_baudrate = 12;
char dbaud[8] = "";
byte user_baud_varnok = 0xFF;
const char* crystal_text = "";
byte chat_flag = 0;
byte eeprom_start_flag = 0;
word arg_chat_baudrate = 12;
char sbaud[8] = "";
word arg_boot_com = 0;
short port = 0;
long reset_wait_seconds = 0;

namespace {

// ESC at the COM-port question or during a load: the run ends as a failed
// load, with this on the usage box's error line.
constexpr char ABORT_MESSAGE[] = "Program was aborted just when the fun began !";
[[noreturn]] void user_aborted();
// ESC, and Ctrl-C outside chat mode.
bool is_abort_key(int k) { return k == 0x011B || k == KEY_CTRL_C; }

// One row per crystal the boot programs are written for: the bootstrap rate,
// the fast-load rate, the target's SCI BAUD register value for the latter,
// and the E clock the rates of /f follow.
struct CRYSTAL_ROW {
    const char* text;
    word boot_divisor;
    const char* boot_text;
    word appl_divisor;
    const char* appl_text;
    byte sci_baud;
    long e_clock;
};
constexpr CRYSTAL_ROW crystal_table[] = {
    {"8.0", 96, "1200", 12, "9600", 0x30, 2000000},    // 2 MHz E clock / 16 / 13 / 1
    {"4.9152", 24, "4800", 6, "19200", 0x02, 1228800}, // 1.2288 MHz E clock / 16 / 1 / 4
};
static_assert(sizeof crystal_table / sizeof crystal_table[0] == 2);

struct CHAT_ROW {
    long rate;
    word divisor;
    const char* text;
};
constexpr CHAT_ROW chat_table[] = {
    {1200, 96, "1200"}, {2400, 48, "2400"},  {4800, 24, "4800"},
    {9600, 12, "9600"}, {19200, 6, "19200"}, {38400, 3, "38400"},
};
static_assert(sizeof chat_table / sizeof chat_table[0] == 6);

// Text of an error line: long enough for the 68 characters the usage box
// shows; snprintf cuts anything longer.
using MESSAGE = char[96];

const char* file_failure(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    default: return std::strerror(error);
    }
}

const char* kind_failure(mode_t mode) { return S_ISDIR(mode) ? "a directory, not a file" : "not a regular file"; }

// Opens a /D or /A file. Only regular files count: a directory opens under
// Linux but cannot be read, and a device or pipe could block the run. On a
// failure *why says what is wrong, in words.
FILE* open_regular_file(const char* name, const char** why) {
    struct stat st {};
    if (stat(name, &st) != 0) {
        *why = file_failure(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = kind_failure(st.st_mode);
        return nullptr;
    }
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) {
        *why = file_failure(errno);
        return nullptr;
    }
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = kind_failure(st.st_mode);
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// /D and /A: the rest of the argument names the file.
void take_file(char* arg, FILE** stream, char** name) {
    MESSAGE buf;
    if (arg[2] == '\0') {
        // The switch alone: shown upper-cased, as the box writes its switches.
        std::snprintf(buf, sizeof buf, "No filename specified in argument /%c !",
                      std::toupper(static_cast<unsigned char>(arg[1])));
        usage(buf);
    }
    const char* why = "";
    FILE* f = open_regular_file(arg + 2, &why);
    if (f == nullptr) {
        // The box keeps its message; why, with the whole name, follows it.
        std::string reason = std::string(arg + 2) + ": " + why;
        pc_report_after_exit(reason.c_str());
        std::snprintf(buf, sizeof buf, "Can't open file %s !", arg + 2);
        usage(buf);
    }
    // A switch given twice: the one further left replaces this one.
    if (*stream != nullptr) std::fclose(*stream);
    *stream = f;
    *name = arg + 2;
}

void take_crystal(const char* rest) {
    for (const CRYSTAL_ROW& row : crystal_table) {
        if (std::strcmp(rest, row.text) != 0) continue;
        arg_boot_baudrate = row.boot_divisor;
        std::strcpy(bbaud, row.boot_text);
        arg_appl_baudrate = row.appl_divisor;
        std::strcpy(dbaud, row.appl_text);
        user_baud_varnok = row.sci_baud;
        target_e_clock = row.e_clock;
        crystal_text = row.text;
        return;
    }
    usage("Unknown or Unusable X-tal frequency specified !");
}

// The leading decimal number of a value, as atol reads it ("1200x" is
// 1200), but clamped instead of overflowing, and never cut to 16 bits.
long leading_number(const char* rest) {
    return std::strtol(rest, nullptr, 10);
}

void take_chat_rate(const char* arg) {
    if (arg[2] == '\0') usage(" No chat baudrate specified !");
    chat_flag = 1;
    long baud_val = leading_number(arg + 2);
    for (const CHAT_ROW& row : chat_table) {
        if (row.rate != baud_val) continue;
        arg_chat_baudrate = row.divisor;
        std::strcpy(sbaud, row.text);
        return;
    }
    usage("Unknown chat baudrate specified !");
}

// A /c value that starts with "/" is the device's path: it becomes COM1's
// device, opened and checked as any COMn's is.
constexpr short PATH_COM = 1;

void take_com(const char* arg) {
    if (arg[2] == '\0') usage(" No comport specified !");
    if (arg[2] == '/') {
        pc_set_com_device(PATH_COM - 1, arg + 2);
        arg_boot_com = PATH_COM;
        return;
    }
    long value = leading_number(arg + 2);
    if (value < 1 || value > 4) usage("Illegal comport value specified !");
    pc_set_com_device(PATH_COM - 1, "");  // a path further right gives way
    arg_boot_com = static_cast<word>(value);
}

// Whether an /f switch, well-formed or not, is on the command line.
bool fast_switch_given = false;

// /n alone waits RESET_WAIT_DEFAULT seconds for the board's reset.
void take_reset_wait(const char* rest) {
    if (*rest == '\0') {
        reset_wait_seconds = RESET_WAIT_DEFAULT;
        return;
    }
    char* end = nullptr;
    long seconds = std::strtol(rest, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(*rest)) || *end != '\0' || seconds < 1 || seconds > 86400)
        usage("Unknown hands-free reset wait specified in /N !");
    reset_wait_seconds = seconds;
}

void take_argument(char* arg) {
    if (arg[0] != '/' || arg[1] == '\0') return;
    switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
        case '?': usage(nullptr);
        case 'D': take_file(arg, &fboot, &bootfile); break;
        case 'A': take_file(arg, &fuser, &userfile); break;
        case 'X': take_crystal(arg + 2); break;
        case 'B': take_chat_rate(arg); break;
        case 'C': take_com(arg); break;
        case 'R': eeprom_start_flag = 1; break;
        case 'F': fast_switch_given = true; break;  // read once /X is known
        case 'P': take_reset_lines(arg); break;
        case 'N': take_reset_wait(arg + 2); break;
        case 'U': take_save_file(arg); break;
        case 'V': take_file(arg, &fverify, &verifyfile); break;
        case 'M': take_ranges(arg); break;
        default: break;  // not a switch of ours: ignored
    }
}

}  // namespace

namespace {

// /R loads nothing: it cannot go with a file to load. Checked once every
// switch has been read, before what a run needs.
void check_eeprom_start() {
    if (eeprom_start_flag == 0) return;
    if (fboot != nullptr) usage("/R and /D do not go together: /R loads nothing !");
    if (fuser != nullptr) usage("/R and /A do not go together: /R loads nothing !");
    if (fast_switch_given) usage("/R and /F do not go together: /R loads nothing !");
    if (user_baud_varnok == 0xFF) usage("X-tal frequency required (/X8.0 or /X4.9152) !");
}

}  // namespace

void read_arguments(int argc, char* argv[]) {
    user_baud_varnok = 0xFF;
    fboot = nullptr;
    eeprom_start_flag = 0;
    fast_switch_given = false;
    reset_line = mode_line = LINE_NONE;
    for (int i = argc - 1; i >= 1; --i) take_argument(argv[i]);

    check_read_back_switches();
    check_eeprom_start();
    if (eeprom_start_flag != 0) return;
    bool no_crystal = user_baud_varnok == 0xFF;
    if (fboot == nullptr && no_crystal) usage("Boot file and X-tal frequency required (/X8.0 /X4.9152) !");
    if (fboot == nullptr) usage("Boot file required !");
    if (no_crystal) usage("X-tal frequency required (/X8.0 or /X4.9152) !");
    read_fast_switches(argc, argv);
    check_read_back_files();
}

bool hands_free_asked(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '/' && std::toupper(static_cast<unsigned char>(argv[i][1])) == 'N') return true;
    return false;
}

bool version_asked(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

namespace {

// A full disk or a closed pipe behind stdout is reported by the status.
int stdout_status() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_OK : EXIT_FATAL; }

// The usage as plain text for --help and -h. One row per switch, in the
// usage box's order, then the Linux words; a new switch gets its row in
// this table. A "\n" in a text goes on under the text column.
struct SWITCH_TEXT {
    const char* name;
    const char* text;
};
constexpr SWITCH_TEXT plain_switches[] = {
    {"/dFILE", "boot program (required but for /r), placed by its addresses"},
    {"/aFILE", "user program, loaded through the boot program after it"},
    {"/x8.0, /x4.9152", "crystal in MHz (required): loads at 1200/9600 or 4800/19200"},
    {"/cN, /cPATH", "COM1..4 (/dev/ttyS0..3 or VARNOK_COMn) or the device's path"},
    {"/bRATE", "chat mode after loading, 1200 to 38400 baud, until ESC"},
    {"/f, /fRATE", "fast loads at E/256, E/16 or RATE; through a MAX232 /f62500"},
    {"/r", "run the program in the chip's EEPROM instead of loading one"},
    {"/pLINE[,LINE]", "reset by RTS or DTR on RESET[, the other on MODA and MODB]"},
    {"/n[SECONDS]", "no screen, no keys: waits SECONDS (30) for the board's reset"},
    {"/uFILE /mRANGES", "read the ranges (hex FIRST-LAST,...) back into FILE"},
    {"/vFILE", "compare the chip with FILE's S-records (/dVK_RD8.S19)"},
    {"/?", "the usage box, after the credits"},
    {"--help, -h", "this text"},
    {"--version", "the program's name and version"},
};
constexpr int PLAIN_TEXT_COLUMN = 20;
constexpr int PLAIN_WIDTH = 80;

// Every line of the table fits an 80-column terminal.
constexpr bool fits_plain_width(const SWITCH_TEXT& row) {
    int name = 0;
    while (row.name[name] != '\0') ++name;
    if (2 + name >= PLAIN_TEXT_COLUMN) return false;
    int line = 0;
    for (const char* c = row.text;; ++c) {
        if (*c == '\0' || *c == '\n') {
            if (PLAIN_TEXT_COLUMN + line > PLAIN_WIDTH) return false;
            if (*c == '\0') return true;
            line = 0;
        } else {
            ++line;
        }
    }
}
constexpr bool plain_table_fits() {
    for (const SWITCH_TEXT& row : plain_switches)
        if (!fits_plain_width(row)) return false;
    return true;
}
static_assert(plain_table_fits());

// The whole text fits a 25-row terminal with the shell's prompt after it:
// print_help() writes PLAIN_LINES_AROUND_TABLE lines besides the table (the
// intro 1 and a blank, the usage 5, a blank and the words after the table 1).
constexpr int PLAIN_HEIGHT = 24;
constexpr int PLAIN_LINES_AROUND_TABLE = 9;
constexpr int plain_table_lines() {
    int lines = 0;
    for (const SWITCH_TEXT& row : plain_switches) {
        ++lines;
        for (const char* c = row.text; *c; ++c) lines += *c == '\n';
    }
    return lines;
}
static_assert(plain_table_lines() + PLAIN_LINES_AROUND_TABLE <= PLAIN_HEIGHT);

void print_switch(const SWITCH_TEXT& row) {
    std::printf("  %-*s", PLAIN_TEXT_COLUMN - 2, row.name);
    for (const char* c = row.text; *c; ++c) {
        std::putchar(*c);
        if (*c == '\n') std::printf("%*s", PLAIN_TEXT_COLUMN, "");
    }
    std::putchar('\n');
}

}  // namespace

int print_version() {
    std::printf("%s %s\n", VARNOK_NAME, VARNOK_VERSION);
    return stdout_status();
}

bool help_asked(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

int print_help() {
    std::printf("%s %s loads a 68HC11 in bootstrap mode (MODA, MODB at ground) and chats.\n\n",
                VARNOK_NAME, VARNOK_VERSION);
    std::printf("Usage: varnok /dBOOT.S19 [/aUSER.S19] /x8.0|/x4.9152 [/cN|/cPATH] [/bRATE]\n"
                "              [/f[RATE]] [/pLINE[,LINE]] [/n[SECONDS]] [/?]\n"
                "       varnok /r /x8.0|/x4.9152 [/cN|/cPATH] [/bRATE] [/pLINE[,LINE]]\n"
                "       varnok /dVK_RD8.S19 [/vFILE] [/uFILE /mRANGES] /x8.0|/x4.9152 [/cN]\n"
                "       varnok --help | -h | --version\n");
    for (const SWITCH_TEXT& row : plain_switches) print_switch(row);
    std::printf("\nSwitch letters in any case, values behind them as typed. See varnok(1).\n");
    return stdout_status();
}

short which_port(short port) {
    // No one to ask with /n: the usage box's default.
    if (port == 0 && pc_is_hands_free()) port = 1;
    if (port == 0) {
        do {
            int k = bioskey(0);
            if (is_abort_key(k)) user_aborted();
            port = static_cast<short>((k & 0xFF) - '0');
        } while (port != 1 && port != 2);
    }
    cprintf("%c", port + '0');
    return port;
}

void check_abort() {
    if (!kbhit()) return;
    if (is_abort_key(bioskey(0))) user_aborted();
}

void abort_run() { user_aborted(); }

// ---- the usage box ----
namespace {

constexpr int USAGE_WIDTH = 80;

// The box above the error line; every line fills one 80-column row exactly
// and carries no line end, the cursor wrapping to the next row.
constexpr const char* usage_lines[] = {
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
    "\xB3 varnok - loads programs into a 68HC11 board - (c) the varnok developers      \xB3",
    "\xB3 68HC11 running in Special Bootstrap mode (MODA and MODB connected to Ground) \xB3",
    "\xB3                                                                              \xB3",
    "\xB3 Usage: VARNOK /dVARNOK.S19 /aLED.S19 /x8.0 [/c1] [/b9600] [/?]               \xB3",
    "\xB3                                                                              \xB3",
    "\xB3 Where: /dFilename  = downloadboot Filename (S Record of VARNOK.S19).         \xB3",
    "\xB3        /aFilename  = application Filename (S Record).                        \xB3",
    "\xB3        /x8.0       = X-tal frequency (target system) to determine baurate(s).\xB3",
    "\xB3                      for downloading the BootFile and the UserFile.          \xB3",
    "\xB3                      (8.0, or 4.9152)                                        \xB3",
    "\xB3        /c1         = Com port to be used. COM1 or COM2 (default = COM1)      \xB3",
    "\xB3        /b9600      = Baudrate Chatmode after loading !                       \xB3",
    "\xB3                      (1200, 2400, 4800, 9600, 19200, 38400).                 \xB3",
    "\xB3        /?          = this help screen.                                       \xB3",
    "\xB3                                                                              \xB3",
};
static_assert(sizeof usage_lines / sizeof usage_lines[0] == 16);

constexpr const char usage_bottom[] =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";

constexpr bool fills_one_row(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n == USAGE_WIDTH;
}
constexpr bool all_rows_full() {
    for (const char* line : usage_lines)
        if (!fills_one_row(line)) return false;
    return fills_one_row(usage_bottom);
}
static_assert(all_rows_full());

// The error line shows at most this many characters of the text.
constexpr std::size_t ERROR_TEXT_MAX = 68;

void clear_user_screen() {
    textattr(7);
    window(1, 1, 80, 50);
    clrscr();
    window(1, 1, 80, 25);
    clrscr();
}

void print_error_line(const char* p) {
    char text[ERROR_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%s", p);
    cprintf("\xB3 Error : %-69s\xB3", text);
}

// Restores the port and the screen, leaves the usage box (with `p` on its
// error line, unless null) in the terminal and exits with `status`.
[[noreturn]] void leave_with_usage_box(const char* p, int status) {
    if (p != nullptr) {
        char text[ERROR_TEXT_MAX + 1];
        std::snprintf(text, sizeof text, "%s", p);
        outcome_error(text);
    }
    sisr_restore();
    // With /n no box is shown: /? gives the usage as plain text.
    if (p == nullptr && pc_is_hands_free()) {
        restore_screen();
        std::exit(print_help());
    }
    restore_screen();
    clear_user_screen();
    cursor(CURSOR_OLD);
    textattr(0x1F);
    for (const char* line : usage_lines) cprintf("%s", line);
    if (p != nullptr) print_error_line(p);
    cprintf("%s", usage_bottom);
    textattr(7);
    cprintf("\r\n");
    std::exit(status);
}

void user_aborted() { leave_with_usage_box(ABORT_MESSAGE, EXIT_LOAD_FAILED); }

}  // namespace

// The box alone (/?) is a normal ending; an error line is a fatal one.
void usage(const char* p) { leave_with_usage_box(p, p == nullptr ? EXIT_OK : EXIT_FATAL); }
