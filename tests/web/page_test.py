#!/usr/bin/env python3
"""The page wherever it is served: plain http from another host, a browser without WebGL 2, sound
held until a click, a stalled or hidden page (and the music kept across a stall, held to the
render sample for sample), hostile test parameters, a failed download.

Headless Chromium is driven over its DevTools pipe (browsers.py). Each case is a row of CASES: the browser's extra flags, the
URL query, and the steps that check what the page did and said. Screenshots of the pages that
say what went wrong go to the output folder (page-*.png), to be looked at.

usage: page_test.py --web build/web/bin --tools build/linux/bin --out DIR [--only NAME] [--stall-runs N]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from web_serve import Server  # noqa: E402
from browsers import AUTOPLAY, Checks, Chromium, chromium, logged, wait_for  # noqa: E402

SHOW = 'size=640x480&windowed=1&music=1&go=1&report=1'
SOUND_SECONDS = 20
IN_STEP_MS = 250  # music and picture may differ this much more after a stall than before it
STALL_S = 3
STALL_RUNS = 5  # each stall case in the test command; the fault it guards against showed in some runs only
STALL_SOUND_SECONDS = 10  # the music kept across a stall, from the show's start


def ended(report):
    return report.exit_code is not None


def failed_words(report):
    return ' '.join(line for line in report.log if line.startswith('failed:'))


def poll(browser, expression, timeout):
    """Evaluates until the expression is truthy; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = browser.evaluate(expression)
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.2)


def behind_ms(browser):
    """Show time less the sound heard by then, the median of a few frames' readings, in ms."""
    samples = []
    for _ in range(7):
        clock = browser.evaluate('QuorvaskPage.page.clock')
        if clock:
            samples.append(clock['show'] - clock['heard'])
        time.sleep(0.15)
    return statistics.median(samples) if samples else None


# ---- The cases ----

