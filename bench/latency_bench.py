"""Both loads through the latency models of e2e_relay: the real varnok in tmux
80x25 against hc11sim, and beside it the bare one-behind client (bare_load)
replaying the bytes varnok sent, through the same relay model. A benchmark,
not a test: it prints figures and fails only when a run does not get
through.

    python3 bench/latency_bench.py [--build build] [--runs 5] [--user-bytes 1024]
                                   [--xtal 8.0|4.9152] [--model NAME ...] [--slow PERCENT]
                                   [--fast] [--variant a|e9] [--varnok-only]

For each crystal (8.0 MHz: bootstrap at 1200 baud, user load at 9600; 4.9152
MHz: 4800 and 19200) and each model, `--runs` runs of varnok and as many of
the bare client, each on a fresh hc11sim and relay of its own, the two side
by side (`--one-at-a-time`: the bare client after varnok). Both must put the
same bytes on the line: the boot file's data, the rate byte and NOPs, then
the user file's load image and its closing 0x00. Per load: the median over the runs
of time / line-rate bound (first byte out to the echo of the last byte
passed on to the PC, against the bytes back to back plus the last echo's
frame), and the idle time on the line between bytes once the first data
byte has gone (stop bit to the next start bit), as the largest over the runs
and as the 99.9th percentile of all of them. `--slow 2` runs the board's
crystal 2 % slow. The user program is `--user-bytes` of data in 32-byte
records (the default keeps the whole matrix, one-behind loads behind 16 ms
ticks included, within minutes); `--user-bytes 16384` is the 16 KiB load.
`--fast` runs varnok with /f: the bootstrap at E/256 (7812.5 or 4800 baud),
the user load at E/16 (125000 or 76800); `--variant e9` loads an E9 board,
whose boot ROM ends its load when a byte is not in within four character
times of the one before (three of idle line); with
`--varnok-only` the bare client is left out (one behind at 125000 behind 16
ms ticks, it would take minutes a run).
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import e2e_bench  # noqa: E402  (its user program and its figures)
import harness  # noqa: E402

# name, e2e_relay options
MODELS = [
    ("none", []),
    ("board 1 ms ticks", ["--board-ticks", "1"]),
    ("board 4 ms ticks", ["--board-ticks", "4"]),
    ("board 16 ms ticks", ["--board-ticks", "16"]),
    ("PC 1 ms ticks", ["--pc-ticks", "1"]),
    ("receive FIFO", ["--fifo"]),
]
# crystal, boot program, bootstrap rate, user load rate, the SCI rate byte varnok sends
CRYSTALS = [("8.0", "VK_8MHZ.S19", 1200, 9600, 0x30), ("4.9152", "VK_49152.S19", 4800, 19200, 0x02)]
# The same with /f: E/256 (7812.5 asked as 7812) and E/16, BAUD $00.
FAST_CRYSTALS = [("8.0", "VK_8MHZ.S19", 7812, 125000, 0x00), ("4.9152", "VK_49152.S19", 4800, 76800, 0x00)]
RESET_DELAY_MS = 100
WAIT = 300


class Cell:
    """One crystal and model: the figures of each run, per client and load."""

    def __init__(self, xtal, boot_rate, user_rate, rate_byte, model):
        self.xtal, self.boot_rate, self.user_rate, self.rate_byte = xtal, boot_rate, user_rate, rate_byte
        self.model = model
        self.figures = {(client, load): [] for client in ("varnok", "bare") for load in ("boot", "user")}

    def add(self, client, boot, user):
        self.figures[(client, "boot")].append(boot)
        self.figures[(client, "user")].append(user)


def board_xtal(xtal, slow):
    return "%.6g" % (float(xtal) * (1 - slow / 100))


def varnok_run(args, xtal, boot, options, user, expected):
    """varnok through both loads: the loads as the relay saw them, and the
    longest gap hc11sim's boot ROM saw between two bytes."""
    with harness.Board(board_xtal(xtal, args.slow), variant=args.variant, reset_delay=RESET_DELAY_MS) as board:
        with harness.Relay(board.path, options, args.relay) as relay:
            fast = ["/f"] if args.fast else []
            with harness.Term(["/d" + boot, "/a" + user, "/x" + xtal, "/c1"] + fast, cwd=harness.FIRMWARE,
                              env={"VARNOK_COM1": relay.path}) as term:
                term.past_credits()
                s = term.wait_for(" Press any key to quit ", timeout=WAIT)
                if " Properly loaded: " not in s or "Error" in s:
                    raise SystemExit("varnok's load failed:\n%s" % s.text())
                term.keys("Space")
                if term.wait_exit() != 0:
                    raise SystemExit("varnok ended with status %d" % term.status())
            relay.stop()
            boot_load, user_load = checked(relay.bytes_log(), expected, "varnok")
            boot_event = board.wait_event(lambda e: e["event"] == "bootstrap")
            return boot_load, user_load, boot_event["max_gap_ms"]


