#!/usr/bin/env python3
"""The page's own CPU per frame and its frame rate, in headless Chromium, for one or more builds.

Each build's page runs the show in real time (size=1024x768 windowed, music on, as a user would
watch it). Once the show has started and a warm-up has passed, the DevTools Performance metrics are
read at the start and the end of a fixed span, and the page's frame counter with them:

  main-thread CPU   ThreadTime: CPU time of the page's main thread (WebAssembly, JavaScript and the
                    WebGL calls' client side), the figure least disturbed by other load
  script            ScriptDuration: wall time spent running script (WebAssembly included)
  task              TaskDuration: wall time of all the main thread's tasks
  renderer, GPU     CPU time of the page's renderer process and of Chromium's GPU process (where
                    SwiftShader rasterises), read from /proc

all per frame, and fps. The page's per-frame costs that come at a fixed rate (the sound's messages)
weigh more per frame when fewer frames are drawn, so under load these figures follow the frame
rate. --virtual instead has the page draw the same frames on its virtual clock, as fast as it
can, without music (frames every 1/60 s of show up to --seconds): the same work in every run, so
CPU per frame compares builds fairly on a busy machine; fps is then the rate it drew them at. The
GPU process lags the page there by as many frames as its command buffer holds, so on the virtual
clock it and the renderer are counted over the whole run, loading included, until it has drained.
With --count, a second run of each build counts the WebGL calls per frame
and the bytes sent to buffers (wrapping the WebGL methods slows the page, so it is not timed).
With --profile, another run samples the main thread with the DevTools profiler and splits its
time per frame into WebGL calls, WebAssembly, JavaScript, other browser calls (postMessage,
requestAnimationFrame, ...), garbage collection and the browser's own work ("program"). The
profiler makes every call from script into the browser slower, so the split says where the time
goes, and overstates calls into the browser; the timed runs carry the figures.
With --floor (real time only), a page that only clears a WebGL 2 canvas of the same size every
frame (clear_only.html beside this script) runs among the builds: what the browser itself costs
per frame to show a canvas, which no change to the page can take away. (On the virtual clock a
page that only clears is never shown, so it would measure nothing.)
Builds are run in turn, --runs times each, interleaved, so that a changing load falls on all of
them alike; the load average is printed before and after every run.

usage: page_cpu.py --web build/web/bin [--web OTHER/bin ...] [--seconds 20] [--runs 2] [--virtual]
                   [--count] [--profile] [--floor]
"""
import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests', 'web'))
sys.path.insert(0, os.path.join(here, '..', '..', 'scripts'))
from browsers import AUTOPLAY, Chromium, chromium, logged, wait_for  # noqa: E402
from web_serve import Server  # noqa: E402

# Counts every WebGL 2 call the page makes, and the bytes it hands to bufferData / bufferSubData.
COUNTER = '''(() => {
  const counts = window.qvGlCounts = { calls: 0, bytes: 0, byName: {} };
  const proto = WebGL2RenderingContext.prototype;
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (typeof d.value !== 'function' || name === 'constructor') continue;
    const original = d.value;
    proto[name] = function (...args) {
      counts.calls++;
      counts.byName[name] = (counts.byName[name] || 0) + 1;
      if (name === 'bufferData' || name === 'bufferSubData') {
        const data = args[name === 'bufferData' ? 1 : 2];
        if (data && data.byteLength !== undefined) {  // (target, [offset,] view, srcOffset, length)
          const element = data.BYTES_PER_ELEMENT || 1;
          const length = args[4] || (data.byteLength / element - (args[3] || 0));
          counts.bytes += length * element;
        }
      }
      return original.apply(this, args);
    };
  }
})();'''


def load_average():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def process_cpu(root_pid):
    """CPU seconds of the browser's renderer processes and of its GPU process, from /proc."""
    tick = os.sysconf('SC_CLK_TCK')
    stats = {}
    for name in os.listdir('/proc'):
        if name.isdigit():
            try:
                with open(f'/proc/{name}/stat') as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                with open(f'/proc/{name}/cmdline', 'rb') as f:
                    cmdline = f.read()  # Chromium rewrites its children's into one string
            except OSError:
                continue
            stats[int(name)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / tick, cmdline)  # ppid, CPU
    family, grew = {root_pid}, True
    while grew:
        more = {pid for pid, (ppid, _, _) in stats.items() if ppid in family} - family
        family |= more
        grew = bool(more)
    totals = {'renderer': 0.0, 'gpu': 0.0}
    for pid in family & stats.keys():
        _, cpu, cmdline = stats[pid]
        if b'--type=renderer' in cmdline:
            totals['renderer'] += cpu
        elif b'--type=gpu-process' in cmdline:
            totals['gpu'] += cpu
    return totals


