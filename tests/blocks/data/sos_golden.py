#!/usr/bin/python3
"""Reference responses of the biquad designs, written as test data (not run by the build).

Each case is designed independently of the C++ code: the analog prototype of its type is
taken through scipy.signal.bilinear with the frequency prewarped to the centre frequency,
the first-order shelves and the Zoelzer peak are built from those pieces (1 + H0 * piece,
the cut as the exact inverse of the boost), and the result is evaluated with freqz on the
grid points the program uses (500 points, 20 Hz to fs/2, rounded to 32-bit floats).

Type 14 (the peak with bandwidth-corrected gain) has no published design: its coefficients
are computed from the program's own formulas and pin that design.

Output: sos_golden.txt, with lines
  C type fs f gain q b0 b1 b2 a1 a2     (a case; scipy's form: b = [b0 b1 b2], a = [1 a1 a2])
  P index magnitude_dB phase_rad dev_dB dev_rad
                                       (a point of the case above; dev_* is how far the same
                                       reference moves when its coefficients and the sines
                                       and cosines of the point are rounded to 32-bit floats,
                                       as the program stores and evaluates them: the test
                                       loosens its tolerance by twice that, and only there)
  Q q                                  (types 18 and 19: the equivalent Q they store)
Phase sign: the program evaluates the conjugate of the usual e^(-jw) form, so its phase is
the negative of scipy's angle(h). The phase written here is scipy's angle(h); the test
compares the program's phase with -angle(h), modulo 2 pi.

Usage: python3 sos_golden.py   (needs numpy and scipy; writes next to this script)
"""

import math
import os

import numpy as np
from scipy import signal

N_POINTS = 500
POINT_STEP = 9  # every 7th grid point, and the last one


def grid(fs):
    i = np.arange(N_POINTS, dtype=np.float64)
    lo, hi = math.log10(20.0), math.log10(fs / 2.0)
    f = np.float32(10.0 ** (lo + (hi - lo) * i / (N_POINTS - 1)))
    hw = np.float32(2.0 * math.pi * f.astype(np.float64) / fs)
    return hw.astype(np.float64)


def prewarped(bn, an, f0, fs):
    """Analog prototype in s/w0 (coefficients from the highest power down) to digital,
    with w0 prewarped so that the digital design hits f0 exactly."""
    wa = 2.0 * fs * math.tan(math.pi * f0 / fs)
    n = max(len(bn), len(an))
    bn = [0.0] * (n - len(bn)) + list(bn)
    an = [0.0] * (n - len(an)) + list(an)
    order = n - 1
    b = [c / wa ** (order - k) for k, c in enumerate(bn)]
    a = [c / wa ** (order - k) for k, c in enumerate(an)]
    bz, az = signal.bilinear(b, a, fs=fs)
    bz = np.concatenate([bz, np.zeros(3 - len(bz))])
    az = np.concatenate([az, np.zeros(3 - len(az))])
    return bz / az[0], az / az[0]


def one_plus(h0, piece):
    b, a = piece
    return a + h0 * b, a


def inverse(d):
    b, a = d
    return a / b[0], b / b[0]


def design(t, fs, f0, g, q):
    A = 10.0 ** (g / 40.0)
    V = 10.0 ** (abs(g) / 20.0)
    if t == 0:
        return np.array([1.0, 0, 0]), np.array([1.0, 0, 0])
    if t in (1, 4, 5, 11, 12, 14, 15) and g == 0:
        return np.array([1.0, 0, 0]), np.array([1.0, 0, 0])
    if t == 1:
        return prewarped([1, A / q, 1], [1, 1 / (A * q), 1], f0, fs)
    if t in (2, 16):
        return prewarped([1], [1, 1 / q, 1], f0, fs)
    if t in (3, 17):
        return prewarped([1, 0, 0], [1, 1 / q, 1], f0, fs)
    if t == 4:
        sa = math.sqrt(A)
        return prewarped([A, A * sa / q, A * A], [A, sa / q, 1], f0, fs)
    if t == 5:
        sa = math.sqrt(A)
        return prewarped([A * A, A * sa / q, A], [1, sa / q, A], f0, fs)
    if t == 6:
        return prewarped([1 / q, 0], [1, 1 / q, 1], f0, fs)
    if t == 7:
        return prewarped([1, 0, 1], [1, 1 / q, 1], f0, fs)
    if t == 8:
        return prewarped([1, -1 / q, 1], [1, 1 / q, 1], f0, fs)
    if t in (9, 18):
        return prewarped([1], [1, 1], f0, fs)
    if t in (10, 19):
        return prewarped([1, 0], [1, 1], f0, fs)
    if t in (11, 12):
        piece = prewarped([1], [1, 1], f0, fs) if t == 11 else prewarped([1, 0], [1, 1], f0, fs)
        d = one_plus(V - 1, piece)
        return inverse(d) if g < 0 else d
    if t == 13:
        return prewarped([-1, 1], [1, 1], f0, fs)
    if t == 15:
        d = one_plus(V - 1, prewarped([1 / q, 0], [1, 1 / q, 1], f0, fs))
        return inverse(d) if g < 0 else d
    if t == 14:
        # No published design: the program's formulas, in double precision.
        w = 2 * math.pi * f0 / fs
        G = 10.0 ** (g / 20.0)
        qq = math.sin(w) * q / w
        if G > 2:
            Aa = G / math.sqrt(G * G - 2)
        elif G >= 0.5:
            Aa = math.sqrt(G)
        else:
            Aa = G / math.sqrt(1 - 2 * G * G)
        al = math.sin(w) / (2 * qq)
        a0 = 1 + al / Aa
        c = math.cos(w)
        return (np.array([(1 + al * Aa) / a0, -2 * c / a0, (1 - al * Aa) / a0]),
                np.array([1.0, -2 * c / a0, (1 - al / Aa) / a0]))
    raise ValueError(t)


