// The committed .S19 files: each one is what the sources assemble to, and
// each keeps to the memory its kind of program may use.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "srec.h"

namespace {

using fwtest::Record;

std::vector<std::string> program_names() {
    std::vector<std::string> names;
    std::istringstream in(FW_NAMES);
    for (std::string n; std::getline(in, n, ',');) names.push_back(n);
    return names;
}

std::string committed(const std::string& name) { return std::string(FW_SOURCE_DIR) + "/" + name + ".S19"; }
std::string fresh(const std::string& name) { return std::string(FW_BUILD_DIR) + "/" + name + ".S19"; }

// The file's lines from the first S1 record on: objcopy writes the output
// file's name into the S0 header, which says nothing about the program.
std::vector<std::string> lines_from_s1(const std::string& path) {
    std::vector<std::string> lines;
    for (const Record& r : fwtest::read_srecords(path))
        if (!lines.empty() || r.type == '1') lines.push_back(r.line);
    return lines;
}

bool is_boot_program(const std::string& name) { return name == "VARNOK" || name.rfind("VK_", 0) == 0; }

// Programs that live in the chip's EEPROM: EEHELLO in the $B600 parts',
// EEHELLO2 in the 811E2's.
bool is_eeprom_program(const std::string& name) { return name.rfind("EE", 0) == 0; }
bool for_the_811e2(const std::string& name) { return name.back() == '2'; }

class Committed : public testing::TestWithParam<std::string> {};

TEST_P(Committed, MatchesAFreshBuild) {
    if (!FW_TOOLS)
        GTEST_SKIP() << "m68hc11-as/-ld/-objcopy not found (Debian package binutils-m68hc1x): "
                        "cannot check " << GetParam() << ".S19 against its source";
    const auto want = lines_from_s1(fresh(GetParam()));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(lines_from_s1(committed(GetParam())), want)
        << GetParam() << ".S19 is stale: build the target firmware-update and commit the result";
}

TEST_P(Committed, KeepsToItsMemory) {
    const auto records = fwtest::read_srecords(committed(GetParam()));
    const auto mem = fwtest::memory_of(records);
    ASSERT_FALSE(mem.empty());
    if (is_boot_program(GetParam())) {
        // The boot loader takes 256 bytes from $0000 in file order, and the
        // downloader's rate byte must still fit behind the code.
        std::uint16_t next = 0;
        for (const Record& r : records)
            if (r.type == '1') {
                EXPECT_EQ(r.address, next) << r.line;
                next = static_cast<std::uint16_t>(r.address + r.data.size());
            }
        EXPECT_LE(fwtest::s1_bytes(records).size(), 255u);
        EXPECT_EQ(fwtest::entry_of(records), 0x0000);
    } else if (is_eeprom_program(GetParam())) {
        // Within the EEPROM. The $B600 parts' boot ROM jumps to the first
        // cell; the 811E2 runs its reset vector, which the program brings.
        const bool e2 = for_the_811e2(GetParam());
        const unsigned first = e2 ? 0xF800 : 0xB600, last = e2 ? 0xFFFF : 0xB7FF;
        for (const auto& [address, value] : mem) {
            EXPECT_GE(address, first) << std::hex << address;
            EXPECT_LE(address, last) << std::hex << address;
        }
        const auto entry = fwtest::entry_of(records);
        ASSERT_TRUE(entry.has_value());
        if (e2) {
            ASSERT_TRUE(mem.count(0xFFFE) && mem.count(0xFFFF)) << "no reset vector";
            EXPECT_EQ(mem.at(0xFFFE) << 8 | mem.at(0xFFFF), *entry);
        } else {
            EXPECT_EQ(*entry, first);
        }
    } else {
        // User programs live in the external RAM; the internal RAM holds the
        // boot program while they load.
        for (const auto& [address, value] : mem) EXPECT_GE(address, 0x8000) << std::hex << address;
        const auto entry = fwtest::entry_of(records);
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(mem.count(*entry)) << "entry outside the program";
        // A program that brings its own reset vector must agree with its entry.
        if (mem.count(0xFFFE) && mem.count(0xFFFF)) {
            EXPECT_EQ(mem.at(0xFFFE) << 8 | mem.at(0xFFFF), *entry);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, Committed, testing::ValuesIn(program_names()),
                         [](const auto& info) { return info.param; });

std::string header_of(const std::string& path) {
    for (const Record& r : fwtest::read_srecords(path))
        if (r.type == '0') return std::string(r.data.begin(), r.data.end());
    return "";
}

// What a shared boot program's ring holds: the line `RING_CELLS = N` of
// `include`, less the cells that stay empty (VK_BOOT.INC keeps one empty;
// VK_EE.INC fills its ring and holds one more byte in hand).
std::string ring_holds(const char* include = "VK_BOOT.INC", unsigned empty = 1) {
    std::ifstream in(std::string(FW_SOURCE_DIR) + "/" + include);
    const std::string name = "RING_CELLS";
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size(), name) != 0) continue;
        std::istringstream rest(line.substr(name.size()));
        char equals = 0;
        unsigned cells = 0;
        if (rest >> equals >> cells && equals == '=' && cells > empty) return std::to_string(cells - empty);
    }
    return "";
}

// The crystal a boot program is built for, as its S0 header names it
// behind its other markers: the 4.9152 MHz builds end in 49152 or 49.
std::string crystal_marker(const std::string& name) {
    const bool at_49152 = name.find("49") != std::string::npos;
    return std::string(" VK-XTAL:") + (at_49152 ? "4.9152" : "8.0");
}

