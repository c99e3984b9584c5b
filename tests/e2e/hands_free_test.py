"""What a run leaves on stderr once its screen is gone, and hands-free runs
(/n) with no terminal at all: a whole load, the relay of /b between the line
and stdin/stdout, a board that never resets, the usage of /?."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import FIRMWARE, VARNOK, Board, Target, Term, s19_records, user_load_bytes

LOAD_WAIT = 60
BOOT_PART = r"boot program VK_8MHZ\.S19: 256 bytes at 1200 baud in \d+\.\d s"
# What the fast load says it sent: the image but its closing 0.
HELLO_BYTES = len(user_load_bytes(os.path.join(FIRMWARE, "HELLO.S19"))) - 1
USER_PART = r"user program HELLO\.S19: %d bytes at 9600 baud in \d+\.\d s" % HELLO_BYTES
WHOLE_LOAD = "varnok: %s; %s; entry 8000" % (BOOT_PART, USER_PART)
LOAD_ARGS = ["/dVK_8MHZ.S19", "/aHELLO.S19", "/x8.0", "/c1"]


def scratch(test):
    work = tempfile.mkdtemp(prefix="varnok-outcome-")
    test.addCleanup(shutil.rmtree, work, True)
    return work


def stderr_into(path, args, **term):
    """varnok in a terminal, its stderr into a file."""
    return Term(["-c", '"$0" "$@" 2>%s' % path, VARNOK] + args, program="bash", **term)


class Outcome(unittest.TestCase):
    """The line on stderr of a run on the screen."""

    def test_a_good_load(self):
        err = os.path.join(scratch(self), "err")
        with Board(xtal="8.0", auto_normal=1500) as board, \
                stderr_into(err, LOAD_ARGS, cwd=FIRMWARE, env={"VARNOK_COM1": board.path}) as t:
            t.past_credits()
            t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 0)
            # The farewell box as ever, the prompt on row 10.
            self.assertEqual(t.screen().find("[exit"), (1, 10))
        with open(err) as f:
            self.assertRegex(f.read(), "^%s\n$" % WHOLE_LOAD)

    def test_a_bad_checksum_on_line_2(self):
        work = scratch(self)
        shutil.copy(os.path.join(FIRMWARE, "VK_8MHZ.S19"), work)
        with open(os.path.join(FIRMWARE, "HELLO.S19")) as f:
            lines = f.read().splitlines(True)
        lines[1] = lines[1][:-3] + ("00" if lines[1][-3:-1] != "00" else "01") + "\n"
        with open(os.path.join(work, "BAD.S19"), "w") as f:
            f.write("".join(lines))
        err = os.path.join(work, "err")
        with Target(silent=True) as target, \
                stderr_into(err, ["/dVK_8MHZ.S19", "/aBAD.S19", "/x8.0", "/c1"], cwd=work,
                            env={"VARNOK_COM1": target.path}) as t:
            t.past_credits()
            s = t.wait_for(" Press any key to quit ")
            shown = s.find(" Error in file BAD.S19 line 2: ")
            self.assertIsNotNone(shown, s.text())
            window_line = s.row(shown[1])[shown[0]:].split("║")[0].strip()
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 1)
        with open(err) as f:
            self.assertEqual(f.read(), "varnok: %s\n" % window_line)
        self.assertIn("checksum", window_line)

    def test_a_device_that_is_not_there(self):
        work = scratch(self)
        err = os.path.join(work, "err")
        with stderr_into(err, LOAD_ARGS, cwd=FIRMWARE, env={"VARNOK_COM1": "/dev/nonexistent-com1"}) as t:
            t.past_credits()
            self.assertEqual(t.wait_exit(), 2)
            self.assertIn("Error :  No Serial device found !", t.screen())
        with open(err) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("COM1 (/dev/nonexistent-com1): "), lines)
        self.assertEqual(lines[1], "varnok: No Serial device found !")

    def test_on_the_terminal_it_stands_under_the_box(self):
        """stderr on the terminal: the line in the empty rows under the usage
        box, the prompt where it always comes back."""
        with Term(["/dVK_8MHZ.S19", "/x8.0", "/b300"], cwd=FIRMWARE) as t:
            t.past_credits()
            self.assertEqual(t.wait_exit(), 2)
            s = t.screen()
            self.assertEqual(s.row(19).rstrip(), "varnok: Unknown chat baudrate specified !")
            self.assertEqual(s.find("[exit"), (1, 20))


def powered_board(**options):
    """hc11sim, its power-up over: a break from its power-up reset still on
    the wire when the line opens reaches varnok as a reset of its own, half a
    second before the line-open reset (a board reset twice)."""
    board = Board(xtal="8.0", auto_normal=1500, **options)
    time.sleep(0.1)
    return board


class HandsFree(unittest.TestCase):
    """/n with stdin, stdout and stderr files or pipes."""

    def run_varnok(self, args, env, stdin=subprocess.DEVNULL, shell_input=None, cwd=FIRMWARE):
        command = [VARNOK] + args
        if shell_input:  # a pipe from a shell command into varnok
            command = ["bash", "-c", '%s | "$0" "$@"' % shell_input, VARNOK] + args
        return subprocess.run(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=cwd, env=dict(os.environ, **env), timeout=LOAD_WAIT)

    def test_a_whole_run_with_no_terminal(self):
        dump = os.path.join(scratch(self), "dump.bin")
        with powered_board(dump=dump) as board:
            done = self.run_varnok(["/n"] + LOAD_ARGS, {"VARNOK_COM1": board.path})
            events = board.events()
            board.close()  # writes the dump
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, b"")
        err = done.stderr.decode().splitlines()
        self.assertNotIn("\x1b", done.stderr.decode())
        # A line per stage, then the outcome.
        self.assertRegex(err[0], r"^varnok: waiting up to 30 s for the board's reset on COM1 \(/dev/")
        self.assertEqual(err[1:3], ["varnok: boot program VK_8MHZ.S19: 256 bytes at 1200 baud",
                                    "varnok: user program HELLO.S19: %d bytes at 9600 baud" % HELLO_BYTES])
        self.assertRegex(err[-1], "^%s$" % WHOLE_LOAD)
        self.assertEqual([e["bytes"] for e in events if e["event"] == "bootstrap"], [256])
        with open(dump, "rb") as f:
            memory = f.read()
        for address, data in s19_records("HELLO.S19")[0]:
            self.assertEqual(memory[address:address + len(data)], data, "record at %04X" % address)

    def test_chat_is_a_relay_until_stdin_ends(self):
        with powered_board() as board:
            # The greeting comes some 4 s in; the keys after it come back in
            # upper case; then stdin ends.
            done = self.run_varnok(["/n"] + LOAD_ARGS + ["/b9600"], {"VARNOK_COM1": board.path},
                                   shell_input="(sleep 7; printf 'abc'; sleep 1)")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"HELLO from the 68HC11 at 8 MHz.", done.stdout)
        self.assertIn(b"ABC", done.stdout)
        self.assertNotIn(b"\x1b", done.stdout)
        self.assertRegex(done.stderr.decode().splitlines()[-1], "^%s$" % WHOLE_LOAD)

    def test_with_stdin_stdout_and_stderr_closed(self):
        """Closed descriptors are not taken for the line (nor the line for
        stdin): the relay of /b ends at once, as at the end of a file."""
        with powered_board() as board:
            done = subprocess.run(["bash", "-c", '"$0" "$@" <&- >&- 2>&-', VARNOK, "/n"] + LOAD_ARGS + ["/b9600"],
                                  cwd=FIRMWARE, env=dict(os.environ, VARNOK_COM1=board.path), timeout=LOAD_WAIT)
            self.assertEqual(done.returncode, 0)
            self.assertEqual([e["bytes"] for e in board.events() if e["event"] == "bootstrap"], [256])

    def test_a_signal_in_a_load_says_how_far_it_came(self):
        with powered_board() as board:
            p = subprocess.Popen([VARNOK, "/n"] + LOAD_ARGS, cwd=FIRMWARE, env=dict(os.environ, VARNOK_COM1=board.path),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                p.stderr.readline()  # the wait for the reset
                self.assertEqual(p.stderr.readline(), "varnok: boot program VK_8MHZ.S19: 256 bytes at 1200 baud\n")
                time.sleep(0.5)  # some 60 bytes at 1200 baud
                p.terminate()
                out, err = p.communicate(timeout=LOAD_WAIT)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.communicate()
        self.assertEqual(p.returncode, -15)
        self.assertEqual(out, "")
        m = re.match(r"^varnok: boot program VK_8MHZ\.S19: stopped at byte (\d+) of 256\n$", err)
        self.assertIsNotNone(m, err)
        self.assertTrue(0 < int(m.group(1)) < 256, err)

    def test_a_board_that_never_resets(self):
        with Target(silent=True) as target:
            done = self.run_varnok(["/n3"] + LOAD_ARGS, {"VARNOK_COM1": target.path})
        self.assertEqual(done.returncode, 4)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(done.stderr.decode().splitlines()[-1],
                         "varnok: no reset from the board within 3 s on COM1 (%s): "
                         "is it reset in bootstrap mode, MODA and MODB at ground?" % target.path)

    def test_usage_and_its_errors(self):
        done = self.run_varnok(["/n", "/?"], {})
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertIn(b"/n[SECONDS]", done.stdout)
        self.assertNotIn(b"\x1b", done.stdout)
        cases = [(["/n", "/x8.0"], "varnok: Boot file required !"),
                 (["/nx", "/dVK_8MHZ.S19", "/x8.0"], "varnok: Unknown hands-free reset wait specified in /N !"),
                 (["/n0", "/dVK_8MHZ.S19", "/x8.0"], "varnok: Unknown hands-free reset wait specified in /N !")]
        for args, line in cases:
            done = self.run_varnok(args, {})
            self.assertEqual((done.returncode, done.stdout, done.stderr.decode()), (2, b"", line + "\n"), args)

    def test_progress_on_a_terminal(self):
        with Board(xtal="8.0", auto_normal=1500) as board, \
                Term(["/n"] + LOAD_ARGS, cwd=FIRMWARE, env={"VARNOK_COM1": board.path}) as t:
            s = t.wait_for(lambda s: re.search(r"varnok: boot program VK_8MHZ\.S19: \d+/256 bytes, \d+ %, "
                                               r"\d+\.\d s left", s.text()), timeout=LOAD_WAIT)
            self.assertFalse(t.alternate_screen())
            self.assertEqual(t.wait_exit(timeout=LOAD_WAIT), 0)
            s = t.screen()
            # The progress line gave way to the outcome: nothing else is left.
            self.assertRegex(s.row(1) + s.row(2), "^%s" % WHOLE_LOAD)
            self.assertNotIn("left", s.text())


if __name__ == "__main__":
    unittest.main()
