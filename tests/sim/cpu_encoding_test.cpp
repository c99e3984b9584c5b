// The opcode table against the GNU toolchain: every instruction form
// assembled by m68hc11-as decodes to the mnemonic and addressing mode it was
// written with, and m68hc11-objdump agrees on the mnemonic, length and
// legality of every opcode of the four pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_harness.h"
#include "opcodes.h"

namespace hc11::test {
namespace {

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Operand syntax classes shared by the assembler's input and objdump's output.
enum class Syntax { none, immediate, direct, indexed_x, indexed_y, address };

std::ostream& operator<<(std::ostream& os, Syntax s) {
    static const char* const names[] = {"none", "immediate", "direct", "indexed X", "indexed Y", "address"};
    return os << names[static_cast<int>(s)];
}

Syntax syntax_of(const std::string& operands) {
    std::string first = trim(operands.substr(0, operands.find(' ')));
    if (first.empty()) return Syntax::none;
    if (first[0] == '#') return Syntax::immediate;
    if (first[0] == '*') return Syntax::direct;
    if (first.find(",x") != std::string::npos) return Syntax::indexed_x;
    if (first.find(",y") != std::string::npos) return Syntax::indexed_y;
    return Syntax::address;  // extended address or branch target
}

Syntax syntax_of(AddressMode m) {
    switch (m) {
    case AddressMode::inh: return Syntax::none;
    case AddressMode::imm8:
    case AddressMode::imm16: return Syntax::immediate;
    case AddressMode::dir: return Syntax::direct;
    case AddressMode::ind_x: return Syntax::indexed_x;
    case AddressMode::ind_y: return Syntax::indexed_y;
    case AddressMode::ext:
    case AddressMode::rel: return Syntax::address;
    }
    return Syntax::none;
}

struct SourceLine {
    std::string mnemonic, operands;
};

std::vector<SourceLine> instruction_lines(const std::string& text) {
    std::vector<SourceLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line.substr(0, line.find(';')));
        if (line.empty() || line[0] == '.') continue;
        auto split = line.find_first_of(" \t");
        out.push_back({line.substr(0, split), split == std::string::npos ? "" : trim(line.substr(split))});
    }
    return out;
}

TEST(Encoding, EveryAssembledFormDecodesToItsMnemonicAndMode) {
    std::ifstream in(HC11_FORMS_SOURCE);
    ASSERT_TRUE(in) << HC11_FORMS_SOURCE;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = instruction_lines(text);
    const auto code = assemble(text, 0x0000);

    std::set<const Opcode*> seen;
    std::size_t at = 0;
    for (const SourceLine& l : lines) {
        SCOPED_TRACE(l.mnemonic + " " + l.operands);
        ASSERT_LT(at, code.size());
        const Opcode* o = decode(std::span(code).subspan(at));
        ASSERT_NE(o, nullptr) << "illegal at offset " << at;
        EXPECT_EQ(lower(o->mnemonic), l.mnemonic);
        EXPECT_EQ(syntax_of(o->mode), syntax_of(l.operands));
        seen.insert(o);
        at += o->bytes;  // a wrong length shows as a mismatch on the next line
    }
    EXPECT_EQ(at, code.size());
    EXPECT_EQ(seen.size(), opcode_table().size()) << "the source lists every row once";
}

struct Disassembled {
    std::vector<std::string> bytes;
    std::string mnemonic, operands;
};

// Parses `objdump -D` output into instructions by address; continuation
// lines (the tail of a long instruction) carry bytes only.
std::map<unsigned, Disassembled> parse_objdump(const std::string& text) {
    std::map<unsigned, Disassembled> out;
    Disassembled* current = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string addr = trim(line.substr(0, colon));
        if (addr.empty() || !std::all_of(addr.begin(), addr.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
            continue;
        std::vector<std::string> fields;
        std::istringstream rest(line.substr(colon + 2));
        for (std::string f; std::getline(rest, f, '\t');) fields.push_back(f);
        std::vector<std::string> bytes;
        std::istringstream bs(fields.empty() ? "" : fields[0]);
        for (std::string b; bs >> b;) bytes.push_back(b);
        if (fields.size() >= 2) {
            current = &out[static_cast<unsigned>(std::stoul(addr, nullptr, 16))];
            *current = {bytes, trim(fields[1]), fields.size() > 2 ? trim(fields[2]) : ""};
        } else if (current != nullptr) {
            current->bytes.insert(current->bytes.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

TEST(Encoding, ObjdumpAgreesOnEveryOpcodeOfEveryPage) {
    // One 8-byte slot per candidate: [prefix] opcode, zero operands, NOP fill.
    // Zeros and NOPs are one-byte opcodes, so the disassembly resynchronises
    // at every slot whatever length it gave the candidate.
    constexpr std::size_t kSlot = 8;
    struct Slot {
        std::uint8_t page, code;
    };
    std::vector<Slot> slots;
    std::vector<std::uint8_t> blob;
    for (std::uint8_t page : {0x00, 0x18, 0x1A, 0xCD}) {
        for (int c = 0; c < 256; ++c) {
            auto code = static_cast<std::uint8_t>(c);
            if (page == 0 && is_prefix(code)) continue;
            std::array<std::uint8_t, kSlot> s{};
            s.fill(0x01);
            std::size_t at = 0;
            if (page != 0) s[at++] = page;
            s[at++] = code;
            for (int operand = 0; operand < 3; ++operand) s[at++] = 0;
            slots.push_back({page, code});
            blob.insert(blob.end(), s.begin(), s.end());
        }
    }
    TempDir dir;
    {
        std::ofstream out(dir.file("all.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    }
    std::string listing;
    ASSERT_EQ(run(tool("m68hc11-objdump") + " -D -b binary -m m68hc11 " + dir.file("all.bin"), &listing), 0) << listing;
    const auto dis = parse_objdump(listing);

    int legal = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = slots[i];
        SCOPED_TRACE(testing::Message() << "page $" << std::hex << int{s.page} << " opcode $" << int{s.code});
        auto it = dis.find(static_cast<unsigned>(i * kSlot));
        ASSERT_NE(it, dis.end());
        const Disassembled& d = it->second;
        const Opcode* o = find_opcode(s.page, s.code);
        const bool gnu_legal = d.mnemonic != ".byte";
        ASSERT_EQ(o != nullptr, gnu_legal) << "objdump: " << d.mnemonic << " " << d.operands;
        if (o == nullptr) continue;
        ++legal;
        // GNU names the TEST opcode after its 68HC12 successor.
        std::string gnu = d.mnemonic == "bgnd" ? "test" : d.mnemonic;
        EXPECT_EQ(lower(o->mnemonic), gnu);
        EXPECT_EQ(o->bytes, d.bytes.size());
        EXPECT_EQ(syntax_of(o->mode), syntax_of(d.operands)) << d.operands;
    }
    EXPECT_EQ(legal, static_cast<int>(opcode_table().size()));
}

TEST(Encoding, DecodeNeedsTheByteAfterAPrefix) {
    const std::uint8_t prefix_only[] = {0x18};
    const std::uint8_t ldy[] = {0x18, 0xCE, 0x12, 0x34};
    EXPECT_EQ(decode(std::span<const std::uint8_t>()), nullptr);
    EXPECT_EQ(decode(prefix_only), nullptr);
    ASSERT_NE(decode(ldy), nullptr);
    EXPECT_STREQ(decode(ldy)->mnemonic, "LDY");
    EXPECT_EQ(find_opcode(0x42, 0x01), nullptr) << "not a prefix";
}

}  // namespace
}  // namespace hc11::test
