"""Charts: each function returns a Figure with the expected axes, labels, titles
and markers, and writes a picture; python3 -m welkap.plot draws every table of a
report or csv."""

import os
import subprocess
import sys
import warnings
from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import matplotlib.image  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import welkap  # noqa: E402
from conftest import E2E_CASES  # noqa: E402
from welkap import plot  # noqa: E402


def saved_picture(fig, path):
    """Saves the figure and checks the file is a real picture of its size."""
    fig.savefig(path)
    assert path.stat().st_size > 20_000
    pixels = matplotlib.image.imread(path)
    width, height = fig.get_size_inches() * fig.dpi
    assert pixels.shape[:2] == (round(height), round(width))
    assert len(np.unique(pixels.reshape(-1, pixels.shape[2]), axis=0)) > 50  # not a blank canvas
    return pixels


def suptitle(fig):
    return fig.get_suptitle() if hasattr(fig, "get_suptitle") else fig._suptitle.get_text()


def caption(fig):
    """The notes under the figure ("" when none), lines wrapped for the picture joined."""
    label = fig._supxlabel
    return label.get_text().replace("\n", " ") if label is not None else ""


def hollow(ax):
    """(x, y) of the hollow markers of every series of the axes."""
    points = []
    for line in ax.get_lines():
        if line.get_markerfacecolor() in ("white", (1.0, 1.0, 1.0, 1.0)) and line.get_linestyle() == "None":
            points += [(x, y) for x, y in zip(line.get_xdata(), line.get_ydata()) if np.isfinite(y)]
    return points


def labelled(ax, label):
    return [line for line in ax.get_lines() if line.get_label().startswith(label)]


def test_design_chart_marks_the_shortest_slant_radius(tmp_path):
    table = welkap.DesignTable(gain_db=20.0, frequency_ghz=10.0, units="cm",
                               s=np.array([0.0, 0.25, 0.5, 0.75]),
                               aperture_radius=np.array([5.737, 6.119, 7.435, 10.319]),
                               slant_radius=np.array([np.inf, 24.979, 18.439, 23.678]))
    fig = plot.plot_design(table)
    (ax,) = fig.axes
    assert ax.get_xlabel().startswith("maximum aperture phase deviation S")
    assert ax.get_ylabel() == "length (cm)"
    assert ax.get_title() == "Horns for 20.00 dB gain at 10.000 GHz"
    (shortest,) = labelled(ax, "shortest slant radius 18.439 cm at S = 0.5000")
    assert list(shortest.get_xdata()) == [0.5] and list(shortest.get_ydata()) == [18.439]
    # Not drawn, so not in the legend: said under the chart.
    assert "infinite at S = 0" in caption(fig) and not labelled(ax, "slant radius infinite")
    # S = 0 carries a warning: its aperture radius is a hollow marker.
    assert hollow(ax) == [(0.0, 5.737)]
    saved_picture(fig, tmp_path / "design.png")


def test_gain_chart_has_beamwidths_on_a_second_axis(tmp_path):
    frequencies = np.arange(8.0, 12.01, 0.5)
    gain_db, bw3, bw10 = welkap.gain(5.08, 25.4, frequencies)
    table = welkap.AnalysisTable(aperture_radius=5.08, slant_radius=25.4, units="cm", frequency_ghz=frequencies,
                                 gain_db=gain_db, beamwidth_3db_deg=bw3, beamwidth_10db_deg=bw10)
    fig = plot.plot_gain(table)
    gain_axis, width_axis = fig.axes
    assert gain_axis.get_xlabel() == "frequency (GHz)" and gain_axis.get_ylabel() == "gain (dB)"
    assert width_axis.get_ylabel() == "full beamwidth (degrees)"
    assert gain_axis.get_title() == "Horn of aperture radius 5.080 cm, slant radius 25.400 cm"
    np.testing.assert_array_equal(labelled(gain_axis, "gain")[0].get_ydata(), gain_db)
    assert [line.get_label() for line in width_axis.get_lines()] == ["3 dB beamwidth", "10 dB beamwidth"]
    saved_picture(fig, tmp_path / "gain.png")


