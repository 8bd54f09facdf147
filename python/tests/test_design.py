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
STUDY = dict(units="in", band_ghz=(8.2, 12.2), sigma=0.002, samples=10, seed=5, frequencies=3, modes=20)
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
                "frequencies_ghz", "nominal_meets_goals", "correlations", "correlation_threshold"):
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


def run_plot(source, picture):
    from test_plot import run_plot as run

    done = run(source, "-o", picture, cwd=picture.parent)
    assert done.returncode == 0, done.stderr
    assert picture.stat().st_size > 20_000


def overlaps(a, b):
    return a.x0 < b.x1 and b.x0 < a.x1 and a.y0 < b.y1 and b.y0 < a.y1


def test_the_csv_of_optimise_is_drawn_with_its_goals(welkap_program, tmp_path):
    # Goals other than the defaults, read back from the margins of the csv.
    goals = ["--return-loss", "22.5", "--cross-polar", "-27.25"]
    source = tmp_path / "optimised.csv"
    done = command_line(welkap_program, "optimise", *HORN, *SEARCH_OPTIONS, *goals, "--format", "csv",
                        "--output", str(source), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    table = welkap.read_csv(source)
    assert table.kind == "optimise" and set(table.columns["resonance"]) <= {"none", "before", "after", "both"}
    fig = plot.plot_optimisation(table)
    top, bottom = fig.axes[:2]
    for ax, goal in ((top, 22.5), (bottom, -27.25)):
        (line,) = [line for line in ax.get_lines() if line.get_label().startswith("goal:")]
        assert list(line.get_ydata()) == [goal, goal]
    disturbed = np.isin(table.columns["resonance"], ("after", "both"))
    rl = table.columns["return_loss_after_db"]
    (worst,) = [line for line in top.get_lines() if line.get_label().startswith("worst")]
    assert worst.get_ydata()[0] == np.nanmin(np.where(disturbed, np.nan, rl))
    run_plot(source, tmp_path / "optimised.png")


def test_the_csv_of_tolerance_holds_the_samples_and_is_drawn(studied, welkap_program, tmp_path):
    # Goals that split the samples, so that each verdict counts.
    rl_goal = float(np.median(studied["per_sample"]["worst_return_loss_db"]))
    goals = ["--return-loss", repr(rl_goal), "--cross-polar", "0"]
    source = tmp_path / "tolerance.csv"
    done = command_line(welkap_program, "tolerance", *HORN, *STUDY_OPTIONS, *goals, "--format", "csv",
                        "--output", str(source), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    table = welkap.read_csv(source)
    assert table.kind == "tolerance" and table.units == "in"
    # The sections' rows and columns as before, the samples' rows below them.
    sections, samples = table.sections, table.samples
    for column, values in studied["rows"].items():
        assert np.array_equal(sections[column], values, equal_nan=True), column
    assert list(samples["sample"]) == list(range(STUDY["samples"]))
    for column in ("worst_return_loss_db", "worst_cross_polar_db"):
        assert np.array_equal(samples[column], studied["per_sample"][column]), column
    meets = samples["worst_return_loss_db"] >= rl_goal
    assert 0 < meets.sum() < STUDY["samples"]
    assert np.array_equal(samples["meets_goals"], meets.astype(float))
    fig = plot.plot_tolerance(table)
    left = fig.axes[0]
    assert sum(patch.get_height() for patch in left.patches) == STUDY["samples"]
    assert f"{int(meets.sum())} meet both goals" in [t.get_text() for t in left.get_legend().get_texts()]
    assert f"{int(meets.sum())} of {STUDY['samples']} samples meet the goals" in fig._suptitle.get_text()
    run_plot(source, tmp_path / "tolerance.png")


def test_the_optimisation_chart_marks_the_worst_away_from_resonances():
    # The lowest return loss after, at 9 GHz, and the highest cross-polar, at 11
    # GHz, lie beside a resonance: the margins leave them out, so must the marks.
    f = np.linspace(8.0, 12.0, 9)
    rl = np.array([30.0, 28.0, 12.0, 27.0, 26.0, 29.0, 31.0, 32.0, 33.0])
    xp = np.array([-40.0, -39.0, -38.0, -37.0, -36.0, -35.0, -10.0, -34.0, -33.0])
    resonance = np.array(["none", "before", "after", "none", "none", "none", "both", "none", "none"])
    margin = np.minimum(rl - 25.0, -30.0 - xp)
    result = {
        "rows": {"frequency_ghz": f, "return_loss_before_db": rl, "cross_polar_before_db": xp,
                 "margin_before_db": margin, "return_loss_after_db": rl, "cross_polar_after_db": xp,
                 "margin_after_db": margin, "resonance": resonance},
        "goals": {"return_loss_db": 25.0, "cross_polar_db": -30.0}, "check": {"frequencies": 9, "modes": 20},
        "resonances_after": [{"frequency_ghz": 9.0}, {"frequency_ghz": 11.0}],
        "worst_margin_before_db": 1.0, "worst_margin_after_db": 1.0, "band_min_ghz": 8.0, "band_max_ghz": 12.0,
        "vary": ["converter"], "parameters": [], "parameters_after": {}}
    for chart in (plot.plot_optimisation(result),
                  plot.plot_optimisation(welkap.OptimisationTable(columns=result["rows"]))):
        top, bottom = chart.axes[:2]
        (low,) = [line for line in top.get_lines() if line.get_label().startswith("worst")]
        (high,) = [line for line in bottom.get_lines() if line.get_label().startswith("worst")]
        assert (low.get_xdata()[0], low.get_ydata()[0]) == (10.0, 26.0)
        assert (high.get_xdata()[0], high.get_ydata()[0]) == (12.0, -33.0)
        assert "away from resonances" in low.get_label()


@pytest.mark.parametrize("draw", [
    lambda optimised: plot.plot_optimisation(optimised),
    lambda optimised: plot.plot_analysis(optimised["rows"] | {
        "return_loss_db": optimised["rows"]["return_loss_after_db"],
        "cross_polar_db": optimised["rows"]["cross_polar_after_db"]}, rl_db=25, xp_db=-30),
], ids=["optimisation", "analysis"])
def test_legends_are_beside_the_curves_not_over_them(optimised, draw):
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    fig = draw(optimised)
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    renderer = canvas.get_renderer()
    for ax in fig.axes[:2]:
        legend = ax.get_legend()
        assert legend is not None
        assert not overlaps(legend.get_window_extent(renderer), ax.get_window_extent(renderer))
        for other in fig.axes:
            assert not overlaps(legend.get_window_extent(renderer), other.get_window_extent(renderer))


@pytest.mark.parametrize("call, message", [
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, vary=["depth"])), "vary must name parameters"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, vary="mix")), "vary mix is for the sine"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, max_length=5)), "max_length 5 in is shorter"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, starts=0)), "starts must be a whole number"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, slot_ratio=0.3)), "slot_ratio must be from 0.5"),
    (lambda: welkap.optimise(2.927, 7.259, **dict(SEARCH, return_loss=-5)),
     "return_loss -5 dB must be at least 0 dB"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, cross_polar=10)),
     "cross_polar 10 dB must be at most 0 dB"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, sigma=0.5)),
     "sigma 0.5 in must keep 3σ below the narrowest radius"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, band_ghz=(8.2,))), "band_ghz must be (f_min, f_max)"),
    (lambda: welkap.tolerance((np.ones(3), np.ones(3)), **dict(STUDY, samples=2.5)), "samples must be a whole"),
    (lambda: welkap.tolerance((np.ones(3), -np.ones(3)), **STUDY), "section 1: length is negative"),
])
def test_bad_arguments_name_themselves(call, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call()


def test_band_has_one_name_and_the_old_one_warns():
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        spelled = welkap.tolerance((np.ones(3), np.ones(3) * 0.1), **dict(STUDY, samples=2))
    old = dict(STUDY, samples=2)
    old["band"] = old.pop("band_ghz")
    with pytest.warns(DeprecationWarning, match=r"band= is now band_ghz=") as caught:
        found = welkap.tolerance((np.ones(3), np.ones(3) * 0.1), **old)
    assert caught[0].filename == __file__  # the caller's line, not the package's
    assert found["yield"] == spelled["yield"] and found["band_min_ghz"] == 8.2
    with pytest.raises(TypeError, match="band_ghz and band"):
        welkap.tolerance((np.ones(3), np.ones(3) * 0.1), band=(8.2, 12.2), **STUDY)


def test_unknown_keyword_is_a_type_error():
    with pytest.raises(TypeError, match="pich"):
        welkap.optimise(2.927, 7.259, pich=0.1, **SEARCH)
