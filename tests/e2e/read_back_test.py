"""Whole runs of the real varnok against hc11sim in tmux 80x25 that read the
chip back through VK_RD8 / VK_RD49: /u saves ranges to an S-record file,
/v compares a file with the chip, the chip line after every read; a
scripted target that garbles an answer; the command-line errors, refused
before a byte goes out."""

import os
import random
import shutil
import unittest

from eeprom_run_test import eeprom_file_bytes as file_cells
from harness import FIRMWARE, Board, Target, Term, s19_file, srecord
from whole_run_test import FAREWELL, LOAD_WAIT, Run

QUIT = " Press any key to quit "
E9_CONFIG_LINE = " CONFIG $0D: ROM off, EEPROM on, COP off, unsecured; E series"


def pattern(seed, size):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


class ReadBack(Run):
    def setUp(self):
        self.work = self.scratch()
        for name in ("VK_RD8.S19", "VK_RD49.S19", "VK_8MHZ.S19", "HELLO.S19"):
            shutil.copy(os.path.join(FIRMWARE, name), self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, board, args, boot="VK_RD8.S19", xtal="8.0", status=0):
        """One run of varnok /d<boot> ... to its end; the screen at its last
        key. self.outcome: the parts of the run's line on stderr (under the
        farewell box) behind the bootstrap's."""
        t = self.varnok(board, ["/d" + boot, "/x" + xtal, "/c1"] + args, cwd=self.work)
        t.past_credits()
        s = t.wait_for(QUIT, timeout=LOAD_WAIT)
        t.keys("Space")
        self.assertEqual(t.wait_exit(), status)
        after = t.screen()
        self.assertEqual([after.row(r)[:26] for r in range(1, 5)], FAREWELL)
        line = "".join(after.row(r) for r in range(5, after.find("[exit")[1])).strip()
        self.assertTrue(line.startswith("varnok: boot program " + boot + ": 256 bytes at "), line)
        self.outcome = line.split("; ")[1:]
        return s

    def check_saved(self, name, expected, header):
        """The file holds exactly `expected` ({address: byte}) in S1 records
        of 32 bytes, after an S0 of `header` and before an S9 of 0000, and no
        temporary file is left."""
        with open(self.path(name)) as f:
            lines = f.read().split()
        self.assertEqual(lines[0], srecord(0, 0, header.encode()).strip())
        self.assertEqual(lines[-1], "S9030000FC")
        self.assertTrue(all(len(bytes.fromhex(l[2:])) - 4 <= 32 for l in lines[1:-1]))
        self.assertEqual(file_cells(self.path(name)), expected)
        self.assertEqual([n for n in os.listdir(self.work) if n.startswith(name + ".")], [])
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(os.stat(self.path(name)).st_mode & 0o777, 0o666 & ~mask, "a new file's mode")

    def seeded_e9_eeprom(self, data):
        eeprom = self.path("eeprom.s19")
        s19_file(eeprom, data, address=0xB600, chunk=32)
        return eeprom


