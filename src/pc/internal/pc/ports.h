// The I/O port decode table behind inportb/outportb: each device registers
// the ports it answers; a port that nobody answers reads all ones and
// ignores writes, as on an ISA bus with nothing behind the address.
#pragma once

#include <cstdint>
#include <functional>

namespace pc::ports {

using reader = std::function<std::uint8_t(std::uint16_t offset)>;
using writer = std::function<void(std::uint16_t offset, std::uint8_t value)>;

// Maps ports first .. first+count-1 to a device; the device sees offsets
// 0 .. count-1. A later mapping of the same ports replaces the earlier one.
void map(std::uint16_t first, std::uint16_t count, reader read, writer write);

// Removes every mapping (power-on starts from an empty bus).
void clear();

// Raw bus cycles, without the service point that inportb/outportb add.
std::uint8_t read(std::uint16_t port);
void write(std::uint16_t port, std::uint8_t value);

}  // namespace pc::ports
