// The host terminal: shows the emulated screen in the real terminal through
// ncursesw and turns what the terminal sends into keys. One owner of the
// terminal's state: the settings found at start are saved once and put back
// exactly by stop(), which is safe to call twice.
#pragma once

#include <string>

namespace pc::terminal {

enum class Start {
    not_used,   // stdout is not a terminal: nothing is drawn
    started,    // drawing on the alternate screen
    too_small,  // smaller than 80x25: nothing was touched
    no_cursor,  // cannot place its cursor (TERM=dumb, or unknown): nothing was touched
};

// Takes the terminal when stdout is one: raw mode for the whole run (no
// signal keys, no flow control), alternate screen, colours, key decoding
// (keys from stdin through ncurses when stdin is the terminal, else one key
// per byte), and a service source that redraws changed cells at most about
// 60 times a second. When only stdin is a terminal it is put in raw mode
// and read one key per byte.
Start start();
// Leaves the alternate screen, shows the cursor and restores the settings
// found at start exactly.
void stop();
// The same with async-signal-safe calls only (tcsetattr, write of strings
// fetched at start), for a crash signal.
void stop_async_safe();
// After stop(): prints the emulated screen from row 1 to the (hardware)
// cursor's row to stdout (colours on a terminal, plain text otherwise), leaving the host
// cursor at the start of the cursor's row. When stderr is that terminal and
// `outcome` fits in the empty rows between the last text and the cursor's
// row, it is written to stderr there, under the text: then true.
bool print_final_screen(const std::string& outcome);

// Before start(): a terminal of 24 rows is taken too, and shows the screen
// without row `row` (1-based).
void allow_short(int row);
// The rows a terminal needs: 25, or 24 after allow_short().
int rows_wanted();

// One audible bell (the console's BEL, a tone started by sound()).
void bell();
// Bells rung since the start of the run (tests).
unsigned long bells();
// Start of a run: no terminal, bell count 0.
void reset();

}  // namespace pc::terminal
