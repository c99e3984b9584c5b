// State shared between the modules of the window library, and its private
// operations. Not part of the library's interface: only the library's own
// sources and its tests include this header.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "screen/screen.h"

namespace screen_state {

// ---- video state (video.cpp) ----
extern word screen;           // segment of the active display page; 0: not yet determined
extern text_info org;         // console state when the user's screen was saved
extern text_info dsk;         // console state of the working screen
extern text_info this_screen; // console state of the latest save_this_screen

// ---- direct video (direct_video.cpp) ----
extern const BOX_LINE_DEF bx[2];
// Text screens handled here have at most 50 rows of 160 bytes.
constexpr long video_limit = 50L * 160L;
// Offset of the cell at 1-based screen column x, row y, when it lies within
// the video memory of the largest text screen; -1 otherwise.
long cell_offset(long x, long y);
void set_screen_base_once();
// vsnprintf into buf; a text longer than the buffer is cut.
void format_into(char* buf, std::size_t size, const char* format_str, va_list args);

// ---- window boxes (windowbox.cpp) ----
extern WINDOWBOX_STRUCT wb[WBOX_MAX];
extern short window_number;
extern short window_quiet_mode;
bool valid_slot(short wbox);
// The slot of the current window when it holds a definition, else null.
WINDOWBOX_STRUCT* current_box();
void windowset_number(short wbox);
void push_xy();
void pop_xy();
byte* save_window_text(short left, short top, short right, short bottom);
byte* restore_window_text(short left, short top, short right, short bottom, byte* p_win_buf);

// ---- desktop (desktop.cpp) ----
// The date text of the desktop's top edge, 14 characters: "\x11 dd/mm/yyyy \x10".
void desktop_date(const struct date& today, char* buf, std::size_t size);

// ---- help viewer (help_file.cpp) ----
extern short menu_help_available;

// Puts every module back to its start-up state: frees the saved screens and
// box buffers, closes the help file (tests run many sessions in one process).
void screen_library_reset();
void video_reset();
void windowbox_reset();
void desktop_reset();
void menu_reset();
void help_reset();

}  // namespace screen_state
