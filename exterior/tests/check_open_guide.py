#!/usr/bin/python3
"""The body model against references computed here from their published formulas.

1. The open thin-walled circular guide, TE11 incident (the exact Wiener-Hopf
   solution, wiener_hopf.py): the aperture's reflection within 0.2 dB and 3
   degrees, and the E- and H-plane patterns within 0.3 dB from 0 to 90 degrees
   wherever the reference lies above -30 dB, for ka = 2, 3, 4, 5, 6. The
   model's tube is 24 wavelengths long and closed at the back (the reference's
   is semi-infinite): the back end's ripple falls as 1/length (0.6, 0.3, 0.15,
   0.07 dB at 4, 8, 16, 32 wavelengths for ka = 2; at ka = 5 it is largest,
   0.30, 0.25, 0.16 dB at 16, 24, 32 wavelengths, beside the E-plane's null at
   50 degrees). 30 aperture modes, 8 segments per wavelength; with 15 modes the
   phase moves by up to 2 degrees more (the rim's edge singularity makes the
   modal series converge slowly: the phase error falls as about 1/modes).
   The reference is checked first: its own power balance (reflected plus
   radiated equals incident) and its boresight consistency.
2. The guide in an infinite flange: its admittance matrix by image theory, the
   aperture fields' plane-wave spectrum by quadrature of the mode functions
   (scipy's Bessel functions, the normalisation by quadrature too), against
   the model's infinite flange and against the moment method with a finite
   flange of 4, 8 and 16 wavelengths, 0.1 wavelength thick, at 12 segments per
   wavelength: the propagating mode's admittance converges as 1/R (its
   flange's edge), the evanescent modes' more slowly (their field is strongest
   at the rim, where the mesh sets the error).
Usage: check_open_guide.py path/to/welkap_exterior_writer
"""
import json
import os
import subprocess
import sys

import numpy as np
from scipy import special as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wiener_hopf import OpenGuide  # noqa: E402

failures = []


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


def run(writer, cases):
    out = subprocess.run([writer] + cases, capture_output=True, text=True, check=True)
    return {r["case"]: r for r in json.loads(out.stdout)}


def db(x):
    return 20 * np.log10(np.abs(x))


def open_guide(writer):
    kas = [2.0, 3.0, 4.0, 5.0, 6.0]
    cases = [f"tube:{ka:g}:24:30:8" for ka in kas] + [f"tube:{ka:g}:24:15:8" for ka in kas]
    got = run(writer, cases)
    for ka in kas:
        g = OpenGuide(ka).incident_te(1)
        r, _ = g.te_reflection(1)
        power = sum(g.te_reflection(n)[1] for n in range(1, 4) if sp.jnp_zeros(1, n)[-1] < ka)
        power += sum(g.tm_reflection(n)[1] for n in range(1, 4) if sp.jn_zeros(1, n)[-1] < ka)
        balance = (power + g.radiated_power()) / g.incident_power() - 1
        fe0, fh0 = g.pattern(np.array([1e-7]))
        check(abs(balance) < 1e-5 and abs(fh0[0] / fe0[0] - 1) < 1e-8,
              f"ka {ka:g}: the Wiener-Hopf reference balances power ({balance:.1e}) and "
              f"FH/FE = 1 on the axis")
        m = got[f"tube:{ka:g}:24:30:8"]
        m15 = got[f"tube:{ka:g}:24:15:8"]
        gamma = complex(*m["reflection"])
        gamma15 = complex(*m15["reflection"])
        ddb = db(gamma) - db(r)
        dphase = np.degrees(np.angle(gamma / r))
        check(abs(ddb) < 0.2 and abs(dphase) < 3.0,
              f"ka {ka:g}: reflection {abs(gamma):.5f} at {np.degrees(np.angle(gamma)):8.3f} deg "
              f"against {abs(r):.5f} at {np.degrees(np.angle(r)):8.3f} deg: {ddb:+.3f} dB "
              f"{dphase:+.2f} deg (15 modes: {db(gamma15) - db(r):+.3f} dB "
              f"{np.degrees(np.angle(gamma15 / r)):+.2f} deg)")
        theta = np.radians(np.array(m["theta_deg"], dtype=float))
        theta[0] = 1e-7
        fe, fh = g.pattern(theta)
        ref_e, ref_h = db(fe / fe0[0]), db(fh / fe0[0])
        worst = 0.0
        for model, ref in ((m["e_plane_db"], ref_e), (m["h_plane_db"], ref_h)):
            model = np.array(model)
            seen = ref > -30.0
            worst = max(worst, np.max(np.abs(model[seen] - ref[seen])))
        check(worst < 0.3, f"ka {ka:g}: E- and H-plane within {worst:.3f} dB of the reference "
                           f"to 90 deg above -30 dB; power balance {m['power_balance']:.1e}, "
                           f"{m['unknowns']} unknowns")
        check(abs(m["power_balance"]) < 1e-3, f"ka {ka:g}: radiated power balances within 1e-3")


def mode_list(count):
    """TE1n and TM1n by cutoff: (kind, x)."""
    zeros = [("te", x) for x in sp.jnp_zeros(1, count)] + [("tm", x) for x in sp.jn_zeros(1, count)]
    return sorted(zeros, key=lambda m: m[1])[:count]


