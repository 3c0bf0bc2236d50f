#!/usr/bin/env python3
"""Holds a recording of what a sound server played against the module's rendering, and the
positions the program reported against what had been recorded when it reported them.

usage: sound_compare.py RECORDING.raw RECORDING.times RENDER.wav POSITIONS.log MIN_SECONDS
POSITIONS.log may be "-" for a player that reports none: only the recording is then held.
The recording and the rendering are 16-bit stereo at 44.1 kHz. From its first sound on, the
recording must be the rendering sample for sample, for at least MIN_SECONDS. Where the program
was late (a loaded machine), the server plays silence, and after it the music goes on where it
stopped or as far on as the silence lasted: such gaps are counted and said, and the music around
them must still be exact. Each
position the program reported (bytes heard, with the monotonic time) is compared with the frames
of the music that had reached the recorder at that time; the median difference and 95% of them
(only the median where gaps took over 5% of the time) must be within one device buffer of the
program's (named in the log's first line). Exit 0 when
both hold, else 1, or 2 where the program was late (gaps).
"""
import array
import bisect
import sys
import wave

RATE = 44100


def frames_of(samples):
    """Stereo frames as 32-bit words, so that a frame compares as one value."""
    words = array.array("I")
    words.frombytes(samples)
    return words


def first_sound(frames):
    return next((i for i, v in enumerate(frames) if v), None)


def find(recorded, rendered, rec_from, rec_to, ren_from, ren_to):
    """The first (recording index, rendering index) in those ranges where 64 frames agree."""
    where = {}
    for k in range(ren_from, min(ren_to, len(rendered) - 64) + 1):
        where.setdefault(tuple(rendered[k:k + 16]), k)
    for a in range(rec_from, min(rec_to, len(recorded) - 64) + 1):
        k = where.get(tuple(recorded[a:a + 16]))
        if k is not None and recorded[a:a + 64] == rendered[k:k + 64]:
            return a, k
    return None


def align(recorded, rendered, start_rec, start_ren, last, jump):
    """Walks the recording against the rendering. Returns (frames of the rendering passed, gaps,
    None) or, at the first frame that differs, (frames passed, gaps, that frame of the rendering).
    A gap is (recording index, frames of silence and recovery, frames of the music dropped, frames
    of recovery). Where the program was late the server plays silence, may drop music that came
    too late, and may take up to `jump` frames to recover after the silence; then the music goes
    on where it stopped or further on, by no more than the silence and `jump` frames; never
    earlier, never other music. Without silence, music that differs is a fault."""
    i, j, gaps = start_rec, start_ren, []
    chunk = 4096
    while i <= last and j < len(rendered):
        n = min(chunk, last + 1 - i, len(rendered) - j)
        if recorded[i:i + n] == rendered[j:j + n]:
            i, j = i + n, j + n
            continue
        if recorded[i] == rendered[j]:
            i, j = i + 1, j + 1
            continue
        g = i
        while g <= last and recorded[g] == 0:
            g += 1
        silence = g - i
        found = find(recorded, rendered, g, g + (jump if silence >= 32 else 0), j, j + silence + jump)
        if found is None:
            return j - start_ren, gaps, j
        a, k = found
        gaps.append((i, a - i, k - j, a - g))
        i, j = a, k
    return j - start_ren, gaps, None


