// Shared fixtures for the CPU tests: a flat 64 KiB bus that records writes
// and lets a test raise interrupt requests, and the Motorola toolchain
// (m68hc11-as, -ld, -objcopy, -objdump from binutils-m68hc1x) run as
// subprocesses to assemble test programs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu.h"

namespace hc11::test {

struct RamBus : Bus {
    std::array<std::uint8_t, 0x10000> mem{};
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    std::optional<std::uint16_t> irq;  // vector of the pending I-maskable request
    bool xirq_line = false;
    int irq_polls = 0;

    std::uint8_t read(std::uint16_t a) override { return mem[a]; }
    void write(std::uint16_t a, std::uint8_t v) override {
        mem[a] = v;
        writes.emplace_back(a, v);
    }
    std::optional<std::uint16_t> pending_irq() override {
        ++irq_polls;
        return irq;
    }
    bool xirq() override { return xirq_line; }

    void load(std::uint16_t at, const std::vector<std::uint8_t>& bytes);
    void set16(std::uint16_t at, std::uint16_t v);
    std::uint16_t get16(std::uint16_t at) const;
};

// A scratch directory removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status and leaves its combined
// output in `output`.
int run(const std::string& command, std::string* output = nullptr);

// Tool paths (found at configure time, or by name on PATH).
std::string tool(std::string_view name);

// Assembles GNU-syntax 68HC11 source and links it at `origin`; throws
// std::runtime_error with the assembler's messages on failure.
std::vector<std::uint8_t> assemble(std::string_view source, std::uint16_t origin = 0x0100);

}  // namespace hc11::test
