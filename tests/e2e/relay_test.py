"""The benchmarks' relay and its models of a serial adapter, between a board
played on a pseudo-terminal and a PC side that opens the relay's line: the
bytes cross unchanged, ticks hold them to their period, the receive FIFO
hands on a full trigger level at once and a lone byte after four character
times. Margins are wide: a late wake-up under load only makes a byte later,
so each lower bound is exact and each upper bound generous."""

import os
import select
import termios
import time
import tty
import unittest

from harness import Relay


class Line:
    """A board on a pseudo-terminal's master, the relay between it and the
    PC side, which opens the relay's line at `speed`."""

    def __init__(self, test, options=(), speed=termios.B9600):
        self.board, slave = os.openpty()
        tty.setraw(slave)
        test.addCleanup(os.close, self.board)
        test.addCleanup(os.close, slave)
        self.relay = Relay(os.ttyname(slave), options)
        test.addCleanup(self.relay.close)
        self.pc = os.open(self.relay.path, os.O_RDWR | os.O_NOCTTY)
        test.addCleanup(os.close, self.pc)
        attrs = termios.tcgetattr(self.pc)
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(self.pc, termios.TCSANOW, attrs)
        time.sleep(0.1)  # the relay notices the open and opens the board's side

    def read(self, fd, count, timeout=5.0):
        got = b""
        deadline = time.monotonic() + timeout
        while len(got) < count:
            r, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            if not r:
                break
            got += os.read(fd, count - len(got))
        return got

    def board_to_pc(self, data):
        """Writes `data` as the board; (what the PC got, seconds it took)."""
        start = time.monotonic()
        os.write(self.board, data)
        got = self.read(self.pc, len(data))
        return got, time.monotonic() - start

    def log(self, direction):
        """The relay's log times of one direction, in ms, once it has ended."""
        self.relay.stop()
        return [t / 1e6 for t, d, _, _ in self.relay.bytes_log() if d == direction]


class RelayModels(unittest.TestCase):
    def test_without_models_bytes_cross_both_ways_unchanged(self):
        line = Line(self)
        data = bytes(range(256))
        got, _ = line.board_to_pc(data)
        self.assertEqual(got, data)
        os.write(line.pc, data[::-1])
        self.assertEqual(line.read(line.board, 256), data[::-1])
        self.assertEqual(len(line.log("in")), 256)
        self.assertEqual(len(line.log("out")), 256)

    def test_ticks_pass_bytes_on_only_at_their_period(self):
        # Bytes written at odd times go on at whole periods of 16 ms from
        # one another, each within a period (and a late wake-up) of coming.
        for direction, option in (("in", "--board-ticks"), ("out", "--pc-ticks")):
            with self.subTest(option):
                line = Line(self, (option, "16"))
                src, dst = (line.board, line.pc) if direction == "in" else (line.pc, line.board)
                for i in range(6):
                    start = time.monotonic()
                    os.write(src, bytes([i]))
                    self.assertEqual(line.read(dst, 1), bytes([i]))
                    self.assertLess(time.monotonic() - start, 0.016 + 0.030)
                    time.sleep(0.007 * (i + 1))
                times = line.log(direction)
                self.assertEqual(len(times), 6)
                for t in times[1:]:
                    late = (t - times[0]) % 16
                    self.assertLess(min(late, 16 - late), 4, "%.3f ms after a tick" % late)

    def test_fifo_holds_a_lone_byte_for_four_character_times(self):
        # At 2400 baud four character times are 16.7 ms; a full trigger
        # level of 8 goes at once; below 2400 baud nothing is held.
        line = Line(self, ("--fifo",), termios.B2400)
        got, took = line.board_to_pc(b"A")
        self.assertEqual(got, b"A")
        self.assertGreaterEqual(took, 4 * 10 / 2400)
        got, took = line.board_to_pc(b"BCD")
        self.assertEqual(got, b"BCD")
        self.assertGreaterEqual(took, 4 * 10 / 2400)
        got, took = line.board_to_pc(b"01234567")
        self.assertEqual(got, b"01234567")
        self.assertLess(took, 4 * 10 / 2400, "the trigger level, not the time-out")
        slow = Line(self, ("--fifo",), termios.B1200)
        got, took = slow.board_to_pc(b"E")
        self.assertEqual(got, b"E")
        self.assertLess(took, 4 * 10 / 1200, "no time-out below 2400 baud")


if __name__ == "__main__":
    unittest.main()
