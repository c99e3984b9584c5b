// /p: the board's reset through the serial adapter's modem lines, for a
// board wired to be reset from the PC: one line (RTS or DTR) to RESET, and
// optionally the other to MODA and MODB. An asserted line pulls its pin
// low, either on its own or, as on ESP32 boards, only while the other line
// is not asserted (README: Reset through the modem lines).
//
// The chip takes its mode from MODA and MODB as RESET rises. So RESET alone
// is asserted first (with the cross-coupled wiring both lines asserted
// would pull nothing), and held long enough for a board's reset circuit;
// what came on the line meanwhile is dropped, so that the first byte after
// the reset is the boot ROM's break; then the mode line goes low before
// RESET is released, and stays low until the chip runs.
#include <strings.h>

#include <cstring>

#include "sisr/sisr.h"
#include "varnok/varnok.h"

MODEM_LINE reset_line = LINE_NONE;
MODEM_LINE mode_line = LINE_NONE;

namespace {

// Long enough for a reset circuit's capacitor; short enough to go unnoticed.
constexpr unsigned RESET_HOLD_MS = 100;
// The chip has taken its mode and runs by then; its break follows within a
// few character times at the boot ROM's rate.
constexpr unsigned MODE_HOLD_MS = 20;

struct LINE_NAME {
    const char* name;
    MODEM_LINE line;
};
constexpr LINE_NAME line_names[] = {{"RTS", LINE_RTS}, {"DTR", LINE_DTR}};

// The line named at the start of `text` (any case), and the text behind it.
MODEM_LINE line_named(const char* text, const char** rest) {
    for (const LINE_NAME& n : line_names) {
        std::size_t len = std::strlen(n.name);
        if (strncasecmp(text, n.name, len) != 0) continue;
        *rest = text + len;
        return n.line;
    }
    return LINE_NONE;
}

// The line's bit in the modem control register.
byte line_bit(MODEM_LINE line) { return line == LINE_DTR ? 0x01 : line == LINE_RTS ? 0x02 : 0; }

// Both named lines in one write: RESET's release and the mode line's
// assertion at the same instant, with either wiring.
void put_lines(bool reset_on, bool mode_on) {
    byte mask = static_cast<byte>(line_bit(reset_line) | line_bit(mode_line));
    byte on = static_cast<byte>((reset_on ? line_bit(reset_line) : 0) | (mode_on ? line_bit(mode_line) : 0));
    sisr_modem_lines(mask, on);
}

}  // namespace

void take_reset_lines(const char* arg) {
    if (arg[2] == '\0') usage(" No reset line specified !");
    constexpr char WRONG[] = "Unknown reset line: /pRTS, /pDTR, /pRTS,DTR or /pDTR,RTS !";
    const char* rest = arg + 2;
    MODEM_LINE reset = line_named(rest, &rest);
    MODEM_LINE mode = LINE_NONE;
    if (reset != LINE_NONE && *rest == ',') {
        mode = line_named(rest + 1, &rest);
        if (mode == LINE_NONE || mode == reset) usage(WRONG);
    }
    if (reset == LINE_NONE || *rest != '\0') usage(WRONG);
    reset_line = reset;
    mode_line = mode;
}

void reset_into_bootstrap() {
    if (reset_line == LINE_NONE) return;
    put_lines(true, false);
    delay(RESET_HOLD_MS);
    // Whatever came while the board was held is not the boot ROM's.
    clear_read_com_buf();
    put_lines(false, true);
    delay(MODE_HOLD_MS);
    put_lines(false, false);
}
