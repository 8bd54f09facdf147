#!/usr/bin/python3
"""Whole corrugated horns by FDTD (Meep, cylindrical, m = 1): far-field cuts 0-180 deg and S11.

A reference for the body-of-revolution model of the horn's outside (exterior/), independent of
welkap's code: the same horn, with its outer metal, solved by a general full-wave method.

What is built (lengths in cm, Meep's unit of length 1 cm, c = 29.9792458 cm GHz):
- The horn's section stack from `welkap profile ... --sections` (the input guide first, port 1
  at z = 0, the aperture plane at z = L). Every face and radius is snapped to a grid of
  `snap` cm (1/20 cm for the README horn, 1/30 cm for the Ku horn) and the snapped stack is
  written beside the results (`<horn>_sections.csv`): that is the horn analysed, by Meep and by
  the models alike. Every resolution is a whole multiple of 1/snap, so every metal face lies
  on a grid plane at every resolution: the geometry is the same in every run, and the runs
  differ only by the cell size (no face rounds to the grid differently from one resolution to
  the next, which is what makes a whole corrugated horn wander with the resolution).
- A back plate: the stack's first section is the input guide, `back` cm long, through a plate
  that closes the body at z = 0. The metal body fills each section from its radius out to the
  outer wall, R_out = the largest section radius + `wall` (snapped). Behind the plate a feed
  tube (the input guide, wall `tube` cm) runs into the PML; TE11 is launched in it.
- Air cell with perfect-metal blocks (each block overlaps its faces by 1e-4 cell, so a node
  on a face is metal); subpixel averaging off. PML around the whole cell.
- TE11 launched by Er, Ep line currents with the TE11 profile (Meep's exp(+i m phi) fields:
  e_r = -i J1(kc r)/r, e_phi = kc J1'(kc r)), a Gaussian pulse centred in the band whose
  spectrum stays in the input guide's single-mode range (TE11 to TM11 cutoff, m = 1).
- S11: projection (weight r dr) of (horn run - straight-guide run) on the TE11 profile at a
  monitor plane in the feed tube, over the projection of a straight-guide run (the feed tube
  alone, the same grid, source, monitor and run length; metal out to the cell's edge, PML
  in z only), moved to port 1 with the exact beta and
  complex-conjugated to the project's exp(+j omega t).
- Far field: DFT of Er, Ep, Ez, Hr, Hp, Hz on a closed surface around the horn (a disk in
  front of the aperture, a cylinder beyond the outer wall, an annulus behind the back plate
  from the feed tube's outside out), equivalent currents J = n x H, M = -n x E, and the
  radiation integrals with the azimuthal integral in closed form for m = 1 (Bessel J0, J1,
  J2). The m = +1 far field E_theta = A(theta) e^{i phi}, E_phi = B(theta) e^{i phi} of the
  launched field is the e^{i phi} part of the linearly polarised horn's E_theta = F_E sin phi,
  E_phi = F_H cos phi, so F_E = 2iA (the E-plane cut), F_H = 2B (the H-plane cut); Ludwig 3 in
  the 45 deg plane: co = (F_E + F_H)/2, cross = (F_E - F_H)/2, all against the co-polar
  boresight value. (Meep's exp(-i omega t) is conjugated away; magnitudes do not depend on it.)
  The directivity is from the pattern integral, 4 |F(0)|^2 / int (|F_E|^2 + |F_H|^2) sin th dth.
- Run length: the DFTs are read at several times after the pulse (`--checkpoints`); the last
  against the one before measures what a longer run would still change.

Cache: every run's DFTs go to cache/<tag>.npz; `--tables` rebuilds the tables from the cache.
`--pml 3` runs a horn with a thicker PML (cached apart): the check of the domain.

    nice /usr/bin/python3 validation/meep-horn/meep_horn.py --horn readme --res 40 --welkap build/welkap
    nice /usr/bin/python3 validation/meep-horn/meep_horn.py --tables
"""

import argparse
import csv
import json
import os
import subprocess
import sys
import time

import numpy as np
from scipy.special import jv, jvp

