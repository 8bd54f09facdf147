"""The double-precision physics through the package, checked against closed forms
and scipy's adaptive quadrature of the same integrals (independent of the model's
own integration), in each unit; and against the command line's json."""

import json
import math

import numpy as np
import pytest
from scipy import integrate, special

import welkap
from conftest import command_line

X0 = special.jn_zeros(0, 1)[0]  # first zero of J0
C_CM_GHZ = 29.9792458
CENTIMETRES = {"mm": 0.1, "cm": 1.0, "in": 2.54}


def wavenumber(frequency_ghz, units):
    return 2 * math.pi * frequency_ghz / (C_CM_GHZ / CENTIMETRES[units])


def aperture_integral(u, s):
    """F(u, S) = ∫₀¹ J0(x0 ρ) J0(u ρ) e^(−j2πSρ²) ρ dρ by adaptive quadrature."""
    def part(trig):
        return integrate.quad(lambda r: special.j0(X0 * r) * special.j0(u * r) * trig(2 * math.pi * s * r * r) * r,
                              0, 1, epsabs=1e-14, epsrel=1e-13, limit=400)[0]
    return part(math.cos) - 1j * part(math.sin)


# One horn, 7.435 cm by 18.439 cm at 10 GHz (S ≈ 0.5), in each unit.
HORNS = [(7.435 / CENTIMETRES[u] , 18.439 / CENTIMETRES[u], 10.0, u) for u in ("mm", "cm", "in")]


@pytest.mark.parametrize("units", ["mm", "cm", "in"])
def test_pattern_of_a_flat_front_is_lommels_closed_form(units):
    a = 7.435 / CENTIMETRES[units]
    theta = np.linspace(0.0, 90.0, 721)
    u = wavenumber(10.0, units) * a * np.sin(np.radians(theta))
    theta, u = theta[np.abs(u - X0) > 1e-6], u[np.abs(u - X0) > 1e-6]
    closed = 0.5 * (1 + np.cos(np.radians(theta))) * X0**2 * special.j0(u) / (X0**2 - u**2)
    field = welkap.pattern(a, 1e13, 10.0, theta, units=units)  # S ≈ 1e-12
    assert np.max(np.abs(field - closed)) < 1e-9


@pytest.mark.parametrize("a, r, f, units", HORNS)
def test_pattern_and_gain_match_adaptive_quadrature(a, r, f, units):
    k = wavenumber(f, units)
    wavelength = 2 * math.pi / k
    s = a * a / (2 * wavelength * r)
    boresight = aperture_integral(0.0, s)
    theta = np.array([0.0, 3.0, 9.5, 17.0, 30.0, 44.0, 61.0, 89.0, 120.0, 180.0])
    expected = np.array([0.5 * (1 + math.cos(math.radians(t))) * aperture_integral(k * a * math.sin(math.radians(t)), s)
                         for t in theta]) / boresight
    np.testing.assert_allclose(welkap.pattern(a, r, f, theta, units=units), expected, rtol=0, atol=1e-9)

    figures = welkap.pattern_figures(a, r, f, levels_db=(3, 10, 20), units=units)
    assert figures["s"] == pytest.approx(s, rel=1e-12)
    gain = 10 * math.log10((k * a) ** 2 * 4 * abs(boresight) ** 2 / special.j1(X0) ** 2)
    assert figures["gain_dbi"] == pytest.approx(gain, abs=1e-8)
    for level, width in figures["beamwidth_deg"].items():
        edge = welkap.pattern(a, r, f, width / 2, units=units)
        assert 20 * math.log10(abs(edge)) == pytest.approx(-level, abs=1e-7)


def test_pattern_gain_agrees_with_the_dialogues_gain():
    gain_db, _, _ = welkap.gain(2.927, 7.259, 10.0, units="in")
    figures = welkap.pattern_figures(2.927, 7.259, 10.0, units="in")
    assert round(figures["gain_dbi"], 2) == pytest.approx(float(gain_db), abs=0.011)


