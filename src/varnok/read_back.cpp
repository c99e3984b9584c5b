// Reading the chip back: /u saves the ranges of /m to an S-record file,
// /v compares the chip with a file's records, and every read ends with a
// line of what the chip is.
//
// The boot program (VK_RD8.S19, VK_RD49.S19, firmware/VK_READ.INC) answers
// requests at the user load's rate, or at /f's:
//   -> OP, address high, address low, N, K      (K = the four before + $5A)
//   <- N data bytes (N = 0: 256), S1, S2
// S1 and S2 are a Fletcher check over the address, N and the data: an
// answer that does not fit, or one that does not come whole in time, is
// asked for again, after the line has gone quiet. OP 'R' reads in special
// bootstrap mode; OP 'X' makes the chip leave it for normal expanded mode
// first, so that external memory answers. The reads that need the bus come
// last, since the boot ROM is out of the map from then on.
//
// CONFIG and BPROT are read first: they say what is inside the chip, and so
// which ranges need the bus.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/srecord.h"
#include "varnok/varnok.h"

FILE* fverify = nullptr;
char* verifyfile = nullptr;

namespace {

// ---- settings: /u, /m ----

char* savefile = nullptr;      // /u's name as typed

struct RANGE {
    word first, last;
};
std::vector<RANGE> ranges;     // /m's, in the order given
SRECORD_FILE verify_srec;      // /v's records

// The temporary file /u writes, renamed to savefile at the end; removed at
// exit when the run did not get that far.
std::string temp_name;
FILE* temp_file = nullptr;

constexpr char READ_MARKER[] = "VK-READ";
constexpr int READ_TRIES = 5;
constexpr word BLOCK_MAX = 256;
constexpr byte OP_READ = 0x52;       // 'R'
constexpr byte OP_EXPANDED = 0x58;   // 'X'
constexpr byte CHECK_SEED = 0x5A;
constexpr int RECORD_BYTES = 32;
constexpr int SHOWN_DIFFERENCES = 5;

// The chip's memory as read, and which cells were read.
std::vector<byte> chip(0x10000);
std::vector<bool> read_done(0x10000);
std::vector<bool> wanted(0x10000);
bool expanded = false;
long bytes_read = 0;
short cx, cy;  // the counter field

// ---- the ranges of /m ----

bool hex_digits(const char* p, std::size_t n) {
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return false;
    return true;
}

// One FIRST-LAST of n characters at p: 1 good, else usage().
RANGE parse_range(const char* p, std::size_t n) {
    std::string text(p, n);
    char buf[96];
    std::size_t dash = text.find('-');
    if (dash == std::string::npos || !hex_digits(text.c_str(), dash) ||
        !hex_digits(text.c_str() + dash + 1, n - dash - 1)) {
        std::snprintf(buf, sizeof buf, "Malformed range \"%.20s\" in /M: hex FIRST-LAST, e.g. B600-B7FF !",
                      text.c_str());
        usage(buf);
    }
    unsigned long first = std::strtoul(text.substr(0, dash).c_str(), nullptr, 16);
    unsigned long last = std::strtoul(text.substr(dash + 1).c_str(), nullptr, 16);
    if (dash > 8 || n - dash - 1 > 8 || first > 0xFFFF || last > 0xFFFF) {
        std::snprintf(buf, sizeof buf, "Range %.24s in /M goes past $FFFF !", text.c_str());
        usage(buf);
    }
    if (first > last) {
        std::snprintf(buf, sizeof buf, "Range %.24s in /M is reversed: FIRST above LAST !", text.c_str());
        usage(buf);
    }
    return {static_cast<word>(first), static_cast<word>(last)};
}

void parse_ranges(const char* text) {
    ranges.clear();
    const char* p = text;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        std::size_t n = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        ranges.push_back(parse_range(p, n));
        if (!comma) break;
        p = comma + 1;
    }
}

