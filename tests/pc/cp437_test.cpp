// Code page 437 to Unicode and the fallbacks.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using pc::cp437::glyphs;

TEST(Cp437, LandmarkCodes) {
    struct Case {
        int code;
        char32_t unicode;
        const char* utf8;
    };
    const Case cases[] = {
        {0x10, 0x25BA, "\u25BA"}, {0x11, 0x25C4, "\u25C4"}, {0x1E, 0x25B2, "\u25B2"},
        {0x1F, 0x25BC, "\u25BC"}, {0xB0, 0x2591, "\u2591"}, {0xB1, 0x2592, "\u2592"},
        {0xB2, 0x2593, "\u2593"}, {0xC4, 0x2500, "\u2500"}, {0xB3, 0x2502, "\u2502"},
        {0xDA, 0x250C, "\u250C"}, {0xC9, 0x2554, "\u2554"}, {0xCD, 0x2550, "\u2550"},
        {0xBC, 0x255D, "\u255D"}, {0xDB, 0x2588, "\u2588"}, {0x01, 0x263A, "\u263A"},
        {0x7F, 0x2302, "\u2302"}, {0x81, 0x00FC, "\u00FC"}, {0xE1, 0x00DF, "\u00DF"},
        {'A', 'A', "A"},          {' ', ' ', " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyphs[c.code].unicode, c.unicode) << std::hex << c.code;
        EXPECT_EQ(pc::cp437::utf8(static_cast<std::uint8_t>(c.code)), c.utf8) << std::hex << c.code;
        EXPECT_EQ(pc::cp437::from_unicode(c.unicode), c.code) << std::hex << c.code;
    }
}

TEST(Cp437, EveryCodeHasItsOwnVisibleCharacter) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        char32_t u = glyphs[code].unicode;
        EXPECT_TRUE(u >= 0x20 && (u < 0x7F || u >= 0xA0)) << std::hex << code;  // no control codes
        EXPECT_TRUE(seen.insert(u).second) << "duplicate at " << std::hex << code;
        EXPECT_GE(glyphs[code].ascii, 0x20) << std::hex << code;
        EXPECT_LT(glyphs[code].ascii, 0x7F) << std::hex << code;
    }
    EXPECT_EQ(glyphs[0].unicode, U' ');  // NUL shows blank
}

TEST(Cp437, LineDrawingFallsBackToLineDrawing) {
    // Every box-drawing code (B3-DA) has an ACS character.
    for (int code = 0xB3; code <= 0xDA; ++code) EXPECT_NE(glyphs[code].acs, 0) << std::hex << code;
    EXPECT_EQ(glyphs[0xC4].acs, 'q');  // ACS_HLINE
    EXPECT_EQ(glyphs[0xBA].acs, 'x');  // ACS_VLINE
    EXPECT_EQ(glyphs[0xC9].acs, 'l');  // ACS_ULCORNER
    EXPECT_EQ(glyphs[0xBC].acs, 'j');  // ACS_LRCORNER
    EXPECT_EQ(glyphs[0xC4].ascii, '-');
    EXPECT_EQ(glyphs[0xC9].ascii, '+');
    EXPECT_EQ(glyphs[0x10].ascii, '>');
    EXPECT_EQ(glyphs['a'].acs, 0);
}

}  // namespace
