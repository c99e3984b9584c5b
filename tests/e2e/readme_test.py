"""Every varnok and hc11sim command line shown in README.md and
firmware/README.md, taken as varnok takes it and run: against hc11sim,
never against a real device (a line that names one gets the simulated
board's line instead). Each README's lines run from the folder its text
assumes: the project's top for README.md, firmware/ for firmware/README.md.
The install section's lines name the installed firmware: they run with the
project's firmware/ in its place (the install test checks that the installed
copies are the same files), and the lines after a `cp` of the installed
firmware into the working folder run from firmware/. Set-up commands
(usermod, apt-get, cmake, cp) and the scripts are not varnok or hc11sim lines
and are left to their own tests."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import HC11SIM, VARNOK, WAIT, Board, Term

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
READMES = [(os.path.join(TOP, "README.md"), TOP),
           (os.path.join(TOP, "firmware", "README.md"), os.path.join(TOP, "firmware"))]
CHAT_RATES = {"1200", "2400", "4800", "9600", "19200", "38400"}
LOAD_WAIT = 60
PROGRAMS = ("varnok", "build/varnok", "build/hc11sim")
INSTALLED_FIRMWARE = "/usr/local/share/varnok/firmware/"
FIRMWARE = os.path.join(TOP, "firmware")


def command_lines(path, cwd):
    """(line, words, folder) of each command in the README's indented code
    blocks whose program, after any VAR=value words, is varnok or hc11sim;
    installed firmware paths are taken from the project's firmware/."""
    found = []
    folder = cwd
    with open(path) as f:
        for line in f:
            if not line.startswith("    "):
                if line.strip():
                    folder = cwd
                continue
            words = shlex.split(line.strip())
            if words[:2] == ["cp", INSTALLED_FIRMWARE + "*.S19"]:
                folder = FIRMWARE
            while words and re.match(r"^[A-Z_0-9]+=", words[0]):
                words = words[1:]
            if words and words[0] in PROGRAMS:
                words = shlex.split(line.strip().replace(INSTALLED_FIRMWARE, FIRMWARE + "/"))
                found.append((line.strip(), words, folder))
    return found


def is_synopsis(words):
    """A usage synopsis: [optional] parts or a|b choices, not a command."""
    return any(c in w for w in words for c in "[]|")


class Switches:
    """A varnok line as varnok reads it: first two characters the switch,
    case-insensitive, the rest its value; the leftmost of two wins."""

    def __init__(self, args, cwd, test):
        self.values = {}
        self.cwd = cwd
        for arg in reversed(args):
            test.assertRegex(arg, r"^/[dDaAxXcCbBfFrRpPnNuUvVmM?]", "not a varnok switch: %r" % arg)
            self.values[arg[1].lower()] = arg[2:]
        boot, user = self.values.get("d"), self.values.get("a")
        # /r loads nothing and takes no file; every other line needs a boot file.
        test.assertEqual(bool(boot), "r" not in self.values, "a boot file, or /r")
        for name in filter(None, (boot, user, self.values.get("v"))):
            test.assertTrue(os.path.isfile(os.path.join(cwd, name)), "no file %s in %s" % (name, cwd))
        test.assertIn(self.values.get("x"), ("8.0", "4.9152"))
        # A /c value that starts with "/" is the device's path.
        self.device_path = self.values.get("c", "").startswith("/")
        if not self.device_path:
            test.assertIn(self.values.get("c", "1"), ("1", "2", "3", "4"))
        if "p" in self.values:
            test.assertIn(self.values["p"].upper(), ("RTS", "DTR", "RTS,DTR", "DTR,RTS"))
        if "b" in self.values:
            test.assertIn(self.values["b"], CHAT_RATES)

    def get(self, letter):
        return self.values.get(letter)

    def board_options(self, work):
        """The board the line is for: an 811E2 for VK_EE2, and for /r an
        EEPROM that holds EEHELLO, as a board does once the README's line
        before has programmed it. With /p the board resets as the line
        opens, so that this reset is surely the one /p drops (a
        pseudo-terminal has no modem lines to reset it again)."""
        options = {"reset_delay": 0} if "p" in self.values else {}
        if os.path.basename(self.get("d") or "").upper() == "VK_EE2.S19":
            options.update(variant="e2", memory="none")
        elif "r" in self.values:
            eeprom = os.path.join(work, "eeprom.s19")
            shutil.copy(os.path.join(FIRMWARE, "EEHELLO.S19"), eeprom)
            options["eeprom"] = eeprom
        elif "v" in self.values:
            # A /v line checks an EEPROM that holds its file.
            eeprom = os.path.join(work, "eeprom.s19")
            shutil.copy(os.path.join(self.cwd, self.values["v"]), eeprom)
            options["eeprom"] = eeprom
        return options

    def args_for(self, args, work):
        """The line's words, with /u's file in `work`: a README line must not
        write into the tree it runs from."""
        return [a[:2] + os.path.join(work, os.path.basename(a[2:])) if a[1:2] in "uU" else a for a in args]


