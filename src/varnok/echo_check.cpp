// The echo check of both loads: every byte sent comes back from the target,
// and each echo is taken and compared, in order, with the byte it belongs
// to.
//
// One behind: byte k + 2 goes out only after echo k. That is also flow
// control, for a boot program that takes its time over some bytes.
//
// Streaming, for a peer that echoes each byte as it comes (the chip's boot
// ROM, our own boot programs): bytes go out back to back, and a byte may go
// while earlier echoes are still on their way, as far as the target should
// have room for it. A board's SCI takes at most BOARD_SLOWEST character
// times of the PC's rate for an echo, so the count credits it, from the
// last echo taken at time a (or the first byte's hand-over), with echo
// m + i done by a + i times that. Byte j goes when, by the time it can
// arrive, the target will by that count hold no more than `capacity` bytes
// whose echoes are unfinished: what its SCI and its loop hold without
// losing one. A byte arrives one character time after it starts, and it
// starts no sooner than it is handed over nor before the byte before it
// has had its character time on the line (counted a little short, for a PC
// whose line runs a little fast). Counting that in, a byte may go the
// moment an echo comes while the one before still waits to start, with no
// timed wait of its own.
//
// The window, the bytes allowed outstanding, thus follows the echoes as
// they are taken and the time since the last one, never beyond
// ECHO_WINDOW_MAX, and it keeps the line full over a round trip of up to
// about a character time.
//
// What it guarantees, and within which bounds. The count is exact while the
// board has had something to echo since the last echo taken; a late echo
// alone only makes it cautious, since the board was further on than the
// count says. It runs up to a byte ahead of the board where the board had
// nothing: at the start, where the first byte still has its own character
// time to go, and after a pause of the PC (a host stall, or the window
// full) long enough for the board to run dry while the time since the last
// echo went on counting. The next echo taken puts it right. Until then a
// board slower than the PC by a fraction f falls one more byte behind for
// every 1/f bytes sent back to back, so that lead becomes a lost byte only
// when some 1/f bytes go out before an echo is taken, and only for a peer
// with no byte of slack. For a board within 2 % of the PC's rate that
// never happens (50 bytes are more than the window lets out), nor for a
// peer that holds 3 or more (40 bytes leave a board at the edge 2 behind
// the line); the boot ROM, which holds 2, is safe for a board at the
// tolerance's edge while every echo comes back within about 12 character
// times of its byte (100 ms at 1200 baud, 25 ms at 4800; a 16 ms latency
// timer is 8 at 4800), and can lose an echo beyond that.
//
// With /f the user load's window is what the boot program's header claims
// (VK-STREAM:N, at least 2, one behind), in place of ECHO_WINDOW_MAX, and
// the count above never lets more out than that: it allows at least N
// from the last echo taken on, so N is the whole limit. That guarantees,
// with no bound on time at all, that the boot program never holds more
// than N bytes whose echoes are unfinished: not behind any latency, not on
// a board slower than the PC by any fraction, not after a stall. A program
// that keeps what its header claims therefore cannot lose a byte to a
// full ring. The bound is on speed instead: the line stays full only while
// a round trip (a byte out to the board, its echo back to the echo check)
// takes less than N character times. For the shipped programs' 63 at
// 125000 baud that is 5.0 ms: a 1 ms latency timer (12.5 characters)
// leaves the line full, a 16 ms one (200) does not, and behind it the load
// moves some 63 bytes a tick. The bootstrap keeps ECHO_WINDOW_MAX with /f
// too: the boot ROM's 2 are not a header's claim.
#include "pc/pc.h"
#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

#include <algorithm>

