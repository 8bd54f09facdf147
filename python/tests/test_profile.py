"""welkap.profile, read_sections and the profile chart: the arrays, figures and
settings equal, to the last digit, to the command line's json; bad arguments raise
ValueError naming them; each warning once; the section files and the DXF read back
by readers of their own (the standard library's csv, ezdxf); the chart's artists
where the profile puts them."""

import json
import math
import os
import subprocess
import sys
import warnings
from pathlib import Path

import ezdxf
import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pytest  # noqa: E402
from matplotlib.patches import Polygon, Rectangle  # noqa: E402

import welkap  # noqa: E402
from conftest import command_line  # noqa: E402
from welkap import plot  # noqa: E402

WORKED = dict(aperture_radius=2.927, slant_radius=7.259, band_ghz=(8.2, 12.2), units="in")

# (command-line options, the same as keywords)
CASES = {
    "worked horn": (["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"], WORKED),
    "sine in mm": (["--aperture", "74", "--slant", "184", "--band", "8:12", "--units", "mm", "--shape", "sine",
                    "--power", "1.5", "--mix", "0.7", "--length", "150", "--pitch", "3.5", "--slot-ratio", "0.75",
                    "--converter-slots", "4", "--first-depth", "0.45", "--input-length", "10", "--wall", "5"],
                   dict(aperture_radius=74, slant_radius=184, band_ghz=(8, 12), units="mm", shape="sine",
                        power=1.5, mix=0.7, length=150, pitch=3.5, slot_ratio=0.75, converter_slots=4,
                        first_depth=0.45, input_length=10, wall=5)),
    "designed in cm": (["--frequency", "10", "--gain", "20", "--s", "0.5", "--band", "8.2:12.2",
                        "--design-frequency", "10", "--input-radius", "1.5", "--shape", "exponential"],
                       dict(frequency_ghz=10, gain_db=20, s=0.5, band_ghz=(8.2, 12.2), design_frequency_ghz=10,
                            input_radius=1.5, shape="exponential")),
    "every freedom beyond the rules": (
        ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in", "--shape", "spline",
         "--knots", "0.2:0.1,0.6:0.7", "--length", "5.6", "--balance-frequency", "11", "--body-taper", "smooth",
         "--body-end-depth", "0.26", "--converter-slot-ratio", "0.75", "--stepped-slots", "2", "--step-width", "0.3",
         "--step-depth", "0.7", "--depth-range", "0.2:0.59"],
        dict(WORKED, shape="spline", knots=[(0.2, 0.1), (0.6, 0.7)], length=5.6, balance_frequency_ghz=11,
             body_taper="smooth", body_end_depth=0.26, converter_slot_ratio=0.75, stepped_slots=2, step_width=0.3,
             step_depth=0.7, depth_range=(0.2, 0.59))),
    "knots evenly spaced, body depths through knots in cm": (
        ["--aperture", "7.435", "--slant", "18.44", "--band", "8.2:12.2", "--shape", "spline", "--knots",
         "0.2,0.5,0.9", "--body-taper", "knots", "--body-depths", "0.33,0.3,0.27,0.255"],
        dict(aperture_radius=7.435, slant_radius=18.44, band_ghz=(8.2, 12.2), shape="spline", knots=[0.2, 0.5, 0.9],
             body_taper="knots", body_depths=[0.33, 0.3, 0.27, 0.255])),
}

LENGTH_COLUMNS = ("z", "slot_width", "ridge_width", "ridge_radius", "slot_depth", "slot_radius")


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return call()