// The ranges of a file's records: runs of addresses one after the other.
std::vector<RANGE> file_ranges(const SRECORD_FILE& f) {
    std::vector<RANGE> out;
    for (const SRECORD& r : f.records) {
        if (r.data.empty()) continue;
        word first = r.address;
        word last = static_cast<word>(r.address + r.data.size() - 1);
        if (last < first) last = 0xFFFF;  // a record that wraps is read to the top
        if (!out.empty() && out.back().last != 0xFFFF && out.back().last + 1 == first)
            out.back().last = last;
        else
            out.push_back({first, last});
    }
    return out;
}

// "B600-B7FF,1000-103F", cut to fit `size`.
std::string ranges_text(const std::vector<RANGE>& list, std::size_t size) {
    std::string out;
    for (const RANGE& r : list) {
        char one[16];
        std::snprintf(one, sizeof one, "%s%04X-%04X", out.empty() ? "" : ",", r.first, r.last);
        if (out.size() + std::strlen(one) > size) {
            out += ",...";
            break;
        }
        out += one;
    }
    return out;
}

long range_bytes(const std::vector<RANGE>& list) {
    long n = 0;
    for (const RANGE& r : list) n += r.last - r.first + 1;
    return n;
}

// ---- /u's file ----

void remove_temp_file() {
    if (temp_file != nullptr) std::fclose(temp_file);
    temp_file = nullptr;
    if (!temp_name.empty()) std::remove(temp_name.c_str());
    temp_name.clear();
}

// Creates the temporary file next to /u's before a byte is sent, so that a
// place that cannot be written ends the run at once.
void open_temp_file() {
    temp_name = std::string(savefile) + ".XXXXXX";
    int fd = mkstemp(temp_name.data());
    if (fd < 0) {
        std::string reason = std::string(savefile) + ": " + std::strerror(errno);
        temp_name.clear();
        pc_report_after_exit(reason.c_str());
        char buf[96];
        std::snprintf(buf, sizeof buf, "Can't write file %s !", savefile);
        usage(buf);
    }
    // mkstemp makes it for its owner alone: the saved file gets what any
    // new file of the user's gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    temp_file = fdopen(fd, "w");
    std::atexit(remove_temp_file);
}

void write_record(FILE* f, int type, word address, const byte* data, std::size_t n) {
    unsigned sum = static_cast<unsigned>(n + 3) + (address >> 8) + (address & 0xFF);
    std::fprintf(f, "S%d%02X%04X", type, static_cast<unsigned>(n + 3), address);
    for (std::size_t i = 0; i < n; ++i) {
        std::fprintf(f, "%02X", data[i]);
        sum += data[i];
    }
    std::fprintf(f, "%02X\n", ~sum & 0xFF);
}

// S0 naming what was read, S1 records of 32 bytes from each range's start,
// S9 of 0000; then the rename. 0 after the error line.
int save_file(const std::vector<RANGE>& list) {
    std::string what = "varnok read " + ranges_text(list, 200);
    write_record(temp_file, 0, 0, reinterpret_cast<const byte*>(what.data()), what.size());
    for (const RANGE& r : list)
        for (long a = r.first; a <= r.last; a += RECORD_BYTES) {
            long n = std::min<long>(RECORD_BYTES, r.last - a + 1);
            write_record(temp_file, 1, static_cast<word>(a), &chip[static_cast<std::size_t>(a)],
                         static_cast<std::size_t>(n));
        }
    write_record(temp_file, 9, 0, nullptr, 0);
    bool good = std::fflush(temp_file) == 0 && !std::ferror(temp_file) && fsync(fileno(temp_file)) == 0;
    good = std::fclose(temp_file) == 0 && good;
    temp_file = nullptr;
    if (!good || std::rename(temp_name.c_str(), savefile) != 0) {
        cprintf("\r\n Error writing file %s: %s\a", savefile, std::strerror(errno));
        return 0;
    }
    temp_name.clear();
    cprintf("\r\n Saved %ld bytes to %s", range_bytes(list), savefile);
    return 1;
}

// ---- the requests ----

void fold(byte b, byte* s1, byte* s2) {
    *s1 = static_cast<byte>(*s1 + b);
    *s2 = static_cast<byte>(*s2 + *s1);
}

