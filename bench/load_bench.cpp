// Loads a boot program and a 16 KiB user program through a pseudo-terminal
// into a target that paces the line at the rate set, for both crystals, and
// prints for each load: the time from its first data byte to its last echo
// against the line-rate bound for those bytes, the largest gap between one
// byte's end and the next byte's start, and the CPU time the process used.
//
//   load_bench [--crystal 8.0|4.9152] [--user-bytes N] [boot.S19]
//
// By default both crystals, each with its committed boot program, and a
// user program of 16 KiB. LOAD_BENCH_GAPS=1 lists every gap longer than
// 1 ms.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

std::size_t user_program_bytes = 16 * 1024;
constexpr word USER_ORIGIN = 0x8000;

struct Crystal {
    const char* name;
    const char* boot_file;
    word boot_divisor, appl_divisor;
    const char *boot_text, *appl_text;
    byte sci_baud;
};

const Crystal crystals[] = {
    {"8.0", FIRMWARE_DIR "/VK_8MHZ.S19", 96, 12, "1200", "9600", 0x30},
    {"4.9152", FIRMWARE_DIR "/VK_49152.S19", 24, 6, "4800", "19200", 0x02},
};

double seconds(clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One load as the target saw it: bytes [first, first + n) of what it
// received, and the echo of the last of them.
void report(const char* what, const std::vector<Received>& got, std::size_t first, std::size_t n,
            clock::time_point last_echo, unsigned baud, double cpu) {
    double char_time = 10.0 / baud;
    double took = seconds(last_echo - got[first].at);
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
    if (std::getenv("LOAD_BENCH_GAPS"))
        for (std::size_t i = 0; i < gaps.size(); ++i)
            if (gaps[i] > 0.001) std::printf("            byte %zu: gap %.3f ms\n", i + 2, 1000.0 * gaps[i]);
}

FILE* file_with(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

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
    report("boot load", got, 1, 256, sent[boot_last].at, std::atoi(c.boot_text), cpu1 - cpu0);
    report("user load", got, user_first, user + 1u, sent[user_last].at, std::atoi(c.appl_text), cpu2 - cpu1);
    return 0;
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
        else
            boot = argv[i];
    }
    int status = 0;
    for (const Crystal& c : crystals)
        if (!only || std::string(only) == c.name) status |= run(c, boot ? boot : c.boot_file);
    return status;
}
