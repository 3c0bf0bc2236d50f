#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1, and takes what a test page reports.

As a program: web_serve.py ROOT [--port N] [--prefix /PATH/] serves ROOT until interrupted, at
/PATH/ when given (as a site serves the page from a sub-path), and a file's precompressed FILE.gz
in its place to a browser that takes gzip, as static servers do. The browser tests use
Server: it also keeps what the page sends when asked with report=1 (frames, sound, log lines and
the program's end) so that the test can wait for it.
"""
import argparse
import http.server
import io
import os
import threading
import urllib.parse


class Report:
    """What one page has sent: frames by show time, the kept sound, log lines, the exit code."""

    def __init__(self):
        self.frames = {}  # show ms -> (width, height, RGBA bytes, bottom row first)
        self.sound = None  # 16-bit stereo samples, little-endian bytes
        self.log = []
        self.exit_code = None
        self.ends = []  # every exit code reported, in order
        self.compressed = []  # paths served from their precompressed .gz copy
        self.changed = threading.Condition()


def handler_for(root, report, prefix):
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          '.wasm': 'application/wasm', '.js': 'text/javascript'}

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def end_headers(self):
            # Every run loads the files anew: a rebuilt program is never taken from a cache.
            self.send_header('Cache-Control', 'no-store')
            super().end_headers()

        def log_message(self, *args):
            pass

        def send_head(self):
            # Only what lies under the prefix exists; a page that reached for the root fails.
            if not self.path.startswith(prefix):
                self.send_error(404)
                return None
            self.path = '/' + self.path[len(prefix):]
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
                report.compressed.append(self.path)
                return io.BytesIO(body)
            return super().send_head()

        def do_POST(self):
            parts = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(parts.query)
            body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
            with report.changed:
                if parts.path == '/frame':
                    report.frames[int(query['ms'][0])] = (int(query['w'][0]), int(query['h'][0]), body)
                elif parts.path == '/sound':
                    report.sound = body
                elif parts.path == '/log':
                    report.log.append(body.decode('utf-8', 'replace'))
                elif parts.path == '/done':
                    report.exit_code = int(query['code'][0])
                    report.ends.append(report.exit_code)
                report.changed.notify_all()
            self.send_response(204)
            self.end_headers()

    return Handler


class Server:
    """A threaded server of ROOT on a free port of 127.0.0.1."""

    def __init__(self, root, port=0, prefix='/'):
        self.report = Report()
        self.prefix = prefix
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler_for(root, self.report, prefix))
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
    server = Server(args.root, args.port, '/' + args.prefix.strip('/') + '/' if args.prefix.strip('/') else '/')
    print(f'quorvask is served at {server.url()} (Ctrl+C ends)', flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        server.close()


if __name__ == '__main__':
    main()
