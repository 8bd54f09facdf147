"""The full-wave analysis charts: plot_analysis (return loss and cross-polar
against frequency, goals, the failing band shaded, resonances) and plot_cuts (E,
H and 45° cuts in dB with the levels), drawn from the csv columns of ``welkap
analyse`` and its ``--theta`` cuts (written here) and from the arrays of
``welkap.analyse``/``analyse_cuts``; their artists checked, and
``python3 -m welkap.plot`` choosing them from the columns."""

import os
import subprocess
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pytest  # noqa: E402
from matplotlib.patches import Polygon, Rectangle  # noqa: E402

import welkap  # noqa: E402
from welkap import plot  # noqa: E402

PACKAGE_PATH = str(Path(welkap.__file__).resolve().parents[1])

SWEEP_HEADER = ("frequency_ghz,return_loss_db,s11_phase_deg,directivity_dbi,cross_polar_db,beamwidth_3db_e_deg,"
                "beamwidth_3db_h_deg,beamwidth_10db_e_deg,beamwidth_10db_h_deg,phase_centre_e_cm,phase_centre_h_cm")
CUTS_HEADER = "theta_deg,e_plane_db,h_plane_db,co_45_db,cross_45_db,e_plane_phase_deg,h_plane_phase_deg"


def sweep():
    """8 to 12 GHz in 0.25 GHz: return loss under 25 dB at 8, 8.25 and 12 GHz and
    cross-polar above -30 dB from 11.5 GHz, as a table of the csv's columns."""
    f = np.arange(8.0, 12.001, 0.25)
    rl = np.array([21.0, 24.0, 26.0, 28, 30, 33, 36, 40, 38, 35, 32, 30, 29, 28, 27, 26, 23.5])
    xp = np.array([-36.0, -37, -38, -39, -40, -41, -40, -39, -38, -36, -34, -32, -31, -30.5, -29, -27, -25])
    return f, rl, xp


def write_sweep(path):
    f, rl, xp = sweep()
    rows = [f"{a:g},{b:g},0,20,{c:g},18,19,33,34,3.1,3.0" for a, b, c in zip(f, rl, xp)]
    path.write_text(SWEEP_HEADER + "\n" + "\n".join(rows) + "\n")


def spans(ax):
    """The x extents of the shaded spans of the axes, in order."""
    found = []
    for patch in ax.patches:
        if isinstance(patch, (Polygon, Rectangle)) and patch.get_alpha() == 0.25:
            x = patch.get_xy()[:, 0] if isinstance(patch, Polygon) else [patch.get_x(), patch.get_x() + patch.get_width()]
            found.append((min(x), max(x)))
    return sorted(found)


def test_analysis_chart_shades_where_the_band_fails_the_goals(tmp_path):
    write_sweep(tmp_path / "analyse.csv")
    table = welkap.read_csv(tmp_path / "analyse.csv")
    assert isinstance(table, welkap.SweepTable) and table.units == "cm"
    fig = plot.plot_analysis(table, rl_db=25, xp_db=-30, resonances=[8.61, 9.3], modes=140)
    top, bottom = fig.axes
    f, rl, xp = sweep()
    (rl_line,) = [line for line in top.get_lines() if line.get_label() == "return loss"]
    (xp_line,) = [line for line in bottom.get_lines() if line.get_label() == "peak cross-polar (Ludwig 3)"]
    np.testing.assert_array_equal(rl_line.get_ydata(), rl)
    np.testing.assert_array_equal(xp_line.get_xdata(), f)
    # The goals as lines, at their levels.
    (rl_goal,) = [line for line in top.get_lines() if line.get_label() == "goal: at least 25 dB"]
    (xp_goal,) = [line for line in bottom.get_lines() if line.get_label() == "goal: at most -30 dB"]
    assert set(rl_goal.get_ydata()) == {25} and set(xp_goal.get_ydata()) == {-30}
    # Failing samples stand for the half gaps beside them: 8 and 8.25 GHz give
    # 8 to 8.375, 12 GHz gives 11.875 to 12; cross-polar above -30 dB from 11.5 GHz.
    assert spans(top) == [(8.0, 8.375), (11.875, 12.0)]
    assert spans(bottom) == [(11.375, 12.0)]
    assert [p.get_label() for p in top.patches if p.get_label() and not p.get_label().startswith("_")] == [
        "fails the goal (return loss below 25 dB)"]
    # The worst of each, marked with its value.
    assert [line.get_label() for line in top.get_lines() if line.get_label().startswith("worst")] == [
        "worst 21.00 dB at 8.000 GHz"]
    assert [line.get_label() for line in bottom.get_lines() if line.get_label().startswith("worst")] == [
        "worst -25.00 dB at 12.000 GHz"]
    # The resonances on both axes.
    for ax in (top, bottom):
        marks = [line for line in ax.get_lines() if line.get_linestyle() == ":"]
        assert [line.get_xdata()[0] for line in marks] == [8.61, 9.3]
    assert top.get_ylabel() == "Return loss (dB)" and bottom.get_ylabel() == "Peak cross-polar (dB)"
    assert bottom.get_xlabel() == "Frequency (GHz)"
    assert plot_title(fig) == ("Full-wave analysis, 8 to 12 GHz, N = 140 modes: goals return loss ≥ 25 dB, "
                               "cross-polar ≤ -30 dB")
    note = fig._supxlabel.get_text().replace("\n", " ")
    assert "Return loss below 25 dB at 3 of 17 frequencies (12 % of the band shaded)." in note
    assert "narrow resonances at 8.610, 9.300 GHz" in note
    fig.savefig(tmp_path / "analysis.png")
    assert (tmp_path / "analysis.png").stat().st_size > 20_000