C_CM_GHZ = 29.9792458
X11 = 1.841184
HERE = os.path.dirname(os.path.abspath(__file__))

HORNS = {
    # The README's horn, and a Ku feed of about one wavelength's radius (f/D 0.8, -11 dB edge
    # taper at 12 GHz: `welkap feed --edge-taper -11 --f-over-d 0.8 --frequency 12 --s 0.2`).
    "readme": dict(
        profile=["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"],
        band=(8.2, 12.2), wall=1.0, back=0.2, tube=0.2, snap=1 / 20, res=[20, 40, 60],
        pulse=(10.2, 5.0), checkpoints=[100.0, 200.0, 300.0],
    ),
    "ku": dict(
        profile=["--aperture", "2.518", "--slant", "6.345", "--band", "10.7:12.75", "--units", "cm"],
        band=(10.7, 12.75), wall=0.5, back=0.2, tube=0.2, snap=1 / 30, res=[30, 60, 90],
        pulse=(11.7, 5.0), checkpoints=[100.0, 200.0, 300.0],
    ),
}
PML_CM = 1.5
GAP_CM = 0.5  # between the closed surface and the PML
NF_CM = 0.5  # closed surface: this far in front of the aperture, beyond the wall, behind the plate
SOURCE_Z = -3.0
MONITOR_Z = -1.5
S11_STEP_GHZ = 0.02
THETA = np.arange(0.0, 180.0001, 0.5)


def pattern_freqs(horn):
    lo, hi = HORNS[horn]["band"]
    return [lo, float(np.sqrt(lo * hi)), hi]


def s11_freqs(horn):
    lo, hi = HORNS[horn]["band"]
    return np.round(np.arange(lo - 0.2, hi + 0.2 + 1e-9, S11_STEP_GHZ), 4)


# ---------------------------------------------------------------- geometry


def profile_sections(horn, welkap):
    """The section stack as welkap profiles it, in cm."""
    path = os.path.join(HERE, f"{horn}_profile.csv")
    if welkap:
        subprocess.run([welkap, "profile", *HORNS[horn]["profile"], "--sections", path],
                       check=True, stdout=subprocess.DEVNULL)
    with open(path) as fh:
        rows = list(csv.reader(fh))
    unit = rows[0][0].split("_")[-1]
    scale = {"cm": 1.0, "mm": 0.1, "in": 2.54}[unit]
    return [(float(r) * scale, float(l) * scale) for r, l in rows[1:]]


def snapped_stack(horn, welkap=None):
    """Faces and radii on the `snap` grid, a back plate as the input guide; written as csv (cm)."""
    setup = HORNS[horn]
    h0 = setup["snap"]
    sections = profile_sections(horn, welkap)
    faces = np.concatenate([[0.0], np.cumsum([l for _, l in sections])])
    zs = np.round(faces / h0).astype(int)
    rs = [int(round(r / h0)) for r, _ in sections]
    back = int(round(setup["back"] / h0))
    out = [(rs[0], back)]  # the input guide through the back plate
    for i in range(len(sections)):
        n = zs[i + 1] - zs[i]
        if n <= 0:
            continue
        if rs[i] == out[-1][0]:
            out[-1] = (rs[i], out[-1][1] + n)
        else:
            out.append((rs[i], n))
    wall = int(round(setup["wall"] / h0))
    stack = dict(snap=h0, sections_cells=out, outer_cells=max(r for r, _ in out) + wall,
                 tube_cells=int(round(setup["tube"] / h0)))
    stack["sections"] = [(r * h0, n * h0) for r, n in out]
    stack["outer_radius"] = stack["outer_cells"] * h0
    stack["length"] = sum(n for _, n in out) * h0
    path = os.path.join(HERE, f"{horn}_sections.csv")
    with open(path, "w") as fh:
        fh.write("radius_cm,length_cm\n")
        for r, n in out:
            fh.write(f"{r * h0:.17g},{n * h0:.17g}\n")
    return stack


# ---------------------------------------------------------------- the run


