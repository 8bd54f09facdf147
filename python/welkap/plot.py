"""Charts of welkap's tables, one matplotlib Figure per function.

- :func:`plot_design`: aperture radius and slant length against S, the shortest
  slant length marked.
- :func:`plot_gain`: gain against frequency, the 3 dB and 10 dB beamwidths on a
  second axis.
- :func:`plot_pattern`: a pattern cut in dB against θ, rectangular and polar, with
  the beamwidth levels and the first sidelobe marked.
- :func:`plot_feed`: phase centres and Gaussian waist offset against frequency;
  edge taper and efficiencies against frequency when a focal ratio was given.

The figures are built with matplotlib's object-oriented API, without pyplot, so
they are not shown by themselves: save them with ``fig.savefig(path)`` or let a
notebook display them. ``python3 -m welkap.plot REPORT_OR_CSV -o OUT.png`` draws
every table of a dialogue report, or the csv of any command-line subcommand.
"""

from __future__ import annotations

import argparse
import math
import sys
from pathlib import Path

import numpy as np

from .report import AnalysisTable, DesignTable, FeedTable, PatternCut, read_csv, read_report

__all__ = ["plot_design", "plot_gain", "plot_pattern", "plot_feed", "main"]

_UNITS = ("mm", "cm", "in")
_FLOOR_DB = -50.0  # lowest power shown in a pattern cut
_LEVEL_COLOURS = ("tab:green", "tab:purple", "tab:brown", "tab:pink")


def _figure(width=8.0, height=5.0):
    from matplotlib.figure import Figure

    return Figure(figsize=(width, height), dpi=100, layout="constrained")


def _legend_below(ax, handles=None, columns=3):
    """A legend under the axes, clear of the curves."""
    handles = handles if handles is not None else ax.get_legend_handles_labels()[0]
    ax.legend(handles, [h.get_label() for h in handles], loc="upper center",
              bbox_to_anchor=(0.5, -0.12), ncols=columns, fontsize="small", frameon=False)


def _length_label(name, units):
    return f"{name} ({units})" if units else f"{name} (unit of the report)"


def _units_text(units):
    return f" {units}" if units else ""


def plot_design(table: DesignTable, title: str | None = None):
    """Aperture radius and slant length against the phase deviation S of a design
    table, the shortest slant length marked. Returns the Figure."""
    s = np.asarray(table.s, dtype=float)
    order = np.argsort(s, kind="stable")
    s = s[order]
    aperture = np.asarray(table.aperture_radius, dtype=float)[order]
    slant = np.asarray(table.slant_length, dtype=float)[order]
    fig = _figure()
    ax = fig.add_subplot()
    dense = len(s) > 40  # markers only where the rows can be told apart
    ax.plot(s, aperture, "-" if dense else "o-", color="tab:blue", label="aperture radius")
    shown_slant = np.where(np.isfinite(slant), slant, np.nan)
    ax.plot(s, shown_slant, "-" if dense else "s-", color="tab:orange", label="slant length")
    if np.isinf(slant).any():
        ax.plot([], [], " ", label="slant length infinite at S = 0 (not drawn)")
    if np.isfinite(slant).any():
        shortest = int(np.nanargmin(shown_slant))
        ax.plot(s[shortest], slant[shortest], "*", color="tab:red", markersize=16, zorder=3,
                label=f"shortest slant length {slant[shortest]:.3f}{_units_text(table.units)}"
                      f" at S = {s[shortest]:.4f}")
    ax.set_xlabel("maximum aperture phase deviation S (wavelengths)")
    ax.set_ylabel(_length_label("length", table.units))
    lengths = np.concatenate([aperture, shown_slant])
    top = np.nanmax(lengths) if np.isfinite(lengths).any() else 1.0
    ax.set_ylim(0, 1.08 * top)
    ax.grid(True, alpha=0.4)
    _legend_below(ax, columns=2)
    if title is None:
        if np.isfinite(table.gain_db) and np.isfinite(table.frequency_ghz):
            title = f"Horns for {table.gain_db:.2f} dB gain at {table.frequency_ghz:.3f} GHz"
        else:
            title = "Horn design against S"
    ax.set_title(title)
    return fig


