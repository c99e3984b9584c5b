// Instruction handlers of the MC68HC11 core, one template per instruction,
// instantiated per addressing mode (and per register where the instruction
// exists for several). Condition codes follow the Boolean formulas of the
// M68HC11 Reference Manual. Internal to the core: include only from the
// opcode table.
#pragma once

#include "cpu.h"
#include "opcodes.h"

namespace hc11 {

enum class R8 : std::uint8_t { a, b };
enum class R16 : std::uint8_t { d, x, y, sp };

// Branch conditions, in opcode order from $20.
enum class Cond : std::uint8_t { ra, rn, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le };

struct Exec {
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;

    // ---- registers ----
    template <R8 R> static u8& acc(Cpu& c) {
        if constexpr (R == R8::a) return c.r_.a; else return c.r_.b;
    }
    template <R16 R> static u16 get(Cpu& c) {
        if constexpr (R == R16::d) return c.r_.d();
        else if constexpr (R == R16::x) return c.r_.x;
        else if constexpr (R == R16::y) return c.r_.y;
        else return c.r_.sp;
    }
    template <R16 R> static void set(Cpu& c, u16 v) {
        if constexpr (R == R16::d) c.r_.set_d(v);
        else if constexpr (R == R16::x) c.r_.x = v;
        else if constexpr (R == R16::y) c.r_.y = v;
        else c.r_.sp = v;
    }

    // ---- addressing ----
    template <AddressMode M> static u16 ea(Cpu& c) {
        static_assert(M == AddressMode::dir || M == AddressMode::ext || M == AddressMode::ind_x || M == AddressMode::ind_y);
        if constexpr (M == AddressMode::dir) return c.fetch8();
        else if constexpr (M == AddressMode::ext) return c.fetch16();
        else if constexpr (M == AddressMode::ind_x) return static_cast<u16>(c.r_.x + c.fetch8());
        else return static_cast<u16>(c.r_.y + c.fetch8());
    }
    template <AddressMode M> static u8 operand8(Cpu& c) {
        if constexpr (M == AddressMode::imm8) return c.fetch8(); else return c.read8(ea<M>(c));
    }
    template <AddressMode M> static u16 operand16(Cpu& c) {
        if constexpr (M == AddressMode::imm16) return c.fetch16(); else return c.read16(ea<M>(c));
    }

    // ---- condition codes ----
    static void flags(Cpu& c, u8 mask, u8 set) {
        c.r_.ccr = static_cast<u8>((c.r_.ccr & ~mask) | (set & mask));
    }
    static u8 nz8(u8 v) { return static_cast<u8>((v & 0x80 ? CCR_N : 0) | (v == 0 ? CCR_Z : 0)); }
    static u8 nz16(u16 v) { return static_cast<u8>((v & 0x8000 ? CCR_N : 0) | (v == 0 ? CCR_Z : 0)); }
    // N and Z from the value, V cleared: loads, stores, logic.
    static void logic8(Cpu& c, u8 v) { flags(c, CCR_N | CCR_Z | CCR_V, nz8(v)); }
    static void logic16(Cpu& c, u16 v) { flags(c, CCR_N | CCR_Z | CCR_V, nz16(v)); }
    static bool carry(const Cpu& c) { return c.r_.ccr & CCR_C; }

