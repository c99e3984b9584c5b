// Draws a framed, titled box over a filled screen with the console runtime,
// waits for a key and leaves the cursor under the box. The terminal test
// runs it in a real terminal emulator.
#include "pc/pc.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void fill_screen() {
    textattr(0x17);  // light grey on blue
    for (int row = 1; row <= 25; ++row) {
        gotoxy(1, row);
        for (int col = 1; col <= (row == 25 ? 79 : 80); ++col) cputs("\xB1");
    }
}

void frame(int left, int top, int right, int bottom, const char* title) {
    window(left, top, right, bottom);
    textattr(0x1F);  // bright white on blue
    clrscr();
    window(1, 1, 80, 25);
    gotoxy(left, top);
    cputs("\xC9");
    for (int x = left + 1; x < right; ++x) cputs("\xCD");
    cputs("\xBB");
    for (int y = top + 1; y < bottom; ++y) {
        gotoxy(left, y);
        cputs("\xBA");
        gotoxy(right, y);
        cputs("\xBA");
    }
    gotoxy(left, bottom);
    cputs("\xC8");
    for (int x = left + 1; x < right; ++x) cputs("\xCD");
    cputs("\xBC");
    int width = static_cast<int>(std::strlen(title));
    gotoxy(left + (right - left + 1 - width) / 2, top);
    textattr(0x1E);  // yellow on blue
    cputs(title);
}

}  // namespace

// With the argument "crash" the program dies of SIGSEGV after the key.
int main(int argc, char** argv) {
    pc_power_on();
    if (const char* pidfile = std::getenv("VARNOK_TEST_PIDFILE")) {
        if (std::FILE* f = std::fopen(pidfile, "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    fill_screen();
    frame(20, 6, 60, 12, " T E S T   B O X ");
    window(21, 7, 59, 11);
    textattr(0x1F);
    gotoxy(3, 2);
    cprintf("Characters: %c%c%c %c%c  Press a key.", 0xB0, 0xB1, 0xB2, 0x10, 0x11);
    window(1, 1, 80, 25);
    gotoxy(1, 13);  // where the shell comes back when the run is ended
    union REGS r;
    r.h.ah = 0x01;
    r.x.cx = 0x3030;  // hide the cursor while waiting
    int86(0x10, &r, &r);
    int key = bioskey(0);
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) std::raise(SIGSEGV);
    gotoxy(1, 14);
    textattr(0x07);
    cprintf("key %04X", key);
    gotoxy(1, 15);
    return 0;
}
