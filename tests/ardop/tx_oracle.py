#!/usr/bin/python3
"""Measures the TNC's transmit recordings with numpy, knowing nothing of how the
modulator builds them: tone frequencies, symbol polarity and tones, carrier peaks,
occupied bandwidth, peaks and Morse elements. One measurement per call; the result
goes to stdout as words."""
import sys
import wave

import numpy as np

FS = 12000


def read(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == FS
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def peak_freq(x, lo=0.0, hi=FS / 2, pad=1 << 20):
    """The strongest frequency in [lo, hi], refined by a parabola through the top bin."""
    spec = np.abs(np.fft.rfft(x * np.hanning(len(x)), pad))
    freqs = np.fft.rfftfreq(pad, 1 / FS)
    band = (freqs >= lo) & (freqs <= hi)
    idx = np.flatnonzero(band)[np.argmax(spec[band])]
    a, b, c = np.log(spec[idx - 1 : idx + 2] + 1e-12)
    off = 0.5 * (a - c) / (a - 2 * b + c)
    return (idx + off) * FS / pad


def leader(x, nsym):
    seg = x[: nsym * 240]
    f1 = peak_freq(seg, 1400, 1500)
    f2 = peak_freq(seg, 1500, 1600)
    # A positive leader symbol is the 1500 Hz carrier times minus a half-sine: its
    # correlation with cos(2 pi 1500 n / fs) is negative.
    n = np.arange(len(seg))
    ref = np.cos(2 * np.pi * 1500 * n / FS)
    pol = ""
    for i in range(nsym):
        d = np.dot(seg[i * 240 : (i + 1) * 240], ref[i * 240 : (i + 1) * 240])
        pol += "+" if d < 0 else "-"
    print(f"{f1:.3f} {f2:.3f} {pol}")


def fsk(x, start, symlen, count, f0, step):
    tones = [f0 + step * k for k in range(4)]
    out = ""
    n = np.arange(symlen)
    for i in range(count):
        seg = x[start + i * symlen : start + (i + 1) * symlen]
        # Energy at each candidate tone over the symbol (a matched filter per tone).
        e = [abs(np.dot(seg, np.exp(-2j * np.pi * f * n / FS))) for f in tones]
        out += str(int(np.argmax(e)))
    print(out)


def psd(x, nfft=1200):
    hop = nfft // 2
    win = np.hanning(nfft)
    acc = np.zeros(nfft // 2 + 1)
    for s in range(0, len(x) - nfft + 1, hop):
        acc += np.abs(np.fft.rfft(x[s : s + nfft] * win)) ** 2
    return np.fft.rfftfreq(nfft, 1 / FS), acc


def carriers(x, start, end):
    freqs, p = psd(x[start:end])
    top = p.max()
    peaks = []
    for i in range(1, len(p) - 1):
        if p[i] > p[i - 1] and p[i] >= p[i + 1] and p[i] > top * 0.1:
            # Ripple on one carrier's lobe: the stronger of two peaks closer than 100 Hz.
            if peaks and freqs[i] - peaks[-1][0] < 100:
                if p[i] > peaks[-1][1]:
                    peaks[-1] = (freqs[i], p[i])
                continue
            peaks.append((freqs[i], p[i]))
    peaks = [f for f, _ in peaks]
    print(" ".join(f"{f:.0f}" for f in peaks))


def obw(x):
    freqs, p = psd(x, 4800)
    c = np.cumsum(p) / p.sum()
    lo = freqs[np.searchsorted(c, 0.005)]
    hi = freqs[np.searchsorted(c, 0.995)]
    print(f"{hi - lo:.1f} {lo:.1f} {hi:.1f}")


def peak(x):
    print(f"{int(np.abs(x).max())} {int(np.sum(np.abs(x) >= 32700))}")


def cw(x):
    mark, space = 1609.4, 1390.6
    n = np.arange(512)
    out = ""
    for i in range(len(x) // 768):
        seg = x[i * 768 + 128 : i * 768 + 640]
        em = abs(np.dot(seg, np.exp(-2j * np.pi * mark * n / FS)))
        es = abs(np.dot(seg, np.exp(-2j * np.pi * space * n / FS)))
        if max(em, es) < 1000 * 64:
            out += "0"
        elif em > 10 * es:
            out += "1"
        elif es > 10 * em:
            out += "s"
        else:
            out += "?"
    print(out)


def tone(x, start, end, lo, hi):
    print(f"{peak_freq(x[start:end], lo, hi):.3f}")


def main():
    cmd, path, *args = sys.argv[1:]
    x = read(path)
    a = [float(v) for v in args]
    if cmd == "leader":
        leader(x, int(a[0]))
    elif cmd == "fsk":
        fsk(x, int(a[0]), int(a[1]), int(a[2]), a[3], a[4])
    elif cmd == "carriers":
        carriers(x, int(a[0]), int(a[1]))
    elif cmd == "obw":
        obw(x)
    elif cmd == "peak":
        peak(x)
    elif cmd == "cw":
        cw(x)
    elif cmd == "tone":
        tone(x, int(a[0]), int(a[1]), a[2], a[3])
    else:
        sys.exit("unknown measurement " + cmd)


if __name__ == "__main__":
    main()