// How long a byte of an answer may take: a whole character time at the
// slowest rate and the adapter's latency, with room to spare.
constexpr short ANSWER_BYTE_MS = 200;
// The line is quiet once nothing has come for this long.
constexpr short QUIET_MS = 60;

void drain_line() {
    byte in, lsr;
    while (read_com_buf_timeout(&in, &lsr, QUIET_MS)) check_abort();
    clear_read_com_buf();
}

void send_request(byte op, word address, word n) {
    byte req[5] = {op, static_cast<byte>(address >> 8), static_cast<byte>(address), static_cast<byte>(n), 0};
    req[4] = static_cast<byte>(req[0] + req[1] + req[2] + req[3] + CHECK_SEED);
    for (byte b : req) sisr_write_byte(b);
}

// One answer of n bytes into chip[] at address. 1 when it came whole and
// its check fits.
int take_answer(word address, word n) {
    byte s1 = 0, s2 = 0, in, lsr;
    fold(static_cast<byte>(address >> 8), &s1, &s2);
    fold(static_cast<byte>(address), &s1, &s2);
    fold(static_cast<byte>(n), &s1, &s2);
    std::vector<byte> got(n);
    for (word i = 0; i < n; ++i) {
        if (!read_com_buf_timeout(&in, &lsr, ANSWER_BYTE_MS)) return 0;
        got[i] = in;
        fold(in, &s1, &s2);
    }
    byte c1, c2;
    if (!read_com_buf_timeout(&c1, &lsr, ANSWER_BYTE_MS) || !read_com_buf_timeout(&c2, &lsr, ANSWER_BYTE_MS))
        return 0;
    if (c1 != s1 || c2 != s2) return 0;
    for (word i = 0; i < n; ++i) {
        chip[static_cast<std::size_t>(address + i)] = got[i];
        read_done[static_cast<std::size_t>(address + i)] = true;
    }
    return 1;
}

// Reads n (1 .. 256) bytes from address, asking again when an answer is
// garbled. 0 after the error line.
int read_block(word address, word n, bool bus) {
    for (int tries = 0; tries < READ_TRIES; ++tries) {
        if (kbhit()) check_abort();
        byte op = bus && !expanded ? OP_EXPANDED : OP_READ;
        send_request(op, address, n);
        if (take_answer(address, n)) {
            expanded = expanded || op == OP_EXPANDED;
            bytes_read += n;
            print_itoa_ram_color(cx, cy, static_cast<word>(bytes_read), 0x1E);
            return 1;
        }
        drain_line();
    }
    cprintf("\r\n Error reading $%04X-$%04X: no good answer in %d tries\a", address,
            static_cast<unsigned>(address + n - 1), READ_TRIES);
    return 0;
}

// ---- what is inside the chip ----

constexpr word REG_BPROT = 0x1035;
constexpr word REG_CONFIG = 0x103F;
constexpr byte CONFIG_EEON = 0x01, CONFIG_ROMON = 0x02, CONFIG_NOCOP = 0x04, CONFIG_NOSEC = 0x08;

enum FAMILY { FAMILY_A, FAMILY_E, FAMILY_E2 };

byte config_value() { return chip[REG_CONFIG]; }

// The E series has BPROT, all its blocks protected after reset ($1F); the
// 811E2 keeps its EEPROM's place in CONFIG's high nibble, which reads 0 on
// the other parts.
FAMILY family() {
    if ((chip[REG_BPROT] & 0x1F) != 0x1F) return FAMILY_A;
    return (config_value() >> 4) != 0 ? FAMILY_E2 : FAMILY_E;
}

word eeprom_first() {
    return family() == FAMILY_E2 ? static_cast<word>((config_value() >> 4) << 12 | 0x0800) : 0xB600;
}
word eeprom_last() { return static_cast<word>(eeprom_first() + (family() == FAMILY_E2 ? 0x07FF : 0x01FF)); }

