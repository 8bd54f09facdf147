"""welkap.analyse and welkap.analyse_cuts: equal, to the last digit, to the
command line's ``analyse`` json for the same horn given as a Profile, a Sections
or (radius, length) arrays; the complex S11 and far fields consistent with the
columns in dB and degrees; bad arguments raise ValueError naming them; a
frequency below the input cutoff is NaN with the command line's warning; the
heavy work runs with the GIL released."""

import json
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import welkap
from conftest import command_line

STEP = ([1.0, 1.5], [2.0, 2.0])  # cm: a 1 cm guide opening to 1.5 cm, TE11 cutoff 8.785 GHz
STEP_CSV = "radius_cm,length_cm\n1.0,2\n1.5,2\n"

COLUMNS = ("frequency_ghz", "return_loss_db", "s11_phase_deg", "directivity_dbi", "cross_polar_db",
           "beamwidth_3db_e_deg", "beamwidth_3db_h_deg", "beamwidth_10db_e_deg", "beamwidth_10db_h_deg",
           "return_loss_error_db", "cross_polar_error_db", "directivity_error_db")

SMALL_HORN = ["--aperture", "20", "--slant", "60", "--band", "9:11", "--units", "mm", "--input-radius", "15",
              "--converter-slots", "2"]


def cli_json(program, folder, *arguments):
    done = command_line(program, "analyse", *arguments, "--format", "json", cwd=folder)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return call()


def assert_rows_equal(found, rows, unit):
    names = COLUMNS + (f"phase_centre_e_{unit}", f"phase_centre_h_{unit}")
    for name in names:
        expected = np.array([np.nan if row[name] is None else row[name] for row in rows])
        np.testing.assert_array_equal(np.atleast_1d(found[name]), expected, err_msg=name)


def test_a_profiled_horn_is_the_command_lines_to_the_digit(welkap_program, tmp_path):
    expected, _ = cli_json(welkap_program, tmp_path, *SMALL_HORN, "--frequency", "9:11:0.5", "--modes", "20")
    horn = welkap.profile(20, 60, band_ghz=(9, 11), units="mm", input_radius=15, converter_slots=2)
    found = quietly(lambda: welkap.analyse(horn, np.arange(9, 11.01, 0.5), modes=20))
    assert_rows_equal(found, expected["rows"], "mm")
    assert found["model"] == expected["model"]
    assert [{**r, "rows_ghz": list(r["rows_ghz"])} for r in found["resonances"]] == expected["resonances"]
    # The Sections and the arrays of the same stack are the same horn.
    for stack in (horn.sections, (horn.sections.radius, horn.sections.length)):
        units = "mm" if isinstance(stack, tuple) else None
        again = quietly(lambda: welkap.analyse(stack, np.arange(9, 11.01, 0.5), modes=20, units=units))
        assert_rows_equal(again, expected["rows"], "mm")
    # The complex S11 gives the return loss and phase columns.
    np.testing.assert_allclose(-20 * np.log10(np.abs(found["s11"])), found["return_loss_db"], rtol=1e-14)
    np.testing.assert_allclose(np.degrees(np.angle(found["s11"])), found["s11_phase_deg"], rtol=1e-14)


def test_scalars_in_give_scalars_out_and_shapes_follow_the_frequencies():
    one = quietly(lambda: welkap.analyse(STEP, 10.0, modes=10))
    assert np.ndim(one["return_loss_db"]) == 0 and isinstance(one["s11"], complex | np.complexfloating)
    grid = quietly(lambda: welkap.analyse(STEP, [[9.5, 10.0], [10.5, 11.0]], modes=10))
    assert grid["directivity_dbi"].shape == (2, 2) and grid["s11"].shape == (2, 2)
    assert grid["return_loss_db"][0, 1] == one["return_loss_db"]


