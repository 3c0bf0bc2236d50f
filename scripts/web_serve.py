#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1; in test mode it also takes what a test page reports.

As a program: web_serve.py ROOT [--port N] [--prefix /PATH/] serves ROOT's files until
interrupted, and nothing else: GET and HEAD of files, at /PATH/ when given (as a site serves the
page from a sub-path), a file's precompressed FILE.gz in its place to a browser that takes gzip,
as static servers do, and every missing file logged. The browser tests use Server, which by
default is in test mode: it also keeps what the page sends when asked with report=1 (frames,
sound, log lines and the program's end) so that the test can wait for it.
"""
import argparse
import collections
import http.server
import io
import os
import re
import socket
import sys
import threading
import time
import urllib.parse

# The largest body one report may carry: the whole show's sound (171.7 s of 16-bit stereo at
# 44100 Hz, 30.3 MB) with room to spare. A frame at 1024x768 is 3.1 MB.
MAX_BODY = 32 << 20
# What one page's report may hold in all; past it a report is refused, not kept.
MAX_KEPT = 256 << 20
MAX_SIDE = 4096
# A client that stops sending in the middle of a request is dropped after this many seconds.
IDLE_SECONDS = 30
# The refusals and missing files a test may look back on; older ones are forgotten, so a server
# that runs for weeks holds no more than this.
KEPT_ERRORS = 200
# A Content-Length is ASCII digits only, and no more of them than a size this server could take.
LENGTH_DIGITS = 12


class Report:
    """What one page has sent: frames by show time, the kept sound, log lines, the exit code."""

    def __init__(self):
        self.frames = {}  # show ms -> (width, height, RGBA bytes, bottom row first)
        self.sound = None  # 16-bit stereo samples, little-endian bytes
        self.log = []
        self.exit_code = None
        self.ends = []  # every exit code reported, in order
        self.kept = 0  # bytes held in frames, sound and log
        self.errors = collections.deque(maxlen=KEPT_ERRORS)  # the latest refusals and missing files
        self.changed = threading.Condition()


class Refused(Exception):
    """A request the server answers with an error status instead of taking it."""

    def __init__(self, status, why):
        super().__init__(why)
        self.status = status
        self.why = why


def whole(query, name, low, high):
    """The query's integer parameter name, from low to high, or Refused(400)."""
    values = query.get(name)
    try:
        value = int(values[0]) if values and len(values) == 1 else None
    except ValueError:
        value = None
    if value is None or not low <= value <= high:
        raise Refused(400, f'{name} must be one whole number from {low} to {high}')
    return value


def handler_for(root, report, test, prefix):
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          '.wasm': 'application/wasm', '.js': 'text/javascript'}
        timeout = IDLE_SECONDS

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def end_headers(self):
            # Every run loads the files anew: a rebuilt program is never taken from a cache.
            self.send_header('Cache-Control', 'no-store')
            super().end_headers()

        def log_message(self, *args):
            pass  # a request that went well is not worth a line

        def log_error(self, format, *args):
            line = f'{self.command or "-"} {self.path if hasattr(self, "path") else "-"}: {format % args}'
            with report.changed:
                report.errors.append(line)
            if not test:
                sys.stderr.write(f'{self.address_string()} {line}\n')

        def translate_path(self, path):
            # The request's path keeps its prefix (the redirects of folders are built from it);
            # only the file looked up drops it.
            return super().translate_path('/' + path[len(prefix):])

        def list_directory(self, path):
            self.send_error(404)  # a folder without index.html is not shown
            return None

        def send_head(self):
            # Only what lies under the prefix exists; a page that reached for the root fails.
            path = urllib.parse.urlsplit(self.path).path
            if path + '/' == prefix:  # the prefix without its final slash: its page
                self.send_response(301)
                self.send_header('Location', prefix)
                self.send_header('Content-Length', '0')
                self.end_headers()
                return None
            if not path.startswith(prefix):
                self.send_error(404)
                return None
            local = self.translate_path(self.path)
            if 'gzip' in self.headers.get('Accept-Encoding', '') and os.path.isfile(local + '.gz'):
                kind = self.guess_type(local)
                with open(local + '.gz', 'rb') as f:
                    body = f.read()
                self.send_response(200)
                self.send_header('Content-Type', kind)
                self.send_header('Content-Encoding', 'gzip')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                return io.BytesIO(body)
            return super().send_head()

        def do_POST(self):
            try:
                if not test:
                    raise Refused(405, 'this server only serves files')
                self.take_report()
            except Refused as e:
                # The body is not kept: the connection closes so that it is never taken as a request.
                self.close_connection = True
                self.send_error(e.status, e.why)
                self.discard_rest()

        def discard_rest(self):
            """Reads and drops what the client still sends, for a second at most: a socket closed
            with data unread is reset, and the client might then lose the answer."""
            try:
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_WR)
                deadline = time.monotonic() + 1
                while time.monotonic() < deadline:
                    self.connection.settimeout(max(0.01, deadline - time.monotonic()))
                    if not self.connection.recv(1 << 16):
                        break
            except OSError:
                pass

        def take_report(self):
            parts = urllib.parse.urlsplit(self.path)
            if parts.path not in ('/frame', '/sound', '/log', '/done'):
                raise Refused(404, 'no such report')
            query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
            if parts.path == '/frame':
                frame = (whole(query, 'ms', 0, 2 ** 31 - 1), whole(query, 'w', 1, MAX_SIDE),
                         whole(query, 'h', 1, MAX_SIDE))
            elif parts.path == '/done':
                code = whole(query, 'code', -2 ** 31, 2 ** 31 - 1)
            length = self.headers.get('Content-Length')
            if length is None:
                raise Refused(411, 'a report needs a Content-Length')
            if not re.fullmatch(f'[0-9]{{1,{LENGTH_DIGITS}}}', length):
                raise Refused(400, f'Content-Length {length[:40]!r} is not a size')
            length = int(length)
            if length > MAX_BODY:
                raise Refused(413, f'a report is at most {MAX_BODY} bytes')
            if parts.path == '/frame' and length != frame[1] * frame[2] * 4:
                raise Refused(400, f'a {frame[1]}x{frame[2]} frame is {frame[1] * frame[2] * 4} bytes')
            with report.changed:
                if report.kept + length > MAX_KEPT:
                    raise Refused(413, f'the report already holds {report.kept} bytes')
                report.kept += length  # reserved before reading, so that readers in parallel add up
            try:
                body = self.rfile.read(length)
            except OSError:  # the client stalled past IDLE_SECONDS or went away
                body = b''
            with report.changed:
                if len(body) < length:
                    report.kept -= length
                    report.errors.append(f'POST {self.path}: the body ended after {len(body)} of {length} bytes')
                    report.changed.notify_all()
                    self.close_connection = True
                    return
                if parts.path == '/frame':
                    old = report.frames.get(frame[0])
                    report.kept -= len(old[2]) if old else 0
                    report.frames[frame[0]] = (frame[1], frame[2], body)
                elif parts.path == '/sound':
                    report.kept -= len(report.sound or b'')
                    report.sound = body
                elif parts.path == '/log':
                    report.log.append(body.decode('utf-8', 'replace'))
                else:
                    report.exit_code = code
                    report.ends.append(code)
                report.changed.notify_all()
            self.send_response(204)
            self.end_headers()

    return Handler


