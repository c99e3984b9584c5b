// hc11sim: a simulated 68HC11 board on a pseudo-terminal.
//
// How this works: one thread, one loop. Board time follows the wall clock:
// each turn runs the board up to "now", passes bytes between the board's
// serial line and the pseudo-terminal, looks at stdin, the timers and the
// signals, and then sleeps in ppoll() until the next thing due: the next
// millisecond slice while the CPU works, the board's next event (or input)
// while it waits.
#include "board.h"
#include "eeprom_file.h"
#include "pty_line.h"
#include "trace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using hc11::Board;
using hc11::Cycles;
using hc11::ChipMode;
using Clock = std::chrono::steady_clock;

struct Options {
    double xtal_hz = 8.0e6;
    hc11::Variant variant = hc11::Variant::a;
    bool external_ram = true;
    bool memory_named = false;  // --memory given
    std::vector<hc11::AddressRange> ram_ranges;
    bool oc5_xirq = false;
    long reset_delay_ms = 500;
    std::optional<long> auto_normal_ms;
    std::optional<long> exit_after_ms;
    std::string trace, dump, link, eeprom;
    std::string rom;  // --rom: the mask ROM's S-records
};

const char kUsage[] =
    "usage: hc11sim [--xtal MHZ] [--variant a|e9|e2] [--memory ram|none] [--eeprom FILE]\n"
    "               [--reset-delay MS] [--auto-normal MS] [--exit-after MS]\n"
    "               [--trace FILE] [--dump FILE] [--link PATH] [--rom FILE]\n"
    "               [--ram FIRST-LAST[,FIRST-LAST...]] [--xirq pa3|none]\n"
    "--xtal is the crystal in MHz (default 8.0; 4.9152 is the other usual one): E is a\n"
    "quarter of it, and the SCI's rates follow E, so --xtal 7.84 is a board 2 % slow.\n"
    "--eeprom keeps the chip's EEPROM in FILE (S-records), read at start, written at exit.\n"
    "--ram puts the external RAM only at those hex ranges (0100-0FFF,8000-FFFF): the rest\n"
    "of the bus reads $FF. --xirq pa3 wires PA3 (OC5) to XIRQ, as a board's jumper does.\n"
    "--rom FILE fits a mask ROM (S-records; $E000 on the A, $D000 on the E9), ROMON set.\n"    "The first line on stdout is the pseudo-terminal to open as the serial port.\n"
    "Commands on stdin: boot, single, normal, quit.\n";

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "hc11sim: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

long parse_ms(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0) usage_error(option + " wants milliseconds, not '" + text + "'");
    return v;
}

// A crystal from 0.1 to 50 MHz: well past the chip's own range either way,
// and never a zero or negative E clock.
double parse_mhz(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.1 && v <= 50.0))
        usage_error(option + " wants a crystal of 0.1 to 50 MHz, not '" + text + "'");
    return v;
}

std::optional<std::uint16_t> parse_address(const std::string& text) {
    const std::size_t from = !text.empty() && text[0] == '$' ? 1 : 0;
    if (text.size() <= from || text.size() > from + 4) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return static_cast<std::uint16_t>(v);
}

