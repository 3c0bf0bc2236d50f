#!/usr/bin/env python3
"""Two quorvask-capture builds over the same span of show, in turns: CPU per frame, wall time and
how many cores the capture kept wanting, on a machine that other work may share.

  python3 bench/capture/side_by_side.py OLD_BIN NEW_BIN [--to MS] [--runs N] [--raw]

Each run captures the first MS of the show (default 20000) at 1024x768 and 60 fps to video (with
--raw: raw frames to /dev/null, no encoder). Every 100 ms it reads each thread's run and run-queue
time (/proc/PID/task/TID/schedstat) of the capture and its ffmpeg. Time spent waiting for a core
counts as wanting one. So "wanted" is about the share of the cores the capture would keep busy
on its own (each 100 ms capped at all cores), while wall times depend on what else runs. It is
an upper bound: waits that other processes cause count too. Also printed: the machine's busy
share from /proc/stat, to say how loaded the run was.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

CORES = os.cpu_count() or 2


def tree(pid):
    pids = [pid]
    for p in pids:
        try:
            for t in os.listdir(f'/proc/{p}/task'):
                with open(f'/proc/{p}/task/{t}/children') as f:
                    pids += [int(x) for x in f.read().split()]
        except OSError:
            pass
    return pids


def schedstat(pids):
    """(pid, tid) -> (run ns, run-queue wait ns) of every thread of these processes."""
    out = {}
    for p in pids:
        try:
            tids = os.listdir(f'/proc/{p}/task')
        except OSError:
            continue
        for t in tids:
            try:
                with open(f'/proc/{p}/task/{t}/schedstat') as f:
                    run, wait, _ = f.read().split()
                out[(p, t)] = (int(run), int(wait))
            except (OSError, ValueError):
                pass
    return out


def machine_busy():
    with open('/proc/stat') as f:
        v = [int(x) for x in f.readline().split()[1:]]
    return sum(v) - v[3] - v[4], sum(v)


def one_run(binary, to_ms, raw, folder):
    target = ['--raw', '/dev/null'] if raw else ['--video', os.path.join(folder, 'out.mp4')]
    args = [binary, '--size', '1024x768', '--fps', '60', '--to', str(to_ms)] + target
    b0 = machine_busy()
    t0 = time.monotonic()
    p = subprocess.Popen(args, stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    last, wanted, spans = {}, 0.0, 0.0
    tick = t0
    while True:
        time.sleep(0.1)
        now = time.monotonic()
        # Sampled before the wait: a process that has ended has no threads to read.
        stats = schedstat(tree(p.pid))
        done = p.poll() is not None
        demand = 0
        for key, (run, wait) in stats.items():
            r0, w0 = last.get(key, (0, 0))
            demand += (run - r0) + (wait - w0)
        last.update(stats)
        dt = now - tick
        tick = now
        if stats and not done:
            wanted += min(demand / 1e9, CORES * dt)
            spans += CORES * dt
        if done:
            break
    wall = time.monotonic() - t0
    b1 = machine_busy()
    return p.returncode, wall, wanted / spans if spans else 0, (b1[0] - b0[0]) / max(1, b1[1] - b0[1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('old')
    ap.add_argument('new')
    ap.add_argument('--to', type=int, default=20000)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--raw', action='store_true')
    a = ap.parse_args()
    frames = (a.to * 60 + 999) // 1000
    results = {a.old: [], a.new: []}
    with tempfile.TemporaryDirectory() as folder:
        for i in range(a.runs):
            for binary in (a.old, a.new):
                c0 = os.times()
                status, wall, wanted, busy = one_run(binary, a.to, a.raw, folder)
                c1 = os.times()
                cpu = (c1.children_user - c0.children_user) + (c1.children_system - c0.children_system)
                if status != 0:
                    sys.exit(f'{binary} failed with exit code {status}')
                results[binary].append((cpu, wall, wanted, busy))
                print(f'run {i + 1} {"old" if binary == a.old else "new"}: {1000 * cpu / frames:.2f} ms CPU per '
                      f'frame, {wall:.1f} s wall, wanted {wanted:.2f} of {CORES} cores, machine busy {busy:.2f}',
                      flush=True)
    print(f'median of {a.runs} over the first {a.to} ms ({frames} frames, '
          f'{"raw to /dev/null" if a.raw else "video"}), 1024x768 60 fps:')
    for name, binary in (('old', a.old), ('new', a.new)):
        r = sorted(results[binary])
        med = lambda k: sorted(x[k] for x in r)[len(r) // 2]
        print(f'  {name}: {1000 * med(0) / frames:.2f} ms CPU per frame (all threads and ffmpeg), '
              f'cores wanted {med(2):.2f} of {CORES}, {med(1):.1f} s wall at machine busy {med(3):.2f}: {binary}')


if __name__ == '__main__':
    main()
