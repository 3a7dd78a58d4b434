#!/usr/bin/python3
"""Shifts a 12 kHz mono 16-bit WAV file by a frequency offset through its analytic
signal (an FFT-made Hilbert transform), independently of the test channel's shifter:
    rx_shift.py IN.wav OUT.wav OFFSET_HZ [OFFSET_HZ ...]  (OUT gets _<i> per offset)"""
import sys
import wave

import numpy as np


def read(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == 12000
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def write(path, x):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(12000)
        w.writeframes(np.clip(np.rint(x), -32768, 32767).astype("<i2").tobytes())


def shift(x, hz):
    n = len(x)
    h = np.zeros(n)
    h[0] = 1
    if n % 2 == 0:
        h[n // 2] = 1
        h[1 : n // 2] = 2
    else:
        h[1 : (n + 1) // 2] = 2
    analytic = np.fft.ifft(np.fft.fft(x) * h)
    t = np.arange(n) / 12000.0
    return np.real(analytic * np.exp(2j * np.pi * hz * t))


def main():
    x = read(sys.argv[1])
    out = sys.argv[2]
    for i, hz in enumerate(sys.argv[3:]):
        write(out.replace(".wav", "_%d.wav" % i), shift(x, float(hz)))


if __name__ == "__main__":
    main()