@pytest.mark.parametrize("levels", [(3, 10), (3, 10, 20)])
def test_pattern_chart_marks_levels_and_first_sidelobe(tmp_path, levels):
    a, r, f = 7.435, 56.027, 10.0
    fig = plot.plot_pattern(a, r, f, levels_db=levels)
    rect, polar = fig.axes
    assert polar.name == "polar" and rect.name == "rectilinear"
    assert rect.get_xlabel() == "θ, angle off boresight (degrees)"
    assert rect.get_ylabel() == "power relative to boresight (dB)"
    assert "a = 7.435 cm, R = 56.027 cm at 10 GHz" in suptitle(fig)
    figures = welkap.pattern_figures(a, r, f, levels_db=levels)
    for level in levels:
        width = figures["beamwidth_deg"][level]
        (marker,) = labelled(rect, f"{level} dB beamwidth {width:.2f}°")
        assert marker.get_xdata()[0] == pytest.approx(width / 2) and marker.get_ydata()[0] == -level
    lobe = figures["first_sidelobe"]
    (marker,) = labelled(rect, "first sidelobe")
    assert marker.get_xdata()[0] == pytest.approx(lobe["theta_deg"])
    saved_picture(fig, tmp_path / "pattern.png")


def test_pattern_chart_from_a_sampled_cut_finds_its_markers():
    theta = np.linspace(0, 90, 1801)
    field = welkap.pattern(7.435, 56.027, 10.0, theta)
    cut = welkap.PatternCut(theta_deg=theta, power_db=20 * np.log10(np.abs(field)),
                            phase_deg=np.degrees(np.unwrap(np.angle(field))))
    fig = plot.plot_pattern(cut=cut)
    rect = fig.axes[0]
    exact = welkap.pattern_figures(7.435, 56.027, 10.0)
    for level in (3, 10):
        (marker,) = labelled(rect, f"{level} dB beamwidth")
        assert 2 * marker.get_xdata()[0] == pytest.approx(exact["beamwidth_deg"][level], abs=0.01)
    (lobe,) = labelled(rect, "first sidelobe")
    assert lobe.get_xdata()[0] == pytest.approx(exact["first_sidelobe"]["theta_deg"], abs=0.05)


def test_pattern_chart_says_what_it_does_not_draw_under_the_chart_not_in_the_legend():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        fig = plot.plot_pattern(1.0, 100.0, 10.0)
    assert "10 dB: not reached within 90°" in caption(fig)
    assert "No sidelobe within the cut." in caption(fig)
    rect = fig.axes[0]
    entries = [text.get_text() for text in rect.get_legend().get_texts()]
    assert not [e for e in entries if "not reached" in e or "sidelobe" in e], entries
    # Every legend entry stands for something drawn.
    for line in rect.get_lines():
        if not line.get_label().startswith("_"):
            assert np.isfinite(np.asarray(line.get_ydata(), dtype=float)).any(), line.get_label()


def test_design_chart_never_marks_a_flagged_row_and_draws_it_hollow():
    # A 12 dB horn at 10 GHz: apertures under a wavelength (2.998 cm) up to S = 0.5,
    # a slant radius shorter than the radius (no such cone) from 0.5 to 0.9 and
    # beyond 1.4, the fit extrapolated beyond 1 and no horn at all from 1.8. The
    # shortest slant radius of all lies on a flagged row.
    s = np.round(np.arange(0.1, 2.01, 0.1), 10)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        result = welkap.design(10.0, 12.0, s)
    fig = plot.plot_design(result, s=s, frequency_ghz=10.0, gain_db=12.0, units="cm")
    ax = fig.axes[0]
    aperture, slant = result
    flagged = (slant < aperture) | (aperture < 29.9792458 / 10) | (s > 1)
    assert np.nanargmin(slant) in np.nonzero(flagged)[0] and np.isnan(aperture[-3:]).all()
    (star,) = labelled(ax, "shortest slant radius")
    assert star.get_ydata()[0] == np.min(slant[~flagged])
    # Flagged rows are hollow markers off the line, said why under the chart.
    drawn = flagged & np.isfinite(aperture)
    assert sorted(hollow(ax)) == sorted([(x, y) for x, y in zip(s[drawn], aperture[drawn])]
                                        + [(x, y) for x, y in zip(s[drawn], slant[drawn])])
    for name in ("aperture radius", "slant radius"):
        (line,) = labelled(ax, name)
        assert np.isnan(np.asarray(line.get_ydata())[flagged]).all(), name
    for text in ("slant radius shorter than the aperture radius: no such cone",
                 "aperture radius under one wavelength", "the gain-loss fit is extrapolated"):
        assert text in caption(fig), text
    assert labelled(ax, "row with a warning")


