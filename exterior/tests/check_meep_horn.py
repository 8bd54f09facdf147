#!/usr/bin/python3
"""The body model of whole horns against stored FDTD runs (Meep, validation/meep-horn).

For each horn stored there (the README's horn and a Ku feed of one wavelength's radius,
their section stacks snapped to the FDTD grid, each with its outer wall), at the low band
edge, the design frequency and the high band edge, the body model (N = 140, its default
discretisation) against the FDTD far field extrapolated to zero cell size:
- the E- and H-plane cuts within 0.5 dB, from 0 to 90 degrees wherever the FDTD cut lies
  above -30 dB;
- the peak cross-polar (Ludwig 3, 0..90 degrees) within 1 dB;
- the back lobe (the largest of both planes over 150..180 degrees) within 3 dB;
- S11 within a tenth of |S11| (0.8 dB, 6 degrees);
each plus the FDTD run's own uncertainty, stored with it: per angle, the larger of the change
between its two finest resolutions and the extrapolation's (first order against the quadratic
through three resolutions), plus what the last stretch of run length changed, plus what a
PML twice as thick changed at the coarsest resolution (the largest change in front, 0..90
degrees above -30 dB, for the cuts; behind, 90..180 degrees, for the back lobe).
A target is asserted only where the FDTD resolves it: the cuts at the angles whose
uncertainty is under 1 dB (and only if they are at least half of the angles above -30 dB),
the cross-polar and the back lobe when their uncertainty is under the target itself, S11
when its uncertainty is under a third of |S11|; elsewhere the comparison is printed and
marked as not resolved.
Where a resolved target is not met, the case is listed in KNOWN with the likely cause (the
docs say the same) and the measured difference is printed, not asserted; a listed case that
meets its target again fails, so that the list cannot go stale.
The aperture model (matched aperture, Huygens radiation) is held to what the README says of
it: for the README's horn, its main beam (above -20 dB, to 90 degrees) within 0.5 dB of the
FDTD plus its uncertainty at every frequency the FDTD resolves; its other figures, and all
of them for the Ku feed, are printed beside.

Usage: check_meep_horn.py path/to/welkap_exterior_writer [path/to/validation/meep-horn]
"""
import json
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []

# (horn, frequency, figure) -> why the body model and the FDTD run differ there
KNOWN = {
    ("ku", 12.75, "back lobe"): "the FDTD horn has a feed tube (radius 1.43 cm) on the axis behind its "
    "3.6 cm back face, which the body model's flat back face lacks, and the tube pierces the FDTD's "
    "closed surface: behind a horn this short the tube's scattering is of the back lobe's size",
}
# the horns whose main beam the README says the aperture model gives (apertures of a few
# wavelengths' radius; not the Ku feed of about one)
APERTURE_MODEL_HOLDS = ("readme",)
U_MAX = 1.0  # dB: the FDTD's per-angle uncertainty under which a cut is compared


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-300))


def complex_array(pairs):
    a = np.asarray(pairs, float)
    return a[:, 0] + 1j * a[:, 1]


def models(writer, folder, data):
    sections = os.path.join(folder, data["sections_file"])
    cases = [f"horn:{sections}:{data['wall_cm']:.17g}:{e['frequency_ghz']:.17g}:1" for e in data["frequencies"]]
    out = subprocess.run([writer] + cases, capture_output=True, text=True, check=True)
    return dict(zip(cases, json.loads(out.stdout)))


def figures(cuts, theta):
    e, h, x = (db(complex_array(cuts[k])) for k in ("e", "h", "cross45"))
    fwd, back = theta <= 90.0, theta >= 150.0
    return e, h, float(np.max(x[fwd])), float(max(np.max(e[back]), np.max(h[back])))


def domain(data, f):
    """The FDTD's change with a PML twice as thick (dB): in front per plane, and behind."""
    for row in data.get("pml_check", {}).get("frequencies", []):
        if abs(row["frequency_ghz"] - f) < 1e-3:
            return dict(e=row["e_front_db"], h=row["h_front_db"], back=max(row["e_back_db"], row["h_back_db"]))
    return dict(e=0.0, h=0.0, back=0.0)


def plane_error(got, ref, p, theta, floor, extra=0.0):
    """Worst |model - FDTD| and worst excess over the FDTD's uncertainty, over the resolved
    angles to 90 degrees above `floor`; None when under half of those angles are resolved."""
    fd, unc = np.asarray(ref[p + "_db"]), np.asarray(ref[p + "_uncertainty_db"]) + extra
    above = (theta <= 90.0) & (fd > floor)
    mask = above & (unc < U_MAX)
    if np.count_nonzero(mask) < 0.5 * np.count_nonzero(above):
        return None
    err = np.abs(got - fd)
    i = int(np.argmax((err - unc)[mask]))
    return dict(worst=float(np.max(err[mask])), excess=float((err - unc)[mask][i]), at=float(theta[mask][i]),
                unc=float(np.max(unc[mask])), angles=int(np.count_nonzero(mask)), of=int(np.count_nonzero(above)))


