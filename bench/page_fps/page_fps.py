#!/usr/bin/env python3
"""The show's frame rate and load time in a real browser, from the page's own log.

Serves the web build on 127.0.0.1, opens index.html with the show started at once, windowed, at
one size, and lets the page press Escape after STOP seconds of show. The page reports when the
show started (milliseconds after the page began loading) and, at its end, the frames it drew
and over how long. Headless Chromium uses SwiftShader's WebGL; Firefox runs under Xvfb (Mesa's
llvmpipe through GLX), so their figures are not comparable to each other.

usage: page_fps.py --web build/web/bin --browser chromium|firefox --size WxH [--stop S] [--music 0|1]
Prints one line 'page BROWSER WxH: F fps over S s of show, first show frame L ms after the page
began loading, sound STATE', then the page's log; exits 1 when the page did not report its end.
"""
import argparse
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'scripts'))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests', 'web'))
from web_serve import Server  # noqa: E402
import browsers  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36


# Nothing leaves the machine: the browsers' test settings send all but the loopback address to a
# proxy that answers nothing, and turn their own background traffic off. The browser is started
# here rather than by the test's driver so that it and all its helpers are one process group,
# whose CPU time this run counts as its own.
def browser_command(browser, profile, url):
    if browser == 'chromium':
        return ([browsers.chromium(), f'--user-data-dir={profile}'] + browsers.CHROMIUM_FLAGS
                + [browsers.AUTOPLAY, browsers.NO_NETWORK, url])
    browsers.firefox_profile(profile)
    # xvfb-run gives Firefox a display of its own (-a: the first free number) and ends it after.
    return ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24', browsers.firefox(),
            '--no-remote', '--new-instance', '--profile', profile, '--width', '1100', '--height', '850', url]


def children():
    """Process ids whose parent is this process (its own and, as subreaper, the browser's orphans)."""
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open(f'/proc/{entry}/stat') as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == os.getpid() and fields[0] != 'Z':
                found.append(int(entry))
    return found


def reap(seconds):
    """Ends and waits for every descendant that is left (a crash handler, say, that left the
    browser's process group): asked to end, then killed after the given time."""
    end = time.monotonic() + seconds
    signal = 15
    while True:
        for pid in children():
            try:
                os.kill(pid, signal)
            except ProcessLookupError:
                pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        except ChildProcessError:
            return
        if time.monotonic() > end + 10:
            return
        if time.monotonic() > end:
            signal = 9
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--web', required=True, help='the web build\'s bin folder')
    parser.add_argument('--browser', choices=['chromium', 'firefox'], required=True)
    parser.add_argument('--size', default='640x480', choices=['640x480', '800x600', '1024x768'])
    parser.add_argument('--stop', type=float, default=30, help='seconds of show before Escape')
    parser.add_argument('--music', type=int, default=1, choices=[0, 1],
                        help='0 for Firefox under Xvfb, whose audio context was seen still suspended')
    parser.add_argument('--timeout', type=float, default=0, help='seconds to wait (default: stop + 90)')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.web, 'index.html')):
        print(f'page_fps.py: no web build in {args.web}', file=sys.stderr)
        return 2
    if args.browser == 'chromium' and not browsers.chromium():
        print('page_fps.py: chromium is not installed', file=sys.stderr)
        return 2
    if args.browser == 'firefox' and not (browsers.firefox() and shutil.which('xvfb-run')):
        print('page_fps.py: firefox-esr or xvfb-run is not installed', file=sys.stderr)
        return 2

    # Helpers the browser leaves behind come back to this process to be reaped, so that their CPU
    # time counts among this run's children and not as other processes' load.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass
    server = Server(args.web)
    profile = tempfile.mkdtemp(prefix=f'qv-{args.browser}-')
    query = f'size={args.size}&windowed=1&music={args.music}&go=1&stop={args.stop:g}&report=1'
    # Its own process group, so that the browser's helpers (and Xvfb) end with it.
    browser = subprocess.Popen(browser_command(args.browser, profile, server.url(query)),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    started = time.monotonic()
    try:
        finished = server.wait_done(args.timeout or args.stop + 90)
    finally:
        try:
            os.killpg(browser.pid, 15)
            browser.wait(15)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(browser.pid, 9)
            except ProcessLookupError:
                pass
            browser.wait()
        reap(5)
        server.close()
        shutil.rmtree(profile, ignore_errors=True)
    log = server.report.log
    fps = next((m for m in (re.search(r'show frames (\d+) in ([\d.]+) s: ([\d.]+) fps', line) for line in log) if m),
               None)
    start = next((m for m in (re.search(r'show started (\d+x\d+) .*?(\d+) ms after the page began loading', line)
                              for line in log) if m), None)
    sound = next((m for m in (re.search(r'^sound: \d+ Hz(?: through [^,]+)?, state (\w+)', line) for line in log) if m), None)
    ok = finished and server.report.exit_code == 0 and fps is not None and start is not None
    if ok:
        print(f'page {args.browser} {start.group(1)}: {fps.group(3)} fps over {fps.group(2)} s of show, '
              f'first show frame {start.group(2)} ms after the page began loading, '
              f'sound {sound.group(1) if sound else "none"}')
        print(f'figures\tpage\tbrowser={args.browser}\tsize={start.group(1)}\tfps={fps.group(3)}\t'
              f'show_s={fps.group(2)}\tfirst_frame_ms={start.group(2)}\tsound={sound.group(1) if sound else "none"}')
    else:
        print(f'page {args.browser} {args.size}: no figure (the page reported '
              f'{"no end" if not finished else "exit code %s" % server.report.exit_code} '
              f'after {time.monotonic() - started:.0f} s)')
    for line in log:
        print('  page: ' + line)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