def snapshot(browser):
    metrics = {m['name']: m['value'] for m in browser.call('Performance.getMetrics')['metrics']}
    metrics['frames'] = browser.evaluate('QuorvaskPage.page.frames')
    metrics.update(process_cpu(browser.process.pid))
    metrics['wall'] = time.monotonic()
    return metrics


def profile_split(profile, frames, webgl):
    """The profiler's samples as ms per frame by kind of code; `webgl`: the WebGL methods' names
    (the profiler shows them without a script URL)."""
    nodes = {n['id']: n['callFrame'] for n in profile['nodes']}
    split = {}
    for sample, delta in zip(profile['samples'], profile['timeDeltas']):
        frame = nodes[sample]
        name, url = frame['functionName'], frame['url']
        if name in ('(idle)', '(program)', '(garbage collector)'):
            kind = name.strip('()')
        elif url.endswith('.wasm') or name.startswith('wasm-') or name.startswith('js-to-wasm'):
            kind = 'WebAssembly'
        elif url:
            kind = 'JavaScript'
        elif name in webgl:
            kind = 'WebGL'
        else:
            kind = 'other browser calls'
        split[kind] = split.get(kind, 0) + delta / 1000.0
    return {k: v / max(frames, 1) for k, v in split.items()}


FLOOR = 'clear only'  # stands for clear_only.html among the builds


