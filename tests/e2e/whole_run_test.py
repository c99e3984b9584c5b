"""Whole runs of the real varnok against hc11sim in tmux 80x25: both crystals
through chat mode, a boot program alone, a boot program and a user program,
ESC at each point of the run, the wrong crystal switch; the exit status of
each."""

import os
import shutil
import signal
import tempfile
import time
import unittest

from harness import FIRMWARE, VARNOK, Board, Term, s19_file

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-demo.sh")

FAREWELL = ["┌────────────────────────┐", "│ Thanks ............... │",
            "│ .... Until next time ! │", "└────────────────────────┘"]
RESET_PROMPT = " Reset your 68HC11 now with MODA & MODB connected to Ground ..."
BOOT_LOADED = " Properly loaded:   256 bytes. Loaded boot-program is now executing ..."
ABORTED = "Program was aborted just when the fun began !"
LOAD_WAIT = 60  # a boot load at 1200 baud takes 2.3 s; leave room for a loaded machine


def s19_records(name):
    """(S1 records as (address, data), S9 entry) of a firmware file."""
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


def image_length(name):
    """Bytes of the fast load's image: entry, each block, the final 0."""
    records, _ = s19_records(name)
    return 2 + sum(3 + len(data) for _, data in records) + 1


def reset_vector(name, entry):
    """What the boot program sends back: the program's own reset vector when
    it brings one, else the entry."""
    memory = {}
    for address, data in s19_records(name)[0]:
        for i, b in enumerate(data):
            memory[address + i] = b
    if 0xFFFE in memory and 0xFFFF in memory:
        return (memory[0xFFFE] << 8) | memory[0xFFFF]
    return entry


class Run(unittest.TestCase):
    """varnok from the firmware folder with COM1 on a board."""

    def varnok(self, board, args):
        t = Term(args, cwd=FIRMWARE, env={"VARNOK_COM1": board.path})
        self.addCleanup(t.close)
        return t

    def assertShows(self, text, screen):
        self.assertIn(text, screen, "the screen:\n" + screen.text())

    def check_farewell(self, t, status):
        self.assertEqual(t.wait_exit(), status)
        s = t.screen()
        self.assertEqual([s.row(r)[:26] for r in range(1, 5)], FAREWELL)
        self.assertEqual(s.find("[exit"), (1, 10))

    def check_aborted(self, t):
        self.assertEqual(t.wait_exit(), 1)
        s = t.screen()
        self.assertIn("Error : " + ABORTED, s)
        self.assertNotIn("Thanks", s)

    def port_values(self, board, port, after_ms=0.0):
        return [e["value"] for e in board.events("port") if e["port"] == port and e["t_ms"] >= after_ms]

    def wait_port_changes(self, board, port, after_ms, changes=3):
        """Waits until the port has taken `changes` new values after a time."""
        board.wait_event(lambda e: len(set(self.port_values(board, port, after_ms))) >= changes,
                         timeout=LOAD_WAIT)


    def both_crystals_through_chat_mode(self, variant):
        """The demo's programs on each crystal: the bootstrap, the fast load,
        the program's banner in chat mode; returns the bootstrap events."""
        cases = [("8.0", "VK_8MHZ.S19", "HELLO.S19", "8 MHz"),
                 ("4.9152", "VK_49152.S19", "HELLO49.S19", "4.9152 MHz")]
        # An E-series ROM takes its 256 bytes and, with RAM to spare, ends
        # on the idle line after them.
        boot_end = "complete" if variant == "a" else "idle"
        bootstraps = []
        for xtal, boot, user, mhz in cases:
            with self.subTest(xtal=xtal), Board(xtal, variant=variant, auto_normal=1500) as board:
                t = self.varnok(board, ["/d" + boot, "/a" + user, "/x" + xtal, "/c1", "/b9600"])
                t.past_credits()
                t.wait_for(RESET_PROMPT)
                t.wait_for(BOOT_LOADED, timeout=LOAD_WAIT)
                _, entry = s19_records(user)
                note = "your User-program will then execute from entry: %04X" % reset_vector(user, entry)
                # The note stands while the closing beep sounds, then chat mode opens.
                t.wait_for(note, timeout=LOAD_WAIT)
                s = t.wait_for("ChatMode", timeout=LOAD_WAIT)
                self.assertIn(" ChatMode COM1: 9600 Baud, 8 Databits, 1 Stopbit, No parity ", s)

                # The program starts after the board's reset into normal mode
                # and greets; typed text comes back from it in upper case.
                # (While it greets, the program reads nothing: type after the greeting.)
                s = t.wait_for("greets again.", timeout=LOAD_WAIT)
                self.assertShows("HELLO from the 68HC11 at %s." % mhz, s)
                t.type("abc xyz!")
                s = t.wait_for("ABC XYZ!")
                self.assertNotIn("abc", s)
                t.keys("Escape")
                self.check_farewell(t, 0)

                boot_event = board.events("bootstrap")[0]
                self.assertEqual((boot_event["bytes"], boot_event["end"]), (256, boot_end))
                bootstraps.append(boot_event)
                first_load = board.events("reception")[0]
                self.assertEqual(first_load["bytes"], image_length(user))
                self.assertEqual(first_load["flagged"], 0)
                causes = [e["cause"] for e in board.events("reset")]
                self.assertIn("auto-normal", causes)
        return bootstraps


