"""Whole runs of the real varnok against hc11sim in tmux 80x25 that program
the chip's EEPROM through the EEPROM boot programs (VK_EE8, VK_EE49,
VK_EE2), start what it holds with /r, and the hint a load through a plain
boot program gets when it meets the EEPROM. hc11sim keeps its EEPROM in a
file (--eeprom), which is how a test sees what was programmed, and its trace
says which cells were erased and programmed."""

import os
import random
import shutil
import unittest

from harness import FIRMWARE, Board, s19_records
from whole_run_test import LOAD_WAIT, Run, image_length, user_file

# The note box's two lines: how the program in EEPROM starts.
B600_PROGRAMMED = ("│ Reset your 68HC11 now with MODA & MODB connected to Ground and  │",
                   "│ run varnok /r: your User-program will then execute from B600    │")
F800_PROGRAMMED = ("│ Reset your 68HC11 now with MODA to Ground, MODB to +5 Volt and  │",
                   "│ your User-program will then execute from its vector: F800       │")
EEPROM_STARTED = " Sent $00: the boot ROM now runs the program in the chip's EEPROM"
GREETING = "HELLO from the 68HC11's EEPROM."
# The greeting's last words: while it greets, the program reads nothing, so
# the tests type only after them.
GREETED = "greets again."
ROW = 16  # bytes the chip's row erase takes; the unit of "every other row"
EEPROM_WAIT = 120  # 2 KiB at 10 ms a cell and more, on a loaded machine


def eeprom_file_bytes(path):
    """{address: byte} of hc11sim's --eeprom file."""
    cells = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("S1"):
                raw = bytes.fromhex(line[2:])
                address = (raw[1] << 8) | raw[2]
                for i, b in enumerate(raw[3:-1]):
                    cells[address + i] = b
    return cells


def cycles_needed(old, new):
    """(row erases, erases, programs) the EEPROM boot programs' rule takes
    from the cells `old` to `new`, whole rows from a row's start: a row
    erased whole where that takes fewer cycles (then a program for every
    byte but $FF), else an erase only where a bit must go from 0 to 1, a
    program only where the cell then differs."""
    def by_byte(was, want):
        erase = bool(~was & want & 0xFF)
        return erase, (0xFF if erase else was) != want
    rows = erases = programs = 0
    for at in range(0, len(new), ROW):
        pairs = [by_byte(was, want) for was, want in zip(old[at:at + ROW], new[at:at + ROW])]
        cells_by_byte = sum(e + p for e, p in pairs)
        after_row_erase = sum(want != 0xFF for want in new[at:at + ROW])
        if 1 + after_row_erase < cells_by_byte:
            rows += 1
            programs += after_row_erase
        else:
            erases += sum(e for e, _ in pairs)
            programs += sum(p for _, p in pairs)
    return rows, erases, programs


