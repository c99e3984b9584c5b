// The 1 MiB real-mode image. Addresses wrap at 1 MiB as on an 8086 (no A20).
#include "pc/memory.h"
#include "pc/pc.h"

#include <array>
#include <utility>

namespace pc::memory {
namespace {

constexpr std::uint32_t image_size = 1u << 20;
constexpr std::uint32_t address_mask = image_size - 1;
constexpr std::uint32_t bda_base = std::uint32_t{bios_segment} << 4;
constexpr std::uint32_t com_table_first = bda_base + bda::com_table;
constexpr std::uint32_t com_table_end = com_table_first + 8;
// Text video memory of both adapters: B000:0000 to BFFF:000F.
constexpr std::uint32_t video_first = 0xB0000;
constexpr std::uint32_t video_end = 0xC0000;

std::array<std::uint8_t, image_size> image{};
std::function<void(int)> com_table_hook;
bool in_hook = false;
unsigned long video_writes = 0;

bool in_video(std::uint32_t a) { return a >= video_first && a < video_end; }

// Tells the serial side which COM entry is about to be read. The hook may
// itself read and write the table; it is not re-entered.
void note_read(std::uint32_t a) {
    if (a < com_table_first || a >= com_table_end || !com_table_hook || in_hook) return;
    in_hook = true;
    com_table_hook(static_cast<int>((a - com_table_first) / 2));
    in_hook = false;
}

std::uint8_t raw(std::uint32_t a) { return image[a & address_mask]; }

void fill_words(std::uint32_t first, std::uint32_t bytes, std::uint16_t value) {
    for (std::uint32_t a = first; a < first + bytes; a += 2) write16(a, value);
}

}  // namespace

std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return ((std::uint32_t{segment} << 4) + offset) & address_mask;
}

std::uint8_t read8(std::uint32_t address) {
    address &= address_mask;
    note_read(address);
    return image[address];
}

void write8(std::uint32_t address, std::uint8_t value) {
    address &= address_mask;
    image[address] = value;
    if (in_video(address)) ++video_writes;
}

std::uint16_t read16(std::uint32_t address) {
    address &= address_mask;
    note_read(address);
    std::uint32_t high = (address + 1) & address_mask;
    if ((high - com_table_first) / 2 != (address - com_table_first) / 2) note_read(high);  // odd address
    return static_cast<std::uint16_t>(raw(address) | raw(address + 1) << 8);
}

void write16(std::uint32_t address, std::uint16_t value) {
    write8(address, static_cast<std::uint8_t>(value));
    write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t bda_read8(std::uint16_t offset) { return raw(bda_base + offset); }
std::uint16_t bda_read16(std::uint16_t offset) {
    return static_cast<std::uint16_t>(raw(bda_base + offset) | raw(bda_base + offset + 1) << 8);
}
void bda_write8(std::uint16_t offset, std::uint8_t value) { write8(bda_base + offset, value); }
void bda_write16(std::uint16_t offset, std::uint16_t value) { write16(bda_base + offset, value); }

void on_com_table_read(std::function<void(int com)> hook) { com_table_hook = std::move(hook); }

unsigned long video_generation() { return video_writes; }

void reset() {
    image.fill(0);
    bda_write16(bda::equipment, equipment_colour80);
    bda_write8(bda::video_mode, C80);
    bda_write16(bda::columns, 80);
    bda_write16(bda::page_size, 4096);
    bda_write16(bda::page_offset, 0);
    bda_write16(bda::cursor_shape, 0x0607);  // colour default: scan lines 6 to 7
    bda_write8(bda::active_page, 0);
    bda_write16(bda::crtc_port, 0x3D4);
    bda_write8(bda::rows_minus_one, 24);
    // Blank cells on both adapters: space in light grey on black.
    fill_words(linear(colour_text_segment, 0), 0x8000, 0x0720);
    fill_words(linear(mono_text_segment, 0), 0x1000, 0x0720);
    ++video_writes;
}

}  // namespace pc::memory

// ---- the program's view ------------------------------------------------------

word peek(word segment, word offset) { return pc::memory::read16(pc::memory::linear(segment, offset)); }
byte peekb(word segment, word offset) { return pc::memory::read8(pc::memory::linear(segment, offset)); }
void poke(word segment, word offset, word value) {
    pc::memory::write16(pc::memory::linear(segment, offset), value);
}
void pokeb(word segment, word offset, byte value) {
    pc::memory::write8(pc::memory::linear(segment, offset), value);
}
