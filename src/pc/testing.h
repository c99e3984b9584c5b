// A headless emulated PC for unit tests: no terminal, no signal handlers,
// keys from a script. Usable any number of times in one test program; each
// power-on first powers the previous machine off (its shutdown restores
// run), then starts from a freshly booted state.
#pragma once

#include "pc.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pc::testing {

// Resets memory (BIOS data area, blank 80x25 colour screen), the vector
// table, the console runtime, the keyboard (script only) and the service
// loop, then calls pc::serial::power_on(). Once the script is used up,
// kbhit() reports no key and bioskey(0) returns ESC (0x011B), so no test
// can hang waiting for a key.
void power_on_headless();

// Appends keys (BIOS codes: scan code << 8 | character) to the script.
void push_key(int code);
void push_keys(std::initializer_list<int> codes);
// Appends the keys that type `text` (each byte through the key table).
void push_text(std::string_view text);

// Row 1..25 of the active page as UTF-8, each cell's code page 437
// character mapped to Unicode (blanks included, 80 cells).
std::string screen_row(int row);
// The same row as its raw code page 437 bytes.
std::string screen_row_cp437(int row);
// Cell at 1-based column and row of the active page.
byte cell_char(int col, int row);
byte cell_attr(int col, int row);

// Terminal bells rung since power-on (BEL written, tones started).
unsigned long bells();

// The lines given to pc_report_after_exit since power-on.
std::vector<std::string> reports_after_exit();

}  // namespace pc::testing
