#!/usr/bin/python3
"""The band sweep's reference for the README horn, from direct solves alone.

Made once (about 45 minutes of one core's work, run on several) and stored in
reference.json beside this script; sweep/tests/band_sweep_test.cpp compares the
band sweep against it. Remake it whenever the engine's numbers change:

    cmake -B build -DWELKAP_BENCH=ON && cmake --build build
    validation/band-sweep/make_reference.py build [threads] [--refine]

1. readme_horn.csv: the stack of `welkap profile --aperture 2.927 --slant 7.259
   --band 8.2:12.2 --units in` (73 sections).
2. Every 50 kHz across 8.2-12.2 GHz (80,001 direct solves at N = 140), the
   return loss; each local minimum that falls more than 1 dB below the lower
   of the maxima either side (climbing from it while the return loss rises) is
   a resonance to find.
3. Each of them by direct solves around it: S11 = a + b (f - f0) + c (f - f0)^2
   + R/(f - p) fitted by least squares (scipy) on 61 solves over three widths
   either side, three times (each on the width of the fit before), giving
   f0 = Re p and the loaded Q = f0/(2|Im p|); then 401 solves over three widths
   either side give its lowest return loss and its dip: how far that lowest
   return loss lies below the return loss of S11 less the pole's own term
   R/(f - p) there (the sweep reads its dips from its fit the same way).
4. Return loss, peak cross-polar and directivity at 2,001 frequencies.

With --refine, steps 3 and 4 again for the resonances that reference.json
lists (their 50 kHz minima), without the 50 kHz sweep.
"""

import json
import os
import subprocess
import sys

import numpy as np
from scipy.optimize import least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
MODES = 140
LO, HI = 8.2, 12.2
SAMPLED_DIP_DB = 1.0
WIDTHS = 3.0


def direct(build, frequencies, threads, figures=False):
    tool = os.path.join(build, "bench", "welkap_direct_sweep")
    args = [tool, os.path.join(HERE, "readme_horn.csv"), str(MODES), str(threads)]
    if figures:
        args.append("--figures")
    text = "\n".join(repr(float(f)) for f in frequencies) + "\n"
    out = subprocess.run(args, input=text, capture_output=True, text=True, check=True).stdout
    rows = np.array([[float(x) for x in line.split(",")] for line in out.splitlines()])
    return rows


def pole_fit(f, s11, f0, width):
    """S11 = a + b (f - f0) + c (f - f0)^2 + R/(f - p) by least squares; p complex."""

    def unpack(x):
        return [complex(x[2 * k], x[2 * k + 1]) for k in range(5)]

    def model(x):
        a, b, c, r, p = unpack(x)
        return a + b * (f - f0) + c * (f - f0) ** 2 + r / (f - p)

    def residual(x):
        d = model(x) - s11
        return np.concatenate([d.real, d.imag])

    p0 = complex(f0, 0.5 * width)
    # Linear least squares for a, b, c, R at the starting pole.
    basis = np.stack([np.ones_like(f), f - f0, (f - f0) ** 2, 1.0 / (f - p0)], axis=1).astype(complex)
    coef = np.linalg.lstsq(basis, s11, rcond=None)[0]
    x0 = []
    for z in list(coef) + [p0]:
        x0 += [z.real, z.imag]
    fit = least_squares(residual, x0, x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                        max_nfev=4000)
    a, b, c, r, p = unpack(fit.x)
    return p, r, float(np.max(np.abs(model(fit.x) - s11)))


def climb(rl, i, step):
    j = i
    while 0 <= j + step < len(rl) and rl[j + step] >= rl[j]:
        j += step
    return rl[j]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else "build"
    threads = int(args[1]) if len(args) > 1 else 4
    welkap = os.path.join(build, "welkap")
    subprocess.run([welkap, "profile", "--aperture", "2.927", "--slant", "7.259", "--band",
                    "8.2:12.2", "--units", "in", "--sections",
                    os.path.join(HERE, "readme_horn.csv")], check=True, capture_output=True)

    path = os.path.join(HERE, "reference.json")
    found = []  # (frequency of the 50 kHz minimum, its dip there)
    if "--refine" in sys.argv:
        with open(path) as stored:
            found = [(r["sampled_frequency_ghz"], r["sampled_dip_db"])
                     for r in json.load(stored)["resonances"]]
    else:
        f = np.round(LO + 0.00005 * np.arange(80001), 9)
        rl = direct(build, f, threads)[:, 3]
        for i in range(1, len(f) - 1):
            if not (rl[i] < rl[i - 1] and rl[i] <= rl[i + 1]):
                continue
            sampled = min(climb(rl, i, -1), climb(rl, i, +1)) - rl[i]
            if sampled > SAMPLED_DIP_DB:
                found.append((float(f[i]), float(sampled)))
    resonances = []
    for sampled_f, sampled in found:
        f0, width = sampled_f, 1e-4
        for _ in range(3):
            grid = np.linspace(f0 - WIDTHS * width, f0 + WIDTHS * width, 61)
            local = direct(build, grid, threads)
            pole, residue, misfit = pole_fit(grid, local[:, 1] + 1j * local[:, 2], f0, width)
            f0, width = pole.real, 2.0 * abs(pole.imag)
        grid = np.linspace(f0 - WIDTHS * width, f0 + WIDTHS * width, 401)
        fine = direct(build, grid, threads)
        lowest = int(np.argmin(fine[:, 3]))
        s11 = fine[lowest, 1] + 1j * fine[lowest, 2]
        background = -20.0 * np.log10(abs(s11 - residue / (grid[lowest] - pole)))
        resonances.append({
            "frequency_ghz": f0,
            "loaded_q": f0 / width,
            "width_ghz": width,
            "return_loss_db": float(fine[lowest, 3]),
            "dip_db": float(background - fine[lowest, 3]),
            "sampled_frequency_ghz": sampled_f,
            "sampled_dip_db": sampled,
            "fit_misfit": misfit,
        })
        print(f"{f0:.6f} GHz  Q {f0 / width:9.0f}  RL {fine[lowest, 3]:6.2f} dB"
              f"  dip {resonances[-1]['dip_db']:6.2f} dB"
              f"  (sampled dip {sampled:.2f} dB, misfit {misfit:.1e})", flush=True)

    rows = direct(build, np.linspace(LO, HI, 2001), threads, figures=True)
    reference = {
        "about": "direct solves of the README horn (readme_horn.csv) at N = 140, made by "
                 "make_reference.py",
        "modes": MODES,
        "band_ghz": [LO, HI],
        "resonances": resonances,
        "rows": {
            "frequency_ghz": rows[:, 0].tolist(),
            "return_loss_db": rows[:, 3].tolist(),
            "cross_polar_db": rows[:, 4].tolist(),
            "directivity_dbi": rows[:, 5].tolist(),
        },
    }
    with open(path, "w") as out:
        json.dump(reference, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