class EepromESeries(ReadBack):
    """An E9's EEPROM, seeded through --eeprom, read back byte for byte."""

    def test_eeprom_read_back_at_each_rate(self):
        data = pattern(27, 512)
        expected = {0xB600 + i: b for i, b in enumerate(data)}
        cases = [("8.0", "VK_RD8.S19", [], "9600"), ("8.0", "VK_RD8.S19", ["/f"], "125000"),
                 ("4.9152", "VK_RD49.S19", [], "19200")]
        for xtal, boot, extra, rate in cases:
            with self.subTest(xtal=xtal, extra=extra):
                name = "EE%s.S19" % rate
                with Board(xtal, variant="e9", eeprom=self.seeded_e9_eeprom(data)) as board:
                    s = self.read(board, ["/u" + name, "/mB600-B7FF"] + extra, boot=boot, xtal=xtal)
                self.assertShows(" COM1: %s Baud" % rate, s)
                self.assertShows(" Reading 512 bytes from the chip .........512", s)
                self.assertShows(E9_CONFIG_LINE, s)
                self.assertShows(" Saved 512 bytes to " + name, s)
                self.check_saved(name, expected, "varnok read B600-B7FF")
                self.assertEqual(self.outcome, ["read B600-B7FF (512 bytes) into " + name])

    def test_register_block_reads_as_the_chip_holds_it(self):
        with Board("8.0", variant="e9") as board:
            s = self.read(board, ["/uREGS.S19", "/m1000-103F"])
            self.assertShows(E9_CONFIG_LINE, s)
            self.assertEqual(board.events("sci_overrun"), [])
        regs = file_cells(self.path("REGS.S19"))
        self.assertEqual(len(regs), 64)
        # BAUD as varnok's rate byte set it, SCCR2 TE and RE, BPROT all
        # protected, INIT (RAM at $0000, registers at $1000), CONFIG.
        for address, value in [(0x102B, 0x30), (0x102D, 0x0C), (0x1035, 0x1F), (0x103D, 0x01), (0x103F, 0x0D)]:
            self.assertEqual(regs[address], value, "$%04X" % address)
        # HPRIO: still special bootstrap mode (SMOD, RBOOT).
        self.assertEqual(regs[0x103C] & 0xC0, 0xC0)
        # SCDR is not read: it answers the last byte received, the request's check.
        request = [0x52, 0x10, 0x00, 0x40]
        self.assertEqual(regs[0x102F], (sum(request) + 0x5A) & 0xFF)

    def test_verify_matching_and_changed(self):
        data = pattern(5, 512)
        changed = bytearray(data)
        for at in (0x10, 0x11, 0x1FF):
            changed[at] ^= 0x5A
        s19_file(self.path("SAME.S19"), data, address=0xB600, chunk=32)
        s19_file(self.path("CHANGED.S19"), bytes(changed), address=0xB600, chunk=32)
        with Board("8.0", variant="e9", eeprom=self.seeded_e9_eeprom(data)) as board:
            s = self.read(board, ["/vSAME.S19"])
            self.assertShows(" Verified: the chip holds the 512 bytes of SAME.S19", s)
            self.assertEqual(self.outcome, ["verified SAME.S19 against the chip"])
        with Board("8.0", variant="e9", eeprom=self.seeded_e9_eeprom(data)) as board:
            # /v and /u together: the chip is compared, then what it held saved.
            s = self.read(board, ["/vCHANGED.S19", "/uBACKUP.S19"], status=5)
        self.assertShows(" 3 of 512 bytes differ from CHANGED.S19", s)
        self.assertEqual(self.outcome, ["3 bytes of CHANGED.S19 differ from the chip",
                                        "read B600-B7FF (512 bytes) into BACKUP.S19"])
        for at in (0x10, 0x11, 0x1FF):
            self.assertShows("   $%04X: chip %02X, file %02X" % (0xB600 + at, data[at], changed[at]), s)
        self.check_saved("BACKUP.S19", {0xB600 + i: b for i, b in enumerate(data)}, "varnok read B600-B7FF")