@pytest.mark.parametrize("name", sorted(CASES))
def test_profile_is_the_command_lines_to_the_digit(welkap_program, tmp_path, name):
    options, keywords = CASES[name]
    done = command_line(welkap_program, "profile", *options, "--format", "json", "--write-sections", "horn.csv",
                        "--svg", "horn.svg", "--dxf", "cli.dxf", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    found = quietly(lambda: welkap.profile(**keywords))
    u = expected["units"]
    assert found.units == u
    rows = expected["rows"]
    assert found.period.dtype == np.int64 and list(found.period) == [row["period"] for row in rows]
    for column in LENGTH_COLUMNS:
        values = getattr(found, column)
        assert values.dtype == np.float64
        assert list(values) == [row[f"{column}_{u}"] for row in rows], column
    assert list(found.role) == [row["role"] for row in rows]
    assert list(found.columns) == list(rows[0])  # the command line's names, in its order
    assert found.figures == expected["figures"]
    assert found.settings == expected["settings"]
    assert found.designed == expected["designed"]
    assert found.warnings == expected["warnings"]

    # The files: the stack (read back by the standard library), the same SVG, the same DXF.
    with open(tmp_path / "horn.csv", newline="") as handle:
        table = list(__import__("csv").reader(handle))
    assert table[0] == [f"radius_{u}", f"length_{u}"]
    assert [float(r) for r, _ in table[1:]] == list(found.sections.radius)
    assert [float(l) for _, l in table[1:]] == list(found.sections.length)
    assert (tmp_path / "horn.svg").read_text() == found.svg
    found.to_dxf(tmp_path / "python.dxf")
    assert (tmp_path / "python.dxf").read_bytes() == (tmp_path / "cli.dxf").read_bytes()


def expected_outline(radius, length, wall):
    """The half-section stated again: the input bore from the input face, a wall's
    thickness behind the end of the input guide (port 1 at z = 0, the face behind
    it where the guide is shorter), then the stepped inner wall (a section of
    length 0 draws nothing, equal neighbours draw as one), then the outer wall at
    the largest radius plus the wall, back to the face."""
    face = min(0.0, length[0] - wall)
    runs = [[radius[0], length[0] - face]]
    for r, l in zip(radius[1:], length[1:]):
        if l == 0:
            continue
        if runs[-1][0] == r:
            runs[-1][1] += l
        else:
            runs.append([r, l])
    points, z = [], face
    for r, l in runs:
        points.append((z, r))
        z += l
        points.append((z, r))
    outer = max(r for r, _ in runs) + wall
    return points + [(z, outer), (face, outer)], z


@pytest.mark.parametrize("units, insunits, per_inch", [("mm", 4, 25.4), ("cm", 5, 2.54), ("in", 1, 1.0)])
@pytest.mark.parametrize("input_length", [0.0, 0.4])
def test_dxf_is_one_closed_polyline_of_the_stack(tmp_path, units, insunits, per_inch, input_length):
    found = welkap.profile(2.927 * per_inch, 7.259 * per_inch, band_ghz=(8.2, 12.2), units=units,
                           input_length=input_length * per_inch)
    path = tmp_path / "horn.dxf"
    found.to_dxf(path)
    assert [p.name for p in tmp_path.iterdir()] == ["horn.dxf"]  # no temporary file left
    document = ezdxf.readfile(path)
    auditor = document.audit()
    assert not auditor.has_errors and not auditor.has_fixes, [e.message for e in auditor.errors + auditor.fixes]
    assert document.header["$INSUNITS"] == insunits
    entities = list(document.modelspace())
    assert sorted(e.dxftype() for e in entities) == ["LINE", "LWPOLYLINE", "TEXT"]
    (polyline,) = [e for e in entities if e.dxftype() == "LWPOLYLINE"]
    (axis,) = [e for e in entities if e.dxftype() == "LINE"]
    assert polyline.closed and polyline.dxf.layer == "HORN" and axis.dxf.layer == "AXIS"
    outline, length = expected_outline(found.sections.radius, found.sections.length, found.wall)
    vertices = list(polyline.get_points("xy"))
    assert len(vertices) == len(outline) == 2 * (2 * len(found.period) + 1) + 2
    for got, want in zip(vertices, outline):
        assert math.isclose(got[0], want[0], rel_tol=1e-13, abs_tol=1e-13)
        assert math.isclose(got[1], want[1], rel_tol=1e-13)
    face = min(0.0, input_length * per_inch - found.wall)
    assert math.isclose(axis.dxf.start[0], face, rel_tol=1e-13) and axis.dxf.start[1] == 0.0
    assert math.isclose(axis.dxf.end[0], length, rel_tol=1e-13)
    # The outline the chart draws is the DXF's.
    assert np.allclose(np.column_stack(found.outline), outline, rtol=1e-15, atol=0)


def test_files_are_whole_or_absent(tmp_path):
    found = welkap.profile(**WORKED)
    (tmp_path / "kept.dxf").write_text("old\n")
    with pytest.raises(OSError):
        found.to_dxf(tmp_path / "missing" / "horn.dxf")
    found.to_svg(tmp_path / "horn.svg")
    found.sections.to_file(tmp_path / "horn.json")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["horn.json", "horn.svg", "kept.dxf"]
    assert (tmp_path / "horn.svg").read_text() == found.svg
    mode = (tmp_path / "horn.svg").stat().st_mode & 0o777
    umask = os.umask(0)
    os.umask(umask)
    assert mode == 0o666 & ~umask  # a new file's permissions, not the temporary file's 0600


def test_sections_read_back_exactly(tmp_path):
    found = welkap.profile(**WORKED, input_length=0.25)
    for name in ("horn.csv", "horn.json"):
        found.sections.to_file(tmp_path / name)
        read = welkap.read_sections(tmp_path / name)
        assert read.units == "in"
        np.testing.assert_array_equal(read.radius, found.sections.radius)
        np.testing.assert_array_equal(read.length, found.sections.length)
    assert found.sections.length[0] == 0.25 and found.sections.radius[-1] == 2.927


@pytest.mark.parametrize("name, text, message", [
    ("horn.csv", "radius_cm,length_cm\n1,2\n0,1\n", "horn.csv:3: radius is zero: a section needs a radius above 0"),
    ("horn.csv", "1,2\n", 'horn.csv:1: no header: expected radius_<u>,length_<u> with u = mm, cm or in, found "1,2"'),
    ("horn.csv", "radius_cm,length_mm\n1,2\n", "horn.csv:1: mixed units: radius in cm, length in mm"),
    ("horn.csv", "radius_in,length_in\n1,-2\n", "horn.csv:2: length is negative: -2"),
    ("horn.json", '{"units": "cm",\n "sections": [[1, 2],\n  [1, "x"]]}',
     "horn.json:3: section 2: expected [radius, length], two numbers"),
    ("horn.json", '{"units": "ft", "sections": [[1, 2]]}',
     'horn.json:1: "units" must be "mm", "cm" or "in", found "ft"'),
    ("horn.txt", "radius_cm,length_cm\n1,2\n", "horn.txt: a sections file's name ends in .csv or .json, got '.txt'"),
])
def test_bad_sections_files_name_the_file_the_line_and_the_fault(tmp_path, name, text, message):
    (tmp_path / name).write_text(text)
    with pytest.raises(ValueError) as raised:
        welkap.read_sections(tmp_path / name)
    assert str(raised.value) == f"{tmp_path}/{message}"


def test_sections_are_read_from_a_file_or_a_pipe_and_no_more_than_a_limit(tmp_path):
    # A name linked to a device would be read without end: refused before reading.
    (tmp_path / "zero.csv").symlink_to("/dev/zero")
    with pytest.raises(ValueError, match="zero.csv: a device or a socket, not a file"):
        welkap.read_sections(tmp_path / "zero.csv")
    # A file, sparse, one byte beyond the limit; a pipe that brings as much.
    with open(tmp_path / "large.csv", "wb") as handle:
        handle.truncate((64 << 20) + 1)
    with pytest.raises(ValueError, match="large.csv: more than 64 MiB of text"):
        welkap.read_sections(tmp_path / "large.csv")
    welkap.profile(**WORKED).sections.to_file(tmp_path / "horn.csv")
    os.mkfifo(tmp_path / "piped.csv")
    feeder = subprocess.Popen(["cp", str(tmp_path / "horn.csv"), str(tmp_path / "piped.csv")])
    piped = welkap.read_sections(tmp_path / "piped.csv")
    feeder.wait(timeout=60)
    assert np.array_equal(piped.radius, welkap.read_sections(tmp_path / "horn.csv").radius)


def test_sections_beyond_the_lengths_a_horn_has_are_refused(tmp_path):
    (tmp_path / "horn.csv").write_text("radius_cm,length_cm\n1,2\n1e300,1\n")
    with pytest.raises(ValueError, match=r"horn.csv:3: radius 1e\+300 cm must be at most 100 m \(10000 cm\)"):
        welkap.read_sections(tmp_path / "horn.csv")
    with pytest.raises(ValueError, match=r"section 2: length 1e\+06 in must be at most 100 m \(3937.01 in\)"):
        welkap.analyse((np.array([1.0, 2.0]), np.array([1.0, 1e6])), 10.0, units="in")


BAD = [
    (dict(WORKED, band_ghz=(12.2, 8.2)), "band_ghz runs downwards: its lower end must not exceed its upper end, "
                                         "got (12.2, 8.2)"),
    (dict(WORKED, band_ghz=8.2), "band_ghz must be (f_min, f_max), two frequencies in GHz, got 8.2"),
    (dict(WORKED, band_ghz=(0, 12)), "band_ghz must be positive and finite, got 0"),
    (dict(WORKED, aperture_radius=-1), "aperture_radius must be positive and finite, got -1"),
    (dict(WORKED, slant_radius=2), "slant_radius must be longer than the aperture radius 2.927 in: no cone has a "
                                   "slant length shorter than its radius, got 2"),
    (dict(band_ghz=(8.2, 12.2), aperture_radius=2.927),
     "aperture_radius and slant_radius are needed (or frequency_ghz, gain_db and s to design the horn)"),
    (dict(WORKED, s=0.5), "aperture_radius cannot be given with frequency_ghz, gain_db and s (they design the horn)"),
    (dict(band_ghz=(8.2, 12.2), frequency_ghz=10, gain_db=20), "s is needed to design the horn"),
    (dict(band_ghz=(8.2, 12.2), frequency_ghz=10, gain_db=20, s=10),
     "s gives no horn: the gain-loss fit gives no realisable aperture radius and slant radius at this S, got 10"),
    (dict(WORKED, input_radius=3), "input_radius must be below the aperture radius 2.927 in"),
    (dict(WORKED, aperture_radius=0.5), "input_radius must be below the aperture radius 0.5 in: the profile would "
                                        "not widen towards the aperture, got the default 0.5634 in (k_c·a_i = 3)"),
    (dict(WORKED, shape="Sine"),
     "shape must be linear, sine, tangent, polynomial, exponential, gaussian or spline, got 'Sine'"),
    (dict(WORKED, shape=3), "shape must be linear, sine"),
    (dict(WORKED, power=2), "power is for the sine, tangent and polynomial shapes, not linear, got 2"),
    (dict(WORKED, shape="tangent", mix=1.5), "mix must be from 0 to 1, got 1.5"),
    (dict(WORKED, length=4), "length is for the non-linear shapes"),
    (dict(WORKED, pitch=0.9), "pitch must be below half the shortest wavelength, λ_min/2 = 0.4837 in (built as "
                              "0.894 in): the corrugations' stop band at 12.2 GHz, got 0.9"),
    (dict(WORKED, band_ghz=(1, 20)), "pitch must be below half the shortest wavelength, λ_min/2 = 0.2951 in (built "
                                     "as 0.3439 in): the corrugations' stop band at 20 GHz, got the default "
                                     "0.3299 in (λ_c/8)"),
    (dict(WORKED, pitch="0.1"), "pitch must be a number, got '0.1'"),
    (dict(WORKED, pitch=np.array([0.1, 0.2])), "pitch must be a number"),
    (dict(WORKED, slot_ratio=0.99), "slot_ratio must be from 0.5 to 0.95, got 0.99"),
    (dict(WORKED, converter_slots=2.5), "converter_slots must be a whole number from 0 to 100000, got 2.5"),
    (dict(WORKED, converter_slots=-1), "converter_slots must be zero or positive and finite, got -1"),
    (dict(WORKED, first_depth=0), "first_depth must be positive and finite, got 0"),
    (dict(WORKED, input_length=np.nan), "input_length must be zero or positive and finite, got nan"),
    (dict(WORKED, min_width=0.05), "min_width is wider than the ridge of period 1"),
    (dict(WORKED, wall=0), "wall must be positive and finite, got 0"),
    (dict(WORKED, units="ft"), """units must be "mm", "cm" or "in", got 'ft'"""),
    (dict(WORKED, shape="spline"), "knots must be given for the spline shape"),
    (dict(WORKED, knots=[0.5]), "knots are for the spline shape, not linear, got [0.5]"),
    (dict(WORKED, shape="spline", knots=[0.5, (0.6, 0.7)]),
     "knots must be a sequence of shares of the widening, or of (z/L, share) pairs"),
    (dict(WORKED, shape="spline", knots=[0.6, 0.5]),
     "knots must reach shares of the widening from 0 to 1, none below the one before"),
    (dict(WORKED, body_taper="steep"), "body_taper must be balanced, linear, smooth, knots or slots, got 'steep'"),
    (dict(WORKED, body_taper="slots", body_depths=[0.3]),
     "body_depths must be one per body slot for the slots body taper, 31 (the periods after the converter's 5), "
     "got [0.3]"),
    (dict(WORKED, body_taper="linear", converter_slots=1, first_depth=0.9),
     "body_start_depth makes the slot of period 2 0.9 λ_c deep, outside the depth range 0.125 to 0.6 λ_c, got the "
     "default 0.9 (the converter's last depth)"),
    (dict(WORKED, balance_frequency_ghz=4), "balance_frequency_ghz makes the slot of period 6 0.7798 λ_c deep"),
    (dict(WORKED, stepped_slots=2.5), "stepped_slots must be a whole number from 0 to 100000, got 2.5"),
    (dict(WORKED, stepped_slots=1, step_width=1), "step_width must lie strictly between 0 and 1, got 1"),
    (dict(WORKED, depth_range=0.3), "depth_range must be (least, most), two depths in wavelengths, got 0.3"),
]


@pytest.mark.parametrize("arguments, message", BAD, ids=[m.split(" ")[0] + f"-{i}" for i, (_, m) in enumerate(BAD)])
def test_bad_arguments_raise_value_error_naming_them(arguments, message):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no warning before the error
        with pytest.raises(ValueError) as raised:
            welkap.profile(**arguments)
    assert str(raised.value).startswith(message), str(raised.value)


def test_spline_and_body_knots_are_scipys_monotone_cubic():
    """The ridges of a spline horn and the depths of a body through knots against
    scipy's PCHIP through the same knots (an independent implementation of the
    same interpolant)."""
    from scipy.interpolate import PchipInterpolator

    knots = [(0.15, 0.05), (0.4, 0.5), (0.55, 0.52), (0.8, 0.95)]
    depths = [0.34, 0.29, 0.3, 0.26, 0.255]
    found = welkap.profile(**WORKED, shape="spline", knots=knots, body_taper="knots", body_depths=depths)
    a_i, a_o = found.figures["input_radius_in"], 2.927
    n = len(found.period)
    s, f = zip(*([(0.0, 0.0)] + knots + [(1.0, 1.0)]))
    ridges = a_i + (a_o - a_i) * PchipInterpolator(s, f)(found.period / n)
    assert np.allclose(found.ridge_radius, ridges, rtol=1e-14, atol=0)
    assert np.all(np.diff(found.ridge_radius) >= 0)
    body = found.role == "body"
    t = np.linspace(0.0, 1.0, body.sum())
    wavelength = found.figures["wavelength_in"]
    expected = PchipInterpolator(np.linspace(0.0, 1.0, len(depths)), depths)(t) * wavelength
    assert np.allclose(found.slot_depth[body], expected, rtol=1e-14, atol=0)


def test_stepped_slots_in_the_stack_and_the_dxf(tmp_path):
    """Each stepped slot is its leg and its shelf in the stack, and both corners of
    every step are vertices of the DXF's outline (read back by ezdxf)."""
    found = welkap.profile(**WORKED, stepped_slots=3, step_width=0.4, step_depth=0.6, input_length=0.2)
    assert len(found.sections.radius) == 2 * len(found.period) + 1 + 3
    radius, length = found.sections.radius, found.sections.length
    for j in range(3):
        leg, shelf = 1 + 3 * j, 2 + 3 * j
        assert radius[leg] == found.slot_radius[j]
        assert math.isclose(length[leg] + length[shelf], found.slot_width[j], rel_tol=1e-15)
        assert math.isclose(length[shelf], 0.4 * found.slot_width[j], rel_tol=1e-15)
        tip = found.slot_radius[j] - found.slot_depth[j]
        assert math.isclose(radius[shelf], tip + 0.6 * found.slot_depth[j], rel_tol=1e-15)
    found.to_dxf(tmp_path / "horn.dxf")
    (polyline,) = [e for e in ezdxf.readfile(tmp_path / "horn.dxf").modelspace() if e.dxftype() == "LWPOLYLINE"]
    vertices = list(polyline.get_points("xy"))
    z = np.concatenate([[0.0], np.cumsum(length)])
    for k in range(1, len(radius)):  # the step from section k - 1 to section k, at z[k]
        for r in (radius[k - 1], radius[k]):
            assert any(math.isclose(v[0], z[k], rel_tol=1e-13, abs_tol=1e-13) and math.isclose(v[1], r, rel_tol=1e-13)
                       for v in vertices), (k, z[k], r)
    assert found.settings["stepped_slots"] == 3 and found.settings["step_width"] == 0.4


def test_each_warning_once_as_a_runtime_warning():
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        found = welkap.profile(**dict(WORKED, slot_ratio=0.6, converter_slots=200, design_frequency_ghz=16))
    texts = [str(w.message) for w in seen]
    assert all(w.category is RuntimeWarning and w.filename == __file__ for w in seen)
    assert texts == found.warnings and len(texts) == len(set(texts)) == 4, texts
    assert texts[0] == ("the input guide does not carry TE11 over the whole band: k·a_i = 1.537 at 8.2 GHz is "
                        "not above 1.8412, the TE11 cutoff")  # 3 × 8.2/16, 1.5375 less a rounding
    assert texts[1] == "the design frequency 16 GHz is outside the band 8.2 to 12.2 GHz"
    assert texts[2] == "the slot ratio 0.6 is outside 0.7 to 0.9, where corrugated horns are usually made"
    assert texts[3] == (f"the horn is in effect an open waveguide, not a corrugated horn: its {len(found.period)} "
                        "periods fall short of its 200 converter slots, so that no slot reaches the balanced "
                        "depth; fewer converter slots or a longer horn would help")


def test_designed_horn_is_the_design_tables(recwarn):
    aperture, slant = welkap.design(10, 20, 0.5, units="in")
    found = welkap.profile(frequency_ghz=10, gain_db=20, s=0.5, band_ghz=(8.2, 12.2), units="in")
    assert found.settings["aperture_radius_in"] == float(f"{aperture:.7g}")
    assert found.settings["slant_radius_in"] == float(f"{slant:.7g}")
    assert found.designed == {"frequency_ghz": 10.0, "gain_db": 20.0, "s": 0.5,
                              "sizing": "the dialogue's, in single precision"}
    assert len(recwarn) == 0


def polygon_of(ax):
    (polygon,) = [p for p in ax.patches if isinstance(p, Polygon)]
    return polygon


@pytest.mark.parametrize("input_length", [0.0, 0.5])
def test_chart_draws_the_half_section_to_scale(tmp_path, input_length):
    found = welkap.profile(**WORKED, input_length=input_length)
    fig = plot.plot_profile(found)
    (ax,) = fig.axes
    assert ax.get_aspect() == 1.0
    assert ax.get_xlabel() == "z, along the axis from the throat (in)"
    assert ax.get_ylabel() == "r, from the axis (in)"
    assert "a = 2.927 in, R = 7.259 in, band 8.2 to 12.2 GHz" in ax.get_title()
    # The metal: the drawing's outline with z from the throat, the input guide before it.
    xy = polygon_of(ax).get_xy()
    outline = np.column_stack([found.outline[0] - input_length, found.outline[1]])
    np.testing.assert_allclose(xy[:len(outline)], outline, rtol=0, atol=1e-12)
    # The input face: the back plate makes up what the input guide lacks of the wall.
    assert xy[:, 0].min() == pytest.approx(-max(input_length, found.wall))
    # The converter's slots: one rectangle each, from the ridge-tip profile to the slot's bottom.
    slots = [p for p in ax.patches if isinstance(p, Rectangle) and p.get_width() > 0 and p.axes is ax
             and p is not ax.patch]
    converter = np.flatnonzero(found.role == "converter")
    assert len(slots) == len(converter) == 5
    for patch, j in zip(slots, converter):
        assert patch.get_x() == found.z[j] and patch.get_width() == found.slot_width[j]
        assert patch.get_y() + patch.get_height() == pytest.approx(found.slot_radius[j], rel=1e-15)
        assert patch.get_height() == found.slot_depth[j]
    # The ridge-tip profile the depths hang from: from the throat's radius to the aperture's.
    (tips,) = [line for line in ax.get_lines() if line.get_label() == "ridge-tip profile a(z)"]
    assert (tips.get_xdata()[0], tips.get_ydata()[0]) == (0.0, found.settings["input_radius_in"])
    assert tips.get_xdata()[-1] == pytest.approx(found.figures["length_in"], rel=1e-15)
    assert tips.get_ydata()[-1] == 2.927
    assert any(t.get_text().startswith("mode converter: 5 slots, depth 0.590 to 0.375 in")
               for t in ax.get_legend().get_texts())
    fig.savefig(tmp_path / "profile.png")
    assert (tmp_path / "profile.png").stat().st_size > 20_000


def test_plot_command_draws_the_profile_from_the_csv(welkap_program, tmp_path):
    done = command_line(welkap_program, "profile", *CASES["worked horn"][0], "--format", "csv", "--output",
                        "horn.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    table = welkap.read_csv(tmp_path / "horn.csv")
    found = welkap.profile(**WORKED)
    assert isinstance(table, welkap.ProfileTable) and table.units == "in"
    for name in ("period", *LENGTH_COLUMNS, "role"):
        np.testing.assert_array_equal(getattr(table, name), getattr(found, name))
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=str(Path(welkap.__file__).resolve().parents[1]))
    drawn = subprocess.run([sys.executable, "-m", "welkap.plot", "horn.csv", "-o", "horn.png"], cwd=tmp_path,
                           capture_output=True, text=True, env=environment, timeout=300)
    assert drawn.returncode == 0, drawn.stderr
    assert drawn.stdout == "horn.png: table 1 (profile)\n"
    # From the csv: no input guide, no wall: said under the chart.
    fig = plot.plot_profile(table)
    assert "no input guide and no wall thickness" in fig._supxlabel.get_text().replace("\n", " ")
    xy = polygon_of(fig.axes[0]).get_xy()
    pitch = found.slot_width[0] + found.ridge_width[0]
    bore = found.slot_radius[0] - found.slot_depth[0]
    assert tuple(xy[0]) == (-pitch, bore) and tuple(xy[1]) == (0.0, bore) and tuple(xy[2]) == (0.0, found.slot_radius[0])
