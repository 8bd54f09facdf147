#!/usr/bin/python3
"""TE11 reflection S11 of coaxial section stacks by FDTD (Meep), for checking the mode-matching engine.

Computes the complex reflection coefficient S11 of the TE11 mode at port 1 (the start of the
first section) of two stacks of circular-waveguide sections between matched guides: a single
step (radius 1.0 -> 1.5 cm) and a short corrugated stack (4 slots of radius 1.65, length 0.24
between ridges of radius 1.0, length 0.08), plus an offset short circuit whose S11 is known
exactly (-exp(-2j*beta*L)) as a check of the whole chain of conventions.

Conventions (the project's): time dependence exp(+j*omega*t); a wave travelling +z varies as
exp(-j*beta*z); S11 = (reflected TE11 transverse-field amplitude) / (incident TE11 amplitude)
at port 1; lengths in cm, c = 29.9792458 cm GHz exactly. Meep's length unit is 1 cm, so a
frequency f in GHz is f / 29.9792458 in Meep units.

Method.
- Cylindrical cell (r, z), azimuthal order m = 1 (the TE11 of the linear polarisation is the sum
  of m = +1 and m = -1, which a rotationally symmetric stack does not couple, so m = +1 alone
  gives its S11). Air cell with perfect-metal blocks (r_wall..r_cell) per section; both guides
  end in PML along z.
- Section edges are computed once (cumulative lengths) and shared by neighbouring blocks.
  Meep staircases metal: a wall acts where the nearest tangential-E nodes are zeroed (E_phi, E_z
  at r = i h; E_r, E_phi at z = j h). If a face fell inside a cell, each run's first-order error
  would depend on the fraction at which it falls, which changes erratically with the resolution
  and spoils the extrapolation. So every face is put exactly on a node plane: port 1 is a node,
  the resolutions make every length and radius a whole number of cells, and each metal block
  overlaps its faces by 1e-4 cell so the node on a face is metal. Subpixel averaging is off: with
  it, a node whose cell is half metal is decided by a noisy numerical quadrature of the fill
  fraction (runs at 50 cells/cm came out wrong at random that way).
  A radius that is not a whole number of cells at some resolution (the stack's 1.65 cm slots at
  50 and 75 cells/cm) is run rounded down and up a node and S11 interpolated linearly to the true
  radius (an error of second order in the cell size).
- TE11 is launched in the input guide (radius 1.0, single-mode from 8.79 to 18.3 GHz) by Er, Ep
  line currents with the TE11 profile, as a Gaussian pulse centred at 10.8 GHz whose spectrum is
  below 1e-4 of its peak at 12.19 GHz (TM11 cutoff of the 1.5 cm guide) and below 1e-8 at 8.79 GHz.
- A straight input guide run (same grid, source and monitor) gives the incident field. The
  reflected field is the structure run minus the straight run at a monitor plane 1.5 cm before
  port 1; both are projected on the TE11 profile (e_r = -i J1(kc r)/r, e_phi = kc J1'(kc r) for
  Meep's exp(+i m phi) fields) with weight r dr, and their ratio is S11 at the monitor.
- Meep's fields vary as exp(-i omega t), so a +z wave varies as exp(+i beta z) there: the
  monitor ratio is moved to port 1 by exp(-2 i beta d) (d = port 1 - monitor, beta the exact
  TE11 propagation constant of the input guide), and the result is complex-conjugated to
  express it in exp(+j omega t).
- Three resolutions h = 1/res; the complex S11 is extrapolated to h = 0 by a first-order
  (Richardson) fit through the two finest; a quadratic through all three estimates the
  remaining error: uncertainty = |S_quadratic(0) - S_linear(0)|.

Outputs (beside this script): step.csv, stack.csv, short.csv (per frequency: each resolution,
then "extrapolated" with its uncertainty), stack_scan.csv (the stack at each resolution on a
20 MHz grid, to locate its resonances), and meep_s11.json (sections, parameters, command, run times). Per-run projections
are cached in cache/ (not needed to read the results) so that a rerun resumes.

Made with (from the repository root):  nice /usr/bin/python3 validation/meep/meep_s11.py
"""

import argparse
import json
import os
import sys
import time

import numpy as np
from scipy.special import jv, jvp

