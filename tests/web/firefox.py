"""Firefox for the browser tests: a virtual display, a sound device that records, a test profile,
and WebDriver BiDi over a websocket, with the standard library only.

Headless Firefox has no WebGL here; under Xvfb it draws with Mesa. Its sound goes to a PulseAudio
server of its own with a null sink (sound that plays in real time and is thrown away); the sink's
monitor can be recorded with parec. The profile lets pages play sound without a gesture, as
Chromium's --autoplay-policy flag does for the Chromium cases, and sends every request for
another host to a dead proxy, so the browser reaches nothing but the test's server.
"""
import base64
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
    'app.update.disabledForTesting': True,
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
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.no_proxies_on': '127.0.0.1,localhost',
    'network.proxy.allow_hijacking_localhost': False,
    'dom.disable_beforeunload': True,
    'full-screen-api.warning.timeout': 0,
}


def firefox():
    return shutil.which('firefox-esr') or shutil.which('firefox')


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
        with open(os.path.join(self.profile, 'user.js'), 'w') as f:
            for name, value in PREFS.items():
                f.write(f'user_pref({json.dumps(name)}, {json.dumps(value)});\n')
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
