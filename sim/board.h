// The simulated 68HC11 board: the chip's memory map, register block, modes
// and resets around the CPU core, with the external RAM of a board whose ROM
// has been replaced by RAM, and the serial line to the PC.
//
// How this works: the board keeps its own time in E cycles. run_until()
// steps the CPU and, whenever the time reaches the next device event (a
// serial frame boundary, a timer match, the COP), brings the devices up to
// date first, so flags change at the right cycle. When nothing can change
// before the next event (the CPU halted by WAI or STOP, the boot loader
// waiting for a byte, or a loop whose every turn leaves the CPU and the
// devices exactly as they were), time jumps to that event instead of being
// simulated cycle by cycle.
//
// Memory map (internal resources win over the external bus):
//   $0000  internal RAM, 256 bytes (512 on the E9); INIT can move it
//   $1000  the 64-byte register block; INIT can move it
//   $B600  512 bytes of EEPROM (CONFIG.EEON); on the 811E2 2 KiB at $x800,
//          x from CONFIG's EE3-EE0 ($F800 as delivered), sim/eeprom.h
//   $BF40  the boot ROM, in special bootstrap mode (HPRIO.RBOOT)
//   $E000  a mask ROM (--rom), 8 KiB on the A, 12 KiB from $D000 on the E9,
//          none on the 811E2, in every mode while CONFIG.ROMON is set
//   $2000-$FFFF  external RAM, in the expanded modes (HPRIO.MDA), unless
//          the board has nothing on its bus, or has it only in the ranges
//          BoardConfig names ($0100-$0FFF, for instance)
// Anything else reads as $FF, as an empty bus does: a device that is not
// there (a monitor's ACIA) fails its probe.
#pragma once

#include "bootrom.h"
#include "clock.h"
#include "cpu.h"
#include "eeprom.h"
#include "sci.h"
#include "timer.h"
#include "wire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hc11 {

// The chip's operating mode: MODB and MODA at reset, then HPRIO's SMOD and
// MDA bits (not to be confused with an instruction's AddressMode).
enum class ChipMode { single_chip, expanded, bootstrap, test };
// What MODB and MODA select at a reset on this board (special test is not
// wired).
enum class ResetMode { bootstrap, single_chip, expanded };
// a: 68HC11A1/A8, e9: 68HC711E9 (512 bytes of RAM, BPROT, a boot ROM that
// ends on an idle line), e2: 68HC811E2 (256 bytes of RAM, 2 KiB of EEPROM,
// BPROT, the A-series' fixed 256-byte bootstrap).
enum class Variant { a, e9, e2 };

const char* mode_name(ChipMode m);

// An address range, first and last included.
struct AddressRange {
    std::uint16_t first = 0, last = 0;
};

struct BoardConfig {
    double xtal_hz = 8.0e6;
    Variant variant = Variant::a;
    bool external_ram = true;  // false: nothing on the expanded bus
    // When not empty: the external RAM is there and only there.
    std::vector<AddressRange> ram_ranges{};
    // PA3 (OC5) wired to XIRQ, as an evaluation board's jumper does: PA3
    // low asserts XIRQ (a monitor's trace and breakpoints run on it).
    bool oc5_xirq = false;
};

// What the board reports as it runs (the trace, the LED panel, tests).
// Times are board times in E cycles.
class BoardObserver {
public:
    virtual ~BoardObserver() = default;
    virtual void on_reset(Cycles, ChipMode, const std::string& /*cause*/) {}
    virtual void on_mode(Cycles, ChipMode) {}
    virtual void on_sci_rate(Cycles, std::uint8_t /*baud register*/, double /*baud*/) {}
    virtual void on_port(Cycles, char /*port*/, std::uint8_t /*value*/) {}
    virtual void on_illegal_opcode(Cycles, std::uint16_t /*address*/) {}
    virtual void on_cop_reset(Cycles) {}
    // One bootstrap: the data bytes received, the largest time from one of
    // them to the next (the idle gap is that less one character time), how
    // it ended ("complete", "idle", "eeprom").
    virtual void on_bootstrap(Cycles, int /*bytes*/, Cycles /*max gap*/, const std::string& /*end*/) {}
    // Every character the SCI receiver completes while RE is on.
    virtual void on_sci_receive(Cycles, const Received&, bool /*in boot loader*/) {}
    // A character the SCI lost because the one before it was not yet read.
    virtual void on_sci_overrun(Cycles, const Received&, bool /*in boot loader*/) {}
    // An EEPROM programming or erase cycle as it ended, at `address`.
    virtual void on_eeprom_cycle(Cycles, std::uint16_t /*address*/, const EepromCycle&) {}
    // A read of the EEPROM while EELAT takes it out of the map.
    virtual void on_eeprom_latched_read(Cycles, std::uint16_t /*address*/) {}
    // A write to BPROT and what BPROT holds after it.
    virtual void on_bprot(Cycles, std::uint8_t /*written*/, std::uint8_t /*value*/) {}
};