def test_first_sidelobe_is_a_local_maximum_after_the_first_null():
    a, r, f = 7.435, 56.027, 10.0  # S = 0.1: a clear first sidelobe
    lobe = welkap.pattern_figures(a, r, f)["first_sidelobe"]
    theta = lobe["theta_deg"]
    around = np.abs(welkap.pattern(a, r, f, [theta - 0.05, theta, theta + 0.05]))
    assert around[1] > around[0] and around[1] > around[2]
    assert 20 * math.log10(around[1]) == pytest.approx(lobe["level_db"], abs=1e-9)
    before = np.abs(welkap.pattern(a, r, f, np.linspace(0, theta, 400)))
    assert before.min() < around[1]  # a minimum lies between boresight and the lobe


@pytest.mark.parametrize("a, r, f, units", HORNS)
def test_gaussian_beam_fit_follows_its_formulas_and_an_overlap_quadrature(a, r, f, units):
    wavelength = 2 * math.pi / wavenumber(f, units)
    figures = welkap.feed(a, r, f, units=units)
    w = 0.6435 * a
    assert figures[f"waist_radius_{units}"] == pytest.approx(w / math.sqrt(1 + (math.pi * w * w / (wavelength * r)) ** 2), rel=1e-12)
    assert figures[f"waist_offset_{units}"] == pytest.approx(r / (1 + (wavelength * r / (math.pi * w * w)) ** 2), rel=1e-12)
    # The Gaussian's curvature is the front's, so only the amplitudes overlap.
    overlap = integrate.quad(lambda p: special.j0(X0 * p / a) * math.exp(-(p / w) ** 2) * p, 0, a, epsabs=0, epsrel=1e-12)[0]
    field = integrate.quad(lambda p: special.j0(X0 * p / a) ** 2 * p, 0, a, epsabs=0, epsrel=1e-12)[0]
    assert figures["gaussian_coupling"] == pytest.approx(overlap**2 / (field * w * w / 4), rel=1e-7)


def power(a, r, f, units):
    return lambda t: abs(welkap.pattern(a, r, f, math.degrees(t), units=units)) ** 2


@pytest.mark.parametrize("a, r, f, units", HORNS)
def test_reflector_figures_match_quadrature_of_the_pattern(a, r, f, units):
    f_over_d = 0.4
    figures = welkap.feed(a, r, f, f_over_d=f_over_d, units=units)
    theta0 = 2 * math.atan(1 / (4 * f_over_d))
    assert figures["subtended_half_angle_deg"] == pytest.approx(math.degrees(theta0), rel=1e-14)
    p = power(a, r, f, units)
    edge = 10 * math.log10(p(theta0)) + 20 * math.log10((1 + math.cos(theta0)) / 2)
    assert figures["edge_taper_db"] == pytest.approx(edge, abs=1e-9)
    quad = dict(epsabs=0, epsrel=1e-10, limit=400)
    inside = integrate.quad(lambda t: p(t) * math.sin(t), 0, theta0, **quad)[0]
    total = inside + integrate.quad(lambda t: p(t) * math.sin(t), theta0, math.pi, **quad)[0]
    assert figures["spillover_efficiency"] == pytest.approx(inside / total, rel=1e-7)
    amplitude = integrate.quad(lambda t: math.sqrt(p(t)) * math.tan(t / 2), 0, theta0, **quad)[0]
    illumination = (1 / math.tan(theta0 / 2)) ** 2 * (2 / total) * amplitude**2
    assert figures["illumination_efficiency"] == pytest.approx(illumination, rel=1e-7)
    assert figures["taper_efficiency"] == pytest.approx(illumination / (inside / total), rel=1e-7)


@pytest.mark.parametrize("a, r, f, units", HORNS)
def test_phase_centres_are_the_least_squares_fit_of_the_phase(a, r, f, units):
    # The fit on a uniform grid fine enough not to matter is the continuous least
    # squares over θ: d = cov(x, φ) / var(x) with x = k(1 − cos θ), the means taken
    # as integrals over θ (Simpson's rule on a fine grid).
    k = wavenumber(f, units)
    figures = welkap.feed(a, r, f, units=units)
    widths = welkap.pattern_figures(a, r, f, levels_db=(3, 10), units=units)["beamwidth_deg"]
    for level in (3, 10):
        theta = np.radians(np.linspace(0, widths[level] / 2, 4001))
        phase = np.unwrap(np.angle(welkap.pattern(a, r, f, np.degrees(theta), units=units)))
        x = k * (1 - np.cos(theta))

        def mean(y):
            return integrate.simpson(y, x=theta) / theta[-1]

        distance = (mean(x * phase) - mean(x) * mean(phase)) / (mean(x * x) - mean(x) ** 2)
        assert figures[f"phase_centre_{level}db_{units}"] == pytest.approx(distance, rel=1e-8)