def te11(kc, r):
    rs = np.where(r > 0, r, 1.0)
    return np.where(r > 0, -1j * jv(1, kc * rs) / rs, -0.5j * kc), kc * jvp(1, kc * r)


def simulate(horn, res, norm, out_path):
    import meep as mp

    setup = HORNS[horn]
    st = snapped_stack(horn)
    h = 1.0 / res
    if abs(res * setup["snap"] - round(res * setup["snap"])) > 1e-9:
        raise ValueError("resolution not a multiple of the snap grid")
    cells = int(round(res * setup["snap"]))  # cells per snap step
    a_in = st["sections"][0][0]
    kc = X11 / a_in
    r_out = st["outer_radius"]
    length = st["length"]
    tube_out = a_in + st["tube_cells"] * setup["snap"]
    r_nf = r_out + NF_CM
    z_nf_lo, z_nf_hi = -NF_CM, length + NF_CM
    n_lo = int(round((-SOURCE_Z + GAP_CM + PML_CM) * res))
    n_hi = int(round((length + NF_CM + GAP_CM + PML_CM) * res))
    n_hi += (n_lo + n_hi) % 2
    z_lo, sz = -n_lo * h, (n_lo + n_hi) * h
    z_mid = z_lo + sz / 2
    # the straight run: the feed tube alone, metal out to the cell's edge (nothing outside it
    # is excited, so no PML in r); the horn run: air around the body, PML all round
    r_cell = (tube_out + 0.2) if norm else (r_nf + GAP_CM + PML_CM)
    r_cell = round(r_cell * res) * h
    eps = 1e-4 * h

    def blk(r0, r1, z0, z1):
        return mp.Block(center=mp.Vector3((r0 + r1) / 2, 0, (z0 + z1) / 2 - z_mid),
                        size=mp.Vector3(r1 - r0 + 2 * eps, mp.inf, z1 - z0 + 2 * eps), material=mp.metal)

    far = 2.0
    geometry = [blk(a_in - eps, tube_out if not norm else r_cell + far, z_lo - far, 0.0 if not norm else z_lo + sz + far)]
    if not norm:
        z = 0.0
        for r, n in st["sections_cells"]:
            z1 = z + n * setup["snap"]
            geometry.append(blk(r * setup["snap"], r_out, z, z1))
            z = z1

    f0, fw = setup["pulse"]
    pulse = mp.GaussianSource(f0 / C_CM_GHZ, fwidth=fw / C_CM_GHZ)
    line = dict(center=mp.Vector3(a_in / 2, 0, SOURCE_Z - z_mid), size=mp.Vector3(a_in, 0, 0))
    sources = [
        mp.Source(pulse, component=mp.Er, amp_func=lambda p: complex(te11(kc, np.array(p.x))[0]), **line),
        mp.Source(pulse, component=mp.Ep, amp_func=lambda p: float(te11(kc, np.array(p.x))[1]), **line),
    ]
    sim = mp.Simulation(cell_size=mp.Vector3(r_cell, 0, sz), dimensions=mp.CYLINDRICAL, m=1, resolution=res,
                        boundary_layers=[mp.PML(PML_CM, direction=mp.Z)] if norm else [mp.PML(PML_CM)], geometry=geometry, sources=sources,
                        eps_averaging=False)
    fs = s11_freqs(horn)
    mon = sim.add_dft_fields([mp.Er, mp.Ep], fs / C_CM_GHZ, center=mp.Vector3(a_in / 2, 0, MONITOR_Z - z_mid),
                             size=mp.Vector3(a_in, 0, 0))
    comps = [mp.Er, mp.Ep, mp.Ez, mp.Hr, mp.Hp, mp.Hz]
    pf = np.array(pattern_freqs(horn))
    surfaces = {}
    if not norm:
        surfaces = {
            "top": ((0.0, r_nf), z_nf_hi),
            "side": (r_nf, (z_nf_lo, z_nf_hi)),
            "bottom": ((tube_out, r_nf), z_nf_lo),
        }
    dft = {}
    for name, (rr, zz) in surfaces.items():
        if name == "side":
            c, s = mp.Vector3(rr, 0, (zz[0] + zz[1]) / 2 - z_mid), mp.Vector3(0, 0, zz[1] - zz[0])
        else:
            c, s = mp.Vector3((rr[0] + rr[1]) / 2, 0, zz - z_mid), mp.Vector3(rr[1] - rr[0], 0, 0)
        dft[name] = sim.add_dft_fields(comps, pf / C_CM_GHZ, center=c, size=s)

    def grab():
        proj = np.array([project(sim.get_dft_array(mon, mp.Er, i), sim.get_dft_array(mon, mp.Ep, i), kc, a_in, h)
                         for i in range(len(fs))])
        fields = {name: np.array([[sim.get_dft_array(obj, c, i) for c in comps] for i in range(len(pf))])
                  for name, obj in dft.items()}
        return proj, fields

    t0 = time.time()
    snaps = []
    done = 0.0
    times = setup["checkpoints"]  # the straight run too: S11 subtracts it at the same run length
    for t in times:
        if done == 0.0:
            sim.run(until_after_sources=t)
        else:
            sim.run(until=t - done)
        done = t
        snaps.append(grab())
        print(f"{os.path.basename(out_path)}: t = {t} after the pulse, {time.time() - t0:.0f} s", file=sys.stderr,
              flush=True)
        # kept after every checkpoint: an interrupted run still leaves its shorter lengths
        save = dict(proj=np.array([p for p, _ in snaps]), s11_freq_ghz=fs, pattern_freq_ghz=pf, res=res,
                    seconds=time.time() - t0, meep_time=sim.meep_time(), checkpoints=np.array(times[:len(snaps)]),
                    r_nf=r_nf, z_nf=np.array([z_nf_lo, z_nf_hi]), tube_out=tube_out, h=h)
        for name in surfaces:
            save["nf_" + name] = np.array([f[name] for _, f in snaps])
        np.savez(out_path + (".part.npz" if len(snaps) < len(times) else ""), **save)
    if os.path.exists(out_path + ".part.npz"):
        os.remove(out_path + ".part.npz")


