// The interrupt vector table (256 entries).
#pragma once

namespace pc::vectors {

// Every vector back to its start value: 10h is the video BIOS's own entry,
// every other vector a handler that returns at once (as a BIOS leaves
// unused vectors pointing at an IRET).
void reset();

// The start value of the vectors other than 10h.
void unused_interrupt();

}  // namespace pc::vectors