def test_phase_centre_goes_to_the_aperture_in_proportion_to_s():
    # A small quadratic phase error moves the far-field phase centre in proportion.
    centres = [welkap.feed(7.435, 7.435**2 / (2 * 2.99792458 * s), 10.0)["phase_centre_10db_cm"]
               for s in (0.1, 0.01, 0.001)]
    assert 0 < centres[2] < centres[1] < centres[0]
    assert centres[2] / centres[1] == pytest.approx(0.1, rel=1e-3)


@pytest.mark.filterwarnings("ignore:aperture radius under one wavelength")
def test_sizing_round_trip_meets_the_edge_taper():
    sized = welkap.size_for_edge_taper(-11.0, 0.4, 12.0, 0.1, units="cm")
    a, r = sized["aperture_radius_cm"], sized["slant_radius_cm"]
    assert a * a / (2 * (C_CM_GHZ / 12.0) * r) == pytest.approx(0.1, rel=1e-12)
    again = welkap.feed(a, r, 12.0, f_over_d=0.4, units="cm")
    assert again["edge_taper_db"] == pytest.approx(-11.0, abs=1e-6)
    for name, value in again.items():
        assert sized[name] == pytest.approx(value, rel=1e-9), name


# The command line's json for the same inputs: pattern and feed to 1e-12.

def json_of(program, *arguments):
    done = command_line(program, *arguments, "--format", "json")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def close(a, b):
    if a is None or b is None:
        return a is None and (b is None or (isinstance(b, float) and math.isnan(b)))
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)


@pytest.mark.parametrize("a, r, f, units", [(7.435, 18.439, 10.0, "cm"), (2.927, 7.259, 8.5, "in"), (74.35, 560.27, 10.0, "mm")])
def test_pattern_matches_the_command_line(welkap_program, subcommand, a, r, f, units):
    subcommand("pattern")
    data = json_of(welkap_program, "pattern", "--aperture", repr(a), "--slant", repr(r), "--frequency", repr(f),
                   "--theta", "0:90:0.25", "--level", "3", "--level", "10", "--units", units)
    figures = welkap.pattern_figures(a, r, f, levels_db=(3, 10), units=units)
    assert close(data["s"], figures["s"]) and close(data["gain_dbi"], figures["gain_dbi"])
    for level in (3, 10):
        assert close(data["beamwidth_deg"][str(level)], figures["beamwidth_deg"][level])
    lobe = figures["first_sidelobe"]
    if lobe is None:
        assert data["first_sidelobe"] is None
    else:
        assert close(data["first_sidelobe"]["level_db"], lobe["level_db"])
        assert close(data["first_sidelobe"]["theta_deg"], lobe["theta_deg"])
    theta = np.array([row["theta_deg"] for row in data["rows"]])
    field = welkap.pattern(a, r, f, theta, units=units)
    power_db = 20 * np.log10(np.abs(field))
    phase_deg = np.degrees(np.unwrap(np.angle(field)))
    for row, p, phase in zip(data["rows"], power_db, phase_deg):
        assert close(row["power_db"], float(p)), row
        assert abs((row["phase_deg"] - phase + 180) % 360 - 180) < 1e-9 * max(1.0, abs(phase)), row


@pytest.mark.parametrize("f_over_d", [None, 0.4])
def test_feed_matches_the_command_line(welkap_program, subcommand, f_over_d):
    subcommand("feed")
    extra = [] if f_over_d is None else ["--f-over-d", repr(f_over_d)]
    data = json_of(welkap_program, "feed", "--aperture", "7.435", "--slant", "18.439", "--frequency", "8:12:1",
                   *extra, "--units", "cm")
    ours = welkap.feed(7.435, 18.439, np.array([row["frequency_ghz"] for row in data["rows"]]), f_over_d=f_over_d)
    assert set(data["rows"][0]) == set(ours)
    for i, row in enumerate(data["rows"]):
        for name, value in row.items():
            assert close(value, float(ours[name][i])), (name, value, ours[name][i])


