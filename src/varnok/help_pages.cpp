// The five built-in help pages and their viewer, shown in the credits window
// when F1 is pressed there. Each line carries its own line end (CR LF, or
// CR LF LF before a blank line); a page ends at the line beginning with "~".
#include "screen/screen.h"
#include "varnok/varnok.h"

namespace {

// Number of lines of a page, its "~" line included.
template <std::size_t N>
constexpr std::size_t page_entries(const char* const (&page)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (page[i][0] == '~') return i + 1;
    return 0;
}

}  // namespace

constexpr const char* const hlp1[] = {
    " Help-page 1  General Information\r\n\n",
    " The 68HC11 has a special bootstrap mode besides its normal operating\r\n",
    " modes. To use it, the pins MODA and MODB must be connected to ground\r\n",
    " while the chip comes out of reset (\"special-boot-reset\").\r\n\n",
    " In this mode the bootloader in the chip's ROM reads a program of 256\r\n",
    " bytes through the SCI into the on-chip RAM at $0000-$00FF. As soon\r\n",
    " as the character for address $00FF has arrived, control passes by\r\n",
    " itself to that program (VK_49152.S19 or VK_8MHZ.S19) at $0000.\r\n",
    " VK_49152.S19 is meant for a 4.9152 MHz crystal, VK_8MHZ.S19 for 8 MHz.\r\n\n",
    " That program first sets the baud rate to 9600 (see the source files,\r\n",
    " extension .ASC), then switches the operating mode from bootstrap to\r\n",
    " expanded, and then downloads the user program (User.S19), putting its\r\n",
    " code at the addresses given in its S-records.\r\n\n",
    " After the last record (S9) has arrived, control goes to the program.",
    "~",
};
static_assert(page_entries(hlp1) == 15);

constexpr const char* const hlp2[] = {
    " Help-page 2   \r\n\n",
    " It is also possible to load only a boot program, which then runs\r\n",
    " right after loading (see the example VK_LED.S19).\r\n\n",
    " Write your program as an S-record file and load it with this utility.\r\n",
    " It has to fit into the 256 bytes of the 68HC11's RAM; a program that\r\n",
    " is shorter is extended with NOP instructions up to 256 bytes by this\r\n",
    " utility.\r\n\n",
    " This is meant for small test cases when you start working with the\r\n",
    " 68HC11 microcontroller.\r\n\n",
    " \r\n",
    "~",
};
static_assert(page_entries(hlp2) == 11);

constexpr const char* const hlp3[] = {
    " Help-page 3   Serial connection\r\n\n",
    " Connect your PC with your 68HC11 PCB for downloading programs.\r\n\n",
    "  PC-Side       68HC11-Side\r\n",
    "    2 -TX---->----RX- 3\r\n",
    "    3 -RX----<----TX- 2\r\n",
    "    7 ----- GND ----- 7\r\n",
    " \r\n",
    " Connect the serial port of the PC with the SCI serial port of the\r\n",
    " 68HC11 through MAX232, 1488/89 or similar line drivers.\r\n",
    " \r\n",
    " \r\n",
    "~",
};
static_assert(page_entries(hlp3) == 12);

constexpr const char* const hlp4[] = {
    " Help-page 4\r\n\n",
    " The user program can be loaded into RAM at (2000-7FFF), but then it\r\n",
    " cannot use interrupt service routines.\r\n\n",
    " The ROM at (8000-FFFF) can easily be replaced by RAM by changing a\r\n",
    " few wires. Programs can then be tested without programming EPROMs,\r\n",
    " and they can use interrupt routines as well (see the example file\r\n",
    " AINT.ASC).\r\n\n",
    " After loading, reset the 68HC11 with MODA and MODB connected to 5 V,\r\n",
    " so that it runs in Expanded Multiplexed Mode.\r\n",
    " In this mode the interrupt vectors are at their usual place\r\n",
    " ($FFC0-$FFFF).\r\n",
    " See the data sheet: operating modes versus MODA and MODB.\r\n",
    " \r\n\n",
    "~",
};
static_assert(page_entries(hlp4) == 14);

// The battery back-up: D2 feeds the RAM from VCC, D1 from the lithium cell
// when VCC is gone. The glyphs 0x11 and 0x1E are the diodes' arrow heads.
constexpr const char* const hlp5[] = {
    " Help-page 5\r\n\n",
    " To keep your program in RAM while the power is switched off, try the\r\n",
    " following suggestion, which completes what this utility offers: a\r\n",
    " lithium cell takes over from VCC.\r\n\n",
    "        \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF             D2\r\n",
    "        \xB3         \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xB4\x11\xC4\xC4\xC4\xC4\xC4\xC4 VCC\r\n",
    "        \xB3         \xB3       \xB3\r\n",
    "        \xB3  R A M  \xB3     \xC4\xC4\xC1\xC4\xC4  D1\r\n",
    "        \xB3         \xB3       \x1E\r\n",
    "        \xB3         \xB3       \xB3\r\n",
    "        \xB3         \xB3     \xC4\xC4\xC1\xC4\xC4  +\r\n",
    "        \xB3         \xB3      \xC4\xC2\xC4   -  Litium battery 3V\r\n",
    "        \xB3         \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n",
    "        \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9               \xCD\xCF\xCD     D1 & D2 = BAT85\r\n",
    " \r\n",
    " NOTE : Also possibility is the use of an EPROM emulator !",
    "~",
};
static_assert(page_entries(hlp5) == 17);

namespace {

constexpr int MAX_PAGES = 20;

void show_page(const char* const* page) {
    for (int i = 0; page[i][0] != '~'; ++i) cprintf("%s", page[i]);
}

}  // namespace

void help() {
    const char* const* p[MAX_PAGES] = {};
    p[0] = hlp1;
    p[1] = hlp2;
    p[2] = hlp3;
    p[3] = hlp4;
    p[4] = hlp5;

    wprintf_top(" H E L P ");
    wprintf_bottom(" Press ESC to quit Help, Any other to continue ");
    int j = 0;
    for (;;) {
        clrscr();
        show_page(p[j]);
        ++j;
        if (j == MAX_PAGES || p[j] == nullptr) j = 0;
        int k = bioskey(0);
        if (k == KEY_CTRL_C) abort_run();
        if (k == 0x011B) return;
    }
}
