"""Arguments: numpy broadcasting, scalars in and out, and the ValueError for each
bad argument, naming it (a TypeError too for a type the argument never takes),
with at most 80 characters of the value."""

import warnings

import numpy as np
import pytest

import welkap

HORN = dict(aperture_radius=7.435, slant_radius=18.439, frequency_ghz=10.0)


def results(value):
    """The arrays of a result: a tuple, a dict (nested dicts included) or one array."""
    if isinstance(value, tuple):
        return [np.asarray(v) for v in value]
    if isinstance(value, dict):
        found = []
        for v in value.values():
            found += results(v) if isinstance(v, (dict, tuple)) else [np.asarray(v)]
        return found
    return [np.asarray(value)]


CALLS = {
    "design": lambda x, y, z: welkap.design(10.0 + x, 20.0 + y, 0.5 + z),
    "gain": lambda x, y, z: welkap.gain(7.0 + x, 18.0 + y, 10.0 + z),
    "pattern": lambda x, y, z: welkap.pattern(7.0 + x, 18.0 + y, 10.0, 5.0 + z),
    "pattern_figures": lambda x, y, z: welkap.pattern_figures(7.0 + x, 18.0 + y, 10.0 + z),
    "feed": lambda x, y, z: welkap.feed(7.0 + x, 18.0 + y, 10.0, f_over_d=0.4 + z),
    "size_for_edge_taper": lambda x, y, z: welkap.size_for_edge_taper(-11.0, 0.4 + x, 10.0 + y, 0.5 + z),
}

# (x, y, z offsets, broadcast shape)
SHAPES = [
    (0.0, 0.0, 0.0, ()),
    (np.zeros(3), 0.0, 0.0, (3,)),
    (np.zeros((2, 1)), np.zeros(3), 0.0, (2, 3)),
    (np.zeros((2, 1, 1)), np.zeros((1, 3, 1)), np.zeros(4), (2, 3, 4)),
    (np.zeros(0), 0.0, 0.0, (0,)),
    (np.array([0.0, 0.1]), np.array([[0.0], [0.2]]), 0.0, (2, 2)),
]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("name", sorted(CALLS))
@pytest.mark.parametrize("x, y, z, shape", SHAPES)
def test_arguments_broadcast_and_scalars_give_scalars(name, x, y, z, shape):
    for array in results(CALLS[name](x, y, z)):
        assert array.shape == shape
    if shape == ():
        value = CALLS[name](x, y, z)
        scalars = value if isinstance(value, tuple) else (value,)
        if isinstance(value, dict):
            scalars = [value["s"], value["gain_dbi"]]
        for scalar in scalars:
            assert np.isscalar(scalar)


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_dtypes_and_broadcast_values_match_their_rows():
    aperture, slant = welkap.design([[9.0], [11.0]], 20.0, [0.25, 0.5, 0.75])
    assert aperture.dtype == np.float32 and slant.dtype == np.float32
    assert aperture[1, 2] == welkap.design(11.0, 20.0, 0.75)[0]
    field = welkap.pattern(7.0, 18.0, [[9.0], [11.0]], [0.0, 10.0, 20.0])
    assert field.dtype == np.complex128
    assert field[1, 2] == welkap.pattern(7.0, 18.0, 11.0, 20.0)
    assert welkap.gain([5.0, 6.0], 25, [[10], [12]])[0].shape == (2, 2)  # lists are arrays
    feed = welkap.feed([7.0, 8.0], 18.0, 10.0)
    assert feed["waist_radius_cm"].dtype == np.float64
    assert feed["gain_dbi"][1] == welkap.feed(8.0, 18.0, 10.0)["gain_dbi"]