C_CM_GHZ = 29.9792458
X11 = 1.841184  # first zero of J1'

# (radius, length) in cm; port 1 at the start of the first section, a matched guide beyond the last.
STEP = [(1.0, 0.0), (1.5, 0.0)]
STACK = [(1.0, 0.0)] + [(1.65, 0.24), (1.0, 0.08)] * 3 + [(1.65, 0.24), (1.0, 0.0)]
SHORT_OFFSET = 0.3  # a metal plug this far beyond port 1 in the straight input guide

INPUT_RADIUS = 1.0
CELL_RADIUS = 1.75  # air up to here (rounded up to whole cells); metal blocks fill each section from its wall outwards
PML_CM = 3.0
SOURCE_Z = -3.0  # port 1 is z = 0
MONITOR_Z = -1.5
GAP_CM = 0.5  # between the source and the input PML; twice this between the last face and the output PML
PULSE_CENTRE_GHZ = 10.8
PULSE_WIDTH_GHZ = 2.0  # Meep fwidth: the spectrum is exp(-2 pi^2 ((f - f0)/fwidth)^2)
SCAN_GHZ = np.round(np.arange(9.6, 12.0001, 0.02), 4)

CASES = {
    # name: sections, resolutions (cells/cm), report frequencies (GHz)
    "step": dict(sections=STEP, res=[40, 50, 60], freqs=[9.8, 10.4, 11.0, 11.6]),
    "short": dict(sections=None, res=[40, 50, 60], freqs=[9.8, 10.4, 11.0, 11.6]),
    "stack": dict(sections=STACK, res=[50, 75, 100], freqs=None),
}


def beta_input(f_ghz):
    k = 2 * np.pi * np.asarray(f_ghz) / C_CM_GHZ
    return np.sqrt(k**2 - (X11 / INPUT_RADIUS) ** 2)


def face_positions(sections):
    """Axial positions of the faces between sections (cm from port 1), computed once."""
    return np.concatenate([[0.0], np.cumsum([length for _, length in sections[1:-1]])])


def on_grid(x, res):
    return abs(x * res - round(x * res)) < 1e-6