class FullRuns(Run):
    def test_both_crystals_through_chat_mode(self):
        self.both_crystals_through_chat_mode("a")

    def test_boot_program_alone(self):
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_LED.S19", "/x8.0", "/c1"])
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertIn(BOOT_LOADED, s)
            self.assertNotIn("User-program", s)
            # The running light on port B starts right after the bootstrap.
            done = board.events("bootstrap")[0]["t_ms"]
            self.wait_port_changes(board, "B", done)
            t.keys("Space")
            self.check_farewell(t, 0)

    def test_boot_and_user_program(self):
        with Board("4.9152", auto_normal=1000) as board:
            t = self.varnok(board, ["/dVK_49152.S19", "/aLED49.S19", "/x4.9152", "/c1"])
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertShows(" Properly loaded: %d Bytes" % (image_length("LED49.S19") - 1), s)
            self.assertShows("your User-program will then execute from entry: 8000", s)
            self.assertNotIn("ChatMode", s)
            # After the reset into normal mode the running light is on port A.
            reset = board.wait_event(lambda e: e["event"] == "reset" and e["cause"] == "auto-normal",
                                     timeout=LOAD_WAIT)
            self.wait_port_changes(board, "A", reset["t_ms"])
            t.keys("Enter")
            self.check_farewell(t, 0)


# Toggles port B between $55 and $AA, then a NOP filler: 300 bytes in all.
TOGGLE_B = bytes([0xCE, 0x10, 0x00, 0x86, 0x55, 0xA7, 0x04, 0x43, 0x18, 0xCE, 0xFF, 0xFF,
                  0x18, 0x09, 0x26, 0xFC, 0x20, 0xF3])


class ESeries(Run):
    """The same runs against an E9 board, whose boot ROM ends the load after
    four idle character times counted from the $FF."""

    def test_both_crystals_through_chat_mode(self):
        # All 256 bytes came in before the ROM's idle end: no gap of four
        # character times.
        self.both_crystals_through_chat_mode("e9")

    def test_boot_program_longer_than_255_bytes(self):
        work = tempfile.mkdtemp(prefix="varnok-whole-")
        self.addCleanup(shutil.rmtree, work, True)
        boot = s19_file(os.path.join(work, "LONG.S19"), TOGGLE_B + bytes([0x01] * (300 - len(TOGGLE_B))))
        with Board("8.0", variant="e9") as board:
            t = self.varnok(board, ["/d" + boot, "/aLED.S19", "/x8.0", "/c1"])
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertShows(" No user program loaded: the boot program is longer than 255 bytes.", s)
            self.assertNotIn("Properly loaded", s)
            self.assertNotIn("User program", s)
            # All 300 bytes and the baud-rate byte, then the program runs.
            done = board.wait_event(lambda e: e["event"] == "bootstrap", timeout=LOAD_WAIT)
            self.assertEqual((done["bytes"], done["end"]), (301, "idle"))
            self.wait_port_changes(board, "B", done["t_ms"], changes=2)
            t.keys("Space")
            self.check_farewell(t, 1)


