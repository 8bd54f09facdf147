#!/usr/bin/env python3
"""The feed figures and the exchange files against references of their own.

argv[1] is the test writer (write_feed.cpp), argv[2] the welkap program.
- A pure TE11 open guide: the closed-form pattern E ∝ (1 + (β/k) cos θ) J1(u)/u,
  H ∝ (β/k + cos θ) J1′(u)/(1 − (u/x′11)²), u = ka sin θ, integrated by scipy's
  adaptive quadrature, against the figures of the full-wave pattern.
- The aperture model: its J0(x0 ρ) aperture field with the quadratic phase,
  transformed here by Gauss-Legendre quadrature and integrated by scipy.
- The README horn at 10 GHz: the command line's json cuts (FE, FH), the Ludwig-3
  field built from them on a φ grid and integrated over θ and φ numerically
  (no φ integral done by hand), against the figures, the command line's
  `analyse --f-over-d` as well.
- The GRASP cut file read by a reader written here from the format's
  description, against the same json cuts; the command line's --cut and
  --touchstone write the files read, byte for byte.
- The Touchstone files read by a reader written here from the format's
  description and by scikit-rf, against the command line's sweep and the
  properties every lossless reciprocal network has.
"""
import cmath
import json
import math
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import skrf
from scipy import integrate, optimize, special
from scipy.interpolate import CubicSpline

WRITER, WELKAP = sys.argv[1], sys.argv[2]
X11 = special.jnp_zeros(1, 1)[0]  # first zero of J1'
X0 = special.jn_zeros(0, 1)[0]  # first zero of J0
C_CM_GHZ = 29.9792458
README_HORN = ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"]
MODES = "80"  # for the writer and the command line alike; the checks compare like with like
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message)


def close(name, got, want, tol):
    check(abs(got - want) <= tol, f"{name}: got {got!r}, want {want!r} (tolerance {tol})")


def run_json(args):
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def quad(f, a, b, points=None):
    value, _ = integrate.quad(f, a, b, points=points, limit=1000, epsabs=0.0, epsrel=1e-10)
    return value


def cquad(f, a, b, points=None):
    return complex(quad(lambda t: f(t).real, a, b, points), quad(lambda t: f(t).imag, a, b, points))


def bor1_figures(fe, fh, theta0, k, co_nulls=()):
    """Kildal's BOR1 efficiencies from the E- and H-plane functions by adaptive
    quadrature in θ; fe, fh complex functions of θ."""
    co = lambda t: 0.5 * (fe(t) + fh(t))
    xp = lambda t: 0.5 * (fe(t) - fh(t))
    power = lambda t: (abs(fe(t)) ** 2 + abs(fh(t)) ** 2) * math.sin(t)
    inside = quad(power, 0.0, theta0)
    total = inside + quad(power, theta0, math.pi)
    co_power = quad(lambda t: abs(co(t)) ** 2 * math.sin(t), 0.0, theta0)
    xp_power = quad(lambda t: abs(xp(t)) ** 2 * math.sin(t), 0.0, theta0)
    points = [n for n in co_nulls if 0.0 < n < theta0] or None
    amplitude = quad(lambda t: abs(co(t)) * math.tan(0.5 * t), 0.0, theta0, points)

    def phase(kd):
        b = cquad(lambda t: co(t) * cmath.exp(1j * kd * math.cos(t)) * math.tan(0.5 * t), 0.0, theta0)
        return abs(b) ** 2 / amplitude**2

    # The best focus: a scan over ±4 main-peak widths by the trapezoid rule on a
    # fine grid, then a bounded search on the adaptive quadrature.
    width = 2 * math.pi / (1 - math.cos(theta0))
    grid = np.linspace(0.0, theta0, 2001)
    co_grid = np.array([co(t) for t in grid]) * np.tan(0.5 * grid)
    rough = lambda kd: abs(integrate.trapezoid(co_grid * np.exp(1j * kd * np.cos(grid)), grid))
    scan = np.linspace(-4 * width, 4 * width, 161)
    best = scan[int(np.argmax([rough(kd) for kd in scan]))]
    step = scan[1] - scan[0]
    found = optimize.minimize_scalar(lambda kd: -phase(kd), bounds=(best - step, best + step),
                                     method="bounded", options={"xatol": 1e-9})
    cot2 = 1.0 / math.tan(0.5 * theta0) ** 2
    figures = {
        "spillover": inside / total,
        "cross_polar": co_power / (co_power + xp_power),
        "taper": 2 * cot2 * amplitude**2 / co_power,
        "phase": -found.fun,
        "kd": found.x,
    }
    figures["aperture"] = (figures["spillover"] * figures["cross_polar"] * figures["taper"]
                           * figures["phase"])
    space_loss = 20 * math.log10(0.5 * (1 + math.cos(theta0)))
    ref = abs(fe(0.0))
    figures["edge_taper_e_db"] = 20 * math.log10(abs(fe(theta0)) / ref) + space_loss
    figures["edge_taper_h_db"] = 20 * math.log10(abs(fh(theta0)) / ref) + space_loss
    figures["edge_taper_45_db"] = 20 * math.log10(abs(co(theta0)) / ref) + space_loss
    figures["pattern_directivity_dbi"] = 10 * math.log10(4 * ref**2 / total)
    return figures


