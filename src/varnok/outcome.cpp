// What the run did, for the line on stderr that outlives the screen:
// "varnok: " and its parts joined by "; ", in the order they happened (each
// load with its file, bytes, rate and time, the entry, the error as the
// window showed it). The platform prints the line once the screen is
// restored, on every way out; every change here hands it the whole line.
//
// With /n the same records drive the progress on stderr: on a terminal one
// line rewritten in place, otherwise one line per stage.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "varnok/varnok.h"

namespace {

std::vector<std::string> parts;

// The load under way, from outcome_load_start to its end.
struct LOAD {
    bool running = false;
    std::string name;  // "boot program FILE"
    long total = 0;
    long done = 0;
    long baud = 0;
    bool shows_progress = false;  // a progress line on a terminal, told at the start
    pc_clock::time_point start;
};
LOAD load;

// The progress line on a terminal: its length, to blank it out, and when
// it was last written.
std::size_t progress_length = 0;
pc_clock::time_point progress_written;
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

void hand_over() {
    std::string line = "varnok:";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : " ") + parts[i];
    pc_report_outcome(line.c_str());
}

// The text without its control characters (the window's bells and line
// ends) and the blanks around it.
std::string plain(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= ' ') out += *c;
    std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

bool progress_on_terminal() { return pc_is_hands_free() && isatty(STDERR_FILENO); }

void clear_progress() {
    if (progress_length == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(progress_length), "");
    std::fflush(stderr);
    progress_length = 0;
}

void write_progress(const std::string& text) {
    // The line goes before the run's last lines come, on every way out.
    static bool cleared_at_power_off = false;
    if (!cleared_at_power_off) pc_at_power_off(clear_progress);
    cleared_at_power_off = true;
    std::string line = "varnok: " + text;
    std::size_t shown = line.size();
    if (line.size() < progress_length) line.append(progress_length - line.size(), ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    progress_length = shown > progress_length ? shown : progress_length;
    progress_written = pc_clock::now();
}

double seconds_since(pc_clock::time_point t) {
    return std::chrono::duration<double>(pc_clock::now() - t).count();
}

// A load still under way on the way out was stopped by a signal: it says
// how far it came.
void note_stopped_load() {
    if (!load.running) return;
    load.running = false;
    std::string part = load.name + ": stopped at byte " + std::to_string(load.done) + " of " +
                       std::to_string(load.total);
    outcome_add(part.c_str());
}

}  // namespace

void outcome_add(const char* text) {
    parts.push_back(text);
    hand_over();
}

void outcome_stage(const char* text) {
    if (!pc_is_hands_free()) return;
    if (progress_on_terminal()) {
        write_progress(text);
        return;
    }
    std::fprintf(stderr, "varnok: %s\n", text);
    std::fflush(stderr);
}

void outcome_load_start(const char* what, const char* file, long total, long baud) {
    static bool noted_at_power_off = false;
    if (!noted_at_power_off) pc_at_power_off(note_stopped_load);
    noted_at_power_off = true;
    load.running = true;
    load.done = 0;
    load.name = std::string(what) + " " + (file ? file : "");
    load.total = total;
    load.baud = baud;
    load.shows_progress = progress_on_terminal();
    load.start = pc_clock::now();
    std::string stage = load.name + ": " + std::to_string(total) + " bytes at " + std::to_string(baud) + " baud";
    outcome_stage(stage.c_str());
}

void outcome_load_progress(long done) {
    load.done = done;
    if (!load.running || !load.shows_progress || done <= 0) return;
    if (done < load.total && pc_clock::now() < progress_written + PROGRESS_INTERVAL) return;
    double elapsed = seconds_since(load.start);
    double left = done >= load.total ? 0.0 : elapsed * static_cast<double>(load.total - done) / static_cast<double>(done);
    char text[512];
    std::snprintf(text, sizeof text, ": %ld/%ld bytes, %ld %%, %.1f s left", done, load.total,
                  load.total > 0 ? 100 * done / load.total : 100, left);
    write_progress(load.name + text);
}

void outcome_load_done(long bytes) {
    char text[512];
    std::snprintf(text, sizeof text, ": %ld bytes at %ld baud in %.1f s", bytes, load.baud, seconds_since(load.start));
    load.running = false;
    outcome_add((load.name + text).c_str());
}

void outcome_entry(word entry) {
    char text[16];
    std::snprintf(text, sizeof text, "entry %04X", entry);
    outcome_add(text);
}

void outcome_error(const char* text) {
    std::string part = plain(text);
    // A load's own error names the load and its file.
    if (load.running) part = load.name + ": " + part;
    load.running = false;
    outcome_add(part.c_str());
}

void show_error(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cprintf("\r\n %s", text);
    outcome_error(text);
}