class Escapes(Run):
    def test_esc_at_the_com_port_question(self):
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/x8.0"])
            t.past_credits()
            t.wait_for(" Downloading S-Records through COM port 1..2 : ")
            t.keys("Escape")
            self.check_aborted(t)
            self.assertEqual(board.events("line"), [])  # the line was never opened

    def test_esc_while_waiting_for_the_reset(self):
        with Board("8.0", reset_delay=600000) as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/x8.0", "/c1"])
            t.past_credits()
            t.wait_for(RESET_PROMPT)
            t.keys("Escape")
            self.check_aborted(t)

    def test_esc_during_the_boot_load(self):
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/x8.0", "/c1"])
            t.past_credits()
            t.wait_for(" Loading file VK_8MHZ.S19 started ...", timeout=LOAD_WAIT)
            t.keys("Escape")
            self.check_aborted(t)
            # The board's boot loader never got its 256 bytes.
            self.assertEqual([e for e in board.events("bootstrap") if e["end"] == "complete"], [])

    def test_esc_during_the_user_load(self):
        work = tempfile.mkdtemp(prefix="varnok-whole-")
        self.addCleanup(shutil.rmtree, work, True)
        # 16 KiB in external RAM: about 17 s at 9600 baud, time enough to stop it.
        big = s19_file(os.path.join(work, "BIG.S19"), bytes(i * 7 & 0xFF for i in range(16384)),
                       address=0x2000, entry=0x2000)
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/a" + big, "/x8.0", "/c1", "/b9600"])
            t.past_credits()
            t.wait_for(" Loading file %s started ........" % big, timeout=LOAD_WAIT)
            t.keys("Escape")
            self.check_aborted(t)
            # The board got part of the image only.
            got = board.wait_event(lambda e: e["event"] == "reception")["bytes"]
            self.assertLess(got, 16384)

    def test_wrong_crystal_switch(self):
        # A 4.9152 MHz bootstrap rate against an 8 MHz board: the echoes come
        # back garbled and the loader says so; no chat mode follows.
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/x4.9152", "/c1", "/b9600"])
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertRegex(s.text(), r" Error (loading Download program at byte +\d+ send<[0-9A-F]{2}> "
                                       r"received<[0-9A-F]{2}>|Timeout reading byte +\d+)")
            self.assertNotIn("Properly loaded", s)
            self.assertNotIn("ChatMode", s)
            t.keys("Space")
            self.check_farewell(t, 1)


class Demo(Run):
    """scripts/run-demo.sh, the README's demo once the build is done."""

    def demo(self):
        t = Term([DEMO], program="bash", record_stty=True,
                 env={"VARNOK_BUILD": os.path.dirname(os.path.abspath(VARNOK))})
        self.addCleanup(t.close)
        return t

    def board_of(self, t):
        """The hc11sim the demo started (the script is the pane's program)."""
        script = t.pid()
        with open("/proc/%d/task/%d/children" % (script, script)) as f:
            for child in f.read().split():
                if os.path.basename(os.readlink("/proc/%s/exe" % child)) == "hc11sim":
                    return int(child)
        self.fail("no hc11sim under the demo script")

    def assertGone(self, pid):
        deadline = time.monotonic() + 5
        while os.path.exists("/proc/%d" % pid):
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    break  # ended; only its parent has not looked yet
            self.assertLess(time.monotonic(), deadline, "hc11sim still runs")
            time.sleep(0.05)

    def test_the_whole_mission(self):
        t = self.demo()
        t.past_credits()
        t.wait_for(RESET_PROMPT)
        t.wait_for(BOOT_LOADED, timeout=LOAD_WAIT)
        t.wait_for("your User-program will then execute from entry:", timeout=LOAD_WAIT)
        s = t.wait_for("greets again.", timeout=LOAD_WAIT)
        self.assertShows(" ChatMode COM1: 9600 Baud, 8 Databits, 1 Stopbit, No parity ", s)
        self.assertShows("HELLO from the 68HC11 at 8 MHz.", s)
        board = self.board_of(t)
        t.type("hello, board")
        t.wait_for("HELLO, BOARD")
        t.keys("Escape")
        self.check_farewell(t, 0)
        self.assertGone(board)
        stty_before, stty_after = t.stty()
        self.assertEqual(stty_after, stty_before)

    def test_a_signal_to_the_demo_ends_both(self):
        t = self.demo()
        t.past_credits()
        t.wait_for(RESET_PROMPT)
        board = self.board_of(t)
        os.kill(t.pid(), signal.SIGTERM)
        self.assertEqual(t.wait_exit(), 128 + signal.SIGTERM)
        self.assertGone(board)
        self.assertFalse(t.alternate_screen())
        stty_before, stty_after = t.stty()
        self.assertEqual(stty_after, stty_before)


if __name__ == "__main__":
    unittest.main()
