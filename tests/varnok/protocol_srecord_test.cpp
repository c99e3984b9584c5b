// The S-record reader over in-memory file texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "protocol_fixtures.h"
#include "varnok/srecord.h"

namespace {

using fixtures::s1;
using fixtures::s9;

SRECORD_FILE read_text(const std::string& text, SRECORD_ROLE role, int* ok = nullptr) {
    SRECORD_FILE f;
    int r = srecord_read(reinterpret_cast<const byte*>(text.data()), text.size(), role, &f);
    if (ok) *ok = r;
    return f;
}

TEST(SrecordRead, WorkedExample) {
    int ok = 0;
    SRECORD_FILE f = read_text(fixtures::worked_example, SRECORD_USER, &ok);
    ASSERT_EQ(ok, 1) << f.error;
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].address, 0x0100);
    EXPECT_EQ(f.records[0].data, (std::vector<byte>{0xAB, 0x12}));
    EXPECT_EQ(f.records[0].line, 2u);
    EXPECT_TRUE(f.has_end);
    EXPECT_EQ(f.entry, 0x0100);
    EXPECT_EQ(srecord_image_size(&f), 7u);
}

TEST(SrecordRead, AddressOnlyRecordAndLowerCase) {
    int ok = 0;
    // An S1 with no data, then lower-case hex digits in every field.
    SRECORD_FILE f = read_text("S1031234B6\nS1050100ab123c\nS903fedc22\n", SRECORD_USER, &ok);
    ASSERT_EQ(ok, 1) << f.error;
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].address, 0x1234);
    EXPECT_TRUE(f.records[0].data.empty());
    EXPECT_EQ(f.records[1].data, (std::vector<byte>{0xAB, 0x12}));
    EXPECT_EQ(f.entry, 0xFEDC);
    EXPECT_EQ(srecord_image_size(&f), 2u + 3u + 5u);
}

TEST(SrecordRead, EndRecordAsSecondLine) {
    int ok = 0;
    SRECORD_FILE f = read_text("S00600004844521B\nS9030100FB\n", SRECORD_USER, &ok);
    ASSERT_EQ(ok, 1) << f.error;
    EXPECT_TRUE(f.records.empty());
    EXPECT_EQ(f.entry, 0x0100);
    EXPECT_EQ(srecord_image_size(&f), 2u);
}

TEST(SrecordRead, FirstLineIsKeptUnlessHeader) {
    int ok = 0;
    SRECORD_FILE f = read_text(s1(0x2000, {1, 2, 3}) + s9(0x2000), SRECORD_USER, &ok);
    ASSERT_EQ(ok, 1) << f.error;
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].data, (std::vector<byte>{1, 2, 3}));
}

TEST(SrecordRead, SkipsHeadersCountsBlankLinesAndWhatFollowsTheEnd) {
    // CR LF and bare CR line ends, trailing blanks, an S0 in the middle, S5
    // and S6 record counts, and after the S9 a DOS end-of-file and junk.
    std::string text = "S00600004844521B\r\n\r\n" + s1(0x0000, {0x11}) + "S0030000FC  \t\r" +
                       "S5030002FA\n" + "S604000002F9\n" + s1(0x1000, {0x22, 0x33}) +
                       "S9030100FB\r\n\x1A" + "garbage S2 ZZ\n";
    int ok = 0;
    SRECORD_FILE f = read_text(text, SRECORD_USER, &ok);
    ASSERT_EQ(ok, 1) << f.error_line << ": " << f.error;
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].address, 0x0000);
    EXPECT_EQ(f.records[1].address, 0x1000);
    EXPECT_EQ(f.records[1].line, 7u) << "blank lines and CR line ends count as lines";
    EXPECT_EQ(f.entry, 0x0100);
    EXPECT_EQ(f.header, (std::vector<byte>{'H', 'D', 'R'})) << "the first header is kept";
}

