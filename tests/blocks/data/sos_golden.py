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

Usage: python3 sos_golden.py [xover]   (needs numpy and scipy; writes next to this script;
       with "xover" only the crossover cuts, xover_golden.txt)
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


# ---------------------------------------------------------------------------------------------
# Crossover cuts (xover_golden.txt).
#
# Each cut is designed twice:
#  - by scipy.signal: butter(n, fc, fs=48000, output='sos'); Linkwitz-Riley as a Butterworth
#    of half the order cascaded with itself (an odd order raised by one, as the program
#    designs it); bessel(n, fc, norm='mag', fs=48000, output='sos');
#  - by the program's own rules (the crossover's section tables), each section built with the
#    biquad references above (design()), so that it pins the design where it departs from
#    scipy on purpose (Bessel limits) or by its rounded tables and per-section prewarping.
# Lines:
#   X family side n fc                (family B, L or S for Bessel; side L or H)
#   T tol_dB tol_rad pinned           (scipy tolerance of the case; pinned 1: the program's
#                                      design departs from scipy on purpose, only the pin holds)
#   S type frec q                     (a section of the program's design)
#   P index scipy_dB scipy_rad own_dB own_rad dev_dB dev_rad
#                                     (dev_*: how far 32-bit coefficients and sines move the
#                                      program's design, summed over its sections)

XO_FS = 48000.0
XO_POINT_STEP = 15
XO_FREQS = (50.0, 200.0, 1000.0, 5000.0, 10000.0, 16000.0)
BESSEL_PAIRS = {2: [(1.3617, 0.6180)], 3: [(0.9996, 0.4772)],
                4: [(1.3397, 0.4889), (0.7743, 0.3890)],
                5: [(1.1402, 0.4128), (0.6216, 0.3245)],
                6: [(1.2217, 0.3887), (0.9686, 0.3505), (0.5131, 0.2756)],
                7: [(1.0944, 0.3395), (0.8304, 0.3011), (0.4332, 0.2381)],
                8: [(1.1112, 0.3162), (0.9754, 0.2979), (0.7202, 0.2621), (0.3728, 0.2087)]}
BESSEL_F = (1.0, 1.323, 1.502, 1.684)
BESSEL_LIMIT = (20000, 18800, 16500, 14900, 13650, 12550, 11650, 10900)
BESSEL_TOP = 20000.0
LR_Q = {2: [0.5], 4: [0.707, 0.707], 6: [1.0, 1.0, 0.5], 8: [0.541, 1.306, 0.541, 1.306]}


def xo_scipy(family, low, n, fc):
    bt = 'low' if low else 'high'
    if family == 'B':
        return signal.butter(n, fc, btype=bt, fs=XO_FS, output='sos')
    if family == 'L':
        half = (n + n % 2) // 2
        sos = signal.butter(half, fc, btype=bt, fs=XO_FS, output='sos')
        return np.vstack([sos, sos])
    return signal.bessel(n, fc, btype=bt, norm='mag', fs=XO_FS, output='sos')