def test_results_do_not_depend_on_the_memory_layout_of_the_arguments():
    f = np.linspace(8, 12, 24).reshape(4, 6)
    strided = welkap.gain(5.0, 25.0, f.T)
    copied = welkap.gain(5.0, 25.0, np.ascontiguousarray(f.T))
    for a, b in zip(strided, copied):
        np.testing.assert_array_equal(a, b)
    np.testing.assert_array_equal(welkap.gain(5.0, 25.0, f[:, ::2])[0], welkap.gain(5.0, 25.0, f[:, ::2].copy())[0])


BAD = [
    # (function, arguments, message)
    (welkap.design, dict(frequency_ghz=0.0, gain_db=20, s=0.5), "frequency_ghz must be positive and finite, got 0"),
    (welkap.design, dict(frequency_ghz=[10, np.nan], gain_db=20, s=0.5), "frequency_ghz must be positive and finite, got nan"),
    (welkap.design, dict(frequency_ghz=1e39, gain_db=20, s=0.5), "frequency_ghz must be positive and finite in single precision"),
    (welkap.design, dict(frequency_ghz=10, gain_db=np.inf, s=0.5), "gain_db must be finite, got inf"),
    (welkap.design, dict(frequency_ghz=10, gain_db=20, s=-0.1), "s must be zero or positive and finite, got -0.1"),
    (welkap.design, dict(frequency_ghz=10, gain_db=20, s=0.5, units="m"), """units must be "mm", "cm" or "in", got 'm'"""),
    (welkap.design, dict(frequency_ghz="ten", gain_db=20, s=0.5), "frequency_ghz must be a number"),
    (welkap.design, dict(frequency_ghz=[1, 2], gain_db=[1, 2, 3], s=0.5), "the shapes of frequency_ghz (2,), gain_db (3,), s () do not broadcast"),
    (welkap.gain, dict(aperture_radius=-2, slant_radius=10, frequency_ghz=10), "aperture_radius must be positive and finite, got -2"),
    (welkap.gain, dict(aperture_radius=2, slant_radius=0, frequency_ghz=10), "slant_radius must be positive and finite, got 0"),
    (welkap.gain, dict(aperture_radius=2, slant_radius=10, frequency_ghz=-1), "frequency_ghz must be zero or positive and finite, got -1"),
    (welkap.gain, dict(aperture_radius=1e-50, slant_radius=10, frequency_ghz=10), "aperture_radius must be positive and finite in single precision, got 1e-50"),
    (welkap.pattern, dict(**HORN, theta_deg=180.5), "theta_deg must be an angle from 0 to 180 degrees, got 180.5"),
    (welkap.pattern, dict(**HORN, theta_deg=-1), "theta_deg must be an angle from 0 to 180 degrees, got -1"),
    (welkap.pattern, dict(aperture_radius=7, slant_radius=18, frequency_ghz=0, theta_deg=0), "frequency_ghz must be positive and finite, got 0"),
    (welkap.pattern, dict(aperture_radius=7, slant_radius=np.inf, frequency_ghz=10, theta_deg=0), "slant_radius must be positive and finite, got inf"),
    (welkap.pattern_figures, dict(**HORN, levels_db=(3, 0)), "levels_db must hold positive finite levels, got 0"),
    (welkap.pattern_figures, dict(**HORN, levels_db=("three",)), "levels_db must hold positive finite levels, got 'three'"),
    (welkap.pattern_figures, dict(**HORN, units="inch"), """units must be "mm", "cm" or "in", got 'inch'"""),
    (welkap.feed, dict(**HORN, f_over_d=0), "f_over_d must be positive and finite, got 0"),
    (welkap.feed, dict(aperture_radius=500, slant_radius=18, frequency_ghz=10),
     "aperture_radius must be at most 159.2 wavelengths (477.135 cm at 10 GHz) for the pattern, got 500"),
    (welkap.pattern, dict(aperture_radius=[5, 500], slant_radius=18, frequency_ghz=10, theta_deg=0),
     "aperture_radius must be at most 159.2 wavelengths"),
    (welkap.pattern_figures, dict(aperture_radius=20, slant_radius=18, frequency_ghz=300, units="in"),
     "aperture_radius must be at most 159.2 wavelengths (6.262 in at 300 GHz) for the pattern, got 20"),
    (welkap.feed, dict(aperture_radius=0, slant_radius=18, frequency_ghz=10), "aperture_radius must be positive and finite, got 0"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=0, f_over_d=0.4, frequency_ghz=12, s=0.5), "edge_taper_db must be negative and finite, got 0"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=-0.4, frequency_ghz=12, s=0.5), "f_over_d must be positive and finite, got -0.4"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=0.4, frequency_ghz=12, s=0), "s must be positive and finite, got 0"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=0.4, frequency_ghz=np.nan, s=0.5), "frequency_ghz must be positive and finite, got nan"),
    # Lengths no horn has, and sized horns held to the limits of a horn given.
    (welkap.gain, dict(aperture_radius=2e4, slant_radius=1e5, frequency_ghz=10),
     "aperture_radius must be at most 100 m (10000 cm): no horn is longer, got 20000"),
    (welkap.pattern, dict(aperture_radius=7, slant_radius=1e-5, frequency_ghz=10, theta_deg=0, units="mm"),
     "slant_radius must be at least 1 µm (0.001 mm): no horn is smaller, got 1e-05"),
    (welkap.feed, dict(aperture_radius=[2, 4000], slant_radius=1e4, frequency_ghz=0.01, units="in"),
     "aperture_radius must be at most 100 m (3937.01 in): no horn is longer, got 4000"),
    (welkap.profile, dict(aperture_radius=2.927, slant_radius=7.259, band_ghz=(8.2, 12.2), units="in",
                          input_length=1e300),
     "input_length must be at most 100 m (3937.01 in): no horn is longer, got 1e+300"),
    (welkap.profile, dict(aperture_radius=2.927, slant_radius=7.259, band_ghz=(8.2, 12.2), units="in",
                          first_depth=5), "first_depth must be at most 1 (design wavelengths, 1.18 in)"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=0.4, frequency_ghz=1e300, s=0.2),
     "frequency_ghz must be at most 1.464e+05 GHz at that edge taper, f/D and S: above it the horn sized is "
     "smaller than 1 µm (0.0001 cm), got 1e+300"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=1e200, frequency_ghz=12, s=0.2),
     "f_over_d must size a horn of at most 159.2 wavelengths in radius"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=[0.4, 1000], frequency_ghz=12, s=0.2),
     "(it sizes one of 1234), got 1000"),
    (welkap.size_for_edge_taper, dict(edge_taper_db=-11, f_over_d=0.4, frequency_ghz=12, s=1e-300),
     "s must size a slant radius of at most 100 m (10000 cm)"),
]


