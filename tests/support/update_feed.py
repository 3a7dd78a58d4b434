#!/usr/bin/env python3
"""A software-update feed for tests: serves the files of a folder over HTTPS (or
plain HTTP without a certificate) on 127.0.0.1, with routes for what a plain file
server cannot do: redirects, bodies cut short, slow bodies and error statuses.

  update_feed.py --root DIR --log FILE [--routes FILE] [--cert PEM --key PEM]

Prints "PORT <n>" on its first line. Every request goes to the log file as one JSON
line: {"path": "/latest.json?t=1", "user_agent": "...", "cache_control": "..."}.
The routes file (JSON list, read again for every request) matches the path without
its query:
  {"path": "/a", "redirect": "https://...", "status": 302}
  {"path": "/a", "file": "x.deb", "cut_at": 1000}   first 1000 bytes, no length, clean close
  {"path": "/a", "file": "x.deb", "chunk": 4096, "delay_ms": 50}   slow, with length
  {"path": "/a", "status": 404, "body": "gone"}
Any other path is a file of the root folder, sent with its length.
"""
import argparse
import json
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _route(self, path):
        if not self.server.routes_file:
            return None
        try:
            with open(self.server.routes_file, encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            return None
        for r in routes:
            if r.get("path") == path:
                return r
        return None

    def _file(self, name):
        name = os.path.basename(name)
        full = os.path.join(self.server.root, name)
        if not name or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def _close_cleanly(self):
        # A TLS close_notify, so the client sees the end of a body without length.
        try:
            self.wfile.flush()
            if isinstance(self.connection, ssl.SSLSocket):
                self.connection.unwrap()
        except (OSError, ssl.SSLError):
            pass

    def do_GET(self):
        with LOG_LOCK, open(self.server.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "user_agent": self.headers.get("User-Agent", ""),
                                  "cache_control": self.headers.get("Cache-Control", "")}) + "\n")
        path = urllib.parse.urlsplit(self.path).path
        route = self._route(path) or {}
        try:
            if "redirect" in route:
                self.send_response(route.get("status", 302))
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "file" not in route and "status" in route:
                body = route.get("body", "").encode()
                self.send_response(route["status"])
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            data = self._file(route.get("file", path))
            if data is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "cut_at" in route:
                self.end_headers()
                self.wfile.write(data[: route["cut_at"]])
                self._close_cleanly()
                return
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            chunk = route.get("chunk", 0)
            if not chunk:
                self.wfile.write(data)
                return
            for i in range(0, len(data), chunk):
                self.wfile.write(data[i: i + chunk])
                self.wfile.flush()
                time.sleep(route.get("delay_ms", 0) / 1000.0)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--routes")
    p.add_argument("--cert")
    p.add_argument("--key")
    a = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = a.root
    server.log = a.log
    server.routes_file = a.routes
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
