"""Boot files of every shape into hc11sim in tmux 80x25: each lands at its
addresses (the board's memory dump holds the exact cells) or is refused
before the reset prompt; a boot program longer than 256 bytes into an E9
says it loaded; long paths and long error lines stay inside the window."""

import os
import shutil
import unittest

from harness import FIRMWARE, Board, srecord
from whole_run_test import LOAD_WAIT, RESET_PROMPT, Run

NOP = 0x01
# The SCI rate byte of each crystal's fast load (19200 and 9600 baud).
RATE = {"4.9152": 0x02, "8.0": 0x30}


def park(mark):
    """LDX #$1000, LDAA #mark, STAA PORTB,X, BRA *: puts `mark` on port B
    and stays, leaving RAM as it was loaded."""
    return bytes([0xCE, 0x10, 0x00, 0x86, mark, 0xA7, 0x04, 0x20, 0xFE])


JMP_0000 = bytes([0x7E, 0x00, 0x00])


def boot_file(path, records):
    """An S-record file: a header (line 1), one S1 line per (address, data)
    in the order given, and an S9."""
    with open(path, "w") as f:
        f.write(srecord(0, 0, b"HDR") + "".join(srecord(1, a, d) for a, d in records) + srecord(9, 0))
    return os.path.basename(path)


def cells(size, pieces):
    """`size` cells of NOP fill with each (address, bytes) piece in place."""
    memory = bytearray([NOP] * size)
    for address, data in pieces:
        memory[address:address + len(data)] = data
    return bytes(memory)


def window_rows(screen):
    """The text of the download window's rows 4-21, each without its
    trailing blanks."""
    return [screen.row(r)[4:76].rstrip() for r in range(4, 22)]


class Shapes(Run):
    def setUp(self):
        self.work = self.scratch()

    def load(self, xtal, name, variant="a", marks=()):
        """Loads the boot file `name` alone; returns the screen at the last
        key and the board's memory after the program has run."""
        dump = os.path.join(self.work, name + ".dump")
        with Board(xtal, variant=variant, dump=dump) as board:
            t = self.varnok(board, ["/d" + name, "/x" + xtal, "/c1"], cwd=self.work)
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            for mark in marks:  # the program ran from where it lies
                board.wait_event(lambda e: e["event"] == "port" and e["port"] == "B" and e["value"] == mark)
            t.keys("Space")
            self.check_farewell(t, 0)
            board.command("quit")
            board.process.wait(timeout=10)
        with open(dump, "rb") as f:
            return s, f.read()


class BootImages(Shapes):
    """The A series: 256 cells, rate byte and NOP fill by address."""

    def test_each_shape_lands_at_its_addresses_or_is_refused(self):
        rate = RATE["4.9152"]
        code = park(0xA3)
        cases = [
            # a JMP in the IRQ pseudo-vector, NOPs between the code and it
            ("IRQVEC.S19", [(0x0000, park(0xA1)), (0x00EE, JMP_0000)], 0xA1,
             [(0x0000, park(0xA1)), (0x0009, [rate]), (0x00EE, JMP_0000)]),
            # assembled from $0016: NOPs up to it, the rate byte behind it
            ("AT0016.S19", [(0x0016, park(0xA2))], 0xA2, [(0x0016, park(0xA2)), (0x001F, [rate])]),
            ("REVERSED.S19", [(0x0006, code[6:]), (0x0003, code[3:6]), (0x0000, code[:3])], 0xA3,
             [(0x0000, code), (0x0009, [rate])]),
            ("AT0500.S19", [(0x0000, park(0xA4)), (0x0500, b"\x7E\x00\x00")], None,
             [" Error in file AT0500.S19 line 3: data at $0500 outside the bootstrap",
              " RAM $0000-$01FF"]),
            ("OVERLAP.S19", [(0x0000, park(0xA5)), (0x0004, b"\xA6")], None,
             [" Error in file OVERLAP.S19 line 3: data for $0004 given in line 2 too"]),
        ]
        for name, records, mark, want in cases:
            with self.subTest(name=name):
                boot_file(os.path.join(self.work, name), records)
                if mark is None:
                    self.refused(name, want)
                    continue
                s, memory = self.load("4.9152", name, marks=[mark])
                self.assertShows(" Properly loaded:   256 bytes. Loaded boot-program is now executing ...", s)
                self.assertEqual(memory[:256].hex(), cells(256, want).hex())

    def refused(self, name, lines):
        with Board("4.9152") as board:
            t = self.varnok(board, ["/d" + name, "/x4.9152", "/c1"], cwd=self.work)
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            rows = window_rows(s)
            self.assertIn(lines[0], rows, s.text())
            at = rows.index(lines[0])
            self.assertEqual(rows[at:at + len(lines)], lines, s.text())
            self.assertNotIn(RESET_PROMPT, s)
            t.keys("Space")
            self.check_farewell(t, 1)
            board.command("quit")
            board.process.wait(timeout=10)
            self.assertEqual(board.events("reception"), [], "nothing was sent")