def rendered(args, seconds):
    """quorvask-xm2wav's first seconds of the music: the bytes the page should play, made once."""
    wav = os.path.join(args.out, f'page-xm2wav-{seconds}s.wav')
    if not os.path.exists(wav):
        module = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'assets', 'module.xm')
        subprocess.run([os.path.join(args.tools, 'quorvask-xm2wav'), module, wav, '--seconds', str(seconds), '--rules', 'show'],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        return w.readframes(w.getnframes())


def check_music_kept(args, server, checks, seconds):
    """The first seconds the page played equal the render sample for sample; where they do not,
    says at which frame and, if the music went on from elsewhere in the song, how far off."""
    reference = rendered(args, seconds)
    played = server.report.sound or b''
    frames = seconds * 44100
    first = next((i // 4 for i in range(0, min(len(played), frames * 4), 4)
                  if played[i:i + 4] != reference[i:i + 4]), None)
    where = ''
    if first is not None:
        where = f' (first difference at frame {first}'
        probe = played[first * 4:first * 4 + 4 * 2000]
        at = reference.find(probe, 0) if len(probe) == 4 * 2000 else -1
        while at >= 0 and at % 4:
            at = reference.find(probe, at + 1)
        if at >= 0:
            where += f'; from there it is the render\'s frame {at // 4}, {at // 4 - first:+d} frames off'
        where += ')'
    checks.check(len(played) == frames * 4 and first is None,
                 f'the {len(played) // 4} frames played equal quorvask-xm2wav\'s {frames}{where}')


def plain_http_music(args, b, server, checks):
    """From a host that is not localhost there is no audio worklet: the music plays through the
    buffers, and the first seconds played equal the player's own rendering, sample for sample."""
    checks.check(b.evaluate('window.isSecureContext') is False and b.evaluate('typeof AudioWorkletNode'),
                 'the page is not a secure context (no audio worklet for it)')
    checks.check(wait_for(server, ended, 240),
                 f'the page played {SOUND_SECONDS + 2} s of the show with music and ended')
    checks.check(server.report.exit_code == 0, f'... with code 0 ({server.report.exit_code}) '
                                               f'{failed_words(server.report)}')
    checks.check(logged('sound: 44100 Hz through buffers')(server.report), 'the sound went through the buffers')
    check_music_kept(args, server, checks, SOUND_SECONDS)


def music_after_stall(seconds):
    """The page's thread stalled for `seconds` in the middle of the kept music: the music goes on
    where it stopped, after silence, never from further on in the song; the picture waits as long."""
    def steps(args, b, server, checks):
        checks.check(wait_for(server, logged('show started'), 120), 'the show started')
        checks.check(poll(b, '(QuorvaskPage.page.clock || {show: 0}).show > 4000', 90), 'the show ran 4 s')
        before = behind_ms(b)
        stall(b, seconds)
        time.sleep(2)
        after = behind_ms(b)
        checks.check(before is not None and after is not None and abs(after - before) <= IN_STEP_MS,
                     f'the picture waited as long as the music: the show was {before:.0f} ms ahead of the sound '
                     f'before and {after:.0f} ms after' if before is not None and after is not None else
                     'the picture waited as long as the music: the page gave no clock')
        checks.check(wait_for(server, ended, 120) and server.report.exit_code == 0,
                     f'the show ended with code 0 ({server.report.exit_code}) {failed_words(server.report)}')
        checks.check(logged('sound: 44100 Hz through audio worklet')(server.report),
                     'the sound went through the audio worklet')
        said = next((line for line in server.report.log if 'frames of silence filled in' in line), '')
        silence = re.match(r'sound: (\d+) frames of silence', said)
        checks.check(silence and int(silence[1]) >= (seconds - 2) * 44100,
                     f'the stall outlasted the sound sent ahead: {said!r}')
        check_music_kept(args, server, checks, STALL_SOUND_SECONDS)
    return steps


def no_webgl2(args, b, server, checks):
    """No WebGL 2: the page says what is missing and what to try, plays nothing, ends with code 1."""
    checks.check(wait_for(server, ended, 60), 'the page ended by itself')
    checks.check(server.report.exit_code == 1, f'with code 1 ({server.report.exit_code})')
    text = b.evaluate('document.getElementById("ended").innerText')
    checks.check('WebGL 2' in text and 'another browser' in text and 'hardware acceleration' in text,
                 f'the page says what is missing and what to try: {text!r}')
    checks.check(not logged('sound:')(server.report) and not logged('dialog:')(server.report),
                 'no sound started, and no form came up to start a show that cannot run')
    b.screenshot(os.path.join(args.out, 'page-no-webgl2.png'))


def context_lost(args, b, server, checks):
    """The WebGL context lost in the middle of the show: the page says so and ends with code 1."""
    checks.check(wait_for(server, logged('show started'), 120), 'the show started')
    time.sleep(1)
    b.evaluate('document.getElementById("canvas").getContext("webgl2")'
               '.getExtension("WEBGL_lose_context").loseContext()')
    checks.check(wait_for(server, ended, 30), 'the show ended after its context was lost')
    checks.check(server.report.exit_code == 1, f'with code 1 ({server.report.exit_code})')
    text = b.evaluate('document.getElementById("ended").innerText')
    checks.check('graphics were lost' in text, f'the page says so: {text!r}')


def click_to_start(args, b, server, checks):
    """The browser holds the sound until a gesture: the page asks for a click and does not start
    silent; the click starts the show with its music."""
    checks.check(poll(b, '(() => { const e = document.getElementById("click-start");'
                         ' return !!e && e.getBoundingClientRect().width > 0; })()', 60),
                 'the page shows "Click to start"')
    time.sleep(2)
    checks.check(not logged('show started')(server.report) and not logged('sound: 44100')(server.report),
                 'the show waits for the click')
    b.screenshot(os.path.join(args.out, 'page-click-to-start.png'))
    b.click('#click-start')
    checks.check(wait_for(server, logged('show started'), 120), 'the click started the show')
    checks.check(any(line.startswith('sound: 44100') and 'state running' in line for line in server.report.log),
                 'with its sound running')
    b.key('Escape')
    checks.check(wait_for(server, ended, 30) and server.report.exit_code == 0, 'Escape ended it with code 0')


def no_sound(args, b, server, checks):
    """A browser that cannot start its sound output (emulated: its context never resumes): after the
    click, the page says there is no sound and what to do, and ends with code 1."""
    checks.check(poll(b, '(() => { const e = document.getElementById("click-start");'
                         ' return !!e && e.getBoundingClientRect().width > 0; })()', 60),
                 'the page shows "Click to start"')
    b.click('#click-start')
    checks.check(wait_for(server, ended, 60), 'the page ended')
    checks.check(server.report.exit_code == 1, f'with code 1 ({server.report.exit_code})')
    text = b.evaluate('document.getElementById("ended").innerText')
    checks.check('no sound' in text and 'Müzik' in text, f'the page says there is no sound, and what to do: '
                                                         f'{text!r}')


def in_step_after(disturb, what):
    """Whatever holds up the page's thread for a few seconds, afterwards the show time and the
    sound heard are as far apart as they were before it."""
    def steps(args, b, server, checks):
        checks.check(wait_for(server, logged('show started'), 120), 'the show started')
        checks.check(poll(b, '(QuorvaskPage.page.clock || {show: 0}).show > 4000', 90), 'the show ran 4 s')
        before = behind_ms(b)
        disturb(b)
        time.sleep(3)
        after = behind_ms(b)
        clock = b.evaluate('QuorvaskPage.page.clock')
        checks.check(before is not None and after is not None and abs(after - before) <= IN_STEP_MS,
                     f'after {what}, music and picture are in step: the show was {before} ms ahead of the '
                     f'sound before and {after} ms after (clock {clock})')
        b.key('Escape')
        checks.check(wait_for(server, ended, 30) and server.report.exit_code == 0, 'Escape ended it with code 0')
    return steps


def stall(b, seconds=STALL_S):
    b.evaluate(f'(() => {{ const end = performance.now() + {seconds * 1000}; while (performance.now() < end); }})()')


def hide(b):
    """The page hidden behind another tab (no animation frames, slow timers), then shown again."""
    other = b.call('Target.createTarget', url='about:blank')['targetId']
    hidden = b.evaluate('document.visibilityState')
    time.sleep(STALL_S + 2)
    b.call('Target.closeTarget', targetId=other)
    b.call('Target.activateTarget', targetId=b.target)
    if hidden != 'hidden' or b.evaluate('document.visibilityState') != 'visible':
        raise RuntimeError(f'the page was not hidden and shown again ({hidden})')


def freeze(b):
    """The page frozen, as a browser freezes a tab in the background, and made active again."""
    b.call('Page.setWebLifecycleState', state='frozen')
    time.sleep(STALL_S)
    b.call('Page.setWebLifecycleState', state='active')


def parameters(query, code, words, timeout):
    """Test parameters are checked: a bad one is refused in words with code 2, never a hang."""
    def steps(args, b, server, checks):
        checks.check(wait_for(server, ended, timeout), f'{query}: the page ended within {timeout} s')
        checks.check(server.report.exit_code == code, f'{query}: with code {code} ({server.report.exit_code})')
        if words:
            text = b.evaluate('document.getElementById("ended").innerText')
            checks.check(words in text, f'{query}: the page says {words!r}: {text!r}')
    return steps


def repeated_frames(args, b, server, checks):
    """frames=5000,5000: the repeat is dropped, the frame comes once and the show ends."""
    checks.check(wait_for(server, ended, 240) and server.report.exit_code == 0,
                 f'frames=5000,5000: the show ended with code 0 ({server.report.exit_code})')
    checks.check(sorted(server.report.frames) == [5000], f'the frame at 5000 ms came ({sorted(server.report.frames)})')


def not_without_report(args, b, server, checks):
    """Without report=1 the test parameters do nothing: frames=1000&stop=1 leave the show running."""
    checks.check(poll(b, 'typeof QuorvaskPage === "object" && QuorvaskPage.page.showStartedAt !== undefined', 120),
                 'the show started')
    time.sleep(6)
    checks.check(b.visible('#canvas') and not b.visible('#ended'), 'the show goes on 6 s later')


def failed_download(args, b, server, checks):
    """quorvask.wasm cannot be fetched: the page says the program could not be loaded."""
    checks.check(wait_for(server, ended, 60), 'the page ended')
    checks.check(server.report.exit_code == 1, f'with code 1 ({server.report.exit_code})')
    text = b.evaluate('document.getElementById("ended").innerText')
    checks.check('could not be loaded' in text, f'the page says the program could not be loaded: {text!r}')


NO_RESUME = 'AudioContext.prototype.resume = function () { return Promise.resolve(); };'

CASES = [  # name, extra browser flags, script run before the page, URL query, host, steps
    ('plain-http-music', [AUTOPLAY, '--host-resolver-rules=MAP quorvask.test 127.0.0.1'], None,
     f'{SHOW}&sound={SOUND_SECONDS}&stop={SOUND_SECONDS + 2}', 'quorvask.test', plain_http_music),
    ('no-webgl2', [AUTOPLAY, '--disable-webgl2'], None, SHOW, None, no_webgl2),
    ('context-lost', [AUTOPLAY], None, SHOW, None, context_lost),
    ('click-to-start', [], None, SHOW, None, click_to_start),
    ('no-sound', [], NO_RESUME, SHOW, None, no_sound),
    ('stall', [AUTOPLAY], None, SHOW, None, in_step_after(stall, f'a {STALL_S} s stall of the page')),
    *[(f'stall-music-{s}s', [AUTOPLAY], None, f'{SHOW}&sound={STALL_SOUND_SECONDS}&stop={STALL_SOUND_SECONDS + s + 4}',
        None, music_after_stall(s)) for s in (3, 7)],
    ('hidden', [AUTOPLAY], None, SHOW, None, in_step_after(hide, f'{STALL_S + 2} s hidden behind another tab')),
    ('frozen', [AUTOPLAY], None, SHOW, None, in_step_after(freeze, f'{STALL_S} s frozen')),
    ('stop-infinity', [AUTOPLAY], None, f'{SHOW}&stop=Infinity', None,
     parameters('stop=Infinity', 2, 'stop=Infinity', 60)),
    ('sound-3600', [AUTOPLAY], None, f'{SHOW}&sound=3600', None, parameters('sound=3600', 2, 'sound=3600', 60)),
    ('frames-2^31', [AUTOPLAY], None, f'{SHOW}&frames=2147483648', None,
     parameters('frames=2147483648', 2, '"2147483648" is not a show time', 60)),
    ('fps-0', [AUTOPLAY], None, f'{SHOW}&frames=1000&fps=0', None, parameters('fps=0', 2, 'fps=0', 60)),
    ('frames-repeated', [AUTOPLAY], None, 'size=640x480&windowed=1&music=0&go=1&report=1&frames=5000,5000', None,
     repeated_frames),
    ('without-report', [AUTOPLAY], None, 'size=640x480&windowed=1&music=0&go=1&frames=1000&fps=1&stop=1', None,
     not_without_report),
    ('failed-download', [AUTOPLAY], None, SHOW, 'no-wasm', failed_download),
]


def run_case(args, case, checks):
    name, flags, script, query, host, steps = case
    print(f'-- {name}', flush=True)
    started = time.monotonic()
    root = args.web
    if host == 'no-wasm':  # the build without its .wasm, as a half-copied folder would serve it
        root = tempfile.mkdtemp(prefix='qv-page-web-')
        for file in os.listdir(args.web):
            if file != 'quorvask.wasm' and os.path.isfile(os.path.join(args.web, file)):
                shutil.copy(os.path.join(args.web, file), root)
    server = Server(root)
    browser = None
    try:
        browser = Chromium(flags)
        if script:
            browser.call('Page.addScriptToEvaluateOnNewDocument', source=script)
        url = server.url(query)
        if host and host != 'no-wasm':
            url = url.replace('127.0.0.1', host)
        browser.call('Page.navigate', url=url)
        steps(args, browser, server, checks)
    except (RuntimeError, TimeoutError, EOFError) as e:
        checks.check(False, f'{name}: {e}')
    finally:
        if browser:
            browser.close()
        server.close()
        if root != args.web:
            shutil.rmtree(root, ignore_errors=True)
    for line in server.report.log:
        if line.startswith('error'):
            checks.check(False, f'{name}: the page reported ' + line)
    print(f'        {name} took {time.monotonic() - started:.1f} s', flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--web', required=True, help='the web build\'s bin folder')
    parser.add_argument('--tools', required=True, help='the Linux build\'s bin folder (quorvask-xm2wav)')
    parser.add_argument('--out', required=True, help='where screenshots go')
    parser.add_argument('--only', choices=[c[0] for c in CASES], action='append')
    parser.add_argument('--stall-runs', type=int, default=STALL_RUNS,
                        help=f'runs of each stall-music case (default {STALL_RUNS}); its fault shows in some runs only')
    args = parser.parse_args()
    if not chromium():
        print('chromium is not installed (apt-get install chromium)')
        return 1
    os.makedirs(args.out, exist_ok=True)
    checks = Checks()
    for case in CASES:
        if not args.only or case[0] in args.only:
            for _ in range(args.stall_runs if case[0].startswith('stall-music') else 1):
                run_case(args, case, checks)
    print(f'{len(checks.failures)} failed' if checks.failures else 'all page checks passed')
    return 1 if checks.failures else 0


if __name__ == '__main__':
    sys.exit(main())
