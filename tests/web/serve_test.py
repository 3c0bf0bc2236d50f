#!/usr/bin/env python3
"""The web server as the tests use it and as a user runs it: what it takes, refuses and logs.

Requests go over raw sockets, so that malformed ones can be sent as a careless or hostile client
would. A body is streamed while the answer is watched for: a server that refuses a request must
answer without taking the whole body. Every request is bounded in time.

usage: serve_test.py
"""
import gc
import gzip
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tracemalloc
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, '..', '..', 'scripts')
sys.path.insert(0, SCRIPTS)
from web_serve import Server  # noqa: E402

MB = 1 << 20


def request(port, head, body=b'', body_size=None, timeout=10):
    """Sends the request line and headers in head, then the body (or body_size zero bytes), and
    returns (status, headers and content as text). Stops sending as soon as an answer comes;
    status None when none came within timeout seconds."""
    if body_size is None:
        chunks = iter([body] if body else [])
    else:
        chunks = (bytes(min(MB, body_size - at)) for at in range(0, body_size, MB))
    s = socket.create_connection(('127.0.0.1', port), timeout=timeout)
    s.setblocking(False)
    out = (head.replace('\n', '\r\n') + '\r\n\r\n').encode('latin-1')  # headers are bytes as sent
    answer = b''
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            readable, writable, _ = select.select([s], [s] if out else [], [], deadline - time.monotonic())
            if readable:
                try:
                    data = s.recv(1 << 16)
                except ConnectionResetError:
                    break
                if not data:
                    break
                answer += data
            elif writable:
                try:
                    out = out[s.send(out):]
                except (BrokenPipeError, ConnectionResetError):
                    break
                if not out:
                    out = next(chunks, b'')
    finally:
        s.close()
    if not answer.startswith(b'HTTP/'):
        return None, answer.decode('latin-1')
    return int(answer.split(b' ', 2)[1]), answer.decode('latin-1')


def fixture():
    root = tempfile.mkdtemp(prefix='qv-serve-')
    for name, content in (('index.html', b'<!doctype html>page'), ('page.js', b'// js'), ('q.wasm', b'\0asm')):
        with open(os.path.join(root, name), 'wb') as f:
            f.write(content)
    return root