def plot_gain(table: AnalysisTable, title: str | None = None):
    """Gain against frequency of an analysis table (or of ``welkap.gain``'s
    results put in an :class:`~welkap.AnalysisTable`), with the 3 dB and 10 dB
    beamwidths on a second axis. Returns the Figure."""
    f = np.asarray(table.frequency_ghz, dtype=float)
    order = np.argsort(f, kind="stable")
    f = f[order]
    fig = _figure()
    ax = fig.add_subplot()
    dense = len(f) > 40  # markers only where the rows can be told apart
    lines = ax.plot(f, np.asarray(table.gain_db, dtype=float)[order], "-" if dense else "o-",
                    color="tab:blue", label="gain")
    ax.set_xlabel("frequency (GHz)")
    ax.set_ylabel("gain (dB)", color="tab:blue")
    ax.tick_params(axis="y", colors="tab:blue")
    ax.grid(True, alpha=0.4)
    widths = ax.twinx()
    lines += widths.plot(f, np.asarray(table.beamwidth_3db_deg, dtype=float)[order],
                         "--" if dense else "^--", color="tab:green", label="3 dB beamwidth")
    lines += widths.plot(f, np.asarray(table.beamwidth_10db_deg, dtype=float)[order],
                         "--" if dense else "v--", color="tab:purple", label="10 dB beamwidth")
    widths.set_ylabel("full beamwidth (degrees)")
    both = np.concatenate([np.asarray(table.beamwidth_3db_deg, dtype=float),
                           np.asarray(table.beamwidth_10db_deg, dtype=float)])
    widths.set_ylim(0, 1.1 * np.nanmax(both) if np.isfinite(both).any() else 1.0)
    _legend_below(ax, lines)
    if title is None:
        if np.isfinite(table.aperture_radius) and np.isfinite(table.slant_radius):
            u = _units_text(table.units)
            title = (f"Horn of aperture radius {table.aperture_radius:.3f}{u}, "
                     f"slant radius {table.slant_radius:.3f}{u}")
        else:
            title = "Gain and beamwidths against frequency"
    ax.set_title(title)
    return fig


def _crossing(theta, power, level):
    """First angle where a sampled cut falls to −level dB, by linear interpolation."""
    below = np.nonzero(power <= -level)[0]
    if len(below) == 0 or below[0] == 0:
        return None
    i = below[0]
    t0, t1, p0, p1 = theta[i - 1], theta[i], power[i - 1], power[i]
    return t0 + (t1 - t0) * (-level - p0) / (p1 - p0)


def _sidelobe(theta, power):
    """The first local maximum after the first local minimum of a sampled cut."""
    finite = np.where(np.isfinite(power), power, -np.inf)
    rising = np.nonzero(np.diff(finite) > 0)[0]
    if len(rising) == 0:
        return None
    i = rising[0] + 1
    while i + 1 < len(finite) and finite[i + 1] >= finite[i]:
        i += 1
    if i + 1 >= len(finite):
        return None
    return {"level_db": float(power[i]), "theta_deg": float(theta[i])}