def image_theory_admittance(ka, modes, top=400.0):
    """Y_mn = (1/4pi) int [(kz/k) Tperp_m Tperp_n + (k/kz) Tkappa_m Tkappa_n] kappa dkappa.

    The aperture (radius 1) in an infinite plane: 2M radiating into free space.
    T are the parts along kappa and z x kappa of the plane-wave spectrum of each
    mode's field, by Gauss-Legendre quadrature over the aperture (1500 points,
    some 20 per period of J(kappa rho) at the top); the kappa integral by
    kappa = k sin(beta) below k, k cosh(s) from k to 2k (the branch point's
    1/kz taken apart), then pieces of width pi to kappa = 400 (the tail beyond
    is of relative order 1/400^2).
    """
    k = ka
    rho, w = np.polynomial.legendre.leggauss(1500)
    rho = 0.5 * (rho + 1.0)
    w = 0.5 * w
    e_rho, e_phi = [], []
    for kind, x in modes:
        j1 = sp.jv(1, x * rho)
        d1 = x * sp.jvp(1, x * rho)
        er, ep = (j1 / rho, d1) if kind == "te" else (d1, j1 / rho)
        norm = np.sqrt(np.pi * np.sum(w * rho * (er ** 2 + ep ** 2)))
        e_rho.append(er / norm)
        e_phi.append(ep / norm)
    e_rho, e_phi = np.array(e_rho), np.array(e_phi)

    def spectrum(kappa):  # (modes, nodes) each
        j0 = sp.jv(0, np.outer(rho, kappa))
        j2 = sp.jv(2, np.outer(rho, kappa))
        wr = (w * rho)[None, :]
        t_k = np.pi * ((wr * e_rho) @ (j0 - j2) + (wr * e_phi) @ (j0 + j2))
        t_p = np.pi * ((wr * e_rho) @ (j0 + j2) + (wr * e_phi) @ (j0 - j2))
        return t_k, t_p

    def gauss(lo, hi, n):
        x, wx = np.polynomial.legendre.leggauss(n)
        return lo + 0.5 * (hi - lo) * (x + 1), 0.5 * (hi - lo) * wx

    y = np.zeros((len(modes), len(modes)), dtype=complex)
    beta, wb = gauss(0.0, np.pi / 2, 200)  # kappa = k sin(beta)
    t_k, t_p = spectrum(k * np.sin(beta))
    wk = wb * k * k * np.sin(beta)
    y += (t_k * wk) @ t_k.T + (t_p * wk * np.cos(beta) ** 2) @ t_p.T
    sh, ws = gauss(0.0, np.arccosh(2.0), 200)  # kappa = k cosh(s)
    t_k, t_p = spectrum(k * np.cosh(sh))
    wk = ws * k * k * np.cosh(sh)
    y += 1j * ((t_k * wk) @ t_k.T - (t_p * wk * np.sinh(sh) ** 2) @ t_p.T)
    edges = np.append(np.arange(2 * k, top, np.pi), top)
    parts = [gauss(lo, hi, 16) for lo, hi in zip(edges[:-1], edges[1:])]
    kappa = np.concatenate([p[0] for p in parts])
    wk = np.concatenate([p[1] for p in parts])
    kz = np.sqrt(kappa * kappa - k * k)
    t_k, t_p = spectrum(kappa)
    y += 1j * ((t_k * wk * kappa * k / kz) @ t_k.T - (t_p * wk * kappa * kz / k) @ t_p.T)
    return y / (4 * np.pi)


def flange(writer):
    ka, count = 3.0, 3
    modes = mode_list(count)
    reference = image_theory_admittance(ka, modes)
    radii = [4, 8, 16]
    got = run(writer, [f"infinite:{ka:g}:{count}"] + [f"flange:{ka:g}:{r}:{count}:12" for r in radii])

    def matrix(r):
        return np.array([[complex(*e) for e in row] for row in r["admittance"]])

    infinite = matrix(got[f"infinite:{ka:g}:{count}"])
    check(np.max(np.abs(infinite - reference)) < 1e-4,
          f"infinite flange, ka {ka:g}: the model's image theory within "
          f"{np.max(np.abs(infinite - reference)):.1e} of the quadrature here (Y11 "
          f"{reference[0, 0]:.5f}, Y22 {reference[1, 1]:.5f}, Y33 {reference[2, 2]:.5f})")
    previous = None
    for r in radii:
        y = matrix(got[f"flange:{ka:g}:{r}:{count}:12"])
        d = np.abs(y - reference)
        print(f"      flange of {r} wavelengths ({got[f'flange:{ka:g}:{r}:{count}:12']['unknowns']} "
              f"unknowns): |Y - Y_image| = {np.array2string(d, precision=5)}")
        if previous is not None:
            check(d[0, 0] < 0.65 * previous, f"flange of {r} wavelengths: the TE11 admittance closer "
                                            f"to image theory as 1/R ({d[0, 0]:.2e} < 0.65 x "
                                            f"{previous:.2e})")
        previous = d[0, 0]
    check(previous < 5e-4 and np.max(d) < 6e-3,
          f"flange of {radii[-1]} wavelengths: TE11 admittance within {previous:.1e} (relative "
          f"{previous / abs(reference[0, 0]):.1e}), every entry within {np.max(d):.1e}")


def main():
    writer = sys.argv[1]
    open_guide(writer)
    flange(writer)
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
