#include "board.h"

#include <algorithm>
#include <cmath>

namespace hc11 {
namespace {

constexpr std::uint8_t kTest1Disr = 0x08;
constexpr std::uint8_t kConfigNocop = 0x04;
constexpr std::uint8_t kOptionProtected = 0x33;  // IRQE, DLY, CR1, CR0
constexpr std::uint8_t kOptionCsel = 0x40;

// The EEPROM of each part, with the blocks BPROT guards (M68HC11E Family
// Technical Data, the EEPROM chapter's BPROT tables: on the E9 32, 64, 128
// and 288 bytes from $B600; on the 811E2 four blocks of 512 bytes from the
// array's first byte, wherever CONFIG puts it).
EepromLayout eeprom_layout(Variant v) {
    switch (v) {
    case Variant::a: return {0xB600, 512, false, {512, 512, 512, 512}, 0xDF};  // PPROG bit 5: none
    case Variant::e9: return {0xB600, 512, true, {0x020, 0x060, 0x0E0, 0x200}};
    case Variant::e2: return {0xF800, 2048, true, {0x200, 0x400, 0x600, 0x800}};
    }
    return {0xB600, 512, false, {512, 512, 512, 512}};
}

// CONFIG as the board's chip comes: NOSEC, NOCOP and EEON, no ROM (ROMON
// clear: the board has RAM there); the 811E2 as delivered, $FF: its EEPROM
// at $F800 (EE3-EE0), the COP off.
std::uint8_t delivered_config(Variant v) { return v == Variant::e2 ? 0xFF : 0x0D; }

// The boot ROM's vector table at $BFC0-$BFFF: each interrupt goes to a
// three-byte slot in RAM (the program puts a JMP there), SCI at $00C4 up to
// the clock monitor at $00FD; reset goes to the loader, as do the reserved
// entries.
std::uint16_t boot_vector(int index) {
    if (index >= 11 && index <= 30) return static_cast<std::uint16_t>(0x00C4 + 3 * (index - 11));
    return kBootRomStart;
}

// I-maskable sources by their HPRIO PSEL code, with their vectors.
constexpr std::array<std::uint16_t, 16> kPselVector = {
    0xFFDE, 0xFFDC, 0xFFDA, 0xFFD8, 0xFFD6, 0xFFF2, 0xFFF2, 0xFFF0,
    0xFFEE, 0xFFEC, 0xFFEA, 0xFFE8, 0xFFE6, 0xFFE4, 0xFFE2, 0xFFE0,
};
// Fixed priority, highest first: IRQ, RTI, IC1-IC3, OC1-OC5, TOF, PAOV, PAI, SPI, SCI.
constexpr std::array<int, 15> kPriority = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4};

// Where the board's external RAM answers: the ranges named, else all of
// $2000-$FFFF, or nowhere on a board with nothing on its bus.
std::vector<bool> external_map(const BoardConfig& c) {
    std::vector<bool> map(0x10000, false);
    std::vector<AddressRange> ranges = c.ram_ranges;
    if (ranges.empty() && c.external_ram) ranges.push_back({0x2000, 0xFFFF});
    for (const AddressRange& r : ranges) {
        for (unsigned a = r.first; a <= r.last; ++a) map[a] = true;
    }
    return map;
}

bool same_registers(const Registers& a, const Registers& b) {
    return a.a == b.a && a.b == b.b && a.x == b.x && a.y == b.y && a.sp == b.sp && a.pc == b.pc && a.ccr == b.ccr;
}

}  // namespace

const char* mode_name(ChipMode m) {
    switch (m) {
    case ChipMode::single_chip: return "normal single-chip";
    case ChipMode::expanded: return "normal expanded";
    case ChipMode::bootstrap: return "special bootstrap";
    case ChipMode::test: return "special test";
    }
    return "?";
}