def describe(e):
    if e is None:
        return "not resolved"
    return (f"worst {e['worst']:.2f} dB, {e['excess']:+.2f} beyond the FDTD's uncertainty at {e['at']:g}° "
            f"({e['angles']} of {e['of']} angles resolved, uncertainty up to {e['unc']:.2f})")


def compare(horn, entry, model, theta, dom):
    ref = entry["extrapolated"]
    f = entry["frequency_ghz"]
    tag = f"{horn} {f:g} GHz"
    s_ref = complex(*ref["s11"])
    s_unc = ref["s11_abs_uncertainty"]
    print(f"{tag}: FDTD peak XP {ref['cross_polar_db']:.2f} ± {ref['cross_polar_db_uncertainty']:.2f} dB, back lobe "
          f"{ref['back_lobe_db']:.2f} ± {ref['back_lobe_db_uncertainty']:.2f} dB, S11 {db(s_ref):.2f} dB "
          f"{np.degrees(np.angle(s_ref)):.1f}° ± {s_unc:.4f}")
    rows = {}
    for name in ("body", "aperture"):
        e, h, xp, back = figures(model[name]["cuts"], theta)
        rows[name] = dict(e=plane_error(e, ref, "e", theta, -30.0, dom["e"]),
                          h=plane_error(h, ref, "h", theta, -30.0, dom["h"]),
                          e20=plane_error(e, ref, "e", theta, -20.0, dom["e"]),
                          h20=plane_error(h, ref, "h", theta, -20.0, dom["h"]),
                          xp=xp, back=back, s11=complex(*model[name]["s11"]))
        r = rows[name]
        print(f"   {name:8s} E: {describe(r['e'])}\n            H: {describe(r['h'])}\n"
              f"            XP {xp:.2f} dB, back lobe {back:.2f} dB, S11 {db(r['s11']):.2f} dB "
              f"{np.degrees(np.angle(r['s11'])):.1f}° (|ΔS11| {abs(r['s11'] - s_ref):.4f})")

    def target(figure, resolved, ok, text):
        why = KNOWN.get((horn, f, figure))
        if not resolved:
            print(f"note  {tag} {figure}: not resolved by the FDTD run ({text})")
            if why is not None:
                check(False, f"{tag} {figure}: listed as known but not resolved")
        elif why is None:
            check(ok, f"{tag} {text}")
        else:
            print(f"known {tag} {figure}: {text}; {why}")
            check(not ok, f"{tag} {figure}: a known difference, still outside its target (once it meets "
                  "the target it leaves KNOWN)")

    b = rows["body"]
    for p in ("e", "h"):
        e = b[p]
        target(p.upper() + "-plane", e is not None, e is not None and e["excess"] <= 0.5,
               f"{p.upper()}-plane within 0.5 dB + the FDTD's uncertainty to 90° above -30 dB: {describe(e)}")
    xu, bu = ref["cross_polar_db_uncertainty"], ref["back_lobe_db_uncertainty"] + dom["back"]
    target("cross-polar", xu < 1.0, abs(b["xp"] - ref["cross_polar_db"]) <= 1.0 + xu,
           f"peak cross-polar {b['xp']:.2f} against {ref['cross_polar_db']:.2f} dB within 1 dB + {xu:.2f}")
    target("back lobe", bu < 3.0, abs(b["back"] - ref["back_lobe_db"]) <= 3.0 + bu,
           f"back lobe {b['back']:.2f} against {ref['back_lobe_db']:.2f} dB within 3 dB + {bu:.2f}")
    target("S11", s_unc < abs(s_ref) / 3, abs(b["s11"] - s_ref) <= s_unc + 0.1 * abs(s_ref),
           f"S11 {db(b['s11']):.2f} dB against {db(s_ref):.2f} dB, |ΔS11| {abs(b['s11'] - s_ref):.4f} within "
           f"{s_unc:.4f} + a tenth of |S11|")
    a = rows["aperture"]
    for p in ("e20", "h20"):
        if horn in APERTURE_MODEL_HOLDS and a[p] is not None:
            check(a[p]["excess"] <= 0.5, f"{tag} aperture model's {p[0].upper()}-plane main beam (above -20 dB) "
                  f"within 0.5 dB + the FDTD's uncertainty: {describe(a[p])}")


def main():
    writer = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "validation", "meep-horn")
    horns = 0
    for horn in ("readme", "ku"):
        path = os.path.join(folder, horn + ".json")
        with open(path) as fh:
            data = json.load(fh)
        theta = np.asarray(data["theta_deg"])
        got = models(writer, folder, data)
        for entry, model in zip(data["frequencies"], got.values()):
            check("error" not in model, f"{horn} {entry['frequency_ghz']} GHz: the models ran")
            if "error" not in model:
                compare(horn, entry, model, theta, domain(data, entry["frequency_ghz"]))
        horns += 1
    check(horns == 2, "both horns compared")
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
