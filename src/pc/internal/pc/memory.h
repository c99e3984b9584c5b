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

// Offsets in the BIOS data area (segment 0040h), as a PC BIOS keeps them.
namespace bda {
constexpr std::uint16_t com_table = 0x00;       // 4 words: COM1..COM4 base ports, 0 = none
constexpr std::uint16_t equipment = 0x10;       // word; bits 4-5: initial video mode
constexpr std::uint16_t video_mode = 0x49;      // byte: current video mode
constexpr std::uint16_t columns = 0x4A;         // word: text columns
constexpr std::uint16_t page_size = 0x4C;       // word: bytes per display page
constexpr std::uint16_t page_offset = 0x4E;     // word: offset of the active page
constexpr std::uint16_t cursor_pos = 0x50;      // 8 words: column, row (0-based) per page
constexpr std::uint16_t cursor_shape = 0x60;    // word: end line (low), start line (high)
constexpr std::uint16_t active_page = 0x62;     // byte
constexpr std::uint16_t crtc_port = 0x63;       // word: 3D4h colour, 3B4h monochrome
constexpr std::uint16_t rows_minus_one = 0x84;  // byte
}  // namespace bda

// Equipment word video bits (4-5): 10b 80x25 colour, 11b 80x25 monochrome.
constexpr std::uint16_t equipment_video_mask = 0x0030;
constexpr std::uint16_t equipment_colour80 = 0x0020;
constexpr std::uint16_t equipment_mono80 = 0x0030;

// Linear address of segment:offset in the 1 MiB image.
std::uint32_t linear(std::uint16_t segment, std::uint16_t offset);
std::uint8_t read8(std::uint32_t address);
void write8(std::uint32_t address, std::uint8_t value);
// Little-endian words; a word at the top of the image wraps to address 0.
std::uint16_t read16(std::uint32_t address);
void write16(std::uint32_t address, std::uint16_t value);

// The BIOS data area, without the COM table hook (platform internals).
std::uint8_t bda_read8(std::uint16_t offset);
std::uint16_t bda_read16(std::uint16_t offset);
void bda_write8(std::uint16_t offset, std::uint8_t value);
void bda_write16(std::uint16_t offset, std::uint16_t value);

// Called before a read of the COM port table word of COMn (n 0..3) at
// 0040:0000 + 2n, so a port's host device is opened when the program first
// looks it up.
void on_com_table_read(std::function<void(int com)> hook);

// Bumped by every write into text video memory: the terminal redraws only
// when it moved.
unsigned long video_generation();

// Fills the BIOS data area as at boot: equipment word (colour adapter),
// mode 3 (80x25 colour text), page 0, cursor home; blanks video memory
// (space, light grey on black) and zeroes everything else, the COM table
// included (the serial side fills it). The COM table hook is kept.
void reset();

}  // namespace pc::memory
