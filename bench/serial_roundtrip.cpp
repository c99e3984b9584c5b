// Prints, for each bit rate the downloader uses, the time from the start of
// sisr_write_byte to its echo coming out of read_com_buf_timeout, with the
// far end of a pseudo-terminal echoing every byte at once; then the CPU
// time used while read_com_buf_timeout waits one second for nothing, on a
// live line and on one whose far end has hung up.
#include "pc/com_ports.h"
#include "pc/testing.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

using test_support::cpu_seconds;

int open_master(std::string& slave) {
    int m = test_support::open_pty_master(O_CLOEXEC, slave);
    if (m < 0) {
        std::perror("posix_openpt");
        std::exit(1);
    }
    return m;
}

// The far end: echoes whatever arrives until told to stop.
void echo(int master, const std::atomic<bool>& stop) {
    char buf[256];
    while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        if (::write(master, buf, static_cast<std::size_t>(n)) != n) return;
    }
}

struct Rate {
    word divisor;
    const char* text;
};

void round_trips(const Rate& rate, int count) {
    sisr_change_baudrate(rate.divisor);
    clear_read_com_buf();
    std::vector<double> ms;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        byte in = 0, lsr = 0;
        auto t0 = steady::now();
        sisr_write_byte(static_cast<byte>(i));
        if (!read_com_buf_timeout(&in, &lsr, 1000) || in != static_cast<byte>(i)) {
            ++lost;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    double character = 10.0 * rate.divisor / 115.2;  // 8N1, in ms
    if (ms.empty()) {
        std::printf("%6s baud: no echo came back\n", rate.text);
        return;
    }
    std::printf("%6s baud: round trip median %7.3f ms, min %7.3f, max %7.3f (one character %6.3f ms)%s\n", rate.text,
                ms[ms.size() / 2], ms.front(), ms.back(), character, lost ? ", some echoes lost" : "");
}

void idle_wait(const char* what) {
    byte in = 0, lsr = 0;
    double cpu0 = cpu_seconds();
    auto t0 = steady::now();
    byte got = read_com_buf_timeout(&in, &lsr, 1000);
    double wall = std::chrono::duration<double>(steady::now() - t0).count();
    std::printf("read_com_buf_timeout(1000), %s: returned %d after %.3f s, CPU %.4f s (%.2f%% of a core)\n", what, got,
                wall, cpu_seconds() - cpu0, 100.0 * (cpu_seconds() - cpu0) / wall);
}

}  // namespace

int main() {
    std::string slave;
    int master = open_master(slave);
    setenv("VARNOK_COM1", slave.c_str(), 1);
    pc::testing::power_on_headless();
    if (!sisr_init(0, 96, 3, 3, 1)) {
        std::fprintf(stderr, "no COM1 on %s: %s\n", slave.c_str(), pc::serial::absent_reason(0).c_str());
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread far(echo, master, std::cref(stop));

    const Rate rates[] = {{96, "1200"}, {24, "4800"}, {12, "9600"}, {6, "19200"}, {3, "38400"}};
    for (const Rate& r : rates) round_trips(r, r.divisor >= 24 ? 40 : 200);

    idle_wait("live line, nothing sent");
    stop = true;
    far.join();
    ::close(master);
    idle_wait("far end hung up");

    sisr_restore();
    pc::serial::shutdown();
    return 0;
}
