"""Robustness of the real varnok in tmux 80x25: SIGTERM, SIGINT and SIGHUP at
each stage of a run, a board that dies in the middle of a load, and a 64 KiB
burst in chat mode at 38400 baud."""

import os
import shutil
import signal
import tempfile
import termios
import time
import unittest

from harness import FIRMWARE, Board, Target, Term, cpu_seconds, s19_file

RESET_PROMPT = " Reset your 68HC11 now with MODA & MODB connected to Ground ..."
LOAD_WAIT = 60


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnok-robust-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        s19_file(os.path.join(self.dir, "boot.s19"), bytes(range(0x80, 0x80 + 40)))

    def varnok(self, args, com_path, **options):
        t = Term(args, cwd=self.dir, env={"VARNOK_COM1": com_path}, **options)
        self.addCleanup(t.close)
        return t


class Signals(Work):
    """A signal from outside at each stage: the terminal's modes come back
    exactly, the alternate screen is left, the cursor shows, the line's
    settings are put back, and the status is 128 + the signal."""

    # stage, target kind, what shows once the stage is reached, keys before
    STAGES = [
        ("credits", "silent", " Press F1 for Help, Any other to continue "),
        ("waiting for the reset", "silent", RESET_PROMPT),
        ("mid-load", "boot", " Loading file boot.s19 started ..."),
        ("chat", "boot", " ChatMode COM1: 9600 Baud"),
    ]

    def line_settings(self, target):
        return termios.tcgetattr(target.slave)

    def set_unusual_line(self, target):
        """Settings varnok must change (rate, stop bits, parity), so that
        putting them back is seen."""
        attrs = termios.tcgetattr(target.slave)
        attrs[2] |= termios.CSTOPB | termios.PARENB
        attrs[4] = attrs[5] = termios.B2400
        termios.tcsetattr(target.slave, termios.TCSANOW, attrs)
        return termios.tcgetattr(target.slave)

    def check_signal(self, sig):
        for stage, kind, shows in self.STAGES:
            with self.subTest(stage=stage), Target(silent=kind == "silent") as target:
                before = self.set_unusual_line(target)
                t = self.varnok(["/dboot.s19", "/x8.0", "/c1", "/b9600"], target.path, record_stty=True)
                if stage != "credits":
                    t.past_credits()
                t.wait_for(shows, timeout=LOAD_WAIT)
                self.assertTrue(t.alternate_screen())
                during = t.stty_now()
                if stage == "credits":
                    self.assertEqual(self.line_settings(target), before)  # not opened yet
                else:
                    self.assertNotEqual(self.line_settings(target), before)
                if stage == "mid-load":
                    self.assertNotIn("Properly loaded", t.screen())

                os.kill(t.pid(), sig)
                self.assertEqual(t.wait_exit(), 128 + sig)
                stty_before, stty_after = t.stty()
                self.assertNotEqual(during, stty_before)  # so that coming back means something
                self.assertEqual(stty_after, stty_before)
                self.assertFalse(t.alternate_screen())
                self.assertTrue(t.cursor()[0], "the cursor stays hidden")
                self.assertEqual(self.line_settings(target), before)

    def test_sigterm(self):
        self.check_signal(signal.SIGTERM)

    def test_sigint(self):
        self.check_signal(signal.SIGINT)

    def test_sighup(self):
        self.check_signal(signal.SIGHUP)