def compare(label, got, want, k, tol=1e-8, db_tol=1e-7, kd_tol=1e-4, real_pattern=False):
    for key in ("spillover", "cross_polar", "taper", "phase", "aperture"):
        close(f"{label} {key}", got[key], want[key], tol)
    for key in ("edge_taper_e_db", "edge_taper_h_db", "edge_taper_45_db",
                "pattern_directivity_dbi"):
        close(f"{label} {key}", got[key], want[key], db_tol)
    # The efficiency is flat at its peak: its place is known to about √tol. A real
    # pattern's efficiency is even in d: two foci, ±d, are equally good.
    kd = k * got["phase_centre"]
    close(f"{label} phase centre k·d", abs(kd) if real_pattern else kd,
          abs(want["kd"]) if real_pattern else want["kd"], kd_tol)
    check(got["quadrature_change"] < 1e-8,
          f"{label}: the quadrature did not settle ({got['quadrature_change']})")


def te11_guide():
    """The open guide: full-wave figures of a uniform guide of radius 1 cm against
    the closed form, for ka near cutoff to several lobes, cones inside the main
    beam and beyond the E-plane null (where the phase efficiency falls)."""
    cones = [20.0, 45.0, 64.0, 90.0, 120.0]
    for ka in (2.5, 4.0, 6.5):
        got = run_json([WRITER, "guide", repr(ka)] + [repr(c) for c in cones])
        beta = math.sqrt(ka**2 - X11**2) / ka  # β/k

        def fe(t):
            u = ka * math.sin(t)
            return (1 + beta * math.cos(t)) * (0.5 if u < 1e-8 else special.jv(1, u) / u)

        def fh(t):
            u = ka * math.sin(t)
            g = 1 - (u / X11) ** 2
            ratio = ((X11**2 - 1) * special.jv(1, X11) / (2 * X11) if abs(g) < 1e-9
                     else special.jvp(1, u) / g)
            return (beta + math.cos(t)) * ratio

        # |CO| has kinks where CO changes sign: located by the closed form's roots.
        grid = np.linspace(1e-6, math.pi - 1e-6, 4001)
        co_values = [0.5 * (fe(t) + fh(t)) for t in grid]
        nulls = [optimize.brentq(lambda t: fe(t) + fh(t), grid[i], grid[i + 1])
                 for i in range(len(grid) - 1) if co_values[i] * co_values[i + 1] < 0]
        for cone, figures in zip(cones, got):
            want = bor1_figures(fe, fh, math.radians(cone), ka, nulls)
            compare(f"TE11 guide ka {ka} at {cone} deg", figures, want, ka, real_pattern=True)


