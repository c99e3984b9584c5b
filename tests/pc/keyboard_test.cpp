// The key table and the BIOS keyboard service.
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "pc/testing.h"

#include "host_fd.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using pc::keyboard::Input;
using pc::keyboard::translate;
using pc::keyboard::with_alt;

struct KeyCase {
    Input kind;
    int value;
    int bios;
    const char* name;
};

// What a PC keyboard gives for each key, against what the host reports.
const KeyCase key_cases[] = {
    {Input::Byte, 27, 0x011B, "ESC"},
    {Input::Byte, 13, 0x1C0D, "Enter"},
    {Input::Byte, 8, 0x0E08, "Backspace (8)"},
    {Input::Byte, 127, 0x0E08, "Backspace (127)"},
    {Input::Byte, 9, 0x0F09, "Tab"},
    {Input::Byte, 3, 0x2E03, "Ctrl+C"},
    {Input::Byte, 19, 0x1F13, "Ctrl+S"},
    {Input::Byte, 17, 0x1011, "Ctrl+Q"},
    {Input::Byte, 1, 0x1E01, "Ctrl+A"},
    {Input::Byte, 26, 0x2C1A, "Ctrl+Z"},
    {Input::Byte, 10, 0x240A, "Ctrl+J"},
    {Input::Byte, 'a', 0x1E61, "a"},
    {Input::Byte, 'A', 0x1E41, "A"},
    {Input::Byte, 'q', 0x1071, "q"},
    {Input::Byte, 'm', 0x326D, "m"},
    {Input::Byte, 'Z', 0x2C5A, "Z"},
    {Input::Byte, '1', 0x0231, "1"},
    {Input::Byte, '0', 0x0B30, "0"},
    {Input::Byte, '9', 0x0A39, "9"},
    {Input::Byte, ' ', 0x3920, "space"},
    {Input::Byte, '/', 0x352F, "/"},
    {Input::Byte, '?', 0x353F, "?"},
    {Input::Curses, KEY_F(1), 0x3B00, "F1"},
    {Input::Curses, KEY_F(10), 0x4400, "F10"},
    {Input::Curses, KEY_F(11), 0x8500, "F11"},
    {Input::Curses, KEY_F(12), 0x8600, "F12"},
    {Input::Curses, KEY_UP, 0x4800, "Up"},
    {Input::Curses, KEY_DOWN, 0x5000, "Down"},
    {Input::Curses, KEY_LEFT, 0x4B00, "Left"},
    {Input::Curses, KEY_RIGHT, 0x4D00, "Right"},
    {Input::Curses, KEY_BACKSPACE, 0x0E08, "Backspace key"},
    {Input::Curses, KEY_ENTER, 0x1C0D, "keypad Enter"},
    {Input::Curses, KEY_DC, 0x5300, "Delete"},
};

TEST(KeyTable, HostKeysGivePcCodes) {
    for (const KeyCase& c : key_cases)
        EXPECT_EQ(translate(c.kind, c.value), c.bios) << c.name;
}

TEST(KeyTable, EveryControlLetterCarriesItsLettersScanCode) {
    for (int ch = 'a'; ch <= 'z'; ++ch) {
        int ctrl = ch - 'a' + 1;
        if (ctrl == 8 || ctrl == 9 || ctrl == 13) continue;  // Backspace, Tab, Enter
        EXPECT_EQ(translate(Input::Byte, ctrl), (translate(Input::Byte, ch) & 0xFF00) | ctrl) << char(ch);
    }
}

TEST(KeyTable, FunctionKeysCarryTheirScanCodesAndNoCharacter) {
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(translate(Input::Curses, KEY_F(n)), (0x3A + n) << 8) << "F" << n;
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(translate(Input::Curses, KEY_F(12 + n)), (0x53 + n) << 8) << "Shift+F" << n;
        EXPECT_EQ(translate(Input::Curses, KEY_F(24 + n)), (0x5D + n) << 8) << "Ctrl+F" << n;
    }
}

TEST(KeyTable, EveryPrintableAsciiByteIsAKeyWithItsCharacter) {
    for (int ch = 32; ch < 127; ++ch) {
        int code = translate(Input::Byte, ch);
        EXPECT_EQ(code & 0xFF, ch);
        EXPECT_NE(code >> 8, 0) << char(ch);
    }
}

TEST(KeyTable, CharactersBeyondAsciiAndUnknownKeys) {
    EXPECT_EQ(translate(Input::Byte, 0xFC), 0x0081);         // u-umlaut from ncurses: CP437 0x81
    EXPECT_EQ(translate(Input::Byte, 0x81, true), 0x0081);   // the same as a raw byte
    EXPECT_EQ(translate(Input::Byte, 0x4E00), 0);            // no CP437 character
    EXPECT_EQ(translate(Input::Curses, KEY_MOUSE), 0);       // no PC key
    // A character value equal to an ncurses key code is still a character.
    EXPECT_EQ(translate(Input::Byte, KEY_UP), 0);
}

