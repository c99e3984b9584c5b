// BIOS keyboard service (interrupt 16h functions 00h-02h) over the BIOS
// data area's type-ahead buffer: 16 words at 0040:001E, head and tail
// offsets at 0040:001A and 0040:001C, one slot always free.
//
// Idle detection: kbhit() is called in tight loops (once per byte a loader
// sends, and by chat mode between serial reads). Only when several calls in
// a row saw no key and no activity at all (serial, output, video memory)
// does a call sleep, for 20 ms at most (idle_wait), in the service loop's
// poll(): a key, a serial byte or a source deadline ends the sleep at once.
#include "pc/keyboard.h"

#include "pc/pc.h"

#include "pc/cp437.h"
#include "pc/events.h"
#include "pc/memory.h"
#include "pc/vectors.h"

#include <curses.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <deque>

namespace pc::keyboard {
namespace {

struct KeyRow {
    Input kind;
    int value;
    word bios;
};

// The one map from what the host reports to PC key codes. Bytes a terminal
// cannot tell apart are decided here once: 27 ESC, 9 Tab, 13 Enter, 8 and
// 127 Backspace; 10 is Ctrl+J.
constexpr std::array key_table = std::to_array<KeyRow>({
    {Input::Byte, 27, 0x011B},  // ESC (also what a lone ESC sends)
    {Input::Byte, 9, 0x0F09},  // Tab (also Ctrl+I)
    {Input::Byte, 13, 0x1C0D},  // Enter (also Ctrl+M)
    {Input::Byte, 8, 0x0E08},  // Backspace (also Ctrl+H)
    {Input::Byte, 127, 0x0E08},  // Backspace as most terminals send it
    {Input::Byte, 0, 0x0300},  // Ctrl+@ (Ctrl+2)
    {Input::Byte, 1, 0x1E01},  // Ctrl+A
    {Input::Byte, 2, 0x3002},  // Ctrl+B
    {Input::Byte, 3, 0x2E03},  // Ctrl+C
    {Input::Byte, 4, 0x2004},  // Ctrl+D
    {Input::Byte, 5, 0x1205},  // Ctrl+E
    {Input::Byte, 6, 0x2106},  // Ctrl+F
    {Input::Byte, 7, 0x2207},  // Ctrl+G
    {Input::Byte, 10, 0x240A},  // Ctrl+J
    {Input::Byte, 11, 0x250B},  // Ctrl+K
    {Input::Byte, 12, 0x260C},  // Ctrl+L
    {Input::Byte, 14, 0x310E},  // Ctrl+N
    {Input::Byte, 15, 0x180F},  // Ctrl+O
    {Input::Byte, 16, 0x1910},  // Ctrl+P
    {Input::Byte, 17, 0x1011},  // Ctrl+Q
    {Input::Byte, 18, 0x1312},  // Ctrl+R
    {Input::Byte, 19, 0x1F13},  // Ctrl+S
    {Input::Byte, 20, 0x1414},  // Ctrl+T
    {Input::Byte, 21, 0x1615},  // Ctrl+U
    {Input::Byte, 22, 0x2F16},  // Ctrl+V
    {Input::Byte, 23, 0x1117},  // Ctrl+W
    {Input::Byte, 24, 0x2D18},  // Ctrl+X
    {Input::Byte, 25, 0x1519},  // Ctrl+Y
    {Input::Byte, 26, 0x2C1A},  // Ctrl+Z
    {Input::Byte, 28, 0x2B1C},  // Ctrl+backslash
    {Input::Byte, 29, 0x1B1D},  // Ctrl+]
    {Input::Byte, 30, 0x071E},  // Ctrl+^ (Ctrl+6)
    {Input::Byte, 31, 0x0C1F},  // Ctrl+_ (Ctrl+-)
    {Input::Byte, ' ', 0x3920},
    {Input::Byte, '!', 0x0221},
    {Input::Byte, '"', 0x2822},
    {Input::Byte, '#', 0x0423},
    {Input::Byte, '$', 0x0524},
    {Input::Byte, '%', 0x0625},
    {Input::Byte, '&', 0x0826},
    {Input::Byte, '\'', 0x2827},
    {Input::Byte, '(', 0x0A28},
    {Input::Byte, ')', 0x0B29},
    {Input::Byte, '*', 0x092A},
    {Input::Byte, '+', 0x0D2B},
    {Input::Byte, ',', 0x332C},
    {Input::Byte, '-', 0x0C2D},
    {Input::Byte, '.', 0x342E},
    {Input::Byte, '/', 0x352F},
    {Input::Byte, '0', 0x0B30},
    {Input::Byte, '1', 0x0231},
    {Input::Byte, '2', 0x0332},
    {Input::Byte, '3', 0x0433},
    {Input::Byte, '4', 0x0534},
    {Input::Byte, '5', 0x0635},
    {Input::Byte, '6', 0x0736},
    {Input::Byte, '7', 0x0837},
    {Input::Byte, '8', 0x0938},
    {Input::Byte, '9', 0x0A39},
    {Input::Byte, ':', 0x273A},
    {Input::Byte, ';', 0x273B},
    {Input::Byte, '<', 0x333C},
    {Input::Byte, '=', 0x0D3D},
    {Input::Byte, '>', 0x343E},
    {Input::Byte, '?', 0x353F},
    {Input::Byte, '@', 0x0340},
    {Input::Byte, 'A', 0x1E41},
    {Input::Byte, 'B', 0x3042},
    {Input::Byte, 'C', 0x2E43},
    {Input::Byte, 'D', 0x2044},
    {Input::Byte, 'E', 0x1245},
    {Input::Byte, 'F', 0x2146},
    {Input::Byte, 'G', 0x2247},
    {Input::Byte, 'H', 0x2348},
    {Input::Byte, 'I', 0x1749},
    {Input::Byte, 'J', 0x244A},
    {Input::Byte, 'K', 0x254B},
    {Input::Byte, 'L', 0x264C},
    {Input::Byte, 'M', 0x324D},
    {Input::Byte, 'N', 0x314E},
    {Input::Byte, 'O', 0x184F},
    {Input::Byte, 'P', 0x1950},
    {Input::Byte, 'Q', 0x1051},
    {Input::Byte, 'R', 0x1352},
    {Input::Byte, 'S', 0x1F53},
    {Input::Byte, 'T', 0x1454},
    {Input::Byte, 'U', 0x1655},
    {Input::Byte, 'V', 0x2F56},
    {Input::Byte, 'W', 0x1157},
    {Input::Byte, 'X', 0x2D58},
    {Input::Byte, 'Y', 0x1559},
    {Input::Byte, 'Z', 0x2C5A},
    {Input::Byte, '[', 0x1A5B},
    {Input::Byte, '\\', 0x2B5C},
    {Input::Byte, ']', 0x1B5D},
    {Input::Byte, '^', 0x075E},
    {Input::Byte, '_', 0x0C5F},
    {Input::Byte, '`', 0x2960},
    {Input::Byte, 'a', 0x1E61},
    {Input::Byte, 'b', 0x3062},
    {Input::Byte, 'c', 0x2E63},
    {Input::Byte, 'd', 0x2064},
    {Input::Byte, 'e', 0x1265},
    {Input::Byte, 'f', 0x2166},
    {Input::Byte, 'g', 0x2267},
    {Input::Byte, 'h', 0x2368},
    {Input::Byte, 'i', 0x1769},
    {Input::Byte, 'j', 0x246A},
    {Input::Byte, 'k', 0x256B},
    {Input::Byte, 'l', 0x266C},
    {Input::Byte, 'm', 0x326D},
    {Input::Byte, 'n', 0x316E},
    {Input::Byte, 'o', 0x186F},
    {Input::Byte, 'p', 0x1970},
    {Input::Byte, 'q', 0x1071},
    {Input::Byte, 'r', 0x1372},
    {Input::Byte, 's', 0x1F73},
    {Input::Byte, 't', 0x1474},
    {Input::Byte, 'u', 0x1675},
    {Input::Byte, 'v', 0x2F76},
    {Input::Byte, 'w', 0x1177},
    {Input::Byte, 'x', 0x2D78},
    {Input::Byte, 'y', 0x1579},
    {Input::Byte, 'z', 0x2C7A},
    {Input::Byte, '{', 0x1A7B},
    {Input::Byte, '|', 0x2B7C},
    {Input::Byte, '}', 0x1B7D},
    {Input::Byte, '~', 0x297E},
    {Input::Curses, KEY_UP, 0x4800},  // Up
    {Input::Curses, KEY_DOWN, 0x5000},  // Down
    {Input::Curses, KEY_LEFT, 0x4B00},  // Left
    {Input::Curses, KEY_RIGHT, 0x4D00},  // Right
    {Input::Curses, KEY_HOME, 0x4700},  // Home
    {Input::Curses, KEY_END, 0x4F00},  // End
    {Input::Curses, KEY_PPAGE, 0x4900},  // Page Up
    {Input::Curses, KEY_NPAGE, 0x5100},  // Page Down
    {Input::Curses, KEY_IC, 0x5200},  // Insert
    {Input::Curses, KEY_DC, 0x5300},  // Delete
    {Input::Curses, KEY_BACKSPACE, 0x0E08},  // Backspace
    {Input::Curses, KEY_ENTER, 0x1C0D},  // keypad Enter
    {Input::Curses, KEY_BTAB, 0x0F00},  // Shift+Tab
    {Input::Curses, KEY_B2, 0x4C00},  // keypad 5
    {Input::Curses, KEY_A1, 0x4700},  // keypad Home
    {Input::Curses, KEY_A3, 0x4900},  // keypad Page Up
    {Input::Curses, KEY_C1, 0x4F00},  // keypad End
    {Input::Curses, KEY_C3, 0x5100},  // keypad Page Down
    {Input::Curses, KEY_SHOME, 0x4700},  // Shift+Home
    {Input::Curses, KEY_SEND, 0x4F00},  // Shift+End
    {Input::Curses, KEY_SLEFT, 0x4B00},  // Shift+Left
    {Input::Curses, KEY_SRIGHT, 0x4D00},  // Shift+Right
    {Input::Curses, KEY_SR, 0x4800},  // Shift+Up
    {Input::Curses, KEY_SF, 0x5000},  // Shift+Down
    {Input::Curses, KEY_F(1), 0x3B00},  // F1
    {Input::Curses, KEY_F(2), 0x3C00},  // F2
    {Input::Curses, KEY_F(3), 0x3D00},  // F3
    {Input::Curses, KEY_F(4), 0x3E00},  // F4
    {Input::Curses, KEY_F(5), 0x3F00},  // F5
    {Input::Curses, KEY_F(6), 0x4000},  // F6
    {Input::Curses, KEY_F(7), 0x4100},  // F7
    {Input::Curses, KEY_F(8), 0x4200},  // F8
    {Input::Curses, KEY_F(9), 0x4300},  // F9
    {Input::Curses, KEY_F(10), 0x4400},  // F10
    {Input::Curses, KEY_F(11), 0x8500},  // F11
    {Input::Curses, KEY_F(12), 0x8600},  // F12
    {Input::Curses, KEY_F(13), 0x5400},  // Shift+F1
    {Input::Curses, KEY_F(14), 0x5500},  // Shift+F2
    {Input::Curses, KEY_F(15), 0x5600},  // Shift+F3
    {Input::Curses, KEY_F(16), 0x5700},  // Shift+F4
    {Input::Curses, KEY_F(17), 0x5800},  // Shift+F5
    {Input::Curses, KEY_F(18), 0x5900},  // Shift+F6
    {Input::Curses, KEY_F(19), 0x5A00},  // Shift+F7
    {Input::Curses, KEY_F(20), 0x5B00},  // Shift+F8
    {Input::Curses, KEY_F(21), 0x5C00},  // Shift+F9
    {Input::Curses, KEY_F(22), 0x5D00},  // Shift+F10
    {Input::Curses, KEY_F(23), 0x8700},  // Shift+F11
    {Input::Curses, KEY_F(24), 0x8800},  // Shift+F12
    {Input::Curses, KEY_F(25), 0x5E00},  // Ctrl+F1
    {Input::Curses, KEY_F(26), 0x5F00},  // Ctrl+F2
    {Input::Curses, KEY_F(27), 0x6000},  // Ctrl+F3
    {Input::Curses, KEY_F(28), 0x6100},  // Ctrl+F4
    {Input::Curses, KEY_F(29), 0x6200},  // Ctrl+F5
    {Input::Curses, KEY_F(30), 0x6300},  // Ctrl+F6
    {Input::Curses, KEY_F(31), 0x6400},  // Ctrl+F7
    {Input::Curses, KEY_F(32), 0x6500},  // Ctrl+F8
    {Input::Curses, KEY_F(33), 0x6600},  // Ctrl+F9
    {Input::Curses, KEY_F(34), 0x6700},  // Ctrl+F10
    {Input::Curses, KEY_F(35), 0x8900},  // Ctrl+F11
    {Input::Curses, KEY_F(36), 0x8A00},  // Ctrl+F12
    {Input::Curses, KEY_F(49), 0x6800},  // Alt+F1 (xterm's F49..F60)
    {Input::Curses, KEY_F(50), 0x6900},  // Alt+F2
    {Input::Curses, KEY_F(51), 0x6A00},  // Alt+F3
    {Input::Curses, KEY_F(52), 0x6B00},  // Alt+F4
    {Input::Curses, KEY_F(53), 0x6C00},  // Alt+F5
    {Input::Curses, KEY_F(54), 0x6D00},  // Alt+F6
    {Input::Curses, KEY_F(55), 0x6E00},  // Alt+F7
    {Input::Curses, KEY_F(56), 0x6F00},  // Alt+F8
    {Input::Curses, KEY_F(57), 0x7000},  // Alt+F9
    {Input::Curses, KEY_F(58), 0x7100},  // Alt+F10
    {Input::Curses, KEY_F(59), 0x8B00},  // Alt+F11
    {Input::Curses, KEY_F(60), 0x8C00},  // Alt+F12
});
static_assert(key_table.size() == 200);

// Alt changes a key's scan code in these ranges (a run of keys moves by
// `add`); any other key keeps its scan code with character 0, as Alt+A
// gives 0x1E00.
struct AltRow {
    byte first, last;  // scan codes
    int add;
};
constexpr std::array alt_table = std::to_array<AltRow>({
    {0x02, 0x0D, 0x76},  // 1..9, 0, -, = : 0x78..0x83
    {0x0F, 0x0F, 0x96},  // Tab: 0xA5
    {0x3B, 0x44, 0x2D},  // F1..F10: 0x68..0x71
    {0x85, 0x86, 0x06},  // F11, F12: 0x8B, 0x8C
    {0x47, 0x53, 0x50},  // Home, Up, Page Up, Left, Right, End, Down, Page Down, Insert, Delete: 0x97..0xA3
});
static_assert(alt_table.size() == 5);
constexpr word space = 0x3920;  // Alt+Space is Space

constexpr std::uint16_t head_slot = 0x1A;
constexpr std::uint16_t tail_slot = 0x1C;
constexpr std::uint16_t buffer_first = 0x1E;
constexpr std::uint16_t buffer_end = 0x3E;
constexpr std::uint16_t shift_flags = 0x17;
constexpr word esc = 0x011B;
// Polls with nothing happening before kbhit() may sleep, and how long.
constexpr int idle_polls_before_wait = 8;
constexpr auto idle_wait = std::chrono::milliseconds(20);

std::deque<word> pending;
int source_id = 0;
int input_fd = -1;
std::function<bool()> reader;
bool input_open = false;

// Host input is looked for when a wait found the descriptor ready, right
// after a read that took something (more may follow), and otherwise every
// few milliseconds for a program that never waits: not with a poll() on
// every service pass, which a load makes thousands of times a second.
bool input_ready = false;
events::time_point next_input_look{};
constexpr auto input_look_interval = std::chrono::milliseconds(5);

int idle_polls = 0;
unsigned long last_activity = 0;
unsigned long last_video = 0;

using pc::memory::bda_read16;
using pc::memory::bda_write16;

std::uint16_t next_slot(std::uint16_t slot) { return slot + 2 == buffer_end ? buffer_first : slot + 2; }
bool buffer_empty() { return bda_read16(head_slot) == bda_read16(tail_slot); }
bool buffer_full() { return next_slot(bda_read16(tail_slot)) == bda_read16(head_slot); }

void buffer_put(word code) {
    std::uint16_t tail = bda_read16(tail_slot);
    bda_write16(tail, code);
    bda_write16(tail_slot, next_slot(tail));
}

word buffer_peek() { return bda_read16(bda_read16(head_slot)); }

word buffer_take() {
    std::uint16_t head = bda_read16(head_slot);
    word code = bda_read16(head);
    bda_write16(head_slot, next_slot(head));
    return code;
}

void init_buffer() {
    bda_write16(head_slot, buffer_first);
    bda_write16(tail_slot, buffer_first);
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void close_input() {
    input_open = false;
    input_fd = -1;
    reader = nullptr;
}

// Takes host input in while the host-side queue is empty, then moves keys
// into the BIOS buffer while it has room.
bool input_may_be_there(events::time_point now) {
    if (!input_ready && now < next_input_look) return false;
    input_ready = false;
    next_input_look = now + input_look_interval;
    return readable(input_fd);
}

void service_keys(events::time_point now) {
    if (input_open && pending.empty() && input_may_be_there(now)) {
        if (reader())
            input_ready = true;
        else
            close_input();
    }
    while (!pending.empty() && !buffer_full()) {
        buffer_put(pending.front());
        pending.pop_front();
    }
}

int wanted_fd() { return input_open && pending.empty() ? input_fd : -1; }

// The buffer's head, servicing first; false when nothing is waiting.
bool key_waiting() {
    events::service();
    return !buffer_empty();
}

bool really_idle() {
    unsigned long activity = events::activity();
    unsigned long video = pc::memory::video_generation();
    if (activity != last_activity || video != last_video) {
        last_activity = activity;
        last_video = video;
        idle_polls = 0;
        return false;
    }
    return ++idle_polls >= idle_polls_before_wait;
}

}  // namespace

word translate(Input kind, int value, bool raw_byte) {
    for (const KeyRow& row : key_table)
        if (row.kind == kind && row.value == value) return row.bios;
    if (kind != Input::Byte || value < 0x80) return 0;
    if (raw_byte) return value <= 0xFF ? static_cast<word>(value) : 0;
    int code = pc::cp437::from_unicode(static_cast<char32_t>(value));
    return code > 0 ? static_cast<word>(code) : 0;
}

word with_alt(word key) {
    int scan = key >> 8;
    if (scan == 0) return 0;
    if (key == space) return space;
    for (const AltRow& row : alt_table)
        if (scan >= row.first && scan <= row.last) return static_cast<word>((scan + row.add) << 8);
    return static_cast<word>(scan << 8);
}

void reset() {
    pending.clear();
    close_input();
    init_buffer();
    pc::memory::bda_write8(shift_flags, 0);
    idle_polls = 0;
    if (source_id) events::remove(source_id);
    source_id = events::add({wanted_fd, service_keys, [] { return events::never; }});
    events::on_ready(source_id, [] { input_ready = true; });
    input_ready = true;
}

void push(word code) { pending.push_back(code); }

void attach(int fd, std::function<bool()> read) {
    input_fd = fd;
    reader = std::move(read);
    input_open = fd >= 0;
    input_ready = true;
}

}  // namespace pc::keyboard

using namespace pc::keyboard;

int bioskey(int cmd) {
    switch (cmd) {
    case 0:
        while (!key_waiting()) {
            if (!input_open && pending.empty()) return esc;
            pc::vectors::idle();
            if (key_waiting()) break;
            pc::events::wait_for_event(pc::events::never);
        }
        idle_polls = 0;
        pc::events::note_activity();
        return buffer_take();
    case 1: return key_waiting() ? buffer_peek() : 0;
    case 2: pc::events::service(); return pc::memory::bda_read8(shift_flags);
    default: return 0;
    }
}

int kbhit() {
    pc::vectors::idle();
    if (key_waiting()) return 1;
    if (!really_idle()) return 0;
    pc::events::wait_for_event(pc::events::clock::now() + idle_wait);
    return buffer_empty() ? 0 : 1;
}
