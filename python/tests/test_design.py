"""welkap.optimise and welkap.tolerance: the same numbers as the command line's
json, the same numbers on a Dask LocalCluster of two worker processes as on the
local cores for the same seed, σ = 0 as the nominal verdict, the charts, and
bad arguments raising ValueError naming them. Small runs: N = 20, a few
frequencies, a few samples."""

import json
import math
import os
import warnings

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import welkap  # noqa: E402
from conftest import command_line  # noqa: E402
from welkap import plot  # noqa: E402

HORN = ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"]
SEARCH = dict(band_ghz=(8.2, 12.2), units="in", frequencies=5, starts=2, max_evaluations=40, search_modes=20,
              modes=20, finish_evaluations=4, check_frequencies=11)
SEARCH_OPTIONS = ["--frequencies", "5", "--starts", "2", "--max-evaluations", "40", "--search-modes", "20",
                  "--modes", "20", "--finish-evaluations", "4", "--check-frequencies", "11"]
STUDY = dict(units="in", band=(8.2, 12.2), sigma=0.002, samples=10, seed=5, frequencies=3, modes=20)
STUDY_OPTIONS = ["--sigma", "0.002", "--samples", "10", "--seed", "5", "--frequencies", "3", "--modes", "20"]


@pytest.fixture(scope="module")
def horn():
    return welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")


@pytest.fixture(scope="module")
def optimised():
    return welkap.optimise(2.927, 7.259, **SEARCH)


@pytest.fixture(scope="module")
def studied(horn):
    return welkap.tolerance(horn, **STUDY)


