#!/usr/bin/python3
"""The band sweep's references, from direct solves alone.

Each horn of HORNS is made once and stored beside this script as NAME.json
(its stack in the csv it names); sweep/tests/band_sweep_test.cpp compares the
band sweep against them. Remake them whenever the engine's numbers change:

    cmake -B build -DWELKAP_BENCH=ON && cmake --build build
    validation/band-sweep/make_reference.py build NAME [threads] [--refine]

1. The stack from `welkap profile` with the horn's options (kept in the json).
2. The return loss at every STEP across the band (50 kHz: 80,001 direct solves
   of the README horn at N = 140); each local minimum that falls more than
   1 dB below the lower of the maxima either side (climbing from it while the
   return loss rises), and narrower at half that depth than a hundredth of
   its frequency (a broader one is the response's own shape), is a resonance
   to find.
3. Each of them by direct solves around it: S11 = a + b (f - f0) + c (f - f0)^2
   + R/(f - p), with a term R_k/(f - p_k) more for each other resonance of the
   list within the window (so that a neighbour's tail is not taken for the
   background), fitted by least squares (scipy) on 61 solves over three widths
   either side (1.5 or 0.75 where the fit misses them by more than 1e-5),
   three times (each on the width of the fit before, the first on the
   half-depth width of the sampled dip), giving f0 = Re p and the
   loaded Q = f0/(2|Im p|); then 401 solves over three widths either side give
   its lowest return loss and its dip: how far that lowest return loss lies
   below the return loss of S11 less the pole's own term R/(f - p) there (the
   sweep reads its dips from its fit the same way).
4. Return loss, peak cross-polar and directivity at 2,001 frequencies.

With --refine, steps 3 and 4 again for the resonances that NAME.json lists
(their sampled minima), without the sweep of step 2.
"""

import json
import os
import subprocess
import sys

import numpy as np
from scipy.optimize import least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLED_DIP_DB = 1.0
LEAST_Q = 100.0  # a broader dip is the response's own shape, not a resonance
WIDTHS = 3.0
# A local fit that misses the solves by more than this (in S11) is made again
# on half the window, down to LEAST_WIDTHS either side: over three widths of a
# broad resonance (Q of a few hundred, tens of MHz) the background is no
# quadratic, and its pole came out 20-30 kHz off.
MISFIT = 1e-5
LEAST_WIDTHS = 0.75
ROWS = 2001

README = ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"]
HORNS = {
    # The README horn: seventeen resonances above 1 dB of dip, Q 820 to 208,000,
    # all below the aperture guide's second branch point.
    "readme_horn": dict(profile=README, band=(8.2, 12.2), modes=140, step=5e-5),
    # The same horn with tangent ridge tips: thirteen, Q 340 to 25,800, most of
    # them broad and overlapping, from the band's lower edge on.
    "tangent_horn": dict(profile=README + ["--shape", "tangent"], band=(8.2, 12.2), modes=140,
                         step=5e-5),
    # A small Ku-band horn (60 mm aperture, 27 sections): one branch point in the
    # band and a resonance of Q 10^5 beside its lower edge.
    "ku_horn": dict(profile=["--aperture", "30", "--slant", "75", "--band", "10.7:12.75",
                             "--units", "mm"], band=(10.7, 12.75), modes=140, step=5e-5),
}


def sections_of(name, horn):
    return horn.get("sections", name + ".csv")


def direct(build, name, horn, frequencies, threads, figures=False):
    tool = os.path.join(build, "bench", "welkap_direct_sweep")
    args = [tool, os.path.join(HERE, sections_of(name, horn)), str(horn["modes"]), str(threads)]
    if figures:
        args.append("--figures")
    if "metal" in horn:
        args += ["--metal", horn["metal"]]
    text = "\n".join(repr(float(f)) for f in frequencies) + "\n"
    out = subprocess.run(args, input=text, capture_output=True, text=True, check=True).stdout
    rows = np.array([[float(x) for x in line.split(",")] for line in out.splitlines()])
    return rows


def pole_fit(f, s11, f0, poles):
    """S11 = a + b (f - f0) + c (f - f0)^2 + sum_k R_k/(f - p_k) by least squares; the
    p_k complex, starting from `poles`. Returns the poles, residues and largest misfit."""
    count = len(poles)

    def unpack(x):
        z = [complex(x[2 * k], x[2 * k + 1]) for k in range(3 + 2 * count)]
        return z[:3], z[3:3 + count], z[3 + count:]

    def model(x):
        (a, b, c), r, p = unpack(x)
        out = a + b * (f - f0) + c * (f - f0) ** 2
        for rk, pk in zip(r, p):
            out = out + rk / (f - pk)
        return out

    def residual(x):
        d = model(x) - s11
        return np.concatenate([d.real, d.imag])

    # Linear least squares for a, b, c and the residues at the starting poles.
    basis = [np.ones_like(f), f - f0, (f - f0) ** 2] + [1.0 / (f - p) for p in poles]
    coef = np.linalg.lstsq(np.stack(basis, axis=1).astype(complex), s11, rcond=None)[0]
    x0 = []
    for z in list(coef) + list(poles):
        x0 += [z.real, z.imag]
    fit = least_squares(residual, x0, x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                        max_nfev=4000)
    _, r, p = unpack(fit.x)
    return p, r, float(np.max(np.abs(model(fit.x) - s11)))