// "0100-0FFF,8000-FFFF": hex ranges, first and last included.
std::vector<hc11::AddressRange> parse_ranges(const std::string& option, const std::string& text) {
    std::vector<hc11::AddressRange> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t dash = item.find('-');
        std::optional<std::uint16_t> first, last;
        if (dash != std::string::npos) {
            first = parse_address(item.substr(0, dash));
            last = parse_address(item.substr(dash + 1));
        }
        if (!first || !last || *first > *last)
            usage_error(option + " wants hex ranges FIRST-LAST (0100-0FFF), not '" + item + "'");
        out.push_back({*first, *last});
        if (comma == std::string::npos) return out;
        at = comma + 1;
    }
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) usage_error("unknown option or missing value: " + a);
        const char* v = argv[++i];
        if (a == "--xtal") {
            o.xtal_hz = parse_mhz(a, v) * 1e6;
        } else if (a == "--variant") {
            if (std::strcmp(v, "a") == 0) o.variant = hc11::Variant::a;
            else if (std::strcmp(v, "e9") == 0) o.variant = hc11::Variant::e9;
            else if (std::strcmp(v, "e2") == 0) o.variant = hc11::Variant::e2;
            else usage_error(std::string("--variant is a, e9 or e2, not '") + v + "'");
        } else if (a == "--memory") {
            if (std::strcmp(v, "ram") == 0) o.external_ram = true;
            else if (std::strcmp(v, "none") == 0) o.external_ram = false;
            else usage_error(std::string("--memory is ram or none, not '") + v + "'");
            o.memory_named = true;
        } else if (a == "--ram") {
            o.ram_ranges = parse_ranges(a, v);
        } else if (a == "--xirq") {
            if (std::strcmp(v, "pa3") == 0) o.oc5_xirq = true;
            else if (std::strcmp(v, "none") == 0) o.oc5_xirq = false;
            else usage_error(std::string("--xirq is pa3 or none, not '") + v + "'");
        } else if (a == "--eeprom") {
            o.eeprom = v;
        } else if (a == "--rom") {
            o.rom = v;
        } else if (a == "--reset-delay") {
            o.reset_delay_ms = parse_ms(a, v);
        } else if (a == "--auto-normal") {
            o.auto_normal_ms = parse_ms(a, v);
        } else if (a == "--exit-after") {
            o.exit_after_ms = parse_ms(a, v);
        } else if (a == "--trace") {
            o.trace = v;
        } else if (a == "--dump") {
            o.dump = v;
        } else if (a == "--link") {
            o.link = v;
        } else {
            usage_error("unknown option: " + a);
        }
    }
    if (o.memory_named && !o.ram_ranges.empty()) usage_error("--ram says where the external RAM is: no --memory with it");
    return o;
}

// A wall-clock jump past this is taken for a stopped process: the board's
// clock slips rather than racing to catch up.
constexpr long kSlipAfterMs = 200;
// The loop never sleeps longer than that, so idling is not mistaken for it.
constexpr auto kLongestSleep = std::chrono::milliseconds(kSlipAfterMs / 2);

// SIGINT and SIGTERM only set a flag and wake the loop.
volatile std::sig_atomic_t g_signal = 0;
int g_wake_pipe[2] = {-1, -1};

void on_signal(int sig) {
    g_signal = sig;
    int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(g_wake_pipe[1], "", 1);
    errno = saved;
}

