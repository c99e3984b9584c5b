"""The real varnok in a real terminal: tmux, 80x25, keys in, screen out.

Term starts build/varnok in a private tmux server (its own socket, no status
line, the pane kept as the program leaves it), sends keys, and reads the pane
back through `capture-pane -e` into cells of character and PC attribute, so a
test can ask for the text of a row, the attribute of a cell, or wait until
some text shows. Target is a scripted serial line on a pseudo-terminal: the
test maps COMn to its slave side and plays the board on its master side.
"""

import fcntl
import itertools
import json
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty

VARNOK = os.environ.get("VARNOK_BIN", os.path.join(os.getcwd(), "varnok"))
WAIT = float(os.environ.get("VARNOK_E2E_WAIT", "15"))

_ids = itertools.count()

# ANSI colour numbers (red = 1, blue = 4, ...) to PC colour numbers
# (blue = 1, red = 4, ...); the same order for the bright half.
_ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def _pc_colour(ansi):
    if ansi < 8:
        return _ANSI_TO_PC[ansi]
    if ansi < 16:
        return _ANSI_TO_PC[ansi - 8] + 8
    return None  # a 256-colour index the PC palette does not use


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold")

    def __init__(self, ch, fg, bg, bold):
        self.ch, self.fg, self.bg, self.bold = ch, fg, bg, bold

    @property
    def attr(self):
        """The cell's colours as a PC attribute byte (default colours are
        light grey on black; bold on a dark colour is its bright one)."""
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        if self.bold and fg < 8:
            fg += 8
        return (bg << 4) | fg


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESC = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|[()][0-9A-Za-z]|[=>])")


def _apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=None, bg=None, bold=False)
        elif c == 1:
            state["bold"] = True
        elif c == 22:
            state["bold"] = False
        elif 30 <= c <= 37:
            state["fg"] = _pc_colour(c - 30)
        elif 90 <= c <= 97:
            state["fg"] = _pc_colour(c - 90 + 8)
        elif c == 39:
            state["fg"] = None
        elif 40 <= c <= 47:
            state["bg"] = _pc_colour(c - 40)
        elif 100 <= c <= 107:
            state["bg"] = _pc_colour(c - 100 + 8)
        elif c == 49:
            state["bg"] = None
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            state["fg" if c == 38 else "bg"] = _pc_colour(codes[i + 2])
            i += 2
        i += 1


def parse_capture(text):
    """Rows of cells from `capture-pane -p -e` output."""
    rows = []
    state = dict(fg=None, bg=None, bold=False)
    for line in text.split("\n"):
        cells = []
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                _apply_sgr(m.group(1), state)
                pos = m.end()
                continue
            m = _OTHER_ESC.match(line, pos)
            if m:
                pos = m.end()
                continue
            cells.append(Cell(line[pos], state["fg"], state["bg"], state["bold"]))
            pos += 1
        rows.append(cells)
    return rows


class Screen:
    """One capture of the pane: rows 1..25, columns 1..80."""

    def __init__(self, rows):
        self.rows = rows

    def cell(self, col, row):
        cells = self.rows[row - 1] if row - 1 < len(self.rows) else []
        return cells[col - 1] if col - 1 < len(cells) else Cell(" ", None, None, False)

    def row(self, r):
        return "".join(self.cell(c, r).ch for c in range(1, 81))

    def attr(self, col, row):
        return self.cell(col, row).attr

    def text(self):
        return "\n".join(self.row(r) for r in range(1, 26))

    def find(self, needle):
        """(column, row) of the first place the text shows, or None."""
        for r in range(1, 26):
            c = self.row(r).find(needle)
            if c >= 0:
                return c + 1, r
        return None

    def __contains__(self, needle):
        return self.find(needle) is not None


