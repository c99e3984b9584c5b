// CPU time of the emulated PC while the program only waits: in bioskey(0)
// for a key that comes after a few seconds, and in a loop that polls
// kbhit() (as chat mode does) for the same time, then the delay from a key
// arriving to the polling loop seeing it.
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "pc/testing.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using steady = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A child process writes one byte into the pipe after `ms` milliseconds.
int key_after(int ms) {
    int p[2];
    if (pipe(p) != 0) std::exit(1);
    if (fork() == 0) {
        close(p[0]);
        usleep(static_cast<useconds_t>(ms) * 1000);
        (void)!write(p[1], "k", 1);
        _exit(0);
    }
    close(p[1]);
    return p[0];
}

void report(const char* what, double wall, double cpu) {
    std::printf("%-34s wall %6.2f s  cpu %7.4f s  (%.3f %%)\n", what, wall, cpu, 100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    pc::testing::power_on_headless();

    int fd = key_after(seconds * 1000);
    pc::keyboard::attach_byte_stream(fd);
    auto t0 = steady::now();
    double c0 = cpu_seconds();
    bioskey(0);
    report("bioskey(0) waiting for a key", std::chrono::duration<double>(steady::now() - t0).count(),
           cpu_seconds() - c0);
    close(fd);
    wait(nullptr);

    pc::testing::power_on_headless();
    fd = key_after(seconds * 1000);
    pc::keyboard::attach_byte_stream(fd);
    long polls = 0;
    t0 = steady::now();
    c0 = cpu_seconds();
    while (!kbhit()) ++polls;
    auto seen = steady::now();
    report("kbhit() poll loop", std::chrono::duration<double>(seen - t0).count(), cpu_seconds() - c0);
    std::printf("%-34s %ld calls\n", "", polls);
    close(fd);
    wait(nullptr);

    // Reaction: a byte written while the loop idles is seen how late?
    double worst = 0, total = 0;
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        pc::testing::power_on_headless();
        int p[2];
        if (pipe(p) != 0) return 1;
        pc::keyboard::attach_byte_stream(p[0]);
        for (int j = 0; j < 50; ++j) kbhit();  // idle by now
        delay(static_cast<unsigned>(3 + i % 7));
        auto sent = steady::now();
        (void)!write(p[1], "k", 1);
        while (!kbhit()) {
        }
        double ms = std::chrono::duration<double, std::milli>(steady::now() - sent).count();
        worst = std::max(worst, ms);
        total += ms;
        close(p[0]);
        close(p[1]);
    }
    std::printf("%-34s mean %.3f ms  worst %.3f ms\n", "key to idle kbhit() loop", total / rounds, worst);
    return 0;
}
