"""A boot file of more than 256 bytes into an E9 board (hc11sim --variant e9)
through the relay's latency models: the real varnok in tmux 80x25. A
benchmark, not a test: it prints figures, and counts the runs the board's
boot ROM ended early.

    python3 bench/long_boot_bench.py [--build build] [--varnok PATH] [--runs 3]
                                     [--bytes 300] [--xtal 8.0|4.9152] [--model NAME ...] [--fast]

An E-series boot ROM takes up to 512 bytes and ends its load when a byte
does not come in whole within four character times of the one before it
(33 ms at 1200 baud, 8.3 ms at 4800: three character times of idle line).
varnok sends bytes 257 on one behind, each only after the echo of the one
two before it, so the round trip through an adapter's latency timer shows
as idle line between them. Per crystal and model: how many runs loaded
every byte, the median over the good runs of time / line-rate bound (first
data byte to the last echo), the largest idle time on the line before a
byte up to the 256th and after it, as the relay saw them, and the largest
gap between two bytes as the boot ROM saw it (hc11sim's trace), against
the four character times that end the load. `--fast` runs varnok with /f:
the bootstrap at E/256, 7812.5 baud at 8.0 MHz (5.1 ms end the load).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import e2e_bench  # noqa: E402  (its line gaps)
import harness  # noqa: E402

MODELS = [("none", []), ("board 1 ms ticks", ["--board-ticks", "1"]),
          ("board 16 ms ticks", ["--board-ticks", "16"])]
# crystal, bootstrap rate, the SCI rate byte varnok sends after the boot file
CRYSTALS = [("8.0", 1200, 0x30), ("4.9152", 4800, 0x02)]
FAST_CRYSTALS = [("8.0", 7812, 0x00), ("4.9152", 4800, 0x00)]  # /f: E/256 and E/16
# Toggles port B, then filler: a program that ignores the SCI once it runs.
TOGGLE_B = bytes([0xCE, 0x10, 0x00, 0x86, 0x55, 0xA7, 0x04, 0x43, 0x18, 0xCE, 0xFF, 0xFF,
                  0x18, 0x09, 0x26, 0xFC, 0x20, 0xF3])
WAIT = 120


def one_run(args, boot, xtal, rate, options, line):
    """One load: None when it failed, else its figures."""
    with harness.Board(xtal, variant="e9", reset_delay=100) as board:
        with harness.Relay(board.path, options, args.relay) as relay:
            with harness.Term(["/d" + boot, "/x" + xtal, "/c1"] + (["/f"] if args.fast else []),
                              env={"VARNOK_COM1": relay.path},
                              program=args.varnok) as term:
                term.past_credits()
                s = term.wait_for(" Press any key to quit ", timeout=WAIT)
                term.keys("Space")
                term.wait_exit()
            relay.stop()
            boot_event = board.wait_event(lambda e: e["event"] == "bootstrap")
            if "Error" in s or boot_event["bytes"] != len(line):
                return None
            log = relay.bytes_log()
    sent = [(t, b) for t, d, b, r in log if d == "out" and r == rate][1:1 + len(line)]
    frame = 10 / rate
    # The board says nothing once its program runs: the last bytes in are
    # the echoes. With no user load behind it varnok does not wait for the
    # rate byte's echo, so behind a latency timer the relay may stop while it
    # still holds it: the time then runs to the echo before, plus the
    # character time that the last one comes at least behind it.
    ins = [(t, b) for t, d, b, r in log if d == "in"]
    echoes, late = ins[-len(line):], 0
    if bytes(b for _, b in echoes) != line and bytes(b for _, b in ins[1 - len(line):]) == line[:-1]:
        echoes, late = ins[1 - len(line):], frame
    if bytes(b for _, b in sent) != line or bytes(b for _, b in echoes) != line[:len(echoes)]:
        raise SystemExit("the relay's log does not hold the load's bytes and echoes: %s" % (
            [(b, e) for (_, b), (_, e) in zip(sent, echoes) if b != e][:5]))
    gaps = e2e_bench.line_gaps(sent, frame)  # gaps[i]: before byte i + 2
    return {"ratio": ((echoes[-1][0] - sent[0][0]) / 1e9 + frame + late) / ((len(line) + 1) * frame),
            "gap_first": 1000 * max(gaps[:255]), "gap_after": 1000 * max(gaps[255:]),
            "rom_gap": boot_event["max_gap_ms"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--varnok", help="another varnok than the build's")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bytes", type=int, default=300, help="data bytes of the boot file, 257 to 511")
    parser.add_argument("--xtal", choices=[c[0] for c in CRYSTALS])
    parser.add_argument("--model", action="append", choices=[m[0] for m in MODELS])
    parser.add_argument("--fast", action="store_true", help="varnok with /f")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    args.varnok = os.path.abspath(args.varnok or os.path.join(build, "varnok"))
    harness.HC11SIM = os.path.join(build, "hc11sim")
    args.relay = os.path.join(build, "e2e_relay")

    work = tempfile.mkdtemp(prefix="varnok-long-boot-")
    data = TOGGLE_B + bytes([0x01] * (args.bytes - len(TOGGLE_B)))
    boot = harness.s19_file(os.path.join(work, "LONG.S19"), data)
    print("A boot file of %d data bytes into an E9 board, %d runs each." % (args.bytes, args.runs))
    print()
    print("| crystal | baud | model | loaded | time / bound | largest gap, bytes 2-256 | after 256 "
          "| largest gap the ROM saw | the ROM's wait |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|")
    try:
        for xtal, rate, rate_byte in FAST_CRYSTALS if args.fast else CRYSTALS:
            if args.xtal and xtal != args.xtal:
                continue
            for model, options in MODELS:
                if args.model and model not in args.model:
                    continue
                runs = [one_run(args, boot, xtal, rate, options, data + bytes([rate_byte]))
                        for _ in range(args.runs)]
                good = [r for r in runs if r]
                figures = "| — | — | — | — |"
                if good:
                    figures = "| %.3f | %.2f ms | %.2f ms | %.2f ms |" % (
                        statistics.median(r["ratio"] for r in good), max(r["gap_first"] for r in good),
                        max(r["gap_after"] for r in good), max(r["rom_gap"] for r in good))
                print("| %s MHz | %d | %s | %d of %d %s %.1f ms |" % (
                    xtal, rate, model, len(good), len(runs), figures, 4 * 10000 / rate), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