def bare_run(args, xtal, options, expected, files):
    """The bare client through the same loads, their bytes in `files`: the
    loads as the relay saw them."""
    with harness.Board(board_xtal(xtal, args.slow), variant=args.variant, reset_delay=RESET_DELAY_MS) as board:
        with harness.Relay(board.path, options, args.relay) as relay:
            done = subprocess.run([args.bare, relay.path, str(expected[0][0]), files[0], str(expected[0][1]),
                                   files[1]], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=WAIT)
            if done.returncode != 0:
                raise SystemExit("bare_load failed: %s" % done.stderr.strip())
            relay.stop()
            boot_load, user_load = checked(relay.bytes_log(), expected, "the bare client")
            boot_event = board.wait_event(lambda e: e["event"] == "bootstrap")
            return boot_load, user_load, boot_event["max_gap_ms"]


def checked(log, expected, who):
    """The two loads of a relay log, once their bytes are the expected ones."""
    (boot_rate, user_rate), boot_bytes, user_bytes = expected
    boot_load, user_load = e2e_bench.loads(log, boot_rate, user_rate, len(user_bytes))
    for sent, want in ((boot_load[0], boot_bytes), (user_load[0], user_bytes)):
        if bytes(b for _, b in sent) != want:
            raise SystemExit("%s put other bytes on the line than the loads are made of" % who)
    return boot_load, user_load


def side_by_side(first, second):
    """Runs both functions at once; their results, once both have ended."""
    results = {}

    def run(key, f):
        try:
            results[key] = f()
        except BaseException as e:  # noqa: B902  (handed on below)
            results[key] = e

    thread = threading.Thread(target=run, args=(0, first))
    thread.start()
    run(1, second)
    thread.join()
    for key in (0, 1):
        if isinstance(results[key], BaseException):
            raise results[key]
    return results[0], results[1]


def run_cell(args, work, cell, boot, options, user):
    expected = ((cell.boot_rate, cell.user_rate), harness.boot_load_bytes(boot, cell.rate_byte),
                harness.user_load_bytes(user))
    files = [os.path.join(work, "boot.bin"), os.path.join(work, "user.bin")]
    for path, data in zip(files, expected[1:]):
        with open(path, "wb") as f:
            f.write(data)
    for _ in range(args.runs):
        mine = lambda: varnok_run(args, cell.xtal, boot, options, user, expected)  # noqa: E731
        bare = lambda: bare_run(args, cell.xtal, options, expected, files)  # noqa: E731
        if args.varnok_only:
            results = (mine(),)
        elif args.one_at_a_time:
            results = mine(), bare()
        else:
            results = side_by_side(mine, bare)
        for who, (boot_load, user_load, rom_gap) in zip(("varnok", "bare"), results):
            boot_figures = e2e_bench.load_figures(boot_load, cell.boot_rate)
            boot_figures["rom_gap"] = rom_gap
            cell.add(who, boot_figures, e2e_bench.load_figures(user_load, cell.user_rate))


