// The receive queue: a 500-slot ring that the receive interrupt handler
// fills through sisr_msg_stuff_byte and the main flow empties.
//
// The handler writes a slot and then moves widx; the main flow reads a slot
// and then moves ridx. Both run on the program's one thread: the handler
// only from inside one of the platform's service points (pc.h), and the
// main flow takes a byte between disable() and enable(), so no handler runs
// while it reads a slot and moves ridx. A byte that finds the ring full is
// dropped and counted; the main flow turns the count into the console
// message, never the handler: at every read of the queue, before it is
// emptied, and at the main flow's waits (main() installs report_buffer_full
// as the idle interrupt's handler).
#include "varnok.h"

#include "sisr/sisr.h"

struct RX_INT {
    word widx;
    word ridx;
    byte buf[RX_SIZE];
    byte lsr[RX_SIZE];
};

RX_INT rx;

static unsigned rx_dropped;

static word next_index(word idx) { return idx + 1 >= RX_SIZE ? 0 : static_cast<word>(idx + 1); }

void sisr_msg_stuff_byte(byte bait, byte lsr) {
    word idx = next_index(rx.widx);
    if (idx == rx.ridx) {
        ++rx_dropped;
        return;
    }
    rx.lsr[rx.widx] = lsr;
    rx.buf[rx.widx] = bait;
    rx.widx = idx;
}

void sisr_msg_msr(byte bait) { (void)bait; }
void sisr_msg_lsr(byte bait) { (void)bait; }

void report_buffer_full() {
    unsigned n = rx_dropped;
    rx_dropped = 0;
    for (; n > 0; --n) cprintf("\r\nBuffer full !");
}

static bool queue_empty() {
    return rx.ridx == rx.widx;
}

static void take_byte(byte* bait, byte* lsr) {
    disable();
    *bait = rx.buf[rx.ridx];
    *lsr = rx.lsr[rx.ridx];
    rx.ridx = next_index(rx.ridx);
    enable();
}

byte read_com_buf(byte* bait, byte* lsr) {
    report_buffer_full();
    if (queue_empty()) return 0;
    take_byte(bait, lsr);
    return 1;
}

static int byte_waiting() { return !queue_empty(); }

int com_buf_waiting() { return byte_waiting(); }

// Waits up to `timeout` milliseconds in the machine's service loop, which
// wakes as soon as anything happens there: a byte the handler queues is
// taken at once, not at the next millisecond.
byte read_com_buf_timeout(byte* bait, byte* lsr, short timeout) {
    report_buffer_full();
    if (timeout <= 0) return 0;
    if (!wait_for(byte_waiting, static_cast<unsigned>(timeout))) return 0;
    take_byte(bait, lsr);
    return 1;
}

// Drops not yet shown belong to the stage that ends here: shown first.
void clear_read_com_buf() {
    report_buffer_full();
    disable();
    rx.widx = 0;
    rx.ridx = 0;
    enable();
}
