"""Whole runs against a scripted target on a pseudo-terminal: the boot load,
the user load, the stages that follow a failed load, chat mode, ESC during a
load, and the farewell box."""

import os
import shutil
import tempfile
import termios
import time
import unittest

from harness import Target, Term, s19_file

BOOT_DATA = bytes(range(0x80, 0x80 + 40))  # 40 data bytes in three records
USER_DATA = bytes(range(1, 21))
FAREWELL = ["┌────────────────────────┐", "│ Thanks ............... │",
            "│ .... Until next time ! │", "└────────────────────────┘"]
CHAT_TITLE = " ChatMode COM2: 9600 Baud, 8 Databits, 1 Stopbit, No parity "


class Runs(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnok-target-")
        s19_file(os.path.join(self.dir, "boot.s19"), BOOT_DATA)
        s19_file(os.path.join(self.dir, "user.s19"), USER_DATA, address=0x0100, entry=0x0100, chunk=32)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_varnok(self, args, com, target):
        t = Term(args, cwd=self.dir, env={"VARNOK_COM%d" % com: target.path})
        t.past_credits()
        return t

    def check_farewell(self, t, status):
        self.assertEqual(t.wait_exit(), status)
        s = t.screen()
        self.assertEqual([s.row(r)[:26] for r in range(1, 5)], FAREWELL)
        self.assertEqual(s.attr(1, 1), 0x1F)
        self.assertEqual(s.find("[exit"), (1, 10))  # the prompt comes back on row 10

    def test_boot_load_of_256_bytes(self):
        with Target() as target, self.run_varnok(["/dboot.s19", "/x8.0", "/c1"], 1, target) as t:
            t.wait_for(" Reset your 68HC11 now with MODA & MODB connected to Ground ...")
            self.assertEqual(target.speed(), termios.B1200)
            s = t.wait_for(" Properly loaded:   256 bytes. Loaded boot-program is now executing ...")
            s = t.wait_for(" Press any key to quit ")
            self.assertEqual(s.find(" Press any key to quit ")[1], 23)
            self.assertNotIn("ChatMode", s)
            self.assertEqual(bytes(target.boot), BOOT_DATA + b"\x30" + b"\x01" * (256 - 41))
            t.keys("Space")
            self.check_farewell(t, 0)

    def test_a_full_queue_is_shown_while_waiting_for_the_last_key(self):
        # A program that talks at once after the boot load, while nobody
        # reads: what the queue drops is shown during the wait for the key.
        with Target() as target, self.run_varnok(["/dboot.s19", "/x8.0", "/c1"], 1, target) as t:
            t.wait_for(" Press any key to quit ")
            target.send(bytes(505))  # 4.2 s at 1200 baud; the queue holds 499
            # The boot load's last echo still fills one slot: 7 bytes are
            # dropped, each shown on its own line in the DOWNLOADING window.
            s = t.wait_for(lambda s: s.text().count("Buffer full !") == 7, timeout=30)
            self.assertIn(" Press any key to quit ", s)
            self.assertEqual(s.find("Buffer full !")[0], 5)
            t.keys("Space")
            self.check_farewell(t, 0)

    def test_alt_key_during_a_load_is_no_abort(self):
        with Target() as target, self.run_varnok(["/dboot.s19", "/x8.0", "/c1"], 1, target) as t:
            t.wait_for(" Loading file boot.s19 started ...")
            t.keys("M-a")  # the load takes 2.1 s at 1200 baud: it is still going
            s = t.wait_for(" Press any key to quit ")
            self.assertIn(" Properly loaded:   256 bytes.", s)
            self.assertEqual(len(target.boot), 256)
            time.sleep(0.3)
            self.assertIsNone(t.status(), "the load took the key and threw it away")
            t.keys("Space")
            self.check_farewell(t, 0)

    def test_user_load_then_last_key(self):
        # The bootstrap's last echo may come late (an adapter's latency
        # timer, a PC held up): it must not be taken for the first echo of
        # the user load.
        for late in (0, 0.3):
            with self.subTest(last_echo_late=late), Target(user=True, last_echo_late=late) as target, \
                    self.run_varnok(["/dboot.s19", "/auser.s19", "/x8.0", "/c1"], 1, target) as t:
                s = t.wait_for(" Press any key to quit ", timeout=30)
                self.assertIn("your User-program will then execute from entry: 0100", s)
                self.assertEqual(bytes(target.image), b"\x01\x00" + bytes([22, 0x01, 0x00]) + USER_DATA + b"\x00")
                t.keys("Enter")
                self.check_farewell(t, 0)

    def test_user_file_rewritten_at_the_reset_prompt_is_loaded_as_checked(self):
        # An assembler run while varnok waits for the reset rewrites the user
        # file in place, here with data in the boot program's cells: the load
        # sends what was read and checked before the prompt, and refuses
        # nothing.
        with Target(user=True, silent=True) as target, \
                self.run_varnok(["/dboot.s19", "/auser.s19", "/x8.0", "/c1"], 1, target) as t:
            t.wait_for(" Reset your 68HC11 now with MODA & MODB connected to Ground ...")
            s19_file(os.path.join(self.dir, "user.s19"), b"\x01\x02", address=0x0010, entry=0x0010)
            target.reset()
            s = t.wait_for(" Press any key to quit ", timeout=30)
            self.assertIn(" Properly loaded: 25 Bytes", s)
            self.assertNotIn("Error", s)
            self.assertEqual(bytes(target.image), b"\x01\x00" + bytes([22, 0x01, 0x00]) + USER_DATA + b"\x00")
            t.keys("Enter")
            self.check_farewell(t, 0)

    def test_failed_boot_load_gives_no_chat_mode(self):
        with Target(wrong_echo_at=5) as target, \
                self.run_varnok(["/dboot.s19", "/x8.0", "/c1", "/b9600"], 1, target) as t:
            s = t.wait_for(" Press any key to quit ")
            self.assertIn(" Error loading Download program at byte     6 send<84> received<D1>", s)
            self.assertNotIn("Properly loaded", s)
            self.assertNotIn("ChatMode", s)
            t.keys("Space")
            self.check_farewell(t, 1)

    def test_failed_user_load_gives_no_chat_mode(self):
        with Target(user=True, user_timeout=True) as target, \
                self.run_varnok(["/dboot.s19", "/auser.s19", "/x8.0", "/c1", "/b9600"], 1, target) as t:
            s = t.wait_for(" Press any key to quit ", timeout=30)
            self.assertIn(" Properly loaded:   256 bytes.", s)
            self.assertIn(" Error Timeout reading byte     2", s)
            self.assertNotIn("ChatMode", s)
            t.keys("Space")
            self.check_farewell(t, 1)

    def test_esc_during_a_load_aborts(self):
        # A board that never answers the reset prompt.
        with Target(silent=True) as target:
            with self.run_varnok(["/dboot.s19", "/x8.0", "/c1"], 1, target) as t:
                t.wait_for(" Reset your 68HC11 now with MODA & MODB connected to Ground ...")
                t.type("x")
                t.keys("M-a")  # Alt+A is no ESC
                time.sleep(0.3)
                self.assertIsNone(t.status())
                pressed = time.monotonic()
                t.keys("Escape")
                self.assertEqual(t.wait_exit(), 1)
                # The lone ESC waits 25 ms for a key behind it; the rest is
                # the way out and this test's polling (a wide margin).
                self.assertLess(time.monotonic() - pressed, 1.0)
                s = t.screen()
                self.assertEqual(s.row(17), "│ Error : %-69s│" % "Program was aborted just when the fun began !")

    def test_chat_mode(self):
        with Target() as target, \
                self.run_varnok(["/dboot.s19", "/x8.0", "/c2", "/b9600"], 2, target) as t:
            s = t.wait_settled(CHAT_TITLE)
            self.assertEqual(s.find(CHAT_TITLE), (2 + (77 - len(CHAT_TITLE)) // 2, 3))
            self.assertIn(" Press ESC to Quit ", s.row(23))
            self.assertNotIn("D O W N L O A D I N G", s)
            self.assertEqual(target.speed(), termios.B9600)
            self.assertEqual(t.cursor(), (True, 3, 4))  # visible, at the interior's top left

            # Bytes from the line appear, with their control characters.
            target.send(b"hello\r\nworld")
            s = t.wait_for("world")
            self.assertEqual(s.find("hello"), (3, 4))
            self.assertEqual(s.find("world"), (3, 5))

            # Keys go out as their character codes and are not shown.
            t.type("abc")
            t.keys("F1", "Enter", "BSpace", "C-c", "M-a")  # Alt+A has no character: 0
            got = target.wait_received(8)
            self.assertEqual(got, b"abc\x00\r\x08\x03\x00")
            s = t.screen()
            self.assertNotIn("abc", s)
            self.assertIn(CHAT_TITLE, s)

            # ESC sends nothing and ends chat mode.
            t.keys("Escape")
            self.check_farewell(t, 0)
            self.assertEqual(target.received_after_loads(), b"abc\x00\r\x08\x03\x00")

    def test_chat_mode_takes_nul_as_padding(self):
        # A monitor ends each line with CR LF NUL: the NUL is not drawn, so
        # every line starts in the first column; inside a line it is
        # dropped as well.
        with Target() as target, \
                self.run_varnok(["/dboot.s19", "/x8.0", "/c2", "/b9600"], 2, target) as t:
            t.wait_settled(CHAT_TITLE)
            target.send(b"one\r\n\x00two\r\n\x00\x00a\x00b\r\n\x00>")
            s = t.wait_for(">")
            self.assertEqual([s.row(r)[2:7] for r in range(4, 8)], ["one  ", "two  ", "ab   ", ">    "])
            self.assertEqual(t.cursor(), (True, 4, 7))
            t.keys("Escape")
            self.check_farewell(t, 0)


if __name__ == "__main__":
    unittest.main()
