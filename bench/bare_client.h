// A bare client of the two loads: the same bytes and the same one-behind
// echo check as varnok's loaders, straight on a serial device's descriptor
// with nothing else in between. What it reaches is the floor the line, the
// device and this machine's wake-ups allow; what varnok needs beyond that is
// its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace bare {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline clock::duration char_time_at(unsigned baud) {
    return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(10.0 / baud));
}

inline timespec timeout_until(clock::time_point now, clock::time_point when) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(when - now, clock::duration::zero()));
    return {static_cast<time_t>(ns.count() / 1'000'000'000), static_cast<long>(ns.count() % 1'000'000'000)};
}

// Sleeps until `when` in one ppoll(), as varnok's service loop does.
inline void sleep_until(clock::time_point when) {
    timespec ts = timeout_until(clock::now(), when);
    ppoll(nullptr, 0, &ts, nullptr);
}

class Client {
public:
    explicit Client(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return fd_ >= 0; }

    void set_baud(unsigned baud) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        speed_t code = baud == 1200 ? B1200 : baud == 4800 ? B4800 : baud == 9600 ? B9600 : B19200;
        cfsetospeed(&t, code);
        cfsetispeed(&t, code);
        tcsetattr(fd_, TCSANOW, &t);
        char_time_ = char_time_at(baud);
    }

    void drop_input() {
        tcflush(fd_, TCIFLUSH);
        in_.clear();
    }

    // One byte out; returns at the end of its character time.
    void send(std::uint8_t b) {
        clock::time_point now = clock::now();
        line_free_ = std::max(now, line_free_) + char_time_;
        if (write(fd_, &b, 1) != 1) std::perror("bare client write");
        sleep_until(line_free_);
    }

    // The next byte from the target within `limit`.
    bool take(std::uint8_t& b, clock::duration limit) {
        clock::time_point end = clock::now() + limit;
        while (in_.empty()) {
            clock::time_point now = clock::now();
            if (now >= end) return false;
            pollfd p{fd_, POLLIN, 0};
            timespec ts = timeout_until(now, end);
            if (ppoll(&p, 1, &ts, nullptr) <= 0) continue;
            std::uint8_t buf[64];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) in_.insert(in_.end(), buf, buf + n);
        }
        b = in_.front();
        in_.pop_front();
        return true;
    }

    // The start of the bootstrap, as varnok's: the first byte of the reset
    // target, then 0xFF, a pause, and whatever came back dropped.
    bool start_boot(clock::duration limit) {
        std::uint8_t b = 0;
        if (!take(b, limit)) return false;
        send(0xFF);
        std::this_thread::sleep_for(100ms);
        drop_input();
        return true;
    }

    // Once the last echo of the bootstrap has left the target's line, to the
    // rate of the fast load.
    void switch_rate(unsigned baud) {
        std::this_thread::sleep_for(3 * char_time_ + 20ms);
        set_baud(baud);
        drop_input();
    }

    // Sends each byte and checks the echo of the one before it after it has
    // left; the last echo is taken after the loop.
    bool load(const std::vector<std::uint8_t>& bytes) {
        std::uint8_t echo = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            send(bytes[i]);
            if (i > 0 && (!take(echo, 1s) || echo != bytes[i - 1])) return false;
        }
        return take(echo, 1s) && echo == bytes.back();
    }

private:
    int fd_;
    clock::duration char_time_ = char_time_at(9600);
    clock::time_point line_free_{};
    std::deque<std::uint8_t> in_;
};

}  // namespace bare
