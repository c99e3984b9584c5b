// The fast rates of /f: the loads at rates the board's SCI makes from its
// E clock, beyond the PC's 115200 / n. The SCI runs at
// E / (16 x P x 2^S): P the prescaler of BAUD bits 5-4 (1, 3, 4 or 13), S
// the rate select of bits 2-0 (0 to 7). The boot ROM starts at E/256 and
// keeps that rate when its $FF arrives whole at it, so with /f the
// bootstrap runs there (7812.5 baud at E = 2 MHz, the PC asking 7812; at
// 4.9152 MHz the 4800 of the divisors already); the user load runs at
// E/16 (BAUD $00), or at the rate /fRATE names when it is within 0.5 % of
// one the SCI makes.
//
// A host device may make another rate than the one asked (an adapter with
// a fixed table of rates, a legacy port's 8250 with its clock's divisors):
// the serial library tells what the line runs at, as far as the driver
// says, and a rate more than 2 % off the board's is refused before a byte
// goes out.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "sisr/sisr.h"
#include "varnok/varnok.h"

long target_e_clock = 0;
byte fast_flag = 0;
long fast_boot_rate = 0;
long fast_appl_rate = 0;

namespace {

constexpr long PC_CLOCK_RATE = 115200;  // the divisor latch's: 1.8432 MHz / 16

// BAUD's prescaler by bits 5-4.
constexpr int PRESCALER[] = {1, 3, 4, 13};
constexpr int PRESCALERS = static_cast<int>(std::size(PRESCALER));
constexpr int RATE_SELECTS = 8;
constexpr byte BAUD_E16 = 0x00;        // prescaler 1, rate select 0: E / 16
constexpr long BOOT_ROM_DIVIDER = 256; // the boot ROM's own rate: E / 256

// How near /fRATE must be to a rate of the SCI, and how near the line's
// real rate must be to the board's: within 2 % a byte still arrives intact
// at either end, with room for a board whose crystal is off.
constexpr double RATE_MATCH = 0.005;
constexpr double LINE_TOLERANCE = 0.02;

// The rate the SCI makes with BAUD value `baud` at the board's E clock.
double sci_rate(byte baud) {
    return static_cast<double>(target_e_clock) / (16.0 * PRESCALER[(baud >> 4) & 3] * (1 << (baud & 7)));
}

// The boot ROM's own rate, E/256, which it keeps for a $FF that arrives whole.
double boot_rom_rate() { return static_cast<double>(target_e_clock) / BOOT_ROM_DIVIDER; }

byte baud_value(int prescaler, int select) { return static_cast<byte>(prescaler << 4 | select); }

double off_by(double rate, double wanted) { return std::fabs(rate - wanted) / wanted; }

// The BAUD value whose rate is nearest `rate` (the lowest value of equals).
byte nearest_baud(long rate) {
    byte best = BAUD_E16;
    for (int p = 0; p < PRESCALERS; ++p)
        for (int s = 0; s < RATE_SELECTS; ++s) {
            byte b = baud_value(p, s);
            if (off_by(sci_rate(b), rate) < off_by(sci_rate(best), rate)) best = b;
        }
    return best;
}

// The SCI's nearest rates below and above `rate`, rounded; 0 where none is.
void rates_around(long rate, long* below, long* above) {
    double low = 0, high = 0;
    for (int p = 0; p < PRESCALERS; ++p)
        for (int s = 0; s < RATE_SELECTS; ++s) {
            double r = sci_rate(baud_value(p, s));
            if (r < rate && r > low) low = r;
            if (r > rate && (high == 0 || r < high)) high = r;
        }
    *below = std::lround(low);
    *above = std::lround(high);
}

// A /fRATE no rate of the SCI is near: the usage box names the nearest.
[[noreturn]] void unusable_rate(long rate) {
    long below, above;
    rates_around(rate, &below, &above);
    char buf[96];
    double mhz = 4.0 * static_cast<double>(target_e_clock) / 1e6;
    if (below != 0 && above != 0)
        std::snprintf(buf, sizeof buf, "Unusable /f rate: the nearest at %g MHz are %ld and %ld !", mhz, below,
                      above);
    else
        std::snprintf(buf, sizeof buf, "Unusable /f rate: the nearest at %g MHz is %ld !", mhz,
                      below != 0 ? below : above);
    usage(buf);
}

// Text of a rate for the screen's COM lines: "7812.5", "125000".
void rate_text(char* text, std::size_t size, double rate) {
    if (rate == std::floor(rate))
        std::snprintf(text, size, "%ld", static_cast<long>(rate));
    else
        std::snprintf(text, size, "%.1f", rate);
}

// One /f switch: the bootstrap at E/256, the user load at E/16 or RATE.
void take_fast(const char* arg) {
    long rate = target_e_clock / 16;
    byte baud = BAUD_E16;
    if (arg[2] != '\0') {
        rate = std::strtol(arg + 2, nullptr, 10);
        if (rate <= 0) usage("Unknown fast rate specified !");
        baud = nearest_baud(rate);
        if (off_by(sci_rate(baud), rate) > RATE_MATCH) unusable_rate(rate);
    }
    fast_flag = 1;
    fast_boot_rate = target_e_clock / BOOT_ROM_DIVIDER;  // 7812.5 is asked as 7812
    fast_appl_rate = rate;
    user_baud_varnok = baud;
    rate_text(bbaud, sizeof bbaud, boot_rom_rate());
    rate_text(dbaud, sizeof dbaud, static_cast<double>(rate));
}

bool is_fast_switch(const char* arg) { return arg[0] == '/' && (arg[1] == 'f' || arg[1] == 'F'); }

// A load whose rate the line makes more than 2 % off the board's: the run
// ends, with the usage box and, after it, the line that says it all.
struct LINE_CHECK {
    const char* load;  // "bootstrap", "user load"
    long asked;        // what the host device was asked
    long made;         // what it makes, as its driver tells; 0 unknown
    double sci;        // the board's rate
    const char* fix;
};

bool is_off(const LINE_CHECK& c) { return c.made != 0 && off_by(static_cast<double>(c.made), c.sci) > LINE_TOLERANCE; }

[[noreturn]] void refuse(const LINE_CHECK& c) {
    char sci[16], off[16];
    rate_text(sci, sizeof sci, c.sci);
    std::snprintf(off, sizeof off, "%.1f", 100.0 * off_by(static_cast<double>(c.made), c.sci));
    std::string line = "COM" + std::to_string(port + 1) + " (" + pc_com_device(port) + ") makes " +
                       std::to_string(c.made) + " baud when asked " + std::to_string(c.asked) + " for the " +
                       c.load + " (the board's SCI: " + sci + ", " + off + " % off): " + c.fix;
    pc_report_after_exit(line.c_str());
    char buf[96];
    std::snprintf(buf, sizeof buf, "COM%d cannot make the %s rate: see below !", port + 1, c.load);
    usage(buf);
}

}  // namespace

