"""Whole runs of the real varnok with /f against hc11sim in tmux 80x25: the
bootstrap at E/256 and a 16 KiB user load at E/16 or at a /fRATE, on A and
E9 boards of both crystals, straight and through the relay's latency models
on a board 4 % slow. Each run checks what the board got: hc11sim's memory
dump holds the boot program's code and every record byte for byte, its
trace shows the PC's rates and no SCI overrun, and chat mode works after.
One test case class per ctest test; a table of cases in each."""

import os
import shutil
import tempfile
import unittest

from harness import FIRMWARE, Board, Relay, Term, program_with_data, s19_file, s19_records, user_load_bytes
from latency_run_test import explain

BOOT = {"8.0": "VK_8MHZ.S19", "4.9152": "VK_49152.S19"}
HELLO = {"8.0": ("HELLO.S19", "8 MHz"), "4.9152": ("HELLO49.S19", "4.9152 MHz")}
# The bootstrap's rate as the PC asks it (E/256) and the user load's (E/16).
BOOT_RATE = {"8.0": 7812, "4.9152": 4800}
E16 = {"8.0": 125000, "4.9152": 76800}
DATA_ADDRESS, DATA_BYTES = 0x2000, 16384
LOAD_WAIT = 120  # behind 16 ms ticks the user load moves 63 bytes a tick: about 5 s


def longest_gaps(board):
    """What hc11sim's trace says of the idle line within each load."""
    return "; ".join("%s: %s bytes, longest gap %s ms%s" % (
        e["event"], e["bytes"], e["max_gap_ms"], ", end " + e["end"] if "end" in e else "")
        for e in board.events() if e["event"] in ("bootstrap", "reception"))


class FastRun(unittest.TestCase):
    """One whole run: varnok with `fast` on a board of `xtal` (its crystal
    `slow` per cent slow), straight or through a relay with `options`."""

    variant = "a"

    def whole_run(self, xtal, fast, user_rate, relay_options=None, slow=0):
        work = tempfile.mkdtemp(prefix="varnok-fast-")
        self.addCleanup(shutil.rmtree, work, True)
        user, records, entry = program_with_data(os.path.join(work, "USER16K.S19"), HELLO[xtal][0], DATA_ADDRESS, DATA_BYTES)
        dump = os.path.join(work, "dump.bin")
        board_xtal = "%.6g" % (float(xtal) * (1 - slow / 100))
        with Board(board_xtal, variant=self.variant, auto_normal=1500, reset_delay=100, dump=dump) as board:
            relay = Relay(board.path, relay_options) if relay_options is not None else None
            try:
                self.load_and_chat(board, relay, xtal, fast, user, entry)
            finally:
                if relay:
                    relay.close()
            events = board.events()
            rates = {e["baud"] for e in events if e["event"] == "pc_rate"}
            why = longest_gaps(board)
            self.assertLessEqual({BOOT_RATE[xtal], user_rate}, rates, why)
            self.assertEqual([e for e in events if e["event"] == "sci_overrun"], [], why)
            boot_end = "complete" if self.variant == "a" else "idle"
            self.assertEqual([(e["bytes"], e["end"]) for e in events if e["event"] == "bootstrap"],
                             [(256, boot_end)], why)
            board.close()  # writes the dump
        with open(dump, "rb") as f:
            memory = f.read()
        sent = b"".join(data for _, data in s19_records(BOOT[xtal])[0])
        code = sent[:sent.index(b"\x01" * 8)]  # what follows changes as it runs
        self.assertEqual(memory[:len(code)], code, "boot program")
        for address, data in records:
            self.assertEqual(memory[address:address + len(data)], data, "record at %04X" % address)

    def load_and_chat(self, board, relay, xtal, fast, user, entry):
        t = Term(["/d" + BOOT[xtal], "/a" + user, "/x" + xtal, "/c1", fast, "/b9600"], cwd=FIRMWARE,
                 env={"VARNOK_COM1": (relay or board).path})
        self.addCleanup(t.close)
        t.past_credits()
        reset_note = "your User-program will then execute from entry: %04X" % entry
        s = t.wait_for(lambda s: reset_note in s or " Error " in s or "[exit" in s, timeout=LOAD_WAIT)
        if reset_note not in s:
            self.fail(explain(s, board, relay) if relay else "%s\n%s" % (s.text(), longest_gaps(board)))
        self.assertIn(" Properly loaded: %d Bytes" % (len(user_load_bytes(user)) - 1), s, s.text())
        _, greeting = HELLO[xtal]
        s = t.wait_for("greets again.", timeout=LOAD_WAIT)
        self.assertIn(" ChatMode COM1: 9600 Baud, 8 Databits, 1 Stopbit, No parity ", s)
        self.assertIn("HELLO from the 68HC11 at %s." % greeting, s)
        t.type("abc xyz!")
        t.wait_for("ABC XYZ!", timeout=LOAD_WAIT)
        t.keys("Escape")
        self.assertEqual(t.wait_exit(), 0)


