// delay, wait_for, sleep, getdate and the speaker. Waits sleep in the service loop's
// poll(), so input and devices keep being serviced while the program waits.
// The speaker has no host equivalent: a tone that starts from silence rings
// the terminal bell once; changing the pitch of a sounding tone, or
// nosound(), makes no sound.
#include "pc/clock.h"

#include "pc/events.h"
#include "pc/pc.h"
#include "pc/terminal.h"
#include "pc/vectors.h"

#include <chrono>
#include <ctime>

namespace pc::clock {
namespace {

bool sounding = false;

// A wait that issues the idle interrupt each time it wakes.
void wait_until(pc::events::time_point deadline) {
    pc::events::service();
    for (;;) {
        pc::vectors::idle();
        if (pc::events::clock::now() >= deadline) return;
        pc::events::wait_for_event(deadline);
    }
}

}  // namespace

void reset() { sounding = false; }

}  // namespace pc::clock

void delay(unsigned milliseconds) {
    pc::clock::wait_until(pc::events::clock::now() + std::chrono::milliseconds(milliseconds));
}

int wait_for(int (*ready)(), unsigned milliseconds) {
    return wait_for_until(ready, pc_clock::now() + std::chrono::milliseconds(milliseconds));
}

int wait_for_until(int (*ready)(), pc_clock::time_point deadline) {
    for (;;) {
        pc::events::service();
        if (ready()) return 1;
        if (pc::events::clock::now() >= deadline) return 0;
        pc::events::wait_for_event(deadline);
    }
}

extern "C" unsigned sleep(unsigned seconds) {
    pc::clock::wait_until(pc::events::clock::now() + std::chrono::seconds(seconds));
    return 0;
}

void getdate(struct date* d) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    d->da_year = local.tm_year + 1900;
    d->da_mon = static_cast<char>(local.tm_mon + 1);
    d->da_day = static_cast<char>(local.tm_mday);
}

void sound(unsigned frequency) {
    (void)frequency;
    if (!pc::clock::sounding) pc::terminal::bell();
    pc::clock::sounding = true;
}

void nosound() { pc::clock::sounding = false; }
