"""The real varnok in tmux 80x25 reading hc11sim's memory back through
VK_RD8.S19 (/u); prints each read's time against the line's bound. A
benchmark, not a test: it prints figures and the goal beside them, and fails
only when a run does not get through.

    python3 bench/read_bench.py [--build build] [--runs 3]

The reads: 512 bytes of an E9's EEPROM ($B600-$B7FF, seeded through
--eeprom) and 8 KiB of an A's mask ROM ($E000-$FFFF, --rom), each at 9600
baud and with /f at 125000. The runs go through e2e_relay, which timestamps
every byte at the PC's side: a read is timed from the start of its first
request byte to the end of the last answer byte.

The bound: the line time of every byte of the stage, both ways, one after
the other (the reader answers a request only once it has it whole, and the
next request goes once the answer is in): per block of up to 256 bytes a
request of 5 bytes and an answer of the data and 2 check bytes, and the
same for the CONFIG and BPROT read that comes first. Goal: within 5 %.
"""

import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end tests' tmux and hc11sim helpers)

WAIT = 300
REGISTER_READ = 11  # $1035-$103F: BPROT to CONFIG


def line_bytes(size):
    """Bytes of a read of `size` bytes on the line: (to the chip, from it)."""
    blocks = 1 + (size + 255) // 256
    return 5 * blocks, REGISTER_READ + size + 2 * blocks


# name, variant, first, size, the board's memory option, extra switches, rate
CASES = [
    ("E9 EEPROM", "e9", 0xB600, 512, "eeprom", [], 9600),
    ("E9 EEPROM", "e9", 0xB600, 512, "eeprom", ["/f"], 125000),
    ("A ROM", "a", 0xE000, 8192, "rom", [], 9600),
    ("A ROM", "a", 0xE000, 8192, "rom", ["/f"], 125000),
]


def one_read(work, case):
    name, variant, first, size, memory, extra, rate = case
    data = bytes(random.Random(size).randrange(256) for _ in range(size))
    image = os.path.join(work, "memory.s19")
    harness.s19_file(image, data, address=first, chunk=32)
    shutil.copy(os.path.join(harness.FIRMWARE, "VK_RD8.S19"), work)
    ranges = "%04X-%04X" % (first, first + size - 1)
    with harness.Board("8.0", variant=variant, **{memory: image}) as board:
        relay = harness.Relay(board.path)
        try:
            with harness.Term(["/dVK_RD8.S19", "/uOUT.S19", "/m" + ranges, "/x8.0", "/c1"] + extra, cwd=work,
                              env={"VARNOK_COM1": relay.path}) as term:
                term.past_credits()
                s = term.wait_for(" Press any key to quit ", timeout=WAIT)
                if " Saved %d bytes to OUT.S19" % size not in s:
                    raise SystemExit("%s: the read failed:\n%s" % (name, s.text()))
                term.keys("Space")
                if term.wait_exit() != 0:
                    raise SystemExit("varnok ended with status %d" % term.status())
            relay.stop()
            log = relay.bytes_log()
        finally:
            relay.close()
    out = [t for t, d, _, r in log if d == "out" and r == rate]
    replies = [t for t, d, _, _ in log if d == "in" and t > out[0]]
    to_chip, from_chip = line_bytes(size)
    if len(out) != to_chip or len(replies) != from_chip:
        raise SystemExit("%s: %d bytes out and %d in, not %d and %d" % (name, len(out), len(replies), to_chip,
                                                                    from_chip))
    frame = 10 / rate
    took = (replies[-1] - out[0]) / 1e9 + frame  # from the first byte's start to the last's end
    return took, (to_chip + from_chip) * frame


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    harness.VARNOK = os.path.join(build, "varnok")
    harness.HC11SIM = os.path.join(build, "hc11sim")
    harness.RELAY = os.path.join(build, "e2e_relay")
    print("varnok /u reading hc11sim through e2e_relay, real binaries, tmux 80x25;")
    print("goal: within 5 % of the line's bound (every byte of the stage, both ways)")
    print()
    print("| read | bytes | rate | on the line (to / from) | bound | time (median of %d) | time / bound |" % args.runs)
    print("|---|---:|---:|---:|---:|---:|---:|")
    for case in CASES:
        work = tempfile.mkdtemp(prefix="varnok-readbench-")
        try:
            runs = [one_read(work, case) for _ in range(args.runs)]
        finally:
            shutil.rmtree(work, ignore_errors=True)
        took = statistics.median(t for t, _ in runs)
        bound = runs[0][1]
        to_chip, from_chip = line_bytes(case[3])
        print("| %s | %d | %d | %d / %d | %.3f s | %.3f s | %.3f |" % (
            case[0], case[3], case[6], to_chip, from_chip, bound, took, took / bound))


if __name__ == "__main__":
    main()
