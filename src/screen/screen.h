// The text screen and window library: video state and screen save, direct
// video writing and frames, numbered window boxes, window text, the desktop,
// menu bars with a keyboard function list, and a help-file viewer.
#pragma once

#include "pc/pc.h"

enum WINDOWBOX_TYPE : short {
    WBOX_NONE = -1,
    WBOX_1 = 1, WBOX_2, WBOX_3, WBOX_4, WBOX_5, WBOX_6, WBOX_7, WBOX_8, WBOX_9, WBOX_10,
    WBOX_11, WBOX_12, WBOX_13, WBOX_14, WBOX_15, WBOX_16, WBOX_17, WBOX_18, WBOX_19,
    WBOX_HELP = 20,
    WBOX_MAX = 21,
    WBOX_INIT = 22,
    WBOX_BUILD = 23,
    WBOX_DESTROY = 24,
    WBOX_PAINT = 25,
    WBOX_ACTIVATE = 26,
    WBOX_DEACTIVATE = 27,
};

enum LINE_TYPE : short {
    SINGLE_LINE = 0, DOUBLE_LINE = 1, HOR_LINE = 2, VER_LINE = 3,
    LEFT_TOP = 0, RIGHT_TOP = 1, LEFT_BOTTOM = 2, RIGHT_BOTTOM = 3,
    HORIZONTAL = 4, VERTICAL = 5, LAST_LINE = 6,
};

enum CURSOR_TYPE : short {
    CURSOR_LINE = 1, CURSOR_BLOK = 2, CURSOR_OFF = 3, CURSOR_OLD = 4, CURSOR_GET = 5, CURSOR_PUT = 6,
};

struct BOX_LINE_DEF {
    word left_top, right_top, left_bottom, right_bottom, horizontal, vertical;
};

struct WINDOWBOX_STRUCT {
    short prev_wbox;
    signed char win;
    byte* p_win;
    short left, right, top, bottom;
    byte color;
    char txt[80];
    signed char menu_bar;
    char keystr[50];
    text_info ti;
    LINE_TYPE line;
    CURSOR_TYPE cur;
};

struct XY_STACK {
    signed char x, y;
};

struct KB_FUNCTION {
    void (*func)();
    signed char enabled;
};

// ---- video state and screen save ----
void set_screen_base();
word get_screen_base();
void set_screen_mode(short mode);
byte get_screen_mode();
void get_screen_size(short* screen_height, short* screen_width);
void set_border_color(byte color);
word cursor(CURSOR_TYPE type);
void puttextinfo(text_info* t);
short save_screen();
void restore_screen();
// A copy of the screen's cells in a malloc() block the caller owns: given
// back (and freed) by restore_this_screen, or simply free()d. Null when no
// memory is left.
byte* save_this_screen();
// Writes a snapshot back, never more than it holds, and frees it.
void restore_this_screen(byte* p_screen);
void disable_bios_0x10();
void enable_bios_0x10();
void bios_0x10();

// ---- direct video writing and frames ----
void printc_ram(byte c);
void prints_ram(short x, short y, const char* s);
void prints_ram_no_cursor(short x, short y, const char* s);
void print_ram_color(short x, short y, short len, byte color);
void printf_ram(short x, short y, const char* format_str, ...) __attribute__((format(printf, 3, 4)));
void paint_box(short xb, short yb, short xe, short ye, byte color);
void line_ram(short x, short y, LINE_TYPE line_shape, LINE_TYPE hv, short len);
void corner_ram(short x, short y, LINE_TYPE line_shape, LINE_TYPE pos);
void box(signed char lx, signed char ly, signed char rx, signed char ry, byte color, LINE_TYPE line_shape);
void box_tt(signed char lx, signed char ly, signed char rx, signed char ry, byte color, LINE_TYPE line_shape,
            const char* p_text);

// ---- window boxes ----
void windowbox_clear();
void windowbox_init(WINDOWBOX_TYPE wbox, short left, short top, short xlen, short ylen, byte color,
                    CURSOR_TYPE cur, LINE_TYPE line, const char* txt);
void windowbox_reinit(WINDOWBOX_TYPE wbox, short left, short top, short xlen, short ylen, byte color,
                      CURSOR_TYPE cur, LINE_TYPE line, const char* txt);
short windowbox(WINDOWBOX_TYPE wbox, WINDOWBOX_TYPE wtype);
byte windowget_color(short wbox);
short windowget_heigth(short wbox);
short windowget_number();
void windowset_quiet_mode(short quiet_mode);
short windowget_quiet_mode();
// The slot table, for the menu bars and for tests; index 0 .. WBOX_MAX - 1.
const WINDOWBOX_STRUCT* windowbox_slot(short wbox);

// ---- window text ----
void wprint_color(WINDOWBOX_TYPE wbox, short xpos, short ypos, short len, byte color);
void wclrscr();
void wgotoxy(short x, short y);
short wbioskey(short key_command);
void wprintf_xy(short x, short y, const char* format_str, ...) __attribute__((format(printf, 3, 4)));
void wprintf(const char* format_str, ...) __attribute__((format(printf, 1, 2)));
void wprintf_menu_bar(byte color, char ch, const char* format_str, ...) __attribute__((format(printf, 3, 4)));
void wprintf_top(const char* format_str, ...) __attribute__((format(printf, 1, 2)));
void wprintf_bottom(const char* format_str, ...) __attribute__((format(printf, 1, 2)));

// ---- desktop ----
void window_desktop(byte background_char, byte bg_color, LINE_TYPE line_type, byte color, const char* txt);
void window_desktop_clear();
void wprintf_desktop_bottom(const char* format_str, ...) __attribute__((format(printf, 1, 2)));
void wclear_desktop_bottom(LINE_TYPE shape);

// ---- menu bars ----
void invert_bar(signed char leftx, signed char rightx, signed char y, byte txt_attr);
void invert_bar_key(char skip, signed char leftx, signed char rightx, signed char y, byte txt_attr);
signed char menu_bar(signed char left, signed char top, signed char right, signed char bottom, signed char ycount,
                     byte normcol, byte inverscol);
signed char menu_bar_key(signed char left, signed char top, signed char right, signed char bottom,
                         signed char ycount, const char* keystr, byte normcol, byte inverscol);
signed char window_menu_bar(WINDOWBOX_TYPE wbox, signed char left, signed char top, signed char xlen,
                            signed char nr_of_bars, byte normcol, byte inverscol);
signed char window_menu_bar_key(WINDOWBOX_TYPE wbox, signed char left, signed char top, signed char xlen,
                                signed char nr_of_bars, byte normcol, byte inverscol);
void add_function_list(short func_idx, void (*function)());
void enable_function_list(short func_idx);
void disable_function_list(short func_idx);

// ---- help-file viewer ----
void help(short bar_nr);
void set_help_filename(const char* name);
void enable_menu_help();
void disable_menu_help();