class DeadBoard(Work):
    """hc11sim killed during a load or in chat mode: the line hangs up, and
    varnok ends at once with the screen restored, one line naming the device
    that went away, and status 3; no time-out on a byte behind the counter,
    no wait for a key. Killed after the loads, at the last key: nothing
    changes."""

    def test_board_killed_mid_load_and_in_chat_mode(self):
        big = s19_file(os.path.join(self.dir, "big.s19"), bytes(i * 13 & 0xFF for i in range(16384)),
                       address=0x2000, entry=0x2000)
        # stage, switches beyond the common ones (/f: the 16 KiB on to chat mode in 2 s), what shows
        cases = [("boot load", [], " Loading file VK_8MHZ.S19 started ..."),
                 ("user load", [], " Loading file %s started ........" % big),
                 ("chat mode", ["/f"], " ChatMode COM1: 9600 Baud")]
        for stage, more, shows in cases:
            with self.subTest(stage=stage), Board("8.0") as board:
                t = Term(["/dVK_8MHZ.S19", "/a" + big, "/x8.0", "/c1", "/b9600"] + more, cwd=FIRMWARE,
                         env={"VARNOK_COM1": board.path})
                self.addCleanup(t.close)
                t.past_credits()
                t.wait_for(shows, timeout=LOAD_WAIT)
                time.sleep(0.3)
                board.kill()
                self.assertEqual(t.wait_exit(timeout=10), 3, t.screen().text())
                s = t.screen()
                gone = "COM1 (%s) went away: the serial device hung up" % board.path
                line = s.text().replace("\n", "")
                self.assertIn(gone, line, s.text())
                self.assertIn("varnok: boot program VK_8MHZ.S19", line, "the run's one line says it")
                self.assertNotIn("Error Timeout", s)
                self.assertFalse(t.alternate_screen())

    def test_board_killed_after_the_load_leaves_the_outcome(self):
        # Once the loads are done the line is no longer needed: the last
        # key is waited for as ever, and the status is the loads'.
        with Board("8.0") as board:
            t = Term(["/dVK_8MHZ.S19", "/x8.0", "/c1"], cwd=FIRMWARE, env={"VARNOK_COM1": board.path})
            self.addCleanup(t.close)
            t.past_credits()
            t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            board.kill()
            time.sleep(0.5)
            self.assertIsNone(t.status(), t.screen().text())
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 0)
            self.assertNotIn("went away", t.screen())


class ChatBurst(Work):
    """64 KiB sent in chat mode at the pace of a 38400 baud line: every byte
    reaches the window, in order, and the receive queue never overflows."""

    RATE = 3840  # bytes per second: 10 bits a character at 38400 baud
    COLUMNS, ROWS = 76, 19  # the chat window's interior

    @staticmethod
    def burst(size=65536):
        # Numbers in a row never repeat a stretch of text, so a byte lost or
        # doubled anywhere moves everything that follows.
        text = "".join("%d;" % i for i in range(size)).encode()[:size]
        return text

    def send_paced(self, target, data):
        start = time.monotonic()
        sent = 0
        while sent < len(data):
            due = min(len(data), int((time.monotonic() - start) * self.RATE) + 16)
            if due > sent:
                target.send(data[sent:due])
                sent = due
            time.sleep(0.004)
        return time.monotonic() - start

    def test_64_kib_at_38400_baud(self):
        data = self.burst()
        with Target() as target:
            t = self.varnok(["/dboot.s19", "/x4.9152", "/c1", "/b38400"], target.path)
            t.past_credits()
            t.wait_for(" ChatMode COM1: 38400 Baud", timeout=LOAD_WAIT)
            self.assertEqual(target.speed(), termios.B38400)
            self.send_paced(target, data)

            lines = [data[i:i + self.COLUMNS].decode() for i in range(0, len(data), self.COLUMNS)]
            self.assertNotEqual(len(data) % self.COLUMNS, 0)  # no scroll after the last byte
            last_rows = [line.ljust(self.COLUMNS) for line in lines[-self.ROWS:]]
            s = t.wait_for(lambda s: s.row(22)[2:2 + self.COLUMNS] == last_rows[-1], timeout=30)
            shown = [s.row(r)[2:2 + self.COLUMNS] for r in range(4, 4 + self.ROWS)]
            self.assertEqual(shown, last_rows)
            self.assertNotIn("Buffer full !", s)
            t.keys("Escape")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
