// A pseudo-terminal pair for the serial tests: the emulated PC opens the
// slave as a COM port's device; the test plays the far end on the master.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <termios.h>

namespace serial_test {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave() const { return slave_; }
    int master() const { return master_; }
    // Maps COM n (1..4) to this pair's slave for the next power-on.
    void map_as_com(int n) const;

    void send(const std::string& bytes) const;
    // What arrives within `wait` (stops early once `want` bytes came).
    std::string receive(std::size_t want, std::chrono::milliseconds wait) const;
    // The slave's termios as the PC side set it.
    termios line() const;
    void close_master();

private:
    int master_ = -1;
    std::string slave_;
};

// Seconds of CPU time this process has used.
double cpu_seconds();

}  // namespace serial_test
