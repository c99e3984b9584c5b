"""The real varnok in tmux 80x25 loading into hc11sim over its paced line;
prints a table of the loads and varnok's CPU use. A benchmark, not a test:
it prints figures and the goals beside them, and fails only when a run does
not get through.

    python3 bench/e2e_bench.py [--varnok build/varnok] [--hc11sim build/hc11sim]
                               [--relay build/e2e_relay] [--xtal 8.0|4.9152]
                               [--fast [RATE]] [--runs N]

For each crystal: the bootstrap load (256 bytes at 1200 or 4800 baud) and a
user load of a 16 KiB image (at 9600 or 19200 baud), each timed from its
first data byte to its last echo, against the line-rate bound for those
bytes: the bytes back to back plus the frame of the last echo. A relay
between varnok's pseudo-terminal and hc11sim's (e2e_relay, built with the
benchmarks) timestamps every byte; E2E_BENCH_LOG=PREFIX keeps each run's
byte log in PREFIX.<crystal>.

--fast runs varnok with /f (the bootstrap at E/256, 7812.5 or 4800 baud,
the user load at E/16, 125000 or 76800) or with /fRATE, and adds the time
from the board's break (its first byte in the relay's log) to the 0x00's
echo and to " Properly loaded" on the screen (in runs of their own, since
watching the screen that closely takes CPU from the load), and varnok's
CPU share during the user load. --runs N gives the median of N runs (and
the range).
"""

import argparse
import os
import re
import statistics
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end tests' tmux and hc11sim helpers)

USER_BYTES = 16 * 1024
USER_ORIGIN = 0x2000  # external RAM, clear of the boot program
IDLE_SECONDS = 10
WAIT = 120