class TestMode(unittest.TestCase):
    """The server the browser tests construct: reports are taken, bad ones refused."""

    def setUp(self):
        self.root = fixture()
        self.server = Server(self.root)
        self.port = self.server.port

    def tearDown(self):
        self.server.close()
        subprocess.run(['rm', '-rf', self.root])

    def test_reports_kept(self):
        for head, body in (('POST /frame?ms=5000&w=2&h=1 HTTP/1.1\nContent-Length: 8', b'ABCDEFGH'),
                           ('POST /sound HTTP/1.1\nContent-Length: 4', b'\1\2\3\4'),
                           ('POST /log HTTP/1.1\nContent-Length: 5', b'hello'),
                           ('POST /done?code=0 HTTP/1.1\nContent-Length: 0', b'')):
            self.assertEqual(request(self.port, head, body)[0], 204, head)
        r = self.server.report
        self.assertEqual((r.frames, r.sound, r.log, r.ends), ({5000: (2, 1, b'ABCDEFGH')}, b'\1\2\3\4', ['hello'], [0]))
        self.assertTrue(self.server.wait_done(1))

    def test_refused(self):
        cases = [  # request head, body, status, why
            ('POST /frame?ms=1&h=1 HTTP/1.1\nContent-Length: 4', b'ABCD', 400, 'a frame without w'),
            ('POST /frame?ms=1&w=x&h=1 HTTP/1.1\nContent-Length: 4', b'ABCD', 400, 'a frame with w not a number'),
            ('POST /frame?ms=1&w=1&h=1 HTTP/1.1\nContent-Length: 5', b'ABCDE', 400, 'a frame of the wrong size'),
            ('POST /frame?ms=1&w=100000&h=100000 HTTP/1.1\nContent-Length: 4', b'ABCD', 400, 'a frame too large'),
            ('POST /done HTTP/1.1\nContent-Length: 0', b'', 400, 'an end without its code'),
            ('POST /log HTTP/1.1\nContent-Length: -5', b'hello', 400, 'a negative Content-Length'),
            ('POST /log HTTP/1.1\nContent-Length: 5x', b'hello', 400, 'a Content-Length not a number'),
            ('POST /log HTTP/1.1\nContent-Length: \xb2', b'hello', 400, 'a Content-Length of a digit outside ASCII'),
            ('POST /log HTTP/1.1\nContent-Length: ' + '9' * 5000, b'hello', 400, 'a Content-Length of 5,000 digits'),
            ('POST /log HTTP/1.1\nContent-Length: 5 5', b'hello', 400, 'two numbers as a Content-Length'),
            ('POST /log HTTP/1.1', b'', 411, 'no Content-Length'),
            ('POST /anything HTTP/1.1\nContent-Length: 5', b'hello', 404, 'an unknown report'),
            ('POST /index.html HTTP/1.1\nContent-Length: 5', b'hello', 404, 'a report to a file'),
            ('GET /missing.js HTTP/1.1', b'', 404, 'a missing file'),
        ]
        for head, body, status, why in cases:
            with self.subTest(why):
                started = time.monotonic()
                got, text = request(self.port, head, body, timeout=5)
                self.assertEqual(got, status, f'{why}: {text[:200]!r}')
                self.assertLess(time.monotonic() - started, 4, why)
        r = self.server.report
        self.assertEqual((r.frames, r.sound, r.log, r.ends, r.kept), ({}, None, [], [], 0), 'nothing refused is kept')
        self.assertTrue(any('/missing.js' in line for line in r.errors), f'the missing file is logged: {r.errors}')

    def test_large_bodies_are_not_taken(self):
        """Three 100 MB frames: each is refused before its body is read, and nothing is held."""
        for i in range(3):
            started = time.monotonic()
            status, text = request(self.port, f'POST /frame?ms={i}&w=1&h=1 HTTP/1.1\nContent-Length: {100 * MB}',
                                   body_size=100 * MB, timeout=20)
            self.assertEqual(status, 413, text[:200])
            self.assertLess(time.monotonic() - started, 5, 'answered without reading the body')
        self.assertEqual((self.server.report.frames, self.server.report.kept), ({}, 0))

    def test_files(self):
        for path, kind in (('/index.html', 'text/html'), ('/page.js', 'text/javascript'),
                           ('/q.wasm', 'application/wasm')):
            with self.subTest(path):
                status, text = request(self.port, f'GET {path} HTTP/1.1\nHost: x')
                self.assertEqual(status, 200)
                self.assertIn(f'Content-type: {kind}', text)


class Prefix(unittest.TestCase):
    """Served under a sub-path: folders redirect within it, none is listed, nothing outside exists."""

    def test_paths(self):
        root = fixture()
        for folder in ('sub', 'page'):
            os.mkdir(os.path.join(root, folder))
        with open(os.path.join(root, 'sub', 'a.txt'), 'wb') as f:
            f.write(b'a')
        with open(os.path.join(root, 'page', 'index.html'), 'wb') as f:
            f.write(b'<!doctype html>inner')
        server = Server(root, test=False, prefix='/demos/q/')
        cases = [  # path, status, Location or a text the answer holds
            ('/demos/q', 301, 'Location: /demos/q/'),
            ('/demos/q/', 200, 'page'),
            ('/demos/q/sub', 301, 'Location: /demos/q/sub/'),
            ('/demos/q/sub?x=1', 301, 'Location: /demos/q/sub/?x=1'),
            ('/demos/q/sub/', 404, ''),  # a folder without index.html: no listing
            ('/demos/q/sub/a.txt', 200, ''),
            ('/demos/q/page', 301, 'Location: /demos/q/page/'),
            ('/demos/q/page/', 200, 'inner'),
            ('/index.html', 404, ''),
            ('/sub/', 404, ''),
            ('/demos/qx/index.html', 404, ''),
        ]
        try:
            with open(os.devnull, 'w') as quiet:
                saved, sys.stderr = sys.stderr, quiet  # user mode says every 404 on its output
                try:
                    answers = [(path,) + request(server.port, f'GET {path} HTTP/1.1') for path, _, _ in cases]
                finally:
                    sys.stderr = saved
        finally:
            server.close()
            subprocess.run(['rm', '-rf', root])
        for (path, status, text), (_, got, answer) in zip(cases, answers):
            with self.subTest(path):
                self.assertEqual(got, status, answer[:300])
                self.assertIn(text, answer)
                self.assertNotIn('Directory listing', answer)


