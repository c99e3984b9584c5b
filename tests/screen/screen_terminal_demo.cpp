// Draws the desktop and a window box as the downloader does at start, with
// a line of text inside and a status text on the frame, then waits for a
// key and gives the user's screen back. Run by the terminal check.
#include "screen/screen.h"

int main() {
    pc_power_on();
    save_screen();
    set_screen_mode(C80);
    windowbox_clear();
    windowbox_init(WBOX_2, 4, 3, 73, 20, 31, CURSOR_OFF, DOUBLE_LINE, " D O W N L O A D I N G ");
    window_desktop(176, 7, SINGLE_LINE, 79, " Window library terminal check ");
    windowbox(WBOX_2, WBOX_BUILD);
    wprintf("Hello from the box");
    wprintf_bottom(" Press any key to quit ");
    bioskey(0);
    windowbox(WBOX_2, WBOX_DESTROY);
    restore_screen();
    return 0;
}
