// The video adapter and its BIOS (interrupt 10h) as the platform keeps them.
// All state lives in the BIOS data area and in text video memory; this is
// only the code that reads and writes it. Coordinates here are 0-based.
#pragma once

#include <cstdint>

union REGS;

namespace pc::video {

// The video BIOS's own interrupt 10h entry: the vector table starts with it.
void bios_entry();

// A video BIOS request from the platform itself (console runtime, mode set):
// true when the BIOS's own entry is the interrupt 10h vector, so the caller
// goes on and acts; otherwise the installed handler runs and the caller must
// do nothing, as every request then returns at once.
bool bios_request();

// Interrupt 10h functions 00h (mode), 01h (cursor shape), 02h (cursor
// position), 03h (read cursor), 05h (page), 0Bh (border), 0Fh (read mode).
// Others leave the registers as they are.
void int10(REGS& regs);

// Geometry of the current mode, from the BIOS data area.
int columns();
int rows();
bool monochrome();  // equipment std::uint16_t says 80x25 monochrome
int active_page();
// Linear address of the first cell of the active page.
std::uint32_t page_base();
std::uint32_t cell_address(int column, int row);

// Text position of the active page as the BIOS data area keeps it, and the
// cursor shape (high byte start line, low byte end line; start line bit 5
// hides the cursor). set_cursor is function 02h for the active page: it
// moves the hardware cursor too.
int cursor_column();
int cursor_row();
void set_cursor(int column, int row);
// The cursor the screen shows: the CRT controller's cursor location, which
// the BIOS moves (functions 00h, 02h, 05h) and a program that writes the
// data area's position directly does not.
int hardware_cursor_column();
int hardware_cursor_row();
std::uint16_t cursor_shape();
void set_cursor_shape(std::uint16_t shape);
bool cursor_hidden(std::uint16_t shape);
std::uint8_t border_colour();

// Sets a text mode (BW40, C40, BW80, C80, MONO, C4350: 80x50): BIOS data
// area, blank screen, cursor home. False (nothing changed) for other modes.
bool set_mode(int mode);

// Start of a run: border colour 0, hardware cursor home (everything else is
// in memory::reset()).
void reset();

}  // namespace pc::video