void install_signals() {
    if (::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

timespec timeout_until(Clock::time_point wake) {
    auto wait = std::max(Clock::duration::zero(), wake - Clock::now());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Sleeps in ppoll() until `wake` or input. Waking from a long sleep comes
// tens of microseconds late, from a short one within a few; so when the
// wake is exact (the board waits for its next event: a character's end on
// the line), the sleep stops short of it and takes the rest as a second,
// short sleep. The PC sees every echo on time then.
int sleep_until(pollfd* fds, nfds_t n, Clock::time_point wake, bool exact) {
    constexpr auto kFineStage = std::chrono::microseconds(100);
    if (exact && wake - Clock::now() > 2 * kFineStage) {
        timespec ts = timeout_until(wake - kFineStage);
        int r = ::ppoll(fds, n, &ts, nullptr);
        if (r != 0) return r;
    }
    timespec ts = timeout_until(wake);
    return ::ppoll(fds, n, &ts, nullptr);
}

// Ports A and B as two rows of LEDs on one line of stderr.
class LedPanel {
public:
    LedPanel() : on_(isatty(STDERR_FILENO) == 1) {}
    ~LedPanel() {
        if (on_ && drawn_) std::fputs("\n", stderr);
    }
    void update(std::uint8_t a, std::uint8_t b, Clock::time_point now) {
        if (!on_ || (drawn_ && a == a_ && b == b_) || now < next_) return;
        a_ = a;
        b_ = b;
        drawn_ = true;
        next_ = now + std::chrono::milliseconds(40);
        std::string line = "\r PA ";
        leds(line, a);
        line += "  PB ";
        leds(line, b);
        line += " ";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    bool pending(std::uint8_t a, std::uint8_t b) const { return on_ && (!drawn_ || a != a_ || b != b_); }
    Clock::time_point next() const { return next_; }

private:
    static void leds(std::string& out, std::uint8_t v) {
        for (int bit = 7; bit >= 0; --bit) out += (v >> bit) & 1 ? "\u25CF" : "\u25CB";
    }
    bool on_;
    bool drawn_ = false;
    std::uint8_t a_ = 0, b_ = 0;
    Clock::time_point next_{};
};

class Simulator final : public hc11::BoardObserver {
public:
    explicit Simulator(const Options& o) : opt_(o), board_({o.xtal_hz, o.variant, o.external_ram, o.ram_ranges, o.oc5_xirq}) {
        if (!o.eeprom.empty()) {
            std::string error;
            hc11::Eeprom& ee = board_.eeprom();
            if (!hc11::load_eeprom_file(o.eeprom, ee.layout().home, ee.cells(), error))
                throw std::runtime_error("--eeprom " + o.eeprom + ": " + error);
        }
        if (!o.rom.empty()) fit_rom(o.rom);
        if (!o.trace.empty()) trace_ = std::make_unique<hc11::Trace>(o.trace, board_.e_hz());
        board_.set_observer(this);
        if (trace_) trace_->reset(board_.now(), board_.mode(), "power-up");
        armed_ = true;
    }

    int run();

    // BoardObserver
    void on_reset(Cycles t, ChipMode m, const std::string& cause) override {
        armed_ = m == ChipMode::bootstrap;  // auto-normal acts once after each bootstrap reset
        if (trace_) trace_->reset(t, m, cause);
    }
    void on_mode(Cycles t, ChipMode m) override {
        if (trace_) trace_->mode(t, m);
    }
    void on_sci_rate(Cycles t, std::uint8_t reg, double baud) override {
        if (trace_) trace_->sci_rate(t, reg, baud);
    }
    void on_port(Cycles t, char port, std::uint8_t value) override {
        if (trace_) trace_->port(t, port, value);
    }
    void on_illegal_opcode(Cycles t, std::uint16_t address) override {
        if (trace_) trace_->illegal_opcode(t, address);
    }
    void on_cop_reset(Cycles t) override {
        if (trace_) trace_->cop_reset(t);
    }
    void on_bootstrap(Cycles t, int bytes, Cycles gap, const std::string& end) override {
        if (trace_) trace_->bootstrap(t, bytes, gap, end);
    }
    void on_sci_receive(Cycles t, const hc11::Received& r, bool in_loader) override {
        last_activity_ = t;
        if (trace_ && !in_loader) trace_->sci_receive(t, r);
    }
    void on_sci_overrun(Cycles t, const hc11::Received& r, bool in_loader) override {
        if (trace_) trace_->sci_overrun(t, r, in_loader);
    }
    void on_eeprom_cycle(Cycles t, std::uint16_t address, const hc11::EepromCycle& c) override {
        if (trace_) trace_->eeprom_cycle(t, address, c);
    }
    void on_eeprom_latched_read(Cycles t, std::uint16_t address) override {
        if (trace_) trace_->eeprom_latched_read(t, address);
    }
    void on_bprot(Cycles t, std::uint8_t written, std::uint8_t value) override {
        if (trace_) trace_->bprot(t, written, value);
    }

private:
    Cycles board_time(Clock::time_point t) const {
        double s = std::chrono::duration<double>(t - origin_wall_).count();
        return origin_cycles_ + static_cast<Cycles>(std::max(0.0, s) * board_.e_hz());
    }
    Clock::time_point wall_time(Cycles c) const {
        double s = c <= origin_cycles_ ? 0.0 : static_cast<double>(c - origin_cycles_) / board_.e_hz();
        return origin_wall_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }
    // --rom: a file that must exist, with data inside the part's ROM only.
    void fit_rom(const std::string& path) {
        if (board_.rom_start() == 0) throw std::runtime_error("--rom: the 811E2 has no mask ROM");
        if (::access(path.c_str(), R_OK) != 0) throw std::runtime_error("--rom " + path + ": " + std::strerror(errno));
        board_.fit_rom();
        std::string error;
        if (!hc11::load_eeprom_file(path, board_.rom_start(), board_.rom(), error))
            throw std::runtime_error("--rom " + path + ": " + error);
    }
    Cycles ms_cycles(long ms) const { return static_cast<Cycles>(static_cast<double>(ms) * board_.e_hz() / 1000.0); }

    void check_line(Clock::time_point now);
    void pass_input();
    void pass_output();
    void board_timers();
    void read_commands();
    void command(const std::string& line);
    Clock::time_point next_wake(Clock::time_point now) const;
    bool finish();

    Options opt_;
    Board board_;
    std::unique_ptr<hc11::Trace> trace_;
    hc11::PtyLine pty_;
    LedPanel panel_;

    Clock::time_point origin_wall_ = Clock::now();
    Cycles origin_cycles_ = 0;
    Clock::time_point next_line_check_{};
    std::optional<Cycles> reset_at_;
    bool armed_ = false;
    Cycles last_activity_ = 0;
    double traced_pc_rate_ = 0;  // the PC's rate the trace last gave
    std::deque<std::uint8_t> to_pc_;
    bool stdin_open_ = true;
    std::string stdin_line_;
    bool quit_ = false;
};

// The line opens and closes as programs open and close the slave. An open
// is the user starting the PC side: the board resets into bootstrap mode a
// little later, as if the user pressed reset.
void Simulator::check_line(Clock::time_point now) {
    if (now < next_line_check_ && pty_.is_open()) return;
    bool was = pty_.is_open();
    bool open = pty_.poll_open();
    next_line_check_ = now + std::chrono::milliseconds(20);
    if (open == was) return;
    if (trace_) trace_->write(hc11::JsonLine(trace_->ms(board_.now()), "line").str("state", open ? "open" : "closed"));
    if (open) {
        reset_at_ = board_.now() + ms_cycles(opt_.reset_delay_ms);
        traced_pc_rate_ = 0;  // a new session's first byte says its rate
    } else {
        to_pc_.clear();
    }
}

// Bytes from the PC go on the line at the rate the PC's termios holds, a few
// characters ahead at most: the rest waits in the pseudo-terminal. The rate
// is read after the byte: a program sets a rate before it writes at it, so a
// rate read before the byte could be one the program has changed since and
// garble the byte. (A program that changed the rate with bytes still unread
// would have them go at the new rate: one that waits for their echoes first,
// as varnok does, never does that.)
void Simulator::pass_input() {
    if (!pty_.is_open()) return;
    for (;;) {
        double ahead_rate = pty_.baud();
        if (ahead_rate <= 0) return;
        if (board_.pc_backlog() > 2 * 10 * board_.e_hz() / ahead_rate) return;
        std::uint8_t b;
        if (pty_.read(&b, 1) == 0) return;
        double baud = pty_.baud();
        if (baud <= 0) baud = ahead_rate;  // the line hung up under the byte
        if (trace_ && baud != traced_pc_rate_) trace_->pc_rate(board_.now(), baud);
        traced_pc_rate_ = baud;
        board_.pc_send(b, baud);
        last_activity_ = board_.now();
    }
}

void Simulator::pass_output() {
    double baud = pty_.baud();
    if (baud <= 0) baud = 9600;
    std::vector<std::uint8_t> got;
    board_.pc_receive(baud, got);
    if (!got.empty()) last_activity_ = board_.now();
    if (pty_.is_open()) {
        constexpr std::size_t kCap = 1 << 16;  // a PC that does not read loses bytes, as a UART would
        for (std::uint8_t b : got) {
            if (to_pc_.size() < kCap) to_pc_.push_back(b);
        }
    }
    while (!to_pc_.empty()) {
        std::uint8_t buf[256];
        std::size_t n = std::min(to_pc_.size(), sizeof buf);
        std::copy_n(to_pc_.begin(), n, buf);
        std::size_t sent = pty_.write(buf, n);
        to_pc_.erase(to_pc_.begin(), to_pc_.begin() + static_cast<std::ptrdiff_t>(sent));
        if (sent < n) break;
    }
}

void Simulator::board_timers() {
    const Cycles now = board_.now();
    if (reset_at_ && now >= *reset_at_) {
        reset_at_.reset();
        board_.reset(hc11::ResetMode::bootstrap, "line open");
    }
    if (opt_.auto_normal_ms && armed_) {
        const Cycles quiet = ms_cycles(*opt_.auto_normal_ms);
        auto parked = board_.parked_since();
        if (parked && now - *parked >= quiet && now - std::min(now, last_activity_) >= quiet) {
            armed_ = false;
            board_.reset(hc11::ResetMode::expanded, "auto-normal");
        }
    }
    if (trace_) trace_->poll(now);
}

void Simulator::command(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.empty()) return;
    if (trace_) trace_->write(hc11::JsonLine(trace_->ms(board_.now()), "command").str("command", line));
    if (line == "boot") board_.reset(hc11::ResetMode::bootstrap, "command");
    else if (line == "single") board_.reset(hc11::ResetMode::single_chip, "command");
    else if (line == "normal") board_.reset(hc11::ResetMode::expanded, "command");
    else if (line == "quit") quit_ = true;
    else std::fprintf(stderr, "hc11sim: unknown command '%s' (boot, single, normal, quit)\n", line.c_str());
}

void Simulator::read_commands() {
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        stdin_open_ = false;  // end of input: go on without commands
        return;
    }
    if (n < 0) return;
    stdin_line_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = stdin_line_.find('\n')) != std::string::npos) {
        command(stdin_line_.substr(0, nl));
        stdin_line_.erase(0, nl + 1);
    }
    if (stdin_line_.size() > 4096) stdin_line_.clear();  // not a command
}

