// <term.h> stays in this file: its capability macros (columns, lines, ...)
// would clash with names elsewhere.
#include "pc/terminfo.h"

#include <curses.h>
#include <term.h>

namespace pc::terminfo {

bool can_place_cursor(int fd) {
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return false;
    bool found = cursor_address != nullptr;
    del_curterm(cur_term);
    return found;
}

}  // namespace pc::terminfo
