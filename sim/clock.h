// Board time and the record of state changes the idle-loop detector reads.
#pragma once

#include <cstdint>

namespace hc11 {

// Board time: E cycles since the board was powered up.
using Cycles = std::uint64_t;

inline constexpr Cycles kNever = ~Cycles{0};

// Every device bumps `version` whenever a register access or an event
// changes its state, and sets `time_read` when a read returned a value that
// depends on the time itself (TCNT). The board uses both to tell a loop that
// only waits from one that works.
struct Activity {
    std::uint64_t version = 0;
    bool time_read = false;
    void changed() { ++version; }
};

}  // namespace hc11
