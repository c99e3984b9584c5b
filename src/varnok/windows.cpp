// The downloader's four window boxes: credits, downloading, chat, and the
// slot of the library's help viewer.
#include "screen/screen.h"
#include "varnok/varnok.h"

void init_windows() {
    windowbox_clear();
    windowbox_init(WBOX_1, 2, 2, 77, 22, 0x1F, CURSOR_OFF, DOUBLE_LINE, " C R E D I T S ");
    windowbox_init(WBOX_2, 4, 3, 73, 20, 0x1F, CURSOR_OFF, DOUBLE_LINE, " D O W N L O A D I N G ");
    windowbox_init(WBOX_3, 2, 2, 77, 22, 0x1F, CURSOR_OFF, DOUBLE_LINE, " C H A T ");
    windowbox_init(WBOX_HELP, 2, 3, 77, 22, 0x3F, CURSOR_OFF, DOUBLE_LINE, " H E L P ");
}