def aperture_model():
    """The aperture model of the README horn at 10 GHz and of a wide-beam horn:
    E(θ) = (1 + cos θ)/2 · F(ka sin θ, S)/F(0, S), F(u, S) = ∫0^1 J0(x0 ρ) J0(u ρ)
    exp(−j2πSρ²) ρ dρ."""
    rho, weight = special.roots_legendre(400)
    rho, weight = 0.5 * (rho + 1), 0.5 * weight
    for a, r, unit, ghz in ((2.927, 7.259, "in", 10.0), (1.3386, 3.4905, "cm", 11.68)):
        per_cm = {"in": 2.54, "cm": 1.0}[unit]
        wavelength = C_CM_GHZ / ghz / per_cm
        k, s = 2 * math.pi / wavelength, a * a / (2 * wavelength * r)
        aperture_weight = weight * rho * special.j0(X0 * rho) * np.exp(-2j * math.pi * s * rho**2)
        f0 = np.sum(aperture_weight)

        def e(t):
            f = np.sum(aperture_weight * special.j0(k * a * math.sin(t) * rho))
            return 0.5 * (1 + math.cos(t)) * f / f0

        cones = [25.0, 64.01076641616699]
        got = run_json([WRITER, "model", repr(a), repr(r), unit, repr(ghz)] + [repr(c) for c in cones])
        for cone, figures in zip(cones, got):
            want = bor1_figures(e, e, math.radians(cone), k)
            compare(f"aperture model a {a} {unit} at {cone} deg", figures, want, k, tol=1e-7,
                    db_tol=1e-6)
            close("aperture model cross-polar efficiency", figures["cross_polar"], 1.0, 1e-15)


def json_cuts(sections, ghz, step):
    cut = run_json([WELKAP, "analyse", "--sections", str(sections), "--units", "in",
                    "--modes", MODES, "--frequency", repr(ghz), "--theta", f"0:180:{step}",
                    "--format", "json"])

    def field(row, plane):
        level = row[f"{plane}_plane_db"]
        if level is None:
            return 0j
        return 10 ** (level / 20) * cmath.exp(1j * math.radians(row[f"{plane}_plane_phase_deg"]))

    theta = np.array([row["theta_deg"] for row in cut["rows"]])
    fe = np.array([field(row, "e") for row in cut["rows"]])
    fh = np.array([field(row, "h") for row in cut["rows"]])
    return cut, theta, fe, fh


