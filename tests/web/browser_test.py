#!/usr/bin/env python3
"""The show in real browsers: headless Chromium (SwiftShader's WebGL) and Firefox under Xvfb
(Mesa's WebGL, sound to a PulseAudio null sink) run the web build.

Frames at chosen show times must match the offline capture (quorvask-capture --at) at the same
size: a pixel counts as different when a channel differs by more than PIXEL_TOLERANCE, and at most
DIFFERING_SHARE of a frame's pixels may differ (SwiftShader, Mesa and llvmpipe round and
rasterise edges a little differently). The difference images are written beside the frames to be
looked at. The whole show runs on the virtual clock to its last millisecond. The sound the page's
audio worklet played must equal quorvask-xm2wav's rendering sample for sample. The page's own flow
is checked on the way: the dialog's start state, the chosen size, the end with exit code 0.

usage: browser_test.py --web build/web/bin --tools build/linux/bin --out DIR [--only frames|end|sound]
                       [--engine chromium|firefox]
                       [--prefix /demos/quorvask/]   (the page served from that sub-path)
"""
import argparse
import os
import struct
import subprocess
import sys
import time
import wave
import zlib

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
import browsers  # noqa: E402
from browsers import Checks  # noqa: E402
from web_serve import Server  # noqa: E402

PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.005
FRAME_TIMES = [5000, 13000, 38000, 61000]  # tile wall, grey clear, gears and captions, ribbons
LAST_MS = 171699  # the show's last millisecond: it ends at 171.7 s
SOUND_SECONDS = 20
PREFIX = '/'  # the sub-path the page is served from


class Chromium:
    name = 'chromium'

    def open(self, url, record=None):
        """Starts the browser on url; returns what ends it."""
        return browsers.Chromium([browsers.AUTOPLAY], url).close

    def close(self):
        pass


class Firefox:
    """Firefox on a virtual display and sound server of its own, shared by its cases."""
    name = 'firefox'

    def __init__(self):
        self.desk = browsers.Desk()

    def open(self, url, record=None):
        if record:
            self.desk.record(record)
        browser = browsers.Firefox(self.desk, url)

        def close():
            self.desk.stop_recording()
            browser.close()
        return close

    def close(self):
        self.desk.close()


def run_page(engine, web, query, timeout, record=None):
    """Serves the build, opens index.html?query in the browser, waits for the page's end."""
    server = Server(web, prefix=PREFIX)
    started = time.monotonic()
    close = engine.open(server.url(query), record)
    try:
        finished = server.wait_done(timeout)
    finally:
        close()
        server.close()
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


def capture(args, times, fps):
    """The offline capture's frames at times (ms), made once per run: the folder they are in."""
    folder = os.path.join(args.out, f'capture-{fps}fps')
    missing = [t for t in times if not os.path.exists(os.path.join(folder, f'frame-{t}.png'))]
    if missing:
        subprocess.run([os.path.join(args.tools, 'quorvask-capture'), '--size', '640x480', '--windowed', '--no-music',
                        '--fps', str(fps), '--at', ','.join(map(str, missing)), '--out', folder],
                       check=True, stderr=subprocess.DEVNULL)
    return folder


def check_frame(args, engine, checks, report, folder, t):
    """The page's frame at t ms against the capture's: same size, at most DIFFERING_SHARE differs."""
    if t not in report.frames:
        checks.check(False, f'[{engine.name}] frame at {t} ms')
        return
    width, height, rgba = report.frames[t]
    rw, rh, ref = png_read(os.path.join(folder, f'frame-{t}.png'))
    checks.check((width, height) == (rw, rh) == (640, 480), f'[{engine.name}] frame at {t} ms is 640x480 '
                                                            f'({width}x{height})')
    if (width, height) != (rw, rh):
        return
    got = page_frame_rgb(width, height, rgba)
    png_write(os.path.join(args.out, f'{engine.name}-{t}.png'), width, height, got)
    share, largest, diff = compare(ref, got, width, height)
    png_write(os.path.join(args.out, f'{engine.name}-difference-{t}.png'), width, height, diff)
    checks.check(share <= DIFFERING_SHARE,
                 f'[{engine.name}] frame at {t} ms matches the capture: {share * 100:.3f}% of pixels differ by '
                 f'more than {PIXEL_TOLERANCE} (largest difference {largest})')


def check_no_errors(engine, checks, report):
    for line in report.log:
        if line.startswith('error') or line.startswith('cannot start'):
            checks.check(False, f'[{engine.name}] the page reported ' + line)


def test_frames(args, engine, checks):
    """Frames at 640x480 (windowed, silent) against the offline capture, and the dialog's flow."""
    times = ','.join(str(t) for t in FRAME_TIMES)
    folder = capture(args, FRAME_TIMES, 60)
    report = run_page(engine, args.web, f'size=640x480&windowed=1&music=0&go=1&frames={times}&report=1', 600)
    checks.check(report.finished and report.exit_code == 0,
                 f'[{engine.name}] the page ran the show to the last chosen frame and ended with code 0 '
                 f'({report.exit_code})')
    checks.check(any('dialog: 640x480,800x600,1024x768 row 2 windowed 0 music 1 focus start' in line
                     for line in report.log), f'[{engine.name}] the setup form opened with the program\'s rows and '
                                              'defaults')
    check_no_errors(engine, checks, report)
    for t in FRAME_TIMES:
        check_frame(args, engine, checks, report, folder, t)