def test_gain_chart_takes_what_welkap_gain_returns_and_draws_flagged_rows_hollow():
    f = np.arange(4.0, 14.01, 0.5)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        result = welkap.gain(15.0, 30.0, f)
    fig = plot.plot_gain(result, frequency_ghz=f, aperture_radius=15.0, slant_radius=30.0, units="cm")
    gain_axis, width_axis = fig.axes
    assert gain_axis.get_title() == "Horn of aperture radius 15.000 cm, slant radius 30.000 cm"
    s = 15.0 ** 2 / (2 * (welkap.SPEED_OF_LIGHT_CM_GHZ / f) * 30.0)
    beyond = s > 1
    # Above S = 1 no beamwidth, and the gain there is hollow, off the line.
    assert beyond.any() and np.isnan(result[1][beyond]).all()
    assert sorted(x for x, _ in hollow(gain_axis)) == list(f[beyond])
    assert hollow(width_axis) == []
    assert "no beamwidth above S = 1" in caption(fig)
    with pytest.raises(ValueError, match="frequency_ghz="):
        plot.plot_gain(result)


@pytest.mark.parametrize("f_over_d, axes", [(None, 1), (0.4, 3)])
def test_feed_chart(tmp_path, f_over_d, axes):
    feed = welkap.feed(7.435, 18.439, np.linspace(8, 12, 9), f_over_d=f_over_d)
    fig = plot.plot_feed(feed)
    assert len(fig.axes) == axes
    centres = fig.axes[0]
    assert centres.get_ylabel() == "distance behind the aperture (cm)"
    assert centres.get_xlabel() == "frequency (GHz)"
    assert [line.get_label() for line in centres.get_lines()] == [
        "phase centre, −3 dB beam", "phase centre, −10 dB beam", "Gaussian waist offset"]
    if f_over_d:
        taper, efficiency = fig.axes[1:]
        assert taper.get_ylabel() == "edge taper (dB)" and efficiency.get_ylabel() == "efficiency"
        assert taper.get_title() == "illumination of a reflector of f/D = 0.4"
    saved_picture(fig, tmp_path / "feed.png")


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_feed_chart_draws_the_machined_horn_beside_the_aperture_model(tmp_path):
    horn = welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")
    f = np.array([10.5, 10.75, 11.0])
    machined = welkap.analyse(horn, f, modes=60, f_over_d=1.2)
    model = welkap.feed(2.927, 7.259, f, f_over_d=1.2, units="in")
    fig = plot.plot_feed(model, full_wave=machined)
    taper, efficiency = fig.axes[1:]
    drawn = {line.get_label(): line for line in taper.get_lines() + efficiency.get_lines()}
    for label, values in (("edge taper, E plane (full wave)", machined["edge_taper_e_db"]),
                          ("edge taper, H plane (full wave)", machined["edge_taper_h_db"]),
                          ("aperture efficiency (full wave)", machined["aperture_efficiency"])):
        assert list(drawn[label].get_xdata()) == list(f)
        assert list(drawn[label].get_ydata()) == list(values)
    assert list(drawn["edge taper"].get_ydata()) == list(model["edge_taper_db"])
    saved_picture(fig, tmp_path / "feed-full-wave.png")
    with pytest.raises(ValueError, match="focal ratio"):
        plot.plot_feed(welkap.feed(2.927, 7.259, f, units="in"), full_wave=machined)
    with pytest.raises(ValueError, match="without edge_taper_e_db"):
        plot.plot_feed(model, full_wave=welkap.analyse(horn, f, modes=60))


def test_sized_feed_chart_titles_the_horn_or_says_each_frequency_has_its_own():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        sized = welkap.size_for_edge_taper(-11.0, 0.4, 12.0, [0.1, 0.1], units="in")
    fig = plot.plot_feed(sized)
    assert suptitle(fig).startswith("Feed sized for the edge taper: aperture radius")
    assert fig.axes[0].get_ylabel() == "distance behind the aperture (in)"
    sweep = welkap.size_for_edge_taper(-11, 0.8, np.linspace(10, 14, 9), 0.2)
    radius = sweep["aperture_radius_cm"]
    title = suptitle(plot.plot_feed(sweep))
    assert title.startswith("A horn sized for the edge taper at each frequency")
    assert f"{radius.min():.3f} to {radius.max():.3f} cm" in title


