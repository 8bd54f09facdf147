"""welkap.design and welkap.gain against the digits the dialogue prints for the
same inputs: the reports are written by the built program from a scripted
keyboard and read back with welkap.read_report."""

import math
import warnings

import numpy as np
import pytest

import welkap

NEEDS_LARGER_APERTURE = "no beamwidth: beyond the beamwidth tables"


def fixed(value, width, decimals):
    """A value as the dialogue writes it in an Fw.d field: rounded half to even
    from its exact binary value, asterisks when it does not fit."""
    value = float(value)
    if math.isnan(value):
        return " NaN"
    if math.isinf(value):
        return " Infinity" if value > 0 else " -Infinity"
    text = f"{value:.{decimals}f}"
    if float(text) == 0:
        text = text.lstrip("-")
    if len(text) > width and text.lstrip("-").startswith("0."):
        text = text.replace("0.", ".", 1)
    return "*" * width if len(text) > width else text.rjust(width)


def as_printed(value, width, decimals):
    """What read_report gives for a field holding this value."""
    text = fixed(value, width, decimals).strip()
    if text.startswith("*") or text == "NaN":
        return math.nan
    return float(text.replace("Infinity", "inf"))


def assert_printed(report_values, model_values, width, decimals):
    expected = np.array([as_printed(v, width, decimals) for v in np.ravel(model_values)])
    np.testing.assert_array_equal(np.asarray(report_values), expected)


# Answers for two runs (centimetres, ending at a math fault; inches, ending
# normally) whose sweeps hold values exact in binary, so that the program and
# the package receive the same numbers. They cover S = 0 (infinite slant
# length), S beyond 1, lengths too wide for their fields, and an aperture too
# small for the beamwidth tables, which ends the first run.
RUNS = {
    "cm": (["1", "10 20", "0 1.5 0.125", "0 0", "0 0 0", "12.5 80", "0.25 1 0.25",
            "5.08 25.4", "20 2 -0.25"], 3),
    "in": (["2", "10 20", "0.125 1 0.125", "2.927 7.259", "8 12 0.125", "0 0 0",
            "3 10", "4 30 0.5", "0 0 0", "0 0", "0 0 0", "0 0"], 0),
}


@pytest.fixture(params=sorted(RUNS), scope="function")
def dialogue_run(request, run_dialogue):
    answers, status = RUNS[request.param]
    report, returned = run_dialogue(answers)
    assert returned == status
    return request.param, welkap.read_report(report)


def test_design_and_gain_print_the_dialogue_digits(dialogue_run):
    units, tables = dialogue_run
    kinds = [t.kind for t in tables]
    assert "design" in kinds and "analysis" in kinds
    beyond = []
    for table in tables:
        if table.kind == "design":
            assert len(table.s) > 0
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)
                aperture, slant = welkap.design(table.frequency_ghz, table.gain_db, table.s, units=units)
            assert aperture.dtype == np.float32 and slant.dtype == np.float32
            assert_printed(table.aperture_radius, aperture, 7, 3)
            assert_printed(table.slant_radius, slant, 8, 3)
        else:
            assert len(table.frequency_ghz) > 0
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)
                gain_db, bw3, bw10 = welkap.gain(table.aperture_radius, table.slant_radius,
                                                 table.frequency_ghz, units=units)
            assert gain_db.dtype == np.float32
            assert_printed(table.gain_db, gain_db, 7, 2)
            # Above S = 1 the dialogue prints the tables' extrapolation; the
            # package gives no beamwidth there.
            wavelength = welkap.SPEED_OF_LIGHT_CM_GHZ / table.frequency_ghz / {"cm": 1, "in": 2.54}[units]
            s = table.aperture_radius ** 2 / (2 * wavelength * table.slant_radius)
            inside = s <= 0.999
            assert_printed(table.beamwidth_3db_deg[inside], bw3[inside], 7, 1)
            assert_printed(table.beamwidth_10db_deg[inside], bw10[inside], 7, 1)
            assert np.isnan(bw3[s > 1.001]).all() and np.isnan(bw10[s > 1.001]).all()
            beyond.append((s > 1.001).sum())
    assert units == "cm" or sum(beyond) > 0, "the inch run reaches S above 1"


def test_the_row_that_ends_the_dialogue_is_nan_with_a_warning(run_dialogue):
    answers, _ = RUNS["cm"]
    report, status = run_dialogue(answers)
    assert status == 3
    last = welkap.read_report(report)[-1]
    assert last.kind == "analysis" and len(last.frequency_ghz) > 10
    next_frequency = last.frequency_ghz[-1] - 0.25
    with pytest.warns(RuntimeWarning, match=NEEDS_LARGER_APERTURE):
        gain_db, _, bw10 = welkap.gain(5.08, 25.4, next_frequency)
    assert np.isfinite(gain_db) and np.isnan(bw10)


def test_reports_in_the_end_to_end_cases_agree(tmp_path):
    from conftest import E2E_CASES

    report = E2E_CASES / "analysis_inches" / "expected" / "report.txt"
    if not report.is_file():
        pytest.skip("no end-to-end case analysis_inches")
    table = welkap.read_report(report)[2]
    gain_db, bw3, bw10 = welkap.gain(table.aperture_radius, table.slant_radius, table.frequency_ghz,
                                     units="in")
    assert_printed(table.gain_db, gain_db, 7, 2)
    assert_printed(table.beamwidth_3db_deg, bw3, 7, 1)
    assert_printed(table.beamwidth_10db_deg, bw10, 7, 1)


def test_millimetres_follow_the_unit_factor_in_single_precision():
    s = np.arange(1, 9) * 0.125
    aperture_in, slant_in = welkap.design(10, 20, s, units="in")
    aperture_mm, slant_mm = welkap.design(10, 20, s, units="mm")
    factor = np.float32(25.4)
    np.testing.assert_array_equal(aperture_mm, aperture_in * factor)
    np.testing.assert_array_equal(slant_mm, slant_in * factor)

    radius_mm, slant_radius_mm = np.float32(74.35), np.float32(184.39)
    f = np.arange(8, 12.01, 0.25)
    np.testing.assert_array_equal(
        np.array(welkap.gain(radius_mm, slant_radius_mm, f, units="mm")),
        np.array(welkap.gain(radius_mm / factor, slant_radius_mm / factor, f, units="in")))


@pytest.mark.parametrize("call, many", [
    (lambda f: welkap.gain(5.0, 25.0, f), 30_001),
    (lambda f: welkap.design(f, 20.0, 0.5), 30_001),
    (lambda f: (welkap.pattern(5.0, 25.0, f, 10.0),), 5_001),
])
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_long_arrays_split_over_threads_give_the_rows_of_short_calls(call, many):
    frequencies = np.linspace(4.0, 16.0, many)
    whole = call(frequencies)
    pieces = [call(frequencies[i:i + 1000]) for i in range(0, many, 1000)]
    for k, column in enumerate(whole):
        np.testing.assert_array_equal(column, np.concatenate([piece[k] for piece in pieces]))
