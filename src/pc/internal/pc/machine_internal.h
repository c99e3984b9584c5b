// Start-up and shutdown internals shared with the headless test machine.
#pragma once

#include <string>
#include <vector>

namespace pc::machine {

// Powers the machine off: runs the shutdown restores in reverse order of
// registration and forgets them, leaves the host terminal, prints the final
// screen (when a terminal was in use) and the pc_report_after_exit lines. Safe
// to call more than once; a later call does only what was registered since.
void power_off();

// Every device of the machine back to its state at boot: memory, video,
// vectors, console runtime, clock, keyboard (no host input), terminal
// bookkeeping. The service loop keeps its sources (boot.cpp).
void reset_devices();

// The pc_report_after_exit lines recorded since power-on (tests).
const std::vector<std::string>& reports();

}  // namespace pc::machine