def xo_own_sections(family, low, n, fc, limited=True):
    """(type, frec, q) of each section, by the program's rules (Bessel without its limits
    when not limited)."""
    out = []
    if family == 'B':
        ang = math.pi * fc / XO_FS
        K = math.tan(ang) if low else 1 / math.tan(ang)
        if n % 2:
            out.append((18 if low else 19, fc, 0.707))
        for k in range(n // 2):
            th = (n + 2 * k + 1) * math.pi / (2 * n)
            g = 1 - 2 * K * math.cos(th) + K * K
            b = K * K / g
            a = 2 * (1 - K * K) / g if low else 2 * (K * K - 1) / g
            if low:
                c = math.sqrt(1 + a / (2 * b))
                q = c / ((1 / b - 1) - c * c)
            else:
                c = math.sqrt(2 * b / (2 * b - a))
                t = c / (2 * b) - (c * c + 1) / (2 * c)
                q = 1 / (2 * t)
            out.append((16 if low else 17, fc, q))
        return out
    if family == 'L':
        m = n + n % 2
        return [(2 if low else 3, fc, q) for q in LR_Q[m]]
    f = fc
    if n % 2:
        F = BESSEL_F[n // 2]
        if low:
            s = f * F
            if limited and s > BESSEL_LIMIT[n]:
                s = BESSEL_LIMIT[n]
                f = s
        else:
            s = f / F
        out.append((18 if low else 19, s, 0.707))
    for a, b in BESSEL_PAIRS.get(n, []):
        sb = math.sqrt(b)
        out.append((16 if low else 17, f / sb if low else f * sb, sb / a))
    top = max(x[1] for x in out)
    if limited and not all(xo_biquad_holds(t, fr, q) for t, fr, q in out):
        out = [(t, fr * BESSEL_TOP / top, q) for t, fr, q in out]
    return out


def xo_biquad_holds(t, fr, q):
    """A section below half the rate whose 32-bit denominator has its poles inside the unit
    circle (what the program's section designs rather than bypassing)."""
    if fr >= XO_FS / 2:
        return False
    _, a = design(t, XO_FS, np.float32(fr).item(), 0.0, np.float32(q).item())
    a1, a2 = np.float32(a[1]), np.float32(a[2])
    return abs(a2) < 1 and abs(a1) < 1 + a2


def xo_bounded(section_list, hw):
    """Response of the program's design and the 32-bit bound, summed over sections."""
    mag = np.zeros(len(hw))
    ph = np.zeros(len(hw))
    dmag = np.zeros(len(hw))
    dph = np.zeros(len(hw))
    for t, fr, q in section_list:
        b, a = design(t, XO_FS, np.float32(fr).item(), 0.0, np.float32(q).item())
        _, h = signal.freqz(b, a, worN=hw)
        m = 20 * np.log10(np.maximum(np.abs(h), 1e-300))
        dm, dp = rounding_bound(b, a, hw, h, m)
        mag += m
        ph += np.angle(h)
        dmag += dm
        dph += dp
    return mag, ph, dmag, dph


def xo_cases():
    for family in ('B', 'L', 'S'):
        for low in (True, False):
            for n in range(1, 9):
                for fc in XO_FREQS:
                    yield family, low, n, fc


def wrap(x):
    return (x + math.pi) % (2 * math.pi) - math.pi


def main_xover():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xover_golden.txt")
    idx = list(range(0, N_POINTS, XO_POINT_STEP))
    if idx[-1] != N_POINTS - 1:
        idx.append(N_POINTS - 1)
    hw = grid(XO_FS)[idx]
    worst = {}
    with open(out, "w") as fh:
        fh.write("# written by sos_golden.py; phase is scipy's angle(h), the program's is its negative\n")
        for family, low, n, fc in xo_cases():
            sos = xo_scipy(family, low, n, fc)
            _, h = signal.sosfreqz(sos, worN=hw)
            smag = 20 * np.log10(np.maximum(np.abs(h), 1e-300))
            sph = np.angle(h)
            own = xo_own_sections(family, low, n, fc)
            omag, oph, dmag, dph = xo_bounded(own, hw)
            live = smag > -60
            dev_db = float(np.max(np.abs(omag - smag)[live])) if live.any() else 0.0
            dev_rad = float(np.max(np.abs(np.vectorize(wrap)(oph - sph))[live])) if live.any() else 0.0
            tol_db, tol_rad, pinned = xo_tolerance(family, n, fc, low)
            if not pinned and (dev_db > tol_db or dev_rad > tol_rad):
                print("departs beyond tolerance: %s %s n %d fc %g: %.4f dB %.4f rad"
                      % (family, 'L' if low else 'H', n, fc, dev_db, dev_rad))
            key = (family, fc)
            worst[key] = max(worst.get(key, (0, 0)), (dev_db, dev_rad)) if not pinned else worst.get(key, (0, 0))
            fh.write("X %s %s %d %g\n" % (family, 'L' if low else 'H', n, fc))
            fh.write("T %.4g %.4g %d\n" % (tol_db, tol_rad, 1 if pinned else 0))
            for t, fr, q in own:
                fh.write("S %d %.9g %.9g\n" % (t, fr, q))
            for k, i in enumerate(idx):
                fh.write("P %d %.6f %.7f %.6f %.7f %.3g %.3g\n"
                         % (i, smag[k], sph[k], omag[k], oph[k], dmag[k], dph[k]))
    for key in sorted(worst):
        print("worst own-vs-scipy %s fc %g: %.4f dB %.4f rad" % (key[0], key[1], *worst[key]))


def xo_tolerance(family, n, fc, low):
    """The scipy tolerance of a case (dB, rad) and whether the case is pinned only.

    Butterworth: 0.01 dB and 1e-3 rad (the same design).
    Linkwitz-Riley: the program's Qs are the Butterworth Qs rounded to three digits (0.707,
      0.541, 1.306), so the difference does not depend on fc: 0.02 dB and 2e-3 rad (the data
      show 0.014 dB and 7e-4 rad).
    Bessel: each section is prewarped at its own frequency while scipy prewarps the whole
      prototype at fc, and the table is rounded to four digits. The sections' frequency error
      grows with (fc/fs)^2 and the slopes it shifts grow with the order:
      0.015 dB + 100 dB * n * (fc/fs)^2 and 2e-3 rad + 10 rad * n * (fc/fs)^2
      (order 8: 0.05 dB at 200 Hz, 0.36 dB at 1 kHz, 8.7 dB at 5 kHz; the data show 0.013,
      0.28 and 7.8 dB). Above about 1 kHz scipy says little; the pinned design carries the test.
    Pinned: a Bessel cut that the program limits on purpose (a low-pass's first-order section
      above its limit, or a section that could not be a biquad) departs from scipy."""
    if family == 'B':
        return 0.01, 1e-3, False
    if family == 'L':
        return 0.02, 2e-3, False
    x = n * (fc / XO_FS) ** 2
    pinned = xo_own_sections(family, low, n, fc) != xo_own_sections(family, low, n, fc, False)
    return 0.015 + 100 * x, 2e-3 + 10 * x, pinned


if __name__ == "__main__":
    import sys
    if "xover" not in sys.argv[1:]:
        main()
    main_xover()