// What answers at `a` in special bootstrap mode: RAM, the registers, the
// EEPROM (EEON), the boot ROM, the mask ROM (ROMON; 12 KiB on the E
// series, 8 KiB on the A). Everything else needs the bus.
bool inside_chip(word a) {
    byte config = config_value();
    if (a < (family() == FAMILY_E ? 0x0200 : 0x0100)) return true;
    if (a >= 0x1000 && a <= 0x103F) return true;
    if ((config & CONFIG_EEON) && a >= eeprom_first() && a <= eeprom_last()) return true;
    if (a >= 0xBF40 && a <= 0xBFFF) return true;
    if (family() != FAMILY_E2 && (config & CONFIG_ROMON)) return a >= (family() == FAMILY_E ? 0xD000 : 0xE000);
    return false;
}

void show_chip_line() {
    byte c = config_value();
    char place[24] = "";
    if (family() == FAMILY_E2) std::snprintf(place, sizeof place, " at $%04X", eeprom_first());
    const char* rom = family() == FAMILY_E2 ? "no ROM" : c & CONFIG_ROMON ? "ROM on" : "ROM off";
    const char* fam = family() == FAMILY_A ? "A series, no BPROT" : family() == FAMILY_E ? "E series" : "811E2";
    cprintf("\r\n CONFIG $%02X: %s, EEPROM %s%s, COP %s, %s; %s", c, rom, c & CONFIG_EEON ? "on" : "off", place,
            c & CONFIG_NOCOP ? "off" : "on", c & CONFIG_NOSEC ? "unsecured" : "SECURED", fam);
    if (!(c & CONFIG_NOSEC))
        cprintf("\r\n NOSEC is 0: the chip erased its EEPROM and RAM in bootstrap mode!\a");
}

// ---- the read ----

// Reads the wanted cells, in blocks of up to 256 that stay on one side of
// the inside/bus line: the inside first, then what needs the bus. 0 after
// the error line.
int read_wanted(bool bus) {
    long a = 0;
    while (a <= 0xFFFF) {
        if (!wanted[static_cast<std::size_t>(a)] || read_done[static_cast<std::size_t>(a)] ||
            inside_chip(static_cast<word>(a)) == bus) {
            ++a;
            continue;
        }
        long end = a;
        while (end + 1 <= 0xFFFF && end + 1 - a < BLOCK_MAX && wanted[static_cast<std::size_t>(end + 1)] &&
               inside_chip(static_cast<word>(end + 1)) != bus)
            ++end;
        if (!read_block(static_cast<word>(a), static_cast<word>(end - a + 1), bus)) return 0;
        a = end + 1;
    }
    return 1;
}

void want(const std::vector<RANGE>& list) {
    for (const RANGE& r : list)
        for (long a = r.first; a <= r.last; ++a) wanted[static_cast<std::size_t>(a)] = true;
}

long wanted_count() {
    long n = 0;
    for (bool w : wanted) n += w;
    return n;
}

// The ranges /u saves: /m's, or without /m the file's of /v.
std::vector<RANGE> save_ranges() { return ranges.empty() && fverify != nullptr ? file_ranges(verify_srec) : ranges; }

// ---- /v ----

// Compares the file's bytes with the chip's. 1 when they all match.
int compare_with_file(long* differing) {
    long total = 0, shown = 0;
    *differing = 0;
    for (const SRECORD& r : verify_srec.records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            word a = static_cast<word>(r.address + i);
            ++total;
            if (chip[a] == r.data[i]) continue;
            if (++*differing == 1) cprintf("\r\n");
            if (shown++ < SHOWN_DIFFERENCES)
                cprintf("\r\n   $%04X: chip %02X, file %02X", a, chip[a], r.data[i]);
        }
    if (*differing == 0) {
        cprintf("\r\n Verified: the chip holds the %ld bytes of %s", total, verifyfile);
        return 1;
    }
    cprintf("\r\n %ld of %ld bytes differ from %s\a", *differing, total, verifyfile);
    return 0;
}

// A part of the run's outcome line, after the bootstrap's.
void report(const std::string& part) { outcome_add(part.c_str()); }

}  // namespace

// ---- the command line ----

void take_save_file(char* arg) {
    if (arg[2] == '\0') usage("No filename specified in argument /U !");
    savefile = arg + 2;
}