class CpuSampler:
    """varnok's CPU time, read from /proc every 20 ms (the kernel counts it
    in ticks of 10 ms)."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            self.samples.append((time.monotonic_ns(), harness.cpu_seconds(self.pid)))
            time.sleep(0.02)

    def at(self, t_ns):
        """CPU seconds used by the time t (the last sample before it)."""
        before = [cpu for t, cpu in self.samples if t <= t_ns]
        return before[-1] if before else self.samples[0][1]


def percentiles(values):
    values = sorted(values)
    return values[len(values) // 2], values[int(len(values) * 0.99)]


def loads(log, boot_rate, user_rate, user_count):
    """The two loads in a relay log, each as (bytes sent, their echoes), as
    lists of (ns, byte): the 256 boot bytes after the 0xFF that starts the
    boot loader, and `user_count` bytes at the user rate. Echoes are taken
    by position (the board's bytes come in order: 256 boot echoes, then one
    per user byte), since the rate the relay logs with an echo is the one
    varnok had set when it was passed on."""
    boot_out = [(t, b) for t, d, b, r in log if d == "out" and r == boot_rate][1:257]
    user_out = [(t, b) for t, d, b, r in log if d == "out" and r == user_rate][:user_count]
    replies = [(t, b) for t, d, b, r in log if d == "in" and t >= boot_out[0][0]]
    boot_in, user_in = replies[:256], replies[256:256 + user_count]
    for name, sent, echoes in (("boot", boot_out, boot_in), ("user", user_out, user_in)):
        if len(sent) != len(echoes) or [b for _, b in sent] != [b for _, b in echoes]:
            raise SystemExit("the %s load's echoes do not match its bytes in the relay's log" % name)
    return (boot_out, boot_in), (user_out, user_in)


def line_gaps(sent, frame):
    """Idle time on the line before each byte but the first, in seconds:
    the board's side puts each byte on the line when it is passed on or
    when the byte before it has ended, whichever is later."""
    gaps = []
    start = sent[0][0] / 1e9
    for t, _ in sent[1:]:
        line_free = start + frame
        start = max(t / 1e9, line_free)
        gaps.append(start - line_free)
    return gaps


def bytes_ahead(sent, echoes):
    """For each byte, how many bytes were out with their echoes not yet in
    when it went, itself included: how far the sending ran ahead."""
    ahead, back = [], 0
    for k, (t, _) in enumerate(sent):
        while back < len(echoes) and echoes[back][0] <= t:
            back += 1
        ahead.append(k + 1 - back)
    return ahead


def load_figures(load, rate):
    """One load, (bytes sent, echoes): its first byte out to the echo of its
    last, the bound, the idle times on the line between its bytes."""
    sent, echoes = load
    count = len(sent)
    start, end = sent[0][0], echoes[-1][0]
    frame = 10 / rate
    gaps = line_gaps(sent, frame)
    return {"seconds": (end - start) / 1e9 + frame,  # the last echo's frame ends when it is read
            "bound": (count + 1) * frame,
            "gap": max(gaps), "gaps": gaps, "ahead": percentiles(bytes_ahead(sent, echoes)),
            "start": start, "end": end}


def first_full_frame(term, started):
    def full(s):
        return (" Press F1 for Help, Any other to continue " in s and s.row(25).startswith("└")
                and s.row(25).endswith("┘") and s.row(1).startswith("┌"))
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if full(term.screen()):
            return time.monotonic() - started
        time.sleep(0.002)
    raise SystemExit("no full frame")


def user_file(directory, size=USER_BYTES):
    """A user program of `size` bytes and the number of bytes of its load
    image (the closing 0x00 not counted)."""
    data = bytes((i * 31 + 7) & 0xFF for i in range(size))
    path = harness.s19_file(os.path.join(directory, "USER%d.S19" % size), data, address=USER_ORIGIN,
                            entry=USER_ORIGIN, chunk=32)
    blocks = (size + 31) // 32
    return path, 2 + blocks * 3 + size  # entry, then length and address per block


def wait_loaded(term, image_bytes, user_rate):
    """CLOCK_MONOTONIC ns at which the screen first shows the user load's
    " Properly loaded" line. The screen is looked at every 25 ms while the
    load's counter is more than 60 ms of bytes short of the end, then as
    fast as tmux answers: a tight poll all along would take the CPU the
    load runs on."""
    line = " Properly loaded: %d Bytes" % image_bytes
    near = image_bytes - user_rate // 10 * 60 // 1000
    counter = re.compile(r"Loading file \S*USER\d+\.S19 started \.+ *(\d+)")
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        s = term.screen()
        if line in s:
            return time.monotonic_ns()
        m = counter.search(s.text())
        time.sleep(0.001 if m and int(m.group(1)) >= near else 0.025)
    raise SystemExit("no %r on the screen:\n%s" % (line, term.screen().text()))


def one_run(relay_program, work, xtal, boot, boot_rate, user_rate, user, image_bytes, idle, fast=None,
            watch_screen=False, on_start=None):
    """One whole run; `on_start`, when given, is called with varnok's pid
    once its first frame is up, before the loads."""
    with harness.Board(xtal) as board:
        with harness.Relay(board.path, program=relay_program) as relay:
            started = time.monotonic()
            term = harness.Term(["/d" + boot, "/a" + user, "/x" + xtal, "/c1", "/b9600"] + ([fast] if fast else []),
                                cwd=harness.FIRMWARE, env={"VARNOK_COM1": relay.path})
            try:
                frame = first_full_frame(term, started)
                pid = term.pid()
                if on_start:
                    on_start(pid)
                sampler = CpuSampler(pid)
                term.keys("Space")
                loaded = wait_loaded(term, image_bytes, user_rate) if watch_screen else None
                term.wait_for("ChatMode", timeout=WAIT)
                sampler.stop = True
                sampler.thread.join()
                log = relay.bytes_log()
                if os.environ.get("E2E_BENCH_LOG"):
                    with open(os.environ["E2E_BENCH_LOG"] + "." + xtal, "w") as f:
                        f.writelines("%d %s %02X %d\n" % entry for entry in log)
                boot_sent, user_sent = loads(log, boot_rate, user_rate, image_bytes)
                boot_load, user_load = load_figures(boot_sent, boot_rate), load_figures(user_sent, user_rate)
                cpu_loads = sampler.at(user_load["end"]) - sampler.at(boot_load["start"])
                wall_loads = (user_load["end"] - boot_load["start"]) / 1e9
                cpu_user = (sampler.at(user_load["end"]) - sampler.at(user_load["start"])) / (
                    (user_load["end"] - user_load["start"]) / 1e9)
                # The break: the first byte the board sent after varnok opened the line.
                break_at = next(t for t, d, _, _ in log if d == "in")
                closing_echo = next(t for t, d, b, _ in log if d == "in" and t > user_load["end"])
                idle_cpu = None
                if idle:
                    before = harness.cpu_seconds(pid)
                    time.sleep(IDLE_SECONDS)
                    idle_cpu = (harness.cpu_seconds(pid) - before) / IDLE_SECONDS
                term.keys("Escape")
                status = term.wait_exit()
                if status != 0:
                    raise SystemExit("varnok ended with status %d:\n%s" % (status, term.screen().text()))
                return {"frame": frame, "boot": boot_load, "user": user_load, "cpu": cpu_loads,
                        "wall": wall_loads, "idle": idle_cpu, "cpu_user": cpu_user,
                        "to_echo": (closing_echo - break_at) / 1e9,
                        "to_screen": (loaded - break_at) / 1e9 if loaded else None}
            finally:
                term.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--varnok", default=os.path.join(ROOT, "build", "varnok"))
    parser.add_argument("--hc11sim", default=os.path.join(ROOT, "build", "hc11sim"))
    parser.add_argument("--relay", default=os.path.join(ROOT, "build", "e2e_relay"))
    parser.add_argument("--xtal", choices=["8.0", "4.9152"], help="one crystal only")
    parser.add_argument("--fast", nargs="?", const="", metavar="RATE",
                        help="with /f, or with /fRATE: the rates of the board's SCI")
    parser.add_argument("--runs", type=int, default=1, help="runs of each crystal; the figures are medians")
    args = parser.parse_args()
    harness.VARNOK = os.path.abspath(args.varnok)
    harness.HC11SIM = os.path.abspath(args.hc11sim)

    work = tempfile.mkdtemp(prefix="varnok-bench-")
    user, image_bytes = user_file(work)
    runs = [("8.0", "VK_8MHZ.S19", 1200, 9600, True), ("4.9152", "VK_49152.S19", 4800, 19200, False)]
    if args.fast is not None:
        # /f: E/256 (7812.5 asked as 7812) and E/16, or RATE for the user load.
        fast_rates = {"8.0": (7812, 125000), "4.9152": (4800, 76800)}
        runs = [(x, b, fast_rates[x][0], int(args.fast) if args.fast else fast_rates[x][1], i)
                for x, b, _, _, i in runs]
    if args.xtal:
        runs = [(x, b, br, ur, True) for x, b, br, ur, _ in runs]
    results = []
    try:
        run_all(args, runs, work, user, image_bytes, results)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_table(results, image_bytes)


def run_all(args, runs, work, user, image_bytes, results):
    fast = None if args.fast is None else "/f" + args.fast
    for xtal, boot, boot_rate, user_rate, idle in runs:
        if args.xtal and xtal != args.xtal:
            continue
        each = [one_run(os.path.abspath(args.relay), work, xtal, boot, boot_rate, user_rate, user, image_bytes,
                        idle and n == 0, fast) for n in range(args.runs)]
        if fast:
            # Watching the screen closely takes the CPU the load runs on
            # (1 % of the time at 125000 baud): runs of their own for it.
            watched = [one_run(os.path.abspath(args.relay), work, xtal, boot, boot_rate, user_rate, user,
                               image_bytes, False, fast, True)["to_screen"] for _ in range(args.runs)]
            for r, seen in zip(each, watched):
                r["to_screen"] = seen
        results.append((xtal, boot_rate, user_rate, median_run(each)))


def median_run(each):
    """One run's figures, each the median over the runs, with the lowest and
    highest beside it as (low, high) under "range"."""
    if len(each) == 1:
        return dict(each[0], range={})
    merged, spread = {}, {}
    for key in each[0]:
        values = [r[key] for r in each if r[key] is not None]  # the idle figure comes from one run
        if not values:
            merged[key] = None
        elif isinstance(values[0], dict):
            merged[key] = {k: statistics.median(v[k] for v in values) if isinstance(values[0][k], (int, float))
                           else values[0][k] for k in values[0]}
            ratios = [v["seconds"] / v["bound"] for v in values]
            spread[key] = (min(ratios), max(ratios))
            merged[key]["gap"] = max(v["gap"] for v in values)
        else:
            merged[key] = statistics.median(values)
            spread[key] = (min(values), max(values))
    merged["range"] = spread
    return merged


def print_table(results, image_bytes):
    print("varnok against hc11sim, real binaries, tmux 80x25; goals: within 3 % of the bound,")
    print("gaps under 1 ms, idle CPU under 1 % of a core")
    print()
    print("| load | bytes | baud | time | line-rate bound | over | largest gap |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for xtal, boot_rate, user_rate, r in results:
        for key, name, count, rate, f in (("boot", "bootstrap, %s MHz" % xtal, 256, boot_rate, r["boot"]),
                                          ("user", "user program, %s MHz" % xtal, image_bytes, user_rate,
                                           r["user"])):
            low, high = r["range"].get(key, (f["seconds"] / f["bound"],) * 2)
            over = "%+.2f %%" % ((f["seconds"] / f["bound"] - 1) * 100)
            if low != high:
                over += " (%+.2f to %+.2f %%)" % ((low - 1) * 100, (high - 1) * 100)
            print("| %s | %d | %d | %.3f s | %.3f s | %s | %.3f ms |" % (
                name, count, rate, f["seconds"], f["bound"], over, f["gap"] * 1000))
    print()
    print("Bytes out ahead of their echoes when a byte went, itself included (median / 99th")
    print("percentile): the echo check's window as the line saw it.")
    print()
    print("| load | bytes ahead |")
    print("|---|---:|")
    for xtal, boot_rate, user_rate, r in results:
        for name, f in (("bootstrap, %s MHz" % xtal, r["boot"]), ("user program, %s MHz" % xtal, r["user"])):
            print("| %s | %d / %d |" % (name, f["ahead"][0], f["ahead"][1]))
    print()
    print("| figure | value |")
    print("|---|---:|")
    for xtal, _, _, r in results:
        print("| varnok CPU during both loads, %s MHz | %.2f s over %.1f s (%.1f %% of a core) |" % (
            xtal, r["cpu"], r["wall"], r["cpu"] / r["wall"] * 100))
    for xtal, _, _, r in results:
        if r["idle"] is not None:
            print("| varnok idle CPU in chat mode over %d s, %s MHz | %.2f %% of a core |" % (
                IDLE_SECONDS, xtal, r["idle"] * 100))
    for xtal, _, _, r in results:
        print("| start to the first full frame, %s MHz run | %.0f ms |" % (xtal, r["frame"] * 1000))
    for xtal, _, user_rate, r in results:
        if r["to_screen"] is None:
            continue
        low, high = r["range"].get("to_screen", (r["to_screen"],) * 2)
        print("| the board's break to the 0x00's echo, %s MHz | %.3f s |" % (xtal, r["to_echo"]))
        print("| the board's break to \" Properly loaded\" on the screen, %s MHz | %.3f s (%.3f-%.3f) |" % (
            xtal, r["to_screen"], low, high))
        low, high = r["range"].get("cpu_user", (r["cpu_user"],) * 2)
        print("| varnok's CPU during the user load at %d baud, %s MHz | %.1f %% of a core (%.1f-%.1f) |" % (
            user_rate, xtal, 100 * r["cpu_user"], 100 * low, 100 * high))


if __name__ == "__main__":
    main()