def centred_points(lo, hi, n, h):
    """Coordinates of Meep's DFT points on a line from lo to hi (nodes): voxel centres."""
    start = 0.5 * h if lo < 0.5 * h else lo - 0.5 * h
    x = start + h * np.arange(n)
    return x


def line_weights(x, lo, hi):
    """Weights integrating the piecewise-linear interpolant of samples at x over [lo, hi]."""
    w = np.zeros(len(x))
    grid = np.unique(np.clip(np.concatenate([x, [lo, hi]]), lo, hi))
    for a, b in zip(grid[:-1], grid[1:]):
        m = 0.5 * (a + b)
        j = int(np.clip(np.searchsorted(x, m) - 1, 0, len(x) - 2))
        t = (m - x[j]) / (x[j + 1] - x[j])
        w[j] += (b - a) * (1 - t)
        w[j + 1] += (b - a) * t
    return w


def project(er, ep, kc, a_in, h):
    r = centred_points(0.0, a_in, len(er), h)
    w = line_weights(r, 0.0, a_in) * r
    e_r, e_p = te11(kc, r)
    return np.sum(w * (er * np.conj(e_r) + ep * np.conj(e_p)))


# ---------------------------------------------------------------- far field


def far_field(data, snap_index, freq_index, theta_deg):
    """The m = +1 far field (A, B) = (E_theta, E_phi) at phi = 0, up to a common factor."""
    h = float(data["h"])
    f = float(data["pattern_freq_ghz"][freq_index])
    k = 2 * np.pi * f / C_CM_GHZ
    th = np.radians(theta_deg)
    st, ct = np.sin(th)[:, None], np.cos(th)[:, None]
    r_nf = float(data["r_nf"])
    z_lo, z_hi = data["z_nf"]
    tube_out = float(data["tube_out"])
    nx = np.zeros((len(th),), complex)
    ny, nz, lx, ly, lz = (np.zeros_like(nx) for _ in range(5))
    for name in ("top", "side", "bottom"):
        er, ep, ez, hr, hp, hz = data["nf_" + name][snap_index, freq_index]
        n = len(er)
        if name == "side":
            zq = centred_points(z_lo, z_hi, n, h)
            w = line_weights(zq, z_lo, z_hi) * r_nf
            rho = np.full(n, r_nf)
            # n = rho: J = H_phi z - H_z phi, M = E_z phi - E_phi z
            jr, jp, jz = 0 * er, -hz, hp
            mr, mp_, mz = 0 * er, ez, -ep
        else:
            lo = 0.0 if name == "top" else tube_out
            rho = centred_points(lo, r_nf, n, h)
            w = line_weights(rho, lo, r_nf) * rho
            zq = np.full(n, z_hi if name == "top" else z_lo)
            s = 1.0 if name == "top" else -1.0
            # n = s z: J = s (H_rho phi - H_phi rho), M = -s (E_rho phi - E_phi rho)
            jr, jp, jz = -s * hp, s * hr, 0 * er
            mr, mp_, mz = s * ep, -s * er, 0 * er
        u = k * rho[None, :] * st
        i0, i1, i2 = 2 * np.pi * jv(0, u), 2 * np.pi * (-1j) * jv(1, u), 2 * np.pi * (-1) * jv(2, u)
        cc, ss = (i2 + i0) / 2, (i2 - i0) / 2j
        ph = w[None, :] * np.exp(-1j * k * zq[None, :] * ct)
        nx += np.sum(ph * (jr * cc - jp * ss), axis=1)
        ny += np.sum(ph * (jr * ss + jp * cc), axis=1)
        nz += np.sum(ph * jz * i1, axis=1)
        lx += np.sum(ph * (mr * cc - mp_ * ss), axis=1)
        ly += np.sum(ph * (mr * ss + mp_ * cc), axis=1)
        lz += np.sum(ph * mz * i1, axis=1)
    st, ct = st[:, 0], ct[:, 0]
    n_th, n_ph = nx * ct - nz * st, ny
    l_th, l_ph = lx * ct - lz * st, ly
    a = l_ph + n_th
    b = n_ph - l_th
    return a, b