def plot_title(fig):
    return fig.get_suptitle() if hasattr(fig, "get_suptitle") else fig._suptitle.get_text()


def test_analysis_chart_takes_what_welkap_analyse_returns():
    f, rl, xp = sweep()
    found = {"frequency_ghz": f[::-1], "return_loss_db": rl[::-1], "cross_polar_db": xp[::-1],
             "resonances": [{"frequency_ghz": 9.3, "width_ghz": 0.002}]}
    fig = plot.plot_analysis(found)  # no goals: nothing shaded, no goal lines
    top, bottom = fig.axes
    assert spans(top) == spans(bottom) == []
    assert not [line for line in top.get_lines() if line.get_label().startswith("goal")]
    (line,) = [line for line in top.get_lines() if line.get_label() == "return loss"]
    np.testing.assert_array_equal(line.get_xdata(), f)  # in increasing frequency
    assert [m.get_xdata()[0] for m in bottom.get_lines() if m.get_linestyle() == ":"] == [9.3]
    # Nowhere failing: said, not shaded.
    fig = plot.plot_analysis(found, rl_db=10, xp_db=-10, resonances=[])
    assert spans(fig.axes[0]) == spans(fig.axes[1]) == []
    assert "Return loss below 10 dB nowhere in the band." in fig._supxlabel.get_text().replace("\n", " ")


@pytest.mark.parametrize("arguments, message", [
    (({"frequency_ghz": [], "return_loss_db": [], "cross_polar_db": []},), "at least one frequency"),
    (({"frequency_ghz": [8.0], "return_loss_db": [20.0]},), "no column 'cross_polar_db'"),
    (({"frequency_ghz": [8.0, 9.0], "return_loss_db": [20.0], "cross_polar_db": [-30.0, -31.0]},), "differ in length"),
])
def test_analysis_chart_refuses_what_it_cannot_draw(arguments, message):
    with pytest.raises(ValueError, match=message):
        plot.plot_analysis(*arguments)
    with pytest.raises(ValueError, match="rl_db must be a finite number"):
        plot.plot_analysis({"frequency_ghz": [8.0], "return_loss_db": [20.0], "cross_polar_db": [-30.0]},
                           rl_db=float("nan"))


def gaussian_cuts():
    """Beams whose levels fall as -3 (θ/θ3)² dB: the 3 dB beamwidth is 2 θ3 (30° in
    E, 34° in H) and the 10 dB one 2 θ3 √(10/3); the 45° plane from them as fields,
    the cross-polar (E − H)/2 with a null on the axis."""
    theta = np.arange(0, 90.001, 0.5)
    e = 10 ** (-3 * (theta / 15) ** 2 / 20)
    h = 10 ** (-3 * (theta / 17) ** 2 / 20)
    return theta, e.astype(complex), h.astype(complex)


def test_cuts_chart_draws_the_four_cuts_with_the_levels(tmp_path):
    theta, e, h = gaussian_cuts()
    db = lambda z: np.where(np.abs(z) > 0, 20 * np.log10(np.maximum(np.abs(z), 1e-300)), np.nan)  # noqa: E731
    rows = [f"{t:g},{a:.12g},{b:.12g},{c:.12g},{'' if not np.isfinite(d) else f'{d:.12g}'},0,0"
            for t, a, b, c, d in zip(theta, db(e), db(h), db((e + h) / 2), db((e - h) / 2))]
    (tmp_path / "cuts.csv").write_text(CUTS_HEADER + "\n" + "\n".join(rows) + "\n")
    table = welkap.read_csv(tmp_path / "cuts.csv")
    assert isinstance(table, welkap.CutTable)
    fig = plot.plot_cuts(table, frequency_ghz=10.0)
    (ax,) = fig.axes
    labels = [line.get_label() for line in ax.get_lines()]
    assert labels[:4] == ["E-plane", "H-plane", "45° co-polar", "45° cross-polar"]
    e_line = ax.get_lines()[0]
    np.testing.assert_allclose(e_line.get_ydata(), np.maximum(20 * np.log10(np.abs(e)), -60), atol=1e-9)
    # The levels at -3 and -10 dB with each plane's full width there.
    levels = sorted(line.get_ydata()[0] for line in ax.get_lines() if line.get_linestyle() == ":")
    assert levels == [-10, -3]
    texts = [t.get_text().strip() for t in ax.texts]
    assert "−3 dB: E 30.00°, H 34.00°" in texts
    ten = [t for t in texts if t.startswith("−10 dB")][0]
    e10, h10 = (float(w.split()[-1].rstrip("°,")) for w in ten.split(": ")[1].split(", "))
    assert abs(e10 - 30 * np.sqrt(10 / 3)) < 0.05 and abs(h10 - 34 * np.sqrt(10 / 3)) < 0.05
    # The cross-polar's peak, marked; below the floor drawn at it and said.
    cross = 20 * np.log10(np.abs((e - h) / 2)[1:])
    peak = np.argmax(cross) + 1
    assert f"cross-polar peak {cross[peak - 1]:.2f} dB at {theta[peak]:.1f}°" in labels
    assert ax.get_ylim()[0] == -60 and ax.get_xlabel() == "Angle θ (°)"
    assert ax.get_ylabel() == "dB relative to the co-polar boresight"
    assert ax.get_title() == "Cuts at 10 GHz: E-plane, H-plane and the 45° plane (Ludwig 3)"
    assert "Values below -60 dB are drawn at -60 dB." in fig._supxlabel.get_text()
    fig.savefig(tmp_path / "cuts.png")
    assert (tmp_path / "cuts.png").stat().st_size > 20_000