    static u8 add8(Cpu& c, u8 a, u8 m, bool carry_in) {
        unsigned r = unsigned{a} + m + carry_in;
        auto res = static_cast<u8>(r);
        u8 f = nz8(res);
        if ((a ^ m ^ res) & 0x10) f |= CCR_H;
        if (~(a ^ m) & (a ^ res) & 0x80) f |= CCR_V;
        if (r & 0x100) f |= CCR_C;
        flags(c, CCR_H | CCR_N | CCR_Z | CCR_V | CCR_C, f);
        return res;
    }
    static u8 sub8(Cpu& c, u8 a, u8 m, bool borrow) {
        unsigned r = unsigned{a} - m - borrow;
        auto res = static_cast<u8>(r);
        u8 f = nz8(res);
        if ((a ^ m) & (a ^ res) & 0x80) f |= CCR_V;
        if (r & 0x100) f |= CCR_C;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, f);
        return res;
    }
    static u16 add16(Cpu& c, u16 a, u16 m) {
        unsigned r = unsigned{a} + m;
        auto res = static_cast<u16>(r);
        u8 f = nz16(res);
        if (~(a ^ m) & (a ^ res) & 0x8000) f |= CCR_V;
        if (r & 0x10000) f |= CCR_C;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, f);
        return res;
    }
    static u16 sub16(Cpu& c, u16 a, u16 m) {
        unsigned r = unsigned{a} - m;
        auto res = static_cast<u16>(r);
        u8 f = nz16(res);
        if ((a ^ m) & (a ^ res) & 0x8000) f |= CCR_V;
        if (r & 0x10000) f |= CCR_C;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, f);
        return res;
    }

    // ---- 8-bit accumulator and memory operations ----
    template <R8 R, AddressMode M> static void ld8(Cpu& c) {
        u8 v = operand8<M>(c);
        acc<R>(c) = v;
        logic8(c, v);
    }
    template <R8 R, AddressMode M> static void st8(Cpu& c) {
        u8 v = acc<R>(c);
        c.write8(ea<M>(c), v);
        logic8(c, v);
    }
    template <R8 R, AddressMode M> static void add(Cpu& c) { acc<R>(c) = add8(c, acc<R>(c), operand8<M>(c), false); }
    template <R8 R, AddressMode M> static void adc(Cpu& c) { acc<R>(c) = add8(c, acc<R>(c), operand8<M>(c), carry(c)); }
    template <R8 R, AddressMode M> static void sub(Cpu& c) { acc<R>(c) = sub8(c, acc<R>(c), operand8<M>(c), false); }
    template <R8 R, AddressMode M> static void sbc(Cpu& c) { acc<R>(c) = sub8(c, acc<R>(c), operand8<M>(c), carry(c)); }
    template <R8 R, AddressMode M> static void cmp(Cpu& c) { sub8(c, acc<R>(c), operand8<M>(c), false); }
    template <R8 R, AddressMode M> static void and_(Cpu& c) { logic8(c, acc<R>(c) &= operand8<M>(c)); }
    template <R8 R, AddressMode M> static void bit(Cpu& c) { logic8(c, static_cast<u8>(acc<R>(c) & operand8<M>(c))); }
    template <R8 R, AddressMode M> static void eor(Cpu& c) { logic8(c, acc<R>(c) ^= operand8<M>(c)); }
    template <R8 R, AddressMode M> static void ora(Cpu& c) { logic8(c, acc<R>(c) |= operand8<M>(c)); }

    // ---- 16-bit operations ----
    template <R16 R, AddressMode M> static void ld16(Cpu& c) {
        u16 v = operand16<M>(c);
        set<R>(c, v);
        logic16(c, v);
    }
    template <R16 R, AddressMode M> static void st16(Cpu& c) {
        u16 v = get<R>(c);
        c.write16(ea<M>(c), v);
        logic16(c, v);
    }
    template <AddressMode M> static void addd(Cpu& c) { c.r_.set_d(add16(c, c.r_.d(), operand16<M>(c))); }
    template <AddressMode M> static void subd(Cpu& c) { c.r_.set_d(sub16(c, c.r_.d(), operand16<M>(c))); }
    // CPD, CPX, CPY.
    template <R16 R, AddressMode M> static void cp16(Cpu& c) { sub16(c, get<R>(c), operand16<M>(c)); }

    // ---- read-modify-write operations, on an accumulator or on memory ----
    static u8 neg(Cpu& c, u8 m) {
        auto r = static_cast<u8>(-m);
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C,
              static_cast<u8>(nz8(r) | (r == 0x80 ? CCR_V : 0) | (r != 0 ? CCR_C : 0)));
        return r;
    }
    static u8 com(Cpu& c, u8 m) {
        auto r = static_cast<u8>(~m);
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, static_cast<u8>(nz8(r) | CCR_C));
        return r;
    }
    static u8 inc(Cpu& c, u8 m) {
        auto r = static_cast<u8>(m + 1);
        flags(c, CCR_N | CCR_Z | CCR_V, static_cast<u8>(nz8(r) | (r == 0x80 ? CCR_V : 0)));
        return r;
    }
    static u8 dec(Cpu& c, u8 m) {
        auto r = static_cast<u8>(m - 1);
        flags(c, CCR_N | CCR_Z | CCR_V, static_cast<u8>(nz8(r) | (r == 0x7F ? CCR_V : 0)));
        return r;
    }
    static u8 clr(Cpu& c, u8) {
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, CCR_Z);
        return 0;
    }
    // Shifts and rotates: C is the bit shifted out, V = N xor C afterwards.
    static u8 shift_flags(Cpu& c, u8 r, bool out) {
        u8 f = nz8(r);
        if (out) f |= CCR_C;
        if (static_cast<bool>(f & CCR_N) != out) f |= CCR_V;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, f);
        return r;
    }
    static u8 asl(Cpu& c, u8 m) { return shift_flags(c, static_cast<u8>(m << 1), m & 0x80); }
    static u8 asr(Cpu& c, u8 m) { return shift_flags(c, static_cast<u8>((m >> 1) | (m & 0x80)), m & 1); }
    static u8 lsr(Cpu& c, u8 m) { return shift_flags(c, static_cast<u8>(m >> 1), m & 1); }
    static u8 rol(Cpu& c, u8 m) { return shift_flags(c, static_cast<u8>((m << 1) | carry(c)), m & 0x80); }
    static u8 ror(Cpu& c, u8 m) { return shift_flags(c, static_cast<u8>((m >> 1) | (carry(c) << 7)), m & 1); }

    using Unary = u8 (*)(Cpu&, u8);
    template <Unary Op, R8 R> static void unary_acc(Cpu& c) { acc<R>(c) = Op(c, acc<R>(c)); }
    template <Unary Op, AddressMode M> static void unary_mem(Cpu& c) {
        u16 a = ea<M>(c);
        c.write8(a, Op(c, c.read8(a)));
    }
    template <R8 R> static void tst_acc(Cpu& c) { flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, nz8(acc<R>(c))); }
    template <AddressMode M> static void tst_mem(Cpu& c) {
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, nz8(c.read8(ea<M>(c))));
    }
    // CLR on memory writes without reading first.
    template <AddressMode M> static void clr_mem(Cpu& c) { c.write8(ea<M>(c), clr(c, 0)); }

    // ---- bit manipulation ----
    template <AddressMode M> static void bset(Cpu& c) {
        u16 a = ea<M>(c);
        u8 mask = c.fetch8();
        auto v = static_cast<u8>(c.read8(a) | mask);
        c.write8(a, v);
        logic8(c, v);
    }
    template <AddressMode M> static void bclr(Cpu& c) {
        u16 a = ea<M>(c);
        u8 mask = c.fetch8();
        auto v = static_cast<u8>(c.read8(a) & ~mask);
        c.write8(a, v);
        logic8(c, v);
    }
    // BRSET branches when every mask bit is set, BRCLR when every one is clear.
    template <bool Set, AddressMode M> static void brbit(Cpu& c) {
        u16 a = ea<M>(c);
        u8 mask = c.fetch8();
        auto off = static_cast<std::int8_t>(c.fetch8());
        u8 m = c.read8(a);
        if (((Set ? static_cast<u8>(~m) : m) & mask) == 0) c.r_.pc = static_cast<u16>(c.r_.pc + off);
    }

    // ---- branches, jumps and subroutines ----
    template <Cond K> static bool holds(u8 ccr) {
        bool n = ccr & CCR_N, z = ccr & CCR_Z, v = ccr & CCR_V, cy = ccr & CCR_C;
        switch (K) {
        case Cond::ra: return true;
        case Cond::rn: return false;
        case Cond::hi: return !(cy || z);
        case Cond::ls: return cy || z;
        case Cond::cc: return !cy;
        case Cond::cs: return cy;
        case Cond::ne: return !z;
        case Cond::eq: return z;
        case Cond::vc: return !v;
        case Cond::vs: return v;
        case Cond::pl: return !n;
        case Cond::mi: return n;
        case Cond::ge: return n == v;
        case Cond::lt: return n != v;
        case Cond::gt: return !z && n == v;
        case Cond::le: return z || n != v;
        }
        return false;
    }
    template <Cond K> static void branch(Cpu& c) {
        auto off = static_cast<std::int8_t>(c.fetch8());
        if (holds<K>(c.r_.ccr)) c.r_.pc = static_cast<u16>(c.r_.pc + off);
    }
    static void bsr(Cpu& c) {
        auto off = static_cast<std::int8_t>(c.fetch8());
        c.push16(c.r_.pc);
        c.r_.pc = static_cast<u16>(c.r_.pc + off);
    }
    template <AddressMode M> static void jmp(Cpu& c) { c.r_.pc = ea<M>(c); }
    template <AddressMode M> static void jsr(Cpu& c) {
        u16 target = ea<M>(c);
        c.push16(c.r_.pc);
        c.r_.pc = target;
    }
    static void rts(Cpu& c) { c.r_.pc = c.pull16(); }
    // The X bit can be cleared by TAP and RTI but never set by them.
    static void load_ccr(Cpu& c, u8 v) { c.r_.ccr = static_cast<u8>(v & (c.r_.ccr | ~CCR_X)); }
    static void rti(Cpu& c) {
        load_ccr(c, c.pull8());
        c.r_.b = c.pull8();
        c.r_.a = c.pull8();
        c.r_.x = c.pull16();
        c.r_.y = c.pull16();
        c.r_.pc = c.pull16();
    }
    static void swi(Cpu& c) {
        c.stack_registers();
        c.r_.ccr |= CCR_I;
        c.r_.pc = c.read16(c.vector(VECTOR_SWI));
    }
    static void wai(Cpu& c) {
        c.stack_registers();
        c.waiting_ = true;
    }
    // With S set STOP is a NOP; otherwise the clocks stop until an interrupt or reset.
    static void stop(Cpu& c) {
        if (!(c.r_.ccr & CCR_S)) c.stopped_ = true;
    }
    // TEST increments the address bus until reset: modelled as the CPU
    // staying on the opcode, one cycle a step (its table row). Outside
    // special test mode it is illegal.
    static void test(Cpu& c) {
        auto at = static_cast<u16>(c.r_.pc - 1);
        if (c.test_mode_) {
            c.r_.pc = at;
            return;
        }
        c.extra_cycles_ = c.trap_illegal(at, Cpu::kIllegalTrapCycles) - 1;
    }

    // ---- stack ----
    template <R8 R> static void psh8(Cpu& c) { c.push8(acc<R>(c)); }
    template <R8 R> static void pul8(Cpu& c) { acc<R>(c) = c.pull8(); }
    template <R16 R> static void psh16(Cpu& c) { c.push16(get<R>(c)); }
    template <R16 R> static void pul16(Cpu& c) { set<R>(c, c.pull16()); }
    static void ins(Cpu& c) { ++c.r_.sp; }
    static void des(Cpu& c) { --c.r_.sp; }
    // TSX/TSY point the index at the last byte pushed; TXS/TYS undo that.
    template <R16 R> static void ts(Cpu& c) { set<R>(c, static_cast<u16>(c.r_.sp + 1)); }
    template <R16 R> static void tos(Cpu& c) { c.r_.sp = static_cast<u16>(get<R>(c) - 1); }

    // ---- index registers ----
    template <R16 R> static void in16(Cpu& c) {
        auto v = static_cast<u16>(get<R>(c) + 1);
        set<R>(c, v);
        flags(c, CCR_Z, v == 0 ? CCR_Z : 0);
    }
    template <R16 R> static void de16(Cpu& c) {
        auto v = static_cast<u16>(get<R>(c) - 1);
        set<R>(c, v);
        flags(c, CCR_Z, v == 0 ? CCR_Z : 0);
    }
    template <R16 R> static void ab(Cpu& c) { set<R>(c, static_cast<u16>(get<R>(c) + c.r_.b)); }
    template <R16 R> static void xgd(Cpu& c) {
        u16 d = c.r_.d();
        c.r_.set_d(get<R>(c));
        set<R>(c, d);
    }

    // ---- inherent accumulator operations ----
    static void aba(Cpu& c) { c.r_.a = add8(c, c.r_.a, c.r_.b, false); }
    static void sba(Cpu& c) { c.r_.a = sub8(c, c.r_.a, c.r_.b, false); }
    static void cba(Cpu& c) { sub8(c, c.r_.a, c.r_.b, false); }
    static void tab(Cpu& c) { logic8(c, c.r_.b = c.r_.a); }
    static void tba(Cpu& c) { logic8(c, c.r_.a = c.r_.b); }
    static void tap(Cpu& c) { load_ccr(c, c.r_.a); }
    static void tpa(Cpu& c) { c.r_.a = c.r_.ccr; }
    static void asld(Cpu& c) {
        u16 d = c.r_.d();
        auto r = static_cast<u16>(d << 1);
        c.r_.set_d(r);
        bool out = d & 0x8000;
        u8 f = nz16(r);
        if (out) f |= CCR_C;
        if (static_cast<bool>(r & 0x8000) != out) f |= CCR_V;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, f);
    }
    static void lsrd(Cpu& c) {
        u16 d = c.r_.d();
        auto r = static_cast<u16>(d >> 1);
        c.r_.set_d(r);
        bool out = d & 1;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C,
              static_cast<u8>((r == 0 ? CCR_Z : 0) | (out ? CCR_C | CCR_V : 0)));
    }
    // Adds 6 to each BCD digit that overflowed in the last ADD/ADC/ABA (H and
    // C tell) or is out of range. V is undefined in the manual; here it is
    // the overflow of the correcting addition.
    static void daa(Cpu& c) {
        u8 a = c.r_.a;
        unsigned hi = a >> 4, lo = a & 0x0F;
        bool h = c.r_.ccr & CCR_H, cy = carry(c);
        u8 fix = 0;
        if (h || lo > 9) fix |= 0x06;
        if (cy || hi > 9 || (hi > 8 && lo > 9)) fix |= 0x60;
        auto r = static_cast<u8>(a + fix);
        u8 f = nz8(r);
        if (~(a ^ fix) & (a ^ r) & 0x80) f |= CCR_V;
        if (cy || (fix & 0x60)) f |= CCR_C;
        c.r_.a = r;
        flags(c, CCR_N | CCR_Z | CCR_V | CCR_C, f);
    }
    // MUL: C is bit 7 of the product, so ADCA #0 rounds A as the high byte.
    static void mul(Cpu& c) {
        auto p = static_cast<u16>(c.r_.a * c.r_.b);
        c.r_.set_d(p);
        flags(c, CCR_C, p & 0x80 ? CCR_C : 0);
    }
    // IDIV: X = D / X, D = remainder. Division by zero gives X = $FFFF with
    // C set and leaves D as it was.
    static void idiv(Cpu& c) {
        u16 n = c.r_.d(), den = c.r_.x;
        u16 q = 0xFFFF, r = n;
        if (den != 0) {
            q = static_cast<u16>(n / den);
            r = static_cast<u16>(n % den);
        }
        c.r_.x = q;
        c.r_.set_d(r);
        flags(c, CCR_Z | CCR_V | CCR_C,
              static_cast<u8>((q == 0 ? CCR_Z : 0) | (den == 0 ? CCR_C : 0)));
    }
    // FDIV: X = (D * 65536) / X for D < X. V is set when X <= D (the
    // quotient would not fit; X = $FFFF, D unchanged), C when X is zero.
    static void fdiv(Cpu& c) {
        u16 n = c.r_.d(), den = c.r_.x;
        u16 q = 0xFFFF, r = n;
        bool overflow = den <= n;
        if (!overflow) {
            std::uint32_t wide = std::uint32_t{n} << 16;
            q = static_cast<u16>(wide / den);
            r = static_cast<u16>(wide % den);
        }
        c.r_.x = q;
        c.r_.set_d(r);
        flags(c, CCR_Z | CCR_V | CCR_C,
              static_cast<u8>((q == 0 ? CCR_Z : 0) | (overflow ? CCR_V : 0) | (den == 0 ? CCR_C : 0)));
    }

    // ---- condition code bits ----
    template <u8 Bit, bool On> static void ccr_bit(Cpu& c) { flags(c, Bit, On ? Bit : 0); }
    static void nop(Cpu&) {}
};

}  // namespace hc11