def quietly(call):
    """What call returns, and the texts of the RuntimeWarnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = call()
    return value, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


def legend_texts(ax):
    legend = ax.get_legend()
    return [text.get_text() for text in legend.get_texts()] if legend else []


# A horn under a wavelength across 8 to 12 GHz (0.5 in radius, 0.6 in slant),
# outside the model's range: what the model warns of must reach the chart.
SMALL = dict(aperture_radius=0.5, slant_radius=0.6)
SMALL_F = np.arange(8.0, 12.01, 0.5)
UNDER_WAVELENGTH = "aperture radius under one wavelength: outside the model's range"


def small_gain(**horn):
    result, texts = quietly(lambda: welkap.gain(0.5, 0.6, SMALL_F, units="in"))
    return quietly(lambda: plot.plot_gain(result, frequency_ghz=SMALL_F, units="in", **horn))[0], texts


def small_pattern(**given):
    return quietly(lambda: plot.plot_pattern(0.5, 0.6, 10.0, units="in", **given))


def small_feed(**horn):
    table, texts = quietly(lambda: welkap.feed(0.5, 0.6, SMALL_F, units="in"))
    return quietly(lambda: plot.plot_feed(table, **horn))[0], texts


@pytest.mark.parametrize("draw", [lambda: small_gain(**SMALL), lambda: small_feed(**SMALL)],
                         ids=["gain", "feed"])
def test_charts_of_a_horn_outside_the_model_carry_its_warnings(draw):
    fig, texts = draw()
    assert UNDER_WAVELENGTH in texts
    # Every row is under a wavelength: every one hollow, off the line, and every
    # warning the call gave is said under the chart.
    ax = fig.axes[0]
    assert len({x for x, _ in hollow(ax)}) == len(SMALL_F)
    for text in texts:
        assert text in caption(fig), text
    assert "not checked" not in caption(fig)


def test_pattern_chart_of_a_horn_outside_the_model_says_so_and_dashes_its_curve():
    fig, texts = small_pattern()
    assert UNDER_WAVELENGTH in texts  # still given to the caller
    assert f"Warnings of the model: {UNDER_WAVELENGTH}" in caption(fig)
    (power,) = labelled(fig.axes[0], "power")
    assert power.get_linestyle() == "--" and "outside the model's range" in power.get_label()
    # A horn inside the range: a solid curve and no warning.
    fig, texts = quietly(lambda: plot.plot_pattern(7.435, 56.027, 10.0))
    assert texts == [] and "Warnings" not in caption(fig)
    assert labelled(fig.axes[0], "power")[0].get_linestyle() == "-"


@pytest.mark.parametrize("draw", [small_gain, small_feed], ids=["gain", "feed"])
def test_charts_without_the_horn_say_they_did_not_check_it_and_take_the_warnings_given(draw):
    fig, texts = draw()
    assert "The horn is not given: the rows are not checked against the model's range." in caption(fig)
    assert hollow(fig.axes[0]) == []
    fig, _ = draw(warnings=texts)
    assert f"Warnings of the model: {UNDER_WAVELENGTH}" in caption(fig)


def test_pattern_chart_of_a_cut_takes_the_warnings_of_the_command_that_made_it():
    theta = np.linspace(0, 90, 181)
    field, texts = quietly(lambda: welkap.pattern(0.5, 0.6, 10.0, theta, units="in"))
    cut = welkap.PatternCut(theta_deg=theta, power_db=20 * np.log10(np.abs(field)))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        welkap.pattern(0.5, 0.6, 10.0, theta, units="in")
    fig = plot.plot_pattern(cut=cut, warnings=caught)
    assert texts and all(text in caption(fig) for text in texts)
    assert labelled(fig.axes[0], "power")[0].get_linestyle() == "--"


def test_a_legend_entry_with_no_curve_says_why():
    # Gain: the beamwidth tables give no 10 dB beamwidth for so small an aperture.
    fig, _ = small_gain(**SMALL)
    width_axis = fig.axes[1]
    (empty,) = labelled(width_axis, "10 dB beamwidth")
    assert not np.isfinite(np.asarray(empty.get_ydata(), dtype=float)).any()
    assert empty.get_label() == ("10 dB beamwidth: none drawn (no beamwidth)"), empty.get_label()
    assert empty.get_label() in legend_texts(fig.axes[0])
    assert labelled(width_axis, "3 dB beamwidth")[0].get_label() == "3 dB beamwidth"
    # Without the horn the chart cannot tell why.
    fig, _ = small_gain()
    assert labelled(fig.axes[1], "10 dB beamwidth")[0].get_label() == "10 dB beamwidth: none drawn (no row has one)"
    # Feed: the pattern of a smaller horn never falls to −10 dB.
    f = np.arange(8.0, 9.01, 0.5)
    table, _ = quietly(lambda: welkap.feed(0.3, 0.6, f, units="in"))
    assert np.isnan(table["phase_centre_10db_in"]).all()
    fig, _ = quietly(lambda: plot.plot_feed(table, aperture_radius=0.3, slant_radius=0.6))
    (empty,) = labelled(fig.axes[0], "phase centre, −10 dB beam")
    assert empty.get_label() == "phase centre, −10 dB beam: none drawn (the pattern does not fall to -10 dB within 90 deg)"
    # Every entry of a chart of a horn in the range stands for a curve.
    fig = plot.plot_gain(welkap.gain(2.927, 7.259, SMALL_F, units="in"), frequency_ghz=SMALL_F)
    assert "none drawn" not in " ".join(legend_texts(fig.axes[0]))


def test_sized_feed_chart_checks_its_own_horns():
    # A focal ratio per frequency: the horns sized for the widest are under a wavelength.
    f_over_d = np.linspace(0.3, 1.5, len(SMALL_F))
    sized, texts = quietly(lambda: welkap.size_for_edge_taper(-11.0, f_over_d, SMALL_F, 0.1, units="in"))
    fig, _ = quietly(lambda: plot.plot_feed(sized))
    under = sized["aperture_radius_in"] < welkap.SPEED_OF_LIGHT_CM_GHZ / SMALL_F / 2.54
    assert under.any() and not under.all()
    assert sorted({x for x, _ in hollow(fig.axes[0])}) == list(SMALL_F[under])
    assert UNDER_WAVELENGTH in texts and UNDER_WAVELENGTH in caption(fig)
    assert "not checked" not in caption(fig)


@pytest.mark.parametrize("units", ["mm", "cm", "in"])
def test_design_chart_of_what_welkap_design_returns_says_its_unit(units):
    s = np.arange(0.1, 1.01, 0.1)
    result = welkap.design(10.0, 20.0, s, units)
    fig = plot.plot_design(result, s=s, frequency_ghz=10.0, gain_db=20.0)
    assert fig.axes[0].get_ylabel() == f"length ({units})"
    assert units in labelled(fig.axes[0], "shortest slant radius")[0].get_label()
    # Without the frequency and gain nothing tells the unit: the axis says so.
    assert plot.plot_design(result, s=s).axes[0].get_ylabel() == "length (unit not given)"


# The package as this test run imports it, for the commands run beside it.
PACKAGE_PATH = str(Path(welkap.__file__).resolve().parents[1])


def run_plot(*arguments, cwd):
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=PACKAGE_PATH)
    return subprocess.run([sys.executable, "-m", "welkap.plot", *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, env=environment, timeout=300)


def test_importing_the_package_does_not_import_matplotlib():
    done = subprocess.run([sys.executable, "-c", "import sys, welkap; welkap.gain(5, 25, 10); "
                           "print('matplotlib' in sys.modules)"], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=PACKAGE_PATH))
    assert done.stdout.strip() == "False", done.stderr


def test_command_draws_every_table_of_a_report(tmp_path):
    report = E2E_CASES / "analysis_cm" / "expected" / "report.txt"
    tables = welkap.read_report(report)
    with_rows = [t for t in tables if len(t.s if t.kind == "design" else t.frequency_ghz)]
    done = run_plot(report, "-o", tmp_path / "out.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    numbers = [n for n, t in enumerate(tables, start=1) if any(t is w for w in with_rows)]
    written = sorted(tmp_path.glob("out-*.png"), key=lambda p: int(p.stem.split("-")[1]))
    assert [int(p.stem.split("-")[1]) for p in written] == numbers == [1, 2, 3, 5, 6, 7, 8, 9]
    assert "table 4 (analysis) has no rows: no figure" in done.stderr
    for path in written:
        assert path.stat().st_size > 20_000


# csv files as the command line writes them, one per subcommand.
CSVS = {
    "design.csv": "s,aperture_radius_cm,slant_radius_cm\n0,5.737190,\n0.25,6.119072,24.97932\n0.5,7.435,18.43859\n",
    "gain.csv": ("frequency_ghz,gain_db,beamwidth_3db_deg,beamwidth_10db_deg\n1,2.5,,\n8,16.84,28.1,49.7\n"
                 "10,18.69,22.6,39.8\n12,20.16,18.9,33.3\n"),
    "feed.csv": ("frequency_ghz,s,gain_dbi,waist_radius_mm,waist_offset_mm,gaussian_coupling,phase_centre_3db_mm,"
                 "phase_centre_10db_mm,subtended_half_angle_deg,edge_taper_db,spillover_efficiency,taper_efficiency,"
                 "illumination_efficiency\n"
                 "10,0.5,20.0,11.5,45.6,0.98,41.3,48.1,64.0,-12.0,0.8,0.85,0.68\n"
                 "12,0.6,20.6,10.2,51.5,0.98,58.5,58.3,64.0,-13.0,0.84,0.82,0.69\n"),
}


@pytest.mark.parametrize("name", [*CSVS, "pattern.csv", "pattern.svg", "pattern.pdf"])
def test_command_draws_a_csv(tmp_path, name):
    if name.startswith("pattern"):
        theta = np.linspace(0, 90, 181)
        field = welkap.pattern(5.0, 20.0, 10.0, theta)
        rows = [f"{t:g},{20 * np.log10(abs(e)):.9g},{np.degrees(np.angle(e)):.9g}" for t, e in zip(theta, field)]
        (tmp_path / "pattern.csv").write_text("theta_deg,power_db,phase_deg\n" + "\n".join(rows) + "\n")
        suffix = ".png" if name.endswith(".csv") else name[-4:]
        source, output = tmp_path / "pattern.csv", tmp_path / f"chart{suffix}"
    else:
        (tmp_path / name).write_text(CSVS[name])
        source, output = tmp_path / name, tmp_path / "chart.png"
    done = run_plot(source, "-o", output, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert output.stat().st_size > 10_000


@pytest.mark.parametrize("arguments, status, message", [
    (["missing.txt", "-o", "x.png"], 1, "missing.txt: No such file or directory"),
    (["table.csv", "-o", "x.gif"], 2, "x.gif: the picture's name must end in .png, .svg or .pdf"),
    (["table.csv"], 2, "the following arguments are required: -o/--output"),
    (["other.csv", "-o", "x.png"], 1, "other.csv: not a csv that welkap writes"),
    (["table.csv", "-o", "missing-folder/x.png"], 1, "missing-folder/x.png: No such file or directory"),
    (["table.csv", "-o", "table.csv/x.png"], 1, "table.csv/x.png: not a folder"),
    (["folder", "-o", "x.png"], 1, "folder: Is a directory"),
])
def test_command_errors_are_one_line_naming_the_file(tmp_path, arguments, status, message):
    (tmp_path / "table.csv").write_text(CSVS["gain.csv"])
    (tmp_path / "other.csv").write_text("a,b\n1,2\n")
    (tmp_path / "folder").mkdir()
    done = run_plot(*arguments, cwd=tmp_path)
    assert done.returncode == status
    assert done.stderr.startswith("welkap.plot: ") and done.stderr.count("\n") == 1, done.stderr
    assert message in done.stderr, done.stderr
    assert not (tmp_path / "x.png").exists()


PROGRAM_CSVS = {
    "design": ["design", "--frequency", "10", "--gain", "20", "--s", "0:1:0.05"],
    "gain": ["gain", "--aperture", "2.927", "--slant", "7.259", "--frequency", "4:14:0.1", "--units", "in"],
    "pattern": ["pattern", "--aperture", "7.435", "--slant", "56.027", "--frequency", "10", "--theta", "0:90:0.1"],
    "feed": ["feed", "--aperture", "7.435", "--slant", "18.439", "--frequency", "8:12:0.1", "--f-over-d", "0.4",
             "--units", "mm"],
    "sized": ["feed", "--edge-taper", "-11", "--f-over-d", "0.4", "--frequency", "12", "--s", "0.5"],
}


@pytest.mark.parametrize("name", sorted(PROGRAM_CSVS))
def test_command_draws_the_csv_the_program_writes(tmp_path, welkap_program, subcommand, name):
    from conftest import command_line

    arguments = PROGRAM_CSVS[name]
    subcommand(arguments[0])
    source = tmp_path / f"{name}.csv"
    done = command_line(welkap_program, *arguments, "--format", "csv", "--output", str(source))
    assert done.returncode == 0, done.stderr
    table = welkap.read_csv(source)
    assert table.kind == {"sized": "feed"}.get(name, {"gain": "analysis"}.get(name, name))
    done = run_plot(source, "-o", tmp_path / f"{name}.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    saved = matplotlib.image.imread(tmp_path / f"{name}.png")
    assert saved.shape[0] >= 500 and saved.shape[1] >= 800
