// Console runtime state that is not kept in the BIOS data area: the console
// window and the text attributes.
#pragma once

namespace pc::conio {

// Start of a run: the whole screen is the window, attribute light grey on
// black (also the normal attribute).
void reset();

}  // namespace pc::conio
