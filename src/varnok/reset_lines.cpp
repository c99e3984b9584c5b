// /p: the board's reset through the serial adapter's modem lines, for a
// board wired to be reset from the PC: one line (RTS or DTR) to RESET, and
// optionally the other to MODA and MODB. An asserted line pulls its pin
// low (README: Reset through the modem lines).
//
// The chip takes its mode from MODA and MODB as RESET rises: the mode line
// goes low first and stays low until the chip runs, RESET is held low long
// enough for a board's reset circuit, and what came on the line before the
// reset is dropped, so that the first byte after it is the boot ROM's break.
#include <cctype>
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
        bool same = true;
        for (std::size_t i = 0; i < len && same; ++i)
            same = std::toupper(static_cast<unsigned char>(text[i])) == n.name[i];
        if (!same) continue;
        *rest = text + len;
        return n.line;
    }
    return LINE_NONE;
}

void set_line(MODEM_LINE line, byte on) {
    if (line == LINE_RTS) sisr_rts(on);
    if (line == LINE_DTR) sisr_dtr(on);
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
    set_line(mode_line, 1);
    set_line(reset_line, 1);
    delay(RESET_HOLD_MS);
    // Whatever came while the board was held is not the boot ROM's.
    clear_read_com_buf();
    set_line(reset_line, 0);
    delay(MODE_HOLD_MS);
    set_line(mode_line, 0);
}