void take_ranges(char* arg) {
    if (arg[2] == '\0') usage("No ranges specified in argument /M (e.g. /MB600-B7FF) !");
    parse_ranges(arg + 2);
}

int read_back_asked() { return savefile != nullptr || fverify != nullptr; }

void check_read_back_switches() {
    if (!read_back_asked()) {
        if (!ranges.empty()) usage("/M without /U or /V: nothing to read !");
        return;
    }
    if (fuser != nullptr) usage("/U and /V do not go together with /A: they load nothing !");
    if (eeprom_start_flag != 0) usage("/U and /V do not go together with /R: /R loads nothing !");
    if (savefile != nullptr && ranges.empty() && fverify == nullptr)
        usage("/U needs /M with the ranges to read (e.g. /MB600-B7FF) !");
}

namespace {

// /v's file, read whole now: a bad one ends the run in the usage box.
void read_verify_file() {
    std::vector<byte> text;
    char buf[96];
    if (read_whole(fverify, &text) != READ_OK) {
        std::snprintf(buf, sizeof buf, "Error reading file %s !", verifyfile);
        usage(buf);
    }
    if (srecord_read(text.data(), text.size(), SRECORD_USER, &verify_srec) != 1) {
        std::snprintf(buf, sizeof buf, "Error in file %s line %u: %s", verifyfile, verify_srec.error_line,
                      verify_srec.error.c_str());
        usage(buf);
    }
    if (srecord_data_bytes(&verify_srec) == 0) {
        std::snprintf(buf, sizeof buf, "File %s for /V holds no data to compare !", verifyfile);
        usage(buf);
    }
}

}  // namespace

// The boot program must be one that reads, and /v's file must be good,
// before a byte is sent; /u's temporary file is made now.
void check_read_back_files() {
    if (!read_back_asked()) return;
    SRECORD_FILE boot;
    std::vector<byte> text;
    if (read_whole(fboot, &text) == READ_OK && srecord_read(text.data(), text.size(), SRECORD_BOOT, &boot) == 1 &&
        srecord_header_count(&boot, READ_MARKER) < 0)
        usage("The boot file cannot read: /U, /V need VK_RD8.S19 or VK_RD49.S19 !");
    if (fverify != nullptr) read_verify_file();
    if (savefile != nullptr) open_temp_file();
}

int read_back() {
    let_boot_line_settle();
    change_to_appl_rate();
    write_load_heading("\r\n\n Read back ");
    cprintf("\r\n COM%d: %s Baud, 8 Databits, 1 Stopbit, No parity", port + 1, dbaud);
    std::vector<RANGE> saved = save_ranges();
    want(saved);
    if (fverify != nullptr) want(file_ranges(verify_srec));
    cprintf("\r\n Reading %ld bytes from the chip ......... ", wanted_count());
    place_counter(&cx, &cy);
    clear_read_com_buf();
    // CONFIG and BPROT first: they are not counted unless asked for.
    if (!read_block(REG_BPROT, REG_CONFIG - REG_BPROT + 1, false)) return EXIT_LOAD_FAILED;
    bytes_read = 0;
    print_itoa_ram_color(cx, cy, 0, 0x1E);
    for (long a = REG_BPROT; a <= REG_CONFIG; ++a) read_done[static_cast<std::size_t>(a)] = false;
    if (!read_wanted(false) || !read_wanted(true)) {
        report("reading the chip failed");
        return EXIT_LOAD_FAILED;
    }
    show_chip_line();
    int status = EXIT_OK;
    if (fverify != nullptr) {
        long differing = 0;
        if (!compare_with_file(&differing)) {
            status = EXIT_VERIFY_FAILED;
            report(std::to_string(differing) + " bytes of " + verifyfile + " differ from the chip");
        } else {
            report(std::string("verified ") + verifyfile + " against the chip");
        }
    }
    if (savefile != nullptr) {
        if (!save_file(saved)) {
            report(std::string("could not write ") + savefile);
            return EXIT_FATAL;
        }
        report("read " + ranges_text(saved, 120) + " (" + std::to_string(range_bytes(saved)) + " bytes) into " +
               savefile);
    }
    return status;
}
