// The serial side of the emulated PC: which host device is COMn, the UART
// and 8259 models behind the port decode table.
#pragma once

namespace pc::serial {

// Registers the UARTs, the 8259 and the COM table hook; called by
// pc_power_on() and by the headless test start-up.
void power_on();

}  // namespace pc::serial
