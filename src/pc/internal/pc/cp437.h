// Code page 437, the PC's character set, and how each code shows on a host
// terminal: its Unicode character in a UTF-8 locale, otherwise an ncurses
// line-drawing (ACS) character where one fits, else the nearest ASCII.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc::cp437 {

struct Glyph {
    char32_t unicode;  // shown in a UTF-8 locale
    char acs;          // ncurses ACS key letter (ACS_VLINE is 'x'...), or 0
    char ascii;        // last resort
};

// One row per code, in code order.
inline constexpr std::array<Glyph, 256> glyphs = {{
    {0x0020, 0, ' '},  // 00 blank (NUL shows as a space)
    {0x263A, 0, '@'},  // 01 white smiling face
    {0x263B, 0, '@'},  // 02 black smiling face
    {0x2665, 0, 'v'},  // 03 heart
    {0x2666, '`', '*'},  // 04 diamond
    {0x2663, 0, '*'},  // 05 club
    {0x2660, 0, '*'},  // 06 spade
    {0x2022, '~', '*'},  // 07 bullet
    {0x25D8, 0, '#'},  // 08 inverse bullet
    {0x25CB, 0, 'o'},  // 09 white circle
    {0x25D9, 0, 'o'},  // 0A inverse white circle
    {0x2642, 0, 'm'},  // 0B male sign
    {0x2640, 0, 'f'},  // 0C female sign
    {0x266A, 0, 'd'},  // 0D eighth note
    {0x266B, 0, 'd'},  // 0E beamed eighth notes
    {0x263C, 0, '*'},  // 0F sun with rays
    {0x25BA, '+', '>'},  // 10 right-pointing pointer
    {0x25C4, ',', '<'},  // 11 left-pointing pointer
    {0x2195, 0, '|'},  // 12 up down arrow
    {0x203C, 0, '!'},  // 13 double exclamation mark
    {0x00B6, 0, 'P'},  // 14 pilcrow
    {0x00A7, 0, 'S'},  // 15 section sign
    {0x25AC, 0, '-'},  // 16 black rectangle
    {0x21A8, 0, '|'},  // 17 up down arrow with base
    {0x2191, '-', '^'},  // 18 up arrow
    {0x2193, '.', 'v'},  // 19 down arrow
    {0x2192, '+', '>'},  // 1A right arrow
    {0x2190, ',', '<'},  // 1B left arrow
    {0x221F, 0, 'L'},  // 1C right angle
    {0x2194, 0, '-'},  // 1D left right arrow
    {0x25B2, '-', '^'},  // 1E up-pointing triangle
    {0x25BC, '.', 'v'},  // 1F down-pointing triangle
    {0x0020, 0, ' '},  // 20 ' '
    {0x0021, 0, '!'},  // 21 '!'
    {0x0022, 0, '"'},  // 22 '"'
    {0x0023, 0, '#'},  // 23 '#'
    {0x0024, 0, '$'},  // 24 '$'
    {0x0025, 0, '%'},  // 25 '%'
    {0x0026, 0, '&'},  // 26 '&'
    {0x0027, 0, '\''},  // 27 '\''
    {0x0028, 0, '('},  // 28 '('
    {0x0029, 0, ')'},  // 29 ')'
    {0x002A, 0, '*'},  // 2A '*'
    {0x002B, 0, '+'},  // 2B '+'
    {0x002C, 0, ','},  // 2C ','
    {0x002D, 0, '-'},  // 2D '-'
    {0x002E, 0, '.'},  // 2E '.'
    {0x002F, 0, '/'},  // 2F '/'
    {0x0030, 0, '0'},  // 30 '0'
    {0x0031, 0, '1'},  // 31 '1'
    {0x0032, 0, '2'},  // 32 '2'
    {0x0033, 0, '3'},  // 33 '3'
    {0x0034, 0, '4'},  // 34 '4'
    {0x0035, 0, '5'},  // 35 '5'
    {0x0036, 0, '6'},  // 36 '6'
    {0x0037, 0, '7'},  // 37 '7'
    {0x0038, 0, '8'},  // 38 '8'
    {0x0039, 0, '9'},  // 39 '9'
    {0x003A, 0, ':'},  // 3A ':'
    {0x003B, 0, ';'},  // 3B ';'
    {0x003C, 0, '<'},  // 3C '<'
    {0x003D, 0, '='},  // 3D '='
    {0x003E, 0, '>'},  // 3E '>'
    {0x003F, 0, '?'},  // 3F '?'
    {0x0040, 0, '@'},  // 40 '@'
    {0x0041, 0, 'A'},  // 41 'A'
    {0x0042, 0, 'B'},  // 42 'B'
    {0x0043, 0, 'C'},  // 43 'C'
    {0x0044, 0, 'D'},  // 44 'D'
    {0x0045, 0, 'E'},  // 45 'E'
    {0x0046, 0, 'F'},  // 46 'F'
    {0x0047, 0, 'G'},  // 47 'G'
    {0x0048, 0, 'H'},  // 48 'H'
    {0x0049, 0, 'I'},  // 49 'I'
    {0x004A, 0, 'J'},  // 4A 'J'
    {0x004B, 0, 'K'},  // 4B 'K'
    {0x004C, 0, 'L'},  // 4C 'L'
    {0x004D, 0, 'M'},  // 4D 'M'
    {0x004E, 0, 'N'},  // 4E 'N'
    {0x004F, 0, 'O'},  // 4F 'O'
    {0x0050, 0, 'P'},  // 50 'P'
    {0x0051, 0, 'Q'},  // 51 'Q'
    {0x0052, 0, 'R'},  // 52 'R'
    {0x0053, 0, 'S'},  // 53 'S'
    {0x0054, 0, 'T'},  // 54 'T'
    {0x0055, 0, 'U'},  // 55 'U'
    {0x0056, 0, 'V'},  // 56 'V'
    {0x0057, 0, 'W'},  // 57 'W'
    {0x0058, 0, 'X'},  // 58 'X'
    {0x0059, 0, 'Y'},  // 59 'Y'
    {0x005A, 0, 'Z'},  // 5A 'Z'
    {0x005B, 0, '['},  // 5B '['
    {0x005C, 0, '\\'},  // 5C '\\'
    {0x005D, 0, ']'},  // 5D ']'
    {0x005E, 0, '^'},  // 5E '^'
    {0x005F, 0, '_'},  // 5F '_'
    {0x0060, 0, '`'},  // 60 '`'
    {0x0061, 0, 'a'},  // 61 'a'
    {0x0062, 0, 'b'},  // 62 'b'
    {0x0063, 0, 'c'},  // 63 'c'
    {0x0064, 0, 'd'},  // 64 'd'
    {0x0065, 0, 'e'},  // 65 'e'
    {0x0066, 0, 'f'},  // 66 'f'
    {0x0067, 0, 'g'},  // 67 'g'
    {0x0068, 0, 'h'},  // 68 'h'
    {0x0069, 0, 'i'},  // 69 'i'
    {0x006A, 0, 'j'},  // 6A 'j'
    {0x006B, 0, 'k'},  // 6B 'k'
    {0x006C, 0, 'l'},  // 6C 'l'
    {0x006D, 0, 'm'},  // 6D 'm'
    {0x006E, 0, 'n'},  // 6E 'n'
    {0x006F, 0, 'o'},  // 6F 'o'
    {0x0070, 0, 'p'},  // 70 'p'
    {0x0071, 0, 'q'},  // 71 'q'
    {0x0072, 0, 'r'},  // 72 'r'
    {0x0073, 0, 's'},  // 73 's'
    {0x0074, 0, 't'},  // 74 't'
    {0x0075, 0, 'u'},  // 75 'u'
    {0x0076, 0, 'v'},  // 76 'v'
    {0x0077, 0, 'w'},  // 77 'w'
    {0x0078, 0, 'x'},  // 78 'x'
    {0x0079, 0, 'y'},  // 79 'y'
    {0x007A, 0, 'z'},  // 7A 'z'
    {0x007B, 0, '{'},  // 7B '{'
    {0x007C, 0, '|'},  // 7C '|'
    {0x007D, 0, '}'},  // 7D '}'
    {0x007E, 0, '~'},  // 7E '~'
    {0x2302, 0, '^'},  // 7F house
    {0x00C7, 0, 'C'},  // 80 C cedilla
    {0x00FC, 0, 'u'},  // 81 u diaeresis
    {0x00E9, 0, 'e'},  // 82 e acute
    {0x00E2, 0, 'a'},  // 83 a circumflex
    {0x00E4, 0, 'a'},  // 84 a diaeresis
    {0x00E0, 0, 'a'},  // 85 a grave
    {0x00E5, 0, 'a'},  // 86 a ring
    {0x00E7, 0, 'c'},  // 87 c cedilla
    {0x00EA, 0, 'e'},  // 88 e circumflex
    {0x00EB, 0, 'e'},  // 89 e diaeresis
    {0x00E8, 0, 'e'},  // 8A e grave
    {0x00EF, 0, 'i'},  // 8B i diaeresis
    {0x00EE, 0, 'i'},  // 8C i circumflex
    {0x00EC, 0, 'i'},  // 8D i grave
    {0x00C4, 0, 'A'},  // 8E A diaeresis
    {0x00C5, 0, 'A'},  // 8F A ring
    {0x00C9, 0, 'E'},  // 90 E acute
    {0x00E6, 0, 'a'},  // 91 ae
    {0x00C6, 0, 'A'},  // 92 AE
    {0x00F4, 0, 'o'},  // 93 o circumflex
    {0x00F6, 0, 'o'},  // 94 o diaeresis
    {0x00F2, 0, 'o'},  // 95 o grave
    {0x00FB, 0, 'u'},  // 96 u circumflex
    {0x00F9, 0, 'u'},  // 97 u grave
    {0x00FF, 0, 'y'},  // 98 y diaeresis
    {0x00D6, 0, 'O'},  // 99 O diaeresis
    {0x00DC, 0, 'U'},  // 9A U diaeresis
    {0x00A2, 0, 'c'},  // 9B cent
    {0x00A3, '}', 'L'},  // 9C pound
    {0x00A5, 0, 'Y'},  // 9D yen
    {0x20A7, 0, 'P'},  // 9E peseta
    {0x0192, 0, 'f'},  // 9F f hook
    {0x00E1, 0, 'a'},  // A0 a acute
    {0x00ED, 0, 'i'},  // A1 i acute
    {0x00F3, 0, 'o'},  // A2 o acute
    {0x00FA, 0, 'u'},  // A3 u acute
    {0x00F1, 0, 'n'},  // A4 n tilde
    {0x00D1, 0, 'N'},  // A5 N tilde
    {0x00AA, 0, 'a'},  // A6 feminine ordinal
    {0x00BA, 0, 'o'},  // A7 masculine ordinal
    {0x00BF, 0, '?'},  // A8 inverted question mark
    {0x2310, 0, '-'},  // A9 reversed not sign
    {0x00AC, 0, '-'},  // AA not sign
    {0x00BD, 0, '%'},  // AB one half
    {0x00BC, 0, '%'},  // AC one quarter
    {0x00A1, 0, '!'},  // AD inverted exclamation mark
    {0x00AB, 0, '<'},  // AE left guillemet
    {0x00BB, 0, '>'},  // AF right guillemet
    {0x2591, 'h', '#'},  // B0 light shade
    {0x2592, 'a', '#'},  // B1 medium shade
    {0x2593, 'a', '#'},  // B2 dark shade
    {0x2502, 'x', '|'},  // B3 light vertical
    {0x2524, 'u', '+'},  // B4 light vertical and left
    {0x2561, 'u', '+'},  // B5 vertical single and left double
    {0x2562, 'u', '+'},  // B6 vertical double and left single
    {0x2556, 'k', '+'},  // B7 down double and left single
    {0x2555, 'k', '+'},  // B8 down single and left double
    {0x2563, 'u', '+'},  // B9 double vertical and left
    {0x2551, 'x', '|'},  // BA double vertical
    {0x2557, 'k', '+'},  // BB double down and left
    {0x255D, 'j', '+'},  // BC double up and left
    {0x255C, 'j', '+'},  // BD up double and left single
    {0x255B, 'j', '+'},  // BE up single and left double
    {0x2510, 'k', '+'},  // BF light down and left
    {0x2514, 'm', '+'},  // C0 light up and right
    {0x2534, 'v', '+'},  // C1 light up and horizontal
    {0x252C, 'w', '+'},  // C2 light down and horizontal
    {0x251C, 't', '+'},  // C3 light vertical and right
    {0x2500, 'q', '-'},  // C4 light horizontal
    {0x253C, 'n', '+'},  // C5 light vertical and horizontal
    {0x255E, 't', '+'},  // C6 vertical single and right double
    {0x255F, 't', '+'},  // C7 vertical double and right single
    {0x255A, 'm', '+'},  // C8 double up and right
    {0x2554, 'l', '+'},  // C9 double down and right
    {0x2569, 'v', '+'},  // CA double up and horizontal
    {0x2566, 'w', '+'},  // CB double down and horizontal
    {0x2560, 't', '+'},  // CC double vertical and right
    {0x2550, 'q', '-'},  // CD double horizontal
    {0x256C, 'n', '+'},  // CE double vertical and horizontal
    {0x2567, 'v', '+'},  // CF up single and horizontal double
    {0x2568, 'v', '+'},  // D0 up double and horizontal single
    {0x2564, 'w', '+'},  // D1 down single and horizontal double
    {0x2565, 'w', '+'},  // D2 down double and horizontal single
    {0x2559, 'm', '+'},  // D3 up double and right single
    {0x2558, 'm', '+'},  // D4 up single and right double
    {0x2552, 'l', '+'},  // D5 down single and right double
    {0x2553, 'l', '+'},  // D6 down double and right single
    {0x256B, 'n', '+'},  // D7 vertical double and horizontal single
    {0x256A, 'n', '+'},  // D8 vertical single and horizontal double
    {0x2518, 'j', '+'},  // D9 light up and left
    {0x250C, 'l', '+'},  // DA light down and right
    {0x2588, '0', '#'},  // DB full block
    {0x2584, 0, '#'},  // DC lower half block
    {0x258C, 0, '#'},  // DD left half block
    {0x2590, 0, '#'},  // DE right half block
    {0x2580, 0, '#'},  // DF upper half block
    {0x03B1, 0, 'a'},  // E0 alpha
    {0x00DF, 0, 'B'},  // E1 sharp s (beta)
    {0x0393, 0, 'G'},  // E2 Gamma
    {0x03C0, '{', 'p'},  // E3 pi
    {0x03A3, 0, 'S'},  // E4 Sigma
    {0x03C3, 0, 's'},  // E5 sigma
    {0x00B5, 0, 'u'},  // E6 micro sign
    {0x03C4, 0, 't'},  // E7 tau
    {0x03A6, 0, 'F'},  // E8 Phi
    {0x0398, 0, 'T'},  // E9 Theta
    {0x03A9, 0, 'O'},  // EA Omega
    {0x03B4, 0, 'd'},  // EB delta
    {0x221E, 0, '8'},  // EC infinity
    {0x03C6, 0, 'f'},  // ED phi
    {0x03B5, 0, 'e'},  // EE epsilon
    {0x2229, 0, 'n'},  // EF intersection
    {0x2261, 0, '='},  // F0 identical to
    {0x00B1, 'g', '+'},  // F1 plus-minus
    {0x2265, 'z', '>'},  // F2 greater-than or equal
    {0x2264, 'y', '<'},  // F3 less-than or equal
    {0x2320, 0, '|'},  // F4 top half integral
    {0x2321, 0, '|'},  // F5 bottom half integral
    {0x00F7, 0, '/'},  // F6 division sign
    {0x2248, 0, '~'},  // F7 almost equal
    {0x00B0, 'f', 'o'},  // F8 degree
    {0x2219, '~', '.'},  // F9 bullet operator
    {0x00B7, '~', '.'},  // FA middle dot
    {0x221A, 0, 'v'},  // FB square root
    {0x207F, 0, 'n'},  // FC superscript n
    {0x00B2, 0, '2'},  // FD superscript two
    {0x25A0, '~', '#'},  // FE black square
    {0x00A0, 0, ' '},  // FF no-break space
}};
static_assert(glyphs.size() == 256);

// The code's character as UTF-8 (1 to 3 bytes).
std::string utf8(std::uint8_t code);
// Appends the code's UTF-8 bytes to `out`.
void append_utf8(std::string& out, std::uint8_t code);
// The code whose character is `c`, or -1 when code page 437 has none. Space
// and no-break space come back as themselves (0x20, 0xFF), never as NUL.
int from_unicode(char32_t c);

}  // namespace pc::cp437
