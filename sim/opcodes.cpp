// The opcode table and its lookup. One row per documented opcode; the
// dispatch pages below are derived from it at compile time.
#include "opcodes.h"

#include <array>

#include "cpu_ops.h"

namespace hc11 {
namespace {

using enum AddressMode;
// These constants are template arguments for the handler column, so one handler template serves
// several registers: &Exec::add<A, imm8> is ADDA and &Exec::add<B, imm8> is ADDB. In the rows, A
// and B go to the 8-bit handlers, while D, X, Y and S go to the 16-bit ones such as ld16 and cp16.
// The unnamed namespace keeps such short names local to this translation unit.
constexpr R8 A = R8::a;
constexpr R8 B = R8::b;
// D is spelled out for LDD, STD and CPD, which share the generic ld16, st16 and cp16 handlers.
// SUBD and ADDD have handlers of their own, subd and addd, whose only template argument is the
// addressing mode.
constexpr R16 D = R16::d;
constexpr R16 X = R16::x;
// The register a row works on and the register that indexes its operand are independent. CPY with
// ind_y sits under prefix 0x18, but CPY with ind_x sits under 0x1A, so neither the mnemonic nor
// the register tells which page a row belongs to.
constexpr R16 Y = R16::y;
// S is an argument only in the LDS and STS rows. INS, DES, the transfers and the push and pull
// rows name handlers that take no S, so a change to this alias does not reach them.
constexpr R16 S = R16::sp;

// Columns: prefix, opcode, mnemonic, mode, bytes (prefix included), E cycles, handler.
constexpr Opcode kTable[] = {
    // ---- page 1 ----
    {0x00, 0x00, "TEST", inh, 1, 1, &Exec::test},
    {0x00, 0x01, "NOP", inh, 1, 2, &Exec::nop},
    {0x00, 0x02, "IDIV", inh, 1, 41, &Exec::idiv},
    {0x00, 0x03, "FDIV", inh, 1, 41, &Exec::fdiv},
    {0x00, 0x04, "LSRD", inh, 1, 3, &Exec::lsrd},
    {0x00, 0x05, "ASLD", inh, 1, 3, &Exec::asld},
    {0x00, 0x06, "TAP", inh, 1, 2, &Exec::tap},
    {0x00, 0x07, "TPA", inh, 1, 2, &Exec::tpa},
    {0x00, 0x08, "INX", inh, 1, 3, &Exec::in16<X>},
    {0x00, 0x09, "DEX", inh, 1, 3, &Exec::de16<X>},
    {0x00, 0x0A, "CLV", inh, 1, 2, &Exec::ccr_bit<CCR_V, false>},
    {0x00, 0x0B, "SEV", inh, 1, 2, &Exec::ccr_bit<CCR_V, true>},
    {0x00, 0x0C, "CLC", inh, 1, 2, &Exec::ccr_bit<CCR_C, false>},
    {0x00, 0x0D, "SEC", inh, 1, 2, &Exec::ccr_bit<CCR_C, true>},
    {0x00, 0x0E, "CLI", inh, 1, 2, &Exec::ccr_bit<CCR_I, false>},
    {0x00, 0x0F, "SEI", inh, 1, 2, &Exec::ccr_bit<CCR_I, true>},
    {0x00, 0x10, "SBA", inh, 1, 2, &Exec::sba},
    {0x00, 0x11, "CBA", inh, 1, 2, &Exec::cba},
    {0x00, 0x12, "BRSET", dir, 4, 6, &Exec::brbit<true, dir>},
    {0x00, 0x13, "BRCLR", dir, 4, 6, &Exec::brbit<false, dir>},
    {0x00, 0x14, "BSET", dir, 3, 6, &Exec::bset<dir>},
    {0x00, 0x15, "BCLR", dir, 3, 6, &Exec::bclr<dir>},
    {0x00, 0x16, "TAB", inh, 1, 2, &Exec::tab},
    {0x00, 0x17, "TBA", inh, 1, 2, &Exec::tba},
    {0x00, 0x19, "DAA", inh, 1, 2, &Exec::daa},
    {0x00, 0x1B, "ABA", inh, 1, 2, &Exec::aba},
    {0x00, 0x1C, "BSET", ind_x, 3, 7, &Exec::bset<ind_x>},
    {0x00, 0x1D, "BCLR", ind_x, 3, 7, &Exec::bclr<ind_x>},
    {0x00, 0x1E, "BRSET", ind_x, 4, 7, &Exec::brbit<true, ind_x>},
    {0x00, 0x1F, "BRCLR", ind_x, 4, 7, &Exec::brbit<false, ind_x>},
    {0x00, 0x20, "BRA", rel, 2, 3, &Exec::branch<Cond::ra>},
    {0x00, 0x21, "BRN", rel, 2, 3, &Exec::branch<Cond::rn>},
    {0x00, 0x22, "BHI", rel, 2, 3, &Exec::branch<Cond::hi>},
    {0x00, 0x23, "BLS", rel, 2, 3, &Exec::branch<Cond::ls>},
    {0x00, 0x24, "BCC", rel, 2, 3, &Exec::branch<Cond::cc>},
    {0x00, 0x25, "BCS", rel, 2, 3, &Exec::branch<Cond::cs>},
    {0x00, 0x26, "BNE", rel, 2, 3, &Exec::branch<Cond::ne>},
    {0x00, 0x27, "BEQ", rel, 2, 3, &Exec::branch<Cond::eq>},
    {0x00, 0x28, "BVC", rel, 2, 3, &Exec::branch<Cond::vc>},
    {0x00, 0x29, "BVS", rel, 2, 3, &Exec::branch<Cond::vs>},
    {0x00, 0x2A, "BPL", rel, 2, 3, &Exec::branch<Cond::pl>},
    {0x00, 0x2B, "BMI", rel, 2, 3, &Exec::branch<Cond::mi>},
    {0x00, 0x2C, "BGE", rel, 2, 3, &Exec::branch<Cond::ge>},
    {0x00, 0x2D, "BLT", rel, 2, 3, &Exec::branch<Cond::lt>},
    {0x00, 0x2E, "BGT", rel, 2, 3, &Exec::branch<Cond::gt>},
    {0x00, 0x2F, "BLE", rel, 2, 3, &Exec::branch<Cond::le>},
    {0x00, 0x30, "TSX", inh, 1, 3, &Exec::ts<X>},
    {0x00, 0x31, "INS", inh, 1, 3, &Exec::ins},
    {0x00, 0x32, "PULA", inh, 1, 4, &Exec::pul8<A>},
    {0x00, 0x33, "PULB", inh, 1, 4, &Exec::pul8<B>},
    {0x00, 0x34, "DES", inh, 1, 3, &Exec::des},
    {0x00, 0x35, "TXS", inh, 1, 3, &Exec::tos<X>},
    {0x00, 0x36, "PSHA", inh, 1, 3, &Exec::psh8<A>},
    {0x00, 0x37, "PSHB", inh, 1, 3, &Exec::psh8<B>},
    {0x00, 0x38, "PULX", inh, 1, 5, &Exec::pul16<X>},
    {0x00, 0x39, "RTS", inh, 1, 5, &Exec::rts},
    {0x00, 0x3A, "ABX", inh, 1, 3, &Exec::ab<X>},
    {0x00, 0x3B, "RTI", inh, 1, 12, &Exec::rti},
    {0x00, 0x3C, "PSHX", inh, 1, 4, &Exec::psh16<X>},
    {0x00, 0x3D, "MUL", inh, 1, 10, &Exec::mul},
    {0x00, 0x3E, "WAI", inh, 1, 14, &Exec::wai},
    {0x00, 0x3F, "SWI", inh, 1, 14, &Exec::swi},
    {0x00, 0x40, "NEGA", inh, 1, 2, &Exec::unary_acc<&Exec::neg, A>},
    {0x00, 0x43, "COMA", inh, 1, 2, &Exec::unary_acc<&Exec::com, A>},
    {0x00, 0x44, "LSRA", inh, 1, 2, &Exec::unary_acc<&Exec::lsr, A>},
    {0x00, 0x46, "RORA", inh, 1, 2, &Exec::unary_acc<&Exec::ror, A>},
    {0x00, 0x47, "ASRA", inh, 1, 2, &Exec::unary_acc<&Exec::asr, A>},
    {0x00, 0x48, "ASLA", inh, 1, 2, &Exec::unary_acc<&Exec::asl, A>},
    {0x00, 0x49, "ROLA", inh, 1, 2, &Exec::unary_acc<&Exec::rol, A>},
    {0x00, 0x4A, "DECA", inh, 1, 2, &Exec::unary_acc<&Exec::dec, A>},
    {0x00, 0x4C, "INCA", inh, 1, 2, &Exec::unary_acc<&Exec::inc, A>},
    {0x00, 0x4D, "TSTA", inh, 1, 2, &Exec::tst_acc<A>},
    {0x00, 0x4F, "CLRA", inh, 1, 2, &Exec::unary_acc<&Exec::clr, A>},
    {0x00, 0x50, "NEGB", inh, 1, 2, &Exec::unary_acc<&Exec::neg, B>},
    {0x00, 0x53, "COMB", inh, 1, 2, &Exec::unary_acc<&Exec::com, B>},
    {0x00, 0x54, "LSRB", inh, 1, 2, &Exec::unary_acc<&Exec::lsr, B>},
    {0x00, 0x56, "RORB", inh, 1, 2, &Exec::unary_acc<&Exec::ror, B>},
    {0x00, 0x57, "ASRB", inh, 1, 2, &Exec::unary_acc<&Exec::asr, B>},
    {0x00, 0x58, "ASLB", inh, 1, 2, &Exec::unary_acc<&Exec::asl, B>},
    {0x00, 0x59, "ROLB", inh, 1, 2, &Exec::unary_acc<&Exec::rol, B>},
    {0x00, 0x5A, "DECB", inh, 1, 2, &Exec::unary_acc<&Exec::dec, B>},
    {0x00, 0x5C, "INCB", inh, 1, 2, &Exec::unary_acc<&Exec::inc, B>},
    {0x00, 0x5D, "TSTB", inh, 1, 2, &Exec::tst_acc<B>},
    {0x00, 0x5F, "CLRB", inh, 1, 2, &Exec::unary_acc<&Exec::clr, B>},
    {0x00, 0x60, "NEG", ind_x, 2, 6, &Exec::unary_mem<&Exec::neg, ind_x>},
    {0x00, 0x63, "COM", ind_x, 2, 6, &Exec::unary_mem<&Exec::com, ind_x>},
    {0x00, 0x64, "LSR", ind_x, 2, 6, &Exec::unary_mem<&Exec::lsr, ind_x>},
    {0x00, 0x66, "ROR", ind_x, 2, 6, &Exec::unary_mem<&Exec::ror, ind_x>},
    {0x00, 0x67, "ASR", ind_x, 2, 6, &Exec::unary_mem<&Exec::asr, ind_x>},
    {0x00, 0x68, "ASL", ind_x, 2, 6, &Exec::unary_mem<&Exec::asl, ind_x>},
    {0x00, 0x69, "ROL", ind_x, 2, 6, &Exec::unary_mem<&Exec::rol, ind_x>},
    {0x00, 0x6A, "DEC", ind_x, 2, 6, &Exec::unary_mem<&Exec::dec, ind_x>},
    {0x00, 0x6C, "INC", ind_x, 2, 6, &Exec::unary_mem<&Exec::inc, ind_x>},
    {0x00, 0x6D, "TST", ind_x, 2, 6, &Exec::tst_mem<ind_x>},
    {0x00, 0x6E, "JMP", ind_x, 2, 3, &Exec::jmp<ind_x>},
    {0x00, 0x6F, "CLR", ind_x, 2, 6, &Exec::clr_mem<ind_x>},
    {0x00, 0x70, "NEG", ext, 3, 6, &Exec::unary_mem<&Exec::neg, ext>},
    {0x00, 0x73, "COM", ext, 3, 6, &Exec::unary_mem<&Exec::com, ext>},
    {0x00, 0x74, "LSR", ext, 3, 6, &Exec::unary_mem<&Exec::lsr, ext>},
    {0x00, 0x76, "ROR", ext, 3, 6, &Exec::unary_mem<&Exec::ror, ext>},
    {0x00, 0x77, "ASR", ext, 3, 6, &Exec::unary_mem<&Exec::asr, ext>},
    {0x00, 0x78, "ASL", ext, 3, 6, &Exec::unary_mem<&Exec::asl, ext>},
    {0x00, 0x79, "ROL", ext, 3, 6, &Exec::unary_mem<&Exec::rol, ext>},
    {0x00, 0x7A, "DEC", ext, 3, 6, &Exec::unary_mem<&Exec::dec, ext>},
    {0x00, 0x7C, "INC", ext, 3, 6, &Exec::unary_mem<&Exec::inc, ext>},
    {0x00, 0x7D, "TST", ext, 3, 6, &Exec::tst_mem<ext>},
    {0x00, 0x7E, "JMP", ext, 3, 3, &Exec::jmp<ext>},
    {0x00, 0x7F, "CLR", ext, 3, 6, &Exec::clr_mem<ext>},
    {0x00, 0x80, "SUBA", imm8, 2, 2, &Exec::sub<A, imm8>},
    {0x00, 0x81, "CMPA", imm8, 2, 2, &Exec::cmp<A, imm8>},
    {0x00, 0x82, "SBCA", imm8, 2, 2, &Exec::sbc<A, imm8>},
    {0x00, 0x83, "SUBD", imm16, 3, 4, &Exec::subd<imm16>},
    {0x00, 0x84, "ANDA", imm8, 2, 2, &Exec::and_<A, imm8>},
    {0x00, 0x85, "BITA", imm8, 2, 2, &Exec::bit<A, imm8>},
    {0x00, 0x86, "LDAA", imm8, 2, 2, &Exec::ld8<A, imm8>},
    {0x00, 0x88, "EORA", imm8, 2, 2, &Exec::eor<A, imm8>},
    {0x00, 0x89, "ADCA", imm8, 2, 2, &Exec::adc<A, imm8>},
    {0x00, 0x8A, "ORAA", imm8, 2, 2, &Exec::ora<A, imm8>},
    {0x00, 0x8B, "ADDA", imm8, 2, 2, &Exec::add<A, imm8>},
    {0x00, 0x8C, "CPX", imm16, 3, 4, &Exec::cp16<X, imm16>},
    {0x00, 0x8D, "BSR", rel, 2, 6, &Exec::bsr},
    {0x00, 0x8E, "LDS", imm16, 3, 3, &Exec::ld16<S, imm16>},
    {0x00, 0x8F, "XGDX", inh, 1, 3, &Exec::xgd<X>},
    {0x00, 0x90, "SUBA", dir, 2, 3, &Exec::sub<A, dir>},
    {0x00, 0x91, "CMPA", dir, 2, 3, &Exec::cmp<A, dir>},
    {0x00, 0x92, "SBCA", dir, 2, 3, &Exec::sbc<A, dir>},
    {0x00, 0x93, "SUBD", dir, 2, 5, &Exec::subd<dir>},
    {0x00, 0x94, "ANDA", dir, 2, 3, &Exec::and_<A, dir>},
    {0x00, 0x95, "BITA", dir, 2, 3, &Exec::bit<A, dir>},
    {0x00, 0x96, "LDAA", dir, 2, 3, &Exec::ld8<A, dir>},
    {0x00, 0x97, "STAA", dir, 2, 3, &Exec::st8<A, dir>},
    {0x00, 0x98, "EORA", dir, 2, 3, &Exec::eor<A, dir>},
    {0x00, 0x99, "ADCA", dir, 2, 3, &Exec::adc<A, dir>},
    {0x00, 0x9A, "ORAA", dir, 2, 3, &Exec::ora<A, dir>},
    {0x00, 0x9B, "ADDA", dir, 2, 3, &Exec::add<A, dir>},
    {0x00, 0x9C, "CPX", dir, 2, 5, &Exec::cp16<X, dir>},
    {0x00, 0x9D, "JSR", dir, 2, 5, &Exec::jsr<dir>},
    {0x00, 0x9E, "LDS", dir, 2, 4, &Exec::ld16<S, dir>},
    {0x00, 0x9F, "STS", dir, 2, 4, &Exec::st16<S, dir>},
    {0x00, 0xA0, "SUBA", ind_x, 2, 4, &Exec::sub<A, ind_x>},
    {0x00, 0xA1, "CMPA", ind_x, 2, 4, &Exec::cmp<A, ind_x>},
    {0x00, 0xA2, "SBCA", ind_x, 2, 4, &Exec::sbc<A, ind_x>},
    {0x00, 0xA3, "SUBD", ind_x, 2, 6, &Exec::subd<ind_x>},
    {0x00, 0xA4, "ANDA", ind_x, 2, 4, &Exec::and_<A, ind_x>},
    {0x00, 0xA5, "BITA", ind_x, 2, 4, &Exec::bit<A, ind_x>},
    {0x00, 0xA6, "LDAA", ind_x, 2, 4, &Exec::ld8<A, ind_x>},
    {0x00, 0xA7, "STAA", ind_x, 2, 4, &Exec::st8<A, ind_x>},
    {0x00, 0xA8, "EORA", ind_x, 2, 4, &Exec::eor<A, ind_x>},
    {0x00, 0xA9, "ADCA", ind_x, 2, 4, &Exec::adc<A, ind_x>},
    {0x00, 0xAA, "ORAA", ind_x, 2, 4, &Exec::ora<A, ind_x>},
    {0x00, 0xAB, "ADDA", ind_x, 2, 4, &Exec::add<A, ind_x>},
    {0x00, 0xAC, "CPX", ind_x, 2, 6, &Exec::cp16<X, ind_x>},
    {0x00, 0xAD, "JSR", ind_x, 2, 6, &Exec::jsr<ind_x>},
    {0x00, 0xAE, "LDS", ind_x, 2, 5, &Exec::ld16<S, ind_x>},
    {0x00, 0xAF, "STS", ind_x, 2, 5, &Exec::st16<S, ind_x>},
    {0x00, 0xB0, "SUBA", ext, 3, 4, &Exec::sub<A, ext>},
    {0x00, 0xB1, "CMPA", ext, 3, 4, &Exec::cmp<A, ext>},
    {0x00, 0xB2, "SBCA", ext, 3, 4, &Exec::sbc<A, ext>},
    {0x00, 0xB3, "SUBD", ext, 3, 6, &Exec::subd<ext>},
    {0x00, 0xB4, "ANDA", ext, 3, 4, &Exec::and_<A, ext>},
    {0x00, 0xB5, "BITA", ext, 3, 4, &Exec::bit<A, ext>},
    {0x00, 0xB6, "LDAA", ext, 3, 4, &Exec::ld8<A, ext>},
    {0x00, 0xB7, "STAA", ext, 3, 4, &Exec::st8<A, ext>},
    {0x00, 0xB8, "EORA", ext, 3, 4, &Exec::eor<A, ext>},
    {0x00, 0xB9, "ADCA", ext, 3, 4, &Exec::adc<A, ext>},
    {0x00, 0xBA, "ORAA", ext, 3, 4, &Exec::ora<A, ext>},
    {0x00, 0xBB, "ADDA", ext, 3, 4, &Exec::add<A, ext>},
    {0x00, 0xBC, "CPX", ext, 3, 6, &Exec::cp16<X, ext>},
    {0x00, 0xBD, "JSR", ext, 3, 6, &Exec::jsr<ext>},
    {0x00, 0xBE, "LDS", ext, 3, 5, &Exec::ld16<S, ext>},
    {0x00, 0xBF, "STS", ext, 3, 5, &Exec::st16<S, ext>},
    {0x00, 0xC0, "SUBB", imm8, 2, 2, &Exec::sub<B, imm8>},
    {0x00, 0xC1, "CMPB", imm8, 2, 2, &Exec::cmp<B, imm8>},
    {0x00, 0xC2, "SBCB", imm8, 2, 2, &Exec::sbc<B, imm8>},
    {0x00, 0xC3, "ADDD", imm16, 3, 4, &Exec::addd<imm16>},
    {0x00, 0xC4, "ANDB", imm8, 2, 2, &Exec::and_<B, imm8>},
    {0x00, 0xC5, "BITB", imm8, 2, 2, &Exec::bit<B, imm8>},
    {0x00, 0xC6, "LDAB", imm8, 2, 2, &Exec::ld8<B, imm8>},
    {0x00, 0xC8, "EORB", imm8, 2, 2, &Exec::eor<B, imm8>},
    {0x00, 0xC9, "ADCB", imm8, 2, 2, &Exec::adc<B, imm8>},
    {0x00, 0xCA, "ORAB", imm8, 2, 2, &Exec::ora<B, imm8>},
    {0x00, 0xCB, "ADDB", imm8, 2, 2, &Exec::add<B, imm8>},
    {0x00, 0xCC, "LDD", imm16, 3, 3, &Exec::ld16<D, imm16>},
    {0x00, 0xCE, "LDX", imm16, 3, 3, &Exec::ld16<X, imm16>},
    {0x00, 0xCF, "STOP", inh, 1, 2, &Exec::stop},
    {0x00, 0xD0, "SUBB", dir, 2, 3, &Exec::sub<B, dir>},
    {0x00, 0xD1, "CMPB", dir, 2, 3, &Exec::cmp<B, dir>},
    {0x00, 0xD2, "SBCB", dir, 2, 3, &Exec::sbc<B, dir>},
    {0x00, 0xD3, "ADDD", dir, 2, 5, &Exec::addd<dir>},
    {0x00, 0xD4, "ANDB", dir, 2, 3, &Exec::and_<B, dir>},
    {0x00, 0xD5, "BITB", dir, 2, 3, &Exec::bit<B, dir>},
    {0x00, 0xD6, "LDAB", dir, 2, 3, &Exec::ld8<B, dir>},
    {0x00, 0xD7, "STAB", dir, 2, 3, &Exec::st8<B, dir>},
    {0x00, 0xD8, "EORB", dir, 2, 3, &Exec::eor<B, dir>},
    {0x00, 0xD9, "ADCB", dir, 2, 3, &Exec::adc<B, dir>},
    {0x00, 0xDA, "ORAB", dir, 2, 3, &Exec::ora<B, dir>},
    {0x00, 0xDB, "ADDB", dir, 2, 3, &Exec::add<B, dir>},
    {0x00, 0xDC, "LDD", dir, 2, 4, &Exec::ld16<D, dir>},
    {0x00, 0xDD, "STD", dir, 2, 4, &Exec::st16<D, dir>},
    {0x00, 0xDE, "LDX", dir, 2, 4, &Exec::ld16<X, dir>},
    {0x00, 0xDF, "STX", dir, 2, 4, &Exec::st16<X, dir>},
    {0x00, 0xE0, "SUBB", ind_x, 2, 4, &Exec::sub<B, ind_x>},
    {0x00, 0xE1, "CMPB", ind_x, 2, 4, &Exec::cmp<B, ind_x>},
    {0x00, 0xE2, "SBCB", ind_x, 2, 4, &Exec::sbc<B, ind_x>},
    {0x00, 0xE3, "ADDD", ind_x, 2, 6, &Exec::addd<ind_x>},
    {0x00, 0xE4, "ANDB", ind_x, 2, 4, &Exec::and_<B, ind_x>},
    {0x00, 0xE5, "BITB", ind_x, 2, 4, &Exec::bit<B, ind_x>},
    {0x00, 0xE6, "LDAB", ind_x, 2, 4, &Exec::ld8<B, ind_x>},
    {0x00, 0xE7, "STAB", ind_x, 2, 4, &Exec::st8<B, ind_x>},
    {0x00, 0xE8, "EORB", ind_x, 2, 4, &Exec::eor<B, ind_x>},
    {0x00, 0xE9, "ADCB", ind_x, 2, 4, &Exec::adc<B, ind_x>},
    {0x00, 0xEA, "ORAB", ind_x, 2, 4, &Exec::ora<B, ind_x>},
    {0x00, 0xEB, "ADDB", ind_x, 2, 4, &Exec::add<B, ind_x>},
    {0x00, 0xEC, "LDD", ind_x, 2, 5, &Exec::ld16<D, ind_x>},
    {0x00, 0xED, "STD", ind_x, 2, 5, &Exec::st16<D, ind_x>},
    {0x00, 0xEE, "LDX", ind_x, 2, 5, &Exec::ld16<X, ind_x>},
    {0x00, 0xEF, "STX", ind_x, 2, 5, &Exec::st16<X, ind_x>},
    {0x00, 0xF0, "SUBB", ext, 3, 4, &Exec::sub<B, ext>},
    {0x00, 0xF1, "CMPB", ext, 3, 4, &Exec::cmp<B, ext>},
    {0x00, 0xF2, "SBCB", ext, 3, 4, &Exec::sbc<B, ext>},
    {0x00, 0xF3, "ADDD", ext, 3, 6, &Exec::addd<ext>},
    {0x00, 0xF4, "ANDB", ext, 3, 4, &Exec::and_<B, ext>},
    {0x00, 0xF5, "BITB", ext, 3, 4, &Exec::bit<B, ext>},
    {0x00, 0xF6, "LDAB", ext, 3, 4, &Exec::ld8<B, ext>},
    {0x00, 0xF7, "STAB", ext, 3, 4, &Exec::st8<B, ext>},
    {0x00, 0xF8, "EORB", ext, 3, 4, &Exec::eor<B, ext>},
    {0x00, 0xF9, "ADCB", ext, 3, 4, &Exec::adc<B, ext>},
    {0x00, 0xFA, "ORAB", ext, 3, 4, &Exec::ora<B, ext>},
    {0x00, 0xFB, "ADDB", ext, 3, 4, &Exec::add<B, ext>},
    {0x00, 0xFC, "LDD", ext, 3, 5, &Exec::ld16<D, ext>},
    {0x00, 0xFD, "STD", ext, 3, 5, &Exec::st16<D, ext>},
    {0x00, 0xFE, "LDX", ext, 3, 5, &Exec::ld16<X, ext>},
    {0x00, 0xFF, "STX", ext, 3, 5, &Exec::st16<X, ext>},
    // ---- page 2 ($18) ----
    {0x18, 0x08, "INY", inh, 2, 4, &Exec::in16<Y>},
    {0x18, 0x09, "DEY", inh, 2, 4, &Exec::de16<Y>},
    {0x18, 0x1C, "BSET", ind_y, 4, 8, &Exec::bset<ind_y>},
    {0x18, 0x1D, "BCLR", ind_y, 4, 8, &Exec::bclr<ind_y>},
    {0x18, 0x1E, "BRSET", ind_y, 5, 8, &Exec::brbit<true, ind_y>},
    {0x18, 0x1F, "BRCLR", ind_y, 5, 8, &Exec::brbit<false, ind_y>},
    {0x18, 0x30, "TSY", inh, 2, 4, &Exec::ts<Y>},
    {0x18, 0x35, "TYS", inh, 2, 4, &Exec::tos<Y>},
    {0x18, 0x38, "PULY", inh, 2, 6, &Exec::pul16<Y>},
    {0x18, 0x3A, "ABY", inh, 2, 4, &Exec::ab<Y>},
    {0x18, 0x3C, "PSHY", inh, 2, 5, &Exec::psh16<Y>},
    {0x18, 0x60, "NEG", ind_y, 3, 7, &Exec::unary_mem<&Exec::neg, ind_y>},
    {0x18, 0x63, "COM", ind_y, 3, 7, &Exec::unary_mem<&Exec::com, ind_y>},
    {0x18, 0x64, "LSR", ind_y, 3, 7, &Exec::unary_mem<&Exec::lsr, ind_y>},
    {0x18, 0x66, "ROR", ind_y, 3, 7, &Exec::unary_mem<&Exec::ror, ind_y>},
    {0x18, 0x67, "ASR", ind_y, 3, 7, &Exec::unary_mem<&Exec::asr, ind_y>},
    {0x18, 0x68, "ASL", ind_y, 3, 7, &Exec::unary_mem<&Exec::asl, ind_y>},
    {0x18, 0x69, "ROL", ind_y, 3, 7, &Exec::unary_mem<&Exec::rol, ind_y>},
    {0x18, 0x6A, "DEC", ind_y, 3, 7, &Exec::unary_mem<&Exec::dec, ind_y>},
    {0x18, 0x6C, "INC", ind_y, 3, 7, &Exec::unary_mem<&Exec::inc, ind_y>},
    {0x18, 0x6D, "TST", ind_y, 3, 7, &Exec::tst_mem<ind_y>},
    {0x18, 0x6E, "JMP", ind_y, 3, 4, &Exec::jmp<ind_y>},
    {0x18, 0x6F, "CLR", ind_y, 3, 7, &Exec::clr_mem<ind_y>},
    {0x18, 0x8C, "CPY", imm16, 4, 5, &Exec::cp16<Y, imm16>},
    {0x18, 0x8F, "XGDY", inh, 2, 4, &Exec::xgd<Y>},
    {0x18, 0x9C, "CPY", dir, 3, 6, &Exec::cp16<Y, dir>},
    {0x18, 0xA0, "SUBA", ind_y, 3, 5, &Exec::sub<A, ind_y>},
    {0x18, 0xA1, "CMPA", ind_y, 3, 5, &Exec::cmp<A, ind_y>},
    {0x18, 0xA2, "SBCA", ind_y, 3, 5, &Exec::sbc<A, ind_y>},
    {0x18, 0xA3, "SUBD", ind_y, 3, 7, &Exec::subd<ind_y>},
    {0x18, 0xA4, "ANDA", ind_y, 3, 5, &Exec::and_<A, ind_y>},
    {0x18, 0xA5, "BITA", ind_y, 3, 5, &Exec::bit<A, ind_y>},
    {0x18, 0xA6, "LDAA", ind_y, 3, 5, &Exec::ld8<A, ind_y>},
    {0x18, 0xA7, "STAA", ind_y, 3, 5, &Exec::st8<A, ind_y>},
    {0x18, 0xA8, "EORA", ind_y, 3, 5, &Exec::eor<A, ind_y>},
    {0x18, 0xA9, "ADCA", ind_y, 3, 5, &Exec::adc<A, ind_y>},
    {0x18, 0xAA, "ORAA", ind_y, 3, 5, &Exec::ora<A, ind_y>},
    {0x18, 0xAB, "ADDA", ind_y, 3, 5, &Exec::add<A, ind_y>},
    {0x18, 0xAC, "CPY", ind_y, 3, 7, &Exec::cp16<Y, ind_y>},
    {0x18, 0xAD, "JSR", ind_y, 3, 7, &Exec::jsr<ind_y>},
    {0x18, 0xAE, "LDS", ind_y, 3, 6, &Exec::ld16<S, ind_y>},
    {0x18, 0xAF, "STS", ind_y, 3, 6, &Exec::st16<S, ind_y>},
    {0x18, 0xBC, "CPY", ext, 4, 7, &Exec::cp16<Y, ext>},
    {0x18, 0xCE, "LDY", imm16, 4, 4, &Exec::ld16<Y, imm16>},
    {0x18, 0xDE, "LDY", dir, 3, 5, &Exec::ld16<Y, dir>},
    {0x18, 0xDF, "STY", dir, 3, 5, &Exec::st16<Y, dir>},
    {0x18, 0xE0, "SUBB", ind_y, 3, 5, &Exec::sub<B, ind_y>},
    {0x18, 0xE1, "CMPB", ind_y, 3, 5, &Exec::cmp<B, ind_y>},
    {0x18, 0xE2, "SBCB", ind_y, 3, 5, &Exec::sbc<B, ind_y>},
    {0x18, 0xE3, "ADDD", ind_y, 3, 7, &Exec::addd<ind_y>},
    {0x18, 0xE4, "ANDB", ind_y, 3, 5, &Exec::and_<B, ind_y>},
    {0x18, 0xE5, "BITB", ind_y, 3, 5, &Exec::bit<B, ind_y>},
    {0x18, 0xE6, "LDAB", ind_y, 3, 5, &Exec::ld8<B, ind_y>},
    {0x18, 0xE7, "STAB", ind_y, 3, 5, &Exec::st8<B, ind_y>},
    {0x18, 0xE8, "EORB", ind_y, 3, 5, &Exec::eor<B, ind_y>},
    {0x18, 0xE9, "ADCB", ind_y, 3, 5, &Exec::adc<B, ind_y>},
    {0x18, 0xEA, "ORAB", ind_y, 3, 5, &Exec::ora<B, ind_y>},
    {0x18, 0xEB, "ADDB", ind_y, 3, 5, &Exec::add<B, ind_y>},
    {0x18, 0xEC, "LDD", ind_y, 3, 6, &Exec::ld16<D, ind_y>},
    {0x18, 0xED, "STD", ind_y, 3, 6, &Exec::st16<D, ind_y>},
    {0x18, 0xEE, "LDY", ind_y, 3, 6, &Exec::ld16<Y, ind_y>},
    {0x18, 0xEF, "STY", ind_y, 3, 6, &Exec::st16<Y, ind_y>},
    {0x18, 0xFE, "LDY", ext, 4, 6, &Exec::ld16<Y, ext>},
    {0x18, 0xFF, "STY", ext, 4, 6, &Exec::st16<Y, ext>},
    // ---- page 3 ($1A) ----
    {0x1A, 0x83, "CPD", imm16, 4, 5, &Exec::cp16<D, imm16>},
    {0x1A, 0x93, "CPD", dir, 3, 6, &Exec::cp16<D, dir>},
    {0x1A, 0xA3, "CPD", ind_x, 3, 7, &Exec::cp16<D, ind_x>},
    {0x1A, 0xAC, "CPY", ind_x, 3, 7, &Exec::cp16<Y, ind_x>},
    {0x1A, 0xB3, "CPD", ext, 4, 7, &Exec::cp16<D, ext>},
    {0x1A, 0xEE, "LDY", ind_x, 3, 6, &Exec::ld16<Y, ind_x>},
    {0x1A, 0xEF, "STY", ind_x, 3, 6, &Exec::st16<Y, ind_x>},
    // ---- page 4 ($CD) ----
    {0xCD, 0xA3, "CPD", ind_y, 3, 7, &Exec::cp16<D, ind_y>},
    {0xCD, 0xAC, "CPX", ind_y, 3, 7, &Exec::cp16<X, ind_y>},
    {0xCD, 0xEE, "LDX", ind_y, 3, 6, &Exec::ld16<X, ind_y>},
    {0xCD, 0xEF, "STX", ind_y, 3, 6, &Exec::st16<X, ind_y>},
};

// 233 on page 1 (TEST included), 64 on page 2, 7 on page 3, 4 on page 4.
static_assert(std::size(kTable) == 308);

// Turns a sparse prefix byte into a dense index from 0 to 3, one less than the page number used in
// the table's section headings. The check, the page builder and find_opcode all go through it, so
// they cannot disagree on page order. The page matters because one opcode byte can mean four
// things: 0xEE is LDX ind_x with no prefix, LDY ind_y after 0x18, LDY ind_x after 0x1A and LDX
// ind_y after 0xCD.
constexpr int page_index(std::uint8_t prefix) {
    switch (prefix) {
    // Zero stands for "no prefix" and is not a byte expected in the instruction stream. A leading
    // 0x00 in code is the TEST opcode, which decode looks up as page 0, code 0x00.
    case 0x00: return 0;
    case 0x18: return 1;
    case 0x1A: return 2;
    // A further prefix needs more than a new case here: the array size of 4 in build_pages and
    // dispatch_pages has to grow with it, and is_prefix has to accept the byte, or decode will
    // look it up as a page 1 opcode.
    case 0xCD: return 3;
    }
    // The result is signed so that -1 can mark an unknown prefix. It must be tested before the
    // cast to std::size_t, where -1 would become a huge index.
    return -1;
}

// Checks the structure of the table in a single pass and stops at the first row that breaks a
// rule. It looks at page, code, length and cycles only; mnemonic, mode and handler play no part,
// so a pass says nothing about whether those agree with each other.
constexpr bool table_is_sound() {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const Opcode& o = kTable[i];
        // The page test comes first because the ordering test further down uses page_index in
        // arithmetic, where -1 would give a meaningless key. A zero cycle count is refused for
        // every row; the lowest in the table is 1, for TEST.
        if (page_index(o.page) < 0 || o.cycles == 0) return false;
        // decode treats a leading prefix byte as the start of a two-byte opcode, so a page 1 row
        // with such a code could never be reached through it. This is why page 1 has gaps at 0x18,
        // 0x1A and 0xCD.
        if (o.page == 0 && is_prefix(o.code)) return false;
        // The length includes the prefix, so a prefixed row needs at least 2 bytes and a plain one
        // at least 1. INX is 1 byte and INY, the same opcode 0x08 behind 0x18, is 2. Leaving the
        // prefix out of the count for INY would give 1 and fail here.
        if (o.bytes < (o.page != 0 ? 2 : 1)) return false;
        // Strictly ascending by (page index, opcode): no duplicates.
        if (i > 0) {
            // The first row has no predecessor, hence the guard on i. The previous row has already
            // passed the page test in its own turn of the loop, so its page index is valid here.
            const Opcode& p = kTable[i - 1];
            // Multiplying by 256 gives each page its own range of keys, since a code is at most
            // 255. The last page 2 row, 0x18 0xFF, has key 1 * 256 + 255 = 511, and the first page
            // 3 row, 0x1A 0x83, has 2 * 256 + 131 = 643, so the order holds across the page
            // boundary.
            int a = page_index(p.page) * 256 + p.code, b = page_index(o.page) * 256 + o.code;
            // Equality counts as a failure too. Two rows with the same page and code would
            // otherwise both be accepted, and build_pages would keep only the later one.
            if (a >= b) return false;
        }
    }
    return true;
}
// A broken rule stops the build, so nothing has to be checked at run time. build_pages relies on
// this when it uses the result of page_index without testing it for -1.
static_assert(table_is_sound());

// Spreads the compact table over four pages indexed directly by opcode, so a lookup costs two
// index steps and no search. Each filled slot points at a row in kTable; the rows themselves are
// not duplicated.
constexpr std::array<detail::DispatchPage, 4> build_pages() {
    // The empty braces matter: slots that no row fills stay null, and that null is how find_opcode
    // reports an undocumented opcode. They also give every slot a value, which the compile-time
    // result needs.
    std::array<detail::DispatchPage, 4> pages{};
    // The loop variable has to be a reference. &o is then the address of the row in kTable, which
    // lives as long as the program; with a copy it would be the address of a loop local. For CPD
    // imm16, page 0x1A gives index 2 and the pointer goes to pages[2][0x83].
    for (const Opcode& o : kTable) pages[static_cast<std::size_t>(page_index(o.page))][o.code] = &o;
    return pages;
}

}  // namespace

