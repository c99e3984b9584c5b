// A timing relay between varnok and hc11sim for the end-to-end benchmark:
// a pseudo-terminal of its own for varnok, joined to hc11sim's line, with a
// timestamp for every byte that crosses.
//
//   e2e_relay BOARD_PTY LOG_FILE
//
// Prints its own pseudo-terminal's path on the first line of stdout. It opens
// hc11sim's line only while varnok has its side open (so the board resets
// when a real one would be reset: after varnok asks for it), and it passes
// the line rate varnok sets on to hc11sim's side before each byte it
// forwards. The log has one line per byte: CLOCK_MONOTONIC nanoseconds,
// "out" (varnok to the board) or "in", the byte in hex, varnok's rate in
// baud. Ends when stdin closes or on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile std::sig_atomic_t stop = 0;

void on_signal(int) { stop = 1; }

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int baud_of(speed_t s) {
    switch (s) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        default: return 0;
    }
}

struct Relay {
    int master = -1;  // varnok's side
    int board = -1;   // hc11sim's line, while varnok has its side open
    speed_t rate = 0;
    const char* board_path = nullptr;
    std::FILE* log = nullptr;

    bool varnok_has_line() const {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
    }

    void follow_rate() {
        termios t{};
        if (tcgetattr(master, &t) != 0) return;
        speed_t s = cfgetospeed(&t);
        if (s == rate) return;
        rate = s;
        termios b{};
        if (tcgetattr(board, &b) != 0) return;
        cfsetispeed(&b, s);
        cfsetospeed(&b, s);
        tcsetattr(board, TCSANOW, &b);
    }

    void open_board() {
        board = open(board_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (board < 0) {
            std::perror("e2e_relay: board line");
            std::exit(1);
        }
        termios t{};
        tcgetattr(board, &t);
        cfmakeraw(&t);
        tcsetattr(board, TCSANOW, &t);
        rate = 0;
        follow_rate();
    }

    void close_board() {
        if (board >= 0) close(board);
        board = -1;
    }

    // Forwards what is waiting on one side, then logs it.
    void pass(int from, int to, const char* direction) {
        std::uint8_t buf[4096];
        ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0) return;
        long long t = now_ns();
        if (from == master) follow_rate();  // varnok sets a rate before it sends at it
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, static_cast<std::size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
        int baud = baud_of(rate);
        for (ssize_t i = 0; i < n; ++i) std::fprintf(log, "%lld %s %02X %d\n", t, direction, buf[i], baud);
        std::fflush(log);
    }

    void check_stdin(short revents) {
        if (!(revents & (POLLIN | POLLHUP))) return;
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) stop = 1;
    }

    void run() {
        while (!stop) {
            if (!varnok_has_line()) {
                close_board();
                // A hang-up stays set: wait on stdin alone and look again later.
                pollfd in{STDIN_FILENO, POLLIN, 0};
                if (poll(&in, 1, 20) > 0) check_stdin(in.revents);
                continue;
            }
            if (board < 0) open_board();
            pollfd p[3] = {{master, POLLIN, 0}, {board, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            if (poll(p, 3, 20) <= 0) continue;
            if (p[0].revents & POLLIN) pass(master, board, "out");
            if (p[1].revents & POLLIN) pass(board, master, "in");
            check_stdin(p[2].revents);
        }
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_relay BOARD_PTY LOG_FILE\n");
        return 2;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    Relay r;
    r.board_path = argv[1];
    r.log = std::fopen(argv[2], "w");
    if (!r.log) {
        std::perror("e2e_relay: log");
        return 1;
    }
    r.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (r.master < 0 || grantpt(r.master) != 0 || unlockpt(r.master) != 0) {
        std::perror("e2e_relay: pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(r.master);
    // Open and close the slave once, raw: from then on nobody having it open
    // shows as a hang-up on the master.
    int slave = open(name, O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
    std::printf("%s\n", name);
    std::fflush(stdout);
    r.run();
    r.close_board();
    std::fclose(r.log);
    return 0;
}
