"""The browsers the page's tests and benches drive, with the standard library only.

Chromium: headless, drawing with SwiftShader's WebGL, driven over its DevTools pipe
(--remote-debugging-pipe: JSON messages ending in NUL, on file descriptor 3 towards the browser
and 4 back). Firefox: headless Firefox has no WebGL here, so it runs on a virtual display (Xvfb,
drawing with Mesa) with a PulseAudio server of its own and a null sink (sound that plays in real
time and is thrown away; the sink's monitor can be recorded with parec), driven over WebDriver
BiDi on a websocket. Both get a fresh profile, no first-run pages and no background traffic; the
Firefox profile lets pages play sound without a gesture, as AUTOPLAY does for Chromium, and sends
every request for another host to a dead proxy, so the browser reaches nothing but the test's
server. Also here: waiting on what the page reported to the serving runner, and the tests' tally.
"""
import base64
import fcntl
import json
import os
import random
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

CHROMIUM_FLAGS = [
    '--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--no-first-run', '--no-default-browser-check',
    '--disable-component-update', '--disable-sync', '--disable-extensions', '--disable-default-apps',
    '--metrics-recording-only', '--disable-domain-reliability', '--disable-breakpad', '--mute-audio',
    '--window-size=1100,850',
]
AUTOPLAY = '--autoplay-policy=no-user-gesture-required'  # sound without a gesture
DEAD_PROXY = '127.0.0.1:9'  # a port where nothing listens: requests for other hosts go nowhere
NO_NETWORK = f'--proxy-server=http://{DEAD_PROXY}'  # all but the loopback address to the dead proxy

PREFS = {
    'media.autoplay.default': 0,  # allow sound without a gesture
    'media.autoplay.blocking_policy': 0,
    'media.autoplay.block-webaudio': False,
    # Without a window manager the window is never brought to the foreground, where Firefox would
    # otherwise wait before it lets a page's sound start.
    'media.block-autoplay-until-in-foreground': False,
    'media.cubeb.backend': 'pulse',
    'webgl.force-enabled': True,
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0,
    'browser.aboutwelcome.enabled': False,
    'browser.tabs.warnOnClose': False,
    'browser.sessionstore.resume_from_crash': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.reportingpolicy.firstRun': False,
    'toolkit.telemetry.enabled': False,
    'app.update.disabledForTesting': True,
    'app.update.enabled': False,
    'extensions.update.enabled': False,
    'app.normandy.enabled': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'network.dns.disablePrefetch': True,
    'network.prefetch-next': False,
    'extensions.autoDisableScopes': 15,
    'network.proxy.type': 1,  # everything but 127.0.0.1 to a port where nothing listens
    'network.proxy.http': DEAD_PROXY.split(':')[0],
    'network.proxy.http_port': int(DEAD_PROXY.split(':')[1]),
    'network.proxy.ssl': DEAD_PROXY.split(':')[0],
    'network.proxy.ssl_port': int(DEAD_PROXY.split(':')[1]),
    'network.proxy.no_proxies_on': '127.0.0.1,localhost',
    'network.proxy.allow_hijacking_localhost': False,
    'dom.disable_beforeunload': True,
    'full-screen-api.warning.timeout': 0,
}


def chromium():
    return shutil.which('chromium') or shutil.which('chromium-browser') or shutil.which('google-chrome')


def firefox():
    return shutil.which('firefox-esr') or shutil.which('firefox')


def firefox_profile(folder):
    """Writes the test preferences into a profile folder."""
    with open(os.path.join(folder, 'user.js'), 'w') as f:
        for name, value in PREFS.items():
            f.write(f'user_pref({json.dumps(name)}, {json.dumps(value)});\n')


def stop(process, seconds=10):
    """Ends a process started here: politely, then for good."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def free_display():
    """A display number whose abstract socket is free. Xvfb's own choice looks only at the lock
    files in /tmp, which other sandboxes on the machine do not share while the abstract socket
    namespace is shared: X clients would then reach another sandbox's display."""
    for number in random.sample(range(100, 1000), 900):
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.bind(f'\0/tmp/.X11-unix/X{number}')
        except OSError:
            continue
        finally:
            probe.close()
        if not os.path.exists(f'/tmp/.X{number}-lock'):
            return number
    raise RuntimeError('no free display number')


KEYS = {  # key: (code, windowsVirtualKeyCode, text)
    'Tab': ('Tab', 9, ''), 'Enter': ('Enter', 13, '\r'), 'Escape': ('Escape', 27, ''), ' ': ('Space', 32, ' '),
    'ArrowUp': ('ArrowUp', 38, ''), 'ArrowDown': ('ArrowDown', 40, ''),
}


