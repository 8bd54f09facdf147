#!/usr/bin/python3
"""The tables of README.md and docs/exterior-convergence.md from the stored FDTD runs.

For each horn: the FDTD run per resolution (directivity, peak cross-polar, E-plane at 45 and
60 deg, S11, what the last stretch of run length changed) and the change between the two
finest resolutions; then the body model and the aperture model (N = 140, on the same
snapped stack) against the FDTD far field extrapolated to zero cell size.

    /usr/bin/python3 validation/meep-horn/summary.py build/tests/welkap_exterior_writer
"""
import json
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-300))


def cut_db(pairs):
    a = np.asarray(pairs, float)
    return db(a[:, 0] + 1j * a[:, 1])


def worst(got, fd, theta, floor=-30.0):
    m = (theta <= 90.0) & (fd > floor)
    err = np.abs(got - fd)[m]
    i = int(np.argmax(err))
    return err[i], theta[m][i]


def main():
    writer = sys.argv[1]
    for horn in ("readme", "ku"):
        with open(os.path.join(HERE, horn + ".json")) as fh:
            data = json.load(fh)
        theta = np.asarray(data["theta_deg"])
        i45, i60 = int(np.argmin(abs(theta - 45))), int(np.argmin(abs(theta - 60)))
        res = data["resolutions_cells_per_cm"]
        print(f"\n### {horn}: FDTD per resolution (run to {data['checkpoints_after_pulse'][-1]:g} after the pulse)\n")
        print("| GHz | cells/cm | D dBi | XP dB | E at 45° dB | E at 60° dB | S11 dB | run length Δ E, H dB (above −30 dB) |")
        print("|---|---|---|---|---|---|---|---|")
        for e in data["frequencies"]:
            for r in res:
                p = e["per_resolution"][str(r)]
                print(f"| {e['frequency_ghz']:.3f} | {r} | {p['directivity_dbi']:.3f} | {p['cross_polar_db']:.2f} | "
                      f"{p['e_db'][i45]:.2f} | {p['e_db'][i60]:.2f} | {p['s11_db']:.2f} | "
                      f"{p['run_length_change_db']['e']:.2f}, {p['run_length_change_db']['h']:.2f} |")
            a, b = (e["per_resolution"][str(r)] for r in res[-2:])
            de = worst(np.asarray(b["e_db"]), np.asarray(a["e_db"]), theta)
            dh = worst(np.asarray(b["h_db"]), np.asarray(a["h_db"]), theta)
            print(f"| {e['frequency_ghz']:.3f} | {res[-2]} → {res[-1]} | {b['directivity_dbi'] - a['directivity_dbi']:+.3f} | "
                  f"{b['cross_polar_db'] - a['cross_polar_db']:+.2f} | {b['e_db'][i45] - a['e_db'][i45]:+.2f} | "
                  f"{b['e_db'][i60] - a['e_db'][i60]:+.2f} | {b['s11_db'] - a['s11_db']:+.2f} | "
                  f"cuts: E {de[0]:.2f} at {de[1]:g}°, H {dh[0]:.2f} at {dh[1]:g}° |")
        if "pml_check" in data:
            pc = data["pml_check"]
            print(f"\nPML {pc['pml_cm'][0]:g} → {pc['pml_cm'][1]:g} cm at {pc['resolution']} cells/cm (run to "
                  f"{pc['until']:g}), largest change of the cuts, dB: 0–90° above −30 dB E, H; 90–180° above −60 dB E, H")
            for row in pc["frequencies"]:
                print(f"- {row['frequency_ghz']:.3f} GHz: {row['e_front_db']:.3f}, {row['h_front_db']:.3f}; "
                      f"{row['e_back_db']:.2f}, {row['h_back_db']:.2f}")
        cases = [f"horn:{os.path.join(HERE, data['sections_file'])}:{data['wall_cm']:.17g}:{e['frequency_ghz']:.17g}:1"
                 for e in data["frequencies"]]
        models = json.loads(subprocess.run([writer] + cases, capture_output=True, text=True, check=True).stdout)
        print(f"\n### {horn}: the models against the FDTD run extrapolated to zero cell size\n")
        print("| GHz | | E worst Δ dB (at) | H worst Δ dB (at) | XP dB | back lobe dB | E at 45° | E at 60° | S11 dB | S11 ° |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for e, m in zip(data["frequencies"], models):
            x = e["extrapolated"]
            fe, fh = np.asarray(x["e_db"]), np.asarray(x["h_db"])
            ue, uh = np.asarray(x["e_uncertainty_db"]), np.asarray(x["h_uncertainty_db"])
            mask = (theta <= 90) & (fe > -30)
            s = complex(*x["s11"])
            print(f"| {e['frequency_ghz']:.3f} | FDTD (±) | ±{np.max(ue[mask]):.2f} | "
                  f"±{np.max(uh[(theta <= 90) & (fh > -30)]):.2f} | {x['cross_polar_db']:.2f} ± "
                  f"{x['cross_polar_db_uncertainty']:.2f} | {x['back_lobe_db']:.2f} ± {x['back_lobe_db_uncertainty']:.2f} | "
                  f"{fe[i45]:.2f} ± {ue[i45]:.2f} | {fe[i60]:.2f} ± {ue[i60]:.2f} | {db(s):.2f} | "
                  f"{np.degrees(np.angle(s)):.1f} (±{x['s11_abs_uncertainty']:.4f}) |")
            for name in ("body", "aperture"):
                c = m[name]["cuts"]
                ge, gh, gx = cut_db(c["e"]), cut_db(c["h"]), cut_db(c["cross45"])
                we, wh = worst(ge, fe, theta), worst(gh, fh, theta)
                back = max(np.max(ge[theta >= 150]), np.max(gh[theta >= 150]))
                sm = complex(*m[name]["s11"])
                print(f"| | {name} | {we[0]:.2f} ({we[1]:g}°) | {wh[0]:.2f} ({wh[1]:g}°) | {np.max(gx[theta <= 90]):.2f} | "
                      f"{back:.2f} | {ge[i45]:.2f} | {ge[i60]:.2f} | {db(sm):.2f} | {np.degrees(np.angle(sm)):.1f} |")


if __name__ == "__main__":
    main()
