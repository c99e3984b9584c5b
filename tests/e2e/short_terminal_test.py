"""varnok in an 80x24 terminal: every screen as in 80x25 without its row 24,
which holds only the desktop's background; 80x23 is refused."""

import contextlib
import os
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import FIRMWARE, Board, Term, user_load_bytes

SIZES = {"tall": (80, 25), "short": (80, 24)}
HELP_PAGES = 5


def glass(s, rows):
    """The rows of a screen, each as (character, attribute) cells."""
    return [tuple((s.cell(c, r).ch, s.cell(c, r).attr) for c in range(1, 81)) for r in rows]


def without_row_24(s):
    return glass(s, [r for r in range(1, 26) if r != 24])


def help_and_usage(t):
    """The credits, the five help pages, and the usage box that ends a /? run."""
    screens = [t.wait_settled(" Press F1 for Help, Any other to continue ")]
    t.keys("F1")
    for page in range(1, HELP_PAGES + 1):
        screens.append(t.wait_settled(lambda s, page=page: ("Help-page %d" % page) in s.row(4)))
        t.keys("Space" if page < HELP_PAGES else "Escape")
    t.wait_exit()
    return screens, t.screen()


def load_and_farewell(t):
    """The DOWNLOADING window after a whole load, then the farewell."""
    t.past_credits()
    screen = t.wait_settled(" Press any key to quit ", timeout=60)
    t.keys("Space")
    t.wait_exit()
    return [screen], t.screen()


def chat(t):
    """The CHAT window with the example's greeting in it, and its cursor."""
    t.past_credits()
    screen = t.wait_settled("HELLO from the 68HC11", timeout=60)
    cursor = t.cursor()
    t.keys("Escape")
    t.wait_exit()
    return [screen], cursor


class ShortTerminal(unittest.TestCase):
    def both(self, scenario, args, board=False):
        """The scenario at both sizes side by side, each on a board of its own
        when it needs one."""
        def run(size):
            env = {}
            with Board(xtal="8.0", auto_normal=1500) if board else contextlib.nullcontext() as b:
                if board:
                    env["VARNOK_COM1"] = b.path
                with Term(args, cwd=FIRMWARE, env=env, size=SIZES[size]) as t:
                    got = scenario(t)
                    return got, t.status()
        with ThreadPoolExecutor(max_workers=2) as pool:
            tall, short = pool.map(run, ["tall", "short"])
        return tall, short

    def assertSameScreens(self, tall, short):
        self.assertEqual(len(tall), len(short))
        for i, (a, b) in enumerate(zip(tall, short)):
            self.assertEqual(without_row_24(a), glass(b, range(1, 25)), "screen %d:\n%s" % (i, b.text()))
            # The row left out holds the desktop's shade alone.
            self.assertEqual(a.row(24), "│" + "░" * 78 + "│", "screen %d" % i)

    def test_credits_help_pages_and_usage_box(self):
        ((tall, tall_end), tall_status), ((short, short_end), short_status) = self.both(help_and_usage, ["/?"])
        self.assertEqual((tall_status, short_status), (0, 0))
        self.assertSameScreens(tall, short)
        # The box is left in the terminal after the screen: the same rows.
        rows = range(1, tall_end.find("[exit")[1] + 1)
        self.assertIn("Usage: VARNOK", tall_end)
        self.assertEqual(glass(tall_end, rows), glass(short_end, rows))

    def test_downloading_and_farewell(self):
        args = ["/dVK_8MHZ.S19", "/aHELLO.S19", "/x8.0", "/c1"]
        ((tall, tall_end), tall_status), ((short, short_end), short_status) = self.both(
            load_and_farewell, args, board=True)
        self.assertEqual((tall_status, short_status), (0, 0))
        self.assertIn(" Properly loaded: %d Bytes" % (len(user_load_bytes(os.path.join(FIRMWARE, "HELLO.S19"))) - 1), tall[0])
        self.assertSameScreens(tall, short)
        # The box, and the prompt back on row 10 (the outcome line, whose
        # times may differ, stands between them).
        self.assertEqual(glass(tall_end, range(1, 5)), glass(short_end, range(1, 5)))
        self.assertEqual(short_end.find("[exit"), (1, 10))
        self.assertTrue(short_end.row(5).startswith("varnok: boot program VK_8MHZ.S19: 256 bytes at 1200 baud"))

    def test_chat_window_and_its_cursor(self):
        args = ["/dVK_8MHZ.S19", "/aHELLO.S19", "/x8.0", "/c1", "/b9600"]
        ((tall, tall_cursor), tall_status), ((short, short_cursor), short_status) = self.both(chat, args, board=True)
        self.assertEqual((tall_status, short_status), (0, 0))
        self.assertSameScreens(tall, short)
        self.assertTrue(tall_cursor[0])
        self.assertLess(tall_cursor[2], 24)
        self.assertEqual(tall_cursor, short_cursor)

    def test_23_rows_are_refused(self):
        with Term(["/?"], size=(80, 23)) as t:
            self.assertEqual(t.wait_exit(), 2)
            s = t.screen()
            self.assertIn("varnok needs a terminal of at least 80 columns and 24 rows", s.text().replace("\n", ""))
            self.assertFalse(t.alternate_screen())


if __name__ == "__main__":
    unittest.main()