// Register offsets the board itself handles.
// CONFIG's ROMON: the mask ROM answers at its place.
inline constexpr std::uint8_t kConfigRomon = 0x02;
inline constexpr std::uint8_t REG_PORTA = 0x00, REG_PIOC = 0x02, REG_PORTC = 0x03, REG_PORTB = 0x04,
                              REG_DDRC = 0x07, REG_PORTD = 0x08, REG_DDRD = 0x09, REG_PORTE = 0x0A,
                              REG_SPCR = 0x28, REG_BPROT = 0x35, REG_OPTION = 0x39, REG_COPRST = 0x3A, REG_PPROG = 0x3B,
                              REG_HPRIO = 0x3C, REG_INIT = 0x3D, REG_TEST1 = 0x3E, REG_CONFIG = 0x3F;
inline constexpr std::uint8_t HPRIO_RBOOT = 0x80, HPRIO_SMOD = 0x40, HPRIO_MDA = 0x20, HPRIO_IRV = 0x10;
inline constexpr std::uint16_t kBootRomStart = 0xBF40;
inline constexpr std::uint8_t kPortAOc5 = 0x08;  // PA3
inline constexpr std::uint16_t kEepromStart = 0xB600;  // on the A and E9 parts

class Board final : public Bus {
public:
    explicit Board(BoardConfig config = {});

    // Bus
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    std::optional<std::uint16_t> pending_irq() override;
    // Nothing drives IRQ on this board; XIRQ only PA3, where wired.
    bool xirq() override { return config_.oc5_xirq && !(porta_ & kPortAOc5); }

    // Memory as the CPU sees it now, without side effects.
    std::uint8_t peek(std::uint16_t address) const;
    // Stores into whatever memory answers at `address` (RAM, EEPROM, external
    // RAM), bypassing the registers and EEPROM programming.
    void poke(std::uint16_t address, std::uint8_t value);
    // The 64 KiB the CPU sees, for --dump.
    std::vector<std::uint8_t> image() const;

    // Reset with the mode pins as `pins` sets them: MODB = MODA = 0 (special
    // bootstrap), MODB = 1 and MODA = 0 (normal single-chip, the reset vector
    // at $FFFE from the chip's own memory), MODB = MODA = 1 (normal expanded).
    void reset(ResetMode pins, const std::string& cause);

    void run_until(Cycles target);
    // True when the last run_until ended waiting for an event rather than
    // executing work (halted, boot loader waiting, an idle loop).
    bool idle() const { return idle_; }
    Cycles next_event() const { return next_event_; }
    Cycles now() const { return now_; }
    double e_hz() const { return config_.xtal_hz / 4; }
    const BoardConfig& config() const { return config_; }

    ChipMode mode() const;
    bool expanded_bus() const { return hprio_ & HPRIO_MDA; }
    std::uint8_t port_a() const { return porta_; }
    std::uint8_t port_b() const { return portb_; }
    // When the CPU started spinning in a branch to itself (BRA *, JMP *).
    std::optional<Cycles> parked_since() const { return parked_since_; }

    // The PC's end of the line, at `baud` as its termios says.
    void pc_send(std::uint8_t byte, double baud);
    // Characters the PC has completely received by now.
    void pc_receive(double baud, std::vector<std::uint8_t>& out);
    Cycles pc_next_event(double baud) const;
    // Characters from the PC still on the line (not yet at the SCI).
    double pc_backlog() const;

    Cpu& cpu() { return cpu_; }
    Sci& sci() { return sci_; }
    Timer& timer() { return timer_; }
    Eeprom& eeprom() { return eeprom_; }
    const Eeprom& eeprom() const { return eeprom_; }
    // Where the EEPROM answers now (CONFIG places it on the 811E2).
    std::uint16_t eeprom_base() const;
    // The mask ROM: where it starts on this part (0: it has none) and its
    // cells; fit_rom() makes the chip one whose CONFIG has ROMON set.
    std::uint16_t rom_start() const;
    std::vector<std::uint8_t>& rom() { return rom_; }
    void fit_rom();
    void set_observer(BoardObserver* observer) { observer_ = observer; }
    BoardObserver& observer() { return *observer_; }