class Term:
    """build/varnok (or another command) in a fresh tmux pane of 80x25, or
    of another `size` (columns, rows)."""

    def __init__(self, args, env=None, cwd=None, program=None, record_stty=False, size=(80, 25)):
        self.socket = "varnok-e2e-%d-%d" % (os.getpid(), next(_ids))
        self.dir = tempfile.mkdtemp(prefix="varnok-e2e-")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g history-limit 100\n")
        full_env = {"LANG": "C.UTF-8", "TERM": "xterm-256color"}
        # A sanitizer's report must not pass for one of the program's own statuses.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            full_env[name] = ":".join(filter(None, [os.environ.get(name), "exitcode=86"]))
        full_env.update(env or {})
        self.program = program or VARNOK
        program = ["env"] + ["%s=%s" % kv for kv in full_env.items()] + [self.program] + list(args)
        # After the program: a mark where the shell's prompt would come back,
        # the status in a file, and the pane kept as the program left it.
        self.status_file = os.path.join(self.dir, "status")
        # With record_stty, the terminal's modes just before and just after.
        self.stty_files = (os.path.join(self.dir, "stty.before"), os.path.join(self.dir, "stty.after"))
        before, after = ("stty -g > %s; " % shlex.quote(f) for f in self.stty_files) if record_stty else ("", "")
        script = "%s%s%s; s=$?; %sprintf '[exit %%d]' $s; echo $s > %s; exec sleep 3600" % (
            "cd %s && " % shlex.quote(cwd) if cwd else "", before, shlex.join(program), after,
            shlex.quote(self.status_file))
        command = ["sh", "-c", script]
        self._tmux("-f", conf, "new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), "-s", "t", shlex.join(command))

    def _tmux(self, *args):
        env = dict(os.environ, LANG="C.UTF-8", TERM="xterm-256color")
        env.pop("TMUX", None)
        return subprocess.run(["tmux", "-u", "-L", self.socket] + list(args), env=env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- keys ----
    def keys(self, *names):
        """tmux key names: F1, Escape, Enter, BSpace, C-c, Up ..."""
        for name in names:
            self._tmux("send-keys", "-t", "t", name)

    def type(self, text):
        self._tmux("send-keys", "-t", "t", "-l", text)

    # ---- screen ----
    def screen(self):
        return Screen(parse_capture(self._tmux("capture-pane", "-p", "-e", "-N", "-t", "t")))

    def wait_for(self, needle, timeout=WAIT):
        """The screen once `needle` (text, or a function of a Screen) shows."""
        test = needle if callable(needle) else (lambda s: needle in s)
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if test(s):
                return s
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; the screen:\n%s" % (needle, s.text()))
            time.sleep(0.05)

    def wait_settled(self, needle, timeout=WAIT, quiet=0.15):
        """The screen once `needle` shows and nothing has changed for `quiet`
        seconds: the terminal shows the program's drawing a frame at a time,
        so a page can show its title before the rest of it."""
        deadline = time.monotonic() + timeout
        s = self.wait_for(needle, timeout)
        while True:
            time.sleep(quiet)
            again = self.screen()
            if again.text() == s.text():
                return s
            if time.monotonic() > deadline:
                raise AssertionError("the screen did not settle; the last one:\n%s" % again.text())
            s = again

    def cursor(self):
        """(visible, column, row) of the pane's cursor."""
        flag, x, y = self._pane("#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return flag == "1", int(x) + 1, int(y) + 1

    def wait_gone(self, needle, timeout=WAIT):
        return self.wait_for(lambda s: needle not in s, timeout)

    # ---- end of the program ----
    def _pane(self, fmt):
        return self._tmux("display-message", "-p", "-t", "t", fmt).strip()

    def status(self):
        """The program's exit status, or None while it runs."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
        except FileNotFoundError:
            return None
        return int(text) if text else None

    def stty(self):
        """The terminal's modes (stty -g) before and after the program, once
        it has ended (record_stty=True)."""
        modes = []
        for name in self.stty_files:
            with open(name) as f:
                modes.append(f.read().strip())
        return tuple(modes)

    def stty_now(self):
        """The pane terminal's modes (stty -g) at this moment."""
        tty_path = self._pane("#{pane_tty}")
        return subprocess.run(["stty", "-F", tty_path, "-g"], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.strip()

    def alternate_screen(self):
        """True while the pane shows the terminal's alternate screen."""
        return self._pane("#{alternate_on}") == "1"

    def pid(self, timeout=WAIT):
        """The program's process id (the child of the pane's shell)."""
        shell = self._pane("#{pane_pid}")
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
                    children = f.read().split()
            except FileNotFoundError:
                children = []
            for child in children:  # env has become the program by now, or soon
                try:
                    exe = os.readlink("/proc/%s/exe" % child)
                except OSError:
                    continue
                if os.path.basename(exe) == os.path.basename(self.program):
                    return int(child)
            if time.monotonic() > deadline:
                raise AssertionError("the program did not start")
            time.sleep(0.02)

    def wait_exit(self, timeout=WAIT):
        """The program's exit status, once it has ended."""
        deadline = time.monotonic() + timeout
        while self.status() is None:
            if time.monotonic() > deadline:
                raise AssertionError("still running; the screen:\n%s" % self.screen().text())
            time.sleep(0.05)
        return self.status()

    def past_credits(self):
        """Waits for the credits window and takes it away with a key."""
        self.wait_for(" Press F1 for Help, Any other to continue ")
        self.keys("Space")


def srecord(rtype, address, data=b""):
    """One S-record line with its checksum."""
    body = bytes([len(data) + 3, address >> 8, address & 0xFF]) + bytes(data)
    checksum = 0xFF - (sum(body) & 0xFF)
    return "S%d%s%02X\n" % (rtype, body.hex().upper(), checksum)


def s19_file(path, data, address=0x0000, entry=0x0000, chunk=16):
    lines = [srecord(0, 0, b"HDR")]
    for i in range(0, len(data), chunk):
        lines.append(srecord(1, address + i, data[i:i + chunk]))
    lines.append(srecord(9, entry))
    with open(path, "w") as f:
        f.write("".join(lines))
    return path


def s19_records(name):
    """(S1 records as (address, data), S9 entry) of an S-record file; a bare
    name is one of the firmware's."""
    records, entry = [], None
    with open(os.path.join(FIRMWARE, name)) as f:
        for line in f:
            line = line.strip()
            raw = bytes.fromhex(line[2:]) if len(line) > 2 else b""
            if line.startswith("S1"):
                records.append(((raw[1] << 8) | raw[2], raw[3:-1]))
            elif line.startswith("S9"):
                entry = (raw[1] << 8) | raw[2]
    return records, entry


def program_with_data(path, program, address, size):
    """A user file at `path`: the firmware `program`'s records, `size` bytes
    of a fixed pattern from `address` in 32-byte records, and the program's
    entry. Returns the path, the records and the entry."""
    records, entry = s19_records(program)
    data = bytes((i * 37 + 11) & 0xFF for i in range(size))
    records += [(address + i, data[i:i + 32]) for i in range(0, len(data), 32)]
    with open(path, "w") as f:
        f.write("".join(srecord(1, a, d) for a, d in records) + srecord(9, entry))
    return path, records, entry


def boot_load_bytes(name, rate_byte):
    """The bootstrap load of a boot file of up to 255 data bytes as it goes
    on the line: the data, the SCI rate byte, NOPs up to 256."""
    data = b"".join(d for _, d in s19_records(name)[0]) + bytes([rate_byte])
    return data + b"\x01" * (256 - len(data))


def cut_at_rows(records, row):
    """The records as varnok lays them out for a boot program that says
    VK-ROW:`row`: joined where one goes on where the one before ends, then
    cut where a row begins, whole rows together up to 252 bytes a block."""
    runs = []
    for address, data in records:
        if not data:
            continue
        if runs and runs[-1][0] + len(runs[-1][1]) == address:
            runs[-1][1] += data
        else:
            runs.append([address, bytearray(data)])
    blocks = []
    for address, data in runs:
        at = 0
        while at < len(data):
            here, left = (address + at) & 0xFFFF, len(data) - at
            if here % row:
                n = min(left, row - here % row)
            elif left >= row:
                n = min(left // row * row, 252 // row * row)
            else:
                n = left
            blocks.append((here, bytes(data[at:at + n])))
            at += n
    return blocks


def user_load_bytes(name, row=None):
    """The fast load of a user file as it goes on the line: the entry, each
    record as a block of length, address and data (laid out at rows for a
    boot program that weighs rows of `row`), the closing 0x00."""
    records, entry = s19_records(name)
    if row:
        records = cut_at_rows(records, row)
    image = bytearray([entry >> 8, entry & 0xFF])
    for address, data in records:
        image += bytes([len(data) + 2, address >> 8, address & 0xFF]) + data
    return bytes(image + b"\x00")


class Target:
    """A scripted 68HC11 on the master side of a pseudo-terminal.

    It plays the chip's boot loader (a byte as if from reset until 0xFF
    comes, then an echo of the 256 boot bytes), then, when `user` is set, the
    boot program's fast load (echo of the image blocks up to the 0x00 end,
    then the entry address), then records whatever else arrives and sends
    what the test asks for. `wrong_echo_at` (1-based, counting boot bytes)
    returns a wrong byte there; `last_echo_late` holds the last boot echo back
    that many seconds (a board or an adapter held up); `user_timeout` stops
    echoing the user image; a `silent` target never answers at all, until
    reset() is called.
    """

    def __init__(self, user=False, entry=0x0100, wrong_echo_at=None, last_echo_late=0, user_timeout=False,
                 silent=False):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.user, self.entry = user, entry
        self.wrong_echo_at, self.last_echo_late, self.user_timeout = wrong_echo_at, last_echo_late, user_timeout
        self.boot = bytearray()
        self.image = bytearray()
        self.after = bytearray()  # bytes received after the loads
        self.phase = "silent" if silent else "reset"
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def close(self):
        self._stop = True
        self._thread.join(timeout=2)
        os.close(self.master)
        os.close(self.slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, data):
        os.write(self.master, data)

    def reset(self):
        """The user resets the board: a silent target starts as from reset."""
        self.phase = "reset"

    def speed(self):
        """The line rate the program has set on the device (a termios B... value)."""
        return termios.tcgetattr(self.slave)[5]

    def received_after_loads(self):
        with self._lock:
            return bytes(self.after)

    def wait_received(self, count, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while len(self.received_after_loads()) < count:
            if time.monotonic() > deadline:
                raise AssertionError("the target got only %r" % self.received_after_loads())
            time.sleep(0.02)
        return self.received_after_loads()

    def _read(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return b""
        try:
            return os.read(self.master, 256)
        except OSError:
            return b""

    def _unread_on_slave(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    def _run(self):
        last_reset = 0.0
        while not self._stop:
            # The chip coming out of reset sends a byte. Keep at most one
            # waiting, so that none is still on its way when the loader
            # starts comparing echoes.
            if (self.phase == "reset" and time.monotonic() - last_reset > 0.2
                    and self._unread_on_slave() == 0):
                self.send(b"\x00")
                last_reset = time.monotonic()
            for b in self._read(0.05):
                self._take(b)

    def _take(self, b):
        if self.phase == "reset":
            if b == 0xFF:
                self.phase = "boot"
            return
        if self.phase == "boot":
            self.boot.append(b)
            wrong = self.wrong_echo_at == len(self.boot)
            if len(self.boot) == 256:
                time.sleep(self.last_echo_late)
            self.send(bytes([b ^ 0x55 if wrong else b]))
            if len(self.boot) == 256:
                self.phase = "user" if self.user else "chat"
                self._blocks_left = None
            return
        if self.phase == "user":
            self._take_image(b)
            return
        with self._lock:
            self.after.append(b)

    def _take_image(self, b):
        # The image: entry high, entry low, then blocks of a length byte and
        # that many bytes, until a zero length byte.
        self.image.append(b)
        if self.user_timeout:
            return
        self.send(bytes([b]))
        n = len(self.image)
        if n <= 2:
            return
        if self._blocks_left is None or self._blocks_left == 0:
            if b == 0:
                self.send(bytes([self.entry >> 8, self.entry & 0xFF]))
                self.phase = "chat"
                return
            self._blocks_left = b
            return
        self._blocks_left -= 1


HC11SIM = os.environ.get("HC11SIM_BIN", os.path.join(os.getcwd(), "hc11sim"))
FIRMWARE = os.environ.get("VARNOK_FIRMWARE", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "..", "..", "firmware"))


class Board:
    """build/hc11sim (or another `program`) on its own pseudo-terminal, with
    a trace to read.

    `path` is the line's slave side, for VARNOK_COMn. Options are hc11sim's
    own (xtal="4.9152", auto_normal=1500, reset_delay=100, ...)."""

    def __init__(self, xtal="8.0", program=None, **options):
        self.dir = tempfile.mkdtemp(prefix="varnok-board-")
        self.trace_file = os.path.join(self.dir, "trace.jsonl")
        args = [program or HC11SIM, "--xtal", xtal, "--trace", self.trace_file]
        for name, value in options.items():
            if value is not None:
                args += ["--" + name.replace("_", "-"), str(value)]
        self._log = open(os.path.join(self.dir, "log"), "w")
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._log)
        r, _, _ = select.select([self.process.stdout], [], [], WAIT)
        line = self.process.stdout.readline().decode().strip() if r else ""
        if not line:
            self.close()
            raise AssertionError("hc11sim did not say its line")
        self.path = line

    def command(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()

    def kill(self, sig=9):
        """Ends the board at once (the line hangs up)."""
        self.process.send_signal(sig)
        self.process.wait(timeout=WAIT)

    def close(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()
        self._log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def events(self, kind=None):
        """The trace so far, as dicts; only those of one event when given."""
        try:
            with open(self.trace_file) as f:
                lines = f.readlines()
        except FileNotFoundError:
            return []
        events = [json.loads(line) for line in lines if line.endswith("\n")]
        return [e for e in events if kind is None or e["event"] == kind]

    def wait_event(self, test, timeout=WAIT):
        """The first trace event for which test(event) holds, once written."""
        deadline = time.monotonic() + timeout
        while True:
            for e in self.events():
                if test(e):
                    return e
            if time.monotonic() > deadline:
                raise AssertionError("no such event; the trace:\n%s" % "\n".join(map(str, self.events())))
            time.sleep(0.05)


RELAY = os.environ.get("E2E_RELAY_BIN", os.path.join(os.getcwd(), "e2e_relay"))


class Relay:
    """The benchmarks' e2e_relay between a board's line and a pseudo-terminal
    of its own (`path`, for VARNOK_COMn), with its models of a serial
    adapter in `options` (["--board-ticks", "4"], ["--fifo"], ...). Its log
    has each byte as (monotonic ns, "out" or "in", byte, the PC's rate)."""

    def __init__(self, board_path, options=(), program=None):
        self.dir = tempfile.mkdtemp(prefix="varnok-relay-")
        self.log_file = os.path.join(self.dir, "relay.log")
        self.process = subprocess.Popen([program or RELAY] + list(options) + [board_path, self.log_file],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        r, _, _ = select.select([self.process.stdout], [], [], WAIT)
        self.path = self.process.stdout.readline().decode().strip() if r else ""
        if not self.path:
            self.close()
            raise AssertionError("e2e_relay did not start")

    def stop(self):
        """Ends the relay (closing its stdin); the log stays."""
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def bytes_log(self):
        log = []
        with open(self.log_file) as f:
            for line in f:
                if not line.endswith("\n"):
                    break  # the relay is still writing it
                t, direction, b, rate = line.split()
                log.append((int(t), direction, int(b, 16), int(rate)))
        return log


def cpu_seconds(pid):
    """User and system CPU time a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