def test_end(args, engine, checks):
    """The whole show on the virtual clock (10 frames a second of show), to its last millisecond:
    that frame is there and is the capture's, and the page ends with code 0."""
    folder = capture(args, [LAST_MS], 10)
    report = run_page(engine, args.web, f'size=640x480&windowed=1&music=0&go=1&frames={LAST_MS}&fps=10&report=1', 900)
    checks.check(report.finished and report.exit_code == 0,
                 f'[{engine.name}] the page ended with code 0 ({report.exit_code}, '
                 f'{report.seconds:.0f} s)')
    checks.check(sorted(report.frames) == [LAST_MS], f'[{engine.name}] the show reached {LAST_MS / 1000} s of '
                                                     f'show time (frames sent at {sorted(report.frames)} ms)')
    check_no_errors(engine, checks, report)
    if LAST_MS in report.frames:
        check_frame(args, engine, checks, report, folder, LAST_MS)


def why_no_sound(report):
    """What the page's log tells about sound that never came."""
    said = [line for line in report.log if line.startswith(('no sound', 'sound:', 'error', 'cannot start',
                                                            'message box'))]
    if not any(line.startswith('show started') for line in report.log):
        return f'the show never started; the page said: {said}'
    if not report.finished:
        return f'the page did not end within the time given; it said: {said}'
    if not any(line.startswith('sound:') for line in said):
        return f'the page never started its sound output; it said: {said}'
    return f'the sound started but its samples were not sent; it said: {said}'


def test_sound(args, engine, checks):
    """The first seconds the page played, against the player on the command line; in Firefox also
    what reached the sound device."""
    wav = os.path.join(args.out, 'xm2wav.wav')
    module = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'assets', 'module.xm')
    subprocess.run([os.path.join(args.tools, 'quorvask-xm2wav'), module, wav, '--seconds', str(SOUND_SECONDS),
                    '--rules', 'show'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        reference = w.readframes(w.getnframes())
    device = os.path.join(args.out, f'{engine.name}-device.raw') if engine.name == 'firefox' else None
    report = run_page(engine, args.web, f'size=640x480&windowed=1&music=1&go=1&sound={SOUND_SECONDS}'
                                        f'&stop={SOUND_SECONDS + 3}&report=1', 300, record=device)
    checks.check(report.finished and report.exit_code == 0,
                 f'[{engine.name}] the page played {SOUND_SECONDS + 3} s of the show with music and ended with code 0 '
                 f'({report.exit_code})')
    played = report.sound or b''
    frames = SOUND_SECONDS * 44100
    checks.check(len(played) == frames * 4, f'[{engine.name}] the page kept {len(played) // 4} of {frames} frames of '
                                            'sound' + ('' if played else ': ' + why_no_sound(report)))
    same = played == reference[:frames * 4]
    first = next((i // 4 for i in range(0, min(len(played), len(reference)), 4)
                  if played[i:i + 4] != reference[i:i + 4]), None) if not same else None
    checks.check(same, f'[{engine.name}] the page\'s sound equals quorvask-xm2wav sample for sample over '
                       f'{SOUND_SECONDS} s' + (f' (first difference at frame {first})' if first is not None else ''))
    if device:
        check_device(engine, checks, device, reference)
    for line in report.log:
        print('        page: ' + line)


def check_device(engine, checks, path, reference):
    """What the sound device recorded: the music, not silence."""
    recorded = open(path, 'rb').read() if os.path.exists(path) else b''
    samples = struct.unpack(f'<{len(recorded) // 2}h', recorded[:len(recorded) // 2 * 2])
    loud = sum(1 for v in samples if abs(v) > 64)
    checks.check(loud > 44100, f'[{engine.name}] the sound device got the music: {len(samples) // 2 / 44100:.1f} s '
                               f'recorded, {loud / 88200:.1f} s of it not silent')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--web', required=True, help='the web build\'s bin folder')
    parser.add_argument('--tools', required=True, help='the Linux build\'s bin folder')
    parser.add_argument('--out', required=True, help='where frames and difference images go')
    parser.add_argument('--only', choices=['frames', 'end', 'sound'])
    parser.add_argument('--engine', choices=['chromium', 'firefox'], help='one browser only (default: both)')
    parser.add_argument('--prefix', default='/', help='serve the page from this sub-path')
    args = parser.parse_args()
    global PREFIX
    PREFIX = '/' + args.prefix.strip('/') + '/' if args.prefix.strip('/') else '/'
    engines = [args.engine] if args.engine else ['chromium', 'firefox']
    missing = [name for name, found in (('chromium', browsers.chromium()), ('firefox', browsers.firefox()))
               if name in engines and not found]
    if missing:
        print(f'not installed: {" ".join(missing)} (scripts/setup.sh installs chromium and firefox-esr)')
        return 1
    os.makedirs(args.out, exist_ok=True)
    checks = Checks()
    for name in engines:
        print(f'-- {name}', flush=True)
        try:
            engine = Chromium() if name == 'chromium' else Firefox()
        except RuntimeError as e:
            checks.check(False, f'[{name}] {e}')
            continue
        try:
            for case, test in (('frames', test_frames), ('end', test_end), ('sound', test_sound)):
                if args.only in (None, case):
                    test(args, engine, checks)
        finally:
            engine.close()
    print(f'{len(checks.failures)} failed' if checks.failures else 'all browser checks passed')
    return 1 if checks.failures else 0


if __name__ == '__main__':
    sys.exit(main())