class LongBootImages(Shapes):
    """An E9 takes up to 512 bytes and ends its load on an idle line."""

    def test_data_behind_00ff_loads_and_says_so(self):
        rate = RATE["8.0"]
        table = bytes((i * 37 + 11) & 0xFF for i in range(16))
        name = boot_file(os.path.join(self.work, "TABLE.S19"), [(0x0180, table), (0x0000, park(0xA7))])
        s, memory = self.load("8.0", name, variant="e9", marks=[0xA7])
        self.assertEqual(memory[:0x190].hex(), cells(0x190, [(0x0000, park(0xA7)), (0x0009, [rate]),
                                                             (0x0180, table)]).hex())
        rows = window_rows(s)
        self.assertIn(" Loading file TABLE.S19 started ...9", rows)
        self.assertEqual(rows[rows.index(" Loading file TABLE.S19 started ...9") + 1],
                         " Extend with NOP .............     400")
        self.assertShows(" Properly loaded:   400 bytes. Loaded boot-program is now executing ...", s)


class LongNames(Run):
    """Paths longer than the window: the counter stays inside the frame, a
    file's error line breaks at blanks."""

    FOLDER = "a-folder-name-long-enough/" * 4 + "boot"

    def setUp(self):
        self.work = self.scratch()
        self.folder = os.path.join(self.work, self.FOLDER)
        os.makedirs(self.folder)

    def assertInsideTheFrame(self, s):
        for r in range(4, 22):
            self.assertEqual(s.cell(77, r).ch, "║", "row %d:\n%s" % (r, s.text()))

    def test_counters_stay_inside_the_window(self):
        for name in ("VK_49152.S19", "LED49.S19"):
            shutil.copy(os.path.join(FIRMWARE, name), self.folder)
        boot, user = (os.path.join(self.folder, n) for n in ("VK_49152.S19", "LED49.S19"))
        with Board("4.9152") as board:
            t = self.varnok(board, ["/d" + boot, "/a" + user, "/x4.9152", "/c1"], cwd=self.work)
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            rows = window_rows(s)
            # Each line ends on its counter in the window's last columns.
            for line in (" Loading file ...der-name-long-enough/boot/VK_49152.S19 started ...251",
                         " Converting file ...r-name-long-enough/boot/LED49.S19 started .....72",
                         " Loading file ...r-name-long-enough/boot/LED49.S19 started ........72"):
                self.assertIn(line, rows, s.text())
            self.assertInsideTheFrame(s)
            t.keys("Space")
            # The run's line on stderr names both long paths: more than the
            # rows under the box hold, so it follows them and the prompt is lower.
            self.check_farewell(t, 0, prompt_row=None)
            self.assertIsNotNone(t.screen().find("varnok: boot program "))

    def test_an_error_line_breaks_at_blanks(self):
        path = os.path.join(self.folder, "BAD.S19")
        with open(path, "w") as f:
            f.write(srecord(0, 0, b"HDR") + "S1050000AB123C\n")
        with Board("8.0") as board:
            t = self.varnok(board, ["/d" + path, "/x8.0", "/c1"], cwd=self.work)
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            rows = window_rows(s)
            # The name as much as fits on the first line, the rest behind it.
            line = " Error in file ...me-long-enough/a-folder-name-long-enough/boot/BAD.S19"
            self.assertIn(line, rows, s.text())
            self.assertEqual(rows[rows.index(line) + 1], " line 2: checksum 3C, should be 3D")
            self.assertInsideTheFrame(s)
            t.keys("Space")
            self.check_farewell(t, 1)


if __name__ == "__main__":
    unittest.main()
