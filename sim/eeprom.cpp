#include "eeprom.h"

#include <cmath>

namespace hc11 {
namespace {

constexpr std::uint16_t kRowCells = 16;
constexpr double kCselSettleMs = 10.0;  // the RC clock's start after CSEL is set

EepromOp op_of(std::uint8_t pprog) {
    if (!(pprog & PPROG_ERASE)) return EepromOp::program;
    if (pprog & PPROG_BYTE) return EepromOp::byte_erase;  // BYTE wins over ROW
    return pprog & PPROG_ROW ? EepromOp::row_erase : EepromOp::bulk_erase;
}

}  // namespace

const char* eeprom_op_name(EepromOp op) {
    switch (op) {
    case EepromOp::program: return "program";
    case EepromOp::byte_erase: return "byte_erase";
    case EepromOp::row_erase: return "row_erase";
    case EepromOp::bulk_erase: return "bulk_erase";
    }
    return "?";
}

const char* eeprom_result_name(EepromResult r) {
    switch (r) {
    case EepromResult::done: return "done";
    case EepromResult::too_short: return "too_short";
    case EepromResult::protected_block: return "protected";
    case EepromResult::no_charge_pump: return "no_charge_pump";
    case EepromResult::nothing_latched: return "nothing_latched";
    case EepromResult::pump_settling: return "pump_settling";
    }
    return "?";
}

Eeprom::Eeprom(const EepromLayout& layout, double e_hz)
    : layout_(layout), e_hz_(e_hz), cells_(layout.size, 0xFF) {}

void Eeprom::reset(Cycles now) {
    if (pprog_ & PPROG_EPGM) end_cycle(now);
    pprog_ = 0;
    latch_valid_ = false;
    bprot_ = BPROT_RESET;
    csel_ = false;
}

void Eeprom::write(std::uint16_t offset, std::uint8_t value) {
    if (!latched() || (pprog_ & PPROG_EPGM)) return;
    latch_valid_ = true;
    latch_offset_ = offset;
    latch_data_ = value;
}

void Eeprom::write_pprog(std::uint8_t value, Cycles now) {
    const bool was_on = pprog_ & PPROG_EPGM;
    std::uint8_t next = value & layout_.pprog_bits;
    if (!was_on && !latched()) next = static_cast<std::uint8_t>(next & ~PPROG_EPGM);
    const bool on = (next & PPROG_EPGM) && (next & PPROG_EELAT);
    if (was_on && !on) end_cycle(now);
    if (!was_on && on) {
        op_ = op_of(next);
        epgm_since_ = now;
        needed_ = needed_cycles();
        settling_ = !pump_settled(now);
    }
    pprog_ = next;
    if (!latched()) latch_valid_ = false;
}

void Eeprom::write_bprot(std::uint8_t value, bool may_clear) {
    const std::uint8_t v = value & BPROT_RESET;
    bprot_ = may_clear ? v : static_cast<std::uint8_t>(bprot_ | v);
}

void Eeprom::write_csel(bool on, Cycles now) {
    if (on && !csel_) csel_since_ = now;
    csel_ = on;
}

Cycles Eeprom::needed_cycles() const {
    if (!csel_ && e_hz_ < 1e6) return 0;  // the pump has no clock fast enough
    return ms_cycles(!csel_ && e_hz_ >= 2e6 ? 10.0 : 20.0);
}

bool Eeprom::pump_settled(Cycles now) const { return !csel_ || now - csel_since_ >= ms_cycles(kCselSettleMs); }

bool Eeprom::is_protected(std::uint16_t offset) const {
    if (!layout_.block_protect) return false;
    for (std::size_t b = 0; b < layout_.block_ends.size(); ++b) {
        if (offset < layout_.block_ends[b]) return bprot_ & (1u << b);
    }
    return false;
}

void Eeprom::end_cycle(Cycles now) {
    EepromCycle c;
    c.op = op_;
    c.offset = latch_offset_;
    c.data = latch_data_;
    c.held = now - epgm_since_;
    c.needed = needed_;
    c.before = cells_[latch_offset_];
    if (!latch_valid_) c.result = EepromResult::nothing_latched;
    else if (needed_ == 0) c.result = EepromResult::no_charge_pump;
    else if (settling_) c.result = EepromResult::pump_settling;
    else if (c.held < needed_) c.result = EepromResult::too_short;
    else c.result = apply(op_, latch_offset_, latch_data_) ? EepromResult::done : EepromResult::protected_block;
    c.after = cells_[latch_offset_];
    if (on_cycle) on_cycle(now, c);
}

bool Eeprom::apply(EepromOp op, std::uint16_t offset, std::uint8_t data) {
    bool kept = false;
    auto set = [&](std::uint16_t i, std::uint8_t v) {
        if (is_protected(i)) kept = true;
        else cells_[i] = v;
    };
    switch (op) {
    case EepromOp::program: set(offset, static_cast<std::uint8_t>(cells_[offset] & data)); break;
    case EepromOp::byte_erase: set(offset, 0xFF); break;
    case EepromOp::row_erase: {
        const auto row = static_cast<std::uint16_t>(offset & ~(kRowCells - 1));
        for (std::uint16_t i = row; i < row + kRowCells && i < size(); ++i) set(i, 0xFF);
        break;
    }
    case EepromOp::bulk_erase:
        for (std::uint16_t i = 0; i < size(); ++i) set(i, 0xFF);
        break;
    }
    return !kept;
}

}  // namespace hc11