def readme_horn_2d(folder, sections):
    """The README horn's figures against a 2-D quadrature of the command line's cuts."""
    ghz, f_over_d = 10.0, 1.2
    got = run_json([WRITER, "horn", str(sections), MODES, repr(ghz), repr(f_over_d), "0.5",
                    str(folder)])
    _, theta_deg, fe, fh = json_cuts(sections, ghz, 0.1)
    theta = np.radians(theta_deg)
    spline_e, spline_h = CubicSpline(theta, fe), CubicSpline(theta, fh)
    phi = np.linspace(0, 2 * math.pi, 73)[:-1]  # the trapezoid rule in φ
    dphi = 2 * math.pi / phi.size
    cos2, sin2, sincos = np.cos(phi) ** 2, np.sin(phi) ** 2, np.sin(phi) * np.cos(phi)

    def ludwig3(t):
        e, h = complex(spline_e(t)), complex(spline_h(t))
        return e * cos2 + h * sin2, (e - h) * sincos

    def power(t):  # ∫ (|co|² + |cross|²) dφ
        co, cross = ludwig3(t)
        return float(np.sum(np.abs(co) ** 2 + np.abs(cross) ** 2) * dphi)

    def co_bor1(t):  # the φ average of the co-polar field
        return complex(np.sum(ludwig3(t)[0]) * dphi / (2 * math.pi))

    theta0 = 2 * math.atan(1 / (4 * f_over_d))
    knots = list(theta[(theta > 0) & (theta < theta0)])
    outer = list(theta[(theta > theta0) & (theta < math.pi)])
    sq = lambda f, a, b, p: integrate.quad(f, a, b, points=p, limit=4000, epsabs=0, epsrel=1e-11)[0]
    inside = sq(lambda t: power(t) * math.sin(t), 0, theta0, knots[::50])
    total = inside + sq(lambda t: power(t) * math.sin(t), theta0, math.pi, outer[::50])
    co_power = 2 * math.pi * sq(lambda t: abs(co_bor1(t)) ** 2 * math.sin(t), 0, theta0, knots[::50])
    amplitude = sq(lambda t: abs(co_bor1(t)) * math.tan(t / 2), 0, theta0, knots[::50])
    k = 2 * math.pi * ghz / (C_CM_GHZ / 2.54)  # per inch
    cot2 = 1 / math.tan(theta0 / 2) ** 2

    def aperture_integral(d):  # ∫∫ co e^{jkd cos θ} tan(θ/2) dφ dθ
        f = lambda t: np.sum(ludwig3(t)[0]) * dphi * cmath.exp(1j * k * d * math.cos(t)) * math.tan(t / 2)
        return complex(sq(lambda t: f(t).real, 0, theta0, knots[::50]),
                       sq(lambda t: f(t).imag, 0, theta0, knots[::50]))

    def aperture_efficiency(d):
        return cot2 / math.pi * abs(aperture_integral(d)) ** 2 / total

    width = 2 * math.pi / (k * (1 - math.cos(theta0)))
    start = got["full_wave"]["phase_centre_45"]
    scan = np.linspace(start - 2 * width, start + 2 * width, 41)
    best = scan[int(np.argmax([aperture_efficiency(d) for d in scan]))]
    step = scan[1] - scan[0]
    found = optimize.minimize_scalar(lambda d: -aperture_efficiency(d),
                                     bounds=(best - step, best + step), method="bounded",
                                     options={"xatol": 1e-7})
    want = {
        "spillover": inside / total,
        "cross_polar": co_power / inside,
        "taper": 2 * cot2 * (2 * math.pi) * amplitude**2 / co_power,
        "aperture": -found.fun,
    }
    want["phase"] = want["aperture"] / (want["spillover"] * want["cross_polar"] * want["taper"])
    figures = got["full_wave"]
    for key, value in want.items():
        close(f"README horn 2-D {key}", figures[key], value, 1e-6)
    # The command line's figures of the same horn are these too.
    row = run_json([WELKAP, "analyse", "--sections", str(sections), "--units", "in", "--modes", MODES,
                    "--frequency", repr(ghz), "--f-over-d", repr(f_over_d), "--format", "json"])["rows"][0]
    for key, value in want.items():
        close(f"README horn 2-D {key}, command line", row[f"{key}_efficiency"], value, 1e-6)
    close("README horn 2-D phase centre, command line", row["feed_phase_centre_in"], found.x, 1e-3)
    close("README horn 2-D phase centre", figures["phase_centre"], found.x, 1e-3)
    space_loss = 20 * math.log10(0.5 * (1 + math.cos(theta0)))
    for plane, spline in (("e", spline_e), ("h", spline_h)):
        close(f"README horn edge taper {plane}", figures[f"edge_taper_{plane}_db"],
              20 * math.log10(abs(complex(spline(theta0)))) + space_loss, 1e-4)
    close("README horn edge taper 45",
          figures["edge_taper_45_db"],
          20 * math.log10(abs(0.5 * complex(spline_e(theta0) + spline_h(theta0)))) + space_loss,
          1e-4)
    return got


def read_cut(path):
    """A GRASP cut file as its description gives it: per cut a text line, the line
    V_INI V_INC V_NUM C ICOMP ICUT NCOMP, then V_NUM lines of NCOMP complex
    components, each as its real and imaginary part."""
    lines = Path(path).read_text().splitlines()
    cuts, i = [], 0
    while i < len(lines):
        text = lines[i]
        head = lines[i + 1].split()
        v_ini, v_inc, v_num, c = float(head[0]), float(head[1]), int(head[2]), float(head[3])
        icomp, icut, ncomp = int(head[4]), int(head[5]), int(head[6])
        rows = [[float(x) for x in line.split()] for line in lines[i + 2:i + 2 + v_num]]
        check(all(len(r) == 2 * ncomp for r in rows), "a cut row without 2·NCOMP numbers")
        values = np.array([[complex(r[2 * n], r[2 * n + 1]) for n in range(ncomp)] for r in rows])
        cuts.append({"text": text, "v_ini": v_ini, "v_inc": v_inc, "c": c, "icomp": icomp,
                     "icut": icut, "values": values})
        i += 2 + v_num
    return cuts


