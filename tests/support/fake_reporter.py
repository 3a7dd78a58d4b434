#!/usr/bin/env python3
"""A FreeDV Reporter server for the reporter client's tests, built on Debian's
python3-socketio (threading mode) and served by wsgiref with a thread per request:
an independent Socket.IO server over Engine.IO 4 long polling (no websocket).

  fake_reporter.py --log FILE [--ping-interval S] [--ping-timeout S]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" on its first line. The
log file gets one JSON object per line: every request ("request": method, query,
content type, user agent), every POST body as received ("post"), every auth object
("auth", the raw object text in the order it was written) and every event a
client emitted ("event": name, data, client sid).

The test scripts it over HTTP: POST /control with a JSON object, answered with
{"ok": true, "sids": [...]} (the Engine.IO sids of the connected clients):
  {"on_connect": [[name, data], ...]}  events sent to each client after its connect
                                       (default: connection_successful)
  {"emit": [[name, data], ...]}        sent now to every connected client
  {"refuse_report": true}              a connect with role "report" is refused (44)
  {"drop_polls": n}                    the next n session polls get no answer at all
                                       (the connection is closed); a harmless event
                                       wakes the poll that is held now
  {"raw_polls": [text, ...]}           the next session polls are answered with
                                       these bodies, as they stand
  {"hold": true}                       every later request waits without an answer
  {"status": n}                        every later request is answered with status n
  {"big_body": n}                      every later request gets n bytes of "x"
  {"disconnect": true}                 the server disconnects every client
"""
import argparse
import io
import json
import socketserver
import sys
import threading
import time
import urllib.parse
from wsgiref.simple_server import ServerHandler, WSGIRequestHandler, WSGIServer, make_server

import socketio

LOCK = threading.Lock()
STATE = {
    "on_connect": [["connection_successful", None]],
    "refuse_report": False,
    "drop_polls": 0,
    "raw_polls": [],
    "hold": False,
    "status": 0,
    "big_body": 0,
}
LOG = None


def log(entry):
    with LOCK:
        LOG.write(json.dumps(entry) + "\n")
        LOG.flush()


class Server(socketserver.ThreadingMixIn, WSGIServer):
    daemon_threads = True
    allow_reuse_address = True


class Handler(WSGIRequestHandler):
    def log_message(self, *args):
        pass

    def handle(self):
        # A dropped poll closes the connection without a status line.
        self.raw_requestline = self.rfile.readline(65537)
        if not self.raw_requestline:
            return
        if not self.parse_request():
            return
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if self.command == "GET" and "sid" in query:
            with LOCK:
                drop = STATE["drop_polls"] > 0
                if drop:
                    STATE["drop_polls"] -= 1
            if drop:
                log({"type": "dropped", "query": urllib.parse.urlsplit(self.path).query})
                self.close_connection = True
                return
        handler = ServerHandler(self.rfile, self.wfile, self.get_stderr(), self.get_environ(),
                                multithread=True)
        handler.request_handler = self
        handler.run(self.server.get_app())


def make_app(sio):
    inner = socketio.WSGIApp(sio)

    def app(environ, start_response):
        path = environ.get("PATH_INFO", "")
        query = environ.get("QUERY_STRING", "")
        method = environ["REQUEST_METHOD"]
        length = int(environ.get("CONTENT_LENGTH") or 0)
        body = environ["wsgi.input"].read(length) if length > 0 else b""
        environ["wsgi.input"] = io.BytesIO(body)
        if path == "/control":
            command = json.loads(body.decode("utf-8"))
            return control(sio, command, start_response)
        log({"type": "request", "method": method, "query": query,
             "content_type": environ.get("CONTENT_TYPE", ""), "user_agent": environ.get("HTTP_USER_AGENT", "")})
        if method == "POST":
            log({"type": "post", "query": query, "body": body.decode("utf-8", "replace")})
        with LOCK:
            hold, status, big = STATE["hold"], STATE["status"], STATE["big_body"]
            raw = None
            if method == "GET" and "sid=" in query and STATE["raw_polls"]:
                raw = STATE["raw_polls"].pop(0)
        if hold:
            while True:
                time.sleep(3600)
        if status:
            start_response("%d Scripted" % status, [("Content-Type", "text/plain")])
            return [b"scripted failure"]
        if big:
            start_response("200 OK", [("Content-Type", "text/plain"), ("Content-Length", str(big))])
            return big_body(big)
        if raw is not None:
            data = raw.encode("utf-8")
            start_response("200 OK", [("Content-Type", "text/plain; charset=UTF-8"),
                                      ("Content-Length", str(len(data)))])
            return [data]
        return inner(environ, start_response)

    return app


def big_body(size):
    chunk = b"x" * 65536
    while size > 0:
        n = min(size, len(chunk))
        size -= n
        yield chunk[:n]


def control(sio, command, start_response):
    with LOCK:
        for key in ("on_connect", "refuse_report", "hold", "status", "big_body"):
            if key in command:
                STATE[key] = command[key]
        if "raw_polls" in command:
            STATE["raw_polls"].extend(command["raw_polls"])
        if "drop_polls" in command:
            STATE["drop_polls"] += int(command["drop_polls"])
    sids = list(CLIENTS)
    if "drop_polls" in command:
        for sid in sids:
            sio.emit("wake", {}, to=sid)
    for name, data in command.get("emit", []):
        for sid in sids:
            if data is None:
                sio.emit(name, to=sid)
            else:
                sio.emit(name, data, to=sid)
    if command.get("disconnect"):
        for sid in sids:
            sio.disconnect(sid)
    body = json.dumps({"ok": True, "sids": sids}).encode("utf-8")
    start_response("200 OK", [("Content-Type", "application/json"), ("Content-Length", str(len(body)))])
    return [body]


CLIENTS = []


def main():
    global LOG
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--ping-interval", type=float, default=25)
    parser.add_argument("--ping-timeout", type=float, default=20)
    args = parser.parse_args()
    LOG = open(args.log, "a", encoding="utf-8")

    # Handlers run in arrival order (not each on a thread of its own), so the log
    # keeps the order in which the client sent its events.
    sio = socketio.Server(async_mode="threading", ping_interval=args.ping_interval, ping_timeout=args.ping_timeout,
                          allow_upgrades=False, transports=["polling"], max_http_buffer_size=4_000_000,
                          async_handlers=False)

    @sio.event
    def connect(sid, environ, auth):
        log({"type": "auth", "sid": sid, "auth": auth})
        with LOCK:
            refuse = STATE["refuse_report"] and isinstance(auth, dict) and auth.get("role") == "report"
            events = list(STATE["on_connect"])
        if refuse:
            raise socketio.exceptions.ConnectionRefusedError("Reporting disabled for this test")
        CLIENTS.append(sid)

        def greet():
            time.sleep(0.05)
            for name, data in events:
                if data is None:
                    sio.emit(name, to=sid)
                else:
                    sio.emit(name, data, to=sid)

        sio.start_background_task(greet)

    @sio.event
    def disconnect(sid):
        if sid in CLIENTS:
            CLIENTS.remove(sid)
        log({"type": "disconnect", "sid": sid})

    @sio.on("*")
    def any_event(name, sid, data=None):
        log({"type": "event", "name": name, "sid": sid, "data": data})

    server = make_server("127.0.0.1", 0, make_app(sio), server_class=Server, handler_class=Handler)
    print("PORT %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
