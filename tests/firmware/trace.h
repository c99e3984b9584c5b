// Reading hc11sim's trace: the writes to a port since a given reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_session.h"

namespace fwtest {

struct PortWrite {
    double ms;              // simulated time of the write
    std::uint8_t value;
};

enum class Since { normal_reset, boot_reset };
inline constexpr Since after_last_normal_reset = Since::normal_reset;
inline constexpr Since after_last_boot_reset = Since::boot_reset;

// The writes to port `port` ("A", "B", "C") after the last reset of the kind.
std::vector<PortWrite> port_writes(const std::vector<TraceEvent>& trace, const std::string& port, Since since);
// The times at which the bits in `mask` changed from one write to the next.
std::vector<double> toggles(const std::vector<PortWrite>& writes, std::uint8_t mask);

}  // namespace fwtest