def test_cuts_chart_takes_the_complex_fields_of_analyse_cuts():
    theta, e, h = gaussian_cuts()
    found = {"theta_deg": theta, "e_plane": e * np.exp(1j * theta / 30), "h_plane": h, "co_45": (e + h) / 2,
             "cross_45": (e - h) / 2}
    with np.errstate(divide="ignore"):
        fig = plot.plot_cuts(found, levels=(3,))
    (ax,) = fig.axes
    np.testing.assert_allclose(ax.get_lines()[1].get_ydata(), np.maximum(20 * np.log10(h.real), -60), atol=1e-12)
    assert [t.get_text().strip() for t in ax.texts] == ["−3 dB: E 30.00°, H 34.00°"]
    with pytest.raises(ValueError, match="at least two angles"):
        plot.plot_cuts({k: v[:1] for k, v in found.items()})


def run_plot(*arguments, cwd):
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=PACKAGE_PATH)
    return subprocess.run([sys.executable, "-m", "welkap.plot", *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, env=environment, timeout=300)


def test_command_picks_the_chart_from_the_columns(tmp_path):
    write_sweep(tmp_path / "analyse.csv")
    theta, e, h = gaussian_cuts()
    rows = [f"{t:g},{20 * np.log10(abs(a)):.9g},{20 * np.log10(abs(b)):.9g},0,-40,0,0" for t, a, b in zip(theta, e, h)]
    (tmp_path / "cuts.csv").write_text(CUTS_HEADER + "\n" + "\n".join(rows) + "\n")
    for name, kind in (("analyse.csv", "analyse"), ("cuts.csv", "cuts")):
        done = run_plot(tmp_path / name, "-o", tmp_path / f"{kind}.png", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == f"{tmp_path / kind}.png: table 1 ({kind})"
        assert (tmp_path / f"{kind}.png").stat().st_size > 20_000


def test_charts_of_what_welkap_analyse_gives():
    horn = welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")
    f = np.linspace(9.4, 12.2, 29)
    found = welkap.analyse(horn, f, modes=40)
    fig = plot.plot_analysis(found, rl_db=25, xp_db=-30)
    top, bottom = fig.axes
    (xp_line,) = [line for line in bottom.get_lines() if line.get_label() == "peak cross-polar (Ludwig 3)"]
    np.testing.assert_array_equal(xp_line.get_ydata(), found["cross_polar_db"])
    # The shaded part of the band: from the half gap before the first failing
    # sample to the band's end (the cross-polar rises to the top of the band).
    failing = f[found["cross_polar_db"] > -30]
    assert len(failing) and failing[-1] == f[-1]
    assert spans(bottom) == [(pytest.approx(failing[0] - 0.05), 12.2)]
    cuts = welkap.analyse_cuts(horn, 10, np.arange(0, 90.5, 0.5), modes=40)
    fig = plot.plot_cuts(cuts, frequency_ghz=10)
    (ax,) = fig.axes
    np.testing.assert_allclose(ax.get_lines()[1].get_ydata(),
                               np.maximum(20 * np.log10(np.abs(cuts["h_plane"])), -60), rtol=1e-12)


def test_command_draws_the_csv_of_welkap_analyse(welkap_program, tmp_path):
    horn = ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in", "--modes", "20"]
    for name, extra, kind in (("sweep.csv", ["--frequency", "9.5:12:0.5"], "analyse"),
                              ("cuts.csv", ["--theta", "0:90:1"], "cuts")):
        done = subprocess.run([str(welkap_program), "analyse", *horn, *extra, "--format", "csv", "--output", name],
                              cwd=tmp_path, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        table = welkap.read_csv(tmp_path / name)
        assert table.kind == kind
        done = run_plot(tmp_path / name, "-o", tmp_path / f"{kind}.png", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        assert (tmp_path / f"{kind}.png").stat().st_size > 20_000