def percentile(values, q):
    """Nearest rank: the smallest value that at least q of them do not exceed."""
    values = sorted(values)
    return values[max(0, math.ceil(q * len(values)) - 1)]


def summary(runs):
    """(median of time / bound, largest gap, 99.9th percentile gap, the
    largest gap the boot ROM saw or None) over runs; gaps in ms."""
    if not runs:
        return None
    gaps = [g for f in runs for g in f["gaps"]]
    rom = [f["rom_gap"] for f in runs if "rom_gap" in f]
    return (statistics.median(f["seconds"] / f["bound"] for f in runs), 1000 * max(gaps),
            1000 * percentile(gaps, 0.999), max(rom) if rom else None)


def print_table(cells, args, user_count):
    print("Latency models, %d runs each; %s board, crystal %s%s; user load %d bytes on the line "
          "(0x00 included)." % (args.runs, args.variant.upper(), "as named" if args.slow == 0 else
                                "%g %% slow" % args.slow, ", varnok with /f" if args.fast else "", user_count))
    print("time / bound: median over the runs; gaps: idle line between bytes, largest and 99.9th percentile.")
    print()
    print("| crystal | load | baud | model | varnok: time / bound | largest gap | 99.9 % gap "
          "| largest gap the boot ROM saw | bare client: time / bound | largest gap | 99.9 % gap |")
    print("|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    for load in ("boot", "user"):
        for cell in cells:
            rate = cell.boot_rate if load == "boot" else cell.user_rate
            v, b = summary(cell.figures[("varnok", load)]), summary(cell.figures[("bare", load)])
            rom = "%.2f ms" % v[3] if v[3] is not None else "—"
            bare = "%.3f | %.2f ms | %.2f ms" % b[:3] if b else "— | — | —"
            print("| %s MHz | %s | %d | %s | %.3f | %.2f ms | %.2f ms | %s | %s |" % (
                cell.xtal, "bootstrap" if load == "boot" else "user program", rate, cell.model,
                v[0], v[1], v[2], rom, bare))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"),
                        help="the build directory with varnok, hc11sim, e2e_relay and bare_load")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--user-bytes", type=int, default=1024)
    parser.add_argument("--xtal", choices=[c[0] for c in CRYSTALS], help="one crystal only")
    parser.add_argument("--model", action="append", choices=[m[0] for m in MODELS], help="only these models")
    parser.add_argument("--slow", type=float, default=0.0, help="the board's crystal this many per cent slow")
    parser.add_argument("--one-at-a-time", action="store_true",
                        help="the bare client's run after varnok's, not beside it")
    parser.add_argument("--fast", action="store_true", help="varnok with /f, at E/256 and E/16")
    parser.add_argument("--variant", choices=["a", "e9"], default="a", help="the board's chip")
    parser.add_argument("--varnok-only", action="store_true", help="no bare client")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    harness.VARNOK = os.path.join(build, "varnok")
    harness.HC11SIM = os.path.join(build, "hc11sim")
    args.relay = os.path.join(build, "e2e_relay")
    args.bare = os.path.join(build, "bare_load")

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="varnok-latency-")
    cells = []
    try:
        user, _ = e2e_bench.user_file(work, args.user_bytes)
        count = len(harness.user_load_bytes(user))
        for xtal, boot, boot_rate, user_rate, rate_byte in FAST_CRYSTALS if args.fast else CRYSTALS:
            if args.xtal and xtal != args.xtal:
                continue
            for model, options in MODELS:
                if args.model and model not in args.model:
                    continue
                cell = Cell(xtal, boot_rate, user_rate, rate_byte, model)
                run_cell(args, work, cell, boot, options, user)
                cells.append(cell)
                print("%s MHz, %s: done after %.0f s" % (xtal, model, time.monotonic() - started), file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_table(cells, args, count)
    print()
    print("Whole matrix: %.0f s." % (time.monotonic() - started))


if __name__ == "__main__":
    main()
