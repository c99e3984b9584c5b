// Loads a boot program and a 16 KiB user program through a pseudo-terminal
// into a target that paces the line at the rate set, for both crystals, and
// prints for each load: the time from its first data byte to its last echo
// against the line-rate bound for those bytes, the largest gap between one
// byte's end and the next byte's start, and the CPU time the process used.
//
//   load_bench [--crystal 8.0|4.9152] [--user-bytes N] [--no-floor] [boot.S19]
//
// By default both crystals, each with its committed boot program, and a
// user program of 16 KiB. LOAD_BENCH_GAPS=1 lists every gap longer than
// 1 ms, with whether the target's echo or the PC side was late.
//
// Each load is then repeated by the bare client of bare_client.h
// (--no-floor skips it), on the same pseudo-terminal and target.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_client.h"
#include "pc/testing.h"
#include "protocol_fixtures.h"
#include "protocol_target.h"
#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

namespace {

using protocol_test::clock;
using protocol_test::Received;
using protocol_test::ScriptedTarget;
using protocol_test::Sent;
using namespace std::chrono_literals;

std::size_t user_program_bytes = 16 * 1024;
bool with_floor = true;
constexpr word USER_ORIGIN = 0x8000;

struct Crystal {
    const char* name;
    const char* boot_file;
    word boot_divisor, appl_divisor;
    const char *boot_text, *appl_text;
    byte sci_baud;
    long e_clock;  // the boot programs' headers name their crystal: /x must agree
};

const Crystal crystals[] = {
    {"8.0", FIRMWARE_DIR "/VK_8MHZ.S19", 96, 12, "1200", "9600", 0x30, 2000000},
    {"4.9152", FIRMWARE_DIR "/VK_49152.S19", 24, 6, "4800", "19200", 0x02, 1228800},
};

double seconds(clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The calling thread's CPU time: the PC side's, not the target thread's.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One load as the target saw it: bytes [first, first + n) of what it
// received, and when it wrote the echo of each (echo_at[i] for got[first + i]).
void report(const char* what, const std::vector<Received>& got, std::size_t first, std::size_t n,
            const std::vector<clock::time_point>& echo_at, unsigned baud, double cpu) {
    double char_time = 10.0 / baud;
    double took = seconds(echo_at[n - 1] - got[first].at);
    // n bytes back to back, and the last one's echo one character later.
    double bound = (static_cast<double>(n) + 1) * char_time;
    std::vector<double> gaps;
    for (std::size_t i = first + 1; i < first + n; ++i)
        gaps.push_back(std::max(0.0, seconds(got[i].at - got[i - 1].at) - char_time));
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return 1000.0 * sorted[static_cast<std::size_t>(q * (sorted.size() - 1))]; };
    std::printf("  %-9s %6zu bytes at %5u baud: %8.3f s, line bound %8.3f s (%5.1f %%); CPU %.3f s\n", what, n,
                baud, took, bound, 100.0 * took / bound, cpu);
    std::printf("            gap between bytes: median %.3f ms, 99%% %.3f ms, largest %.3f ms "
                "(4 character times: %.2f ms)\n",
                at(0.5), at(0.99), at(1.0), 4000.0 * char_time);
    if (!std::getenv("LOAD_BENCH_GAPS")) return;
    // Byte k + 2 may go once byte k + 1 has left and the echo of byte k is
    // in: a long gap is either the target's echo coming late or the PC
    // side taking long to turn round after it.
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (gaps[i] <= 0.001) continue;
        std::size_t k = first + i + 1;  // the late byte
        std::printf("            byte %zu: gap %.3f ms", i + 2, 1000.0 * gaps[i]);
        if (k >= first + 2) {
            std::size_t e = k - 2 - first;
            double echo_late = seconds(echo_at[e] - got[k - 2].at) - 2 * char_time;
            auto ready = std::max(echo_at[e], got[k - 1].at + std::chrono::duration_cast<clock::duration>(
                                                                  std::chrono::duration<double>(char_time)));
            std::printf(" (echo of byte %zu written %.3f ms after its due time; PC sent %.3f ms after both were ready)",
                        i, 1000.0 * echo_late, 1000.0 * seconds(got[k].at - ready));
        }
        std::printf("\n");
    }
}

// The target's write times of the echoes of `n` bytes, the first of which
// is answered by sent[first_echo].
std::vector<clock::time_point> echo_times(const std::vector<Sent>& sent, std::size_t first_echo, std::size_t n) {
    std::vector<clock::time_point> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(sent[first_echo + i].at);
    return t;
}