def plot_pattern(aperture_radius=None, slant_radius=None, frequency_ghz=None, *, theta_deg=None,
                 levels_db=(3, 10), units="cm", cut: PatternCut | None = None,
                 title: str | None = None):
    """A pattern cut in dB against θ, rectangular and polar, with the beamwidth
    levels and the first sidelobe marked. Returns the Figure.

    Either give a horn (``aperture_radius``, ``slant_radius`` in ``units``,
    ``frequency_ghz``; θ from 0 to 90° by 0.1° unless ``theta_deg`` is given),
    computed with :func:`welkap.pattern` and marked with the exact figures of
    :func:`welkap.pattern_figures`, or a sampled ``cut`` (say from the command
    line's csv), marked from its samples.
    """
    if cut is None:
        if None in (aperture_radius, slant_radius, frequency_ghz):
            raise ValueError("plot_pattern needs aperture_radius, slant_radius and frequency_ghz, or cut")
        import welkap

        theta = np.linspace(0.0, 90.0, 901) if theta_deg is None else np.asarray(theta_deg, dtype=float)
        field = welkap.pattern(aperture_radius, slant_radius, frequency_ghz, theta, units=units)
        with np.errstate(divide="ignore"):
            power = 20 * np.log10(np.abs(field))
        figures = welkap.pattern_figures(aperture_radius, slant_radius, frequency_ghz,
                                         levels_db=levels_db, units=units)
        widths = {level: float(w) for level, w in figures["beamwidth_deg"].items()}
        sidelobe = figures["first_sidelobe"]
        if title is None:
            title = (f"Pattern of the horn a = {aperture_radius:g} {units}, R = {slant_radius:g} {units} "
                     f"at {frequency_ghz:g} GHz (S = {figures['s']:.3f}, {figures['gain_dbi']:.2f} dBi)")
    else:
        theta = np.asarray(cut.theta_deg, dtype=float)
        power = np.asarray(cut.power_db, dtype=float)
        widths = {}
        for level in levels_db:
            half = _crossing(theta, power, float(level))
            widths[level] = math.nan if half is None else 2 * half
        sidelobe = _sidelobe(theta, power)
        if title is None:
            title = "Pattern cut"
    # The polar chart draws nothing below its floor; the rectangular one lets the
    # curve leave the axes there.
    shown = np.clip(np.where(np.isfinite(power), power, _FLOOR_DB), _FLOOR_DB, None)

    fig = _figure(12.0, 5.4)
    grid = fig.add_gridspec(1, 2, width_ratios=(1.1, 1))
    rect = fig.add_subplot(grid[0, 0])
    polar = fig.add_subplot(grid[0, 1], projection="polar")
    rect.plot(theta, np.where(np.isfinite(power), power, np.nan), color="tab:blue", label="power")
    polar.plot(np.radians(theta), shown, color="tab:blue")
    polar.plot(-np.radians(theta), shown, color="tab:blue")
    for k, (level, width) in enumerate(widths.items()):
        colour = _LEVEL_COLOURS[k % len(_LEVEL_COLOURS)]
        rect.axhline(-float(level), color=colour, linestyle=":", linewidth=1)
        if np.isfinite(width):
            half = width / 2
            rect.plot(half, -float(level), "o", color=colour,
                      label=f"{level:g} dB beamwidth {width:.2f}°")
            polar.plot(np.radians([-half, half]), [-float(level)] * 2, "o", color=colour)
        else:
            rect.plot([], [], "o", color=colour, label=f"{level:g} dB: not reached within 90°")
    if sidelobe is None:
        rect.plot([], [], "v", color="tab:red", label="no sidelobe within the cut")
    else:
        rect.plot(sidelobe["theta_deg"], sidelobe["level_db"], "v", color="tab:red", markersize=9,
                  label=f"first sidelobe {sidelobe['level_db']:.2f} dB at {sidelobe['theta_deg']:.2f}°")
        polar.plot(np.radians([-sidelobe["theta_deg"], sidelobe["theta_deg"]]),
                   [max(sidelobe["level_db"], _FLOOR_DB)] * 2, "v", color="tab:red")
    rect.set_xlabel("θ, angle off boresight (degrees)")
    rect.set_ylabel("power relative to boresight (dB)")
    rect.set_ylim(_FLOOR_DB, 2)
    rect.set_xlim(theta.min() if len(theta) else 0, theta.max() if len(theta) else 90)
    rect.grid(True, alpha=0.4)
    rect.legend(loc="upper right", fontsize="small")
    polar.set_theta_zero_location("N")
    polar.set_theta_direction(-1)
    polar.set_thetamin(-90)
    polar.set_thetamax(90)
    polar.set_rlim(_FLOOR_DB, 0)
    polar.set_rticks([-40, -30, -20, -10, 0])
    polar.set_yticklabels(["−40", "−30", "−20", "−10", "0 dB"], fontsize="small")
    polar.set_rlabel_position(15)
    polar.set_title("θ (degrees) and power (dB), both sides of boresight", fontsize="medium")
    fig.suptitle(title)
    return fig


def _feed_columns(table):
    columns = table.columns if isinstance(table, FeedTable) else table
    return {name: np.atleast_1d(np.asarray(values, dtype=float)) for name, values in columns.items()}


def _feed_unit(columns):
    for unit in _UNITS:
        if f"waist_offset_{unit}" in columns:
            return unit
    raise ValueError("feed table without waist_offset_<mm|cm|in>")


