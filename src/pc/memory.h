// The real-mode memory image behind peek/poke: the BIOS data area and text
// video memory. One source of truth: the cursor, the active page and the
// COM port table live where a PC keeps them.
#pragma once

#include <cstdint>
#include <functional>

namespace pc::memory {

constexpr std::uint16_t bios_segment = 0x0040;
constexpr std::uint16_t colour_text_segment = 0xB800;
constexpr std::uint16_t mono_text_segment = 0xB000;

// Linear address of segment:offset in the 1 MiB image.
std::uint32_t linear(std::uint16_t segment, std::uint16_t offset);
std::uint8_t read8(std::uint32_t address);
void write8(std::uint32_t address, std::uint8_t value);

// Called before a read of the COM port table word of COMn (n 0..3) at
// 0040:0000 + 2n, so a port's host device is opened when the program first
// looks it up.
void on_com_table_read(std::function<void(int com)> hook);

// Bumped by every write into text video memory: the terminal redraws only
// when it moved.
unsigned long video_generation();

// Fills the BIOS data area as at boot: equipment word (colour adapter),
// page 0, cursor home; clears video memory.
void reset();

}  // namespace pc::memory