void read_fast_switches(int argc, char* argv[]) {
    fast_flag = 0;
    for (int i = argc - 1; i >= 1; --i)
        if (is_fast_switch(argv[i])) take_fast(argv[i]);
}

long boot_rate() { return fast_flag ? fast_boot_rate : PC_CLOCK_RATE / arg_boot_baudrate; }

long appl_rate() { return fast_flag ? fast_appl_rate : PC_CLOCK_RATE / arg_appl_baudrate; }

long chat_rate() { return PC_CLOCK_RATE / arg_chat_baudrate; }

void change_to_boot_rate() {
    if (fast_flag)
        sisr_change_rate(fast_boot_rate);
    else
        sisr_change_baudrate(arg_boot_baudrate);
}

void change_to_appl_rate() {
    if (fast_flag)
        sisr_change_rate(fast_appl_rate);
    else
        sisr_change_baudrate(arg_appl_baudrate);
}

void start_fast_line() {
    if (!fast_flag) return;
    // At 125000 baud a character lasts 80 us: a sender that must come back
    // within one loses the line to every late wake-up of the host.
    sisr_fifo(1);
    LINE_CHECK user{"user load", fast_appl_rate, 0, sci_rate(user_baud_varnok),
                    "use a lower /fRATE, another adapter, or no /f"};
    if (fuser != nullptr || read_back_asked()) {
        change_to_appl_rate();
        user.made = sisr_line_rate();
    }
    // The bootstrap's rate last: the line stays at it.
    change_to_boot_rate();
    LINE_CHECK boot{"bootstrap", fast_boot_rate, sisr_line_rate(), boot_rom_rate(), "use another adapter, or no /f"};
    if (is_off(boot)) refuse(boot);
    if (is_off(user)) refuse(user);
}
