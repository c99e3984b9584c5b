// The machine's service loop. Device models and host back ends register as
// sources; every service point of the platform (pc.h names them) runs
// service(), and every wait sleeps in poll() on the sources' descriptors
// until input, a source's deadline, or the caller's own deadline.
// Everything runs on the program's one thread.
#pragma once

#include <chrono>
#include <functional>

namespace pc::events {

using clock = std::chrono::steady_clock;
using time_point = clock::time_point;
constexpr time_point never = time_point::max();

struct Source {
    // Host descriptor to watch for input now, or -1. A source that is holding
    // input back (pacing, a full device register) returns -1 and says when
    // to look again through next_deadline, so a wait never spins on it.
    std::function<int()> wanted_fd;
    // Takes in what is ready and advances the device; cheap when idle.
    std::function<void(time_point now)> service;
    // The next time service() has work of its own, or `never`.
    std::function<time_point()> next_deadline;
};

// Registers a source; sources are serviced in registration order.
int add(Source source);
void remove(int id);

// Called when a wait finds the source's wanted descriptor ready (input, a
// hang-up, an error), before the service pass that follows. A source that
// reads only when told so makes no failing read() on every service pass.
void on_ready(int id, std::function<void()> ready);

// Called just before every wait sleeps: the source hands on what it has
// gathered since its last service pass (a UART's FIFO of output, which
// goes to the host a batch at a time).
void before_sleep(int id, std::function<void()> flush);

// Runs after every service pass, in registration order: interrupt dispatch,
// signal handling. Returns the id that remove_dispatcher takes.
int add_dispatcher(std::function<void()> dispatcher);
// Unknown ids (a dispatcher gone with reset()) are ignored.
void remove_dispatcher(int id);

// One service pass over every source, then the dispatchers.
void service();

// Waits until `deadline`, servicing whenever something happens.
void wait_until(time_point deadline);

// Waits until the first event (input on a wanted descriptor, a source
// deadline) or `deadline`, then services once. Returns true on an event.
// It sleeps on the sources' state as it stands: the caller has just
// serviced and looked for what it waits for (a service pass here, before
// the sleep, could take in the very input awaited and then sleep past it).
bool wait_for_event(time_point deadline);

// Progress other than waiting (output, a register access, an interrupt)
// bumps this counter; an idle poll loop is one in which it stands still.
void note_activity();
unsigned long activity();

// Removes every source and dispatcher (tests).
void reset();

// Asks for 1 us of timer slack for the whole process (a step of the
// machine's start-up): the loaders wait out one character time per byte,
// and the kernel's default 50 us slack on every such wake-up would cost a
// fast line 5-10 %.
void tighten_timer_slack();

}  // namespace pc::events