def measure(web, size, seconds, warmup, count, profile=False, virtual=False):
    """One run of the page: the figures per frame over the span, or None if the show did not start."""
    floor = web == FLOOR
    server = Server(here if floor else web)
    browser = Chromium([AUTOPLAY])
    try:
        if count:
            browser.call('Page.addScriptToEvaluateOnNewDocument', source=COUNTER)
        browser.call('Performance.enable', timeDomain='threadTicks')
        start = process_cpu(browser.process.pid)
        if virtual:  # the frames up to the span's end; the page ends after the last
            query = f'size={size}&windowed=1&music=0&go=1&report=1&fps=60&frames={int((warmup + seconds) * 1000)}'
        else:
            query = f'size={size}&windowed=1&music=1&go=1&report=1'
        if floor:
            query = f'size={size}'
        url = server.url(query)
        browser.call('Page.navigate', url=url.replace('/index.html?', '/clear_only.html?') if floor else url)
        if virtual:
            # The span starts after the warm-up's frames (the loading frames come first).
            deadline = time.monotonic() + 120
            frames = 'typeof QuorvaskPage === "undefined" ? 0 : QuorvaskPage.page.frames'  # 0 while it loads
            while browser.evaluate(frames) < 60 * warmup and time.monotonic() < deadline:
                time.sleep(0.05)
        elif not wait_for(server, logged('show started'), 120):
            return None
        else:
            time.sleep(warmup)
        if count:
            browser.evaluate('qvGlCounts.calls = 0, qvGlCounts.bytes = 0, qvGlCounts.byName = {}, 0')
        if profile:
            browser.call('Profiler.enable')
            browser.call('Profiler.setSamplingInterval', interval=200)  # microseconds
            browser.call('Profiler.start')
        a = snapshot(browser)
        if virtual:
            if not server.wait_done(600):
                return None
        else:
            time.sleep(seconds)
        b = snapshot(browser)
        if profile:
            samples = browser.call('Profiler.stop')['profile']
        frames = b['frames'] - a['frames']
        result = {'frames': frames, 'fps': frames / (b['wall'] - a['wall'])}
        per = 1000.0 / max(frames, 1)  # ms per frame
        result['thread'] = (b['ThreadTime'] - a['ThreadTime']) * per
        result['script'] = (b['ScriptDuration'] - a['ScriptDuration']) * per
        result['task'] = (b['TaskDuration'] - a['TaskDuration']) * per
        result['renderer'] = (b['renderer'] - a['renderer']) * per
        result['gpu'] = (b['gpu'] - a['gpu']) * per
        if virtual:
            # The GPU process runs behind the page, as far as its command buffer lets it: at the
            # span's start it still has the warm-up's frames to draw. So it and the renderer are
            # counted over every frame of the run, from before the page loads to when the GPU
            # process has drained.
            end = process_cpu(browser.process.pid)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                time.sleep(0.5)
                now = process_cpu(browser.process.pid)
                if now['gpu'] - end['gpu'] < 0.01:
                    break
                end = now
            every = 1000.0 / max(b['frames'], 1)
            result['renderer'] = (end['renderer'] - start['renderer']) * every
            result['gpu'] = (end['gpu'] - start['gpu']) * every
        if profile:
            webgl = set(browser.evaluate('Object.getOwnPropertyNames(WebGL2RenderingContext.prototype)'))
            result['split'] = profile_split(samples, frames, webgl)
        if count:
            counts = browser.evaluate('qvGlCounts')
            result['calls'] = counts['calls'] / max(frames, 1)
            result['bytes'] = counts['bytes'] / max(frames, 1)
            result['top'] = sorted(counts['byName'].items(), key=lambda kv: -kv[1])[:8]
        return result
    finally:
        browser.close()
        server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--web', action='append', required=True, help='a web build\'s bin folder (repeatable)')
    parser.add_argument('--size', default='1024x768')
    parser.add_argument('--seconds', type=float, default=20, help='the measured span, after the warm-up')
    parser.add_argument('--warmup', type=float, default=2, help='seconds of show before the span')
    parser.add_argument('--runs', type=int, default=2, help='timed runs of each build, interleaved')
    parser.add_argument('--count', action='store_true', help='also count WebGL calls per frame (untimed run)')
    parser.add_argument('--virtual', action='store_true', help='the same frames on the virtual clock, no music')
    parser.add_argument('--profile', action='store_true', help='also split the main thread\'s time by kind of code')
    parser.add_argument('--floor', action='store_true', help='also run a page that only clears its canvas')
    args = parser.parse_args()
    if args.floor and args.virtual:
        parser.error('--floor is for real-time runs')
    if args.floor:
        args.web.append(FLOOR)
    if not chromium():
        print('chromium is not installed (apt-get install chromium)')
        return 1
    how = 'virtual clock, 60 frames a second of show, no music' if args.virtual else 'real time, music on'
    print(f'{args.size}, {how}, {args.seconds:g} s of show after {args.warmup:g} s; {os.cpu_count()} cores')
    results = {web: [] for web in args.web}
    for run in range(args.runs):
        for web in args.web:
            before = load_average()
            r = measure(web, args.size, args.seconds, args.warmup, False, False, args.virtual)
            after = load_average()
            if r is None:
                print(f'{web}: the show did not start')
                return 1
            results[web].append(r)
            print(f'  run {run + 1} {web}: {r["fps"]:.1f} fps, main-thread CPU {r["thread"]:.2f} ms/frame, '
                  f'script {r["script"]:.2f}, task {r["task"]:.2f}, renderer {r["renderer"]:.2f}, '
                  f'GPU process {r["gpu"]:.2f}; load {before} -> {after}', flush=True)
    print('median of the runs, per frame (ms) and fps:')
    print(f'  {"build":40} {"fps":>6} {"main CPU":>9} {"script":>7} {"task":>7} {"renderer":>9} {"GPU proc":>9}')
    for web, rs in results.items():
        m = {k: statistics.median(r[k] for r in rs) for k in ('fps', 'thread', 'script', 'task', 'renderer', 'gpu')}
        print(f'  {web:40} {m["fps"]:6.1f} {m["thread"]:9.2f} {m["script"]:7.2f} {m["task"]:7.2f} '
              f'{m["renderer"]:9.2f} {m["gpu"]:9.2f}')
    builds = [web for web in args.web if web != FLOOR]
    if args.count:
        print('WebGL calls per frame (untimed run with every call counted):')
        for web in builds:
            r = measure(web, args.size, args.seconds, args.warmup, True, False, args.virtual)
            top = ', '.join(f'{name} {n / max(r["frames"], 1):.0f}' for name, n in r['top'])
            print(f'  {web}: {r["calls"]:.0f} calls, {r["bytes"] / 1024:.1f} KiB to buffers; {top}', flush=True)
    if args.profile:
        kinds = ['WebGL', 'WebAssembly', 'JavaScript', 'other browser calls', 'garbage collector', 'program']
        print('main thread by the profiler\'s samples, ms per frame (a run of its own):')
        print(f'  {"build":40} ' + ' '.join(f'{k[:12]:>12}' for k in kinds))
        for web in builds:
            r = measure(web, args.size, args.seconds, args.warmup, False, True, args.virtual)
            print(f'  {web:40} ' + ' '.join(f'{r["split"].get(k, 0):12.2f}' for k in kinds), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