class TargetMemory(ReadBack):
    def test_external_ram_after_a_load(self):
        """A user program loaded into the board's RAM at $8000, then read
        back after the next bootstrap reset: the range needs the bus, so the
        reader leaves bootstrap mode for it, after reading the EEPROM."""
        data = pattern(9, 300)
        s19_file(self.path("DATA.S19"), data, address=0x8000, entry=0x8000, chunk=32)
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_8MHZ.S19", "/aDATA.S19", "/x8.0", "/c1"], cwd=self.work)
            t.past_credits()
            t.wait_for(QUIT, timeout=LOAD_WAIT)
            t.keys("Space")
            self.assertEqual(t.wait_exit(), 0)
            s = self.read(board, ["/uRAM.S19", "/m8000-812B,B600-B60F"])
            modes = [e["mode"] for e in board.events("mode")]
        self.assertShows(" CONFIG $0D: ROM off, EEPROM on, COP off, unsecured; A series, no BPROT", s)
        self.assertIn("expanded", modes)
        expected = {0x8000 + i: b for i, b in enumerate(data)}
        expected.update({0xB600 + i: 0xFF for i in range(16)})  # an erased EEPROM
        self.check_saved("RAM.S19", expected, "varnok read 8000-812B,B600-B60F")

    def test_a_range_into_rom(self):
        """An A8 with its mask ROM at $E000 (--rom): a range from external
        RAM into the ROM comes back as both hold it."""
        rom = pattern(3, 8192)
        s19_file(self.path("ROM.S19"), rom, address=0xE000, chunk=32)
        with Board("8.0", rom=self.path("ROM.S19")) as board:
            s = self.read(board, ["/uOUT.S19", "/mDFF0-E0FF", "/f"])
        self.assertShows(" CONFIG $0F: ROM on, EEPROM on, COP off, unsecured; A series, no BPROT", s)
        expected = {0xDFF0 + i: 0x00 for i in range(16)}  # the board's RAM, as it powers up
        expected.update({0xE000 + i: rom[i] for i in range(256)})
        self.check_saved("OUT.S19", expected, "varnok read DFF0-E0FF")


class GarblingTarget(Target):
    """The chip's boot loader, then a reader whose first answer comes back
    with one data byte changed: varnok must ask again."""

    def __init__(self, memory, garble=True):
        super().__init__()
        self.memory, self.requests, self.window, self.garble = memory, [], [], garble

    def _take(self, b):
        if self.phase != "chat":
            return super()._take(b)
        self.window = (self.window + [b])[-5:]
        if len(self.window) < 5 or (sum(self.window[:4]) + 0x5A) & 0xFF != self.window[4]:
            return
        op, hi, lo, n = self.window[:4]
        self.window = []
        self.requests.append((op, (hi << 8) | lo, n))
        address, count = (hi << 8) | lo, n or 256
        data = bytes(self.memory.get(address + i, 0xFF) for i in range(count))
        s1 = s2 = 0
        for x in bytes([hi, lo, n]) + data:
            s1 = (s1 + x) & 0xFF
            s2 = (s2 + s1) & 0xFF
        if self.garble and len(self.requests) == 2:  # the first asked for: garbled on the line
            data = bytes([data[0] ^ 0x10]) + data[1:]
        self.send(data + bytes([s1, s2]))


class Garbled(ReadBack):
    def test_a_garbled_answer_is_read_again(self):
        memory = {0x1035: 0x1F, 0x103F: 0x0D}
        memory.update({0xB600 + i: b for i, b in enumerate(pattern(1, 64))})
        with GarblingTarget(memory) as target:
            s = self.read(target, ["/uEE.S19", "/mB600-B63F"])
            requests = target.requests
        self.assertEqual(requests, [(0x52, 0x1035, 11), (0x52, 0xB600, 64), (0x52, 0xB600, 64)])
        self.assertShows(" Saved 64 bytes to EE.S19", s)
        self.check_saved("EE.S19", {a: memory[a] for a in range(0xB600, 0xB640)}, "varnok read B600-B63F")


