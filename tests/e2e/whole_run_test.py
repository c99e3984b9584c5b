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

from harness import FIRMWARE, VARNOK, Board, Term, s19_file, s19_records, srecord, user_load_bytes

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-demo.sh")

FAREWELL = ["┌────────────────────────┐", "│ Thanks ............... │",
            "│ .... Until next time ! │", "└────────────────────────┘"]
RESET_PROMPT = " Reset your 68HC11 now with MODA & MODB connected to Ground ..."
BOOT_LOADED = " Properly loaded:   256 bytes. Loaded boot-program is now executing ..."
ABORTED = "Program was aborted just when the fun began !"
LOAD_WAIT = 60  # a boot load at 1200 baud takes 2.3 s; leave room for a loaded machine


def image_length(name, row=None):
    """Bytes of the fast load's image: entry, each block, the final 0."""
    return len(user_load_bytes(name, row))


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

    def scratch(self):
        """A folder of the test's own for the files it writes, removed after it."""
        work = tempfile.mkdtemp(prefix="varnok-whole-")
        self.addCleanup(shutil.rmtree, work, True)
        return work

    def varnok(self, board, args, cwd=FIRMWARE):
        t = Term(args, cwd=cwd, env={"VARNOK_COM1": board.path})
        self.addCleanup(t.close)
        return t

    def assertShows(self, text, screen):
        self.assertIn(text, screen, "the screen:\n" + screen.text())

    def check_farewell(self, t, status, prompt_row=10):
        self.assertEqual(t.wait_exit(), status)
        s = t.screen()
        self.assertEqual([s.row(r)[:26] for r in range(1, 5)], FAREWELL)
        if prompt_row:
            self.assertEqual(s.find("[exit"), (1, prompt_row))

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
                # Each line of the greeting fits the window: none wraps.
                self.assertShows("Type: every key comes back in upper case, Enter greets again.", s)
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

    def test_boot_program_that_greets_at_once(self):
        # A boot program that talks the moment it starts, at the bootstrap
        # rate: chat mode at that rate shows its greeting whole, and not the
        # boot load's last echo (a NOP, 0x01, drawn as a face).
        greeting = b"Hi from the boot program!\r\n"
        code = bytes([
            0xCE, 0x00, 0x18,               # 0000 LDX  #message
            0x18, 0xCE, 0x10, 0x00,         # 0003 LDY  #$1000 (registers)
            0xA6, 0x00,                     # 0007 next: LDAA 0,X
            0x27, 0x0B,                     # 0009 BEQ  done
            0x18, 0x1F, 0x2E, 0x80, 0xFB,   # 000B wait: BRCLR SCSR,Y #TDRE wait
            0x18, 0xA7, 0x2F,               # 0010 STAA SCDR,Y
            0x08,                           # 0013 INX
            0x20, 0xF1,                     # 0014 BRA  next
            0x20, 0xFE,                     # 0016 done: BRA done
        ]) + greeting + b"\x00"           # 0018 message
        work = self.scratch()
        boot = s19_file(os.path.join(work, "GREET.S19"), code)
        with Board("8.0") as board:
            t = self.varnok(board, ["/d" + boot, "/x8.0", "/c1", "/b1200"])
            t.past_credits()
            s = t.wait_for("boot program!", timeout=LOAD_WAIT)
            self.assertShows(" ChatMode COM1: 1200 Baud, 8 Databits, 1 Stopbit, No parity ", s)
            self.assertEqual(s.find("Hi from the boot program!"), (3, 4))
            self.assertNotIn("☺", s)
            t.keys("Escape")
            self.check_farewell(t, 0)

    def test_boot_program_that_greets_at_once_at_the_chat_rate(self):
        # A boot program that switches its SCI to 9600 baud once the boot
        # ROM's last echo has left and greets: chat mode at 9600 after a
        # bootstrap at 1200 changes rate as soon as that echo is in. The
        # greeting begins four character times (at 9600) after the echo:
        # what the line carries before the PC has switched reaches it
        # garbled, and in a stream sent back to back a receiver that has
        # taken a bit edge for a start bit can stay out of step with it
        # (hc11sim's, as a real UART), so those four characters are the
        # switch's allowance, and the greeting must come through whole.
        greeting = bytes(range(0x21, 0x7F))  # '!' .. '~', back to back
        code = bytes([
            0xCE, 0x10, 0x00,               # 0000 LDX  #$1000 (registers)
            0x1F, 0x2E, 0x40, 0xFC,         # 0003 last: BRCLR SCSR,X #TC last
            0x86, 0x30,                     # 0007 LDAA #$30
            0xA7, 0x2B,                     # 0009 STAA BAUD,X: 9600 baud at E = 2 MHz
            0x18, 0xCE, 0x04, 0xA5,         # 000B LDY  #1189: 7 cycles a turn, 4.16 ms
            0x18, 0x09,                     # 000F pause: DEY
            0x26, 0xFC,                     # 0011 BNE  pause
            0x86, 0x21,                     # 0013 LDAA #'!'
            0x1F, 0x2E, 0x80, 0xFC,         # 0015 next: BRCLR SCSR,X #TDRE next
            0xA7, 0x2F,                     # 0019 STAA SCDR,X
            0x4C,                           # 001B INCA
            0x81, 0x7F,                     # 001C CMPA #$7F
            0x26, 0xF5,                     # 001E BNE  next
            0x20, 0xFE,                     # 0020 BRA  *
        ])
        work = self.scratch()
        boot = s19_file(os.path.join(work, "GREET96.S19"), code)
        with Board("8.0") as board:
            t = self.varnok(board, ["/d" + boot, "/x8.0", "/c1", "/b9600"])
            t.past_credits()
            s = t.wait_for("~", timeout=LOAD_WAIT)
            self.assertShows(" ChatMode COM1: 9600 Baud, 8 Databits, 1 Stopbit, No parity ", s)
            time.sleep(0.2)  # anything after the '~' would show by now
            s = t.screen()
            shown = "".join(s.row(r)[2:78] for r in (4, 5, 6)).rstrip()
            lost = len(greeting) - len(shown)
            self.assertTrue(greeting.decode().endswith(shown), "shown: %r" % shown)
            self.assertLessEqual(lost, 4, "shown: %r" % shown)
            t.keys("Escape")
            self.check_farewell(t, 0)

    def test_boot_file_longer_than_256_bytes_whose_code_echoes_late(self):
        # An A-series boot ROM runs $0000 once its 256th byte is in; the 44
        # data bytes after it and the rate byte go to that code, which
        # echoes each after 20 ms of work. Sent one behind, none is lost.
        code = bytes([
            0xCE, 0x10, 0x00,               # 0000 LDX  #$1000 (registers)
            0xC6, 0x2D,                     # 0003 LDAB #45: 44 data bytes and the rate byte
            0x1F, 0x2E, 0x20, 0xFC,         # 0005 next: BRCLR SCSR,X #RDRF next
            0xA6, 0x2F,                     # 0009 LDAA SCDR,X
            0x18, 0xCE, 0x16, 0x52,         # 000B LDY  #5714: 7 cycles a turn, 20 ms at E = 2 MHz
            0x18, 0x09,                     # 000F work: DEY
            0x26, 0xFC,                     # 0011 BNE  work
            0x1F, 0x2E, 0x80, 0xFC,         # 0013 wait: BRCLR SCSR,X #TDRE wait
            0xA7, 0x2F,                     # 0017 STAA SCDR,X: the echo
            0x5A,                           # 0019 DECB
            0x26, 0xE9,                     # 001A BNE  next
            0x86, 0xA5,                     # 001C LDAA #$A5
            0xA7, 0x04,                     # 001E STAA PORTB,X: every byte taken
            0x20, 0xFE,                     # 0020 BRA  *
        ])
        late = bytes((i * 37 + 11) & 0xFF for i in range(44))  # what bytes 257-300 carry
        work = self.scratch()
        boot = s19_file(os.path.join(work, "LATE.S19"), code + b"\x01" * (256 - len(code)) + late)
        with Board("8.0") as board:
            t = self.varnok(board, ["/d" + boot, "/x8.0", "/c1"])
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertNotIn("Error", s, s.text())
            self.assertEqual(board.wait_event(lambda e: e["event"] == "port" and e["port"] == "B")["value"], 0xA5)
            self.assertEqual(board.events("sci_overrun"), [])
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