def test_a_row_below_cutoff_is_nan_with_the_command_lines_warning(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    expected, stderr = cli_json(welkap_program, tmp_path, "--sections", "step.csv", "--frequency", "8:11:1",
                                "--modes", "10")
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        found = welkap.analyse(STEP, [8, 9, 10, 11], modes=10)
    assert [str(w.message) for w in seen] == expected["warnings"]
    assert all(w.category is RuntimeWarning for w in seen)
    assert stderr == "".join(f"welkap analyse: warning: {text}\n" for text in expected["warnings"])
    assert np.isnan(found["return_loss_db"][0]) and np.isnan(found["s11"][0])
    assert_rows_equal(found, expected["rows"], "cm")


def test_frequencies_in_a_warning_read_as_written():
    # 8.2 + 0.04 is 8.239999999999998 in binary; a person wrote 8.24.
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        welkap.analyse(STEP, np.append(8.2 + 0.04 * np.arange(3), 9.0), modes=4)
    assert str(seen[0].message).startswith("no figures at 8.2, 8.24 and 8.28 GHz: below the TE11 cutoff of the "
                                           "input guide (radius 1 cm), 8.785 GHz"), str(seen[0].message)


def test_the_resonances_are_the_command_lines(welkap_program, tmp_path):
    cavity = ([1.2, 0.3, 1.2, 0.3, 1.2], [1, 0.05, 2, 0.05, 1])
    (tmp_path / "cavity.csv").write_text("radius_cm,length_cm\n1.2,1\n0.3,0.05\n1.2,2\n0.3,0.05\n1.2,1\n")
    expected, _ = cli_json(welkap_program, tmp_path, "--sections", "cavity.csv", "--frequency", "9.9:10.62:0.02",
                           "--modes", "30")
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        found = welkap.analyse(cavity, np.round(np.arange(9.9, 10.621, 0.02), 12), modes=30)
    assert len(found["resonances"]) == 1
    for ours, theirs in zip(found["resonances"], expected["resonances"]):
        assert ours["frequency_ghz"] == theirs["frequency_ghz"]
        assert ours["width_ghz"] == theirs["width_ghz"]
        assert ours["worst_return_loss_db"] == theirs["worst_return_loss_db"]
        assert list(ours["rows_ghz"]) == theirs["rows_ghz"]
    assert [str(w.message) for w in seen] == expected["warnings"]


def test_cuts_are_the_command_lines(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    expected, _ = cli_json(welkap_program, tmp_path, "--sections", "step.csv", "--frequency", "10",
                           "--theta", "0:90:15", "--modes", "10")
    cuts = quietly(lambda: welkap.analyse_cuts(STEP, 10, np.arange(0, 91, 15), modes=10))
    rows = expected["rows"]
    np.testing.assert_array_equal(cuts["theta_deg"], [row["theta_deg"] for row in rows])
    for name, column in (("e_plane", "e_plane_db"), ("h_plane", "h_plane_db"), ("co_45", "co_45_db"),
                         ("cross_45", "cross_45_db")):
        wanted = np.array([np.nan if row[column] is None else row[column] for row in rows])
        with np.errstate(divide="ignore"):
            level = 20 * np.log10(np.abs(cuts[name]))
        level[np.abs(cuts[name]) < 1e-10] = np.nan  # a null has no level
        np.testing.assert_allclose(level, wanted, rtol=1e-13, atol=1e-13, err_msg=name)
    for name, column in (("e_plane", "e_plane_phase_deg"), ("h_plane", "h_plane_phase_deg")):
        phase = np.degrees(np.unwrap(np.angle(cuts[name])))
        np.testing.assert_allclose(phase, [row[column] for row in rows], rtol=1e-13, atol=1e-12, err_msg=name)
    # Ludwig 3 in the 45° plane from the two principal cuts; 1 on the axis.
    np.testing.assert_allclose(cuts["co_45"], (cuts["e_plane"] + cuts["h_plane"]) / 2, atol=1e-15)
    np.testing.assert_allclose(cuts["cross_45"], (cuts["e_plane"] - cuts["h_plane"]) / 2, atol=1e-15)
    assert abs(cuts["e_plane"][0] - 1) < 1e-14 and abs(cuts["h_plane"][0] - 1) < 1e-14
    assert cuts["model"] == expected["model"]


@pytest.mark.parametrize("call, message", [
    (lambda: welkap.analyse(STEP, -1), "frequency_ghz must be zero or positive and finite, got -1"),
    (lambda: welkap.analyse(STEP, "ten"), "frequency_ghz must be a number or an array of numbers"),
    (lambda: welkap.analyse(STEP, 10, modes=0), "modes must be a whole number from 1 to 400, got 0"),
    (lambda: welkap.analyse(STEP, 10, modes=2.5), "modes must be a whole number from 1 to 400, got 2.5"),
    (lambda: welkap.analyse(STEP, 10, modes="many"), "modes must be a number, got 'many'"),
    (lambda: welkap.analyse("horn.csv", 10),
     "sections_or_profile must be a Profile, a Sections or (radius, length) arrays, got str"),
    (lambda: welkap.analyse(([1.0, 0.0], [2, 2]), 10),
     "sections_or_profile: section 2: radius is zero: a section needs a radius above 0"),
    (lambda: welkap.analyse(([1.0, 1.5], [2]), 10),
     "sections_or_profile: radius and length must be two arrays of one length, at least 1"),
    (lambda: welkap.analyse(STEP, 10, units="ft"), """units must be "mm", "cm" or "in", got 'ft'"""),
    (lambda: welkap.analyse(welkap.Sections(np.array([1.0, 1.5]), np.array([2.0, 2.0]), "cm"), 10, units="in"),
     "units must be left out for a stack in 'cm' (its own unit), got 'in'"),
    (lambda: welkap.analyse(STEP, [5, 6]),
     "frequency_ghz is below the TE11 cutoff of the input guide (radius 1 cm), 8.785 GHz, at every frequency"),
    (lambda: welkap.analyse_cuts(STEP, 5, [0, 10]),
     "frequency_ghz is below the TE11 cutoff of the input guide (radius 1 cm), 8.785 GHz, got 5"),
    (lambda: welkap.analyse_cuts(STEP, [9, 10], [0, 10]), "frequency_ghz must be a number, got [9, 10]"),
    (lambda: welkap.analyse_cuts(STEP, 10, [0, 190]), "theta_deg must be an angle from 0 to 180 degrees, got 190"),
    (lambda: welkap.analyse(STEP, [9, 100], modes=15),
     "modes=15 keeps too few modes for this horn at 100 GHz (frequency_ghz): above 79.8644 GHz the widest "
     "section carries propagating modes that it leaves out, and the field cannot be represented; give modes=20 "
     "or more"),
    (lambda: welkap.analyse(STEP, 2147483648, modes=15),
     "modes=15 keeps too few modes for this horn at 2.14748365e+09 GHz (frequency_ghz): above 79.8644 GHz the widest "
     "section carries propagating modes that it leaves out, and the field cannot be represented; no mode count "
     "up to 400 reaches it"),
    (lambda: welkap.analyse(STEP, 10, threads=-1), "threads must be a whole number from 0 to 1024, got -1"),
])
def test_bad_arguments_name_themselves(call, message):
    with pytest.raises(ValueError) as raised:
        quietly(call)
    assert str(raised.value) == message


def test_the_sweep_runs_without_the_gil():
    horn = quietly(lambda: welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in"))
    done = threading.Event()
    count = 0

    def work():
        quietly(lambda: welkap.analyse(horn, [9.6, 10.0, 10.4], modes=100))
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    while not done.is_set():  # runs only while the analysis has let go of the GIL
        count += 1
    worker.join()
    assert count > 10_000


def test_every_row_carries_its_truncation_error():
    """The change of each figure from N/2 to N: zero for a bare guide, whose
    truncation changes nothing; above the tolerance for a step at N = 10, with
    the command line's warning naming the rows."""
    bare = quietly(lambda: welkap.analyse(([1.3], [4.0]), [9.0, 10.0, 11.0], modes=20))
    for name in ("return_loss_error_db", "cross_polar_error_db", "directivity_error_db"):
        np.testing.assert_array_equal(bare[name], 0.0)
    assert bare["model"]["coarse_modes"] == 10
    with pytest.warns(RuntimeWarning, match="not converged in the mode count: the figures change by more than "
                                            r"0\.1 dB from N = 5 to 10 at 9 to 11 GHz"):
        step = welkap.analyse(STEP, [9.0, 10.0, 11.0], modes=10)
    assert (step["return_loss_error_db"] > 0.1).all()


def test_a_horn_that_does_not_fit_in_memory_is_a_memory_error(tmp_path):
    """Under an address-space limit a stack of 10^4 sections is refused before
    any work, naming the memory and the mode count that fits; nothing aborts."""
    script = tmp_path / "memory.py"
    script.write_text(
        "import resource, welkap\n"
        "resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))\n"
        "stack = ([1.0, 1.3] * 5000, [0.1] * 10000)\n"
        "try:\n"
        "    welkap.analyse(stack, [10.0] * 15, modes=140)\n"
        "except MemoryError as error:\n"
        "    print('MemoryError', error)\n")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("MemoryError modes=140 needs "), done.stdout
    assert "for each frequency at once), more than the " in done.stdout
    assert done.stdout.rstrip().endswith("modes fit"), done.stdout
