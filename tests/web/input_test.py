#!/usr/bin/env python3
"""A user's keys and clicks on the page, in headless Chromium and in Firefox under Xvfb.

Chromium gets real input events (Input.dispatchKeyEvent / dispatchMouseEvent) over its DevTools
pipe, Firefox through WebDriver BiDi's input actions (browsers.py drives both). No driver and no
network: only the standard library. Each case is a row of CASES: the browser, the URL query, the
steps a user takes, and what the page must have reported. A browser that stops answering is
closed and the case fails. The end page is saved as a screenshot (input-end.png, and
firefox-input-end.png) to be looked at.

usage: input_test.py --web build/web/bin --out DIR [--only NAME]
"""
import argparse
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
import browsers  # noqa: E402
from browsers import AUTOPLAY, Checks, Chromium, logged, wait_for  # noqa: E402
from web_serve import Server  # noqa: E402

# Listens to what the page sends to its speakers: each node connected to a context's output is
# also connected to an analyser the test can read.
LISTEN = '''(() => {
  window.qvAnalysers = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const analyser = this.context.createAnalyser();
      connect.call(this, analyser);
      qvAnalysers.push(analyser);
    }
    return connect.call(this, target, ...rest);
  };
})();'''

# Whether anything but silence reaches the speakers of a running context over half a second.
HEARD = '''(async () => {
  let heard = false;
  for (let i = 0; i < 5; i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    for (const a of qvAnalysers) {
      if (a.context.state !== 'running') continue;
      const d = new Float32Array(a.fftSize);
      a.getFloatTimeDomainData(d);
      if (d.some((v) => v !== 0)) heard = true;
    }
  }
  return heard;
})()'''

def chromium_listened():
    """Headless Chromium with the page's output listened to."""
    browser = Chromium([AUTOPLAY])
    try:
        browser.call('Page.addScriptToEvaluateOnNewDocument', source=LISTEN)
    except Exception:
        browser.close()
        raise
    return browser


class FirefoxBrowser(browsers.Firefox):
    """Firefox on the shared virtual display, with the page's output listened to as in Chromium."""

    def __init__(self, desk):
        super().__init__(desk, 'about:blank', bidi=True)
        try:
            self.bidi.call('script.addPreloadScript', functionDeclaration='() => {' + LISTEN + '}')
        except Exception:
            self.close()
            raise


def ended(count=1):
    return lambda report: len(report.ends) >= count


def sound_playing(browser):
    return browser.evaluate(HEARD)


# ---- The cases: steps a user takes, then what the page must have reported. ----

def form_keys(keys, expected, music):
    """The form as a user drives it with keys, ending with Enter: the show starts as chosen."""
    def steps(b, server, checks, out):
        checks.check(wait_for(server, logged('dialog:'), 60), 'the form opened')
        for name in keys:
            b.key(name)
        checks.check(wait_for(server, logged('show started'), 30), 'Enter started the show')
        started = [re.sub(r' \d+ ms after.*', '', line) for line in server.report.log
                   if line.startswith('show started')]
        checks.check(started == ['show started ' + expected], f'the show runs as chosen, {expected} ({started})')
        checks.check(sound_playing(b) == music, 'the music plays' if music else 'no sound plays with the music unticked')
        b.key('Escape')
        checks.check(wait_for(server, ended(), 30) and server.report.ends == [0], 'Escape ended it with code 0')
    return steps


def form_escape(b, server, checks, out):
    """Escape on the form cancels: the program ends as the dialog's cancel makes it end. Two in a
    burst cancel once: "Watch again" then opens a form as new, which waits for the user."""
    checks.check(wait_for(server, logged('dialog:'), 60), 'the form opened')
    for name in ('Tab', 'Tab', ' '):  # past the sizes to "windowed", ticked
        b.key(name)
    b.key('Escape')
    b.key('Escape')
    checks.check(wait_for(server, ended(), 30), 'Escape on the form ended the program')
    checks.check(server.report.ends == [0] and not logged('show started')(server.report),
                 f'it ended with code 0 before any show ({server.report.ends})')
    checks.check(b.evaluate('document.getElementById("dialog").hidden && !document.getElementById("ended").hidden'),
                 'the form is gone and the end page is shown')
    b.click('#again')
    checks.check(wait_for(server, logged('dialog:', 2), 60), '"Watch again" opened the form again')
    time.sleep(1.5)  # time for a leftover Escape to cancel it
    checks.check(server.report.ends == [0], f'the new form waits for the user ({server.report.ends})')
    dialogs = [line for line in server.report.log if line.startswith('dialog:')]
    checks.check(dialogs[0] == dialogs[-1], f'the new form starts as the first did ({dialogs})')
    b.key('Escape')
    checks.check(wait_for(server, ended(2), 30) and server.report.ends == [0, 0],
                 f'Escape cancels the new form ({server.report.ends})')


def show_escape(b, server, checks, out):
    """Escape during the show ends it with code 0, and the sound stops."""
    checks.check(wait_for(server, logged('show started'), 60), 'the show started from the URL')
    checks.check(sound_playing(b), 'the music plays during the show')
    b.key('Escape')
    checks.check(wait_for(server, ended(), 30) and server.report.ends == [0],
                 f'Escape ended the show with code 0 ({server.report.ends})')
    checks.check(not sound_playing(b), 'the sound stopped at the end')
    b.screenshot(os.path.join(out, ('firefox-' if isinstance(b, FirefoxBrowser) else '') + 'input-end.png'))