def simulate(case, res, shift, until_after, out_path, checkpoints=()):
    """One Meep run; saves the TE11 projections of the monitor fields on the scan grid.

    shift: None, or ("floor" | "ceil") to round the one radius that is not on the grid.
    checkpoints: earlier times after the pulse at which the projections are also kept (to see
    that the Fourier transforms have settled)."""
    import meep as mp

    h = 1.0 / res
    kc = X11 / INPUT_RADIUS
    sections = CASES[case]["sections"] if case in ("step", "stack") else None
    length = {"norm": 0.0, "short": SHORT_OFFSET}.get(case)
    if length is None:
        length = float(face_positions(sections)[-1])
    # Grid nodes at z = j h with port 1 (z = 0) on a node; the cell's z ends are whole cells too.
    n_lo = int(round((-SOURCE_Z + GAP_CM + PML_CM) * res))
    n_hi = int(np.ceil((length + 2 * GAP_CM + PML_CM) * res - 1e-9))
    n_hi += (n_lo + n_hi) % 2  # Meep centres the cell on a node only for an even count
    z_lo, sz = -n_lo * h, (n_lo + n_hi) * h
    cell_radius = np.ceil(CELL_RADIUS * res - 1e-9) * h  # whole cells, or the r grid shifts
    z_mid = z_lo + sz / 2
    eps = 1e-4 * h  # metal blocks overlap their faces by this much: a node on a face is metal

    def node_radius(r):
        if on_grid(r, res):
            return r
        if shift not in ("floor", "ceil"):
            raise ValueError(f"radius {r} is not on the {res}/cm grid: run floor and ceil")
        return (np.floor if shift == "floor" else np.ceil)(r * res) / res

    def blk(r_wall, z0, z1):
        r0 = node_radius(r_wall) - eps
        if not (on_grid(z0, res) or z0 < z_lo) or not (on_grid(z1, res) or z1 > z_lo + sz):
            raise ValueError(f"face at {z0} or {z1} cm is not on the {res}/cm grid")
        return mp.Block(
            center=mp.Vector3((r0 + cell_radius) / 2, 0, (z0 + z1) / 2 - z_mid),
            size=mp.Vector3(cell_radius - r0, mp.inf, z1 - z0 + 2 * eps),
            material=mp.metal,
        )

    z_far_lo, z_far_hi = z_lo - 1.0, z_lo + sz + 1.0
    geometry = []
    if case == "norm":
        geometry.append(blk(INPUT_RADIUS, z_far_lo, z_far_hi))
    elif case == "short":
        geometry.append(blk(INPUT_RADIUS, z_far_lo, z_far_hi))
        geometry.append(blk(0.0, SHORT_OFFSET, z_far_hi))
    else:
        faces = face_positions(sections)
        geometry.append(blk(sections[0][0], z_far_lo, faces[0]))
        for i, (radius, _) in enumerate(sections[1:-1]):
            geometry.append(blk(radius, faces[i], faces[i + 1]))
        geometry.append(blk(sections[-1][0], faces[-1], z_far_hi))

    def amp_er(p):
        r = max(p.x, 1e-12)
        return -1j * jv(1, kc * r) / r

    def amp_ep(p):
        return kc * jvp(1, kc * p.x)

    pulse = mp.GaussianSource(PULSE_CENTRE_GHZ / C_CM_GHZ, fwidth=PULSE_WIDTH_GHZ / C_CM_GHZ)
    line = dict(center=mp.Vector3(INPUT_RADIUS / 2, 0, SOURCE_Z - z_mid), size=mp.Vector3(INPUT_RADIUS, 0, 0))
    sources = [
        mp.Source(pulse, component=mp.Er, amp_func=amp_er, **line),
        mp.Source(pulse, component=mp.Ep, amp_func=amp_ep, **line),
    ]
    sim = mp.Simulation(
        cell_size=mp.Vector3(cell_radius, 0, sz),
        dimensions=mp.CYLINDRICAL,
        m=1,
        resolution=res,
        boundary_layers=[mp.PML(PML_CM, direction=mp.Z)],
        geometry=geometry,
        sources=sources,
        eps_averaging=False,
    )
    monitor = sim.add_dft_fields(
        [mp.Er, mp.Ep],
        SCAN_GHZ / C_CM_GHZ,
        center=mp.Vector3(INPUT_RADIUS / 2, 0, MONITOR_Z - z_mid),
        size=mp.Vector3(INPUT_RADIUS, 0, 0),
    )
    def projections():
        return np.array(
            [project(sim.get_dft_array(monitor, mp.Er, i), sim.get_dft_array(monitor, mp.Ep, i), kc) for i in range(len(SCAN_GHZ))]
        )

    t0 = time.time()
    early = []
    done = 0.0
    for t in sorted(checkpoints) + [until_after]:
        sim.run(until_after_sources=t - done) if done == 0.0 else sim.run(until=t - done)
        done = t
        early.append(projections())
    seconds = time.time() - t0
    proj = early.pop()
    # port 1 (z = 0) lies d = -MONITOR_Z beyond the monitor; the geometry, not the grid, defines it
    np.savez(out_path, proj=proj, early=np.array(early), checkpoints=np.array(sorted(checkpoints)), freq_ghz=SCAN_GHZ, seconds=seconds, meep_time=sim.meep_time(), res=res)
    return proj, seconds


def project(er, ep, kc):
    """Integral of E . conj(e_TE11) r dr over the input guide (trapezoid on the centred grid)."""
    n = len(er)
    r = np.linspace(0.0, INPUT_RADIUS, n)
    w = np.full(n, r[1])
    w[0] = w[-1] = r[1] / 2
    safe = np.where(r > 0, r, 1.0)
    e_r = -1j * jv(1, kc * r) / safe
    e_p = kc * jvp(1, kc * r)
    return np.sum(w * r * (er * np.conj(e_r) + ep * np.conj(e_p)))


def s11_at_port(proj_total, proj_incident, f_ghz):
    """Meep monitor projections -> S11 at port 1 in the exp(+j omega t) convention."""
    gamma_monitor = (proj_total - proj_incident) / proj_incident
    d = 0.0 - MONITOR_Z
    gamma_port_meep = gamma_monitor * np.exp(-2j * beta_input(f_ghz) * d)
    return np.conj(gamma_port_meep)


