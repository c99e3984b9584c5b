// What the terminal's terminfo entry says, asked before ncurses starts.
#pragma once

namespace pc::terminfo {

// True when terminfo knows the terminal on `fd` (from TERM) and it can
// place its cursor; a dumb terminal, or one terminfo does not know, cannot.
bool can_place_cursor(int fd);

}  // namespace pc::terminfo