def cuts(data, snap_index, freq_index, theta_deg=THETA):
    """E-plane, H-plane, Ludwig-3 co and cross in the 45 deg plane, against the co-polar boresight;
    exp(+j omega t) (conjugated). (F_E(0) = F_H(0) holds identically for m = 1.)"""
    a, b = far_field(data, snap_index, freq_index, theta_deg)
    fe, fh = np.conj(2j * a), np.conj(2 * b)
    ref = 0.5 * (fe[0] + fh[0])
    fe, fh = fe / ref, fh / ref
    th = np.radians(theta_deg)
    power = np.trapz((np.abs(fe) ** 2 + np.abs(fh) ** 2) * np.sin(th), th)
    directivity = 10 * np.log10(4.0 / power)
    return dict(e=fe, h=fh, co=(fe + fh) / 2, cross=(fe - fh) / 2, directivity_dbi=directivity)


# ---------------------------------------------------------------- tables


def run_tag(horn, res, norm):
    return f"{horn}_{'norm' if norm else 'horn'}_r{res}"


def beta_in(horn, f_ghz):
    a_in = snapped_stack(horn)["sections"][0][0]
    k = 2 * np.pi * np.asarray(f_ghz) / C_CM_GHZ
    return np.sqrt(k ** 2 - (X11 / a_in) ** 2 + 0j)


def s11_at_port(horn, tot, inc, f_ghz):
    gamma = (tot - inc) / inc
    return np.conj(gamma * np.exp(-2j * beta_in(horn, f_ghz) * (0.0 - MONITOR_Z)))


def extrapolate(res, values):
    """First order in h through the two finest resolutions, and the quadratic through three."""
    h = 1.0 / np.asarray(res, float)
    o = np.argsort(h)
    h, v = h[o], np.asarray(values)[o]
    lin = (h[1] * v[0] - h[0] * v[1]) / (h[1] - h[0])
    quad = None
    if len(h) >= 3:
        quad = sum(v[i] * np.prod([h[j] / (h[j] - h[i]) for j in range(3) if j != i]) for i in range(3))
    return lin, quad


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-300))