def climb(rl, i, step):
    j = i
    while 0 <= j + step < len(rl) and rl[j + step] >= rl[j]:
        j += step
    return j


def half_depth_width(f, rl, i, left, right):
    """The width of the sampled dip at half its depth (at least two steps)."""
    level = rl[i] + 0.5 * (min(rl[left], rl[right]) - rl[i])
    lo, hi = i, i
    while lo > left and rl[lo] < level:
        lo -= 1
    while hi < right and rl[hi] < level:
        hi += 1
    return max(f[hi] - f[lo], 2.0 * (f[1] - f[0]))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) < 2 or args[1] not in HORNS:
        sys.exit("usage: make_reference.py BUILD NAME [threads] [--refine]; NAME one of " +
                 ", ".join(HORNS))
    build, name = args[0], args[1]
    threads = int(args[2]) if len(args) > 2 else 4
    horn = HORNS[name]
    lo, hi = horn["band"]
    if "profile" in horn:
        welkap = os.path.join(build, "welkap")
        subprocess.run([welkap, "profile"] + horn["profile"] +
                       ["--sections", os.path.join(HERE, sections_of(name, horn))],
                       check=True, capture_output=True)

    path = os.path.join(HERE, name + ".json")
    found = []  # (frequency of the sampled minimum, its sampled dip, its half-depth width)
    poles = []  # where each resonance's fit starts
    if "--refine" in sys.argv:
        with open(path) as stored:
            for r in json.load(stored)["resonances"]:
                found.append((r["sampled_frequency_ghz"], r["sampled_dip_db"],
                              r.get("sampled_width_ghz", r["width_ghz"])))
                poles.append(complex(r["frequency_ghz"], 0.5 * r["width_ghz"]))
    else:
        step = horn["step"]
        f = np.round(lo + step * np.arange(int(round((hi - lo) / step)) + 1), 9)
        rl = direct(build, name, horn, f, threads)[:, 3]
        for i in range(1, len(f) - 1):
            if not (rl[i] < rl[i - 1] and rl[i] <= rl[i + 1]):
                continue
            left, right = climb(rl, i, -1), climb(rl, i, +1)
            sampled = min(rl[left], rl[right]) - rl[i]
            width = half_depth_width(f, rl, i, left, right)
            if sampled > SAMPLED_DIP_DB and f[i] / width >= LEAST_Q:
                found.append((float(f[i]), float(sampled), float(width)))
        poles = [complex(f0, 0.5 * width) for f0, _, width in found]
    # Each resonance's pole, its neighbours' poles fitted beside it.
    misfits = [0.0] * len(found)
    residues = [0.0] * len(found)
    for _ in range(3):
        for k, (f0, _, _) in enumerate(found):
            centre, width = poles[k].real, 2.0 * abs(poles[k].imag)
            widths = WIDTHS
            while True:
                half = widths * width
                near = [j for j in range(len(found)) if j != k and
                        abs(poles[j].real - centre) < half + WIDTHS * 2.0 * abs(poles[j].imag)]
                grid = np.linspace(centre - half, centre + half, 61)
                local = direct(build, name, horn, grid, threads)
                p, r, misfit = pole_fit(grid, local[:, 1] + 1j * local[:, 2], centre,
                                        [poles[k]] + [poles[j] for j in near])
                if misfit <= MISFIT or widths <= LEAST_WIDTHS:
                    break
                widths *= 0.5
            poles[k], residues[k], misfits[k] = p[0], r[0], misfit
    resonances = []
    for k, (sampled_f, sampled, sampled_width) in enumerate(found):
        pole, residue = poles[k], residues[k]
        f0, width = pole.real, 2.0 * abs(pole.imag)
        grid = np.linspace(f0 - WIDTHS * width, f0 + WIDTHS * width, 401)
        fine = direct(build, name, horn, grid, threads)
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
            "sampled_width_ghz": sampled_width,
            "fit_misfit": misfits[k],
        })
        print(f"{f0:.6f} GHz  Q {f0 / width:9.0f}  RL {fine[lowest, 3]:6.2f} dB"
              f"  dip {resonances[-1]['dip_db']:6.2f} dB"
              f"  (sampled dip {sampled:.2f} dB, misfit {misfits[k]:.1e})", flush=True)

    rows = direct(build, name, horn, np.linspace(lo, hi, ROWS), threads, figures=True)
    about = f"direct solves of {sections_of(name, horn)} at N = {horn['modes']}"
    if "metal" in horn:
        about += f" with {horn['metal']} walls"
    reference = {
        "about": about + ", made by make_reference.py",
        "sections": sections_of(name, horn),
        "modes": horn["modes"],
        "band_ghz": [lo, hi],
    }
    if "profile" in horn:
        reference["profile"] = horn["profile"]
    if "metal" in horn:
        reference["metal"] = horn["metal"]
    reference["step_ghz"] = horn["step"]
    reference["resonances"] = resonances
    reference["rows"] = {
        "frequency_ghz": rows[:, 0].tolist(),
        "return_loss_db": rows[:, 3].tolist(),
        "cross_polar_db": rows[:, 4].tolist(),
        "directivity_dbi": rows[:, 5].tolist(),
    }
    with open(path, "w") as out:
        json.dump(reference, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