Board::Board(BoardConfig config)
    : config_(config), sci_(to_pc_, from_pc_, activity_), timer_(activity_), cpu_(*this), loader_(*this),
      eeprom_(eeprom_layout(config.variant), config.xtal_hz / 4), external_(0x10000, 0x00),
      external_map_(external_map(config)), config_reg_(delivered_config(config.variant)) {
    eeprom_.on_cycle = [this](Cycles t, const EepromCycle& c) {
        observer_->on_eeprom_cycle(t, static_cast<std::uint16_t>(eeprom_base() + c.offset), c);
    };
    sci_.on_rate = [this](std::uint8_t baud) {
        observer_->on_sci_rate(now_, baud, e_hz() / sci_bit_cycles(baud));
    };
    sci_.on_receive = [this](const Received& r) {
        observer_->on_sci_receive(static_cast<Cycles>(std::ceil(r.end)), r, loader_.active());
    };
    sci_.on_overrun = [this](const Received& r) {
        observer_->on_sci_overrun(static_cast<Cycles>(std::ceil(r.end)), r, loader_.active());
    };
    timer_.on_pins = [this](std::uint8_t mask, std::uint8_t bits) {
        std::uint8_t v = static_cast<std::uint8_t>((porta_ & ~mask) | bits);
        if (v == porta_) return;
        porta_ = v;
        observer_->on_port(now_, 'A', v);
    };
    timer_.pins = [this] { return porta_; };
    hardware_reset(ResetMode::bootstrap, VECTOR_RESET, "power-up");
}

ChipMode Board::mode() const {
    bool mda = hprio_ & HPRIO_MDA;
    if (special()) return mda ? ChipMode::test : ChipMode::bootstrap;
    return mda ? ChipMode::expanded : ChipMode::single_chip;
}

// ---- memory ----

std::uint16_t Board::eeprom_base() const {
    if (config_.variant != Variant::e2) return kEepromStart;
    return static_cast<std::uint16_t>((config_reg_ >> 4) << 12 | 0x0800);
}

// On $00 or a break the boot loader jumps to "the start of EEPROM" (M68HC11
// Reference Manual 3.5.4.4 for the A8, AN1060 for the 711E9: $B600). No
// listing of the 811E2's ROM was to be found; its loader is the A series',
// and the model takes it to jump to the start of the E2's EEPROM as the
// chip is delivered, $F800, an address fixed in ROM whatever CONFIG says.
std::uint16_t Board::eeprom_entry() const { return eeprom_.layout().home; }

std::uint16_t Board::rom_start() const {
    switch (config_.variant) {
    case Variant::a: return 0xE000;
    case Variant::e9: return 0xD000;
    case Variant::e2: return 0;
    }
    return 0;
}

// A chip with its mask ROM: $FF where the file puts nothing, as an erased
// EPROM reads; its CONFIG comes with ROMON set.
void Board::fit_rom() {
    if (rom_start() == 0) return;
    rom_.assign(static_cast<std::size_t>(0x10000 - rom_start()), 0xFF);
    config_reg_ = static_cast<std::uint8_t>(config_reg_ | kConfigRomon);
}

std::uint8_t Board::read(std::uint16_t a) {
    if (in_regs(a)) return read_reg(static_cast<std::uint8_t>(a - reg_base()));
    if (eeprom_.latched() && !in_ram(a) && !in_boot_rom(a) && in_eeprom(a)) observer_->on_eeprom_latched_read(now_, a);
    return peek(a);
}

std::uint8_t Board::peek(std::uint16_t a) const {
    if (in_regs(a)) return peek_reg(static_cast<std::uint8_t>(a - reg_base()));
    if (in_ram(a)) return ram_[static_cast<std::size_t>(a - ram_base())];
    if (in_boot_rom(a)) {
        if (a < 0xBFC0) return 0x00;
        std::uint16_t v = boot_vector((a - 0xBFC0) / 2);
        return static_cast<std::uint8_t>(a & 1 ? v : v >> 8);
    }
    if (in_eeprom(a)) return eeprom_.read(eeprom_offset(a));
    if (in_rom(a)) return rom_[static_cast<std::size_t>(a - rom_start())];
    if (in_external(a)) return external_[a];
    return 0xFF;  // nothing drives the bus
}

void Board::write(std::uint16_t a, std::uint8_t v) {
    if (in_regs(a)) {
        write_reg(static_cast<std::uint8_t>(a - reg_base()), v);
        return;
    }
    std::uint8_t* cell = nullptr;
    if (in_ram(a)) {
        cell = &ram_[static_cast<std::size_t>(a - ram_base())];
    } else if (in_boot_rom(a) || in_rom(a)) {
        return;
    } else if (in_eeprom(a)) {
        eeprom_.write(eeprom_offset(a), v);  // latches a cycle's cell, nothing more
        activity_.changed();
        return;
    } else if (in_external(a)) {
        cell = &external_[a];
    }
    if (cell != nullptr && *cell != v) {
        *cell = v;
        activity_.changed();
    }
}

