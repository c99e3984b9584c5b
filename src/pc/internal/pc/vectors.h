// The interrupt vector table (256 entries).
#pragma once

namespace pc::vectors {

// Every vector back to its start value: 10h is the video BIOS's own entry,
// every other vector a handler that returns at once (as a BIOS leaves
// unused vectors pointing at an IRET).
void reset();

// The start value of the vectors other than 10h.
void unused_interrupt();

// Issues DOS's idle interrupt 28h: the platform's waiting calls (bioskey(0),
// kbhit, delay, sleep) do so on every pass, so a handler installed there
// does the main flow's background work while it waits, never in the middle
// of console output. A handler's own waits do not issue it again.
void idle();

}  // namespace pc::vectors
