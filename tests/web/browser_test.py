#!/usr/bin/env python3
"""The show in a real browser: headless Chromium (SwiftShader's WebGL) runs the web build.

Frames at chosen show times must match the offline capture (quorvask-capture --at) at the same
size: a pixel counts as different when a channel differs by more than PIXEL_TOLERANCE, and at most
DIFFERING_SHARE of a frame's pixels may differ (SwiftShader and llvmpipe round and rasterise edges
a little differently). The difference images are written beside the frames to be looked at.
The sound the page's audio worklet played must equal quorvask-xm2wav's rendering sample for
sample. The page's own flow is checked on the way: the dialog's start state, the chosen size, the
end of the show with exit code 0 (by Escape, and by the show's own last entry).

usage: browser_test.py --web build/web/bin --tools build/linux/bin --out DIR [--only frames|end|sound]
                       [--prefix /demos/quorvask/]   (the page served from that sub-path)
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from web_serve import Server  # noqa: E402

PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.005
FRAME_TIMES = [5000, 13000, 38000, 61000]  # tile wall, grey clear, gears and captions, ribbons
SOUND_SECONDS = 20
PREFIX = '/'  # the sub-path the page is served from

CHROMIUM_FLAGS = [
    '--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--autoplay-policy=no-user-gesture-required', '--disable-background-networking', '--no-first-run',
    '--no-default-browser-check', '--disable-component-update', '--disable-sync', '--disable-extensions',
    '--disable-default-apps', '--metrics-recording-only', '--disable-domain-reliability',
    '--disable-breakpad', '--mute-audio', '--window-size=1100,850',
]


def chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        for folder in os.environ.get('PATH', '').split(os.pathsep):
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK):
                return path
    return None


def run_page(web, query, timeout):
    """Serves the build, opens index.html?query in headless Chromium, waits for the page's end."""
    server = Server(web, prefix=PREFIX)
    profile = tempfile.mkdtemp(prefix='qv-chromium-')
    started = time.monotonic()
    browser = subprocess.Popen([chromium(), f'--user-data-dir={profile}'] + CHROMIUM_FLAGS + [server.url(query)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        finished = server.wait_done(timeout)
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
        server.close()
        subprocess.run(['rm', '-rf', profile])
    report = server.report
    report.finished = finished
    report.seconds = time.monotonic() - started
    return report


def png_read(path):
    """An 8-bit RGB or RGBA PNG as (width, height, RGB bytes, top row first)."""
    data = open(path, 'rb').read()
    pos, idat, width, height, kind = 8, b'', 0, 0, 2
    while pos < len(data):
        length, tag = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b'IHDR':
            width, height, depth, kind = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and kind in (2, 6), 'only 8-bit RGB(A) PNG'
        elif tag == b'IDAT':
            idat += body
        pos += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_byte = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind_byte == 1:
                line[i] = (line[i] + a) & 255
            elif kind_byte == 2:
                line[i] = (line[i] + b) & 255
            elif kind_byte == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_byte == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b''.join(rows)
    if channels == 4:
        rgb = bytearray(pixels)
        del rgb[3::4]
        pixels = bytes(rgb)
    return width, height, pixels


def png_write(path, width, height, rgb):
    raw = b''.join(b'\x00' + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(tag, body):
        return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def page_frame_rgb(width, height, rgba):
    """The page's read-back (RGBA, bottom row first) as RGB, top row first."""
    rows = []
    for y in range(height):
        row = bytearray(rgba[(height - 1 - y) * width * 4:(height - y) * width * 4])
        del row[3::4]
        rows.append(bytes(row))
    return b''.join(rows)


def compare(reference, candidate, width, height):
    """Share of differing pixels, the largest difference, and a difference image (x4, red where over)."""
    differing, largest = 0, 0
    image = bytearray(len(reference))
    for i in range(0, len(reference), 3):
        d = max(abs(reference[i] - candidate[i]), abs(reference[i + 1] - candidate[i + 1]),
                abs(reference[i + 2] - candidate[i + 2]))
        largest = max(largest, d)
        if d > PIXEL_TOLERANCE:
            differing += 1
            image[i] = 255
        else:
            image[i] = image[i + 1] = image[i + 2] = min(255, d * 4)
    return differing / (width * height), largest, bytes(image)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        print(('ok      ' if ok else 'FAILED  ') + what, flush=True)
        if not ok:
            self.failures.append(what)


def test_frames(args, checks):
    """Frames at 640x480 (windowed, silent) against the offline capture, and the dialog's flow."""
    times = ','.join(str(t) for t in FRAME_TIMES)
    reference = os.path.join(args.out, 'capture')
    subprocess.run([os.path.join(args.tools, 'quorvask-capture'), '--size', '640x480', '--windowed', '--no-music',
                    '--at', times, '--out', reference], check=True, stderr=subprocess.DEVNULL)
    report = run_page(args.web, f'size=640x480&windowed=1&music=0&go=1&frames={times}&report=1', 600)
    checks.check(report.finished and report.exit_code == 0,
                 f'the page ran the show to the last chosen frame and ended with code 0 ({report.exit_code})')
    checks.check(any('dialog: 640x480,800x600,1024x768 row 2 windowed 0 music 1 focus start' in line
                     for line in report.log), 'the setup form opened with the program\'s rows and defaults')
    for line in report.log:
        if line.startswith('error'):
            checks.check(False, 'the page reported ' + line)
    for t in FRAME_TIMES:
        if t not in report.frames:
            checks.check(False, f'frame at {t} ms')
            continue
        width, height, rgba = report.frames[t]
        rw, rh, ref = png_read(os.path.join(reference, f'frame-{t}.png'))
        checks.check((width, height) == (rw, rh) == (640, 480), f'frame at {t} ms is 640x480 ({width}x{height})')
        if (width, height) != (rw, rh):
            continue
        got = page_frame_rgb(width, height, rgba)
        png_write(os.path.join(args.out, f'browser-{t}.png'), width, height, got)
        share, largest, diff = compare(ref, got, width, height)
        png_write(os.path.join(args.out, f'difference-{t}.png'), width, height, diff)
        checks.check(share <= DIFFERING_SHARE,
                     f'frame at {t} ms matches the capture: {share * 100:.3f}% of pixels differ by more than '
                     f'{PIXEL_TOLERANCE} (largest difference {largest})')


def test_end(args, checks):
    """The whole show on the virtual clock (10 frames a second of show): it ends by itself at 171.7 s."""
    report = run_page(args.web, 'size=640x480&windowed=1&music=0&go=1&frames=200000&fps=10&report=1', 600)
    checks.check(report.finished and report.exit_code == 0 and not report.frames,
                 f'the show ran to its end and ended by itself with code 0 ({report.exit_code}, '
                 f'{report.seconds:.0f} s)')
    for line in report.log:
        if line.startswith('error'):
            checks.check(False, 'the page reported ' + line)


def test_sound(args, checks):
    """The first seconds the page played, against the player on the command line."""
    wav = os.path.join(args.out, 'xm2wav.wav')
    module = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'assets', 'module.xm')
    subprocess.run([os.path.join(args.tools, 'quorvask-xm2wav'), module, wav, '--seconds', str(SOUND_SECONDS)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        reference = w.readframes(w.getnframes())
    report = run_page(args.web, f'size=640x480&windowed=1&music=1&go=1&sound={SOUND_SECONDS}'
                                f'&stop={SOUND_SECONDS + 3}&report=1', 300)
    checks.check(report.finished and report.exit_code == 0, f'the page played {SOUND_SECONDS + 3} s of the show '
                                                            f'with music and ended with code 0 ({report.exit_code})')
    played = report.sound or b''
    frames = SOUND_SECONDS * 44100
    checks.check(len(played) == frames * 4, f'the page kept {len(played) // 4} of {frames} frames of sound')
    same = played == reference[:frames * 4]
    first = next((i // 4 for i in range(0, min(len(played), len(reference)), 4)
                  if played[i:i + 4] != reference[i:i + 4]), None) if not same else None
    checks.check(same, f'the page\'s sound equals quorvask-xm2wav sample for sample over {SOUND_SECONDS} s'
                       + (f' (first difference at frame {first})' if first is not None else ''))
    for line in report.log:
        print('        page: ' + line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--web', required=True, help='the web build\'s bin folder')
    parser.add_argument('--tools', required=True, help='the Linux build\'s bin folder')
    parser.add_argument('--out', required=True, help='where frames and difference images go')
    parser.add_argument('--only', choices=['frames', 'end', 'sound'])
    parser.add_argument('--prefix', default='/', help='serve the page from this sub-path')
    args = parser.parse_args()
    global PREFIX
    PREFIX = '/' + args.prefix.strip('/') + '/' if args.prefix.strip('/') else '/'
    if not chromium():
        print('chromium is not installed (apt-get install chromium)')
        return 1
    os.makedirs(args.out, exist_ok=True)
    checks = Checks()
    if args.only in (None, 'frames'):
        test_frames(args, checks)
    if args.only in (None, 'end'):
        test_end(args, checks)
    if args.only in (None, 'sound'):
        test_sound(args, checks)
    print(f'{len(checks.failures)} failed' if checks.failures else 'all browser checks passed')
    return 1 if checks.failures else 0


if __name__ == '__main__':
    sys.exit(main())
