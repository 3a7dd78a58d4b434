"""Checks the TNC's UTF-8 check against Python's strict decoder on 100,000 random
and edge byte strings. The check also refuses U+FFFE and U+FFFF, so this side does
too: the first of them in the valid prefix counts as the first ill-formed place.

Usage: utf8_oracle.py <probe program>"""
import random
import subprocess
import sys


def oracle(data: bytes) -> int:
    try:
        text = data.decode("utf-8", errors="strict")
        valid_end = None
    except UnicodeDecodeError as error:
        text = data[:error.start].decode("utf-8")
        valid_end = error.start
    for i, ch in enumerate(text):
        if ch in ("\ufffe", "\uffff"):
            return len(text[:i].encode("utf-8"))
    return -1 if valid_end is None else valid_end


def cases(rng: random.Random):
    edges = [b"", b"\x80", b"\xc0\x80", b"\xc1\xbf", b"\xc2\x80", b"\xdf\xbf", b"\xe0\x9f\xbf", b"\xe0\xa0\x80",
             b"\xed\x9f\xbf", b"\xed\xa0\x80", b"\xee\x80\x80", b"\xef\xbf\xbd", b"\xef\xbf\xbe", b"\xef\xbf\xbf",
             b"\xf0\x8f\xbf\xbf", b"\xf0\x90\x80\x80", b"\xf4\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80",
             b"\xff", b"\xe2\x82", b"\xf0\x9f\x98"]
    for e in edges:
        yield e
        yield b"ab" + e
        yield e + b"z"
    # Pieces that sit near every boundary, glued at random, and plain random bytes.
    pieces = edges + [bytes([b]) for b in range(256)] + ["é€😀\ufffd".encode()]
    count = len(edges) * 3
    while count < 100000:
        kind = rng.random()
        if kind < 0.4:
            data = b"".join(rng.choice(pieces) for _ in range(rng.randint(1, 8)))
        elif kind < 0.7:
            data = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 12)))
        else:
            cps = [rng.choice([rng.randint(0, 0x7F), rng.randint(0x80, 0x7FF), rng.randint(0x800, 0xFFFF),
                               rng.randint(0x10000, 0x10FFFF), 0xFFFE, 0xFFFF, 0xFFFD])
                   for _ in range(rng.randint(1, 6))]
            data = "".join(chr(c) for c in cps).encode("utf-8", errors="surrogatepass")
            if rng.random() < 0.5 and data:
                cut = rng.randint(0, len(data))
                data = data[:cut] + bytes([rng.getrandbits(8)]) + data[cut + 1:]
        count += 1
        yield data


def main() -> int:
    rng = random.Random(3629)
    strings = list(cases(rng))
    probe = subprocess.run([sys.argv[1]], input="".join(s.hex() + "\n" for s in strings), capture_output=True,
                           text=True, check=True)
    answers = probe.stdout.split("\n")[:-1]
    if len(answers) != len(strings):
        print(f"the probe answered {len(answers)} of {len(strings)} strings")
        return 1
    wrong = 0
    for data, answer in zip(strings, answers):
        expected = oracle(data)
        if int(answer) != expected:
            wrong += 1
            if wrong <= 10:
                print(f"{data.hex()}: ours {answer}, Python {expected}")
    print(f"{len(strings)} strings, {wrong} disagreements")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
