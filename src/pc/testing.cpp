#include "pc/testing.h"

#include "pc/com_ports.h"
#include "pc/cp437.h"
#include "pc/events.h"
#include "pc/keyboard.h"
#include "pc/machine_internal.h"
#include "pc/memory.h"
#include "pc/terminal.h"
#include "pc/video.h"

namespace pc::testing {

void power_on_headless() {
    pc::machine::power_off();
    pc::events::reset();
    pc::events::tighten_timer_slack();
    pc::machine::reset_devices();
    pc::serial::power_on();
}

void push_key(int code) { pc::keyboard::push(static_cast<word>(code)); }

void push_keys(std::initializer_list<int> codes) {
    for (int c : codes) push_key(c);
}

void push_text(std::string_view text) {
    for (char c : text)
        if (word code = pc::keyboard::translate(pc::keyboard::Input::Byte, static_cast<unsigned char>(c), true))
            push_key(code);
}

std::string screen_row_cp437(int row) {
    std::string s;
    for (int col = 1; col <= pc::video::columns(); ++col) s += static_cast<char>(cell_char(col, row));
    return s;
}

std::string screen_row(int row) {
    std::string s;
    for (int col = 1; col <= pc::video::columns(); ++col) pc::cp437::append_utf8(s, cell_char(col, row));
    return s;
}

byte cell_char(int col, int row) { return pc::memory::read8(pc::video::cell_address(col - 1, row - 1)); }
byte cell_attr(int col, int row) { return pc::memory::read8(pc::video::cell_address(col - 1, row - 1) + 1); }

unsigned long bells() { return pc::terminal::bells(); }

std::vector<std::string> reports_after_exit() { return pc::machine::reports(); }

}  // namespace pc::testing