namespace {

using clock = pc_clock;
using time_point = clock::time_point;

// The slowest board SCI a byte sent at the PC's rate still reaches intact.
constexpr double BOARD_SLOWEST = 1.05;
// The fastest the PC's own line may run against its nominal rate.
constexpr double LINE_FASTEST = 1.002;

// The load in progress.
const char* program;        // "Download program", "User-program"
word own_number_at;         // the position whose fault is reported with its own number
bool streaming;
int capacity;               // bytes the peer holds with their echoes unfinished
int window_size;            // the most bytes outstanding
bool watch_fifo;            // with /f: the UART's FIFO may be full
clock::duration char_time;
clock::duration line_char;  // char_time as the fastest line takes it

// The bytes sent whose echoes are due, oldest first, in a ring.
static_assert(ECHO_WINDOW_MAX <= ECHO_WINDOW_LIMIT);
byte due[ECHO_WINDOW_LIMIT];
int first_due;
word sent, taken;           // counts of bytes sent and echoes taken
byte last_sent;
time_point last_take;       // when the newest echo was taken (or the first byte sent)
time_point line_free;       // the line is busy with the bytes sent until at least then
word waiting_for;           // the echo whose wait began at wait_began
time_point wait_began;
bool came_wrong;            // the load ended on a wrong echo
byte wrong_sent, wrong_echo;  // its byte and the echo

int outstanding() { return sent - taken; }

word number_of(word position) { return position == own_number_at ? position : static_cast<word>(position + 1); }

// The soonest a byte handed over now can have arrived.
time_point arrival(time_point now) { return std::max(now, line_free) + line_char; }

// How many bytes may be outstanding once byte sent + 1 has gone: the room
// the target surely has by the time that byte arrives.
int may_have(time_point now) {
    double since = std::chrono::duration<double>(arrival(now) - last_take).count();
    double per_echo = BOARD_SLOWEST * std::chrono::duration<double>(char_time).count();
    return capacity + static_cast<int>(since / per_echo);
}

// When may_have will allow the next byte (a microsecond late, so that the
// rounding cannot leave it a hair short).
time_point room_time() {
    int beyond = outstanding() + 1 - capacity;
    auto wait = std::chrono::duration_cast<clock::duration>(beyond * BOARD_SLOWEST * char_time);
    return last_take + wait - line_char + std::chrono::microseconds(1);
}

// With the FIFO on, the library takes sixteen bytes at a time and then
// waits for the FIFO to empty: an echo that comes meanwhile would be taken
// late, and the count above would set out from then. So the check sends
// only what the FIFO takes at once, and waits for echoes until it has
// emptied, by the count of the line (its last byte starting to shift; a
// little later, should the line run behind the count).
bool fifo_full() { return watch_fifo && sisr_send_room() == 0; }

time_point fifo_empty(time_point now) { return std::max(line_free - line_char, now + line_char / 8); }

bool may_send(time_point now) {
    if (outstanding() >= window_size) return false;
    if (outstanding() < 2) return true;  // one behind
    return streaming && outstanding() + 1 <= may_have(now);
}

// Compares one echo with the oldest byte due. 0 after the error line.
int take(byte in, time_point now) {
    byte want = due[first_due];
    word position = static_cast<word>(taken + 1);
    if (in != want) {
        show_error("Error loading %s at byte %5u send<%02X> received<%02X>", program, number_of(position), want, in);
        came_wrong = true;
        wrong_sent = want;
        wrong_echo = in;
        return 0;
    }
    first_due = (first_due + 1) % ECHO_WINDOW_LIMIT;
    ++taken;
    last_take = now;
    return 1;
}

// Takes every echo already in. 0 after the error line.
int take_waiting() {
    byte in, lsr;
    while (outstanding() > 0 && read_com_buf(&in, &lsr))
        if (!take(in, clock::now())) return 0;
    return 1;
}

// What echo_arrived() read off the queue.
byte arrived, arrived_lsr;

int echo_arrived() { return read_com_buf(&arrived, &arrived_lsr); }

// Waits for the oldest echo due until `until` or the echo's time-out. 1
// with the echo taken or `until` reached; 0 after the error line.
int wait_for_echo(time_point until) {
    time_point now = clock::now();
    if (waiting_for != taken + 1) {
        waiting_for = static_cast<word>(taken + 1);
        wait_began = now;
    }
    time_point give_up = wait_began + std::chrono::milliseconds(ECHO_TIMEOUT_MS);
    if (wait_for_until(echo_arrived, std::min(until, give_up))) return take(arrived, clock::now());
    if (clock::now() >= give_up) {
        show_error("Error Timeout reading byte %5u", number_of(waiting_for));
        return 0;
    }
    return 1;
}

}  // namespace

namespace {

void start_check(const char* name, double char_seconds, int peer_capacity, int most, word own_number) {
    program = name;
    streaming = peer_capacity > 0;
    capacity = peer_capacity;
    window_size = std::clamp(most, 2, ECHO_WINDOW_LIMIT);
    watch_fifo = false;
    own_number_at = own_number;
    char_time = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(char_seconds));
    line_char = std::chrono::duration_cast<clock::duration>(char_time / LINE_FASTEST);
    first_due = 0;
    sent = taken = 0;
    waiting_for = 0;
    came_wrong = false;
}

}  // namespace

void echo_check_start(const char* name, word divisor, int peer_capacity, word own_number) {
    start_check(name, 10.0 * divisor / 115200.0, peer_capacity, ECHO_WINDOW_MAX, own_number);
}

void echo_check_start_held(const char* name, word divisor, int holds, word own_number) {
    start_check(name, 10.0 * divisor / 115200.0, holds, holds, own_number);
}

void echo_check_start_rate(const char* name, long baud, int peer_capacity, int most, word own_number) {
    start_check(name, 10.0 / static_cast<double>(baud), peer_capacity, most, own_number);
    watch_fifo = true;
}

int echo_send(byte b) {
    if (!take_waiting()) return 0;
    for (;;) {
        time_point now = clock::now();
        bool allowed = may_send(now);
        if (allowed && !fifo_full()) break;
        time_point until = allowed                                       ? fifo_empty(now)
                           : streaming && outstanding() < window_size ? room_time()
                                                                      : time_point::max();
        if (!wait_for_echo(until)) return 0;
    }
    time_point now = clock::now();
    if (sent == 0) last_take = line_free = now;
    line_free = std::max(now, line_free) + line_char;
    due[(first_due + outstanding()) % ECHO_WINDOW_LIMIT] = b;
    ++sent;
    last_sent = b;
    sisr_send_byte(b);
    return 1;
}

void echo_check_one_behind() { streaming = false; }

int echo_settle(int left) {
    while (outstanding() > left)
        if (!wait_for_echo(time_point::max())) return 0;
    return 1;
}

byte echo_last_sent() { return last_sent; }

word echo_taken() { return taken; }

bool echo_came_wrong() { return came_wrong; }

bool echo_came_complement(byte* sent) {
    if (!came_wrong || wrong_echo != static_cast<byte>(~wrong_sent)) return false;
    *sent = wrong_sent;
    return true;
}
