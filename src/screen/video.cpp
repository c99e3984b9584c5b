// Video state and screen save: where the active display page lies, the mode
// and screen size in force, the hardware cursor shape, and copies of the
// whole screen (the user's, kept for the end of the run, and snapshots that
// a caller owns).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "screen/screen_state.h"

namespace screen_state {

word screen = 0;
text_info org;
text_info dsk;
text_info this_screen;

}  // namespace screen_state

using namespace screen_state;

namespace {

constexpr word bios_data = 0x0040;
constexpr word equipment_word = 0x0010;
constexpr word active_page_byte = 0x0062;
constexpr int row_bytes = 160;

byte* screen_buffer = nullptr;
signed char screen_saved = 0;
word old_cursor = 0xFFFF;
word save_cursor = 0;
interrupt_handler old_vector = nullptr;
bool bios_switched_off = false;

// The snapshots handed out, with their sizes, so that giving one back never
// copies more than it holds; the buffers themselves are plain malloc() blocks
// the caller may also free(). A block freed that way leaves its entry, which
// the next snapshot at that address replaces.
struct SNAPSHOT {
    const byte* cells;
    std::size_t bytes;
};
std::vector<SNAPSHOT> snapshots;

SNAPSHOT* find_snapshot(const byte* cells) {
    for (SNAPSHOT& s : snapshots)
        if (s.cells == cells) return &s;
    return nullptr;
}

void note_snapshot(const byte* cells, std::size_t bytes) {
    if (SNAPSHOT* s = find_snapshot(cells))
        s->bytes = bytes;
    else
        snapshots.push_back({cells, bytes});
}

// The size recorded for a snapshot, and its entry dropped; 0 for a buffer
// that is not one.
std::size_t take_snapshot_size(const byte* cells) {
    SNAPSHOT* s = find_snapshot(cells);
    if (!s) return 0;
    std::size_t bytes = s->bytes;
    *s = snapshots.back();
    snapshots.pop_back();
    return bytes;
}

bool monochrome() { return (peek(bios_data, equipment_word) & 0x30) == 0x30; }

byte active_page() { return peekb(bios_data, active_page_byte); }

word read_cursor_shape() {
    REGS r{};
    r.h.ah = 0x03;
    r.h.bh = active_page();
    int86(0x10, &r, &r);
    return r.x.cx;
}

void set_cursor_shape(word shape) {
    REGS r{};
    r.h.ah = 0x01;
    r.h.bh = active_page();
    r.x.cx = shape;
    int86(0x10, &r, &r);
}

std::size_t screen_bytes(const text_info& t) { return std::size_t{t.screenheight} * row_bytes; }

void copy_from_video(byte* to, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) to[i] = peekb(screen, static_cast<word>(i));
}

void copy_to_video(const byte* from, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) pokeb(screen, static_cast<word>(i), from[i]);
}

}  // namespace

void set_screen_base() { screen = get_screen_base(); }

word get_screen_base() {
    word base = monochrome() ? 0xB000 : 0xB800;
    return static_cast<word>(base + active_page() * 0x100);
}

void set_screen_mode(short mode) {
    textmode(mode);
    gettextinfo(&dsk);
}

byte get_screen_mode() { return dsk.currmode; }

void get_screen_size(short* screen_height, short* screen_width) {
    if (!screen_saved) gettextinfo(&dsk);
    if (screen_height) *screen_height = dsk.screenheight;
    if (screen_width) *screen_width = dsk.screenwidth;
}

void set_border_color(byte color) {
    REGS r{};
    r.h.ah = 0x0B;
    r.h.bh = 0;
    r.h.bl = color;
    int86(0x10, &r, &r);
}

word cursor(CURSOR_TYPE type) {
    if (old_cursor == 0xFFFF) old_cursor = read_cursor_shape();
    switch (type) {
    case CURSOR_LINE: set_cursor_shape(monochrome() ? 0x0B0D : 0x0507); break;
    case CURSOR_BLOK: set_cursor_shape(monochrome() ? 0x000D : 0x0007); break;
    case CURSOR_OFF: set_cursor_shape(0x3030); break;
    case CURSOR_OLD: set_cursor_shape(old_cursor); break;
    case CURSOR_GET: save_cursor = read_cursor_shape(); return save_cursor;
    case CURSOR_PUT: set_cursor_shape(save_cursor); break;
    default: break;
    }
    return static_cast<word>(type);
}

void puttextinfo(text_info* t) {
    window(t->winleft, t->wintop, t->winright, t->winbottom);
    gotoxy(t->curx, t->cury);
    textattr(t->attribute);
}

// A second save before the restore replaces the earlier copy and frees it.
// The console state of the copy is kept only together with the copy, so a
// restore always matches the buffer it writes back.
short save_screen() {
    cursor(CURSOR_GET);
    text_info now;
    gettextinfo(&now);
    dsk = now;
    set_screen_base();
    byte* copy = static_cast<byte*>(std::malloc(screen_bytes(now)));
    if (!copy) return 0;
    copy_from_video(copy, screen_bytes(now));
    std::free(screen_buffer);
    screen_buffer = copy;
    org = now;
    screen_saved = 1;
    return 1;
}

void restore_screen() {
    if (!screen_saved) return;
    textmode(org.currmode);
    textattr(org.normattr);
    cursor(CURSOR_OLD);
    gotoxy(org.curx, org.cury);
    copy_to_video(screen_buffer, screen_bytes(org));
    std::free(screen_buffer);
    screen_buffer = nullptr;
    screen_saved = 0;
}

byte* save_this_screen() {
    if (!screen_saved) set_screen_base();
    gettextinfo(&this_screen);
    std::size_t bytes = screen_bytes(this_screen);
    auto* cells = static_cast<byte*>(std::malloc(bytes));
    if (!cells) return nullptr;
    copy_from_video(cells, bytes);
    note_snapshot(cells, bytes);
    return cells;
}

void restore_this_screen(byte* p_screen) {
    if (!p_screen) return;
    gotoxy(this_screen.curx, this_screen.cury);
    std::size_t bytes = std::min(screen_bytes(this_screen), take_snapshot_size(p_screen));
    copy_to_video(p_screen, bytes);
    std::free(p_screen);
}

// The handler does nothing: while it is installed every video BIOS request
// returns at once with the registers as they were.
void bios_0x10() {}

// Switching off twice keeps the vector found the first time, so switching on
// again always brings the video BIOS back.
void disable_bios_0x10() {
    if (bios_switched_off) return;
    old_vector = getvect(0x10);
    setvect(0x10, bios_0x10);
    bios_switched_off = true;
}

void enable_bios_0x10() {
    if (!bios_switched_off) return;
    setvect(0x10, old_vector);
    bios_switched_off = false;
}

namespace screen_state {

void video_reset() {
    std::free(screen_buffer);
    screen_buffer = nullptr;
    screen_saved = 0;
    snapshots.clear();
    screen = 0;
    org = dsk = this_screen = text_info{};
    old_cursor = 0xFFFF;
    save_cursor = 0;
    old_vector = nullptr;
    bios_switched_off = false;
}

void screen_library_reset() {
    help_reset();
    menu_reset();
    desktop_reset();
    windowbox_reset();
    video_reset();
}

}  // namespace screen_state
