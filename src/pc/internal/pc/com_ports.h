// The serial side of the emulated PC: which host device is COMn, the UART
// and 8259 models behind the port decode table.
//
// COMn (n 1..4) is the device named by the environment variable VARNOK_COMn,
// /dev/ttyS(n-1) when it is unset: the emulated machine's configuration,
// not a setting of the program. A device is opened when the program first
// looks its port up in the BIOS table (or touches its UART); a device that
// cannot serve reads as 0 in the table, and one line saying why goes to
// stderr after the run.
#pragma once

#include <string>

namespace pc::serial {

// Registers the UARTs, the 8259, the interrupt dispatch and the COM table
// hook; called by pc_power_on() and by the headless test start-up. A
// repeated power-on first restores and closes the devices opened before.
void power_on();

// Puts every opened host device back as it was found and closes it (also
// registered with the machine's shutdown). Safe to call twice.
void shutdown();

// Why COMn (index 0..3) reads as absent; empty while it is present or has
// not been looked up yet.
std::string absent_reason(int com);

// Puts the device at `path` behind COMn (index 0..3) in place of the
// environment's, from the port's first use on; "" takes it back.
void name_device(int com, const char* path);

// The host device COMn (index 0..3) stands for; "" for another index.
const char* device_name(int com);

// The handler pc_on_com_gone() names (nullptr: none).
void on_gone(void (*handler)(int com_index));

}  // namespace pc::serial