class ChipLine(ReadBack):
    def test_what_the_registers_say(self):
        """CONFIG and BPROT as a scripted chip answers them: the line under
        the read, and the warning for a secured chip."""
        secured = " NOSEC is 0: the chip erased its EEPROM and RAM in bootstrap mode!"
        cases = [
            (0x00, 0x0D, " CONFIG $0D: ROM off, EEPROM on, COP off, unsecured; A series, no BPROT", False),
            (0x1F, 0x0F, " CONFIG $0F: ROM on, EEPROM on, COP off, unsecured; E series", False),
            (0x1F, 0xFF, " CONFIG $FF: no ROM, EEPROM on at $F800, COP off, unsecured; 811E2", False),
            (0x1F, 0xBE, " CONFIG $BE: no ROM, EEPROM off at $B800, COP off, unsecured; 811E2", False),
            (0x1F, 0x05, " CONFIG $05: ROM off, EEPROM on, COP off, SECURED; E series", True),
            (0x00, 0x02, " CONFIG $02: ROM on, EEPROM off, COP on, SECURED; A series, no BPROT", True),
        ]
        for bprot, config, line, warned in cases:
            with self.subTest(config=config), GarblingTarget({0x1035: bprot, 0x103F: config}, garble=False) as t:
                s = self.read(t, ["/uR.S19", "/m103F-103F"])
                self.assertShows(line, s)
                self.assertEqual(secured in s, warned)
                self.assertEqual(file_cells(self.path("R.S19")), {0x103F: config})


class Errors(ReadBack):
    """Each refused before the port sees a byte: the usage box, status 2."""

    def test_errors(self):
        cases = [
            (["/dVK_8MHZ.S19", "/uX.S19", "/mB600-B7FF"],
             "The boot file cannot read: /U, /V need VK_RD8.S19 or VK_RD49.S19 !"),
            (["/dVK_8MHZ.S19", "/vHELLO.S19"],
             "The boot file cannot read: /U, /V need VK_RD8.S19 or VK_RD49.S19 !"),
            (["/dVK_RD8.S19", "/uX.S19", "/mB600"],
             'Malformed range "B600" in /M: hex FIRST-LAST, e.g. B600-B7FF !'),
            (["/dVK_RD8.S19", "/uX.S19", "/mB600-B7FF,"],
             'Malformed range "" in /M: hex FIRST-LAST, e.g. B600-B7FF !'),
            (["/dVK_RD8.S19", "/uX.S19", "/mB6G0-B7FF"],
             'Malformed range "B6G0-B7FF" in /M: hex FIRST-LAST, e.g. B600-B7FF !'),
            (["/dVK_RD8.S19", "/uX.S19", "/mB7FF-B600"],
             "Range B7FF-B600 in /M is reversed: FIRST above LAST !"),
            (["/dVK_RD8.S19", "/uX.S19", "/mFF00-10000"], "Range FF00-10000 in /M goes past $FFFF !"),
            (["/dVK_RD8.S19", "/uX.S19", "/mB600-B7FF", "/aHELLO.S19"],
             "/U and /V do not go together with /A: they load nothing !"),
            (["/vHELLO.S19", "/r"], "/U and /V do not go together with /R: /R loads nothing !"),
            (["/dVK_RD8.S19", "/uX.S19"], "/U needs /M with the ranges to read (e.g. /MB600-B7FF) !"),
            (["/dVK_RD8.S19", "/mB600-B7FF"], "/M without /U or /V: nothing to read !"),
            (["/dVK_RD8.S19", "/vBAD.S19"], "Error in file BAD.S19 line 2: "),
            (["/dVK_RD8.S19", "/vEMPTY.S19", "/uX.S19"], "File EMPTY.S19 for /V holds no data to compare !"),
        ]
        with open(self.path("BAD.S19"), "w") as f:
            f.write(srecord(1, 0xB600, b"ab") + "S1050000\n" + srecord(9, 0))
        with open(self.path("EMPTY.S19"), "w") as f:
            f.write(srecord(0, 0, b"HDR") + srecord(9, 0))
        for args, message in cases:
            with self.subTest(args=args), Target(silent=True) as target:
                t = Term(args + ["/x8.0", "/c1"], cwd=self.work, env={"VARNOK_COM1": target.path})
                self.addCleanup(t.close)
                t.past_credits()
                self.assertEqual(t.wait_exit(), 2)
                self.assertShows("Error : " + message, t.screen())
                self.assertEqual(target.boot, bytearray())
                self.assertEqual(target.received_after_loads(), b"")
                self.assertFalse(any(n.startswith("X.S19") for n in os.listdir(self.work)))


if __name__ == "__main__":
    unittest.main()
