#!/usr/bin/env python3
# The server's underrun count on small logs, each with one way a stream's cycles can go short.
import os
import sys
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_underruns  # noqa: E402


def line(stream, read):
    return (f"[D][01659.651501] mod.protocol-pulse | [  pulse-server.c: 1458 stream_process()] "
            f"0x560ed9b2f220: [{stream}] underrun read:{read} avail:0 max:1024\n")


OTHER = "[I][01659.6] mod.protocol-pulse | [  pulse-server.c:  543 fix_playback_buffer_attr()] [q] tlength:3072\n"

# name, log lines, (cycles, underruns) expected for stream "q"
CASES = [
    ("no underrun at all", [OTHER], (0, 0)),
    ("before the first data: the stream had not started", [line("q", 0), line("q", 0)], (0, 0)),
    ("one underrun of three cycles, then the drain after the last data",
     [line("q", 4096)] * 3 + [line("q", 90000)] * 5, (3, 1)),
    ("two underruns at different offsets, each counted apart",
     [line("q", 0), line("q", 4096), line("q", 8192), line("q", 8192), line("q", 20000)], (3, 2)),
    ("another stream's underruns are not this one's",
     [line("paplay", 4096), line("qq", 4096), line("q", 100), line("q", 200)], (1, 1)),
]


class CountTest(unittest.TestCase):
    def test_cases(self):
        for name, lines, expected in CASES:
            with self.subTest(name):
                self.assertEqual(server_underruns.count(lines, "q"), expected)


if __name__ == "__main__":
    unittest.main()