def extrapolate(res, s):
    """First order through the two finest, quadratic through three; returns (S0, |difference|)."""
    h = 1.0 / np.asarray(res, float)
    order = np.argsort(h)
    h, s = h[order], np.asarray(s)[order]
    lin = (h[1] * s[0] - h[0] * s[1]) / (h[1] - h[0])
    quad = np.polyfit(h, s.real, 2)[-1] + 1j * np.polyfit(h, s.imag, 2)[-1]
    return lin, abs(quad - lin), quad


def db(s):
    return 20 * np.log10(np.abs(s))


def deg(s):
    return np.degrees(np.angle(s))


def run_cached(case, res, shift, until, cache_dir, log):
    tag = f"{case}_r{res:g}" + ("" if shift is None else f"_{shift}") + f"_t{until:g}"
    path = os.path.join(cache_dir, tag + ".npz")
    if not os.path.exists(path):
        simulate(case, res, shift, until, path + ".part.npz")
        os.replace(path + ".part.npz", path)
    data = np.load(path)
    log.append(dict(run=tag, seconds=round(float(data["seconds"]), 1), meep_time=round(float(data["meep_time"]), 1)))
    print(f"{tag}: {float(data['seconds']):.0f} s", file=sys.stderr, flush=True)
    return data["proj"]


def case_s11(case, until, until_norm, cache_dir, log):
    """S11 on the scan grid per resolution: (value, |S(ceil) - S(floor)| or 0).

    A radius between two nodes is run rounded down and up, and S11 interpolated linearly to the
    true radius; the error of that is second order in the cell size."""
    spec = CASES[case]
    out = {}
    for res in spec["res"]:
        inc = run_cached("norm", res, None, until_norm, cache_dir, log)
        radii = [r for r, _ in spec["sections"] or [] if not on_grid(r, res)]
        if not radii:
            out[res] = (s11_at_port(run_cached(case, res, None, until, cache_dir, log), inc, SCAN_GHZ), 0.0 * SCAN_GHZ)
            continue
        if len(set(radii)) > 1:
            raise ValueError(f"more than one radius off the {res}/cm grid: {sorted(set(radii))}")
        t = radii[0] * res - np.floor(radii[0] * res)
        lo = s11_at_port(run_cached(case, res, "floor", until, cache_dir, log), inc, SCAN_GHZ)
        hi = s11_at_port(run_cached(case, res, "ceil", until, cache_dir, log), inc, SCAN_GHZ)
        out[res] = ((1 - t) * lo + t * hi, np.abs(hi - lo))
    return out


def exact_short(f_ghz):
    return -np.exp(-2j * beta_input(f_ghz) * SHORT_OFFSET)