# At S 0.5 the horn sized is no cone (its slant radius shorter than its aperture
# radius): its lengths and no figure, null in json, NaN here.
@pytest.mark.filterwarnings("ignore:aperture radius under one wavelength", "ignore:slant radius shorter",
                            "ignore:the horn sized")
@pytest.mark.parametrize("s", ["0.1", "0.5"])
def test_sizing_matches_the_command_line(welkap_program, subcommand, s):
    subcommand("feed")
    data = json_of(welkap_program, "feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "12",
                   "--s", s, "--units", "cm")
    ours = welkap.size_for_edge_taper(-11.0, 0.4, 12.0, float(s), units="cm")
    assert np.isnan(ours["gain_dbi"]) == (s == "0.5")
    assert np.isfinite(ours["aperture_radius_cm"]) and np.isfinite(ours["slant_radius_cm"])
    (row,) = data["rows"]
    for name, value in row.items():
        assert close(value, float(ours[name])), (name, value, ours[name])


def caught_texts(*calls):
    import warnings

    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        for call in calls:
            call()
    return {str(w.message) for w in seen}


# Inputs whose rows the model flags, on the command line and in the package.
WARNING_CASES = [
    (["pattern", "--aperture", "1", "--slant", "100", "--frequency", "10", "--theta", "0:90:1"],
     [lambda: welkap.pattern_figures(1.0, 100.0, 10.0), lambda: welkap.pattern(1.0, 100.0, 10.0, np.arange(91.0))]),
    (["pattern", "--aperture", "20", "--slant", "10", "--frequency", "10", "--theta", "0:90:1"],
     [lambda: welkap.pattern_figures(20.0, 10.0, 10.0), lambda: welkap.pattern(20.0, 10.0, 10.0, np.arange(91.0))]),
    (["feed", "--aperture", "1", "--slant", "100", "--frequency", "8:12:1", "--f-over-d", "0.4"],
     [lambda: welkap.feed(1.0, 100.0, np.arange(8.0, 12.5), f_over_d=0.4)]),
    (["gain", "--aperture", "5", "--slant", "25", "--frequency", "0:2:1"],
     [lambda: welkap.gain(5.0, 25.0, [0.0, 1.0, 2.0])]),
    (["design", "--frequency", "10", "--gain", "20", "--s", "0:1.5:0.5", "--units", "in"],
     [lambda: welkap.design(10.0, 20.0, [0.0, 0.5, 1.0, 1.5], units="in")]),
]


@pytest.mark.parametrize("arguments, calls", WARNING_CASES, ids=[" ".join(c[0][:3]) for c in WARNING_CASES])
def test_warnings_are_the_command_lines(welkap_program, subcommand, arguments, calls):
    subcommand(arguments[0])
    data = json_of(welkap_program, *arguments)
    assert data["warnings"], "a case that warns"
    assert caught_texts(*calls) == set(data["warnings"])


@pytest.mark.parametrize("arguments, call", [
    (["design", "--frequency", "10", "--gain", "20", "--s", "0.125:1.5:0.125", "--units", "mm"],
     lambda: welkap.design(10.0, 20.0, np.arange(1, 13) * 0.125, units="mm")),
    (["gain", "--aperture", "2.927", "--slant", "7.259", "--frequency", "2:20:0.25", "--units", "in"],
     lambda: welkap.gain(2.927, 7.259, np.arange(2.0, 20.01, 0.25), units="in")),
])
def test_design_and_gain_csv_digits_are_the_packages(welkap_program, subcommand, arguments, call):
    import warnings

    subcommand(arguments[0])
    done = command_line(welkap_program, *arguments, "--format", "csv")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.strip().splitlines()[1:]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        columns = call()
    assert len(lines) == len(columns[0])
    for line, values in zip(lines, zip(*columns)):
        printed = line.split(",")[1:]
        for text, value in zip(printed, values):
            expected = "" if math.isnan(value) else f"{value:.7g}"
            assert (text == expected) if not expected else float(text) == float(expected), (line, values)