@pytest.mark.parametrize("function, arguments, message", BAD,
                         ids=[f"{f.__name__}-{m.split(' ')[0]}-{i}" for i, (f, _, m) in enumerate(BAD)])
def test_bad_arguments_raise_value_error_naming_them(function, arguments, message):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no warning comes before the error
        with pytest.raises(ValueError) as raised:
            function(**arguments)
    assert message in str(raised.value)


# A value of a type the argument never takes: an error that is a TypeError (and,
# like every bad argument, a ValueError) naming the argument and what it takes,
# never pybind11's words or an AttributeError from deep inside.
PROFILED = welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")
TINY_SEARCH = dict(band_ghz=(8.2, 12.2), units="in", starts=1, max_evaluations=1, search_modes=4, modes=6,
                   finish_evaluations=0, check_frequencies=2, frequencies=2)
TINY_STUDY = dict(band_ghz=(8.2, 12.2), sigma=0.001, samples=2, modes=4, frequencies=2)
TYPE_FAULTS = [
    (lambda: welkap.optimise(2.927, 7.259, **dict(TINY_SEARCH, units=None)), 'units must be "mm", "cm" or "in", got None'),
    (lambda: welkap.optimise(2.927, 7.259, **dict(TINY_SEARCH, units=5)), 'units must be "mm", "cm" or "in", got 5'),
    (lambda: welkap.design(10, 20, 0.5, units=5), 'units must be "mm", "cm" or "in", got 5'),
    (lambda: welkap.gain(7, 18, 10, units=b"cm"), """units must be "mm", "cm" or "in", got b'cm'"""),
    (lambda: welkap.feed(7, 18, 10, units=["cm"]), """units must be "mm", "cm" or "in", got ['cm']"""),
    (lambda: welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units=None), 'units must be "mm", "cm" or "in"'),
    (lambda: welkap.analyse((np.ones(2), np.ones(2)), 10, units=2.54), 'units must be "mm", "cm" or "in", got 2.54'),
    (lambda: welkap.optimise(2.927, 7.259, **dict(TINY_SEARCH, client=5)),
     "client must be a dask.distributed.Client (or None for the local cores), got 5"),
    (lambda: welkap.tolerance(PROFILED, client="tcp://scheduler:8786", **TINY_STUDY),
     "client must be a dask.distributed.Client (or None for the local cores), got 'tcp://scheduler:8786'"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(TINY_SEARCH, vary=5)), "vary must name parameters from converter"),
    (lambda: welkap.tolerance(5, **TINY_STUDY), "sections must be a Sections, a Profile, a sections file or "
                                                "(radius, length)"),
    (lambda: welkap.read_sections(None), "path must be a file's name (str or os.PathLike), got None"),
    (lambda: welkap.analyse(None, 10), "sections_or_profile must be a Profile, a Sections or (radius, length)"),
]


