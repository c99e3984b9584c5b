// Time and the speaker.
#pragma once

namespace pc::clock {

// Start of a run: speaker silent.
void reset();

}  // namespace pc::clock
