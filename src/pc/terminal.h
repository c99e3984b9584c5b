// The host terminal: shows the emulated screen in the real terminal through
// ncursesw and turns what the terminal sends into keys.
#pragma once

namespace pc::terminal {

// One audible bell (the console's BEL, a tone started by sound()).
void bell();
// Bells rung since the start of the run (tests).
unsigned long bells();
// Start of a run: no terminal, bell count 0.
void reset();

}  // namespace pc::terminal