# A user program that writes $58 to port A and parks: what it puts on the
# port shows that it runs.
MARK_PORT_A = 0x58


def mark_program():
    """LDAA #$58, STAA $1000, BRA *: position-independent."""
    return bytes([0x86, MARK_PORT_A, 0xB7, 0x10, 0x00, 0x20, 0xFE])


def user_file(path, blocks, entry):
    """An S-record file of (address, data) blocks, 32 bytes a record, and
    an S9 naming `entry`."""
    lines = [srecord(0, 0, b"HDR")]
    for address, data in blocks:
        for i in range(0, len(data), 32):
            lines.append(srecord(1, address + i, data[i:i + 32]))
    lines.append(srecord(9, entry))
    with open(path, "w") as f:
        f.write("".join(lines))
    return os.path.basename(path)


class TargetMemory(Run):
    """User programs against the board's memory map: EEPROM, the boot
    program's own cells, the register block, an S9 without a start address."""

    NO_START = " No start address in S9; reset runs %04X. Use END label or ld -e"

    def setUp(self):
        self.work = self.scratch()
        shutil.copy(os.path.join(FIRMWARE, "VK_8MHZ.S19"), self.work)

    def run_user(self, board, name):
        t = self.varnok(board, ["/dVK_8MHZ.S19", "/a" + name, "/x8.0", "/c1"], cwd=self.work)
        t.past_credits()
        return t, t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)

    def quit_board(self, board):
        """Ends the board, so that its trace and dump are complete."""
        board.command("quit")
        board.process.wait(timeout=10)

    def port_a_after_reset(self, board):
        reset = board.wait_event(lambda e: e["event"] == "reset" and e["cause"] == "auto-normal",
                                 timeout=LOAD_WAIT)
        time.sleep(0.5)
        return self.port_values(board, "A", reset["t_ms"])

    def test_a_program_in_eeprom_fails_on_its_first_data_byte(self):
        name = user_file(os.path.join(self.work, "EEPROG.S19"), [(0xB600, mark_program())], 0xB600)
        with Board("8.0") as board:
            t, s = self.run_user(board, name)
            # Entry, length and address are image bytes 1-5; the first data
            # byte's echo is taken after byte 7 has gone out.
            self.assertShows(" Error loading User-program at byte     7 send<86> received<FF>", s)
            self.assertNotRegex(s.text(), r"Properly loaded: \d+ Bytes")
            self.assertNotIn("will then execute", s)
            t.keys("Space")
            self.check_farewell(t, 1)

    def test_files_that_would_overwrite_the_loader_are_refused_before_the_reset(self):
        cases = [("OVER.S19", [(0x2000, b"\x01\x02"), (0x0090, bytes(range(32)))],
                  " Error in file OVER.S19 line 3: overlaps boot program $0000-$00FB"),
                 ("REGS.S19", [(0x102E, b"\x0C")],
                  " Error in file REGS.S19 line 2: overlaps register block $1000-$103F")]
        for name, blocks, message in cases:
            with self.subTest(name=name), Board("8.0") as board:
                user_file(os.path.join(self.work, name), blocks, 0x2000)
                t, s = self.run_user(board, name)
                self.assertShows(message, s)
                self.assertNotIn("Reset your 68HC11", s)
                t.keys("Space")
                self.check_farewell(t, 1)
                self.quit_board(board)
                self.assertEqual(board.events("reception"), [], "nothing was sent")
                self.assertEqual(board.events("bootstrap"), [])

    def test_a_ff_where_nothing_is_never_loaded(self):
        # 16 x $FF at $8000: on a board without external memory the bus
        # reads $FF there, but the cell never takes the byte's complement,
        # so the first data byte's echo is that complement and the load
        # stops; with RAM there the same file loads.
        name = user_file(os.path.join(self.work, "FF8000.S19"), [(0x8000, b"\xFF" * 16)], 0x8000)
        for memory, shown, status in [
                ("none", " Error loading User-program at byte     7 send<FF> received<00>", 1),
                ("ram", " Properly loaded: 21 Bytes", 0)]:
            with self.subTest(memory=memory), Board("8.0", memory=memory) as board:
                t, s = self.run_user(board, name)
                self.assertShows(shown, s)
                if status:
                    error = s.find(shown)
                    self.assertEqual(s.find(" $8000 kept $FF through a store of $00: no RAM there?"),
                                     (error[0], error[1] + 1), s.text())
                    self.assertNotRegex(s.text(), r"Properly loaded: \d+ Bytes")
                    self.assertNotIn("will then execute", s)
                t.keys("Space")
                self.check_farewell(t, status)

    def test_no_start_address_and_no_reset_vector(self):
        name = user_file(os.path.join(self.work, "NOSTART.S19"), [(0x8000, mark_program())], 0x0000)
        with Board("8.0", auto_normal=1000) as board:
            t, s = self.run_user(board, name)
            self.assertShows("your User-program will then execute from entry: 0000", s)
            self.assertShows(self.NO_START % 0x0000, s)
            # The reset runs $0000, the boot program still in internal RAM.
            self.assertNotIn(MARK_PORT_A, self.port_a_after_reset(board))
            t.keys("Space")
            self.check_farewell(t, 0)

    def test_eight_kilobytes_with_gaps_and_their_own_reset_vector(self):
        # $E000-$FFFF in 32-byte records, every fifth left out; code at
        # $E000, the reset vector at $FFFE points to it; S9 0000, as an
        # assembler writes it when the source names no start.
        data = bytearray((i * 73 + 29) & 0xFF for i in range(8192))
        data[0:7] = mark_program()
        data[0x1FFE:0x2000] = b"\xE0\x00"
        blocks = [(0xE000 + at, bytes(data[at:at + 32])) for at in range(0, 8192, 32)
                  if (at // 32) % 5 != 3]
        name = user_file(os.path.join(self.work, "BIG8K.S19"), blocks, 0x0000)
        dump = os.path.join(self.work, "dump.bin")
        with Board("8.0", auto_normal=1000, dump=dump) as board:
            t, s = self.run_user(board, name)
            sent = 2 + sum(3 + len(d) for _, d in blocks)
            self.assertShows(" Properly loaded: %d Bytes" % sent, s)
            self.assertShows("your User-program will then execute from entry: E000", s)
            self.assertShows(self.NO_START % 0xE000, s)
            self.assertIn(MARK_PORT_A, self.port_a_after_reset(board))
            t.keys("Space")
            self.check_farewell(t, 0)
            self.quit_board(board)
            with open(dump, "rb") as f:
                memory = f.read()
            for address, block in blocks:
                self.assertEqual(memory[address:address + len(block)], block, "at %04X" % address)


# Toggles port B between $55 and $AA, then a NOP filler: 300 bytes in all.
TOGGLE_B = bytes([0xCE, 0x10, 0x00, 0x86, 0x55, 0xA7, 0x04, 0x43, 0x18, 0xCE, 0xFF, 0xFF,
                  0x18, 0x09, 0x26, 0xFC, 0x20, 0xF3])


class ESeries(Run):
    """The same runs against an E9 board, whose boot ROM ends the load when a
    byte is not in within four character times of the one before, the $FF
    first."""

    def test_both_crystals_through_chat_mode(self):
        # All 256 bytes came in before the ROM's wait ran out: no four
        # character times from one byte to the next.
        self.both_crystals_through_chat_mode("e9")

    def test_boot_program_longer_than_255_bytes(self):
        work = self.scratch()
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
        work = self.scratch()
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
        # A 4.9152 MHz bootstrap rate against an 8 MHz board (with the boot
        # program built for 4.9152 MHz, which /x4.9152 takes): the echoes
        # come back garbled and the loader says so, and what to look at; no
        # chat mode follows.
        with Board("8.0") as board:
            t = self.varnok(board, ["/dVK_49152.S19", "/x4.9152", "/c1", "/b9600"])
            t.past_credits()
            s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
            self.assertRegex(s.text(), r" Error (loading Download program at byte +\d+ send<[0-9A-F]{2}> "
                                       r"received<[0-9A-F]{2}>|Timeout reading byte +\d+)")
            error = s.find(" Error loading Download program at byte     2 send<8E> received<80>")
            self.assertIsNotNone(error, s.text())
            hint = " Garbled at the start: is the crystal 4.9152 MHz (/x)? Bootstrap mode?"
            self.assertEqual(s.find(hint), (error[0], error[1] + 1), s.text())
            self.assertNotIn("Properly loaded", s)
            self.assertNotIn("ChatMode", s)
            t.keys("Space")
            self.check_farewell(t, 1)

    def test_a_boot_program_built_for_another_crystal_is_refused(self):
        # Before the reset prompt, naming the program for /x's crystal; the
        # board gets nothing.
        cases = [("VK_EE8.S19", "4.9152", " Error: VK_EE8.S19 is for 8.0 MHz; for /x4.9152 use VK_EE49.S19"),
                 ("VK_49152.S19", "8.0", " Error: VK_49152.S19 is for 4.9152 MHz; for /x8.0 use VK_8MHZ.S19"),
                 ("VARNOK.S19", "4.9152", " Error: VARNOK.S19 is for 8.0 MHz; for /x4.9152 use VK_49152.S19"),
                 ("VK_LED49.S19", "8.0", " Error: VK_LED49.S19 is for 4.9152 MHz; for /x8.0 use VK_LED.S19"),
                 ("VK_EE2.S19", "4.9152", " Error: VK_EE2.S19 is for 8.0 MHz, not for /x4.9152")]
        for boot, xtal, message in cases:
            with self.subTest(boot=boot), Board(xtal) as board:
                t = self.varnok(board, ["/d" + boot, "/x" + xtal, "/c1"])
                t.past_credits()
                s = t.wait_for(" Press any key to quit ", timeout=LOAD_WAIT)
                self.assertShows(message, s)
                self.assertNotIn(RESET_PROMPT, s)
                t.keys("Space")
                self.check_farewell(t, 1)
                board.command("quit")
                board.process.wait(timeout=10)
                self.assertEqual(board.events("bootstrap"), [], "nothing was sent")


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