// The fast-load boot programs say in their S0 header that they take the
// load's bytes back to back, and how many they hold: what their ring holds
// (the EEPROM ones with SCDR, their row and EEPROM range behind); the
// boot-only examples say nothing.
TEST(Firmware, FastLoadBootProgramsCarryTheStreamMarker) {
    std::string holds = ring_holds();
    ASSERT_FALSE(holds.empty()) << "VK_BOOT.INC sets RING_CELLS";
    std::string ee_ring = ring_holds("VK_EE.INC", 0);
    ASSERT_FALSE(ee_ring.empty()) << "VK_EE.INC sets RING_CELLS";
    // The EEPROM programs hold their ring and, while it is full, one in SCDR.
    std::string ee_holds = std::to_string(std::stoi(ee_ring) + 1);
    struct Case {
        const char* name;
        bool marked;
        const char* behind;  // what follows the count
    } cases[] = {{"VK_8MHZ", true, ""},   {"VK_49152", true, ""},  {"VARNOK", true, ""},
                 {"VK_LED", false, ""},   {"VK_LED49", false, ""}, {"VK_EE8", true, " VK-ROW:16 VK-EEPROM:B600-B7FF"},
                 {"VK_EE49", true, " VK-ROW:16 VK-EEPROM:B600-B7FF"}, {"VK_EE2", true, " VK-ROW:16 VK-EEPROM:F800-FFFF"}};
    for (const Case& c : cases) {
        std::vector<std::string> files = {committed(c.name)};
        if (FW_TOOLS) files.push_back(fresh(c.name));
        const std::string count = std::string(c.name).rfind("VK_EE", 0) == 0 ? ee_holds : holds;
        for (const std::string& f : files) {
            std::string header = header_of(f);
            EXPECT_EQ(header == std::string(c.name) + ".S19 VK-STREAM:" + count + c.behind + crystal_marker(c.name), c.marked)
                << f << ": " << header;
            if (!c.marked) {
                EXPECT_EQ(header.find("VK-STREAM"), std::string::npos) << f << ": " << header;
            }
        }
    }
}

// The EEPROM range a boot program's source sets: its lines
// `EEPROM_FIRST = 0x....' and `EEPROM_LAST = 0x....', as "B600-B7FF".
std::string eeprom_range(const std::string& name) {
    std::ifstream in(std::string(FW_SOURCE_DIR) + "/" + name + ".ASC");
    std::string first, last, line;
    while (std::getline(in, line)) {
        for (auto [key, value] : {std::pair<const char*, std::string*>{"EEPROM_FIRST", &first}, {"EEPROM_LAST", &last}}) {
            const std::string k = key;
            if (line.compare(0, k.size(), k) != 0) continue;
            const std::size_t at = line.find("0x");
            if (at != std::string::npos) *value = line.substr(at + 2, 4);
        }
    }
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return first.empty() || last.empty() ? "" : first + "-" + last;
}

// The boot programs that program the EEPROM say in their S0 header which
// addresses they program, as their source sets them; no other program
// carries the marker.
TEST(Firmware, EepromBootProgramsCarryTheirRange) {
    const struct {
        const char* name;
        const char* range;
    } cases[] = {{"VK_EE8", "B600-B7FF"}, {"VK_EE49", "B600-B7FF"}, {"VK_EE2", "F800-FFFF"}};
    for (const auto& c : cases) {
        EXPECT_EQ(eeprom_range(c.name), c.range) << c.name << ".ASC";
        std::vector<std::string> files = {committed(c.name)};
        if (FW_TOOLS) files.push_back(fresh(c.name));
        for (const std::string& f : files)
            EXPECT_EQ(header_of(f), std::string(c.name) + ".S19 VK-STREAM:17 VK-ROW:16 VK-EEPROM:" + c.range + crystal_marker(c.name)) << f;
    }
    for (const std::string& name : program_names()) {
        if (name.rfind("VK_EE", 0) == 0) continue;
        EXPECT_EQ(header_of(committed(name)).find("VK-EEPROM"), std::string::npos) << name;
    }
}

// Every boot program names its crystal, and only the crystal's own: the
// row of the firmware build, which sets XTAL_HZ; user programs say nothing.
TEST(Firmware, BootProgramsNameTheirCrystal) {
    const struct {
        const char* name;
        const char* header_end;
    } cases[] = {{"VK_8MHZ", " VK-XTAL:8.0"},   {"VK_49152", " VK-XTAL:4.9152"}, {"VARNOK", " VK-XTAL:8.0"},
                 {"VK_LED", " VK-XTAL:8.0"},    {"VK_LED49", " VK-XTAL:4.9152"}, {"VK_EE8", " VK-XTAL:8.0"},
                 {"VK_EE49", " VK-XTAL:4.9152"}, {"VK_EE2", " VK-XTAL:8.0"}};
    for (const auto& c : cases) {
        std::vector<std::string> files = {committed(c.name)};
        if (FW_TOOLS) files.push_back(fresh(c.name));
        const std::string end = c.header_end;
        for (const std::string& f : files) {
            const std::string header = header_of(f);
            ASSERT_GE(header.size(), end.size()) << f;
            EXPECT_EQ(header.substr(header.size() - end.size()), end) << f << ": " << header;
        }
    }
    for (const std::string& name : program_names()) {
        if (is_boot_program(name)) continue;
        EXPECT_EQ(header_of(committed(name)).find("VK-XTAL"), std::string::npos) << name;
    }
}

TEST(Firmware, VarnokS19IsThe8MHzBootProgram) {
    EXPECT_EQ(fwtest::s1_bytes(fwtest::read_srecords(committed("VARNOK"))),
              fwtest::s1_bytes(fwtest::read_srecords(committed("VK_8MHZ"))));
}

}  // namespace
