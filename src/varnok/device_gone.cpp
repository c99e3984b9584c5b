// A serial device that goes away mid-run (a USB adapter unplugged, the
// board's side of the line closed) ends the run at once: the load or chat
// mode it was serving could only wait for ever or time out on a byte the
// counter has long passed.
#include <cstdlib>
#include <string>

#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

namespace {

// What the run's line on stderr says when COMn (index 0..3) hung up.
std::string device_gone_line(int com_index) {
    return "COM" + std::to_string(com_index + 1) + " (" + pc_com_device(com_index) +
           ") went away: the serial device hung up (unplugged, or the other side closed)";
}

// Runs at a service point of the main flow once the port's device is gone:
// the screen is put back as the run found it, and the run's line on stderr
// ends with what happened (after the load it stopped, when one was under way).
void leave_device_gone(int com_index) {
    outcome_error(device_gone_line(com_index).c_str());
    sisr_restore();
    restore_screen();
    cursor(CURSOR_OLD);
    textattr(7);
    std::exit(EXIT_DEVICE_GONE);
}

}  // namespace

void watch_device_gone(bool on) { pc_on_com_gone(on ? &leave_device_gone : nullptr); }