void Board::poke(std::uint16_t a, std::uint8_t v) {
    if (in_regs(a)) return;
    if (in_ram(a)) ram_[static_cast<std::size_t>(a - ram_base())] = v;
    else if (in_eeprom(a)) eeprom_.cells()[eeprom_offset(a)] = v;
    else if (external_map_[a]) external_[a] = v;
    activity_.changed();
}

std::vector<std::uint8_t> Board::image() const {
    std::vector<std::uint8_t> out(0x10000);
    for (std::size_t a = 0; a < out.size(); ++a) out[a] = peek(static_cast<std::uint16_t>(a));
    return out;
}

// ---- registers ----

std::uint8_t Board::read_reg(std::uint8_t o) {
    if (o >= REG_CFORC && o <= REG_PACNT && (o < 0x10 || o > 0x15)) return timer_.read(o, now_);
    if (o >= REG_BAUD && o <= REG_SCDR) return sci_.read(o, now_);
    return peek_reg(o);
}

std::uint8_t Board::peek_reg(std::uint8_t o) const {
    if (o >= REG_CFORC && o <= REG_PACNT && (o < 0x10 || o > 0x15)) return timer_.peek(o, now_);
    if (o >= REG_BAUD && o <= REG_SCDR) return sci_.peek(o);
    switch (o) {
    case REG_PORTA: return porta_;  // PA2-PA0 are inputs, with nothing on them
    case REG_PIOC: return pioc_;
    case REG_PORTC: return ports_bc() ? static_cast<std::uint8_t>(portc_ & ddrc_) : 0;
    case REG_PORTB: return ports_bc() ? portb_ : 0;
    case REG_DDRC: return ddrc_;
    case REG_PORTD: return portd_;
    case REG_DDRD: return ddrd_;
    case REG_SPCR: return spcr_;
    case REG_OPTION: return option_;
    case REG_PPROG: return eeprom_.pprog();
    case REG_HPRIO: return hprio_;
    case REG_INIT: return init_;
    case REG_TEST1: return test1_;
    case REG_CONFIG: return config_reg_;
    case REG_BPROT: return has_bprot() ? eeprom_.bprot() : 0x00;
    default: return 0x00;  // not modelled: its reset value
    }
}

void Board::write_port(char port, std::uint8_t& latch, std::uint8_t value) {
    if (latch == value) return;
    latch = value;
    observer_->on_port(now_, port, value);
}

void Board::write_reg(std::uint8_t o, std::uint8_t v) {
    if (o >= REG_CFORC && o <= REG_PACNT && (o < 0x10 || o > 0x15)) {
        timer_.write(o, v, now_, protected_ok());
        return;
    }
    if (o >= REG_BAUD && o <= REG_SCDR) {
        sci_.write(o, v, now_);
        return;
    }
    if (o == REG_COPRST) {
        // $55 then $AA restarts the watchdog. Not counted as a change: a wait
        // loop that feeds the COP still only waits.
        if (v == 0x55) cop_armed_ = true;
        else if (v == 0xAA && cop_armed_) {
            cop_armed_ = false;
            cop_restart_ = now_;
        }
        return;
    }
    activity_.changed();
    switch (o) {
    case REG_PORTA: write_port('A', porta_, static_cast<std::uint8_t>((v & 0xF8) | (porta_ & 0x07))); break;
    case REG_PORTB: if (ports_bc()) write_port('B', portb_, v); break;
    case REG_PORTC: if (ports_bc()) write_port('C', portc_, v); break;
    case REG_PIOC: pioc_ = v; break;
    case REG_DDRC: ddrc_ = v; break;
    case REG_PORTD: portd_ = v & 0x3F; break;
    case REG_DDRD: ddrd_ = v & 0x3F; break;
    case REG_SPCR: spcr_ = v; break;
    case REG_OPTION:
        option_ = protected_ok() ? v : static_cast<std::uint8_t>((option_ & kOptionProtected) | (v & ~kOptionProtected));
        eeprom_.write_csel(option_ & kOptionCsel, now_);
        break;
    case REG_PPROG: eeprom_.write_pprog(v, now_); break;
    case REG_BPROT:
        if (!has_bprot()) break;
        eeprom_.write_bprot(v, protected_ok());
        observer_->on_bprot(now_, v, eeprom_.bprot());
        break;
    case REG_HPRIO: write_hprio(v); break;
    case REG_INIT:
        // Once, within 64 cycles of reset in the normal modes; any time in the special ones.
        if (special() || (now_ - reset_time_ < 64 && !init_written_)) {
            init_ = v;
            init_written_ = true;
        }
        break;
    case REG_TEST1:
    case REG_CONFIG: {
        if (!special()) break;  // CONFIG is EEPROM in the normal modes; TEST1 is for the factory
        const bool was_running = cop_running();
        (o == REG_TEST1 ? test1_ : config_reg_) = v;
        if (!was_running && cop_running()) cop_restart_ = now_;  // the watchdog starts counting now
        break;
    }
    default: break;
    }
}