class Eeprom(Run):
    def setUp(self):
        self.work = self.scratch()
        for name in ("VK_EE8.S19", "VK_EE49.S19", "VK_EE2.S19", "VK_8MHZ.S19"):
            shutil.copy(os.path.join(FIRMWARE, name), self.work)
        self.eeprom = os.path.join(self.work, "eeprom.s19")

    def board(self, xtal, variant, **options):
        return Board(xtal, variant=variant, eeprom=self.eeprom, **options)

    def quit_board(self, board):
        """Ends the board, so that its trace and its EEPROM file are complete."""
        board.command("quit")
        self.assertEqual(board.process.wait(timeout=10), 0)

    def done_cycles(self, board):
        cycles = [e for e in board.events("eeprom")]
        self.assertEqual([e for e in cycles if e["result"] != "done"], [], "every cycle took")
        self.assertEqual(board.events("eeprom_latched_read"), [])
        return tuple(sum(e["op"] == op for e in cycles) for op in ("row_erase", "byte_erase", "program"))

    def program(self, board, boot, name, xtal, programmed, extra=()):
        """varnok /d<boot> /a<name>: the load and the note box's two lines.
        Returns the terminal, with the screen at " Press any key to quit "
        (or at the EEPROM line, when `extra` asks for chat mode)."""
        t = self.varnok(board, ["/d" + boot, "/a" + name, "/x" + xtal, "/c1"] + list(extra), cwd=self.work)
        t.past_credits()
        wait = programmed[1] if extra else " Press any key to quit "
        s = t.wait_for(wait, timeout=EEPROM_WAIT)
        self.assertShows(" Properly loaded: %d Bytes" % (image_length(os.path.join(self.work, name), ROW) - 1), s)
        row = s.find(programmed[0])[1]
        self.assertEqual(s.find(programmed[1])[1], row + 1, s.text())
        self.assertIn("└───", s.row(row + 2))
        self.assertNotIn("connected to +5 Volt", s)
        self.assertNotIn("programmed:", s)
        self.assertNotIn("No start address", s)
        self.assertNotIn("Reset vector", s)
        self.assertNotIn("Error", s)
        return t

    def image_at_b600(self, name, data, entry):
        return user_file(os.path.join(self.work, name), [(0xB600, data)], entry)

    def check_eeprom_holds(self, first, data):
        cells = eeprom_file_bytes(self.eeprom)
        self.assertEqual(bytes(cells[first + i] for i in range(len(data))), bytes(data))

    def plain_boot_program_meets_the_eeprom(self, address, hint, **board_options):
        """A load into the EEPROM at `address` through VK_8MHZ: the first data
        byte comes back as the cell holds it (entry, length and address are
        image bytes 1-5, and its echo is taken after byte 7 has gone out),
        and `hint` stands under the error. The board is an 8 MHz one."""
        name = user_file(os.path.join(self.work, "EE%04X.S19" % address), [(address, b"\x86\x58\x20\xFE")], address)
        with Board("8.0", **board_options) as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/a" + name, "/x8.0", "/c1"], cwd=self.work)
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            error = s.find(" Error loading User-program at byte     7 send<86> received<FF>")
            self.assertIsNotNone(error, s.text())
            self.assertEqual(s.find(hint), (error[0], error[1] + 1), s.text())
            t.keys("Space")
            self.check_farewell(t, 1)

    def three_loads_at_b600(self, variant, xtal, boot):
        """512 bytes at $B600 into an erased EEPROM, the same again, then
        every other row changed: each ends with the image in the EEPROM, and
        takes exactly the cycles the compare rule asks for."""
        rng = random.Random(20)
        first = bytes(rng.randrange(256) for _ in range(512))
        second = bytearray(first)
        for row in range(1, 512 // ROW, 2):
            second[row * ROW:(row + 1) * ROW] = bytes(rng.randrange(256) for _ in range(ROW))
        # The first image names no start (S9 0000): the boot program answers
        # 00 00, an entry like any other, and the S9-of-0000 line stays away.
        loads = [("first", first, b"\xFF" * 512, 0x0000), ("the same again", first, first, 0xB600),
                 ("every other row", bytes(second), first, 0xB600)]
        for what, data, before, entry in loads:
            with self.subTest(load=what):
                name = self.image_at_b600("EE%d.S19" % len(what), data, entry)
                with self.board(xtal, variant) as board:
                    t = self.program(board, boot, name, xtal, B600_PROGRAMMED)
                    t.keys("Space")
                    self.check_farewell(t, 0)
                    self.quit_board(board)
                    self.assertEqual(self.done_cycles(board), cycles_needed(before, data))
                self.check_eeprom_holds(0xB600, data)
        self.assertGreater(cycles_needed(first, second)[0], 10, "the changed rows are erased whole")


class EepromA(Eeprom):
    def test_512_bytes_at_b600_three_times(self):
        self.three_loads_at_b600("a", "8.0", "VK_EE8.S19")

    def test_data_beyond_the_eeprom_and_the_free_ram_is_refused_before_a_byte(self):
        # In bootstrap mode there is nothing at $2000: $FF padding there
        # would echo as sent. A record that crosses $B7FF is refused whole:
        # not a cell of it is programmed.
        # The boot program and its rate byte fill the RAM: no RAM is left.
        boot_bytes = sum(len(data) for _, data in s19_records(os.path.join(FIRMWARE, "VK_EE8.S19"))[0])
        self.assertEqual(boot_bytes, 255)
        allowed = " The EEPROM boot program loads only $B600-$B7FF"
        code = b"\x86\x58\x20\xFE"
        cases = [("PAD2000.S19", [(0xB600, code), (0x2000, b"\xFF" * 16)],
                  " Error in file PAD2000.S19 line 3: $2000 is not EEPROM or free RAM"),
                 ("CROSS.S19", [(0xB7F0, bytes(range(32)))],
                  " Error in file CROSS.S19 line 2: $B800 is not EEPROM or free RAM")]
        for name, blocks, message in cases:
            with self.subTest(name=name), self.board("8.0", "a") as board:
                user_file(os.path.join(self.work, name), blocks, blocks[0][0])
                t = self.varnok(board, ["/dVK_EE8.S19", "/a" + name, "/x8.0", "/c1"], cwd=self.work)
                t.past_credits()
                s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
                error = s.find(message)
                self.assertIsNotNone(error, s.text())
                self.assertEqual(s.find(allowed), (error[0], error[1] + 1), s.text())
                self.assertNotIn("Reset your 68HC11", s)
                t.keys("Space")
                self.check_farewell(t, 1)
                self.quit_board(board)
                self.assertEqual(board.events("bootstrap"), [], "nothing was sent")
                self.assertEqual(board.events("eeprom"), [])

    def test_a_load_through_a_plain_boot_program_says_what_the_eeprom_is(self):
        self.plain_boot_program_meets_the_eeprom(
            0xB600, " $B600 is the chip's EEPROM: VK_EE8.S19 or VK_EE49.S19 programs it")


class EepromESeries(Eeprom):
    """E9 and 811E2 boards: the E9's boot ROM ends its load when a byte is
    not in within four character times of the one before, so these runs
    have the machine to themselves."""

    def test_512_bytes_at_b600_on_an_e9_at_8_mhz(self):
        self.three_loads_at_b600("e9", "8.0", "VK_EE8.S19")

    def test_512_bytes_at_b600_on_an_e9_at_4_9152_mhz(self):
        self.three_loads_at_b600("e9", "4.9152", "VK_EE49.S19")

    def test_2_kib_with_its_own_vectors_on_an_811e2_runs_in_single_chip_mode(self):
        # EEHELLO2 at $F800 with its vectors at $FFC0-$FFFF; the rest of the
        # 2 KiB is filled, so that every cell is programmed.
        rng = random.Random(2)
        image = bytearray(rng.randrange(256) for _ in range(2048))
        for address, data in s19_records("EEHELLO2.S19")[0]:
            image[address - 0xF800:address - 0xF800 + len(data)] = data
        self.assertEqual(image[0x7FE:0x800], b"\xF8\x00", "the reset vector")
        name = user_file(os.path.join(self.work, "EE2K.S19"), [(0xF800, bytes(image))], 0xF800)
        with self.board("8.0", "e2", memory="none") as board:
            t = self.program(board, "VK_EE2.S19", name, "8.0", F800_PROGRAMMED, extra=["/b9600"])
            t.wait_for("ChatMode", timeout=LOAD_WAIT)
            # Reset into single-chip mode: the chip runs its own reset vector.
            board.command("single")
            s = t.wait_for(GREETED, timeout=LOAD_WAIT)
            self.assertShows(GREETING, s)
            t.type("e2 runs")
            t.wait_for("E2 RUNS", timeout=LOAD_WAIT)
            t.keys("Escape")
            self.check_farewell(t, 0)
            self.quit_board(board)
            self.assertEqual(self.done_cycles(board), cycles_needed(b"\xFF" * 2048, image))
        self.check_eeprom_holds(0xF800, image)

    def test_r_starts_the_program_in_an_e9s_eeprom(self):
        shutil.copy(os.path.join(FIRMWARE, "EEHELLO.S19"), self.eeprom)
        for chat in ([], ["/b9600"]):
            with self.subTest(chat=chat), self.board("8.0", "e9") as board:
                t = self.varnok(board, ["/r", "/x8.0", "/c1"] + chat, cwd=self.work)
                t.past_credits()
                if chat:
                    s = t.wait_for(GREETED, timeout=LOAD_WAIT)
                    self.assertShows(GREETING, s)
                    self.assertShows(" ChatMode COM1: 9600 Baud, 8 Databits, 1 Stopbit, No parity ", s)
                    t.type("abc")
                    t.wait_for("ABC")
                    t.keys("Escape")
                else:
                    s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
                    self.assertShows(" Reset your 68HC11 now with MODA & MODB connected to Ground ...", s)
                    row = s.find(EEPROM_STARTED)[1]
                    self.assertEqual(s.find(" Reset your 68HC11")[1], row - 1)
                    self.assertNotIn("Boot file required", s)
                    t.keys("Space")
                self.check_farewell(t, 0)
                boot = board.events("bootstrap")
                self.assertEqual([(e["bytes"], e["end"]) for e in boot], [(0, "eeprom")])
                # The program set the SCI to 9600 baud for its greeting.
                rates = [e["baud_reg"] for e in board.events("sci_rate") if e["t_ms"] >= boot[0]["t_ms"]]
                self.assertEqual(rates[:1], ["0x30"])

    def test_a_load_through_a_plain_boot_program_into_an_811e2s_eeprom(self):
        self.plain_boot_program_meets_the_eeprom(
            0xF800, " $F800 is EEPROM on an 811E2: VK_EE2.S19 programs it", variant="e2", memory="none")


if __name__ == "__main__":
    unittest.main()
