// The MC68HC11 opcode table: one row per documented opcode of the four
// opcode pages (unprefixed, $18, $1A, $CD), with its mnemonic, addressing
// mode, length, E-cycle count and handler. Cycle counts and encodings follow
// the instruction tables of the M68HC11 Reference Manual.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hc11 {

class Cpu;

// Addressing modes. The bit instructions (BSET/BCLR/BRSET/BRCLR) use dir,
// ind_x or ind_y for their operand; their mask and branch offset follow it.
enum class AddressMode : std::uint8_t {
    inh,    // no operand
    imm8,   // #ii
    imm16,  // #jjkk
    dir,    // *dd: page zero
    ext,    // hhll
    ind_x,  // ff,X: unsigned offset
    ind_y,  // ff,Y: unsigned offset
    rel,    // rr: signed offset from the next instruction
};

using Handler = void (*)(Cpu&);

struct Opcode {
    std::uint8_t page;      // prefix byte: 0 (none), 0x18, 0x1A or 0xCD
    std::uint8_t code;      // the opcode after the prefix
    const char* mnemonic;   // Motorola's name, upper case
    AddressMode mode;
    std::uint8_t bytes;     // whole instruction, prefix included
    std::uint8_t cycles;    // E cycles
    Handler run;
};

// Every documented opcode, in page then opcode order.
std::span<const Opcode> opcode_table();

// The row for `code` on `page` (0, 0x18, 0x1A or 0xCD), or nullptr when the
// combination is not an instruction.
const Opcode* find_opcode(std::uint8_t page, std::uint8_t code);

// Decodes the instruction at the start of `bytes` (prefix included); nullptr
// for an illegal opcode or too few bytes to tell.
const Opcode* decode(std::span<const std::uint8_t> bytes);

namespace detail {
// Per page (none, $18, $1A, $CD), the row of each opcode or nullptr.
using DispatchPage = std::array<const Opcode*, 256>;
extern const std::array<DispatchPage, 4> dispatch_pages;
}  // namespace detail

inline constexpr bool is_prefix(std::uint8_t b) { return b == 0x18 || b == 0x1A || b == 0xCD; }

}  // namespace hc11