def write_table(path, case, freqs, per_res, command, extra_header):
    idx = [int(np.argmin(np.abs(SCAN_GHZ - f))) for f in freqs]
    res_list = sorted(per_res)
    rows = []
    for f, i in zip(freqs, idx):
        vals = [per_res[r][0][i] for r in res_list]
        spread = [per_res[r][1][i] for r in res_list]
        for r, v, sp in zip(res_list, vals, spread):
            rows.append((f, str(r), v, "", "", "", sp))
        s0, err, quad = extrapolate(res_list, vals)
        rel = err / abs(s0)
        rows.append((f, "extrapolated", s0, abs(quad), err, rel, 0.0))
    with open(path + ".tmp", "w") as fh:
        fh.write(f"# TE11 S11 at port 1 by FDTD (Meep, cylindrical m=1), case '{case}'. exp(+j omega t) convention.\n")
        for line in extra_header:
            fh.write(f"# {line}\n")
        fh.write(f"# made with: {command}\n")
        fh.write("# resolution: cells per cm, or 'extrapolated' (first order in the cell size through the two finest);\n")
        fh.write("# s11_abs_uncertainty = |quadratic-through-three - extrapolated|; s11_db/phase uncertainties follow from it\n")
        fh.write("# radius_rounding_abs: |S11(slot radius rounded up a node) - S11(rounded down)| where the interpolation was used, else 0\n")
        fh.write(
            "frequency_ghz,resolution,s11_re,s11_im,s11_db,s11_phase_deg,s11_abs_uncertainty,s11_db_uncertainty,s11_phase_deg_uncertainty,radius_rounding_abs\n"
        )
        for f, r, v, _, err, rel, sp in rows:
            if r == "extrapolated":
                unc = f"{err:.6f},{8.685889638 * rel:.4f},{np.degrees(min(rel, np.pi)):.3f}"
            else:
                unc = ",,"
            fh.write(f"{f:.2f},{r},{v.real:.6f},{v.imag:.6f},{db(v):.4f},{deg(v):.3f},{unc},{sp:.6f}\n")
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", default="short,step,stack", help="comma-separated: short, step, stack")
    parser.add_argument("--until", type=float, default=200.0, help="Meep time after the pulse, step/short/norm")
    parser.add_argument("--until-stack", type=float, default=400.0, help="Meep time after the pulse, stack")
    parser.add_argument("--stack-freqs", default="9.8,10.0,10.2,10.4,10.6")
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    args = parser.parse_args()
    command = "nice /usr/bin/python3 validation/meep/meep_s11.py" + "".join(
        f" {a}" for a in sys.argv[1:]
    )
    CASES["stack"]["freqs"] = [float(x) for x in args.stack_freqs.split(",")]
    cache_dir = os.path.join(args.out, "cache")
    os.makedirs(cache_dir, exist_ok=True)
    log = []
    summary = dict(
        quantity="S11 of TE11 at port 1 (reflected / incident transverse-field amplitude), exp(+j omega t)",
        port1="start of the first section (z = 0 at the input guide's end)",
        speed_of_light_cm_ghz=C_CM_GHZ,
        command=command,
        cases={},
        parameters=dict(
            cell_radius_cm=CELL_RADIUS, pml_cm=PML_CM, source_z_cm=SOURCE_Z, monitor_z_cm=MONITOR_Z,
            pulse_centre_ghz=PULSE_CENTRE_GHZ, pulse_fwidth_ghz=PULSE_WIDTH_GHZ,
            until_after_pulse=args.until, until_after_pulse_stack=args.until_stack,
        ),
    )
    for case in args.cases.split(","):
        until = args.until_stack if case == "stack" else args.until
        per_res = case_s11(case, until, args.until, cache_dir, log)
        spec = CASES[case]
        header = [f"resolutions {spec['res']} cells/cm; every face on a grid node (a radius between nodes: interpolated from both)"]
        if spec["sections"] is not None:
            header.insert(0, "sections (radius_cm, length_cm), port 1 at the start of the first: " + json.dumps(spec["sections"]))
        else:
            header.insert(0, f"straight input guide radius {INPUT_RADIUS} cm shorted {SHORT_OFFSET} cm beyond port 1; exact S11 = -exp(-2j beta L)")
        write_table(os.path.join(args.out, f"{case}.csv"), case, spec["freqs"], per_res, command, header)
        summary["cases"][case] = dict(sections=spec["sections"], resolutions_cells_per_cm=spec["res"],
                                      frequencies_ghz=spec["freqs"])
        if case == "stack":
            finest = max(per_res)
            with open(os.path.join(args.out, "stack_scan.csv"), "w") as fh:
                fh.write(f"# stack S11 on a 20 MHz grid, per resolution (no extrapolation), exp(+j omega t); made with: {command}\n")
                fh.write("frequency_ghz,resolution,s11_re,s11_im,s11_db,s11_phase_deg\n")
                for r in sorted(per_res):
                    for f, v in zip(SCAN_GHZ, per_res[r][0]):
                        fh.write(f"{f:.2f},{r},{v.real:.6f},{v.imag:.6f},{db(v):.4f},{deg(v):.3f}\n")
        if case == "short":
            summary["cases"][case]["exact_s11"] = {f"{f:.2f}": [float(exact_short(f).real), float(exact_short(f).imag)] for f in spec["freqs"]}
    runs = {r["run"]: r for r in log}  # a straight-guide run serves several cases
    summary["runs"] = list(runs.values())
    summary["total_run_seconds"] = round(sum(r["seconds"] for r in runs.values()), 1)
    with open(os.path.join(args.out, "meep_s11.json"), "w") as fh:
        json.dump(summary, fh, indent=1)


if __name__ == "__main__":
    main()
