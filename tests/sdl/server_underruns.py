#!/usr/bin/env python3
"""Counts, from the PulseAudio server's debug log (pipewire-pulse at level 4), the cycles in which
a playback stream had nothing to give while it was playing: the server's own account of how
often its client was late, whatever the graph or a recorder lost besides.

usage: server_underruns.py LOG STREAM
Prints "STREAM: N cycles in K underruns". Cycles before the stream's first data and from its last
data on (its start, drain and close) are not lateness and are not counted.
"""
import re
import sys

LINE = re.compile(r"\[(?P<name>[^]]*)\] underrun read:(?P<read>\d+) ")


def count(lines, stream):
    """(cycles, underruns) for the stream: an underrun is a run of cycles at one read offset."""
    offsets = []
    for line in lines:
        m = LINE.search(line)
        if m and m.group("name") == stream:
            offsets.append(int(m.group("read")))
    if not offsets:
        return 0, 0
    # The server reads on after an underrun only when the client wrote; the last offset any
    # underrun was logged at is, for a stream that was closed, where the data ended.
    final = max(offsets)
    cycles = [r for r in offsets if 0 < r < final]
    return len(cycles), len(set(cycles))


def main():
    log_path, stream = sys.argv[1:3]
    with open(log_path, errors="replace") as f:
        cycles, underruns = count(f, stream)
    print(f"{stream}: {cycles} cycles in {underruns} underruns")


if __name__ == "__main__":
    main()