def main():
    raw_path, times_path, wav_path, log_path, min_seconds = sys.argv[1:6]
    with open(raw_path, "rb") as f:
        recorded = frames_of(f.read())
    with wave.open(wav_path) as w:
        assert w.getframerate() == RATE and w.getnchannels() == 2 and w.getsampwidth() == 2
        rendered = frames_of(w.readframes(w.getnframes()))
    start_rec, start_ren = first_sound(recorded), first_sound(rendered)
    if start_rec is None:
        print("FAIL: the recording is silent")
        return 1
    last = len(recorded) - 1
    while last > start_rec and not recorded[last]:
        last -= 1
    # The device buffer, from the position log's first line: how far the server may skip.
    buffer_frames = 1024 if log_path == "-" else None
    try:
        with open(log_path if log_path != "-" else "/dev/null") as f:
            first = f.readline()
            if first.startswith("#"):
                buffer_frames = int(first.split()[4])
    except OSError as error:
        print(f"FAIL: no positions were logged: {error}")
        return 1
    if buffer_frames is None:
        print("FAIL: the position log does not name the device buffer")
        return 1
    matched, gaps, differs = align(recorded, rendered, start_rec, start_ren, last, buffer_frames)
    ok = True
    gap_frames = sum(length for _, length, _, _ in gaps)
    dropped = sum(lost for _, _, lost, _ in gaps)
    recovery = sum(frames for _, _, _, frames in gaps)
    said = (f"{matched} frames ({matched / RATE:.2f} s) of music recorded, with {sum(1 for g in gaps if g[1])} gaps "
            f"({gap_frames / RATE * 1000:.0f} ms, of which {recovery / RATE * 1000:.0f} ms recovering after "
            f"silence) and {dropped / RATE * 1000:.0f} ms of music dropped where the program was late")
    if differs is not None:
        print(f"FAIL: the recording differs from the rendering at its frame {differs} "
              f"({differs / RATE:.3f} s), after {said}")
        ok = False
    elif matched < float(min_seconds) * RATE:
        print(f"FAIL: only {said}")
        ok = False
    else:
        print(f"{said}: sample for sample the rendering")

    if log_path == "-":
        return 0 if ok else 2 if gaps else 1

    # The frame of the music that recording index x holds (or, in a gap, would hold).
    def music_frame(x):
        j = x - start_rec + start_ren
        for start, length, lost, _ in gaps:
            if x < start:
                break
            passed = min(x, start + length) - start
            j += (lost if x >= start + length else lost * passed // length) - passed
        return j

    times, totals = [], []
    with open(times_path) as f:
        for line in f:
            t, n = line.split()
            times.append(int(t))
            totals.append(int(n) // 4)
    reports = []
    with open(log_path) as f:
        for line in f:
            if not line.startswith("#"):
                t, heard = line.split()
                reports.append((int(t), int(heard) // 4))
    # Only while the music was being recorded, up to the first sample that differs, and not
    # while the server played a gap or the buffer after it: the program was late then, and its
    # position ran on at the device's rate while nothing was heard.
    end = differs if differs is not None else start_ren + matched
    late = [(start, start + length + buffer_frames) for start, length, _, _ in gaps]
    differences, skipped = [], 0
    for t, heard in reports:
        i = bisect.bisect_right(times, t) - 1
        if i < 0 or heard == 0 or totals[i] <= start_rec or totals[i] > last:
            continue
        k = bisect.bisect_right(late, (totals[i], float("inf"))) - 1
        if k >= 0 and totals[i] < late[k][1]:
            skipped += 1
            continue
        arrived = music_frame(totals[i])
        if arrived < end:
            differences.append(heard - arrived)
    if not differences:
        print("FAIL: no positions to compare")
        return 1
    differences.sort()
    n = len(differences)
    low, mid, high = differences[0], differences[n // 2], differences[-1]
    within = sum(1 for d in differences if abs(d) <= buffer_frames)
    print(f"position reported minus music recorded, over {n} reports ({skipped} more during gaps left out): "
          f"min {low}, median {mid}, max {high} frames; {within} within one device buffer ({buffer_frames} frames)")
    # A loaded machine delays a few reports (the mixing thread asks late, the recorder reads
    # late): most must be within one buffer, and so must the middle one. Where the machine was
    # so loaded that more than 5% of the time was gaps, the recorder's own times are no longer
    # to be trusted report by report, and only the middle one is held.
    starved = gap_frames > 0.05 * matched
    if starved:
        print("the machine was too loaded for the 95% bound (gaps over 5% of the time): only the median is held")
    if abs(mid) > buffer_frames or (within < 0.95 * n and not starved):
        print("FAIL: the positions do not follow the recording within one device buffer")
        ok = False
    # 2: failed on a machine that made the program late, where a second try may say more.
    return 0 if ok else 2 if gaps else 1


if __name__ == "__main__":
    sys.exit(main())