class Server:
    """A threaded server of ROOT on a free port of 127.0.0.1 (or PORT). In test mode it also
    takes reports; otherwise it serves files only."""

    def __init__(self, root, port=0, test=True, prefix='/'):
        self.report = Report()
        self.prefix = prefix
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler_for(root, self.report, test, prefix))
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, query=''):
        return f'http://127.0.0.1:{self.port}{self.prefix}index.html' + (f'?{query}' if query else '')

    def wait_done(self, timeout):
        """Waits until the page has reported its end (or an error: a failed program reports no end);
        False when it has not ended after timeout seconds."""
        def over():
            return self.report.exit_code is not None or any(line.startswith('error') for line in self.report.log)

        with self.report.changed:
            self.report.changed.wait_for(over, timeout)
            return self.report.exit_code is not None

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('root')
    parser.add_argument('--port', type=int, default=8080)
    parser.add_argument('--prefix', default='/', help='the sub-path to serve ROOT at, such as /demos/quorvask/')
    args = parser.parse_args()
    prefix = '/' + args.prefix.strip('/') + '/' if args.prefix.strip('/') else '/'
    server = Server(args.root, args.port, test=False, prefix=prefix)
    print(f'quorvask is served at {server.url()} (Ctrl+C ends)', flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        server.close()


if __name__ == '__main__':
    main()