@pytest.mark.parametrize("call, message", TYPE_FAULTS, ids=[m.split(" ")[0] + f"-{i}" for i, (_, m) in enumerate(TYPE_FAULTS)])
def test_a_type_never_taken_is_a_type_error_naming_the_argument(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert isinstance(raised.value, ValueError)
    assert str(raised.value).startswith(message), str(raised.value)


@pytest.mark.parametrize("call, message", [
    (lambda: welkap.tolerance((1.4, 0), **TINY_STUDY),
     "sections must be a Sections, a Profile, a sections file or (radius, length), two arrays of one value per "
     "section, got (1.4, 0)"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(2)), **TINY_STUDY), "two arrays of one value per section"),
])
def test_a_stack_that_is_no_stack_names_what_it_takes(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert message in str(raised.value)


@pytest.mark.parametrize("call", [
    lambda value: welkap.design(10, 20, 0.5, units=value),
    lambda value: welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), shape=value),
    lambda value: welkap.profile(value, 7.259, band_ghz=(8.2, 12.2)),
    lambda value: welkap.pattern_figures(7, 18, 10, levels_db=(value,)),
    lambda value: welkap.optimise(2.927, 7.259, **dict(TINY_SEARCH, vary=[value])),
    lambda value: welkap.read_sections(value + ".txt"),
])
def test_a_message_shows_at_most_80_characters_of_a_value(call):
    with pytest.raises(ValueError) as raised:
        call("a" * 1_000_000 + "\0")
    text = str(raised.value)
    assert len(text) < 300, text[:300]
    assert "a" * 61 not in text and "\0" not in text


def test_a_nul_byte_in_a_csv_is_shown_not_the_end_of_the_message(tmp_path):
    stack = tmp_path / "nul.csv"
    stack.write_bytes(b"radius_cm,length_cm\n1,0\n1\0x," + b"7" * 200 + b"\n")
    with pytest.raises(ValueError) as raised:
        welkap.read_sections(stack)
    assert str(raised.value).endswith(':3: radius is not a number: "1\\x00x"'), str(raised.value)
    stack.write_bytes(b"radius_cm,length_cm\n1,0\n1," + b"7" * 200 + b"x\n")
    with pytest.raises(ValueError) as raised:
        welkap.read_sections(stack)
    assert str(raised.value).endswith(': length is not a number: "' + "7" * 60 + '…" (201 bytes)')
