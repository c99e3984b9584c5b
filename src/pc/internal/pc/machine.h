// Start-up and every way out of the emulated PC, in one place.
#pragma once

#include <functional>

namespace pc::machine {

// Restores registered at start-up run in reverse order of registration, once,
// on every way out: return from main, exit(), a signal sent from outside
// (after which the signal is raised again so the exit status is 128 + its
// number). `async_safe`, when given, is the variant for a crash signal: it
// may use only async-signal-safe calls (tcsetattr, write).
void on_shutdown(std::function<void()> restore, void (*async_safe)() = nullptr);

}  // namespace pc::machine