TEST(SrecordRead, HeaderTextAndTheStreamMarker) {
    struct Case {
        std::string header;  // S0 record's text, or none
        int count;           // -1: no marker; 0: the marker without a good count
    } cases[] = {
        {"VK_8 VK-STREAM", 0},
        {"VK-STREA", -1},
        {"HDR", -1},
        {"", -1},
        {"VK_8MHZ.S19 VK-STREAM:64", 64},
        {"VK-STREAM:48 built today", 48},
        {"VK-STREAM:1", 1},
        {"VK-STREAM:255", 255},
        {"VK-STREAM:0", 0},
        {"VK-STREAM:256", 0},
        {"VK-STREAM:1000", 0},
        {"VK-STREAM:", 0},
        {"VK-STREAM:4x", 0},
        {"VK-STREAM:-4", 0},
        {"VK-STREAM 48", 0},
    };
    for (const Case& c : cases) {
        std::string header = c.header.empty() ? "" : fixtures::record('0', 0, std::vector<byte>(c.header.begin(), c.header.end()));
        int ok = 0;
        SRECORD_FILE f = read_text(header + s1(0x0000, {0x01}), SRECORD_BOOT, &ok);
        ASSERT_EQ(ok, 1) << f.error;
        EXPECT_EQ(srecord_header_count(&f, "VK-STREAM"), c.count) << c.header;
    }
}

