"""The usage box and its error line for every message of the command line,
the COM-port question and a missing serial device, with the exit status."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import VARNOK, Term

TOP = "┌" + "─" * 78 + "┐"
BOTTOM = "└" + "─" * 78 + "┘"
USAGE = "│ Usage: VARNOK /dVARNOK.S19 /aLED.S19 /x8.0 [/c1] [/b9600] [/?]               │"
ABORT = "Program was aborted just when the fun began !"

LONG_68 = "n" * 50  # "Can't open file " + 50 + " !" is 68 characters
LONG_69 = "n" * 51
LONG_300 = "n" * 300


def error_line(text):
    """The error line for a message, or the message itself when it is
    already written out as the whole line."""
    if text.startswith("│"):
        return text
    return "│ Error : %-69s│" % text[:68]


# Argument lists (files relative to a directory holding boot.s19 and the
# folder sub) and the error each ends with; None is the box alone.
CASES = [
    ([], "Boot file and X-tal frequency required (/X8.0 /X4.9152) !"),
    (["/dboot.s19"], "X-tal frequency required (/X8.0 or /X4.9152) !"),
    (["/x8.0"], "Boot file required !"),
    (["/Q", "word", "/x8.0"], "Boot file required !"),
    (["/dmissing.s19", "/x8.0"], "Can't open file missing.s19 !"),
    (["/DBOOT.S19", "/x8.0"], "Can't open file BOOT.S19 !"),
    (["/dsub", "/x8.0"], "Can't open file sub !"),
    (["/dmissing.s19", "/dboot.s19", "/x8.0"], "Can't open file missing.s19 !"),
    (["/d", "/x8.0"], "No filename specified in argument /D !"),
    (["/dboot.s19", "/A", "/x8.0"], "No filename specified in argument /A !"),
    (["/dboot.s19", "/amissing.s19", "/x8.0"], "Can't open file missing.s19 !"),
    (["/dboot.s19", "/x8"], "Unknown or Unusable X-tal frequency specified !"),
    (["/dboot.s19", "/X8.00"], "Unknown or Unusable X-tal frequency specified !"),
    (["/dboot.s19", "/X"], "Unknown or Unusable X-tal frequency specified !"),
    (["/dboot.s19", "/x8.0", "/b300"], "Unknown chat baudrate specified !"),
    (["/dboot.s19", "/x8.0", "/B"], " No chat baudrate specified !"),
    (["/dboot.s19", "/x8.0", "/c"], " No comport specified !"),
    (["/dboot.s19", "/x8.0", "/c0"], "Illegal comport value specified !"),
    (["/dboot.s19", "/x8.0", "/C5"], "Illegal comport value specified !"),
    (["/dboot.s19", "/x8.0", "/CX"], "Illegal comport value specified !"),
    # The rightmost error is the one shown.
    (["/dmissing.s19", "/x8", "/c9"], "Illegal comport value specified !"),
    (["/c9", "/x8", "/dmissing.s19"], "Can't open file missing.s19 !"),
    # A /fRATE the SCI cannot make names the nearest rates at the crystal,
    # and is looked at after everything else.
    (["/dboot.s19", "/x8.0", "/f100000"], "Unusable /f rate: the nearest at 8 MHz are 62500 and 125000 !"),
    (["/dboot.s19", "/x4.9152", "/f125000"], "Unusable /f rate: the nearest at 4.9152 MHz is 76800 !"),
    (["/dboot.s19", "/x8.0", "/c9", "/f100000"], "Illegal comport value specified !"),
    (["/dboot.s19", "/x8.0", "/?", "/f100000"], None),
    # /? shows the box alone unless an argument to its right is wrong.
    (["/?"], None),
    (["/dmissing.s19", "/c9", "/?"], None),
    (["/?", "/c9"], "Illegal comport value specified !"),
    (["/?", "/dmissing.s19"], "Can't open file missing.s19 !"),
    # /r loads nothing: no boot file is asked for, and none may be named.
    # Its clash comes after the switches' own errors, before the crystal.
    (["/r"], "X-tal frequency required (/X8.0 or /X4.9152) !"),
    (["/r", "/dboot.s19", "/x8.0"], "/R and /D do not go together: /R loads nothing !"),
    (["/x8.0", "/aboot.s19", "/R"], "/R and /A do not go together: /R loads nothing !"),
    (["/r", "/dboot.s19"], "/R and /D do not go together: /R loads nothing !"),
    (["/r", "/dboot.s19", "/c9"], "Illegal comport value specified !"),
    # /r sends no load, fast or not: any /f with it, a malformed one too.
    (["/r", "/f", "/x8.0"], "/R and /F do not go together: /R loads nothing !"),
    (["/F62500", "/x4.9152", "/r"], "/R and /F do not go together: /R loads nothing !"),
    (["/r", "/fnonsense", "/x8.0"], "/R and /F do not go together: /R loads nothing !"),
    (["/r", "/f100000"], "/R and /F do not go together: /R loads nothing !"),
    # /p names RTS or DTR for RESET and, after a comma, the other for MODA/MODB.
    (["/dboot.s19", "/x8.0", "/p"], " No reset line specified !"),
    (["/dboot.s19", "/x8.0", "/pCTS"], "Unknown reset line: /pRTS, /pDTR, /pRTS,DTR or /pDTR,RTS !"),
    (["/dboot.s19", "/x8.0", "/prts,rts"], "Unknown reset line: /pRTS, /pDTR, /pRTS,DTR or /pDTR,RTS !"),
    (["/dboot.s19", "/x8.0", "/pRTS,"], "Unknown reset line: /pRTS, /pDTR, /pRTS,DTR or /pDTR,RTS !"),
    (["/dboot.s19", "/x8.0", "/pDTRX"], "Unknown reset line: /pRTS, /pDTR, /pRTS,DTR or /pDTR,RTS !"),
    # --help and -h print the plain usage (PlainUsage); no other word does.
    (["--HELP", "-help", "/x8.0"], "Boot file required !"),
    # The error line shows 68 characters at most: whole at 68, cut at 69.
    (["/d" + LONG_68, "/x8.0"], "│ Error : Can't open file %s ! │" % LONG_68),
    (["/d" + LONG_69, "/x8.0"], "│ Error : Can't open file %s  │" % LONG_69),
    (["/d" + LONG_300, "/x8.0"], "│ Error : Can't open file %s │" % LONG_300[:52]),
]


def file_reason(text):
    """The line on stderr after a "Can't open file" box: the whole name and
    why (the cases' files are missing, but for the folder sub)."""
    m = re.search(r"Can't open file (\S+)", text)
    if not m:
        return None
    name = m.group(1)
    if name.startswith("n" * 50):
        name = {50: LONG_68, 51: LONG_69}.get(len(name), LONG_300)
    why = "a directory, not a file" if name == "sub" else "no such file"
    return name + ": " + why


def run_case(case, cwd):
    args, _ = case
    with Term(args, cwd=cwd) as t:
        t.past_credits()
        status = t.wait_exit()
        return status, t.screen()


class UsageBox(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnok-usage-")
        with open(os.path.join(self.dir, "boot.s19"), "w") as f:
            f.write("S9030000FC\n")
        os.mkdir(os.path.join(self.dir, "sub"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check_box(self, s, text, label):
        self.assertEqual(s.row(1), TOP, label)
        self.assertEqual(s.row(5), USAGE, label)
        self.assertIn("the varnok developers", s.row(2), label)
        self.assertEqual(s.row(16), "│" + " " * 78 + "│", label)
        if text is None:
            self.assertEqual(s.row(17), BOTTOM, label)
            self.assertEqual(s.find("[exit"), (1, 19), label)
        else:
            self.assertEqual(s.row(17), error_line(text), label)
            self.assertEqual(s.row(18), BOTTOM, label)
            # A file that cannot be opened: after the box one line says why.
            reason = file_reason(text)
            rows = 0
            if reason:
                self.assertEqual(s.row(20).rstrip(), reason[:80], label)
                rows = (len(reason) + 79) // 80
            self.assertEqual(s.find("[exit"), (1, 20 + rows), label)
        self.assertEqual(s.attr(1, 1), 0x1F, label)
        self.assertEqual(s.attr(40, 17), 0x1F, label)

    def test_messages_of_the_command_line(self):
        with ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(lambda c: run_case(c, self.dir), CASES))
        for (args, text), (status, s) in zip(CASES, results):
            label = " ".join(args)[:60]
            with self.subTest(args=label):
                self.assertEqual(status, 0 if text is None else 2, label)
                self.check_box(s, text, label)

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_unreadable_file(self):
        path = os.path.join(self.dir, "locked.s19")
        shutil.copy(os.path.join(self.dir, "boot.s19"), path)
        os.chmod(path, 0)
        status, s = run_case((["/dlocked.s19", "/x8.0"], None), self.dir)
        self.assertEqual(status, 2)
        self.assertEqual(s.row(17), error_line("Can't open file locked.s19 !"))
        self.assertEqual(s.row(20).rstrip(), "locked.s19: permission denied")


class Version(unittest.TestCase):
    def test_one_line_and_no_screen(self):
        # Among other arguments, before the credits: the line is all there is.
        with Term(["/dmissing.s19", "--version", "/c9"]) as t:
            self.assertEqual(t.wait_exit(), 0)
            s = t.screen()
            self.assertEqual(s.row(1).rstrip(), "varnok " + os.environ["VARNOK_VERSION"])
            self.assertEqual(s.row(2).rstrip(), "[exit 0]")
            self.assertEqual(s.text().strip().count("\n"), 1)


class PlainUsage(unittest.TestCase):
    """--help and -h: the usage as plain text on stdout and status 0 at once,
    before the full screen, wherever stdout and stdin lead."""

    # What the text must name: the synopsis, each switch of the usage box
    # and /f, /r, /p, the Linux words, the manual page.
    NAMES = ["Usage: varnok /dBOOT.S19 [/aUSER.S19] /x8.0|/x4.9152 [/cN|/cPATH] [/bRATE]\n"
             "              [/f[RATE]] [/pLINE[,LINE]] [/n[SECONDS]] [/?]",
             "       varnok /r /x8.0|/x4.9152 [/cN|/cPATH] [/bRATE] [/pLINE[,LINE]]",
             "       varnok --help | -h | --version",
             "  /dFILE ", "  /aFILE ", "  /x8.0, /x4.9152 ", "  /cN, /cPATH ", "  /bRATE ", "  /f, /fRATE ", "  /r ",
             "  /pLINE[,LINE] ", "  /? ", "  --help, -h ", "  --version ", "varnok(1)"]

    def check_text(self, lines, label):
        text = "\n".join(lines)
        self.assertTrue(lines[0].startswith("varnok %s " % os.environ["VARNOK_VERSION"]), label)
        for name in self.NAMES:
            self.assertIn(name, text, label)
        self.assertTrue(all(len(line) <= 80 for line in lines), label)
        self.assertNotIn("C R E D I T S", text, label)

    def test_in_a_terminal_into_a_pipe_and_from_dev_null(self):
        # bash with pipefail, so that the status is varnok's own.
        cases = [("a terminal", ["--help"]),
                 ("a bad switch beside it", ["-h", "/c9", "/dmissing.s19"]),
                 ("a pipe", ["-c", 'set -o pipefail; "$0" --help | cat', VARNOK]),
                 ("stdin from /dev/null", ["-c", '"$0" -h < /dev/null', VARNOK])]
        for label, args in cases:
            with self.subTest(label), Term(args, program="bash" if args[0] == "-c" else None) as t:
                # Nothing waits for a key: the program ends by itself.
                self.assertEqual(t.wait_exit(timeout=10), 0, label)
                self.assertFalse(t.alternate_screen(), label)
                rows = [t.screen().row(r).rstrip() for r in range(1, 26)]
                end = rows.index("[exit 0]")
                self.check_text(rows[:end], label)

    def test_with_no_terminal_at_all(self):
        for word in ("--help", "-h"):
            done = subprocess.run([VARNOK, word, "/x8"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=10)
            self.assertEqual(done.returncode, 0, word)
            self.assertEqual(done.stderr, b"", word)
            text = done.stdout.decode("ascii")
            self.assertTrue(text.endswith("\n"), word)
            self.check_text(text.splitlines(), word)

    def test_a_full_disk_is_a_failure(self):
        with open("/dev/full", "w") as full:
            done = subprocess.run([VARNOK, "--help"], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.DEVNULL, timeout=10)
        self.assertEqual(done.returncode, 2)


class ComPort(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnok-port-")
        with open(os.path.join(self.dir, "boot.s19"), "w") as f:
            f.write("S9030000FC\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def question(self, env):
        t = Term(["/dboot.s19", "/x8.0"], cwd=self.dir, env=env)
        t.past_credits()
        t.wait_for(" Downloading S-Records through COM port 1..2 : ")
        return t

    def test_only_one_two_and_esc_count(self):
        with self.question({}) as t:
            prompt = " Downloading S-Records through COM port 1..2 : "
            for key in ["3", "0", "a", "Enter", "F1", "Up", "4"]:
                if len(key) == 1:
                    t.type(key)
                else:
                    t.keys(key)
            t.keys("Escape")
            status = t.wait_exit()
            s = t.screen()
            self.assertEqual(status, 1)
            self.assertEqual(s.row(17), error_line(ABORT))

    def test_two_is_taken_and_its_missing_device_reported(self):
        env = {"VARNOK_COM1": "/nonexistent-com1", "VARNOK_COM2": "/nonexistent-com2"}
        with self.question(env) as t:
            t.type("3")
            t.type("2")
            status = t.wait_exit()
            s = t.screen()
            self.assertEqual(status, 2)
            self.assertEqual(s.row(17), error_line(" No Serial device found !"))
            self.assertEqual(s.row(18), BOTTOM)
            # After the box, the line on stderr names the device of COM2.
            after = "\n".join(s.row(r) for r in range(19, 26))
            self.assertIn("/nonexistent-com2", after)
            self.assertNotIn("/nonexistent-com1", after)

    def test_missing_device_of_the_c_switch(self):
        with Term(["/dboot.s19", "/x8.0", "/c1"], cwd=self.dir, env={"VARNOK_COM1": "/nonexistent"}) as t:
            t.past_credits()
            status = t.wait_exit()
            s = t.screen()
            self.assertEqual(status, 2)
            self.assertEqual(s.row(17), error_line(" No Serial device found !"))
            self.assertIn("/nonexistent", "\n".join(s.row(r) for r in range(19, 26)))


if __name__ == "__main__":
    unittest.main()