TABLE_THETA = np.arange(0.0, 180.0001, 1.0)


def figures_of(c, theta):
    """Peak cross-polar over 0..90 deg and the back lobe (largest of both planes over 150..180)."""
    fwd, back = theta <= 90.0, theta >= 150.0
    return dict(cross_polar_db=float(np.max(db(c["cross"])[fwd])),
                back_lobe_db=float(max(np.max(db(c["e"])[back]), np.max(db(c["h"])[back]))))


def pair(v):
    return [[round(float(x.real), 7), round(float(x.imag), 7)] for x in np.atleast_1d(v)]


def tables(horn, command):
    """<horn>.json (every resolution, the extrapolation and its uncertainties), <horn>_cuts.csv,
    <horn>_s11.csv, from the cached runs."""
    setup = HORNS[horn]
    cache = os.path.join(HERE, "cache")
    runs = {}
    for res in setup["res"]:
        paths = [os.path.join(cache, run_tag(horn, res, n) + ".npz") for n in (False, True)]
        if all(os.path.exists(p) for p in paths):
            runs[res] = tuple(np.load(p) for p in paths)
    if len(runs) < 2:
        return None
    res_list = sorted(runs)
    fine = res_list[-2:]
    # the run lengths every horn run reached (an interrupted run keeps its shorter ones)
    checkpoints = setup["checkpoints"][:min(len(runs[r][0]["checkpoints"]) for r in res_list)]
    last = len(checkpoints) - 1
    stack = snapped_stack(horn)
    th = TABLE_THETA
    out = dict(
        horn=horn, profile_command="welkap profile " + " ".join(setup["profile"]),
        sections_file=f"{horn}_sections.csv", sections_unit="cm", snap_cm=setup["snap"], wall_cm=setup["wall"],
        back_plate_cm=setup["back"], feed_tube_wall_cm=setup["tube"], outer_radius_cm=stack["outer_radius"],
        resolutions_cells_per_cm=res_list, checkpoints_after_pulse=checkpoints,
        pulse_ghz=dict(centre=setup["pulse"][0], fwidth=setup["pulse"][1]), command=command,
        theta_deg=th.tolist(), frequencies=[],
        runs=[dict(run=run_tag(horn, r, bool(n)), seconds=round(float(runs[r][n]["seconds"]), 1),
                   meep_time=round(float(runs[r][n]["meep_time"]), 1)) for r in res_list for n in (0, 1)],
    )
    fs = runs[res_list[0]][0]["s11_freq_ghz"]

    def s11_of(res, snap):
        d, nd = runs[res]
        inc = nd["proj"][snap] if len(nd["proj"]) > snap else nd["proj"][-1]
        return s11_at_port(horn, d["proj"][snap], inc, fs)

    s11 = {(r, k): s11_of(r, k) for r in res_list for k in range(last + 1)}
    s11_lin = {k: extrapolate(res_list, [s11[(r, k)] for r in res_list]) for k in (last - 1, last)}
    for fi, f in enumerate(pattern_freqs(horn)):
        c = {(r, k): cuts(runs[r][0], k, fi, th) for r in res_list for k in (last - 1, last)}
        entry = dict(frequency_ghz=round(f, 4), per_resolution={})
        for r in res_list:
            cr, cp = c[(r, last)], c[(r, last - 1)]
            j = int(np.argmin(np.abs(fs - f)))
            entry["per_resolution"][str(r)] = dict(
                e_db=np.round(db(cr["e"]), 3).tolist(), h_db=np.round(db(cr["h"]), 3).tolist(),
                cross_db=np.round(db(cr["cross"]), 3).tolist(), directivity_dbi=round(float(cr["directivity_dbi"]), 4),
                s11=pair(s11[(r, last)][j])[0], s11_db=round(float(db(s11[(r, last)][j])), 3),
                run_length_change_db=dict(  # the last checkpoint against the one before, above -30 dB
                    e=round(float(np.max(np.abs(db(cr["e"]) - db(cp["e"]))[db(cr["e"]) > -30])), 4),
                    h=round(float(np.max(np.abs(db(cr["h"]) - db(cp["h"]))[db(cr["h"]) > -30])), 4)),
                **{k: round(v, 3) for k, v in figures_of(cr, th).items()},
            )
        ext = {}
        for key in ("e", "h", "cross"):
            lin, quad = extrapolate(res_list, [c[(r, last)][key] for r in res_list])
            lin_prev, _ = extrapolate(res_list, [c[(r, last - 1)][key] for r in res_list])
            d_res = np.abs(db(c[(fine[1], last)][key]) - db(c[(fine[0], last)][key]))
            d_ext = np.abs(db(lin) - db(quad)) if quad is not None else 0 * d_res
            d_run = np.abs(db(lin) - db(lin_prev))
            ext[key] = dict(value=lin, d_res=d_res, d_ext=d_ext, d_run=d_run,
                            uncertainty=np.maximum(d_res, d_ext) + d_run)
        ce = {k: ext[k]["value"] for k in ext}
        fig = figures_of(ce, th)
        fig_unc = {}
        for name in fig:
            vals = [figures_of(c[(r, last)], th)[name] for r in fine]
            prev = figures_of({k: extrapolate(res_list, [c[(r, last - 1)][k] for r in res_list])[0] for k in ext}, th)[name]
            quad = {k: extrapolate(res_list, [c[(r, last)][k] for r in res_list])[1] for k in ext}
            d_ext = abs(figures_of(quad, th)[name] - fig[name]) if len(res_list) >= 3 else 0.0
            fig_unc[name] = round(max(abs(vals[1] - vals[0]), d_ext) + abs(fig[name] - prev), 3)
        j = int(np.argmin(np.abs(fs - f)))
        s_lin, s_quad = s11_lin[last]
        s_unc = max(abs(s11[(fine[1], last)][j] - s11[(fine[0], last)][j]),
                    abs(s_quad[j] - s_lin[j]) if s_quad is not None else 0.0) + abs(s_lin[j] - s11_lin[last - 1][0][j])
        entry["extrapolated"] = dict(
            method="first order in the cell size through the two finest resolutions",
            e=pair(ce["e"]), h=pair(ce["h"]), cross=pair(ce["cross"]),
            e_db=np.round(db(ce["e"]), 3).tolist(), h_db=np.round(db(ce["h"]), 3).tolist(),
            cross_db=np.round(db(ce["cross"]), 3).tolist(),
            # per angle, dB: max(change between the two finest, |quadratic - first order|) + run length
            e_uncertainty_db=np.round(ext["e"]["uncertainty"], 3).tolist(),
            h_uncertainty_db=np.round(ext["h"]["uncertainty"], 3).tolist(),
            cross_uncertainty_db=np.round(ext["cross"]["uncertainty"], 3).tolist(),
            **{k: round(v, 3) for k, v in fig.items()},
            **{k + "_uncertainty": v for k, v in fig_unc.items()},
            s11=pair(s_lin[j])[0], s11_db=round(float(db(s_lin[j])), 3),
            s11_phase_deg=round(float(np.degrees(np.angle(s_lin[j]))), 2),
            s11_abs_uncertainty=round(float(s_unc), 6),
        )
        out["frequencies"].append(entry)
    # the domain: the coarsest resolution again with a PML twice as thick (its own cell, the
    # closed surface where it was), the cuts' largest change in front and behind
    pml_path = os.path.join(cache, run_tag(horn, res_list[0], False) + "_pml3.npz")
    if os.path.exists(pml_path):
        thick, thin = np.load(pml_path), runs[res_list[0]][0]
        k = min(len(thick["checkpoints"]), len(thin["checkpoints"])) - 1
        out["pml_check"] = dict(resolution=res_list[0], pml_cm=[PML_CM, 3.0], until=setup["checkpoints"][k],
                                frequencies=[])
        for fi, f in enumerate(pattern_freqs(horn)):
            a, b = cuts(thin, k, fi, th), cuts(thick, k, fi, th)
            row = dict(frequency_ghz=round(f, 4))
            for key in ("e", "h"):
                da, dd = db(a[key]), np.abs(db(a[key]) - db(b[key]))
                row[key + "_front_db"] = round(float(np.max(dd[(th <= 90) & (da > -30)])), 4)
                row[key + "_back_db"] = round(float(np.max(dd[(th > 90) & (da > -60)], initial=0.0)), 4)
            out["pml_check"]["frequencies"].append(row)
    with open(os.path.join(HERE, f"{horn}.json"), "w") as fh:
        json.dump(out, fh, separators=(",", ":"))
    with open(os.path.join(HERE, f"{horn}_cuts.csv"), "w") as fh:
        fh.write(f"# far-field cuts by FDTD of horn '{horn}' ({out['sections_file']}, outer radius "
                 f"{stack['outer_radius']:g} cm), dB against the co-polar boresight, extrapolated to zero cell size "
                 f"from {res_list} cells/cm, with per-angle uncertainty (dB); made with: {command}\n")
        fh.write("frequency_ghz,theta_deg,e_db,e_unc_db,h_db,h_unc_db,cross45_db,cross45_unc_db\n")
        for entry in out["frequencies"]:
            x = entry["extrapolated"]
            for i, t in enumerate(th):
                fh.write(f"{entry['frequency_ghz']},{t:g},{x['e_db'][i]},{x['e_uncertainty_db'][i]},{x['h_db'][i]},"
                         f"{x['h_uncertainty_db'][i]},{x['cross_db'][i]},{x['cross_uncertainty_db'][i]}\n")
    with open(os.path.join(HERE, f"{horn}_s11.csv"), "w") as fh:
        fh.write(f"# S11 of TE11 at port 1 (exp(+j omega t)) by FDTD, horn '{horn}' ({out['sections_file']}), per "
                 "resolution (cells/cm) and run length (Meep time after the pulse), and extrapolated (first order "
                 "through the two finest); made with: " + command + "\n")
        fh.write("frequency_ghz,resolution,until,s11_re,s11_im,s11_db,s11_phase_deg\n")
        rows = [(str(r), checkpoints[k], s11[(r, k)]) for r in res_list for k in range(last + 1)]
        rows += [("extrapolated", checkpoints[last], s11_lin[last][0])]
        for r, t, sv in rows:
            for f, v in zip(fs, sv):
                fh.write(f"{f:.2f},{r},{t:g},{v.real:.6f},{v.imag:.6f},{db(v):.3f},{np.degrees(np.angle(v)):.2f}\n")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--horn", choices=sorted(HORNS))
    parser.add_argument("--res", type=int)
    parser.add_argument("--norm", action="store_true", help="the straight feed-tube run")
    parser.add_argument("--welkap", help="welkap binary: (re)write <horn>_profile.csv from its profile command")
    parser.add_argument("--pml", type=float, help="PML thickness, cm (default 1.5): a run with another one "
                        "is cached apart, for the domain's check")
    parser.add_argument("--tables", action="store_true")
    parser.add_argument("--checkpoints", help="comma-separated Meep times after the pulse (default the horn's)")
    args = parser.parse_args()
    command = "nice /usr/bin/python3 validation/meep-horn/meep_horn.py" + "".join(f" {a}" for a in sys.argv[1:])
    if args.tables:
        for horn in HORNS:
            tables(horn, "nice /usr/bin/python3 validation/meep-horn/meep_horn.py --tables")
        return
    if args.checkpoints:
        HORNS[args.horn]["checkpoints"] = [float(t) for t in args.checkpoints.split(",")]
    if args.welkap:
        snapped_stack(args.horn, args.welkap)
    if args.res:
        os.makedirs(os.path.join(HERE, "cache"), exist_ok=True)
        tag = run_tag(args.horn, args.res, args.norm)
        if args.pml:
            global PML_CM
            PML_CM = args.pml
            tag += f"_pml{args.pml:g}"
        path = os.path.join(HERE, "cache", tag + ".npz")
        simulate(args.horn, args.res, args.norm, path + ".part.npz")
        os.replace(path + ".part.npz", path)


if __name__ == "__main__":
    main()