Clock::time_point Simulator::next_wake(Clock::time_point now) const {
    const double baud = std::max(1.0, pty_.baud());
    Cycles due = board_.idle() ? board_.next_event() : board_.now() + ms_cycles(1);
    due = std::min(due, board_.pc_next_event(baud));
    if (reset_at_) due = std::min(due, *reset_at_);
    if (opt_.auto_normal_ms && armed_ && board_.parked_since()) {
        Cycles quiet = ms_cycles(*opt_.auto_normal_ms);
        due = std::min(due, std::max(*board_.parked_since(), last_activity_) + quiet);
    }
    if (pty_.is_open() && board_.pc_backlog() > 0) due = std::min(due, board_.now() + static_cast<Cycles>(board_.pc_backlog()));
    Clock::time_point wake = due == hc11::kNever ? now + std::chrono::seconds(1) : wall_time(due);
    if (!pty_.is_open()) wake = std::min(wake, next_line_check_);
    if (opt_.exit_after_ms) wake = std::min(wake, origin_wall_ + std::chrono::milliseconds(*opt_.exit_after_ms));
    if (panel_.pending(board_.port_a(), board_.port_b())) wake = std::min(wake, std::max(now, panel_.next()));
    // Never sleep as long as the slip limit in run(): a longer sleep would be
    // taken for a stopped process, and the board's clock (with a pending
    // reset or auto-normal deadline) would slip instead of advancing.
    wake = std::min(wake, now + kLongestSleep);
    return wake;
}