def plot_feed(table, title: str | None = None):
    """Feed figures against frequency: the far-field phase centres for the −3 dB
    and −10 dB beams and the Gaussian waist offset; with a focal ratio, also the
    edge taper and the spillover, taper and illumination efficiencies.

    ``table`` is the dict of :func:`welkap.feed` or :func:`welkap.size_for_edge_taper`,
    or a :class:`~welkap.FeedTable` read from the command line's csv. Returns the
    Figure.
    """
    columns = _feed_columns(table)
    u = _feed_unit(columns)
    f = columns["frequency_ghz"]
    order = np.argsort(f, kind="stable")
    f = f[order]
    reflector = "edge_taper_db" in columns
    fig = _figure(8.0, 8.0 if reflector else 5.0)
    centres = fig.add_subplot(2 if reflector else 1, 1, 1)
    style = "o-" if len(f) < 40 else "-"
    centres.plot(f, columns[f"phase_centre_3db_{u}"][order], style, label="phase centre, −3 dB beam")
    centres.plot(f, columns[f"phase_centre_10db_{u}"][order], style, label="phase centre, −10 dB beam")
    centres.plot(f, columns[f"waist_offset_{u}"][order], style.replace("o", "s"), label="Gaussian waist offset")
    centres.set_xlabel("frequency (GHz)")
    centres.set_ylabel(f"distance behind the aperture ({u})")
    centres.grid(True, alpha=0.4)
    _legend_below(centres)
    centres.set_title("phase centres and Gaussian waist")
    if reflector:
        taper = fig.add_subplot(2, 1, 2, sharex=centres)
        lines = taper.plot(f, columns["edge_taper_db"][order], style, color="tab:red", label="edge taper")
        taper.set_ylabel("edge taper (dB)", color="tab:red")
        taper.tick_params(axis="y", colors="tab:red")
        taper.set_xlabel("frequency (GHz)")
        taper.grid(True, alpha=0.4)
        eff = taper.twinx()
        for name, label, colour, dashes in (
                ("spillover_efficiency", "spillover efficiency", "tab:blue", "-"),
                ("taper_efficiency", "taper efficiency", "tab:green", "--"),
                ("illumination_efficiency", "illumination efficiency", "tab:purple", ":")):
            lines += eff.plot(f, columns[name][order], color=colour, linestyle=dashes, linewidth=2,
                              marker="^" if len(f) < 40 else None, label=label)
        eff.set_ylabel("efficiency")
        eff.set_ylim(0, 1.05)
        _legend_below(taper, lines, columns=4)
        half_angle = columns["subtended_half_angle_deg"]
        f_over_d = 1 / (4 * np.tan(np.radians(half_angle[0]) / 2)) if len(half_angle) else math.nan
        taper.set_title(f"illumination of a reflector of f/D = {f_over_d:.3g}")
    if title is None:
        if f"aperture_radius_{u}" in columns and len(f):
            title = (f"Feed sized for the edge taper: aperture radius {columns[f'aperture_radius_{u}'][0]:.3f} {u}, "
                     f"slant radius {columns[f'slant_radius_{u}'][0]:.3f} {u}")
        else:
            title = "Feed figures against frequency"
    fig.suptitle(title)
    return fig


def _is_report(path: Path) -> bool:
    head = path.read_bytes()[:4096]
    return b"Conical Corrugated Horn" in head or b"WELKAP" in head or head.startswith(b"\r\n")


def _figures_for(path: Path):
    """(figure, description) for every table of a report or csv."""
    if _is_report(path):
        tables = read_report(path)
    else:
        tables = [read_csv(path)]
    for number, table in enumerate(tables, start=1):
        if isinstance(table, DesignTable):
            rows = len(table.s)
            make = lambda t=table: plot_design(t)
        elif isinstance(table, AnalysisTable):
            rows = len(table.frequency_ghz)
            make = lambda t=table: plot_gain(t)
        elif isinstance(table, PatternCut):
            rows = len(table.theta_deg)
            make = lambda t=table: plot_pattern(cut=t, title=f"Pattern cut from {path.name}")
        else:
            rows = len(table.columns.get("frequency_ghz", []))
            make = lambda t=table: plot_feed(t)
        yield number, table.kind, rows, make


def _output_paths(output: Path, numbers: list):
    """OUT itself for one figure; OUT-N for table N of several."""
    if len(numbers) == 1:
        return [output]
    return [output.with_name(f"{output.stem}-{n}{output.suffix}") for n in numbers]


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m welkap.plot",
        description="Draw every table of a welkap report, or the csv of a welkap subcommand, "
                    "one figure per table with rows (OUT-N.png for table N when there are several).")
    parser.add_argument("input", metavar="REPORT_OR_CSV", type=Path)
    parser.add_argument("-o", "--output", required=True, type=Path, metavar="OUT.png|svg|pdf")
    args = parser.parse_args(argv)
    if args.output.suffix.lower() not in (".png", ".svg", ".pdf"):
        parser.error(f"-o: the file must end in .png, .svg or .pdf, got \"{args.output}\"")

    import matplotlib

    matplotlib.use("Agg")
    try:
        tables = [t for t in _figures_for(args.input)]
    except (OSError, ValueError) as error:
        print(f"welkap.plot: {error}", file=sys.stderr)
        return 1
    drawable = [t for t in tables if t[2] > 0]
    for number, kind, _, _ in tables:
        if not any(d[0] == number for d in drawable):
            print(f"welkap.plot: table {number} ({kind}) has no rows: no figure", file=sys.stderr)
    if not drawable:
        print(f"welkap.plot: {args.input}: no table with rows to draw", file=sys.stderr)
        return 1
    for (number, kind, _, make), path in zip(drawable, _output_paths(args.output, [d[0] for d in drawable])):
        make().savefig(path)
        print(f"{path}: table {number} ({kind})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
