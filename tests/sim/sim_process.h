// hc11sim as a child process for the tests that play the PC over its
// pseudo-terminal: the simulator with its trace, dump and link, the PC's
// serial port, and the boot loader's load as a PC does it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pc/line_rate.h"

extern char** environ;

namespace hc11sim_test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// ---- the simulator as a child process ----

class SimProcess {
public:
    // `observed`: with a trace, a dump, a link and a short reset delay; without,
    // the simulator runs as a user starts it.
    explicit SimProcess(std::vector<std::string> args, bool observed = true) {
        std::signal(SIGPIPE, SIG_IGN);  // a simulator that died fails the test, not the test program
        dir_ = ::testing::TempDir() + "hc11sim_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        ::mkdir(dir_.c_str(), 0700);
        trace_ = dir_ + "/trace.jsonl";
        dump_ = dir_ + "/dump.bin";
        link_ = dir_ + "/line";
        if (observed) args.insert(args.end(), {"--trace", trace_, "--dump", dump_, "--link", link_, "--reset-delay", "100"});
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        std::string program = HC11SIM_PATH;
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        path_ = read_line(5s);
    }
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdin_);
        ::close(stdout_);
    }
    const std::string& path() const { return path_; }
    const std::string& link() const { return link_; }
    const std::string& dump() const { return dump_; }

    void command(const std::string& line) {
        std::string l = line + "\n";
        ASSERT_EQ(::write(stdin_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // Sends quit and waits for the exit status.
    int quit() {
        command("quit");
        return wait();
    }
    int terminate(int sig) {
        ::kill(pid_, sig);
        return wait();
    }
    int wait() {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -2;
    }
    // Waits up to `timeout` for a trace line naming `event` with all of `parts`.
    bool wait_for(const std::string& event, const std::vector<std::string>& parts,
                  std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (trace(event, parts).empty()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    const std::string& dir() const { return dir_; }
    // The trace lines naming `event` and containing every one of `parts`.
    std::vector<std::string> trace(const std::string& event, const std::vector<std::string>& parts = {}) const {
        std::vector<std::string> out;
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"event\":\"" + event + "\"") == std::string::npos) continue;
            bool all = true;
            for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
            if (all) out.push_back(line);
        }
        return out;
    }
    Bytes dump_bytes() const {
        std::ifstream in(dump_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string read_line(std::chrono::milliseconds timeout) {
        std::string line;
        char c;
        while (true) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
            if (::read(stdout_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    static inline int counter_ = 0;
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    std::string dir_, trace_, dump_, link_, path_;
};

// ---- the PC's serial port ----

class PcLine {
public:
    explicit PcLine(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) throw std::runtime_error("open " + path);
    }
    ~PcLine() { ::close(fd_); }
    void set_speed(speed_t speed) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetospeed(&t, speed);
        cfsetispeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
    }
    // Any rate: BOTHER where it has no speed code.
    void set_rate(unsigned baud) {
        set_speed(B9600);
        ASSERT_TRUE(pc::set_line_rate(fd_, baud));
    }
    void send(std::uint8_t b) { ASSERT_EQ(::write(fd_, &b, 1), 1); }
    std::optional<std::uint8_t> read(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        std::uint8_t b;
        if (::read(fd_, &b, 1) != 1) return std::nullopt;
        return b;
    }
    void drain(std::chrono::milliseconds quiet) {
        while (read(quiet)) {
        }
    }
    // The user "presses reset": the board resets a moment after the line
    // opens and sends a break, which arrives as a NUL.
    std::optional<std::uint8_t> wait_for_reset() {
        drain(50ms);
        return read(2s);
    }
    // The boot loader's load: $FF, then at once the bytes, each echo read
    // one byte behind. Returns the echoes (nullopt: none came).
    std::vector<std::optional<std::uint8_t>> boot(const Bytes& program) {
        send(0xFF);
        std::vector<std::optional<std::uint8_t>> echoes;
        for (std::size_t i = 0; i < program.size(); ++i) {
            send(program[i]);
            if (i > 0) echoes.push_back(read(1s));
        }
        echoes.push_back(read(1s));
        return echoes;
    }

private:
    int fd_ = -1;
};

// hc11sim refuses `args` as a usage error: no line, exit status 2.
inline void expect_usage_error(std::vector<std::string> args) {
    SimProcess sim(std::move(args), false);
    EXPECT_TRUE(sim.path().empty());
    EXPECT_EQ(sim.wait(), 2);
}

inline Bytes padded(Bytes program, std::size_t size = 256) {
    program.resize(size, 0x01);
    return program;
}

inline int matching(const Bytes& sent, const std::vector<std::optional<std::uint8_t>>& echoes) {
    int n = 0;
    for (std::size_t i = 0; i < sent.size() && i < echoes.size(); ++i) n += echoes[i] && *echoes[i] == sent[i];
    return n;
}

}  // namespace hc11sim_test