@pytest.fixture(scope="module")
def cluster_client():
    """Two worker processes of one thread, which import the built package from
    the PYTHONPATH they inherit."""
    distributed = pytest.importorskip("dask.distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def same(a, b):
    """Equal to the bit, through dicts, lists and arrays (NaN equal to NaN)."""
    if isinstance(a, dict):
        return set(a) == set(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, welkap.Profile):
        return np.array_equal(a.sections.radius, b.sections.radius) and np.array_equal(a.sections.length,
                                                                                      b.sections.length)
    if isinstance(a, (list, tuple, np.ndarray)) and not isinstance(a, str):
        a, b = np.asarray(a), np.asarray(b)
        if a.dtype.kind in "fc":
            return a.shape == b.shape and np.array_equal(a, b, equal_nan=True)
        return a.shape == b.shape and bool((a == b).all())
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    return a == b


def json_of(program, tmp_path, *arguments):
    done = command_line(program, *arguments, "--format", "json", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_optimise_is_the_command_line(optimised, welkap_program, tmp_path):
    cli = json_of(welkap_program, tmp_path, "optimise", *HORN, *SEARCH_OPTIONS)
    assert set(cli) - {"profile", "rows"} <= set(optimised)
    for key in ("worst_margin_before_db", "worst_margin_after_db", "sampled_margin_after_db",
                "parameters_before", "parameters_after", "starts", "resonances_after", "search", "finish"):
        assert same(optimised[key], cli[key]), key
    for column in cli["rows"][0]:
        assert same(optimised["rows"][column], [row[column] for row in cli["rows"]]), column
    assert np.array_equal(optimised["profile"].slot_radius, [row["slot_radius_in"] for row in cli["profile"]["rows"]])
    assert optimised["worst_margin_after_db"] >= optimised["worst_margin_before_db"]
    assert optimised["sampled_margin_after_db"] > optimised["sampled_margin_before_db"] + 3


def test_tolerance_is_the_command_line(studied, welkap_program, tmp_path):
    cli = json_of(welkap_program, tmp_path, "tolerance", *HORN, *STUDY_OPTIONS)
    for key in ("yield", "yield_low", "yield_high", "passed", "worst_return_loss_db", "worst_cross_polar_db",
                "frequencies_ghz", "nominal_meets_goals"):
        assert same(studied[key], cli[key]), key
    for key, values in cli["per_sample"].items():
        assert np.array_equal(studied["per_sample"][key], values), key
    rows = studied["rows"]
    assert np.array_equal(rows["radius_in"], [row["radius_in"] for row in cli["rows"]])
    nan = [math.nan if row["length_cross_polar_correlation"] is None else row["length_cross_polar_correlation"]
           for row in cli["rows"]]
    assert np.array_equal(rows["length_cross_polar_correlation"], nan, equal_nan=True)


# Debian's tornado, under Dask, warns of its own event loop.
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_a_cluster_gives_the_local_numbers(horn, optimised, studied, cluster_client):
    assert same(welkap.tolerance(horn, client=cluster_client, **STUDY), studied)
    remote = welkap.optimise(2.927, 7.259, client=cluster_client, **SEARCH)
    assert same(remote, optimised)


def test_tolerance_takes_the_stack_in_any_form(horn, studied, tmp_path):
    horn.sections.to_file(tmp_path / "horn.json")
    from_file = welkap.tolerance(tmp_path / "horn.json", **STUDY)
    from_arrays = welkap.tolerance((horn.sections.radius, horn.sections.length), **STUDY)
    assert np.array_equal(from_file["per_sample"]["worst_return_loss_db"],
                          studied["per_sample"]["worst_return_loss_db"])
    assert np.array_equal(from_arrays["per_sample"]["worst_cross_polar_db"],
                          studied["per_sample"]["worst_cross_polar_db"])
    # In millimetres, with σ in millimetres: the same horn and draws, the same figures.
    in_mm = welkap.tolerance(horn.sections, **dict(STUDY, units="mm", sigma=0.002 * 25.4))
    assert np.allclose(in_mm["per_sample"]["worst_return_loss_db"], studied["per_sample"]["worst_return_loss_db"],
                       atol=1e-6)


@pytest.mark.parametrize("goals, verdict", [((10.0, -10.0), 1.0), ((25.0, -30.0), 0.0)])
def test_no_spread_is_the_nominal_verdict(horn, goals, verdict):
    found = welkap.tolerance(horn, **dict(STUDY, sigma=0.0, samples=4, return_loss=goals[0],
                                          cross_polar=goals[1]))
    assert found["yield"] == verdict
    assert found["nominal_meets_goals"] == bool(verdict)
    assert set(found["per_sample"]["worst_return_loss_db"]) == {found["worst_return_loss_db"]["nominal"]}


def test_charts(optimised, studied):
    fig = plot.plot_optimisation(optimised)
    top, bottom = fig.axes[:2]
    after = [line for line in top.get_lines() if line.get_label().startswith("optimised")][0]
    assert np.array_equal(after.get_ydata(), optimised["rows"]["return_loss_after_db"])
    goal = [line for line in bottom.get_lines() if line.get_label() == "goal: at most -30 dB"][0]
    assert np.all(np.asarray(goal.get_ydata()) == -30)
    fig = plot.plot_tolerance(studied)
    left, right = fig.axes[:2]
    assert sum(patch.get_height() for patch in left.patches) == STUDY["samples"]
    assert "Yield" in fig._suptitle.get_text()


@pytest.mark.parametrize("call, message", [
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, vary=["depth"])), "vary must name parameters"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, vary="mix")), "vary mix is for the sine"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, max_length=5)), "max_length 5 in is shorter"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, starts=0)), "starts must be a whole number"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, slot_ratio=0.3)), "slot_ratio must be from 0.5"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, sigma=0.5)),
     "sigma 0.5 in must keep 3σ below the narrowest radius"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, band=(8.2,))), "band must be (f_min, f_max)"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, samples=2.5)), "samples must be a whole"),
    (lambda: welkap.tolerance((np.ones(3), -np.ones(3)), **STUDY), "section 1: length is negative"),
])
def test_bad_arguments_name_themselves(call, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call()


def test_unknown_keyword_is_a_type_error():
    with pytest.raises(TypeError, match="pich"):
        welkap.optimise(2.927, 7.259, pich=0.1, **SEARCH)