def escape_burst(loading):
    """Two Escapes in one burst as the show starts (while it loads, or at its first frame) end it
    once, with code 0 and no page error."""
    def steps(b, server, checks, out):
        if loading:
            deadline = time.monotonic() + 60
            while b.evaluate('document.getElementById("stage")?.hidden !== false') and time.monotonic() < deadline:
                time.sleep(0.02)
            checks.check(not logged('show started')(server.report), 'the burst came while the show loaded')
        else:
            checks.check(wait_for(server, logged('show started'), 60), 'the show started from the URL')
        b.key('Escape')
        b.key('Escape')
        checks.check(wait_for(server, ended(), 30), 'the burst ended the show')
        time.sleep(1.5)  # time for a second end, were there one
        checks.check(server.report.ends == [0], f'the show ended once with code 0 ({server.report.ends})')
        checks.check(not sound_playing(b), 'the sound stopped at the end')
    return steps


def watch_again(b, server, checks, out):
    """After the end, the "Watch again" button starts a new show with the same choices."""
    checks.check(wait_for(server, logged('show started'), 60), 'the show started from the URL')
    b.key('Escape')
    checks.check(wait_for(server, ended(), 30), 'Escape ended the first show')
    b.click('#again')
    checks.check(wait_for(server, logged('show started', 2), 60), 'the click started a second show')
    started = [re.sub(r' \d+ ms after.*', '', line) for line in server.report.log if line.startswith('show started')]
    checks.check(len(started) == 2 and started[0] == started[1] == 'show started 640x480 windowed music',
                 f'with the same choices ({started})')
    checks.check(sound_playing(b), 'the music plays again')
    b.key('Escape')
    checks.check(wait_for(server, ended(2), 30) and server.report.ends == [0, 0],
                 f'Escape ended the second show with code 0 ({server.report.ends})')


CASES = [  # name, browser, URL query, steps
    # Tab to the sizes, up twice to 640x480, Tab, Space (windowed), Tab, Space (no music), Enter.
    ('form-keys', 'chromium', 'report=1', form_keys(('Tab', 'ArrowUp', 'ArrowUp', 'Tab', ' ', 'Tab', ' ', 'Enter'),
                                                    '640x480 windowed', False)),
    # Enter on the closed list of sizes starts too, as on the dialog it copies.
    ('form-enter-on-sizes', 'chromium', 'report=1', form_keys(('Tab', 'ArrowUp', 'Enter'), '800x600 full music', True)),
    ('form-escape', 'chromium', 'report=1', form_escape),
    ('show-escape', 'chromium', 'size=640x480&windowed=1&music=1&go=1&report=1', show_escape),
    ('escape-burst', 'chromium', 'size=640x480&windowed=1&music=1&go=1&report=1', escape_burst(False)),
    ('escape-burst-loading', 'chromium', 'size=640x480&windowed=1&music=1&go=1&report=1', escape_burst(True)),
    ('watch-again', 'chromium', 'size=640x480&windowed=1&music=1&go=1&report=1', watch_again),
    # Firefox: Enter on the form starts the show with its defaults (full screen, music); Escape ends it.
    ('firefox-form-enter', 'firefox', 'report=1', form_keys(('Enter',), '1024x768 full music', True)),
    ('firefox-show-escape', 'firefox', 'size=640x480&windowed=1&music=1&go=1&report=1', show_escape),
]


def run_case(args, name, open_browser, query, steps, checks):
    print(f'-- {name}', flush=True)
    started = time.monotonic()
    server = Server(args.web)
    try:
        browser = open_browser()
    except (RuntimeError, TimeoutError, EOFError, OSError) as e:
        checks.check(False, f'{name}: the browser did not start: {e}')
        server.close()
        return
    try:
        browser.navigate(server.url(query))
        steps(browser, server, checks, args.out)
    except (RuntimeError, TimeoutError, EOFError, OSError) as e:
        checks.check(False, f'{name}: {e}')
    finally:
        browser.close()
        server.close()
    for line in server.report.log:
        if line.startswith('error') or line.startswith('cannot start'):
            checks.check(False, f'{name}: the page reported ' + line)
    print(f'        {name} took {time.monotonic() - started:.1f} s', flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--web', required=True, help='the web build\'s bin folder')
    parser.add_argument('--out', required=True, help='where the screenshot goes')
    parser.add_argument('--only', choices=[c[0] for c in CASES])
    parser.add_argument('--engine', choices=['chromium', 'firefox'], help='one browser only (default: both)')
    args = parser.parse_args()
    cases = [c for c in CASES if args.only in (None, c[0]) and args.engine in (None, c[1])]
    missing = {engine for _, engine, _, _ in cases if not (browsers.chromium() if engine == 'chromium' else browsers.firefox())}
    if missing:
        print(f'not installed: {" ".join(sorted(missing))} (scripts/setup.sh installs chromium and firefox-esr)')
        return 1
    os.makedirs(args.out, exist_ok=True)
    checks = Checks()
    desk = None
    try:
        for name, engine, query, steps in cases:
            if engine == 'firefox' and desk is None:
                desk = browsers.Desk()
            run_case(args, name, chromium_listened if engine == 'chromium' else lambda: FirefoxBrowser(desk), query, steps,
                     checks)
    finally:
        if desk:
            desk.close()
    print(f'{len(checks.failures)} failed' if checks.failures else 'all input checks passed')
    return 1 if checks.failures else 0


if __name__ == '__main__':
    sys.exit(main())
