// stdin as a byte stream for a program that runs with no terminal: bytes
// are taken in at the machine's waits (a wait ends when they come) into a
// bounded buffer, which the program empties with pc_stdin_read. stdin is
// watched only from the first call on, so a run that never asks leaves its
// bytes to whoever reads stdin next (a shell loop reading its list).
#include "pc/events.h"
#include "pc/pc.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace {

// A full buffer stops the watching until the program takes bytes out: what
// stdin holds then waits in the pipe, nothing is lost.
constexpr std::size_t buffer_max = 4096;

std::deque<byte> buffered;
bool at_end = false;
bool watched = false;

void take_in() {
    byte bytes[1024];
    std::size_t room = buffer_max - buffered.size();
    ssize_t n = ::read(STDIN_FILENO, bytes, room < sizeof bytes ? room : sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        at_end = true;
        return;
    }
    buffered.insert(buffered.end(), bytes, bytes + n);
}

void watch() {
    if (watched) return;
    watched = true;
    int id = pc::events::add({[] { return at_end || buffered.size() >= buffer_max ? -1 : STDIN_FILENO; }, nullptr,
                              nullptr});
    pc::events::on_ready(id, take_in);
}

}  // namespace

int pc_stdin_read(byte* buffer, int size) {
    watch();
    if (buffered.empty()) return at_end ? -1 : 0;
    int n = 0;
    while (n < size && !buffered.empty()) {
        buffer[n++] = buffered.front();
        buffered.pop_front();
    }
    return n;
}

int pc_stdin_ready() {
    watch();
    return !buffered.empty() || at_end;
}