int Simulator::run() {
    // The link first: whoever reads the path line may use the link at once.
    if (!opt_.link.empty()) {
        ::unlink(opt_.link.c_str());
        if (::symlink(pty_.slave_path().c_str(), opt_.link.c_str()) != 0) {
            std::fprintf(stderr, "hc11sim: --link %s: %s\n", opt_.link.c_str(), std::strerror(errno));
        }
    }
    std::printf("%s\n", pty_.slave_path().c_str());
    std::fflush(stdout);
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    const Clock::time_point start = Clock::now();
    origin_wall_ = start;
    origin_cycles_ = board_.now();

    while (!quit_ && g_signal == 0) {
        Clock::time_point now = Clock::now();
        if (opt_.exit_after_ms && now - start >= std::chrono::milliseconds(*opt_.exit_after_ms)) break;
        Cycles target = board_time(now);
        // Fallen far behind (the process was stopped): let the board's clock slip.
        if (target > board_.now() + ms_cycles(kSlipAfterMs)) {
            origin_cycles_ = board_.now();
            origin_wall_ = now;
            target = board_.now() + 1;
        }
        check_line(now);
        board_.run_until(target);
        board_timers();
        pass_input();
        pass_output();
        panel_.update(board_.port_a(), board_.port_b(), now);

        Clock::time_point wake = next_wake(now);
        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = {g_wake_pipe[0], POLLIN, 0};
        bool want_in = pty_.is_open() && board_.pc_backlog() == 0;
        short pty_events = static_cast<short>((want_in ? POLLIN : 0) | (!to_pc_.empty() ? POLLOUT : 0));
        if (pty_.is_open() && pty_events) fds[n++] = {pty_.fd(), pty_events, 0};
        nfds_t stdin_at = n;
        if (stdin_open_) fds[n++] = {STDIN_FILENO, POLLIN, 0};
        int r = sleep_until(fds, n, wake, board_.idle());
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            for (nfds_t i = 1; i < n; ++i) {
                if (fds[i].fd == pty_.fd() && (fds[i].revents & POLLHUP)) next_line_check_ = {};
            }
            if (stdin_open_ && stdin_at < n && (fds[stdin_at].revents & (POLLIN | POLLHUP | POLLERR))) read_commands();
        }
    }
    return finish() ? 0 : 1;
}

