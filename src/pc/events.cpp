#include "events.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace pc::events {
namespace {

std::map<int, Source> sources;
std::vector<std::function<void()>> dispatchers;
int next_id = 1;
unsigned long activity_count = 0;
bool servicing = false;

// poll() takes milliseconds; round up so a wait never ends early and spins.
int poll_timeout_ms(time_point now, time_point until) {
    if (until == never) return -1;
    if (until <= now) return 0;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    long long ms = (us + 999) / 1000;
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

time_point earliest_deadline(time_point until) {
    for (auto& [id, s] : sources)
        if (s.next_deadline) until = std::min(until, s.next_deadline());
    return until;
}

// Sleeps until input on a wanted descriptor, a source deadline or `until`.
// Returns true when something other than `until` woke it.
bool sleep_once(time_point until) {
    std::vector<pollfd> fds;
    for (auto& [id, s] : sources) {
        int fd = s.wanted_fd ? s.wanted_fd() : -1;
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    time_point wake = earliest_deadline(until);
    int timeout = poll_timeout_ms(clock::now(), wake);
    int n = poll(fds.data(), fds.size(), timeout);
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) return true;  // a signal: let the dispatchers see it
    return wake < until;
}

}  // namespace

int add(Source source) {
    int id = next_id++;
    sources.emplace(id, std::move(source));
    return id;
}

void remove(int id) { sources.erase(id); }

void add_dispatcher(std::function<void()> dispatcher) { dispatchers.push_back(std::move(dispatcher)); }

void service() {
    if (servicing) return;  // an interrupt handler's own platform calls
    servicing = true;
    time_point now = clock::now();
    for (auto& [id, s] : sources)
        if (s.service) s.service(now);
    for (auto& d : dispatchers) d();
    servicing = false;
}

void wait_until(time_point deadline) {
    service();
    while (clock::now() < deadline) {
        sleep_once(deadline);
        service();
    }
}

bool wait_for_event(time_point deadline) {
    service();
    bool event = sleep_once(deadline);
    service();
    return event;
}

void note_activity() { ++activity_count; }
unsigned long activity() { return activity_count; }

void reset() {
    sources.clear();
    dispatchers.clear();
}

}  // namespace pc::events
