"""Pages for the web GUI bench: N connections of the Debian websockets library. Each
prints "ready", then for every state message ("t") the arrival time on the monotonic
clock, and at the end the count of spectrum messages each connection received.

Usage: ardop_webgui_peer.py PORT CONNECTIONS SECONDS"""
import asyncio
import sys
import time

import websockets

PORT, COUNT, SECONDS = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])


async def page(index, counts):
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/ws") as ws:
        await ws.send(b"\x020~")
        data = b""
        end = time.monotonic() + SECONDS
        while time.monotonic() < end:
            try:
                data += await asyncio.wait_for(ws.recv(), max(0.01, end - time.monotonic()))
            except asyncio.TimeoutError:
                break
            while data:
                n, at = data[0], 1
                if n & 0x80:
                    if len(data) < 2:
                        break
                    n, at = (n & 0x7F) | (data[1] << 7), 2
                if len(data) < at + n:
                    break
                body = data[at:at + n]
                data = data[at + n:]
                if body[:2] == b"t|" and index == 0:
                    print(f"t {time.monotonic_ns()}", flush=True)
                elif body[:1] == b"\x8c":
                    counts[index] += 1


async def main():
    counts = [0] * COUNT
    tasks = [asyncio.create_task(page(i, counts)) for i in range(COUNT)]
    await asyncio.sleep(0.5)
    print("ready", flush=True)
    await asyncio.gather(*tasks)
    print("spectra " + " ".join(map(str, counts)), flush=True)


asyncio.run(main())