def cut_file(folder, sections, directivity_dbi):
    cuts = read_cut(folder / "horn.cut")
    check(len(cuts) == 6, f"six cuts expected (three per frequency), got {len(cuts)}")
    check([c["c"] for c in cuts] == [0.0, 45.0, 90.0] * 2, "the cuts are at phi 0, 45, 90")
    check(all(c["icomp"] == 3 and c["icut"] == 1 for c in cuts), "ICOMP 3 and ICUT 1")
    check(all("10 GHz" in c["text"] for c in cuts[:3]) and all("11 GHz" in c["text"] for c in cuts[3:]),
          "each cut's text line names its frequency")
    check(all("matched aperture" in c["text"] for c in cuts), "the text line gives the assumptions")
    _, theta_deg, fe, fh = json_cuts(sections, 10.0, 0.1)
    expected = {0.0: (fe, 0 * fe), 45.0: (0.5 * (fe + fh), 0.5 * (fe - fh)), 90.0: (fh, 0 * fh)}
    for cut in cuts[:3]:
        values = cut["values"]
        angles = cut["v_ini"] + cut["v_inc"] * np.arange(len(values))
        close("cut starts at -180", angles[0], -180.0, 0.0)
        close("cut ends at 180", angles[-1], 180.0, 1e-9)
        boresight = values[np.argmin(np.abs(angles))][0]
        close("|co(0)|^2 is the directivity", abs(boresight) ** 2, 10 ** (directivity_dbi / 10),
              1e-9 * 10 ** (directivity_dbi / 10))
        co_want, cross_want = expected[cut["c"]]
        for n, angle in enumerate(angles):
            j = int(round(abs(angle) / 0.1))
            close(f"cut phi {cut['c']} theta {angle} co", abs(values[n][0] / boresight - co_want[j]),
                  0.0, 1e-9)
            close(f"cut phi {cut['c']} theta {angle} cross",
                  abs(values[n][1] / boresight - cross_want[j]), 0.0, 1e-9)


def read_touchstone(path):
    """A Touchstone 2.0 file as the format describes it: '!' comments, [Version]
    first, the option line '# unit parameter format R z', keywords in brackets,
    [Reference] values on its line or the following ones, [Network Data] rows of a
    frequency and its N x N matrix (row by row; for two ports in the order
    [Two-Port Data Order] names), [End] last."""
    keywords, comments, option, reference, data = {}, [], None, [], []
    section, first = None, True
    for raw in Path(path).read_text().splitlines():
        line, bang, comment = raw.partition("!")
        if bang:
            comments.append(comment.strip())
        line = line.strip()
        if not line:
            continue
        if first:
            check(line.lower().startswith("[version]"), "[Version] is the first keyword")
            first = False
        if line.startswith("["):
            key, _, rest = line[1:].partition("]")
            section = key.strip().lower()
            keywords[section] = rest.split()
            if section == "reference":
                reference.extend(float(x) for x in rest.split())
            continue
        if line.startswith("#"):
            check("version" in keywords and option is None,
                  "the option line follows [Version], once")
            option = line[1:].lower().split()
            continue
        if section == "reference":
            reference.extend(float(x) for x in line.split())
        elif section == "network data":
            data.extend(float(x) for x in line.split())
        else:
            check(False, f"unexpected line {raw!r}")
    check(keywords.get("version") == ["2.0"], "version 2.0")
    check("end" in keywords and section == "end", "[End] closes the file")
    ports = int(keywords["number of ports"][0])
    check(option[:3] == ["ghz", "s", "ri"] and option[3] == "r", f"option line {option}")
    check(len(reference) == ports, "one reference impedance per port")
    width = 1 + 2 * ports * ports
    check(len(data) % width == 0, "whole network data rows")
    rows = np.array(data).reshape(-1, width)
    check(len(rows) == int(keywords["number of frequencies"][0]), "[Number of Frequencies]")
    s = (rows[:, 1::2] + 1j * rows[:, 2::2]).reshape(-1, ports, ports)
    if ports == 2 and keywords["two-port data order"] == ["21_12"]:
        s = s.transpose(0, 2, 1)
    names = {}
    for c in comments:
        if c.startswith("Port["):
            index, _, name = c[5:].partition("] =")
            names[int(index)] = name.strip()
    return {"f_ghz": rows[:, 0], "s": s, "reference": reference, "comments": comments,
            "names": [names.get(p + 1) for p in range(ports)]}