TEST(SrecordRead, HeaderTextAndTheEepromRange) {
    struct Case {
        std::string header;
        int found;
        word first, last;
    } cases[] = {
        {"VK_EE8.S19 VK-EEPROM:B600-B7FF", 1, 0xB600, 0xB7FF},
        {"VK-EEPROM:f800-ffff built today", 1, 0xF800, 0xFFFF},
        {"VK-EEPROM:B600-B600", 1, 0xB600, 0xB600},
        {"VK-EEPROM:B7FF-B600", 0, 0, 0},
        {"VK-EEPROM:B600-B7F", 0, 0, 0},
        {"VK-EEPROM:B600-B7FFF", 0, 0, 0},
        {"VK-EEPROM:B600:B7FF", 0, 0, 0},
        {"VK-EEPROM:B60G-B7FF", 0, 0, 0},
        {"VK-EEPROM", 0, 0, 0},
        {"VK-STREAM:64", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string header = c.header.empty() ? "" : fixtures::record('0', 0, std::vector<byte>(c.header.begin(), c.header.end()));
        int ok = 0;
        SRECORD_FILE f = read_text(header + s1(0x0000, {0x01}), SRECORD_BOOT, &ok);
        ASSERT_EQ(ok, 1) << f.error;
        word first = 0, last = 0;
        EXPECT_EQ(srecord_header_range(&f, "VK-EEPROM", &first, &last), c.found) << c.header;
        EXPECT_EQ(first, c.first) << c.header;
        EXPECT_EQ(last, c.last) << c.header;
    }
    // The committed EEPROM boot programs say what they program.
    std::filesystem::path dir = FIRMWARE_DIR;
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no " << dir;
    const std::pair<const char*, word> shipped[] = {{"VK_EE8.S19", 0xB600}, {"VK_EE49.S19", 0xB600}, {"VK_EE2.S19", 0xF800}};
    for (auto [name, first_address] : shipped) {
        std::ifstream in(dir / name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SRECORD_FILE f = read_text(text, SRECORD_BOOT);
        word first = 0, last = 0;
        ASSERT_EQ(srecord_header_range(&f, "VK-EEPROM", &first, &last), 1) << name;
        EXPECT_EQ(first, first_address) << name;
        EXPECT_EQ(last, first_address == 0xB600 ? 0xB7FF : 0xFFFF) << name;
    }
}

TEST(SrecordRead, HeaderTextAndAValue) {
    struct Case {
        std::string header;
        int found;
        const char* value;
    } cases[] = {
        {"VK_EE8.S19 VK-EEPROM:B600-B7FF VK-XTAL:8.0", 1, "8.0"},
        {"VK-XTAL:4.9152 VK-STREAM:63", 1, "4.9152"},
        {"VK-XTAL:", 0, ""},
        {"VK-XTAL 8.0", 0, ""},
        {"VK-XTAL", 0, ""},
        {"HDR", 0, ""},
    };
    for (const Case& c : cases) {
        SRECORD_FILE f = read_text(fixtures::record('0', 0, std::vector<byte>(c.header.begin(), c.header.end())) +
                                       s1(0x0000, {0x01}),
                                   SRECORD_BOOT);
        std::string value;
        EXPECT_EQ(srecord_header_value(&f, "VK-XTAL", &value), c.found) << c.header;
        EXPECT_EQ(value, c.value) << c.header;
    }
}

TEST(SrecordImage, DataOnlyInTheEepromAndTheFreeRam) {
    // A boot program of 16 data bytes leaves $0011-$00FF free (its rate
    // byte at $0010); the EEPROM is $B600-$B7FF. A record with one byte
    // beyond is refused whole, naming the first such address.
    struct Case {
        std::string user;
        const char* error;  // empty: accepted
    } cases[] = {
        {s1(0xB600, std::vector<byte>(32, 0xFF)) + s1(0xB7E0, std::vector<byte>(32, 0xFF)) + s9(0xB600), ""},
        {s1(0x0011, {0xFF}) + s1(0x00F0, std::vector<byte>(16, 0xFF)) + s9(0x0011), ""},
        {s1(0xB600, {0x01}) + s1(0x2000, std::vector<byte>(16, 0xFF)) + s9(0xB600), "$2000 is not EEPROM or free RAM"},
        {s1(0xB7F0, std::vector<byte>(32, 0x01)) + s9(0xB7F0), "$B800 is not EEPROM or free RAM"},
        {s1(0xB5FF, {0x01, 0x02}) + s9(0xB600), "$B5FF is not EEPROM or free RAM"},
        {s1(0x00F0, std::vector<byte>(32, 0x01)) + s9(0x00F0), "$0100 is not EEPROM or free RAM"},
        {s1(0x0010, {0x01}) + s9(0x0010), "$0010 is not EEPROM or free RAM"},
        {s1(0xFFFF, {0x01, 0x02}) + s9(0xB600), "$FFFF is not EEPROM or free RAM"},
        {s1(0x2000, {}) + s9(0x2000), ""},  // an address alone puts nothing there
    };
    for (const Case& c : cases) {
        SRECORD_FILE f = read_text(c.user, SRECORD_USER);
        ASSERT_EQ(f.error, "");
        EXPECT_EQ(srecord_check_inside(&f, 0xB600, 0xB7FF, 16), c.error[0] ? 0 : 1) << c.user;
        EXPECT_EQ(f.error, c.error) << c.user;
    }
    // $F800-$FFFF: a record that runs past $FFFF goes on at $0000, as the
    // boot program's pointer does.
    SRECORD_FILE f = read_text(s1(0xFFFE, {0xF8, 0x00, 0x01}) + s9(0xF800), SRECORD_USER);
    EXPECT_EQ(srecord_check_inside(&f, 0xF800, 0xFFFF, 16), 0);
    EXPECT_EQ(f.error, "$0000 is not EEPROM or free RAM");
}

// Records laid out at rows of 16: joined where one goes on where the one
// before ends, cut where a row begins, whole rows together up to what a
// record holds; every byte keeps its address and its order.
TEST(SrecordImage, RecordsCutAtRows) {
    std::vector<byte> count(600);
    for (std::size_t i = 0; i < count.size(); ++i) count[i] = static_cast<byte>(i * 7);
    auto part = [&](std::size_t from, std::size_t n) {
        return std::vector<byte>(count.begin() + static_cast<long>(from), count.begin() + static_cast<long>(from + n));
    };
    struct Piece {
        word address;
        std::size_t length;
    };
    struct Case {
        const char* what;
        std::string user;
        std::vector<Piece> want;
    } cases[] = {
        {"records of 32 at a row join, then whole rows of up to 240",
         s1(0xB600, part(0, 32)) + s1(0xB620, part(32, 32)) + s1(0xB640, part(64, 224)) + s9(0xB600),
         {{0xB600, 240}, {0xB6F0, 48}}},
        {"a run from inside a row: its head, whole rows, its tail",
         s1(0xB605, part(0, 16)) + s1(0xB615, part(16, 16)) + s1(0xB625, part(32, 16)) + s9(0xB605),
         {{0xB605, 11}, {0xB610, 32}, {0xB630, 5}}},
        {"inside one row", s1(0xB603, part(0, 4)) + s9(0xB603), {{0xB603, 4}}},
        {"a gap, records out of order and an empty one are not joined",
         s1(0xB620, part(0, 16)) + s1(0xB600, part(16, 16)) + s1(0xB640, {}) + s1(0xB650, part(32, 20)) + s9(0xB600),
         {{0xB620, 16}, {0xB600, 16}, {0xB650, 16}, {0xB660, 4}}},
        {"the free RAM and the EEPROM stay apart", s1(0x00FE, part(0, 2)) + s1(0xB600, part(2, 16)) + s9(0xB600),
         {{0x00FE, 2}, {0xB600, 16}}},
        {"up to $FFFF", s1(0xF800, part(0, 252)) + s1(0xF8FC, part(252, 252)) + s1(0xF9F8, part(504, 8)) + s9(0xF800),
         {{0xF800, 240}, {0xF8F0, 240}, {0xF9E0, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SRECORD_FILE f = read_text(c.user, SRECORD_USER);
        ASSERT_EQ(f.error, "");
        std::vector<std::pair<word, byte>> before;
        for (const SRECORD& r : f.records)
            for (std::size_t i = 0; i < r.data.size(); ++i) before.emplace_back(static_cast<word>(r.address + i), r.data[i]);
        srecord_cut_at_rows(&f, 16);
        std::vector<std::pair<word, byte>> after;
        ASSERT_EQ(f.records.size(), c.want.size());
        for (std::size_t k = 0; k < f.records.size(); ++k) {
            const SRECORD& r = f.records[k];
            EXPECT_EQ(r.address, c.want[k].address) << k;
            EXPECT_EQ(r.data.size(), c.want[k].length) << k;
            for (std::size_t i = 0; i < r.data.size(); ++i) after.emplace_back(static_cast<word>(r.address + i), r.data[i]);
        }
        EXPECT_EQ(after, before);
    }
}

TEST(SrecordImage, WhereEachImageByteGoes) {
    // Image: entry (2), then per record its length, address (2) and data.
    SRECORD_FILE f = read_text(s1(0xB600, {0x86, 0x58}) + s1(0xFFFF, {0x01, 0x02}) + s9(0xB600), SRECORD_USER);
    struct Case {
        std::size_t position;
        int data;
        word address;
    } cases[] = {
        {0, 0, 0}, {1, 0, 0},                      // the entry
        {2, 0, 0}, {3, 0, 0}, {4, 0, 0},           // length, address of the first block
        {5, 1, 0xB600}, {6, 1, 0xB601},
        {7, 0, 0}, {8, 0, 0}, {9, 0, 0},           // the second block's
        {10, 1, 0xFFFF}, {11, 1, 0x0000},          // the boot program's pointer wraps
        {12, 0, 0}, {1000, 0, 0},                  // the closing 0, and past the image
    };
    ASSERT_EQ(srecord_image_size(&f), 12u);
    for (const Case& c : cases) {
        word address = 0;
        EXPECT_EQ(srecord_image_address(&f, c.position, &address), c.data) << c.position;
        EXPECT_EQ(address, c.address) << c.position;
    }
}

TEST(SrecordRead, DosEndOfFileEndsTheText) {
    int ok = 0;
    SRECORD_FILE f = read_text(s1(0x0000, {0x7E}) + "\x1A" + "S1 not read", SRECORD_BOOT, &ok);
    ASSERT_EQ(ok, 1) << f.error;
    EXPECT_EQ(srecord_data_bytes(&f), 1u);
}

TEST(SrecordRead, BootFileLimits) {
    struct Case {
        std::size_t bytes;
        int ok;
    } cases[] = {{1, 1}, {255, 1}, {256, 1}, {511, 1}, {512, 0}, {600, 0}};
    for (const Case& c : cases) {
        int ok = 0;
        SRECORD_FILE f = read_text(fixtures::boot_file(c.bytes), SRECORD_BOOT, &ok);
        EXPECT_EQ(ok, c.ok) << c.bytes << " bytes: " << f.error;
        if (c.ok) {
            EXPECT_EQ(srecord_data_bytes(&f), c.bytes);
        }
    }
}

// Boot files laid out by address: the cells the bootstrap sends, or the
// refusal (its line and reason).
TEST(SrecordBoot, FilesLandAtTheirAddresses) {
    using cells = std::vector<std::pair<word, std::vector<byte>>>;  // pieces over the NOP fill
    const std::vector<byte> code = fixtures::program(8);
    const std::vector<byte> jmp = {0x7E, 0x00, 0x03};  // JMP $0003
    const byte rate = 0x30;
    struct Case {
        const char* what;
        std::string text;
        cells want;         // empty: refused
        std::size_t size;   // bytes sent
        unsigned line = 0;  // refused: the line named
        const char* reason = "";
    } cases[] = {
        {"from $0000 without a gap", fixtures::boot_file(100), {{0, fixtures::program(100)}, {100, {rate}}}, 256},
        {"IRQ pseudo-vector behind a gap", s1(0x0000, code) + s1(0x00EE, jmp),
         {{0, code}, {8, {rate}}, {0xEE, jmp}}, 256},
        {"assembled from $0016", s1(0x0016, code) + s9(0x0016), {{0x16, code}, {0x1E, {rate}}}, 256},
        {"records in reverse order", s1(0x0004, {5, 6, 7, 8}) + s1(0x0000, {1, 2, 3, 4}),
         {{0, {1, 2, 3, 4, 5, 6, 7, 8, rate}}}, 256},
        {"a record that continues the code", s1(0x0000, code) + s1(0x00F0, {9}) + s1(0x0008, {1, 2}),
         {{0, code}, {8, {1, 2, rate}}, {0xF0, {9}}}, 256},
        {"the whole A-series RAM", fixtures::boot_file(256), {{0, fixtures::program(256)}, {256, {rate}}}, 257},
        {"E-series: a vector behind $00FF", s1(0x0000, code) + s1(0x01F0, jmp),
         {{0, code}, {8, {rate}}, {0x1F0, jmp}}, 0x1F3},
        {"E-series: the rate byte in the last cell", fixtures::srecord_file(511),
         {{0, fixtures::program(511)}, {0x1FF, {rate}}}, 512},
        {"data at $0500", s1(0x0000, code) + s1(0x0500, code), {}, 0, 2, "data at $0500 outside the bootstrap RAM $0000-$01FF"},
        {"a record across $01FF", s1(0x01F8, fixtures::program(16)), {}, 0, 1, "data at $0200 outside"},
        {"a record at $FFFF", s1(0xFFFF, {1, 2}), {}, 0, 1, "data at $FFFF outside"},
        {"two records for one cell", "S00600004844521B\n" + s1(0x0000, code) + s1(0x0010, {1}) + s1(0x0006, {1, 2, 3}),
         {}, 0, 4, "data for $0006 given in line 2 too"},
        {"no cell for the rate byte", fixtures::srecord_file(511, 0x0001), {}, 0, 17,
         "no cell left for the rate byte behind $01FF"},
    };
    for (const Case& c : cases) {
        int ok = 0;
        SRECORD_FILE f = read_text(c.text, SRECORD_BOOT, &ok);
        ASSERT_EQ(ok, 1) << c.what << ": " << f.error;
        EXPECT_EQ(srecord_check_boot(&f), c.want.empty() ? 0 : 1) << c.what << ": " << f.error;
        if (c.want.empty()) {
            EXPECT_EQ(f.error_line, c.line) << c.what;
            EXPECT_NE(f.error.find(c.reason), std::string::npos) << c.what << ": got \"" << f.error << "\"";
            continue;
        }
        std::vector<byte> want(c.size, SRECORD_BOOT_FILL);
        for (const auto& [at, piece] : c.want) std::copy(piece.begin(), piece.end(), want.begin() + at);
        EXPECT_EQ(srecord_boot_image(&f, rate), want) << c.what;
    }
}

// Each bad file, the line its error names and a piece of the reason.
struct BadFile {
    const char* what;
    std::string text;
    SRECORD_ROLE role;
    unsigned line;
    const char* reason;
};

TEST(SrecordRead, RefusesBadFiles) {
    const std::string hdr = "S00600004844521B\n";
    const BadFile cases[] = {
        {"bad checksum", hdr + "S1050100AB123D\nS9030100FB\n", SRECORD_USER, 2, "checksum 3D, should be 3C"},
        {"short line", hdr + "S1060100AB123C\nS9030100FB\n", SRECORD_USER, 2, "byte count 06, but 5 bytes follow"},
        {"long line", hdr + "S1040100AB123C\nS9030100FB\n", SRECORD_USER, 2, "byte count 04, but 5 bytes follow"},
        {"truncated pair", hdr + "S1050100AB123\n", SRECORD_USER, 2, "odd number of hex digits"},
        {"non-hex digit", hdr + "S1050100AG123C\nS9030100FB\n", SRECORD_USER, 2, "character 10 is not a hex digit"},
        {"blank inside", hdr + "S105 0100AB123C\n", SRECORD_USER, 2, "character 5 is not a hex digit"},
        {"S2", hdr + "S20601000055AB\nS9030100FB\n", SRECORD_USER, 2, "S2 record: address beyond 16 bits"},
        {"S3", "S3070100000055AA\n", SRECORD_BOOT, 1, "S3 record"},
        {"S7", s1(0, {1}) + "S70500000100F9\n", SRECORD_BOOT, 2, "S7 record"},
        {"S8", hdr + "S804000100FA\n", SRECORD_USER, 2, "S8 record"},
        {"unknown type", "S4030000FC\n", SRECORD_BOOT, 1, "unknown record type S4"},
        {"no record mark", hdr + " S1050100AB123C\n", SRECORD_USER, 2, "does not start with S"},
        {"lower-case mark", "s1050100AB123C\n", SRECORD_BOOT, 1, "does not start with S"},
        {"mark alone", "S\n", SRECORD_BOOT, 1, "record type missing"},
        {"count missing", "S1\n", SRECORD_BOOT, 1, "byte count missing"},
        {"count too small", "S102FFFE\n", SRECORD_BOOT, 1, "byte count 02 too small"},
        {"S9 with data", hdr + "S904010000FA\n", SRECORD_USER, 2, "end record S9 carries data"},
        {"missing S9", hdr + "S1050100AB123C\n\n", SRECORD_USER, 2, "without the S9 end record"},
        {"header only", hdr, SRECORD_USER, 1, "without the S9 end record"},
        {"empty user file", "", SRECORD_USER, 1, "holds no S-records"},
        {"blank user file", "\r\n  \n", SRECORD_USER, 1, "holds no S-records"},
        {"empty boot file", "", SRECORD_BOOT, 1, "holds no S-records"},
        {"boot file without data", hdr + "S1030000FC\nS9030000FC\n", SRECORD_BOOT, 3, "no S1 data bytes"},
        {"too many boot bytes", fixtures::boot_file(512), SRECORD_BOOT, 17, "more than 511 data bytes"},
    };
    for (const BadFile& c : cases) {
        int ok = 1;
        SRECORD_FILE f = read_text(c.text, c.role, &ok);
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_EQ(f.error_line, c.line) << c.what << ": " << f.error;
        EXPECT_NE(f.error.find(c.reason), std::string::npos) << c.what << ": got \"" << f.error << "\"";
    }
}

TEST(SrecordRoom, RefusesDataInTheBootProgramOrTheRegisterBlock) {
    // A boot program of 165 data bytes: its cells are $0000-$00A5, the last
    // one the rate byte.
    struct Case {
        word address;
        std::size_t bytes;
        const char* reason;  // empty: accepted
    } cases[] = {
        {0x0000, 1, "overlaps boot program $0000-$00A5"},
        {0x00A5, 1, "overlaps boot program $0000-$00A5"},
        {0x0090, 32, "overlaps boot program $0000-$00A5"},
        {0x00A6, 32, ""},
        {0x0050, 0, ""},                                    // an address without data stores nothing
        {0xFFF0, 32, "overlaps boot program $0000-$00A5"},  // runs on from $0000
        {0xFFE0, 32, ""},
        {0x0FE0, 32, ""},
        {0x0FF0, 17, "overlaps register block $1000-$103F"},
        {0x103F, 1, "overlaps register block $1000-$103F"},
        {0x1040, 32, ""},
    };
    for (const Case& c : cases) {
        const std::string text = "S00600004844521B\n" + s1(0x2000, {1, 2}) +
                                 s1(c.address, fixtures::program(c.bytes)) + s9(0x2000);
        SRECORD_FILE f = read_text(text, SRECORD_USER);
        EXPECT_EQ(srecord_check_room(&f, 165), c.reason[0] ? 0 : 1) << std::hex << c.address;
        EXPECT_EQ(f.error, c.reason) << std::hex << c.address;
        if (c.reason[0]) {
            EXPECT_EQ(f.error_line, 3u);
        }
    }
    // The range follows the boot program's size.
    SRECORD_FILE f = read_text(s1(0x0010, {1}) + s9(0x0010), SRECORD_USER);
    EXPECT_EQ(srecord_check_room(&f, 16), 0);
    EXPECT_EQ(f.error, "overlaps boot program $0000-$0010");
    EXPECT_EQ(srecord_check_room(&f, 15), 1);
}

TEST(SrecordRead, RecordCountBeforeEndIsNotTheEnd) {
    int ok = 0;
    SRECORD_FILE f = read_text(s1(0x0100, {1}) + "S5030001FB\n" + s1(0x0101, {2}) + s9(0x0100), SRECORD_USER, &ok);
    ASSERT_EQ(ok, 1) << f.error;
    EXPECT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.entry, 0x0100);
}

// Real assembler output: the committed 68HC11 programs. Boot programs and
// boot-only examples (VK_*, VARNOK) fit the boot loader; the rest are user
// programs with their end record.
TEST(SrecordRead, AcceptsTheCommittedPrograms) {
    std::filesystem::path dir = FIRMWARE_DIR;
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no " << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".S19") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = entry.path().filename().string();
        bool boot = name.rfind("VK_", 0) == 0 || name == "VARNOK.S19";
        int ok = 0;
        SRECORD_FILE f = read_text(text, boot ? SRECORD_BOOT : SRECORD_USER, &ok);
        EXPECT_EQ(ok, 1) << name << " line " << f.error_line << ": " << f.error;
        EXPECT_TRUE(f.has_end) << name;
        EXPECT_FALSE(f.records.empty()) << name;
        ++files;
    }
    EXPECT_GT(files, 0) << "no .S19 files in " << dir;
}

}  // namespace
