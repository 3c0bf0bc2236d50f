#!/usr/bin/env python3
"""Holds a recording of what a sound server played against the module's rendering, and the
positions the program reported against what had been recorded when it reported them.

usage: sound_compare.py RECORDING.raw RECORDING.times RENDER.wav POSITIONS.log MIN_SECONDS
The recording and the rendering are 16-bit stereo at 44.1 kHz. From its first sound on, the
recording must be the rendering sample for sample, for at least MIN_SECONDS. Each position the
program reported (bytes heard, with the monotonic time) is compared with the frames of the
show that had reached the recorder at that time; the differences must stay within one device
buffer of the program's (named in the log's first line). Exit 0 when both hold, 1 otherwise.
"""
import array
import bisect
import sys
import wave


def frames_of(samples):
    """Stereo frames as 32-bit words, so that a frame compares as one value."""
    words = array.array("I")
    words.frombytes(samples)
    return words


def first_sound(frames):
    return next((i for i, v in enumerate(frames) if v), None)


def main():
    raw_path, times_path, wav_path, log_path, min_seconds = sys.argv[1:6]
    with open(raw_path, "rb") as f:
        recorded = frames_of(f.read())
    with wave.open(wav_path) as w:
        assert w.getframerate() == 44100 and w.getnchannels() == 2 and w.getsampwidth() == 2
        rendered = frames_of(w.readframes(w.getnframes()))
    ok = True
    start_rec, start_ren = first_sound(recorded), first_sound(rendered)
    if start_rec is None:
        print("FAIL: the recording is silent")
        return 1
    last = len(recorded) - 1
    while last > start_rec and not recorded[last]:
        last -= 1
    length = min(last + 1 - start_rec, len(rendered) - start_ren)
    same = recorded[start_rec:start_rec + length] == rendered[start_ren:start_ren + length]
    if not same:
        first_diff = next(i for i in range(length) if recorded[start_rec + i] != rendered[start_ren + i])
        print(f"FAIL: the recording differs from the rendering from frame {first_diff} of its sound on "
              f"({first_diff / 44100:.3f} s)")
        ok = False
    elif length < float(min_seconds) * 44100:
        print(f"FAIL: only {length / 44100:.2f} s of sound was recorded")
        ok = False
    else:
        print(f"{length} frames ({length / 44100:.2f} s) recorded, identical to the rendering")
    # Frame 0 of the show is recording frame `offset`.
    offset = start_rec - start_ren

    times, totals = [], []
    with open(times_path) as f:
        for line in f:
            t, n = line.split()
            times.append(int(t))
            totals.append(int(n) // 4)
    buffer_frames = None
    reports = []
    with open(log_path) as f:
        for line in f:
            if line.startswith("#"):
                buffer_frames = int(line.split()[4])
                continue
            t, heard = line.split()
            reports.append((int(t), int(heard) // 4))
    # Only while both the show and the recorder were running: from the show's first frame
    # heard to its last recorded frame.
    differences = []
    for t, heard in reports:
        i = bisect.bisect_right(times, t) - 1
        if i < 0 or heard == 0:
            continue
        arrived = totals[i] - offset
        if arrived <= 0 or arrived + offset > last:
            continue
        differences.append(heard - arrived)
    if not differences or buffer_frames is None:
        print("FAIL: no positions to compare")
        return 1
    differences.sort()
    low, mid, high = differences[0], differences[len(differences) // 2], differences[-1]
    print(f"position reported minus recorded, over {len(differences)} reports: "
          f"min {low} median {mid} max {high} frames; device buffer {buffer_frames} frames")
    if high - low > 2 * buffer_frames or abs(mid) > buffer_frames:
        print("FAIL: the positions do not follow the recording within one device buffer")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
