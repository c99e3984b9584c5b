"""varnok among Linux tools, in whole runs in tmux 80x25: Ctrl-C ends a
run as ESC does wherever varnok reads keys of its own, /c takes the
device's path (a link such as /dev/serial/by-id/... too), a busy device
names the program that holds it, and /p's reset through the modem lines
leaves a run on a line without them (a pseudo-terminal) to the user's
reset."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import FIRMWARE, Board, Term

RESET_PROMPT = " Reset your 68HC11 now with MODA & MODB connected to Ground ..."
BOOT_LOADED = " Properly loaded:   256 bytes. Loaded boot-program is now executing ..."
ABORTED = "│ Error : %-69s│" % "Program was aborted just when the fun began !"
NO_DEVICE = "│ Error : %-69s│" % " No Serial device found !"
LOAD_WAIT = 60


class Run(unittest.TestCase):
    def varnok(self, args, env=None):
        t = Term(args, cwd=FIRMWARE, env=env)
        self.addCleanup(t.close)
        return t

    def scratch(self):
        work = tempfile.mkdtemp(prefix="varnok-linux-")
        self.addCleanup(shutil.rmtree, work, True)
        return work

    def check_usage_box(self, t, status, error_line):
        self.assertEqual(t.wait_exit(), status)
        s = t.screen()
        self.assertEqual(s.row(17), error_line, s.text())
        self.assertNotIn("Thanks", s)
        return s


class CtrlC(Run):
    """Ctrl-C outside chat mode: the usage box with the abort line, status 1.
    (In chat mode it is $03 for the board: run_target_test's chat mode.)"""

    def test_at_the_credits_the_help_pages_and_the_com_port_question(self):
        cases = [("the credits", [], None),
                 ("a help page", ["F1"], " Help-page 1  General Information"),
                 ("the COM-port question", ["Space"], " Downloading S-Records through COM port 1..2 : ")]
        for where, keys, shown in cases:
            with self.subTest(where):
                t = self.varnok(["/dVK_8MHZ.S19", "/x8.0"])
                t.wait_settled(" Press F1 for Help, Any other to continue ")
                t.keys(*keys)
                if shown:
                    t.wait_settled(shown)
                t.keys("C-c")
                self.check_usage_box(t, 1, ABORTED)

    def test_at_the_reset_prompt_and_in_the_boot_load(self):
        # A board that never resets by itself, and one that does.
        for where, options, shown in [("the reset prompt", {"reset_delay": 600000}, RESET_PROMPT),
                                      ("the boot load", {}, " Loading file VK_8MHZ.S19 started ...")]:
            with self.subTest(where), Board("8.0", **options) as board:
                t = self.varnok(["/dVK_8MHZ.S19", "/x8.0", "/c1"], env={"VARNOK_COM1": board.path})
                t.past_credits()
                t.wait_for(shown, timeout=LOAD_WAIT)
                t.keys("C-c")
                self.check_usage_box(t, 1, ABORTED)
                self.assertEqual([e for e in board.events("bootstrap") if e["end"] == "complete"], [])


class DevicePath(Run):
    def test_a_whole_load_through_a_link_to_the_device(self):
        # A link, as /dev/serial/by-id/ holds them; COM1's own device from
        # the environment is not there, so only the path can serve.
        link = os.path.join(self.scratch(), "usb-Board_Serial-if00-port0")
        with Board("8.0") as board:
            os.symlink(board.path, link)
            t = self.varnok(["/dVK_8MHZ.S19", "/x8.0", "/c" + link], env={"VARNOK_COM1": "/nonexistent-com1"})
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertIn(" Downloading S-Records through COM port 1..2 : 1", s)
            self.assertIn(" COM1: 1200 Baud, 8 Databits, 1 Stopbit, No parity", s)
            self.assertIn(BOOT_LOADED, s)
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 0)
            done = [e for e in board.events("bootstrap") if e["end"] == "complete"]
            self.assertEqual(len(done), 1)

    def test_a_path_that_cannot_serve_is_refused_with_the_reason(self):
        cases = [("/dev/varnok-no-such-device", "COM1 (/dev/varnok-no-such-device): no such device"),
                 ("/dev/null", "COM1 (/dev/null): not a serial device (not a terminal)")]
        for path, reason in cases:
            with self.subTest(path):
                t = self.varnok(["/dVK_8MHZ.S19", "/x8.0", "/c" + path])
                t.past_credits()
                s = self.check_usage_box(t, 2, NO_DEVICE)
                self.assertTrue(s.row(20).startswith(reason), s.text())

    def test_a_busy_device_names_the_program_that_holds_it(self):
        with Board("8.0") as board:
            # Another program with the line open and locked, as terminal
            # programs keep theirs.
            holder = subprocess.Popen(
                [sys.executable, "-c",
                 "import fcntl, os, sys, time\n"
                 "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                 "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                 "print('held', flush=True)\n"
                 "time.sleep(120)\n", board.path], stdout=subprocess.PIPE)
            self.addCleanup(holder.stdout.close)
            self.addCleanup(holder.wait)
            self.addCleanup(holder.kill)
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            with open("/proc/%d/comm" % holder.pid) as f:
                name = f.read().strip()
            t = self.varnok(["/dVK_8MHZ.S19", "/x8.0", "/c" + board.path])
            t.past_credits()
            s = self.check_usage_box(t, 2, NO_DEVICE)
            line = "COM1 (%s): busy: held by %s (pid %d); close that program first" % (board.path, name, holder.pid)
            end = s.find("[exit")[1]
            self.assertEqual("".join(s.row(r) for r in range(20, end)).rstrip(), line, s.text())


class ResetLines(Run):
    def test_a_line_without_modem_lines_waits_for_the_users_reset(self):
        # A pseudo-terminal has no modem lines: /p asks for the pulse, and
        # the bytes that came before it (hc11sim's reset as the line
        # opened) are dropped, so the run waits at the prompt for a reset
        # of the user's, and then loads as ever.
        with Board("8.0", reset_delay=0) as board:
            t = self.varnok(["/dVK_8MHZ.S19", "/x8.0", "/c1", "/pRTS,DTR"], env={"VARNOK_COM1": board.path})
            t.past_credits()
            t.wait_for(RESET_PROMPT, timeout=LOAD_WAIT)
            board.wait_event(lambda e: e["event"] == "reset")
            s = t.wait_settled(RESET_PROMPT, quiet=1.0)
            self.assertNotIn("Loading file", s)
            board.command("boot")
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertIn(BOOT_LOADED, s)
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