// Being constexpr, the pages are ready before any run-time initialisation, so a lookup made from
// another static object's constructor already works. The definition must stay below kTable and
// build_pages, which it is evaluated from.
constexpr std::array<detail::DispatchPage, 4> detail::dispatch_pages = build_pages();

// Returns a view of the 308 rows in page and opcode order without copying them. The view stays
// valid for the whole run. Undocumented opcodes are simply absent here, whereas a lookup reports
// them as null.
std::span<const Opcode> opcode_table() { return kTable; }

// Finds a row by prefix byte and opcode. The page argument is the prefix itself, such as 0x18, and
// not an index from 0 to 3; pass 0 for page 1. The result points into the static table, so the
// caller must not free it and may keep it.
const Opcode* find_opcode(std::uint8_t page, std::uint8_t code) {
    int p = page_index(page);
    // Null has two causes that the caller cannot tell apart: an unknown prefix, such as page 0x10,
    // or a known page without that opcode, such as 0x18 with 0x9F. The p < 0 test must come before
    // the cast. The code needs no range test because it is a single byte.
    return p < 0 ? nullptr : detail::dispatch_pages[static_cast<std::size_t>(p)][code];
}

// Identifies the instruction at the start of the bytes and ignores whatever follows the opcode.
// Operands are not required to be present: the single byte 0x86 still yields the LDAA row, whose
// length is 2. A caller that goes on to read operands has to compare the row's length with the
// size of the span.
const Opcode* decode(std::span<const std::uint8_t> bytes) {
    // This guard must stay first, since the next line reads bytes[0].
    if (bytes.empty()) return nullptr;
    // The first byte decides the page. A byte that is not a prefix is a complete opcode: 0x01 is
    // looked up on page 0 and gives NOP.
    if (!is_prefix(bytes[0])) return find_opcode(0, bytes[0]);
    // A prefix at the very end of the span gives null, the same answer as for an undocumented
    // opcode. A caller reading in pieces can tell the two apart by checking whether it passed just
    // one byte.
    if (bytes.size() < 2) return nullptr;
    // Once a prefix is seen, the second byte is looked up on that page alone, with no fallback to
    // page 1. The bytes 0x18 0x08 give INY, but 0x18 0x01 gives null although 0x01 by itself is
    // NOP. A second prefix is not skipped either: 0x18 0x18 also gives null.
    return find_opcode(bytes[0], bytes[1]);
}

}  // namespace hc11
