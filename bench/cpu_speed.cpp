// Unthrottled speed of the MC68HC11 core: simulated E cycles per second of
// wall time on a loop of loads, stores, indexed and direct accesses, a
// subroutine call and stack traffic, over a flat 64 KiB bus reached through
// the same virtual interface the board uses.
//
// Usage: cpu_speed [seconds]   (default 2)
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cpu.h"

namespace {

class FlatBus final : public hc11::Bus {
public:
    std::array<std::uint8_t, 0x10000> mem{};
    std::uint8_t read(std::uint16_t a) override { return mem[a]; }
    void write(std::uint16_t a, std::uint8_t v) override { mem[a] = v; }
    std::optional<std::uint16_t> pending_irq() override { return std::nullopt; }
    bool xirq() override { return false; }
};

// The loop, at $0100:
//        lds  #$01FF
// loop:  ldx  #$2000
//        ldy  #$3000
//        ldab #64
// inner: ldaa 0,X
//        staa 0,Y
//        adda *$10
//        staa *$10
//        inx
//        iny
//        decb
//        bne  inner
//        jsr  sub
//        bra  loop
// sub:   psha / pshx / pulx / pula / rts        (at $0120)
constexpr std::uint8_t kLoop[] = {
    0x8E, 0x01, 0xFF, 0xCE, 0x20, 0x00, 0x18, 0xCE, 0x30, 0x00, 0xC6, 0x40,
    0xA6, 0x00, 0x18, 0xA7, 0x00, 0x9B, 0x10, 0x97, 0x10, 0x08, 0x18, 0x08,
    0x5A, 0x26, 0xF1, 0xBD, 0x01, 0x20, 0x20, 0xE3,
};
constexpr std::uint8_t kSub[] = {0x36, 0x3C, 0x38, 0x32, 0x39};

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (seconds <= 0) seconds = 2.0;

    FlatBus bus;
    for (std::size_t i = 0; i < sizeof kLoop; ++i) bus.mem[0x0100 + i] = kLoop[i];
    for (std::size_t i = 0; i < sizeof kSub; ++i) bus.mem[0x0120 + i] = kSub[i];
    bus.mem[0xFFFE] = 0x01;
    bus.mem[0xFFFF] = 0x00;

    hc11::Cpu cpu(bus);
    cpu.reset();

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    std::uint64_t instructions = 0;
    while (clock::now() < deadline) {
        for (int i = 0; i < 100000; ++i) cpu.step();
        instructions += 100000;
    }
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();

    if (cpu.last_event() != hc11::Event::none || cpu.regs().sp != 0x01FF) {
        std::fprintf(stderr, "cpu_speed: the loop went wrong (PC=%04X SP=%04X)\n", cpu.regs().pc, cpu.regs().sp);
        return 1;
    }
    const double rate = static_cast<double>(cpu.cycles()) / elapsed;
    std::printf("hc11cpu: %.1f M E cycles/s unthrottled, %.1f M instructions/s (%.2f s)\n", rate / 1e6,
                static_cast<double>(instructions) / elapsed / 1e6, elapsed);
    std::printf("  %.0fx real time at E = 2 MHz (8 MHz crystal), %.0fx at E = 1.2288 MHz (4.9152 MHz)\n",
                rate / 2.0e6, rate / 1.2288e6);
    return 0;
}
