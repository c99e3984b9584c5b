// Prints how fast the board simulates without throttling, and how much CPU
// hc11sim itself takes while a program runs in real time and while it waits.
#include "board.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Port B toggles between $55 and $AA, with $FFFF turns of DEY/BNE between.
const Bytes kBusy = {0xCE, 0x10, 0x00, 0x86, 0x55, 0xA7, 0x04, 0x43, 0x18,
                     0xCE, 0xFF, 0xFF, 0x18, 0x09, 0x26, 0xFC, 0x20, 0xF3};
const Bytes kParkedBra = {0x20, 0xFE};          // BRA *
const Bytes kParkedWai = {0x0F, 0x3E, 0x20, 0xFD};  // SEI; WAI; BRA back to WAI
// Waits for a byte on the SCI and echoes it, feeding the COP meanwhile (the
// shape of a chat program's main loop).
const Bytes kPolling = {0xCE, 0x10, 0x00,              // LDX #$1000
                        0x86, 0x55, 0xA7, 0x3A,        // LDAA #$55; STAA COPRST,X
                        0x86, 0xAA, 0xA7, 0x3A,        // LDAA #$AA; STAA COPRST,X
                        0x1F, 0x2E, 0x20, 0xF4,        // loop is $0003: BRCLR SCSR,X,#RDRF,loop
                        0xA6, 0x2F, 0xA7, 0x2F,        // LDAA SCDR,X; STAA SCDR,X
                        0x20, 0xEE};                   // BRA loop

double unthrottled(const Bytes& program, double seconds) {
    hc11::Board board({4.9152e6, hc11::Variant::a});
    board.run_until(board.now() + 10000);
    Bytes p = program;
    p.resize(256, 0x01);
    board.pc_send(0xFF, 4800);
    for (std::uint8_t b : p) board.pc_send(b, 4800);
    board.run_until(board.now() + static_cast<hc11::Cycles>(0.7 * board.e_hz()));
    const hc11::Cycles start = board.now();
    const auto t0 = Clock::now();
    const hc11::Cycles chunk = 1'000'000;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) board.run_until(board.now() + chunk);
    return static_cast<double>(board.now() - start) / std::chrono::duration<double>(Clock::now() - t0).count();
}

double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    std::size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    // Fields after the command name: state is field 3; utime and stime are 14 and 15.
    std::vector<std::string> f;
    std::size_t pos = close + 2;
    while (pos < s.size()) {
        std::size_t sp = s.find(' ', pos);
        f.push_back(s.substr(pos, sp - pos));
        if (sp == std::string::npos) break;
        pos = sp + 1;
    }
    if (f.size() < 13) return 0;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Child {
    pid_t pid = -1;
    std::string path;
    int out = -1;
};

Child spawn_sim() {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string prog = HC11SIM_PATH;
    std::vector<std::string> args = {prog, "--xtal", "4.9152", "--reset-delay", "50"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    posix_spawn(&c.pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    c.out = out[0];
    char ch;
    while (read(c.out, &ch, 1) == 1 && ch != '\n') c.path += ch;
    return c;
}

bool read_byte(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    std::uint8_t b;
    return read(fd, &b, 1) == 1;
}

// Loads `program` through the boot loader at 4800 baud; returns the line.
int boot(const Child& c, const Bytes& program) {
    int fd = open(c.path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetospeed(&t, B4800);
    cfsetispeed(&t, B4800);
    tcsetattr(fd, TCSANOW, &t);
    while (read_byte(fd, 30)) {
    }
    read_byte(fd, 2000);  // the break after the reset
    std::uint8_t ff = 0xFF;
    [[maybe_unused]] ssize_t n = write(fd, &ff, 1);
    std::this_thread::sleep_for(100ms);
    Bytes p = program;
    p.resize(256, 0x01);
    for (std::size_t i = 0; i < p.size(); ++i) {
        n = write(fd, &p[i], 1);
        if (i > 0) read_byte(fd, 1000);
    }
    read_byte(fd, 1000);
    return fd;
}

double share(const Child& c, double seconds) {
    double cpu0 = cpu_seconds(c.pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return (cpu_seconds(c.pid) - cpu0) / wall * 100.0;
}

void stop(Child& c, int fd) {
    if (fd >= 0) close(fd);
    kill(c.pid, SIGTERM);
    waitpid(c.pid, nullptr, 0);
    close(c.out);
}

void measure(const char* what, const Bytes* program, double seconds) {
    Child c = spawn_sim();
    int fd = program ? boot(c, *program) : -1;
    std::printf("  %-52s %6.2f %% of one core\n", what, share(c, seconds));
    std::fflush(stdout);
    stop(c, fd);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::printf("Unthrottled board, 4.9152 MHz crystal (E = 1.2288 MHz):\n");
    double busy = unthrottled(kBusy, seconds);
    std::printf("  delay loop (DEY/BNE):   %8.1f M E cycles/s = %6.1f x real time\n", busy / 1e6, busy / 1.2288e6);
    double parked = unthrottled(kParkedBra, seconds / 3);
    std::printf("  parked in BRA *:        %8.3g x real time (the wait loop is skipped, not simulated)\n",
                parked / 1.2288e6);
    std::printf("hc11sim's own CPU share over %.1f s of wall time:\n", seconds);
    measure("no program on the line (slave closed)", nullptr, seconds);
    measure("a program running flat out (delay loop)", &kBusy, seconds);
    measure("a program parked in BRA *, line open", &kParkedBra, seconds);
    measure("a program parked in WAI, line open", &kParkedWai, seconds);
    measure("a program polling the SCI and feeding the COP", &kPolling, seconds);
    return 0;
}