class ReadmeLines(unittest.TestCase):
    def test_the_readmes_show_commands(self):
        for path, cwd in READMES:
            self.assertTrue(command_lines(path, cwd), path)

    def test_varnok_lines_parse_and_run_against_hc11sim(self):
        for path, top in READMES:
            for line, words, cwd in command_lines(path, top):
                env = [w for w in words if re.match(r"^[A-Z_0-9]+=", w)]
                program, args = words[len(env)], words[len(env) + 1:]
                if not program.endswith("varnok") or is_synopsis(args):
                    continue
                with self.subTest(readme=os.path.relpath(path, TOP), line=line):
                    self.run_varnok_line(Switches(args, cwd, self), args, cwd)

    def run_varnok_line(self, switches, args, cwd):
        com = "1" if switches.device_path else switches.get("c") or "1"
        work = tempfile.mkdtemp(prefix="varnok-readme-")
        self.addCleanup(shutil.rmtree, work, True)
        with Board(switches.get("x"), auto_normal=1500, **switches.board_options(work)) as board:
            if switches.device_path:  # the board's line in place of the device the line names
                args = ["/c" + board.path if a[:2].lower() == "/c" else a for a in args]
            if switches.get("n") is not None:
                self.run_hands_free(args, cwd, {"VARNOK_COM" + com: board.path})
                return
            t = Term(switches.args_for(args, work), cwd=cwd, env={"VARNOK_COM" + com: board.path})
            self.addCleanup(t.close)
            t.past_credits()
            if switches.get("p") is not None:
                # The user resets the board by hand once varnok has dropped
                # what came before its reset.
                t.wait_settled(" Reset your 68HC11 now with MODA & MODB connected to Ground ...", quiet=0.5)
                board.command("boot")
            if switches.get("c") is None:
                t.wait_for(" Downloading S-Records through COM port 1..2 : ")
                t.type("1")
            if switches.get("b"):
                s = t.wait_for("ChatMode", timeout=LOAD_WAIT)
                # The example greets once the board is reset into normal mode,
                # and the one in EEPROM once /r has started it.
                user = os.path.basename(switches.get("a") or "").upper()
                if user.startswith("HELLO") or switches.get("r") is not None:
                    s = t.wait_for("greets again.", timeout=LOAD_WAIT)
                t.keys("Escape")
            else:
                s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
                self.assertIn(" Sent $00" if switches.get("r") is not None else " Properly loaded", s.text())
                t.keys("Space")
            self.assertNotIn(" Error", s.text())
            self.assertEqual(t.wait_exit(), 0, t.screen().text())

    def run_hands_free(self, args, cwd, env):
        """A /n line with no terminal: it ends by itself, having loaded."""
        time.sleep(0.1)  # the board's power-up reset over before the line opens
        done = subprocess.run([VARNOK] + args, cwd=cwd, env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=LOAD_WAIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr.splitlines()[-1], r"^varnok: boot program .*: \d+ bytes at ")
        self.assertNotIn("Error", done.stderr)

    def test_hc11sim_lines_are_taken_with_every_option(self):
        for path, cwd in READMES:
            for line, words, _ in command_lines(path, cwd):
                if not words[0].endswith("hc11sim"):
                    continue
                with self.subTest(line=line):
                    self.run_hc11sim_line(words)

    def run_hc11sim_line(self, words):
        """The synopsis with every optional part filled in: hc11sim takes it
        and says its line."""
        work = tempfile.mkdtemp(prefix="varnok-readme-")
        filled = {"MS": "1000", "FILE": None}
        args = []
        for n, w in enumerate(words[1:]):
            w = w.strip("[]")
            if w in filled:
                w = filled[w] or os.path.join(work, "file%d" % n)
            args.append(w)
        p = subprocess.Popen([HC11SIM] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        try:
            first = p.stdout.readline().strip()
            self.assertTrue(first.startswith("/dev/pts/"), "%s: %r" % (args, first))
        finally:
            if p.poll() is None:
                p.stdin.write("quit\n")
                p.stdin.flush()
            self.assertEqual(p.wait(timeout=WAIT), 0)
            p.stdin.close()
            p.stdout.close()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