void Board::write_hprio(std::uint8_t v) {
    const ChipMode before = mode();
    std::uint8_t next = static_cast<std::uint8_t>((hprio_ & 0xF0) | (v & 0x0F));
    if (special()) {
        // RBOOT, MDA and IRV are free in the special modes; SMOD can only be cleared.
        constexpr std::uint8_t kFree = HPRIO_RBOOT | HPRIO_MDA | HPRIO_IRV;
        next = static_cast<std::uint8_t>((next & ~kFree) | (v & kFree));
        if (!(v & HPRIO_SMOD)) next = static_cast<std::uint8_t>(next & ~HPRIO_SMOD);
    }
    hprio_ = next;
    apply_mode();
    if (mode() != before) observer_->on_mode(now_, mode());
}

void Board::apply_mode() {
    cpu_.set_vector_base(special() ? 0xBFC0 : 0xFFC0);
    cpu_.set_test_mode(mode() == ChipMode::test);
}

std::optional<std::uint16_t> Board::pending_irq() {
    std::array<bool, 16> pending{};
    pending[0] = timer_.tof_pending();
    pending[4] = sci_.interrupt();
    pending[7] = timer_.rti_pending();
    for (int n = 1; n <= 5; ++n) pending[static_cast<std::size_t>(10 + n)] = timer_.oc_pending(n);
    const std::size_t promoted = hprio_ & 0x0F;
    if (pending[promoted]) return kPselVector[promoted];
    for (int code : kPriority) {
        if (pending[static_cast<std::size_t>(code)]) return kPselVector[static_cast<std::size_t>(code)];
    }
    return std::nullopt;
}

// ---- resets ----

void Board::reset(ResetMode pins, const std::string& cause) { hardware_reset(pins, VECTOR_RESET, cause); }

void Board::hardware_reset(ResetMode pins, std::uint16_t normal_vector, const std::string& cause) {
    pins_ = pins;
    switch (pins) {  // PSEL = %0101 in each
    case ResetMode::bootstrap: hprio_ = 0xC5; break;  // RBOOT, SMOD
    case ResetMode::single_chip: hprio_ = 0x05; break;
    case ResetMode::expanded: hprio_ = 0x25; break;  // MDA
    }
    porta_ = portb_ = portc_ = ddrc_ = portd_ = ddrd_ = 0;
    pioc_ = 0x03;
    spcr_ = 0x04;
    option_ = 0x10;
    eeprom_.reset(now_);
    init_ = 0x01;
    init_written_ = false;
    test1_ = special() ? kTest1Disr : 0;  // the special modes hold off COP and clock-monitor resets
    cop_armed_ = false;
    cop_restart_ = reset_time_ = now_;
    timer_.reset(now_);
    sci_.reset(now_);
    loader_.stop();
    apply_mode();
    parked_since_.reset();
    loop_.valid = false;
    observer_->on_reset(now_, mode(), cause);
    const std::uint16_t base = special() ? 0xBFC0 : 0xFFC0;
    cpu_.reset(static_cast<std::uint16_t>(base | (normal_vector & 0x3F)));
    if (in_boot_rom(cpu_.regs().pc) && cpu_.regs().pc == kBootRomStart) loader_.start(now_);
    refresh_next_event();
}

void Board::start_program(std::uint16_t pc) {
    cpu_.regs().pc = pc;
    cpu_.regs().sp = static_cast<std::uint16_t>(ram_base() + ram_size() - 1);
    loop_.valid = false;
    parked_since_.reset();
    activity_.changed();
}

// ---- time ----

Cycles Board::cop_period() const { return Cycles{1} << (15 + 2 * (option_ & 3)); }

