// Who holds a serial device: the processes with an flock on it (in
// /proc/locks), else those that have it open (in /proc/*/fd, as far as
// this user may look).
#pragma once

#include <string>

namespace pc {

// The refusal of a busy device at `path`, naming its holders when they can
// be found.
std::string busy_reason(const std::string& path);

}  // namespace pc