class Chromium:
    """Headless Chromium on one page, over the DevTools pipe; every wait is bounded. `flags` come
    after CHROMIUM_FLAGS; `url` is the page it opens on."""

    def __init__(self, flags=(), url='about:blank'):
        self.profile = tempfile.mkdtemp(prefix='qv-chromium-')
        to_read, self.to_write = os.pipe()
        self.from_read, from_write = os.pipe()

        # In the child: the pipe's ends onto the descriptors the browser expects. Every other
        # descriptor of this process is close-on-exec (Python's default), so none leaks.
        def place_fds():
            a = fcntl.fcntl(to_read, fcntl.F_DUPFD_CLOEXEC, 10)
            b = fcntl.fcntl(from_write, fcntl.F_DUPFD_CLOEXEC, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.process = subprocess.Popen(
            [chromium(), f'--user-data-dir={self.profile}', '--remote-debugging-pipe'] + CHROMIUM_FLAGS
            + list(flags) + [url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=place_fds, close_fds=False)
        os.close(to_read)
        os.close(from_write)
        # Writes never block: a browser that stops reading fails the write instead of holding the test.
        os.set_blocking(self.to_write, False)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        self.session = None
        try:
            page = next(t for t in self.call('Target.getTargets')['targetInfos'] if t['type'] == 'page')
            self.target = page['targetId']
            self.session = self.call('Target.attachToTarget', targetId=self.target, flatten=True)['sessionId']
            self.call('Page.enable')
        except BaseException:
            self.close()
            raise

    def _write(self, message, deadline):
        data = json.dumps(message).encode() + b'\0'
        while data:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([], [self.to_write], [], left)[1]:
                raise TimeoutError('the browser did not take a message')
            data = data[os.write(self.to_write, data):]

    def _read_message(self, deadline):
        while b'\0' not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_read], [], [], left)[0]:
                raise TimeoutError('the browser did not answer')
            chunk = os.read(self.from_read, 1 << 20)
            if not chunk:
                raise EOFError('the browser closed its pipe')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, timeout=60, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if self.session:
            message['sessionId'] = self.session
        deadline = time.monotonic() + timeout
        self._write(message, deadline)
        while True:
            m = self._read_message(deadline)
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise RuntimeError(f'{method}: {m["error"]}')
                return m.get('result', {})
            self.events.append(m)

    def navigate(self, url):
        self.call('Page.navigate', url=url)

    def evaluate(self, expression, timeout=60):
        result = self.call('Runtime.evaluate', timeout, expression=expression, returnByValue=True, awaitPromise=True)
        if 'exceptionDetails' in result:
            raise RuntimeError(f'{expression}: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def visible(self, selector):
        return self.evaluate(f'(() => {{ const e = document.querySelector({json.dumps(selector)});'
                             f' return !!e && e.getBoundingClientRect().width > 0; }})()')

    def key(self, name):
        code, vk, text = KEYS[name]
        common = {'key': name, 'code': code, 'windowsVirtualKeyCode': vk, 'nativeVirtualKeyCode': vk}
        self.call('Input.dispatchKeyEvent', type='keyDown' if text else 'rawKeyDown', text=text, **common)
        self.call('Input.dispatchKeyEvent', type='keyUp', **common)

    def click(self, selector):
        """A real mouse click in the middle of the element (found on the page)."""
        box = self.evaluate(f'(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();'
                            f' return [r.x + r.width / 2, r.y + r.height / 2, r.width]; }})()')
        x, y, width = box
        if width == 0:
            raise RuntimeError(f'{selector} is not on the screen')
        self.call('Input.dispatchMouseEvent', type='mouseMoved', x=x, y=y)
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def screenshot(self, path):
        with open(path, 'wb') as f:
            f.write(base64.b64decode(self.call('Page.captureScreenshot', format='png')['data']))

    def close(self):
        try:
            self._write({'id': 0, 'method': 'Browser.close'}, time.monotonic() + 5)
            self.process.wait(10)
        except (OSError, TimeoutError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        os.close(self.to_write)
        os.close(self.from_read)
        shutil.rmtree(self.profile, ignore_errors=True)  # its helpers may still be writing there


def wait_for(server, what, timeout):
    """Waits until what(report) holds; the report's lock is held while it is asked."""
    with server.report.changed:
        return server.report.changed.wait_for(lambda: what(server.report), timeout)


def logged(text, count=1):
    """Whether the page has logged `count` lines starting with `text`."""
    return lambda report: sum(line.startswith(text) for line in report.log) >= count


class Checks:
    """The tally of a test's checks: each printed as it is made, the failures kept."""

    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        print(('ok      ' if ok else 'FAILED  ') + what, flush=True)
        if not ok:
            self.failures.append(what)


class Desk:
    """A virtual display and a sound server that Firefox is started on; recording on request."""

    def __init__(self, width=1280, height=1024):
        self.folder = tempfile.mkdtemp(prefix='qv-firefox-')
        self.processes = []
        self.recorder = None
        read, write = os.pipe()
        xvfb = subprocess.Popen(['Xvfb', f':{free_display()}', '-displayfd', str(write), '-screen', '0',
                                 f'{width}x{height}x24', '-nolisten', 'tcp'],
                                pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(xvfb)
        # Xvfb writes the number and then a newline; a pipe closed before the newline is a fatal
        # error to it.
        number, deadline = b'', time.monotonic() + 30
        while not number.endswith(b'\n') and select.select([read], [], [], max(0, deadline - time.monotonic()))[0]:
            chunk = os.read(read, 32)
            if not chunk:
                break
            number += chunk
        os.close(read)
        number = number.strip()
        if not number:
            self.close()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number.decode()
        # Given a number, Xvfb may say so before it listens: wait until a client can connect.
        deadline = time.monotonic() + 30
        while True:
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                    probe.connect(f'/tmp/.X11-unix/X{number.decode()}')
                break
            except OSError:
                if time.monotonic() > deadline or xvfb.poll() is not None:
                    self.close()
                    raise RuntimeError('Xvfb did not start')
                time.sleep(0.1)
        self.socket = os.path.join(self.folder, 'pulse.sock')
        pulse_dir = os.path.join(self.folder, 'pulse')
        os.makedirs(pulse_dir)
        env = dict(os.environ, PULSE_RUNTIME_PATH=pulse_dir, PULSE_STATE_PATH=pulse_dir)
        self.pulse_log = os.path.join(self.folder, 'pulse.log')
        pulse = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--use-pid-file=no',
             '--load=module-null-sink sink_name=speakers rate=44100 channels=2',
             f'--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1'],
            env=env, stdout=open(self.pulse_log, 'wb'), stderr=subprocess.STDOUT)
        self.processes.append(pulse)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.socket) and time.monotonic() < deadline and pulse.poll() is None:
            time.sleep(0.1)
        if not os.path.exists(self.socket):
            self.close()
            raise RuntimeError('the sound server did not start: ' + open(self.pulse_log).read()[-300:])

    def env(self):
        return dict(os.environ, DISPLAY=self.display, PULSE_SERVER=f'unix:{self.socket}', MOZ_CRASHREPORTER_DISABLE='1',
                    MOZ_CRASHREPORTER='0', MOZ_DISABLE_AUTO_SAFE_MODE='1', XDG_RUNTIME_DIR=self.folder)

    def record(self, path):
        """Records what reaches the speakers, as raw 16-bit stereo at 44100 Hz, until stopped."""
        self.recorder = subprocess.Popen(
            ['parec', '--device=speakers.monitor', '--format=s16le', '--rate=44100', '--channels=2', '--raw', path],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_recording(self):
        stop(self.recorder)
        self.recorder = None

    def screenshot(self, path):
        subprocess.run(['import', '-display', self.display, '-window', 'root', path], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def close(self):
        self.stop_recording()
        for process in reversed(self.processes):
            stop(process)
        shutil.rmtree(self.folder, ignore_errors=True)


class Firefox:
    """Firefox on one window of a Desk, with a fresh test profile; bidi=True opens WebDriver BiDi."""

    def __init__(self, desk, url, bidi=False, size=(1100, 850)):
        self.desk = desk
        self.profile = tempfile.mkdtemp(prefix='qv-firefox-profile-')
        firefox_profile(self.profile)
        self.log_path = os.path.join(self.profile, 'firefox.log')
        args = [firefox(), '--profile', self.profile, '--no-remote', '--new-instance',
                '--width', str(size[0]), '--height', str(size[1])]
        if bidi:
            args.append('--remote-debugging-port=0')
        self.log = open(self.log_path, 'wb')
        self.process = subprocess.Popen(args + [url], env=desk.env(), stdout=self.log, stderr=subprocess.STDOUT)
        self.bidi = None
        if bidi:
            try:
                self.bidi = Bidi(self._bidi_address())
                self.bidi.call('session.new', capabilities={})
                self.context = self.bidi.call('browsingContext.getTree')['contexts'][0]['context']
            except Exception:
                self.close()
                raise

    def _bidi_address(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            m = re.search(rb'WebDriver BiDi listening on ws://([\d.]+):(\d+)', open(self.log_path, 'rb').read())
            if m:
                return m.group(1).decode(), int(m.group(2))
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise TimeoutError('Firefox opened no remote protocol: ' + self.log_text()[-300:])

    def log_text(self):
        return open(self.log_path, 'rb').read().decode('utf-8', 'replace')

    def navigate(self, url):
        self.bidi.call('browsingContext.navigate', context=self.context, url=url, wait='none')

    def evaluate(self, expression):
        result = self.bidi.call('script.evaluate', expression=expression, awaitPromise=True,
                                target={'context': self.context})
        if result.get('type') == 'exception':
            raise RuntimeError(f'{expression}: {result["exceptionDetails"]["text"]}')
        return result['result'].get('value')

    def key(self, name):
        """A key pressed and released as a user would, through the remote protocol's input."""
        value = {'Enter': '\ue007', 'Escape': '\ue00c', 'Tab': '\ue004', ' ': ' ', 'ArrowUp': '\ue013',
                 'ArrowDown': '\ue015'}[name]
        self.bidi.call('input.performActions', context=self.context, actions=[
            {'type': 'key', 'id': 'keyboard', 'actions': [{'type': 'keyDown', 'value': value},
                                                          {'type': 'keyUp', 'value': value}]}])

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        self.bidi.call('input.performActions', context=self.context, actions=[
            {'type': 'pointer', 'id': 'mouse', 'actions': [
                {'type': 'pointerMove', 'x': 0, 'y': 0,
                 'origin': {'type': 'element', 'element': self._element(selector)}},
                {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}])

    def _element(self, selector):
        result = self.bidi.call('script.evaluate', expression=f'document.querySelector({json.dumps(selector)})',
                                awaitPromise=False, target={'context': self.context})
        if result.get('type') == 'exception' or result['result'].get('type') != 'node':
            raise RuntimeError(f'{selector} is not on the page')
        return {'sharedId': result['result']['sharedId']}

    def screenshot(self, path):
        data = self.bidi.call('browsingContext.captureScreenshot', context=self.context)['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def close(self):
        if self.bidi:
            try:
                self.bidi.call('browser.close', timeout=10)
            except (OSError, RuntimeError, TimeoutError, EOFError):
                pass
            self.bidi.close()
        stop(self.process)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Bidi:
    """A websocket client for WebDriver BiDi: JSON commands with ids, answers and events back."""

    def __init__(self, address):
        self.socket = socket.create_connection(address, timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f'GET /session HTTP/1.1\r\nHost: {address[0]}:{address[1]}\r\nUpgrade: websocket\r\n'
                             f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n')
                            .encode())
        self.buffer = b''
        while b'\r\n\r\n' not in self.buffer:
            self._fill(time.monotonic() + 30)
        head, self.buffer = self.buffer.split(b'\r\n\r\n', 1)
        if b' 101 ' not in head.split(b'\r\n')[0]:
            raise RuntimeError('the remote protocol refused the websocket: ' + head.decode('latin-1'))
        self.next_id = 0
        self.events = []

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.socket], [], [], left)[0]:
            raise TimeoutError('the browser did not answer')
        chunk = self.socket.recv(1 << 20)
        if not chunk:
            raise EOFError('the browser closed its websocket')
        self.buffer += chunk

    def _take(self, count, deadline):
        while len(self.buffer) < count:
            self._fill(deadline)
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def _send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                struct.pack('>BH', 0x80 | 126, n) if n < 65536 else struct.pack('>BQ', 0x80 | 127, n))
        self.socket.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _receive(self, deadline):
        message = b''
        while True:
            first, second = self._take(2, deadline)
            n = second & 0x7f
            if n == 126:
                n = struct.unpack('>H', self._take(2, deadline))[0]
            elif n == 127:
                n = struct.unpack('>Q', self._take(8, deadline))[0]
            payload = self._take(n, deadline)
            opcode = first & 0x0f
            if opcode == 8:
                raise EOFError('the browser closed its websocket')
            if opcode in (0, 1, 2):
                message += payload
                if first & 0x80:
                    return json.loads(message)

    def call(self, method, timeout=60, **params):
        self.next_id += 1
        self._send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        deadline = time.monotonic() + timeout
        while True:
            m = self._receive(deadline)
            if m.get('id') == self.next_id:
                if m.get('type') == 'error':
                    raise RuntimeError(f'{method}: {m.get("error")}: {m.get("message")}')
                return m.get('result', {})
            self.events.append(m)

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass
