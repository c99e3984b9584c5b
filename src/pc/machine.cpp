// Start-up and every way out.
//
// Normal exits (return from main, exit()) run power_off() from atexit.
// SIGINT, SIGTERM and SIGHUP only write their number into a self-pipe; the
// pipe is a service source, and a dispatcher that sees a signal powers the
// machine off and raises the signal again with its default action, so the
// exit status is 128 + its number. Crash signals (SEGV, BUS, ILL, FPE, ABRT)
// cannot wait for the next service point: their handler runs the
// async-safe restores only, then the signal is delivered again by default.
#include "pc/machine.h"

#include "pc/com_ports.h"
#include "pc/events.h"
#include "pc/machine_internal.h"
#include "pc/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pc::machine {
namespace {

struct Restore {
    std::function<void()> restore;
    void (*async_safe)();
};

std::vector<Restore> restores;
std::vector<std::string> report_lines;
std::string outcome_line;
bool started = false;
bool hands_free = false;

// Async-safe copies of the restores for the crash handler: a fixed array
// the handler only reads.
constexpr int max_async = 32;
std::array<void (*)(), max_async> async_restores{};
volatile sig_atomic_t async_count = 0;

int signal_pipe[2] = {-1, -1};
// Set by the handler next to the pipe write, so a service pass with no
// signal pending costs no read(): the pipe is there to wake a wait.
volatile sig_atomic_t signal_raised = 0;
int pending_signal = 0;

constexpr std::array terminating_signals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void run_restores() {
    while (!restores.empty()) {
        Restore r = std::move(restores.back());
        restores.pop_back();
        if (r.restore) r.restore();
    }
    async_count = 0;
}

void print_reports(bool outcome_shown) {
    for (const std::string& line : report_lines) std::fprintf(stderr, "%s\n", line.c_str());
    if (!outcome_shown && !outcome_line.empty()) std::fprintf(stderr, "%s\n", outcome_line.c_str());
    std::fflush(stderr);
    report_lines.clear();
}

extern "C" void record_signal(int sig) {
    int saved = errno;
    unsigned char n = static_cast<unsigned char>(sig);
    if (signal_pipe[1] >= 0) (void)!::write(signal_pipe[1], &n, 1);
    signal_raised = 1;
    errno = saved;
}

extern "C" void crash(int sig) {
    for (int i = async_count - 1; i >= 0; --i) async_restores[static_cast<unsigned>(i)]();
    pc::terminal::stop_async_safe();
    // SA_RESETHAND made the action the default again: re-raise (or, for a
    // fault, return to the instruction, which faults again).
    raise(sig);
}

void take_signals(events::time_point) {
    if (!signal_raised) return;
    signal_raised = 0;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(signal_pipe[0], bytes, sizeof bytes)) > 0)
        if (!pending_signal) pending_signal = bytes[0];
}

// The main flow's end on a signal from outside.
void on_signal() {
    if (!pending_signal) return;
    int sig = pending_signal;
    power_off();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
}

void install_signals() {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("varnok: pipe");
        std::exit(2);
    }
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = record_signal;
    sa.sa_flags = SA_RESTART;
    for (int sig : terminating_signals) sigaction(sig, &sa, nullptr);
    sa.sa_handler = crash;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : crash_signals) sigaction(sig, &sa, nullptr);
    events::add({[] { return signal_pipe[0]; }, take_signals, [] { return events::never; }});
    events::add_dispatcher(on_signal);
}

extern "C" void at_exit() { power_off(); }

// A closed standard descriptor would be taken by the next open(), the
// serial device's: /dev/null stands in for it.
void fill_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                ::close(null);
            }
        }
}

[[noreturn]] void refuse_small_terminal() {
    std::fprintf(stderr, "varnok needs a terminal of at least 80 columns and %d rows: enlarge it.\n",
                 pc::terminal::rows_wanted());
    std::exit(2);
}

void start_terminal() {
    switch (pc::terminal::start()) {
    case pc::terminal::Start::too_small: refuse_small_terminal();
    case pc::terminal::Start::no_cursor: {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "varnok needs a terminal that can place its cursor; TERM=%s cannot.\n",
                     term ? term : "");
        std::exit(2);
    }
    case pc::terminal::Start::started:
    case pc::terminal::Start::not_used: break;
    }
}

}  // namespace

void on_shutdown(std::function<void()> restore, void (*async_safe)()) {
    restores.push_back({std::move(restore), async_safe});
    if (async_safe && async_count < max_async) {
        async_restores[static_cast<unsigned>(async_count)] = async_safe;
        async_count = async_count + 1;
    }
}

const std::vector<std::string>& reports() { return report_lines; }

void power_off() {
    run_restores();
    pc::terminal::stop();
    bool outcome_shown = started && !hands_free && pc::terminal::print_final_screen(outcome_line);
    started = false;
    print_reports(outcome_shown);
}

}  // namespace pc::machine

void pc_power_on() {
    using namespace pc::machine;
    if (started) return;
    // Before any descriptor of the machine's own is opened.
    if (hands_free) fill_standard_descriptors();
    reset_devices();
    pc::events::tighten_timer_slack();
    started = true;
    // Handlers first: the terminal library leaves signals alone that are
    // already handled.
    install_signals();
    if (hands_free) {
        signal(SIGPIPE, SIG_IGN);
    } else {
        start_terminal();
    }
    std::atexit(at_exit);
    pc::serial::power_on();
}

void pc_allow_short_terminal(int row) { pc::terminal::allow_short(row); }

void pc_hands_free() { pc::machine::hands_free = true; }

bool pc_is_hands_free() { return pc::machine::hands_free; }

void pc_report_outcome(const char* line) { pc::machine::outcome_line = line ? line : ""; }

void pc_at_power_off(void (*restore)()) { pc::machine::on_shutdown(restore); }

void pc_report_after_exit(const char* line) { pc::machine::report_lines.emplace_back(line ? line : ""); }
