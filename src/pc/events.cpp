#include "pc/events.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace pc::events {
namespace {

std::map<int, Source> sources;
std::map<int, std::function<void()>> ready_callbacks;
std::map<int, std::function<void()>> sleep_callbacks;
std::map<int, std::function<void()>> dispatchers;
int next_id = 1;
unsigned long activity_count = 0;
bool servicing = false;

// ppoll() takes nanoseconds, so a paced source (a UART holding its next
// byte back for a fraction of a character time) wakes when it is due, not at
// the next whole millisecond. Null means no limit.
const timespec* poll_timeout(time_point now, time_point until, timespec& storage) {
    if (until == never) return nullptr;
    auto ns = until > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count() : 0;
    ns = std::min<long long>(ns, 60'000'000'000LL);
    storage.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    storage.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return &storage;
}

time_point earliest_deadline(time_point until) {
    for (auto& [id, s] : sources)
        if (s.next_deadline) until = std::min(until, s.next_deadline());
    return until;
}

// Sleeps until input on a wanted descriptor, a source deadline or `until`.
// Returns true when something other than `until` woke it.
bool sleep_once(time_point until) {
    for (auto& [id, flush] : sleep_callbacks) flush();
    std::vector<pollfd> fds;
    std::vector<int> owners;
    for (auto& [id, s] : sources) {
        int fd = s.wanted_fd ? s.wanted_fd() : -1;
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.push_back(id);
    }
    time_point wake = earliest_deadline(until);
    timespec storage{};
    int n = ppoll(fds.data(), fds.size(), poll_timeout(clock::now(), wake, storage), nullptr);
    if (n > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto r = ready_callbacks.find(owners[i]);
            if (r != ready_callbacks.end() && r->second) r->second();
        }
        return true;
    }
    if (n < 0 && errno == EINTR) return true;  // a signal: let the dispatchers see it
    return wake < until;
}

}  // namespace

int add(Source source) {
    int id = next_id++;
    sources.emplace(id, std::move(source));
    return id;
}

void remove(int id) {
    sources.erase(id);
    ready_callbacks.erase(id);
    sleep_callbacks.erase(id);
}

void on_ready(int id, std::function<void()> ready) {
    if (sources.count(id)) ready_callbacks[id] = std::move(ready);
}

void before_sleep(int id, std::function<void()> flush) {
    if (sources.count(id)) sleep_callbacks[id] = std::move(flush);
}

int add_dispatcher(std::function<void()> dispatcher) {
    int id = next_id++;
    dispatchers.emplace(id, std::move(dispatcher));
    return id;
}

void remove_dispatcher(int id) { dispatchers.erase(id); }

void service() {
    if (servicing) return;  // an interrupt handler's own platform calls
    servicing = true;
    time_point now = clock::now();
    for (auto& [id, s] : sources)
        if (s.service) s.service(now);
    for (auto& [id, d] : dispatchers) d();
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
    bool event = sleep_once(deadline);
    service();
    return event;
}

void note_activity() { ++activity_count; }
unsigned long activity() { return activity_count; }

void reset() {
    sources.clear();
    ready_callbacks.clear();
    sleep_callbacks.clear();
    dispatchers.clear();
}

void tighten_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace pc::events
