// The credits screen shown at the start of every run. Its text is kept in the
// program scrambled, so that it cannot be read or patched with a plain text
// search: the scrambling is done by the compiler, and only the scrambled
// bytes end up in the binary.
#include <cstddef>

#include "screen/screen.h"
#include "varnok/varnok.h"

namespace {

// A string literal as a template argument.
template <std::size_t N>
struct PLAIN {
    char s[N];
    consteval PLAIN(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = text[i];
    }
};

template <std::size_t N>
struct STORED {
    byte b[N];
};

// A comma is stored as itself; every other character is shifted back by the
// offset. A character that would come out as a comma or a zero byte cannot
// be stored: the throw makes the table fail to compile.
constexpr byte scramble_char(char c) {
    if (c == ',') return ',';
    byte s = static_cast<byte>(static_cast<byte>(c) - CREDITS_OFFSET);
    if (s == 0 || s == ',') throw "credits character cannot be stored";
    return s;
}

template <PLAIN P>
constexpr STORED<sizeof P.s> scrambled = [] {
    STORED<sizeof P.s> out{};
    for (std::size_t i = 0; i + 1 < sizeof P.s; ++i) out.b[i] = scramble_char(P.s[i]);
    return out;
}();

constexpr byte credits_end[] = {CREDITS_END, 0};

}  // namespace

// Line breaks are the escape pairs backslash-r and backslash-n inside the
// text; nothing is written between entries.
constexpr const byte* const profit_screen[CREDITS_ENTRIES] = {
    scrambled<"\\r\\n">.b,
    scrambled<"                varnok  -  a 68HC11 downloader for Linux\\r\\n\\r\\n">.b,
    scrambled<"   varnok loads a boot program into a 68HC11 that was reset in its\\r\\n">.b,
    scrambled<"   special bootstrap mode, then, through that boot program, a user\\r\\n">.b,
    scrambled<"   program at 9600 or 19200 baud. Afterwards the screen can serve as\\r\\n">.b,
    scrambled<"   a plain terminal on the serial line.\\r\\n\\r\\n">.b,
    scrambled<"   Boot programs are provided for an 8.0 MHz and a 4.9152 MHz crystal,\\r\\n">.b,
    scrambled<"   as S-record files together with their sources.\\r\\n\\r\\n">.b,
    scrambled<"   Run varnok with /? to see its command line, or press F1 now for\\r\\n">.b,
    scrambled<"   five pages about boot mode, wiring, memory and battery back-up.\\r\\n\\r\\n">.b,
    scrambled<"   Written by the varnok developers.">.b,
    scrambled<"\\r\\n">.b,
    scrambled<"   Free to use, copy and change">.b,
    scrambled<", without any warranty.\\r\\n">.b,
    scrambled<"   Meant for learning and small test set-ups:">.b,
    scrambled<" have fun with your 68HC11 !">.b,
    scrambled<"\\r">.b,
    scrambled<"\\n">.b,
    credits_end,
};

namespace {

constexpr bool credits_table_is_sound() {
    for (int i = 0; i + 1 < CREDITS_ENTRIES; ++i)
        if (profit_screen[i][0] == CREDITS_END) return false;
    return profit_screen[CREDITS_ENTRIES - 1][0] == CREDITS_END;
}
static_assert(credits_table_is_sound(), "only the last entry may start with the end marker");

// Writes one entry: a backslash starts an escape that the next "r" or "n"
// ends with its control character; everything in between is swallowed.
void show_credit_entry(const byte* p) {
    int tog = 0;
    for (; *p != 0; ++p) {
        byte c = *p == ',' ? *p : static_cast<byte>(*p + CREDITS_OFFSET);
        if (c == '\\') tog = 1;
        if (tog == 0) {
            cprintf("%c", c);
        } else if (c == 'r') {
            tog = 0;
            cputs("\r");
        } else if (c == 'n') {
            tog = 0;
            cputs("\n");
        }
    }
}

}  // namespace

void copy_right() {
    wprintf_bottom(" Press F1 for Help, Any other to continue ");
    for (int i = 0; profit_screen[i][0] != CREDITS_END; ++i) show_credit_entry(profit_screen[i]);
    int k = bioskey(0);
    if (k == KEY_CTRL_C) abort_run();
    if (k == 0x3B00) help();
}