def touchstone_files(folder, sections, port_names):
    s1p = read_touchstone(folder / "horn.s1p")
    sweep = run_json([WELKAP, "analyse", "--sections", str(sections), "--units", "in", "--modes",
                      MODES, "--frequency", "8.2:12.2:0.5", "--format", "json"])
    want = np.array([10 ** (-r["return_loss_db"] / 20) * cmath.exp(1j * math.radians(r["s11_phase_deg"]))
                     for r in sweep["rows"]])
    check(np.allclose(s1p["f_ghz"], [r["frequency_ghz"] for r in sweep["rows"]], rtol=0, atol=1e-12),
          "the .s1p frequencies are the sweep's, increasing")
    check(np.max(np.abs(s1p["s"][:, 0, 0] - want)) < 1e-12, "the .s1p S11 is the sweep's")
    check(s1p["reference"] == [1.0], "reference 1 ohm")
    check(any("power-normalised" in c for c in s1p["comments"]), "the waves are defined")
    check(s1p["names"] == ["TE11 of the input guide"], "the port is named")

    ports = len(port_names)
    modal = read_touchstone(folder / f"horn.s{ports}p")
    check(modal["names"] == port_names, "each port's mode named")
    s = modal["s"]
    for n, f in enumerate(modal["f_ghz"]):
        j = int(np.argmin(np.abs(s1p["f_ghz"] - f)))
        close(f"modal S11 at {f} GHz is the TE11 analysis's", abs(s[n, 0, 0] - s1p["s"][j, 0, 0]),
              0.0, 1e-9)
        close(f"modal network at {f} GHz reciprocal", np.max(np.abs(s[n] - s[n].T)), 0.0, 1e-9)
        gram = s[n].conj().T @ s[n]
        if n == 0:  # every propagating mode is a port at the lowest frequency
            close("lossless at the lowest frequency", np.max(np.abs(gram - np.eye(ports))), 0.0, 1e-9)
        else:  # above, power may leave by modes that are no ports
            check(np.all(np.diag(gram).real <= 1 + 1e-9), f"no port gains power at {f} GHz")

    for name, mine in (("horn.s1p", s1p), (f"horn.s{ports}p", modal)):
        network = skrf.Network(str(folder / name))
        close(f"scikit-rf reads {name}: frequencies", np.max(np.abs(network.f - 1e9 * mine["f_ghz"])),
              0.0, 1e-3)
        close(f"scikit-rf reads {name}: S", np.max(np.abs(network.s - mine["s"])), 0.0, 1e-15)
        close(f"scikit-rf reads {name}: z0", np.max(np.abs(network.z0 - 1.0)), 0.0, 0.0)
        if network.port_names is not None:
            check(list(network.port_names) == mine["names"], f"scikit-rf port names of {name}")


def main():
    te11_guide()
    aperture_model()
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        sections = folder / "horn.csv"
        subprocess.run([WELKAP, "profile", *README_HORN, "--sections", str(sections)], check=True,
                       capture_output=True)
        got = readme_horn_2d(folder, sections)
        directivity = run_json([WELKAP, "analyse", "--sections", str(sections), "--units", "in",
                                "--modes", MODES, "--frequency", "10", "--theta", "0",
                                "--format", "json"])["figures"]["directivity_dbi"]
        cut_file(folder, sections, directivity)
        touchstone_files(folder, sections, got["port_names"])
        # The command line writes the same files, byte for byte.
        cli = folder / "cli"
        cli.mkdir()
        for args in (["--frequency", "10:11:1", "--cut", str(cli / "horn.cut")],
                     ["--frequency", "8.2:12.2:0.5", "--touchstone", str(cli / "horn.s1p")]):
            subprocess.run([WELKAP, "analyse", "--sections", str(sections), "--units", "in", "--modes", MODES,
                            *args], check=True, capture_output=True)
        for name in ("horn.cut", "horn.s1p"):
            check((cli / name).read_bytes() == (folder / name).read_bytes(),
                  f"the command line's {name} is the one read above")
    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        sys.exit(1)
    print("feed figures and exchange files: every check passed")


if __name__ == "__main__":
    main()
