#!/usr/bin/env python3
"""Records a sound server's source with parec, and when each piece arrived.

usage: sound_record.py SOURCE OUT.raw OUT.times
Writes 16-bit stereo 44.1 kHz frames to OUT.raw and, for each read, "monotonic-ns total-bytes"
to OUT.times (a line at a time, so that its first line says the recording has begun), until parec ends or this recorder is sent SIGTERM. The times let a test hold the
positions a program reports against what had been heard at that moment.
"""
import os
import signal
import subprocess
import sys
import time


def main():
    source, raw_path, times_path = sys.argv[1:4]
    parec = subprocess.Popen(
        ["parec", "--device", source, "--raw", "--format=s16le", "--rate=44100", "--channels=2",
         "--latency-msec=5"], stdout=subprocess.PIPE)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    total = 0
    with open(raw_path, "wb") as raw, open(times_path, "w", buffering=1) as times:
        while not stopping:
            try:
                data = os.read(parec.stdout.fileno(), 65536)
            except InterruptedError:
                continue
            if not data:
                break
            now = time.monotonic_ns()
            raw.write(data)
            total += len(data)
            times.write(f"{now} {total}\n")
    parec.terminate()
    parec.wait(timeout=5)


if __name__ == "__main__":
    main()