// Ends what is open and writes the files; false when the EEPROM could not
// be kept.
bool Simulator::finish() {
    if (trace_) {
        trace_->close(board_.now());
        trace_->write(hc11::JsonLine(trace_->ms(board_.now()), "exit")
                          .str("reason", g_signal ? "signal" : quit_ ? "quit" : "exit-after"));
    }
    if (!opt_.dump.empty()) {
        std::vector<std::uint8_t> image = board_.image();
        std::FILE* f = std::fopen(opt_.dump.c_str(), "wb");
        if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size()) {
            std::fprintf(stderr, "hc11sim: --dump %s: %s\n", opt_.dump.c_str(), std::strerror(errno));
        }
        if (f != nullptr) std::fclose(f);
    }
    if (!opt_.link.empty()) ::unlink(opt_.link.c_str());
    if (opt_.eeprom.empty()) return true;
    std::string error;
    const hc11::Eeprom& ee = board_.eeprom();
    if (hc11::save_eeprom_file(opt_.eeprom, ee.layout().home, ee.cells(), error)) return true;
    std::fprintf(stderr, "hc11sim: --eeprom %s: %s\n", opt_.eeprom.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    // Characters end at exact times; the kernel's default 50 us of timer
    // slack would make every echo that much late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        install_signals();
        Simulator sim(options);
        return sim.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hc11sim: %s\n", e.what());
        return 1;
    }
}
