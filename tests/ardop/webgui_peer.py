"""A WebSocket peer of the TNC's web GUI: the Debian websockets library as the page's
stand-in, and raw sockets for frames no well-behaved client sends. After every hostile
case the TNC must still answer its host and accept a new page.

Usage: webgui_peer.py WEBGUI_PORT HOST_PORT; prints one line per case, exits 1 on a
failure."""
import asyncio
import base64
import os
import socket
import sys

import websockets

WG, HOST = int(sys.argv[1]), int(sys.argv[2])
URL = f"ws://127.0.0.1:{WG}/ws"


def msg(body: bytes) -> bytes:
    assert len(body) < 128
    return bytes([len(body)]) + body


async def read_messages(ws, count, timeout=3.0):
    """Joins frames and splits them into (prefix + body) messages."""
    data = b""
    out = []
    while len(out) < count:
        data += await asyncio.wait_for(ws.recv(), timeout)
        while data and len(data) >= 1 + data[0]:
            n = data[0]
            out.append(data[1:1 + n])
            data = data[1 + n:]
    return out


def host_answers():
    with socket.create_connection(("127.0.0.1", HOST), timeout=3) as s:
        s.sendall(b"VERSION\r")
        got = b""
        while b"\r" not in got:
            chunk = s.recv(1024)
            if not chunk:
                break
            got += chunk
        return got.startswith(b"VERSION ")


async def page_works():
    async with websockets.connect(URL) as ws:
        await ws.send(msg(b"0~"))
        first = await read_messages(ws, 1)
        return first[0] == b"m|ARQ"


def raw_upgrade():
    s = socket.create_connection(("127.0.0.1", WG), timeout=3)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        reply += s.recv(1024)
    assert reply.startswith(b"HTTP/1.1 101 "), reply
    return s


def read_to_close(s):
    got = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    return got


async def case_picture_and_split_frames():
    async with websockets.connect(URL) as ws:
        # The prefix and the body in separate frames, then two messages in one frame.
        await ws.send(b"\x02")
        await ws.send(b"0~")
        picture = await read_messages(ws, 6)
        assert [m[:1] for m in picture] == [b"m", b"t", b"\x8d", b"\x9a", b"\x8b", b"b"], picture
        await ws.send(msg(b"0~") + msg(b"0~"))
        again = await read_messages(ws, 12)
        assert again == picture + picture


async def case_ping_and_close_echo():
    ws = await websockets.connect(URL)
    pong = await ws.ping(b"abc")
    await asyncio.wait_for(pong, 3)
    await ws.close(code=1000)
    assert ws.close_code == 1000, ws.close_code


async def case_foreign_origin_refused():
    try:
        await websockets.connect(URL, origin="http://evil.example")
    except websockets.exceptions.InvalidStatusCode as e:
        assert e.status_code == 403
        return
    raise AssertionError("foreign origin accepted")


async def case_own_origin_accepted():
    async with websockets.connect(URL, origin=f"http://localhost:{WG}") as ws:
        await ws.send(msg(b"0~"))
        await read_messages(ws, 1)


async def case_fifth_page_refused():
    pages = [await websockets.connect(URL) for _ in range(4)]
    try:
        await websockets.connect(URL, open_timeout=3)
    except (websockets.exceptions.InvalidHandshake, ConnectionError, EOFError, OSError, asyncio.TimeoutError):
        pass
    else:
        raise AssertionError("fifth page accepted")
    for p in pages:
        await p.close()


async def case_ten_thousand_one_byte_frames():
    async with websockets.connect(URL) as ws:
        # Averaging 5 as 2,500 messages cut into 10,000 one-byte frames.
        for _ in range(2500):
            for b in b"\x03\x9a~\x05":
                await ws.send(bytes([b]))
        await ws.send(msg(b"0~"))
        picture = await read_messages(ws, 6, timeout=30)
        assert picture[3] == b"\x9a|\x05", picture


def case_huge_length():
    s = raw_upgrade()
    s.sendall(bytes([0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4]))
    got = read_to_close(s)
    assert got == bytes([0x88, 0x02, 0x03, 0xF1]), got


def case_megabyte_unmasked():
    s = raw_upgrade()
    try:
        s.sendall(bytes([0x82, 0x7E, 0xFF, 0xFF]) + b"x" * 1000000)
    except (BrokenPipeError, ConnectionResetError):
        pass
    got = read_to_close(s)
    assert got in (bytes([0x88, 0x02, 0x03, 0xEA]), b""), got


def case_close_mid_header():
    s = raw_upgrade()
    s.sendall(bytes([0x82, 0x85, 0x01]))
    s.close()


async def main():
    cases = [case_picture_and_split_frames, case_ping_and_close_echo, case_foreign_origin_refused,
             case_own_origin_accepted, case_fifth_page_refused, case_ten_thousand_one_byte_frames,
             case_huge_length, case_megabyte_unmasked, case_close_mid_header]
    failed = 0
    for case in cases:
        try:
            if asyncio.iscoroutinefunction(case):
                await case()
            else:
                await asyncio.get_running_loop().run_in_executor(None, case)
            await asyncio.sleep(0.1)
            ok = await asyncio.get_running_loop().run_in_executor(None, host_answers) and await page_works()
            print(("PASS " if ok else "FAIL (TNC no longer serving) ") + case.__name__, flush=True)
            failed += not ok
        except Exception as e:  # noqa: BLE001 - every failure is reported the same way
            print(f"FAIL {case.__name__}: {e!r}", flush=True)
            failed += 1
    sys.exit(1 if failed else 0)


asyncio.run(main())
