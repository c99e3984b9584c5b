// Video adapter and BIOS: a colour (CGA-compatible) or monochrome text
// adapter as the IBM PC BIOS interface describes interrupt 10h.
#include "pc/video.h"

#include "pc/memory.h"
#include "pc/pc.h"

namespace pc::video {
namespace {

using namespace pc::memory;

byte border = 0;
// The CRT controller's cursor location (registers 0Eh/0Fh) as a column and a
// row of the displayed page.
int hardware_column = 0, hardware_row = 0;

struct ModeGeometry {
    int mode, columns, rows, page_size;
};
// One row per text mode this adapter offers.
constexpr ModeGeometry modes[] = {
    {BW40, 40, 25, 2048},
    {C40, 40, 25, 2048},
    {BW80, 80, 25, 4096},
    {C80, 80, 25, 4096},
    {MONO, 80, 25, 4096},
    {C4350, 80, 50, 8192},
};

const ModeGeometry* find_mode(int mode) {
    for (const auto& m : modes)
        if (m.mode == mode) return &m;
    return nullptr;
}

std::uint16_t cursor_slot(int page) { return static_cast<std::uint16_t>(bda::cursor_pos + 2 * (page & 7)); }

void set_page_cursor(int page, int column, int row) {
    bda_write8(cursor_slot(page), static_cast<std::uint8_t>(column));
    bda_write8(static_cast<std::uint16_t>(cursor_slot(page) + 1), static_cast<std::uint8_t>(row));
}

// What the BIOS does after it changed the active page's position or the page.
void move_hardware_cursor() {
    hardware_column = cursor_column();
    hardware_row = cursor_row();
}

// Function 02h: the page's position, and the hardware cursor when the page
// is the one displayed.
void bios_set_cursor(int page, int column, int row) {
    set_page_cursor(page, column, row);
    if ((page & 7) == active_page()) move_hardware_cursor();
}

void blank_page(std::uint32_t first, int cells) {
    for (int i = 0; i < cells; ++i) write16(first + 2u * i, 0x0720);
}

}  // namespace

void bios_entry() {}

int columns() { return bda_read16(bda::columns); }
int rows() { return bda_read8(bda::rows_minus_one) + 1; }
bool monochrome() { return (bda_read16(bda::equipment) & equipment_video_mask) == equipment_mono80; }
int active_page() { return bda_read8(bda::active_page) & 7; }

std::uint32_t page_base() {
    std::uint16_t segment = monochrome() ? mono_text_segment : colour_text_segment;
    return linear(segment, 0) + static_cast<std::uint32_t>(active_page()) * bda_read16(bda::page_size);
}

std::uint32_t cell_address(int column, int row) {
    return page_base() + 2u * static_cast<std::uint32_t>(row * columns() + column);
}

int cursor_column() { return bda_read8(cursor_slot(active_page())); }
int cursor_row() { return bda_read8(static_cast<std::uint16_t>(cursor_slot(active_page()) + 1)); }
void set_cursor(int column, int row) { bios_set_cursor(active_page(), column, row); }
int hardware_cursor_column() { return hardware_column; }
int hardware_cursor_row() { return hardware_row; }

word cursor_shape() { return bda_read16(bda::cursor_shape); }
void set_cursor_shape(word shape) { bda_write16(bda::cursor_shape, shape); }
bool cursor_hidden(word shape) { return (shape >> 8) & 0x20; }
byte border_colour() { return border; }

bool set_mode(int mode) {
    const ModeGeometry* m = find_mode(mode);
    if (!m) return false;
    std::uint16_t equipment = bda_read16(bda::equipment) & ~equipment_video_mask;
    bda_write16(bda::equipment, equipment | (mode == MONO ? equipment_mono80 : equipment_colour80));
    bda_write8(bda::video_mode, static_cast<std::uint8_t>(mode));
    bda_write16(bda::columns, static_cast<std::uint16_t>(m->columns));
    bda_write8(bda::rows_minus_one, static_cast<std::uint8_t>(m->rows - 1));
    bda_write16(bda::page_size, static_cast<std::uint16_t>(m->page_size));
    bda_write16(bda::page_offset, 0);
    bda_write8(bda::active_page, 0);
    bda_write16(bda::crtc_port, mode == MONO ? 0x3B4 : 0x3D4);
    set_cursor_shape(mode == MONO ? 0x0B0C : 0x0607);
    for (int page = 0; page < 8; ++page) set_page_cursor(page, 0, 0);
    move_hardware_cursor();
    blank_page(page_base(), m->columns * m->rows);
    return true;
}

void int10(REGS& r) {
    switch (r.h.ah) {
    case 0x00: set_mode(r.h.al & 0x7F); break;
    case 0x01: set_cursor_shape(r.x.cx); break;
    case 0x02: bios_set_cursor(r.h.bh, r.h.dl, r.h.dh); break;
    case 0x03:
        r.h.dl = bda_read8(cursor_slot(r.h.bh));
        r.h.dh = bda_read8(static_cast<std::uint16_t>(cursor_slot(r.h.bh) + 1));
        r.x.cx = cursor_shape();
        break;
    case 0x05:
        if (r.h.al < 8) {
            bda_write8(bda::active_page, r.h.al);
            bda_write16(bda::page_offset, static_cast<std::uint16_t>(r.h.al * bda_read16(bda::page_size)));
            move_hardware_cursor();
        }
        break;
    case 0x0B:
        if (r.h.bh == 0) border = r.h.bl;
        break;
    case 0x0F:
        r.h.al = bda_read8(bda::video_mode);
        r.h.ah = static_cast<byte>(columns());
        r.h.bh = static_cast<byte>(active_page());
        break;
    default: break;
    }
}

void reset() {
    border = 0;
    hardware_column = hardware_row = 0;
}

}  // namespace pc::video