FILE* file_with(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// The two loads of `c` again, by the bare client: the 0xFF after the first
// reset byte, the boot bytes, then the user bytes at the fast rate.
int run_floor(const Crystal& c, const std::vector<std::uint8_t>& boot_bytes,
              const std::vector<std::uint8_t>& user_bytes) {
    protocol_test::TargetOptions options;
    options.paced = true;
    options.entry_reply = {USER_ORIGIN >> 8, USER_ORIGIN & 0xFF};
    ScriptedTarget target(options);
    bare::Client client(target.slave_path());
    if (!client.ok()) {
        std::perror("bare client open");
        return 1;
    }
    unsigned boot_baud = static_cast<unsigned>(std::atoi(c.boot_text));
    unsigned user_baud = static_cast<unsigned>(std::atoi(c.appl_text));
    client.set_baud(boot_baud);
    if (!client.start_boot(2s)) {
        std::fprintf(stderr, "bare client: no reset byte\n");
        return 1;
    }
    double cpu0 = cpu_seconds();
    bool boot_ok = client.load(boot_bytes);
    double cpu1 = cpu_seconds();
    client.switch_rate(user_baud);
    double cpu2 = cpu_seconds();
    bool user_ok = boot_ok && client.load(user_bytes);
    double cpu3 = cpu_seconds();
    target.stop();
    if (!user_ok) {
        std::fprintf(stderr, "bare client: load failed\n");
        return 1;
    }
    std::vector<Received> got = target.received();
    std::vector<Sent> sent = target.sent();
    std::size_t echo0 = 0;
    while (echo0 < sent.size() && sent[echo0].at < got[0].at) ++echo0;
    std::size_t user_echo0 = echo0 + boot_bytes.size();
    if (user_echo0 + user_bytes.size() > sent.size()) {
        std::fprintf(stderr, "bare client: target replies missing\n");
        return 1;
    }
    report("boot floor", got, 1, boot_bytes.size(), echo_times(sent, echo0, boot_bytes.size()), boot_baud,
           cpu1 - cpu0);
    report("user floor", got, target.user_phase_start(), user_bytes.size(),
           echo_times(sent, user_echo0, user_bytes.size()), user_baud, cpu3 - cpu2);
    return 0;
}

// ---- varnok's loads ------------------------------------------------------------------

int run(const Crystal& c, const char* boot_path) {
    protocol_test::TargetOptions options;
    options.paced = true;
    options.entry_reply = {USER_ORIGIN >> 8, USER_ORIGIN & 0xFF};
    ScriptedTarget target(options);
    setenv("VARNOK_COM1", target.slave_path().c_str(), 1);
    pc::testing::power_on_headless();
    set_screen_mode(3);
    init_windows();
    windowbox(WBOX_2, WBOX_BUILD);

    static char boot_name[] = "BOOT.S19", user_name[] = "USER.S19";
    fboot = std::fopen(boot_path, "rb");
    if (!fboot) {
        std::fprintf(stderr, "cannot open %s\n", boot_path);
        return 1;
    }
    bootfile = boot_name;
    fuser = file_with(fixtures::srecord_file(user_program_bytes, USER_ORIGIN, USER_ORIGIN));
    userfile = user_name;
    arg_boot_baudrate = c.boot_divisor;
    arg_appl_baudrate = c.appl_divisor;
    std::snprintf(bbaud, sizeof bbaud, "%s", c.boot_text);
    std::snprintf(dbaud, sizeof dbaud, "%s", c.appl_text);
    user_baud_varnok = c.sci_baud;
    target_e_clock = c.e_clock;
    crystal_text = c.name;
    port = 0;
    if (!sisr_init(0, arg_boot_baudrate, 3, 3, 1)) {
        std::fprintf(stderr, "no COM1\n");
        return 1;
    }

    double cpu0 = cpu_seconds();
    word boot = download_boot();
    double cpu1 = cpu_seconds();
    word user = boot == 256 ? download_user_fast() : 0;
    double cpu2 = cpu_seconds();
    sisr_restore();
    target.stop();
    std::fclose(fboot);
    std::fclose(fuser);
    fboot = fuser = nullptr;
    if (boot != 256 || user == 0) {
        std::fprintf(stderr, "load failed: boot %u, user %u\n", boot, user);
        for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", pc::testing::screen_row(row).c_str());
        return 1;
    }

    std::vector<Received> got = target.received();
    std::vector<Sent> sent = target.sent();
    // Replies: reset bytes until the 0xFF came, 256 boot echoes, one echo
    // per image byte and the 0x00, then the entry address.
    std::size_t echo0 = 0;
    while (echo0 < sent.size() && sent[echo0].at < got[0].at) ++echo0;
    std::size_t boot_last = echo0 + 255, user_last = boot_last + user + 1;
    if (user_last >= sent.size()) {
        std::fprintf(stderr, "target replies missing\n");
        return 1;
    }
    std::size_t user_first = target.user_phase_start();
    std::printf("crystal %s MHz, boot file %s\n", c.name, boot_path);
    report("boot load", got, 1, 256, echo_times(sent, echo0, 256), std::atoi(c.boot_text), cpu1 - cpu0);
    report("user load", got, user_first, user + 1u, echo_times(sent, boot_last + 1, user + 1u),
           std::atoi(c.appl_text), cpu2 - cpu1);
    if (!with_floor) return 0;
    std::vector<std::uint8_t> boot_bytes, user_bytes;
    for (std::size_t i = 1; i <= 256; ++i) boot_bytes.push_back(got[i].value);
    for (std::size_t i = user_first; i <= user_first + user; ++i) user_bytes.push_back(got[i].value);
    return run_floor(c, boot_bytes, user_bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const char* only = nullptr;
    const char* boot = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--crystal" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--user-bytes" && i + 1 < argc)
            user_program_bytes = std::strtoul(argv[++i], nullptr, 0);
        else if (a == "--no-floor")
            with_floor = false;
        else
            boot = argv[i];
    }
    int status = 0;
    for (const Crystal& c : crystals)
        if (!only || std::string(only) == c.name) status |= run(c, boot ? boot : c.boot_file);
    return status;
}
