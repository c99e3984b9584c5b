"""The real varnok in tmux 80x25 programming hc11sim's EEPROM through the
EEPROM boot programs; prints each load's time against its physical bound.
A benchmark, not a test: it prints figures and the goals beside them, and
fails only when a run does not get through.

    python3 bench/eeprom_bench.py [--build build] [--runs 1] [--relay] [--only NAME] [--fast]

The loads: 512 bytes at $B600 through VK_EE8.S19 on an A and an E9 board at
8.0 MHz and through VK_EE49.S19 on an E9 at 4.9152 MHz, each into an erased
EEPROM, then the same image again, then one that differs in every other row
of 16 bytes, then its complement, each of whose bytes needs an erase; 2 KiB
at $F800 through VK_EE2.S19 on an 811E2, erased, again, complemented. Each is timed
in hc11sim's trace, from the start of the load's first byte at the board to
the end of its last (the closing 0).

The bound: the erase and program waits the E clock needs (10 ms at 8.0 MHz,
20 ms for 4.9152 MHz) for every cycle the compare rule asks for (per row of
16 bytes the cheaper of byte erases where a bit must rise with a program
where the cell then differs, and one row erase with a program of every byte
but $FF), plus the line time of every byte, back to back as varnok sends
them. Goal: within 10 % of it; an unchanged image, which takes no cycle,
within 10 % of its line time alone.

With --relay the runs go through e2e_relay, which timestamps every byte, and
the table shows where that time goes: the round trip from a byte's start at
the PC to its echo's end at the PC, less its two character times, and how
long varnok took from an echo to the byte that waited for it. The relay is
one more hop on the way, so those runs are slower than the straight ones.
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
from eeprom_run_test import ROW, cycles_needed  # noqa: E402
from whole_run_test import user_file  # noqa: E402

WAIT = 300
FAST = False
# With /f the fast load runs at E/16.
FAST_RATES = {"8.0": 125000, "4.9152": 76800}


def b600_images():
    rng = random.Random(20)
    first = bytes(rng.randrange(256) for _ in range(512))
    second = bytearray(first)
    for row in range(1, 512 // ROW, 2):
        second[row * ROW:(row + 1) * ROW] = bytes(rng.randrange(256) for _ in range(ROW))
    return [("erased", first, b"\xFF" * 512), ("the same again", first, first),
            ("every other row", bytes(second), first), every_erase(first)]


def every_erase(image):
    """A load each of whose bytes needs its cell erased: onto `image` with
    its $FF bytes made $FE, its complement."""
    before = bytes(b if b != 0xFF else 0xFE for b in image)
    return ("every byte erased", bytes(~b & 0xFF for b in before), before)


def f800_image():
    rng = random.Random(2)
    image = bytearray(rng.randrange(256) for _ in range(2048))
    for address, data in harness.s19_records("EEHELLO2.S19")[0]:
        image[address - 0xF800:address - 0xF800 + len(data)] = data
    image = bytes(image)
    return [("erased", image, b"\xFF" * 2048), ("the same again", image, image), every_erase(image)]


# name, variant, crystal, boot file, PC's fast-load rate, EEPROM's first
# address, images, hc11sim options
CASES = [
    ("A, VK_EE8", "a", "8.0", "VK_EE8.S19", 9600, 0xB600, b600_images, {}),
    ("E9, VK_EE8", "e9", "8.0", "VK_EE8.S19", 9600, 0xB600, b600_images, {}),
    ("E9, VK_EE49", "e9", "4.9152", "VK_EE49.S19", 19200, 0xB600, b600_images, {}),
    ("811E2, VK_EE2", "e2", "8.0", "VK_EE2.S19", 9600, 0xF800, f800_image, {"memory": "none"}),
]


def relay_figures(log, rate, count):
    """From the relay's byte log, the fast load's bytes (the last `count`
    sent at `rate`) and their echoes (in order, the board's last replies
    before the entry): each byte's round trip and varnok's reaction."""
    out = [t for t, d, _, r in log if d == "out" and r == rate][-count:]
    replies = [t for t, d, _, _ in log if d == "in"]
    start = next(i for i, t in enumerate(replies) if t > out[0])
    echoes = replies[start:start + count - 1]  # the closing 0's echo is not waited for
    frame = 10 / rate
    trips = [(echoes[k] - out[k]) / 1e9 - 2 * frame for k in range(len(echoes))]
    reactions = [(out[k + 2] - echoes[k]) / 1e9 for k in range(len(echoes) - 2) if out[k + 2] > echoes[k]]
    return statistics.median(trips), statistics.median(reactions) if reactions else 0.0


def load_receptions(receptions, count):
    """The trace's last receptions that hold the fast load's `count` bytes
    together: hc11sim ends one at 100 ms without a byte, and a streamed load
    pauses that long while its window waits on a run of cycles."""
    total = 0
    for k in range(len(receptions) - 1, -1, -1):
        total += receptions[k]["bytes"]
        if total == count:
            return receptions[k:]
        if total > count:
            return []
    return []


def one_load(work, case, image, before, use_relay):
    name, variant, xtal, boot, rate, first, _, options = case
    if FAST:
        rate = FAST_RATES[xtal]
    eeprom = os.path.join(work, "eeprom.s19")
    if before != b"\xFF" * len(before):
        # The board as the previous load left it.
        with open(eeprom, "w") as f:
            f.writelines(harness.srecord(1, first + at, before[at:at + 32]) for at in range(0, len(before), 32))
    elif os.path.exists(eeprom):
        os.remove(eeprom)
    user = user_file(os.path.join(work, "IMG.S19"), [(first, image)], first)
    shutil.copy(os.path.join(harness.FIRMWARE, boot), work)
    count = len(harness.user_load_bytes(os.path.join(work, user), ROW))
    with harness.Board(xtal, variant=variant, eeprom=eeprom, **options) as board:
        relay = harness.Relay(board.path) if use_relay else None
        try:
            line = relay.path if relay else board.path
            with harness.Term(["/d" + boot, "/a" + user, "/x" + xtal, "/c1"] + (["/f"] if FAST else []), cwd=work,
                              env={"VARNOK_COM1": line}) as term:
                term.past_credits()
                s = term.wait_for(" Press any key to quit ", timeout=WAIT)
                if " Properly loaded: %d Bytes" % (count - 1) not in s:
                    raise SystemExit("%s, %s: the load failed:\n%s" % (name, case[0], s.text()))
                term.keys("Space")
                if term.wait_exit() != 0:
                    raise SystemExit("varnok ended with status %d" % term.status())
            if relay:
                relay.stop()
                trip = relay_figures(relay.bytes_log(), rate, count)
        finally:
            if relay:
                relay.close()
        board.command("quit")
        board.process.wait(timeout=10)
        load = load_receptions(board.events("reception"), count)
        cycles = board.events("eeprom")
    if not load or any(e["result"] != "done" for e in cycles):
        raise SystemExit("%s: no receptions of %d bytes in all, or a cycle that did not take" % (name, count))
    frame = 10 / rate
    took = (load[-1]["t_ms"] - load[0]["start_ms"]) / 1000 + frame
    rule = cycles_needed(before, image)
    if rule != tuple(sum(e["op"] == op for e in cycles) for op in ("row_erase", "byte_erase", "program")):
        raise SystemExit("%s: the cycles differ from the compare rule's" % name)
    waits = sum(e["needed_ms"] for e in cycles) / 1000
    held = sum(e["held_ms"] for e in cycles) / 1000
    return {"count": count, "rule": rule, "took": took, "waits": waits,
            "held": held, "line": count * frame, "trip": trip if use_relay else None}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--relay", action="store_true", help="through e2e_relay, with the round trips")
    parser.add_argument("--only", help="the cases whose name holds this text")
    parser.add_argument("--fast", action="store_true", help="with /f: the fast load at E/16")
    args = parser.parse_args()
    global FAST
    FAST = args.fast
    harness.VARNOK = os.path.join(os.path.abspath(args.build), "varnok")
    harness.HC11SIM = os.path.join(os.path.abspath(args.build), "hc11sim")
    harness.RELAY = os.path.join(os.path.abspath(args.build), "e2e_relay")

    rows = []
    for case in CASES:
        if args.only and args.only not in case[0]:
            continue
        for what, image, before in case[6]():
            work = tempfile.mkdtemp(prefix="varnok-eebench-")
            try:
                runs = [one_load(work, case, image, before, args.relay) for _ in range(args.runs)]
            finally:
                shutil.rmtree(work, ignore_errors=True)
            rows.append((case, what, runs))
    print_table(rows, args.relay)


def print_table(rows, relay):
    print("varnok programming hc11sim's EEPROM, real binaries, tmux 80x25%s%s; goal: within"
          % (", through e2e_relay" if relay else "", ", /f" if FAST else ""))
    print("10 % of the bound (waits + line time; an unchanged image: its line time)")
    print()
    head = "| load | image | bytes | row erases / erases / programs | time | waits | line time | bound | time / bound |"
    rule = "|---|---|---:|---:|---:|---:|---:|---:|---:|"
    if relay:
        head += " round trip - 2 chars | varnok's reaction |"
        rule += "---:|---:|"
    print(head)
    print(rule)
    for case, what, runs in rows:
        r = runs[0]
        took = [x["took"] for x in runs]
        bound = r["waits"] + r["line"]
        ratios = [t / bound for t in took]
        span = lambda v, f: (f % min(v)) if len(v) == 1 or f % min(v) == f % max(v) else "%s-%s" % (f % min(v), f % max(v))
        line = "| %s | %s | %d | %d / %d / %d | %s s | %.3f s | %.3f s | %.3f s | %s |" % (
            (case[0], what, r["count"]) + r["rule"] + (span(took, "%.3f"), r["waits"], r["line"], bound,
                                                       span(ratios, "%.3f")))
        if relay:
            trips = [x["trip"][0] * 1000 for x in runs]
            reactions = [x["trip"][1] * 1000 for x in runs]
            line += " %s ms | %s ms |" % (span(trips, "%.2f"), span(reactions, "%.2f"))
        print(line)
    print()
    print("Over the waits alone (what the programs hold EPGM for, 1 % over the E clock's need):")
    for case, what, runs in rows:
        r = runs[0]
        if r["waits"]:
            print("  %s, %s: held %.3f s for %.3f s needed; time / waits %.3f" % (
                case[0], what, r["held"], r["waits"], min(x["took"] for x in runs) / r["waits"]))


if __name__ == "__main__":
    main()