# crystal, the switch, the user load's rate as the PC asks it
STRAIGHT = [("8.0", "/f", 125000), ("4.9152", "/f", 76800), ("8.0", "/f62500", 62500),
            ("4.9152", "/F38400", 38400)]


class FastRuns(FastRun):
    def test_both_crystals_with_f_and_f_rate(self):
        for xtal, fast, rate in STRAIGHT:
            with self.subTest(xtal=xtal, fast=fast):
                self.whole_run(xtal, fast, rate)


class FastESeries(FastRun):
    """The same on E9 boards, whose boot ROM ends the load when a byte is not
    in within four character times of the one before (5.1 ms at 7812.5 baud,
    8.3 ms at 4800: three character times of idle line)."""

    variant = "e9"

    def test_both_crystals_with_f_and_f_rate(self):
        for xtal, fast, rate in STRAIGHT[:3]:
            with self.subTest(xtal=xtal, fast=fast):
                self.whole_run(xtal, fast, rate)

    def test_behind_a_16_ms_latency_timer(self):
        # The boot ROM holds two bytes, so the bootstrap waits for echoes
        # that come 16 ms late; the line must never be idle for 3.8 ms.
        self.whole_run("8.0", "/f", 125000, ["--board-ticks", "16"])

    def test_boot_file_longer_than_256_bytes_at_e_over_256(self):
        # Bytes 257 on go one behind: straight into hc11sim the round trip
        # is far below the ROM's 3.8 ms of idle line.
        toggle = bytes([0xCE, 0x10, 0x00, 0x86, 0x55, 0xA7, 0x04, 0x43, 0x18, 0xCE, 0xFF, 0xFF,
                        0x18, 0x09, 0x26, 0xFC, 0x20, 0xF3])
        work = tempfile.mkdtemp(prefix="varnok-fast-")
        self.addCleanup(shutil.rmtree, work, True)
        boot = s19_file(os.path.join(work, "LONG.S19"), toggle + bytes([0x01] * (300 - len(toggle))))
        with Board("8.0", variant="e9") as board:
            t = Term(["/d" + boot, "/x8.0", "/c1", "/f"], env={"VARNOK_COM1": board.path})
            self.addCleanup(t.close)
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            done = board.wait_event(lambda e: e["event"] == "bootstrap", timeout=LOAD_WAIT)
            self.assertNotIn(" Error", s.text(), longest_gaps(board))
            self.assertEqual((done["bytes"], done["end"]), (301, "idle"), longest_gaps(board))
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 0)


class FastThroughRelay(FastRun):
    """Behind a USB adapter's latency timer of 1 and 16 ms, the board 4 %
    slow behind the 16 ms one."""

    def test_latency_timers_and_a_slow_board(self):
        cases = [("8.0", ["--board-ticks", "1"], 0), ("8.0", ["--board-ticks", "16"], 4),
                 ("4.9152", ["--board-ticks", "1"], 0), ("4.9152", ["--board-ticks", "16"], 4)]
        for xtal, options, slow in cases:
            with self.subTest(xtal=xtal, relay=" ".join(options), slow=slow):
                self.whole_run(xtal, "/f", E16[xtal], options, slow)


if __name__ == "__main__":
    unittest.main()