    // Used by the boot loader.
    void start_program(std::uint16_t pc);
    std::uint16_t ram_base() const { return static_cast<std::uint16_t>((init_ >> 4) << 12); }
    std::uint16_t ram_size() const { return config_.variant == Variant::e9 ? 512 : 256; }
    // Where the boot ROM jumps on a first byte of $00 or a break.
    std::uint16_t eeprom_entry() const;
    void set_spcr(std::uint8_t v) { spcr_ = v; }
    std::uint8_t spcr() const { return spcr_; }

private:
    std::uint16_t reg_base() const { return static_cast<std::uint16_t>((init_ & 0x0F) << 12); }
    bool in_regs(std::uint16_t a) const { return static_cast<std::uint16_t>(a - reg_base()) < 64; }
    bool in_ram(std::uint16_t a) const { return static_cast<std::uint16_t>(a - ram_base()) < ram_size(); }
    bool in_eeprom(std::uint16_t a) const {
        return (config_reg_ & 1) /* EEON */ && static_cast<std::uint16_t>(a - eeprom_base()) < eeprom_.size();
    }
    std::uint16_t eeprom_offset(std::uint16_t a) const { return static_cast<std::uint16_t>(a - eeprom_base()); }
    bool in_boot_rom(std::uint16_t a) const { return (hprio_ & HPRIO_RBOOT) && a >= kBootRomStart && a <= 0xBFFF; }
    bool in_rom(std::uint16_t a) const { return (config_reg_ & kConfigRomon) && !rom_.empty() && a >= rom_start(); }
    bool in_external(std::uint16_t a) const { return expanded_bus() && external_map_[a]; }
    bool has_bprot() const { return config_.variant != Variant::a; }
    bool special() const { return hprio_ & HPRIO_SMOD; }
    bool ports_bc() const { return !expanded_bus(); }
    bool protected_ok() const { return special() || now_ - reset_time_ < 64; }

    std::uint8_t read_reg(std::uint8_t offset);
    std::uint8_t peek_reg(std::uint8_t offset) const;
    void write_reg(std::uint8_t offset, std::uint8_t value);
    void write_hprio(std::uint8_t value);
    void write_port(char port, std::uint8_t& latch, std::uint8_t value);
    void apply_mode();
    void hardware_reset(ResetMode pins, std::uint16_t normal_vector, const std::string& cause);

    Cycles cop_period() const;
    bool cop_running() const;
    void service_events();
    void refresh_next_event();
    void step_cpu(Cycles target);

    BoardConfig config_;
    Activity activity_;
    Wire to_pc_, from_pc_;
    Sci sci_;
    Timer timer_;
    Cpu cpu_;
    BootLoader loader_;
    BoardObserver default_observer_;
    BoardObserver* observer_ = &default_observer_;

    std::array<std::uint8_t, 512> ram_{};
    Eeprom eeprom_;
    std::vector<std::uint8_t> external_;
    std::vector<bool> external_map_;  // where the external RAM answers
    std::vector<std::uint8_t> rom_;  // empty: no ROM fitted

    ResetMode pins_ = ResetMode::bootstrap;
    std::uint8_t porta_ = 0, portb_ = 0, portc_ = 0, ddrc_ = 0, portd_ = 0, ddrd_ = 0;
    std::uint8_t pioc_ = 0, spcr_ = 0, option_ = 0, hprio_ = 0, init_ = 1, test1_ = 0;
    std::uint8_t config_reg_;
    bool init_written_ = false;
    bool cop_armed_ = false;
    Cycles cop_restart_ = 0;

    Cycles now_ = 0;
    Cycles reset_time_ = 0;
    Cycles next_event_ = 0;
    std::uint64_t seen_version_ = ~std::uint64_t{0};
    bool idle_ = false;
    std::optional<Cycles> parked_since_;

    // The idle-loop detector: the CPU state at the last backward jump.
    struct LoopMark {
        Registers regs;
        std::uint64_t version = 0;
        bool cop_armed = false;
        Cycles time = 0;
        bool valid = false;
    } loop_;
};

}  // namespace hc11
