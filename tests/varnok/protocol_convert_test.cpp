// Hex helpers, the user program's load image and the progress counter, on
// a headless emulated PC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/testing.h"
#include "protocol_fixtures.h"
#include "varnok/srecord.h"
#include "varnok/varnok.h"

namespace {

TEST(Hex, Htoi) {
    struct Case {
        const char* text;
        word value;
    } cases[] = {
        {"", 0},       {"0", 0},         {"9", 9},          {"A", 10},          {"f", 15},
        {"1F", 0x1F},  {"ab12", 0xAB12}, {"FFFF", 0xFFFF},  {"10000", 0x0000},  {"12345", 0x2345},
        {"G", 0},      {"12G4", 0},      {"1 2", 0},        {"-1", 0},          {"0x10", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(htoi(c.text), c.value) << '"' << c.text << '"';
}

TEST(Hex, TwoHexbytesToByte) {
    struct Case {
        const char* text;
        byte value;
    } cases[] = {
        {"00", 0x00}, {"7e", 0x7E}, {"C4", 0xC4}, {"FF", 0xFF}, {"AB12", 0xAB}, {"5", 0x05},
        {"", 0x00},   {"G1", 0x00}, {"1G", 0x00}, {" 1", 0x00}, {"\n", 0x00},
    };
    for (const Case& c : cases) EXPECT_EQ(two_hexbytes_to_byte(c.text), c.value) << '"' << c.text << '"';
}

// A temporary file holding `text`, removed when closed.
FILE* file_with(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

class Convert : public ::testing::Test {
protected:
    void SetUp() override { pc::testing::power_on_headless(); }
    void TearDown() override {
        if (fuser) std::fclose(fuser);
        fuser = nullptr;
    }

    // Reads `text` as the user file and builds its image; the counter sits
    // at column 10, row 5.
    std::vector<byte> convert(const std::string& text, word* result) {
        fuser = file_with(text);
        static char name[] = "USER.S19";
        userfile = name;
        EXPECT_EQ(read_srecord_file(fuser, userfile, SRECORD_USER, &user_srec), 1) << user_srec.error;
        std::vector<byte> image(static_cast<std::size_t>(user_image_size()));
        *result = convert_Srecords(10, 5, image.data());
        return image;
    }

    static std::string counter_text(int col, int row, int len) {
        return pc::testing::screen_row(row).substr(col - 1, len);
    }
};

TEST_F(Convert, WorkedExample) {
    word result = 0;
    std::vector<byte> image = convert(fixtures::worked_example, &result);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(image, (std::vector<byte>{0x01, 0x00, 0x04, 0x01, 0x00, 0xAB, 0x12}));
    EXPECT_EQ(counter_text(10, 5, 2), "7 ");
    EXPECT_EQ(pc::testing::cell_attr(10, 5), 0x1E);
}

TEST_F(Convert, RecordsInFileOrder) {
    // An address-only record, lower-case digits, a second block before the
    // first in memory, and the entry address from the S9.
    word result = 0;
    std::vector<byte> image = convert("S1031234B6\nS1050100ab123c\n" + fixtures::s1(0x0080, {0x86, 0x55}) +
                                          "S903fedc22\n",
                                      &result);
    EXPECT_EQ(result, 2 + 3 + 5 + 5);
    EXPECT_EQ(image, (std::vector<byte>{0xFE, 0xDC, 0x02, 0x12, 0x34, 0x04, 0x01, 0x00, 0xAB, 0x12, 0x04, 0x00,
                                        0x80, 0x86, 0x55}));
    EXPECT_EQ(counter_text(10, 5, 3), "15 ");
}

TEST_F(Convert, EndRecordAsSecondLine) {
    word result = 0;
    std::vector<byte> image = convert("S00600004844521B\nS9030100FB\n", &result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(image, (std::vector<byte>{0x01, 0x00}));
    EXPECT_EQ(counter_text(10, 5, 1), "2");
}

TEST_F(Convert, KeysOtherThanEscAreTakenAndIgnored) {
    pc::testing::push_keys({'a', 0x3B00, 0x1C0D});
    word result = 0;
    std::vector<byte> image = convert(fixtures::srecord_file(40, 0x2000, 0x2000), &result);
    EXPECT_EQ(result, 2 + 35 + 11);
    EXPECT_EQ(image[4], 0x00);
    EXPECT_EQ(image[5], fixtures::program_byte(0));
    EXPECT_EQ(image.back(), fixtures::program_byte(39));
    EXPECT_EQ(kbhit(), 0) << "every waiting key was read";
}

TEST(ReadSrecordFile, ReportsFileLineAndReason) {
    struct Case {
        std::string text;
        const char* line;
    } cases[] = {
        {"S00600004844521B\nS1050100AB123D\nS9030100FB\n", " Error in file LED.S19 line 2: checksum 3D, should be 3C"},
        {std::string(16u << 20, '\n') + "S9030000FC\n", " Error in file LED.S19: longer than 16 MiB, no S-record file"},
    };
    for (const Case& c : cases) {
        pc::testing::power_on_headless();
        FILE* f = file_with(c.text);
        SRECORD_FILE out;
        EXPECT_EQ(read_srecord_file(f, "LED.S19", SRECORD_USER, &out), 0);
        std::fclose(f);
        EXPECT_EQ(pc::testing::screen_row(2).substr(0, std::strlen(c.line)), c.line);
    }
}

TEST(ReadSrecordFile, ReadsFromTheStartWhereverTheFileStands) {
    pc::testing::power_on_headless();
    FILE* f = file_with(fixtures::worked_example);
    std::fseek(f, 0, SEEK_END);
    SRECORD_FILE out;
    EXPECT_EQ(read_srecord_file(f, "LED.S19", SRECORD_USER, &out), 1);
    EXPECT_EQ(read_srecord_file(f, "LED.S19", SRECORD_USER, &out), 1) << "a second read gets the same";
    std::fclose(f);
    EXPECT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.entry, 0x0100);
}

class Counter : public ::testing::Test {
protected:
    void SetUp() override { pc::testing::power_on_headless(); }
    static std::string cells(int col, int row, int len) { return pc::testing::screen_row(row).substr(col - 1, len); }
};

TEST_F(Counter, WritesDigitsOnlyInTheGivenColour) {
    struct Case {
        word val;
        const char* shown;
    } cases[] = {{0, "0"}, {65535, "65535"}, {40000, "40000"}, {7, "7"}, {256, "256"}};
    short row = 2;
    for (const Case& c : cases) {
        int len = static_cast<int>(std::strlen(c.shown));
        print_itoa_ram_color(20, row, c.val, 0x1E);
        EXPECT_EQ(cells(20, row, len + 1), std::string(c.shown) + " ") << c.val;
        for (int col = 20; col < 20 + len; ++col) EXPECT_EQ(pc::testing::cell_attr(col, row), 0x1E) << c.val;
        EXPECT_EQ(pc::testing::cell_attr(20 + len, row), 0x07) << "nothing after the last digit is written";
        ++row;
    }
}

TEST_F(Counter, CountingUpFromOneCellAndTheCursorStays) {
    gotoxy(3, 4);
    for (word v : {9, 10, 11}) print_itoa_ram_color(30, 12, v, 0x1E);
    EXPECT_EQ(cells(30, 12, 3), "11 ");
    print_itoa_ram_color(30, 12, 9, 0x1E);
    EXPECT_EQ(cells(30, 12, 3), "91 ") << "a shorter count leaves the longer one's tail";
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 4);
}

TEST_F(Counter, FiveDigitsFromColumn76EndAtTheRowsEnd) {
    print_itoa_ram_color(76, 8, 12345, 0x4F);
    EXPECT_EQ(cells(76, 8, 5), "12345");
    EXPECT_EQ(pc::testing::cell_attr(80, 8), 0x4F);
    EXPECT_EQ(cells(1, 9, 1), " ");
}

TEST(CounterMono, WritesMonochromeMemoryWhenTheBiosSaysSo) {
    // The segment is found once per run, so this runs in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pc::testing::power_on_headless();
            poke(0x0040, 0x0010, static_cast<word>(peek(0x0040, 0x0010) | 0x30));
            print_itoa_ram_color(2, 3, 42, 0x07);
            word at = (2 - 1) * 2 + (3 - 1) * 160;
            bool mono = peekb(0xB000, at) == '4' && peekb(0xB000, at + 2) == '2' && peekb(0xB800, at) != '4';
            std::exit(mono ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Beep, ThreeTonesThenSilence) {
    pc::testing::power_on_headless();
    for (int i = 1; i <= 2; ++i) {
        auto start = std::chrono::steady_clock::now();
        beep();
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(took, 0.3) << "three tones of 100 ms";
        // The host rings once per tone started from silence: a second beep
        // rings again only if the first ended in silence.
        EXPECT_EQ(pc::testing::bells(), static_cast<unsigned long>(i));
    }
}

}  // namespace