def equivalent_q(t, fs, f0):
    w = 2 * math.pi * f0 / fs
    K = math.tan(w / 2)
    p = (1 - K) / (1 + K)
    if t == 18:
        b0 = (1 - p) / 2
        c = math.sqrt(1 + p / (2 * b0))
        return c / ((1 / b0 - 1) - c * c)
    b0 = (1 + p) / 2
    c = math.sqrt(2 * b0 / (2 * b0 - p))
    tt = c / (2 * b0) - (c * c + 1) / (2 * c)
    return 1 / (2 * tt)


GAIN_TYPES = (1, 4, 5, 11, 12, 14, 15)
Q_TYPES = (1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17)


def cases():
    freqs = (30.0, 200.0, 1000.0, 5000.0, 15000.0)
    gains = (-20.0, -8.0, -3.0, 0.0, 3.0, 8.0, 20.0)
    qs = (0.3, 0.707, 2.0, 10.0)
    for fs in (44100.0, 48000.0, 96000.0):
        for t in range(20):
            if t in GAIN_TYPES:
                combos = [(f, g, qs[(i + j) % len(qs)]) for i, f in enumerate(freqs)
                          for j, g in enumerate(gains) if (i + j) % 2 == 0]
            elif t in Q_TYPES:
                combos = [(f, 0.0, q) for f in freqs for q in qs]
            else:
                combos = [(f, 0.0, 0.707) for f in freqs]
            for f, g, q in combos:
                yield t, fs, f, g, q


def rounded_response(b, a, hw):
    """The reference evaluated with 32-bit coefficients and 32-bit sines and cosines."""
    b = np.float32(b).astype(np.float64)
    a = np.float32(a).astype(np.float64)
    c1 = np.float32(np.cos(hw)).astype(np.float64)
    s1 = np.float32(np.sin(hw)).astype(np.float64)
    c2 = np.float32(np.cos(2 * hw)).astype(np.float64)
    s2 = np.float32(np.sin(2 * hw)).astype(np.float64)
    num = (b[0] + b[1] * c1 + b[2] * c2) - 1j * (b[1] * s1 + b[2] * s2)
    den = (a[0] + a[1] * c1 + a[2] * c2) - 1j * (a[1] * s1 + a[2] * s2)
    return num / den


def rounding_bound(b, a, hw, h, mag):
    """How far 32-bit storage can move the reference: the rounded evaluation's own deviation
    plus, coefficient by coefficient, the change one 32-bit step of that coefficient makes
    (a first-order bound of where any correct 32-bit rounding may land)."""
    def dev(bb, aa):
        hh = rounded_response(bb, aa, hw)
        return (np.abs(20 * np.log10(np.maximum(np.abs(hh), 1e-300)) - mag),
                np.abs(np.angle(hh * np.conj(h))))
    dmag, dph = dev(b, a)
    base_m, base_p = dmag.copy(), dph.copy()
    for vec, k in [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2)]:
        bb, aa = b.copy(), a.copy()
        target = bb if vec == 0 else aa
        x = np.float32(target[k])
        target[k] = float(np.nextafter(x, np.float32(np.inf)))
        m, p = dev(bb, aa)
        dmag = dmag + np.abs(m - base_m)
        dph = dph + np.abs(p - base_p)
    return dmag, dph


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sos_golden.txt")
    idx = list(range(0, N_POINTS, POINT_STEP))
    if idx[-1] != N_POINTS - 1:
        idx.append(N_POINTS - 1)
    grids = {}
    with open(out, "w") as fh:
        fh.write("# written by sos_golden.py; phase is scipy's angle(h), the program's is its negative\n")
        for t, fs, f, g, q in cases():
            b, a = design(t, fs, f, g, q)
            fh.write("C %d %g %g %g %g %.12e %.12e %.12e %.12e %.12e\n"
                     % (t, fs, f, g, q, b[0], b[1], b[2], a[1], a[2]))
            if t in (18, 19):
                fh.write("Q %.9e\n" % equivalent_q(t, fs, f))
            hw = grids.setdefault(fs, grid(fs))
            _, h = signal.freqz(b, a, worN=hw[idx])
            mag = 20 * np.log10(np.maximum(np.abs(h), 1e-300))
            ph = np.angle(h)
            dmag, dph = rounding_bound(b, a, hw[idx], h, mag)
            loose = [(i, dmag[k], dph[k]) for k, i in enumerate(idx)
                     if mag[k] > -60 and (dmag[k] > 0.005 or dph[k] > 0.0005)]
            if loose:
                print("32-bit limited: type %d fs %g f %g gain %g Q %g: %d points, up to %.3f dB, %.4f rad"
                      % (t, fs, f, g, q, len(loose), max(x[1] for x in loose),
                         max(x[2] for x in loose)))
            for k, i in enumerate(idx):
                fh.write("P %d %.6f %.7f %.3g %.3g\n" % (i, mag[k], ph[k], dmag[k], dph[k]))


if __name__ == "__main__":
    main()