// Alt with a key as the BIOS reports it: the key's scan code with character
// 0, except where Alt gives keys codes of their own.
TEST(KeyTable, AltWithAKeyGivesTheBiosAltCodes) {
    struct Case {
        Input kind;
        int value;
        std::uint16_t bios;
        const char* name;
    };
    const Case cases[] = {
        {Input::Byte, 'a', 0x1E00, "Alt+A"},
        {Input::Byte, 'A', 0x1E00, "Alt+Shift+A"},
        {Input::Byte, 'z', 0x2C00, "Alt+Z"},
        {Input::Byte, '1', 0x7800, "Alt+1"},
        {Input::Byte, '9', 0x8000, "Alt+9"},
        {Input::Byte, '0', 0x8100, "Alt+0"},
        {Input::Byte, '-', 0x8200, "Alt+-"},
        {Input::Byte, '=', 0x8300, "Alt+="},
        {Input::Byte, '[', 0x1A00, "Alt+["},
        {Input::Byte, ';', 0x2700, "Alt+;"},
        {Input::Byte, '/', 0x3500, "Alt+/"},
        {Input::Byte, ' ', 0x3920, "Alt+Space"},
        {Input::Byte, 9, 0xA500, "Alt+Tab"},
        {Input::Byte, 127, 0x0E00, "Alt+Backspace"},
        {Input::Byte, 13, 0x1C00, "Alt+Enter"},
        {Input::Byte, 27, 0x0100, "Alt+ESC"},
        {Input::Curses, KEY_F(1), 0x6800, "Alt+F1"},
        {Input::Curses, KEY_F(10), 0x7100, "Alt+F10"},
        {Input::Curses, KEY_F(12), 0x8C00, "Alt+F12"},
        {Input::Curses, KEY_UP, 0x9800, "Alt+Up"},
        {Input::Curses, KEY_HOME, 0x9700, "Alt+Home"},
        {Input::Curses, KEY_DC, 0xA300, "Alt+Delete"},
        {Input::Byte, 0xFC, 0, "Alt+u-umlaut: no such key"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_alt(translate(c.kind, c.value)), c.bios) << c.name;
    // xterm reports Alt+F1..F12 as F49..F60 itself.
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(translate(Input::Curses, KEY_F(48 + n)), with_alt(translate(Input::Curses, KEY_F(n)))) << n;
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override { pc::testing::power_on_headless(); }
};

TEST_F(Keyboard, PeekTakeAndEmptyScript) {
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(bioskey(1), 0);
    pc::testing::push_keys({0x3B00, 0x1C0D});
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(bioskey(1), 0x3B00);
    EXPECT_EQ(bioskey(1), 0x3B00);  // peeking does not take it
    EXPECT_EQ(bioskey(0), 0x3B00);
    EXPECT_EQ(bioskey(0), 0x1C0D);
    EXPECT_EQ(kbhit(), 0);
    // Nothing left: a blocking read is ESC, never a hang.
    EXPECT_EQ(bioskey(0), 0x011B);
    EXPECT_EQ(bioskey(0), 0x011B);
}

TEST_F(Keyboard, MoreKeysThanTheBiosBufferHoldsAreAllDelivered) {
    for (int i = 0; i < 40; ++i) pc::testing::push_key(0x1E61 + i);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(bioskey(0), 0x1E61 + i) << i;
    EXPECT_EQ(kbhit(), 0);
}

TEST_F(Keyboard, KeysLiveInTheBiosDataAreaBuffer) {
    pc::testing::push_key(0x2E03);
    ASSERT_NE(kbhit(), 0);
    word head = peek(0x40, 0x1A);
    EXPECT_NE(head, peek(0x40, 0x1C));
    EXPECT_EQ(peek(0x40, head), 0x2E03);
    bioskey(0);
    EXPECT_EQ(peek(0x40, 0x1A), peek(0x40, 0x1C));
}

TEST_F(Keyboard, TextIsTypedThroughTheTable) {
    pc::testing::push_text("A1\r");
    EXPECT_EQ(bioskey(0), 0x1E41);
    EXPECT_EQ(bioskey(0), 0x0231);
    EXPECT_EQ(bioskey(0), 0x1C0D);
}

TEST_F(Keyboard, ByteStreamEndsInEscape) {
    auto p = test_host::make_pipe();
    test_host::write_all(p.write_end, "x\x1b\x03");
    test_host::close_fd(p.write_end);
    pc::keyboard::attach_byte_stream(p.read_end);
    EXPECT_EQ(bioskey(0), 0x2D78);
    EXPECT_EQ(bioskey(0), 0x011B);
    EXPECT_EQ(bioskey(0), 0x2E03);
    EXPECT_EQ(kbhit(), 0);          // end of input: no key
    EXPECT_EQ(bioskey(0), 0x011B);  // and every later wait reads ESC
    test_host::close_fd(p.read_end);
}

TEST_F(Keyboard, BlockingReadWaitsForInputWithoutPolling) {
    auto p = test_host::make_pipe();
    pc::keyboard::attach_byte_stream(p.read_end);
    test_host::write_after(p.write_end, "k", 100);
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    EXPECT_EQ(bioskey(0), 0x256B);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    // A spinning wait would use about as much CPU as wall time.
    EXPECT_LT(double(std::clock() - cpu) / CLOCKS_PER_SEC, 0.05);
    test_host::close_fd(p.read_end);
    test_host::close_fd(p.write_end);
}

TEST_F(Keyboard, IdleKbhitWakesAtOnceOnInput) {
    auto p = test_host::make_pipe();
    pc::keyboard::attach_byte_stream(p.read_end);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(kbhit(), 0);  // now idle: polls sleep
    test_host::write_after(p.write_end, "z", 30);
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    while (!kbhit()) {
    }
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(45));  // woken by the byte, not a 20 ms tick late
    EXPECT_LT(double(std::clock() - cpu) / CLOCKS_PER_SEC, 0.01);
    EXPECT_EQ(bioskey(0), 0x2C7A);
    test_host::close_fd(p.read_end);
    test_host::close_fd(p.write_end);
}

TEST_F(Keyboard, BusyKbhitDoesNotSleep) {
    // A loader calls kbhit once per byte while it works: screen output
    // between the calls keeps every call immediate.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        pokeb(0xB800, 0, static_cast<byte>(i));
        EXPECT_EQ(kbhit(), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
