// The BIOS keyboard: the type-ahead buffer in the BIOS data area, filled
// from the host (the terminal, a byte stream on stdin, or a test's script).
#pragma once

#include <cstdint>
#include <functional>

namespace pc::keyboard {

// Where a host key comes from: a plain byte or character (a byte on a pipe,
// or a character ncurses decoded), or an ncurses function key code.
enum class Input { Byte, Curses };

// The BIOS code (scan code << 8 | character) of a host key; 0 when the PC
// keyboard has no such key. Characters above 127 are taken as Unicode
// (from ncurses) or, for `raw_byte`, as a code page 437 byte; either gives
// the character code with scan code 0, as Alt+keypad entry does.
std::uint16_t translate(Input kind, int value, bool raw_byte = false);

// The BIOS code of Alt held with a key (`key` a code from translate): Alt
// and a letter, digit, punctuation key, Space, Backspace, Enter, Tab, ESC,
// a cursor key or F1-F12. Terminals send Alt+key as ESC and the key. 0 when
// the PC keyboard has no such combination (a character it has no key for).
std::uint16_t with_alt(std::uint16_t key);

// Start of a run: empty buffer, no host input (bioskey(0) then reads ESC).
void reset();

// Appends a key to the host-side queue; it enters the BIOS buffer (15 keys)
// as room is made, so nothing is lost.
void push(std::uint16_t code);

// Host input: `fd` is watched; when it is readable `read` is called to take
// in what is there (calling push) and returns false at end of input.
void attach(int fd, std::function<bool()> read);
// Reads stdin (or any descriptor) as a byte stream, one key per byte
// (host_input.cpp).
void attach_byte_stream(int fd);

}  // namespace pc::keyboard