class LongRun(unittest.TestCase):
    """A server left running: what it holds does not grow with the requests it has answered."""

    def test_memory_flat(self):
        root = fixture()
        with open(os.path.join(root, 'page.js.gz'), 'wb') as f:
            f.write(gzip.compress(b'// js'))
        os.mkdir(os.path.join(root, 'empty'))
        heads = ['GET /missing-{}.js HTTP/1.1', 'GET /page.js?{} HTTP/1.1\nAccept-Encoding: gzip',
                 'GET /empty/?{} HTTP/1.1', 'POST /log?{} HTTP/1.1\nContent-Length: 4']
        server = Server(root, test=False)

        def round_of(n, start):
            threads = threading.active_count()
            for i in range(start, start + n):
                head = heads[i % len(heads)].format(i)
                self.assertIn(request(server.port, head, b'ABCD' if head.startswith('POST') else b'')[0],
                              (200, 404, 405), head)
            # The last answers' threads may still be closing: what they hold is not kept.
            deadline = time.monotonic() + 5
            while threading.active_count() > threads and time.monotonic() < deadline:
                time.sleep(0.01)
            gc.collect()

        tracemalloc.start()
        try:
            with open(os.devnull, 'w') as quiet:
                saved, sys.stderr = sys.stderr, quiet
                try:
                    round_of(400, 0)  # the server's own first allocations settle
                    before = tracemalloc.take_snapshot()
                    round_of(2000, 400)
                    after = tracemalloc.take_snapshot()
                finally:
                    sys.stderr = saved
        finally:
            tracemalloc.stop()
            server.close()
            subprocess.run(['rm', '-rf', root])
        grown = sum(stat.size_diff for stat in after.compare_to(before, 'filename'))
        # A list kept per request grows by about 90 bytes each time: 180 KB here; what the
        # interpreter itself keeps for a while stays under 40 KB whatever the count.
        self.assertLess(grown, 64 * 1024, f'{grown} bytes more after 2,000 requests')


class UserMode(unittest.TestCase):
    """scripts/web_serve.py as a user runs it: files only, missing ones said on its output."""

    def test_files_only(self):
        root = fixture()
        with socket.socket() as s:  # a free port, handed to the server
            s.bind(('127.0.0.1', 0))
            port = s.getsockname()[1]
        server = subprocess.Popen([sys.executable, os.path.join(SCRIPTS, 'web_serve.py'), root, '--port', str(port)],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertIn('served at', server.stdout.readline())
            self.assertEqual(request(port, 'GET /index.html HTTP/1.1')[0], 200)
            for head in ('POST /frame?ms=1&w=1&h=1 HTTP/1.1\nContent-Length: 4', 'POST /log HTTP/1.1\nContent-Length: 4',
                         'POST /done?code=0 HTTP/1.1\nContent-Length: 4'):
                with self.subTest(head.split()[1]):
                    self.assertEqual(request(port, head, b'ABCD', timeout=5)[0], 405)
            self.assertEqual(request(port, 'GET /quorvask.wasm HTTP/1.1')[0], 404)
        finally:
            server.terminate()
            _, errors = server.communicate(timeout=10)
            subprocess.run(['rm', '-rf', root])
        self.assertIn('/quorvask.wasm', errors, 'the missing file is logged')


class WebScript(unittest.TestCase):
    """scripts/web.sh's options: a mistake prints the usage before anything is installed or built."""

    def test_usage(self):
        for args in (['--port'], ['--port', 'x'], ['--port', '0'], ['--port', '70000'], ['--frobnicate']):
            with self.subTest(args):
                # In a session of its own: were the options taken, whatever it started ends with it.
                script = subprocess.Popen(['bash', os.path.join(SCRIPTS, 'web.sh')] + args, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True, start_new_session=True)
                try:
                    _, errors = script.communicate(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(script.pid, signal.SIGKILL)
                    _, errors = script.communicate()
                self.assertEqual(script.returncode, 2, errors)
                self.assertIn('usage: scripts/web.sh', errors)

if __name__ == '__main__':
    unittest.main(verbosity=2)
