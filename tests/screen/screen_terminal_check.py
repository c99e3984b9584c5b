#!/usr/bin/env python3
"""Runs the window library's terminal demo in tmux (80x25, UTF-8,
xterm-256color) and checks what a user would see: the desktop's shaded fill
and red frame with title and date, the blue window box with its double frame,
title, text and status line, each in its colours; then a key ends it."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def tmux(sock, *args, check=True):
    return subprocess.run(["tmux", "-L", sock, *args], check=check, capture_output=True, text=True).stdout


def parse_cells(captured):
    """Turns capture-pane -e output into rows of (char, fg, bg, bold)."""
    rows = []
    fg, bg, bold = None, None, False
    for line in captured.split("\n")[:25]:
        cells = []
        for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
            if m.group(2) is not None:
                cells.append((m.group(2), fg, bg, bold))
                continue
            params = [int(p) if p else 0 for p in m.group(1).split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg, bg, bold = None, None, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif 30 <= p <= 37:
                    fg = p - 30
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47:
                    bg = p - 40
                elif p == 49:
                    bg = None
                elif 90 <= p <= 97:
                    fg = p - 90 + 8
                elif 100 <= p <= 107:
                    bg = p - 100 + 8
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    if p == 38:
                        fg = params[i + 2]
                    else:
                        bg = params[i + 2]
                    i += 2
                i += 1
        rows.append(cells)
    return rows


def cell(rows, col, row):
    cells = rows[row - 1]
    return cells[col - 1] if col - 1 < len(cells) else (" ", None, None, False)


def text(rows, first, last, row):
    return "".join(cell(rows, c, row)[0] for c in range(first, last + 1))


def colour_of(rows, col, row):
    """(foreground 0..15, background 0..7) as the user sees it."""
    _, fg, bg, bold = cell(rows, col, row)
    fg = 7 if fg is None else fg
    bg = 0 if bg is None else bg
    if bold and fg < 8:
        fg += 8
    return fg, bg


def main():
    demo = sys.argv[1]
    if not shutil.which("tmux"):
        print("tmux not installed")
        return SKIP
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    tmp = tempfile.mkdtemp(prefix="screen_term_")
    sock = f"screen_term_{os.getpid()}"
    conf = os.path.join(tmp, "tmux.conf")
    done = os.path.join(tmp, "status")
    with open(conf, "w") as f:
        f.write("set -g status off\n")
    command = f"env LANG=C.UTF-8 TERM=xterm-256color {demo}; echo $? > {done}; sleep 60"
    try:
        tmux(sock, "-f", conf, "new-session", "-d", "-x", "80", "-y", "25", "-s", "demo", command)
        plain = ""
        for _ in range(100):
            plain = tmux(sock, "capture-pane", "-p", "-t", "demo", check=False)
            if "Press any key to quit" in plain and "Hello from the box" in plain:
                break
            time.sleep(0.1)
        time.sleep(0.3)  # let the last redraw land
        rows = parse_cells(tmux(sock, "capture-pane", "-p", "-e", "-t", "demo"))
        if len(rows) < 25:
            failures.append(f"only {len(rows)} rows captured:\n{plain}")
            rows += [[]] * (25 - len(rows))

        # Desktop: single frame in bright white on red, shaded fill in grey on black.
        expect("desktop corners", [cell(rows, 1, 1)[0], cell(rows, 80, 1)[0], cell(rows, 1, 25)[0],
                                   cell(rows, 80, 25)[0]], ["┌", "┐", "└", "┘"])
        expect("desktop side", cell(rows, 1, 12)[0], "│")
        expect("desktop frame colour", colour_of(rows, 1, 12), (15, 1))
        expect("desktop title", text(rows, 26, 56, 1), " Window library terminal check ")
        expect("desktop title colour", colour_of(rows, 30, 1), (15, 1))
        date = text(rows, 65, 78, 1)
        if not re.fullmatch(r"◄ \d\d/\d\d/\d{4} ►", date):
            failures.append(f"date on the desktop frame: {date!r}")
        expect("desktop fill", text(rows, 2, 3, 2), "░░")
        expect("desktop fill colour", colour_of(rows, 2, 2), (7, 0))
        expect("desktop fill beside the box", cell(rows, 78, 12)[0], "░")

        # The box: double frame and title in bright white on blue.
        expect("box top", [cell(rows, 4, 3)[0], cell(rows, 5, 3)[0], cell(rows, 77, 3)[0]], ["╔", "═", "╗"])
        expect("box bottom corners", [cell(rows, 4, 23)[0], cell(rows, 77, 23)[0]], ["╚", "╝"])
        expect("box side", [cell(rows, 4, 12)[0], cell(rows, 77, 12)[0]], ["║", "║"])
        expect("box title", text(rows, 30, 52, 3), " D O W N L O A D I N G ")
        expect("box frame colour", colour_of(rows, 4, 12), (15, 4))
        expect("box title colour", colour_of(rows, 32, 3), (15, 4))
        expect("box text", text(rows, 5, 22, 4), "Hello from the box")
        expect("box text colour", colour_of(rows, 5, 4), (15, 4))
        expect("box interior background", colour_of(rows, 40, 12)[1], 4)
        expect("box status", text(rows, 29, 51, 23), " Press any key to quit ")

        tmux(sock, "send-keys", "-t", "demo", "Enter")
        for _ in range(100):
            if os.path.exists(done) and open(done).read().strip():
                break
            time.sleep(0.1)
        status = open(done).read().strip() if os.path.exists(done) else "none"
        expect("exit status after a key", status, "0")
    finally:
        tmux(sock, "kill-server", check=False)
        shutil.rmtree(tmp, ignore_errors=True)

    if failures:
        print("terminal check failed:")
        for f in failures:
            print("  " + f)
        print("screen as captured:\n" + plain)
        return 1
    print("terminal check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
