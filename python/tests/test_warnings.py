"""Rows the model cannot compute are NaN (or inf where the value is infinite), and
each cause gives one RuntimeWarning per call, however many rows it touches."""

import warnings

import numpy as np
import pytest

import welkap

S_OUTSIDE = "S outside 0 to 1"
FLAT_FRONT = "S = 0: the slant radius is infinite"
BEYOND_TABLES = "no beamwidth above S = 1, where the beamwidth tables end: pattern gives the exact beamwidths"
NO_HORN = "no horn: the gain-loss fit gives no realisable aperture radius and slant radius at this S"
S_MODEL = "S outside 0 to 1: a phase error beyond the horns the model is made for"
ZERO_FREQUENCY = "no gain at zero frequency"
LARGER_APERTURE = "no beamwidth: beyond the beamwidth tables"
UNDER_WAVELENGTH = "aperture radius under one wavelength"
BEYOND_NULL = "the edge taper lies beyond the first null of the pattern at that S: no horn reaches it"
ABOVE_RIM = "the edge taper is above what the spreading to the rim alone gives at that f/D"
NO_10DB_BEAMWIDTH = "the pattern does not fall to -10 dB within 90 deg: no 10 dB beamwidth"
NO_10DB_CENTRE = "the pattern does not fall to -10 dB within 90 deg: no phase centre for the 10 dB beam"


def caught(call):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = call()
    for warning in seen:
        assert warning.category is RuntimeWarning
        assert warning.filename == __file__  # points at the caller's line
    return result, [str(w.message) for w in seen]


def count(texts, cause):
    return sum(cause in text for text in texts)


def test_design_at_s_zero_is_infinite_and_beyond_one_extrapolated():
    (aperture, slant), texts = caught(lambda: welkap.design(10, 20, [0.0, 0.0, 0.5, 1.2, 1.5]))
    assert np.isinf(slant[:2]).all() and np.isfinite(slant[2:]).all()
    assert np.isfinite(aperture).all()
    assert count(texts, FLAT_FRONT) == 1 and count(texts, S_OUTSIDE) == 1 and len(texts) == 2


def test_design_inside_the_model_gives_no_warning():
    _, texts = caught(lambda: welkap.design(10, 20, np.linspace(0.1, 1.0, 50)))
    assert texts == []


def test_gain_rows_without_a_value_are_nan_with_one_warning_per_cause():
    frequencies = np.array([0.0, 0.0, 1.0, 1.5, 10.0, 12.0])
    (gain_db, bw3, bw10), texts = caught(lambda: welkap.gain(5.08, 25.4, frequencies))
    assert np.isnan(gain_db[:2]).all() and np.isnan(bw3[:2]).all() and np.isnan(bw10[:2]).all()
    assert np.isfinite(gain_db[2:]).all()
    assert np.isnan(bw10[2:4]).all() and np.isfinite(bw10[4:]).all()
    assert count(texts, ZERO_FREQUENCY) == 1
    assert count(texts, LARGER_APERTURE) == 1
    assert count(texts, UNDER_WAVELENGTH) == 1


def test_a_million_failing_rows_still_give_one_warning_each():
    frequencies = np.zeros(1_000_000)
    frequencies[::2] = 1.0
    _, texts = caught(lambda: welkap.gain(5.08, 25.4, frequencies))
    assert sorted(texts) == sorted(set(texts)) and count(texts, ZERO_FREQUENCY) == 1


def test_warnings_as_errors_raise_instead_of_returning():
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match=ZERO_FREQUENCY):
            welkap.gain(5.08, 25.4, 0.0)


def test_sizing_that_no_horn_reaches_is_nan_with_a_warning_per_cause():
    tapers = [-11.0, -90.0, -95.0, -0.5, -1.0]
    result, texts = caught(lambda: welkap.size_for_edge_taper(tapers, 0.4, 12.0, 0.1))
    assert count(texts, BEYOND_NULL) == 1 and count(texts, ABOVE_RIM) == 1
    for name, column in result.items():
        if name == "frequency_ghz":
            assert (column == 12.0).all()
        else:
            assert np.isfinite(column[0]) and np.isnan(column[1:]).all(), name


def test_a_pattern_that_never_falls_to_a_level_has_nan_there():
    # An aperture of a third of a wavelength: the pattern stays above −10 dB to 90°.
    figures, texts = caught(lambda: welkap.pattern_figures([1.0, 1.1], 100.0, 10.0, levels_db=(3, 10, 12.5)))
    assert np.isfinite(figures["beamwidth_deg"][3]).all() and np.isnan(figures["beamwidth_deg"][10]).all()
    assert np.isnan(figures["first_sidelobe"]["theta_deg"]).all()
    assert count(texts, UNDER_WAVELENGTH) == 1 and count(texts, NO_10DB_BEAMWIDTH) == 1
    assert count(texts, "no 12.5 dB beamwidth") == 1 and count(texts, "no 3 dB") == 0
    feed, texts = caught(lambda: welkap.feed(1.0, 100.0, 10.0))
    assert np.isnan(feed["phase_centre_10db_cm"]) and np.isfinite(feed["phase_centre_3db_cm"])
    assert count(texts, NO_10DB_CENTRE) == 1 and count(texts, UNDER_WAVELENGTH) == 1


def test_exact_physics_beyond_s_one_is_flagged_as_the_rows_are():
    _, texts = caught(lambda: welkap.pattern(20.0, 10.0, 10.0, [0.0, 1.0]))
    assert count(texts, S_OUTSIDE) == 1
    _, texts = caught(lambda: welkap.feed(7.435, 18.439, 10.0))
    assert texts == []


def test_beamwidths_above_s_one_are_nan_and_the_gain_stays():
    # 15 cm by 30 cm: S = 0.5 at 4 GHz, 1.5 at 12 GHz (the tables gave 16.9 and 2.3 deg there).
    (gain_db, bw3, bw10), texts = caught(lambda: welkap.gain(15.0, 30.0, [4.0, 12.0]))
    assert np.isfinite(gain_db).all()
    assert np.isfinite([bw3[0], bw10[0]]).all() and np.isnan([bw3[1], bw10[1]]).all()
    assert sorted(texts) == sorted([BEYOND_TABLES, S_MODEL])
    # The exact pattern has them.
    with pytest.warns(RuntimeWarning, match=S_MODEL):
        exact = welkap.pattern_figures(15.0, 30.0, 12.0)
    assert np.isfinite(exact["beamwidth_deg"][3]) and exact["beamwidth_deg"][10] > exact["beamwidth_deg"][3]


def test_a_design_that_is_no_horn_is_nan_not_zero():
    (aperture, slant), texts = caught(lambda: welkap.design(10.0, 20.0, [1.0, 2.0, 10.0]))
    assert np.isfinite([aperture[0], slant[0]]).all()
    assert np.isnan(aperture[1:]).all() and np.isnan(slant[1:]).all()
    assert count(texts, NO_HORN) == 1 and count(texts, S_OUTSIDE) == 1 and len(texts) == 2