bool Board::cop_running() const { return !(config_reg_ & kConfigNocop) && !(test1_ & kTest1Disr); }

void Board::refresh_next_event() {
    Cycles next = std::min({timer_.next_event(), sci_.next_event(), loader_.next_event()});
    if (cop_running()) next = std::min(next, cop_restart_ + cop_period());
    next_event_ = std::max(next, now_ + 1);
    seen_version_ = activity_.version;
}

void Board::service_events() {
    timer_.advance(now_);
    sci_.advance(now_);
    if (cop_running() && now_ >= cop_restart_ + cop_period()) {
        observer_->on_cop_reset(now_);
        hardware_reset(pins_, 0xFFFA, "cop");
    }
    if (loader_.active()) loader_.service(now_);
    refresh_next_event();
}

void Board::run_until(Cycles target) {
    while (now_ < target) {
        if (activity_.version != seen_version_) refresh_next_event();
        if (now_ >= next_event_) service_events();
        if (loader_.active()) {
            idle_ = true;
            now_ = std::min(target, next_event_);
            continue;
        }
        step_cpu(target);
    }
}

void Board::step_cpu(Cycles target) {
    Registers& r = cpu_.regs();
    if (r.pc == kBootRomStart && in_boot_rom(r.pc) && !cpu_.stopped() && !cpu_.waiting()) {
        loader_.start(now_);  // a jump into the boot ROM runs the loader again
        refresh_next_event();
        return;
    }
    const std::uint16_t pc0 = r.pc;
    const bool was_halted = cpu_.stopped() || cpu_.waiting();
    const int n = cpu_.step();
    now_ += static_cast<Cycles>(n);
    if (cpu_.last_event() == Event::illegal_opcode) observer_->on_illegal_opcode(now_, pc0);
    if (cpu_.stopped() || cpu_.waiting()) {
        parked_since_.reset();
        if (was_halted) {
            idle_ = true;  // nothing can wake it before the next event
            now_ = std::max(now_, std::min(target, next_event_));
        }
        return;
    }
    idle_ = false;
    if (r.pc == pc0) {
        std::uint8_t op = peek(pc0);
        if ((op == 0x20 || op == 0x7E) && !parked_since_) parked_since_ = now_ - static_cast<Cycles>(n);
    } else {
        parked_since_.reset();
    }
    if (r.pc > pc0) return;

    // A backward jump closes a turn of a loop. When the turn changed nothing
    // (same registers, no device or memory change, no look at TCNT), every
    // later turn is the same until the next device event: skip to it.
    const bool same_turn = loop_.valid && same_registers(loop_.regs, r) && loop_.version == activity_.version &&
                           loop_.cop_armed == cop_armed_ && !activity_.time_read;
    if (same_turn) {
        // Up to an event: whole turns that end before it. Up to the end of
        // the slice: the turn that crosses it too, so the slice ends waiting.
        const Cycles period = now_ - loop_.time;
        const bool to_event = next_event_ <= target;
        const Cycles limit = to_event ? next_event_ : target;
        const Cycles turns = period == 0 || limit <= now_ ? 0
                             : to_event               ? (limit - now_) / period
                                                      : (limit - now_ + period - 1) / period;
        if (turns > 0) {
            if (cop_restart_ >= loop_.time) cop_restart_ += turns * period;  // fed on every turn
            now_ += turns * period;
            idle_ = true;
        }
    }
    loop_ = {r, activity_.version, cop_armed_, now_, true};
    activity_.time_read = false;
}

// ---- the PC's end of the line ----

void Board::pc_send(std::uint8_t byte, double baud) {
    from_pc_.send(static_cast<LineTime>(now_), e_hz() / baud, byte);
    activity_.changed();
}

void Board::pc_receive(double baud, std::vector<std::uint8_t>& out) {
    const double bit = e_hz() / baud;
    while (std::optional<Received> r = to_pc_.receive(static_cast<LineTime>(now_), [bit] { return bit; })) {
        out.push_back(r->value);
    }
}

Cycles Board::pc_next_event(double baud) const {
    std::optional<LineTime> t = to_pc_.next_completion(e_hz() / baud);
    return t ? static_cast<Cycles>(std::ceil(*t)) : kNever;
}

double Board::pc_backlog() const { return std::max(0.0, from_pc_.busy_until() - static_cast<LineTime>(now_)); }

}  // namespace hc11
