#!/usr/bin/python3
"""The README horn's E-plane and cross-polar: the aperture model, the body model and Meep.
The chart of docs/exterior-convergence.md.

One panel per frequency (the low band edge, the design frequency, the high band edge): the
E-plane cut and the Ludwig-3 cross-polar in the 45 deg plane, 0..180 deg, of the aperture
model (matched aperture, Huygens radiation) and of the body model (the outside by the moment
method), both N = 140 on the snapped stack that Meep ran, against the stored FDTD run
extrapolated to zero cell size, with its uncertainty as a band.

    /usr/bin/python3 validation/meep-horn/plot_readme.py build/tests/welkap_exterior_writer docs/meep-horn-readme.png
"""
import json
import os
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-300))


def cut(pairs):
    a = np.asarray(pairs, float)
    return db(a[:, 0] + 1j * a[:, 1])


def main():
    writer, png = sys.argv[1], sys.argv[2]
    with open(os.path.join(HERE, "readme.json")) as fh:
        data = json.load(fh)
    theta = np.asarray(data["theta_deg"])
    sections = os.path.join(HERE, data["sections_file"])
    cases = [f"horn:{sections}:{data['wall_cm']:.17g}:{e['frequency_ghz']:.17g}:1" for e in data["frequencies"]]
    models = json.loads(subprocess.run([writer] + cases, capture_output=True, text=True, check=True).stdout)
    fig, axes = plt.subplots(1, len(cases), figsize=(5.2 * len(cases), 4.6), sharey=True)
    for ax, entry, model in zip(axes, data["frequencies"], models):
        ref = entry["extrapolated"]
        for key, model_key, colour, label in (("e", "e", "tab:blue", "E-plane"),
                                              ("cross", "cross45", "tab:red", "cross-polar (45°)")):
            fd, unc = np.asarray(ref[key + "_db"]), np.asarray(ref[key + "_uncertainty_db"])
            ax.fill_between(theta, fd - unc, fd + unc, color=colour, alpha=0.18, lw=0)
            ax.plot(theta, fd, color=colour, lw=2.2, label=f"{label}: Meep (± its uncertainty)")
            ax.plot(theta, cut(model["body"]["cuts"][model_key]), color="k", lw=1.0, ls="-",
                    label="body model" if key == "e" else None)
            ax.plot(theta, cut(model["aperture"]["cuts"][model_key]), color="0.45", lw=1.0, ls="--",
                    label="aperture model" if key == "e" else None)
        ax.set_title(f"{entry['frequency_ghz']:.3f} GHz")
        ax.set_xlim(0, 180)
        ax.set_ylim(-70, 2)
        ax.set_xticks(range(0, 181, 30))
        ax.grid(alpha=0.3)
        ax.set_xlabel("θ (degrees)")
    axes[0].set_ylabel("dB against the co-polar boresight")
    axes[0].legend(fontsize=7.5, loc="lower left")
    fig.suptitle("README horn (8.2–12.2 GHz, outer wall 1 cm beyond the deepest slot): "
                 "E-plane and cross-polar, aperture model and body model against Meep", fontsize=10)
    fig.tight_layout()
    fig.savefig(png, dpi=110)


if __name__ == "__main__":
    main()
