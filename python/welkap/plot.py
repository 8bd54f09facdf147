"""Charts of welkap's tables, one matplotlib Figure per function.

- :func:`plot_design`: aperture radius and slant radius against S, the shortest
  slant radius marked.
- :func:`plot_gain`: gain against frequency, the 3 dB and 10 dB beamwidths on a
  second axis.
- :func:`plot_pattern`: a pattern cut in dB against θ, rectangular and polar, with
  the beamwidth levels and the first sidelobe marked.
- :func:`plot_feed`: phase centres and Gaussian waist offset against frequency;
  edge taper and efficiencies against frequency when a focal ratio was given.
- :func:`plot_profile`: the half cross-section of a corrugated horn to scale, the
  mode converter's slots marked.
- :func:`plot_analysis`: return loss and peak cross-polar against frequency from
  the full-wave analysis, with the goals a user passes (``rl_db``, ``xp_db``), the
  band where they fail shaded, the worst of each marked and the narrow resonances.
- :func:`plot_cuts`: the E-plane, H-plane and 45° co- and cross-polar cuts at one
  frequency on one axes in dB, with the beamwidth levels and the cross-polar peak.
- :func:`plot_optimisation`: return loss and cross-polar over the band before and
  after :func:`welkap.optimise`, with the goals and the resonances.
- :func:`plot_tolerance`: histograms of the worst return loss and cross-polar of
  :func:`welkap.tolerance`'s samples, those that meet the goals apart, with the
  goals, the nominal horn and the yield.

Rows that carry a warning are drawn as hollow markers off the line, and the
warnings are written under the chart; a chart given the horn checks its rows
against the model's range and says so when it is not given. A legend entry
whose series has no value says why.

The figures are built with matplotlib's object-oriented API, without pyplot, so
they are not shown by themselves: save them with ``fig.savefig(path)`` or let a
notebook display them. ``python3 -m welkap.plot REPORT_OR_CSV -o OUT.png`` draws
every table of a dialogue report, or the csv of any command-line subcommand
(``welkap analyse`` and its ``--theta`` cuts included), the chart chosen from the
columns.
"""

from __future__ import annotations

import argparse
import math
import sys
from pathlib import Path

import numpy as np

from .report import (AnalysisTable, CutTable, DesignTable, FeedTable, OptimisationTable, PatternCut, ProfileTable,
                     SweepTable, ToleranceTable, is_report, read_csv, read_report)

__all__ = ["plot_design", "plot_gain", "plot_pattern", "plot_feed", "plot_profile", "plot_analysis", "plot_cuts",
           "plot_optimisation", "plot_tolerance", "main"]

_UNITS = ("mm", "cm", "in")
_FLOOR_DB = -50.0  # lowest power shown in a pattern cut
_LEVEL_COLOURS = ("tab:green", "tab:purple", "tab:brown", "tab:pink")


def _figure(width=8.0, height=5.0):
    from matplotlib.figure import Figure

    return Figure(figsize=(width, height), dpi=100, layout="constrained")


# From the bottom of an axes to below its tick labels and axis label, in points.
_BELOW_AXIS_POINTS = 36.0


def _legend_below(ax, handles=None, columns=3):
    """A legend under the axes and its axis label, clear of the curves at any
    height of the axes."""
    from matplotlib.transforms import offset_copy

    handles = handles if handles is not None else ax.get_legend_handles_labels()[0]
    below = offset_copy(ax.transAxes, fig=ax.figure, y=-_BELOW_AXIS_POINTS, units="points")
    ax.legend(handles, [h.get_label() for h in handles], loc="upper center", bbox_to_anchor=(0.5, 0.0),
              bbox_transform=below, ncols=columns, fontsize="small", frameon=False)


def _length_label(name, units, unknown="unit of the report"):
    return f"{name} ({units})" if units else f"{name} ({unknown})"


def _units_text(units):
    return f" {units}" if units else ""


def _caption(fig, lines, width=120):
    """Notes under the whole figure: why some rows look different, what is not
    drawn. Wrapped here, so that the layout makes room for every line."""
    import textwrap

    lines = [wrapped for line in lines if line
             for wrapped in textwrap.wrap(line, width, break_on_hyphens=False)]
    if lines:
        fig.supxlabel("\n".join(lines), fontsize="small", color="0.25")


def _caution_texts(bits):
    """The caution texts of the rows' bits, once each, in the model's order."""
    from . import _model

    seen = int(np.bitwise_or.reduce(np.asarray(bits, dtype=np.uint32).ravel(), initial=0))
    return [text for k, text in enumerate(_model.caution_texts) if seen & (1 << k)]


def _flagged_note(bits):
    texts = _caution_texts(bits)
    if not texts:
        return ""
    return "Hollow markers: rows with a warning (" + "; ".join(texts) + ")."


def _given_warnings(warnings):
    """The texts of a chart's ``warnings=``: strings, or the records that
    ``warnings.catch_warnings(record=True)`` collects; once each, in order."""
    if warnings is None:
        return []
    if isinstance(warnings, str):
        warnings = [warnings]
    texts = []
    for item in warnings:
        text = str(getattr(item, "message", item))
        if text not in texts:
            texts.append(text)
    return texts


def _recorded(call):
    """What call returns, and the texts of the RuntimeWarnings it gives, once
    each; the warnings still reach the caller, as the call itself gives them."""
    import warnings

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = call()
    texts = []
    for record in caught:
        if issubclass(record.category, RuntimeWarning) and str(record.message) not in texts:
            texts.append(str(record.message))
    for record in caught:
        warnings.warn_explicit(record.message, record.category, record.filename, record.lineno)
    return value, texts


def _warnings_note(texts, shown=()):
    """The caption's line for the model's warnings, leaving out those already said."""
    texts = [text for text in texts if text not in shown]
    return "Warnings of the model: " + "; ".join(texts) + "." if texts else ""


_NOT_CHECKED = "The horn is not given: the rows are not checked against the model's range."


def _none_drawn(label, values, why):
    """A series' legend label, saying why it draws nothing when no value is finite."""
    if np.isfinite(np.asarray(values, dtype=float)).any():
        return label
    return f"{label}: none drawn ({why})"


def _missing_why(bits, missing, names, otherwise="no row has one"):
    """Why a column has no value: the texts of the named cautions of its empty
    rows (up to the text's first colon), else ``otherwise``."""
    from . import _model

    wanted = 0
    for name in names:
        wanted |= _model.caution_bits[name]
    texts = _caution_texts(np.asarray(bits, dtype=np.uint32)[np.asarray(missing, dtype=bool)] & wanted)
    return "; ".join(text.split(":")[0] for text in texts) if texts else otherwise


def _split_by_flags(values, flagged):
    """The values of rows without a warning (NaN elsewhere: a gap in the line) and
    those of rows with one (NaN elsewhere)."""
    values = np.asarray(values, dtype=float)
    return np.where(flagged, np.nan, values), np.where(flagged, values, np.nan)


def _plot_flagged(ax, x, values, flagged, style, colour, label, dense):
    """A series whose rows with a warning are hollow markers off the line."""
    clean, marked = _split_by_flags(values, flagged)
    line_style = style.lstrip("os^v") or "-"
    lines = ax.plot(x, clean, line_style if dense else style, color=colour, label=label)
    if np.isfinite(marked).any():
        marker = (style[0] if style[0] in "os^v" else "o")
        ax.plot(x, marked, linestyle="none", marker=marker, markerfacecolor="white", color=colour,
                markersize=4 if dense else 7)
    return lines


def _design_flags(table):
    """Each row's caution bits: from the model where the table gives the inputs
    (frequency and gain), else the cautions its own values show."""
    from . import _model

    s = np.asarray(table.s, dtype=float)
    if np.isfinite(table.frequency_ghz) and np.isfinite(table.gain_db) and table.frequency_ghz > 0:
        known = np.isfinite(s) & (s >= 0)
        try:
            bits = _model.design(table.frequency_ghz, table.gain_db, np.where(known, s, 0.0), "cm")[3]
            return np.where(known, bits, 0).astype(np.uint32)
        except ValueError:  # inputs beyond single precision: read the values instead
            pass
    bits = _model.caution_bits
    aperture = np.asarray(table.aperture_radius, dtype=float)
    slant = np.asarray(table.slant_radius, dtype=float)
    return (np.where((s < 0) | (s > 1), bits["s_outside_fit"], 0)
            | np.where(slant < aperture, bits["no_such_cone"], 0)).astype(np.uint32)


def _design_unit(table):
    """The unit of what welkap.design returned, when units= was not given: the one
    whose design of the table's gain and frequency gives its radii to the bit
    (None when the table does not give them, or no unit does)."""
    from . import _model

    s = np.asarray(table.s, dtype=float)
    if not (np.isfinite(table.frequency_ghz) and np.isfinite(table.gain_db) and table.frequency_ghz > 0):
        return None
    known = np.isfinite(s) & (s >= 0)
    aperture = np.asarray(table.aperture_radius, dtype=np.float32)[known]
    if not np.isfinite(aperture).any():
        return None
    for unit in _UNITS:
        try:
            radii = np.asarray(_model.design(table.frequency_ghz, table.gain_db, s[known], unit)[0])
        except ValueError:
            return None
        if np.array_equal(radii, aperture, equal_nan=True):
            return unit
    return None


def _as_table(table, kind, **given):
    """A DesignTable or AnalysisTable from a table, or from what welkap.design or
    welkap.gain returns with its inputs given by keyword."""
    from .report import AnalysisTable, DesignTable

    wanted = DesignTable if kind == "design" else AnalysisTable
    if isinstance(table, wanted):
        return table, False
    sweep = "s" if kind == "design" else "frequency_ghz"
    if not isinstance(table, tuple) or len(table) != (2 if kind == "design" else 3):
        raise ValueError(f"plot_{'design' if kind == 'design' else 'gain'} needs a {wanted.__name__} or "
                         f"what welkap.{kind if kind == 'design' else 'gain'} returns")
    if given.get(sweep) is None:
        raise ValueError(f"plot_{'design' if kind == 'design' else 'gain'} needs {sweep}= with what "
                         f"welkap.{kind if kind == 'design' else 'gain'} returns")
    columns = [np.atleast_1d(np.asarray(c, dtype=float)) for c in table]
    x = np.broadcast_to(np.asarray(given[sweep], dtype=float), columns[0].shape).ravel()
    columns = [c.ravel() for c in columns]
    nan = math.nan
    if kind == "design":
        design = DesignTable(gain_db=float(given.get("gain_db") if given.get("gain_db") is not None else nan),
                             frequency_ghz=float(given.get("frequency_ghz")
                                                 if given.get("frequency_ghz") is not None else nan),
                             units=given.get("units"), s=x, aperture_radius=columns[0], slant_radius=columns[1])
        if design.units is None:
            design.units = _design_unit(design)
        return design, True
    return AnalysisTable(aperture_radius=float(given.get("aperture_radius")
                                               if given.get("aperture_radius") is not None else nan),
                         slant_radius=float(given.get("slant_radius")
                                            if given.get("slant_radius") is not None else nan),
                         units=given.get("units"), frequency_ghz=x, gain_db=columns[0],
                         beamwidth_3db_deg=columns[1], beamwidth_10db_deg=columns[2]), True


def plot_design(table, title: str | None = None, *, s=None, frequency_ghz=None, gain_db=None, units=None):
    """Aperture radius and slant radius against the phase deviation S of a design
    table, the shortest slant radius among the rows without a warning marked.
    Rows with a warning are hollow markers, their warnings under the chart.
    Returns the Figure.

    ``table`` is a :class:`~welkap.DesignTable`, or what :func:`welkap.design`
    returns with its ``s`` (and ``frequency_ghz``, ``gain_db``, ``units``) given
    here: ``plot_design(welkap.design(10, 20, s), s=s, frequency_ghz=10, gain_db=20)``.
    Without ``units`` the unit is the one whose design at that frequency and gain
    gives the radii, and the axis says when none does.
    """
    table, returned = _as_table(table, "design", s=s, frequency_ghz=frequency_ghz, gain_db=gain_db, units=units)
    s = np.asarray(table.s, dtype=float)
    order = np.argsort(s, kind="stable")
    s = s[order]
    aperture = np.asarray(table.aperture_radius, dtype=float)[order]
    slant = np.asarray(table.slant_radius, dtype=float)[order]
    bits = _design_flags(table)[order]
    flagged = bits != 0
    fig = _figure()
    ax = fig.add_subplot()
    dense = len(s) > 40  # markers only where the rows can be told apart
    shown_slant = np.where(np.isfinite(slant), slant, np.nan)
    _plot_flagged(ax, s, aperture, flagged, "o-", "tab:blue", "aperture radius", dense)
    _plot_flagged(ax, s, shown_slant, flagged, "s-", "tab:orange", "slant radius", dense)
    notes = []
    if np.isinf(slant).any():
        notes.append("The slant radius is infinite at S = 0 (a plane front): not drawn.")
    candidates = np.where(flagged, np.nan, shown_slant)
    if np.isfinite(candidates).any():
        shortest = int(np.nanargmin(candidates))
        ax.plot(s[shortest], slant[shortest], "*", color="tab:red", markersize=16, zorder=3,
                label=f"shortest slant radius {slant[shortest]:.3f}{_units_text(table.units)}"
                      f" at S = {s[shortest]:.4f}")
    elif np.isfinite(shown_slant).any():
        notes.append("No shortest slant radius marked: every row with one carries a warning.")
    if flagged.any() and (np.isfinite(aperture[flagged]).any() or np.isfinite(shown_slant[flagged]).any()):
        ax.plot([], [], "o", markerfacecolor="white", color="0.3", label="row with a warning (below)")
    notes.append(_flagged_note(bits))
    ax.set_xlabel("maximum aperture phase deviation S (wavelengths)")
    ax.set_ylabel(_length_label("length", table.units, "unit not given" if returned else "unit of the report"))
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
    _caption(fig, notes)
    return fig


def _gain_flags(table):
    """Each row's caution bits and whether they come from the model (the table
    gives the horn); else the cautions its own values show."""
    from . import _model

    f = np.asarray(table.frequency_ghz, dtype=float)
    if (table.units in _UNITS and np.isfinite(table.aperture_radius) and np.isfinite(table.slant_radius)
            and table.aperture_radius > 0 and table.slant_radius > 0):
        known = np.isfinite(f) & (f >= 0)
        try:
            bits = _model.gain(table.aperture_radius, table.slant_radius, np.where(known, f, 0.0), table.units)[4]
            return np.where(known, bits, 0).astype(np.uint32), True
        except ValueError:  # inputs beyond single precision: read the values instead
            pass
    bw3 = np.asarray(table.beamwidth_3db_deg, dtype=float)
    bw10 = np.asarray(table.beamwidth_10db_deg, dtype=float)
    return np.where(bw10 <= bw3, _model.caution_bits["beamwidth_10db_not_wider"], 0).astype(np.uint32), False


# The cautions that leave a gain table's figures empty.
_NO_BEAMWIDTH = ("needs_larger_aperture", "beyond_beamwidth_tables", "zero_frequency")


def plot_gain(table, title: str | None = None, *, frequency_ghz=None, aperture_radius=None,
              slant_radius=None, units=None, warnings=None):
    """Gain against frequency of an analysis table, with the 3 dB and 10 dB
    beamwidths on a second axis; rows with a warning are hollow markers, their
    warnings under the chart, and a series with no value says why in the legend.
    Returns the Figure.

    ``table`` is an :class:`~welkap.AnalysisTable`, or what :func:`welkap.gain`
    returns with its ``frequency_ghz`` (and the horn) given here:
    ``plot_gain(welkap.gain(a, r, f, units="in"), frequency_ghz=f, aperture_radius=a,
    slant_radius=r, units="in")``. With the horn the rows are checked against the
    model's range; without it the chart says they are not. ``warnings``: texts
    (or the records of ``warnings.catch_warnings(record=True)``) to write under
    the chart as well, such as those :func:`welkap.gain` gave.
    """
    table, _ = _as_table(table, "gain", frequency_ghz=frequency_ghz, aperture_radius=aperture_radius,
                         slant_radius=slant_radius, units=units)
    f = np.asarray(table.frequency_ghz, dtype=float)
    order = np.argsort(f, kind="stable")
    f = f[order]
    bits, checked = _gain_flags(table)
    bits = bits[order]
    flagged = bits != 0
    fig = _figure()
    ax = fig.add_subplot()
    dense = len(f) > 40  # markers only where the rows can be told apart
    gain = np.asarray(table.gain_db, dtype=float)[order]
    bw3 = np.asarray(table.beamwidth_3db_deg, dtype=float)[order]
    bw10 = np.asarray(table.beamwidth_10db_deg, dtype=float)[order]

    def label(name, values, causes):
        return _none_drawn(name, values, _missing_why(bits, ~np.isfinite(values), causes))

    lines = _plot_flagged(ax, f, gain, flagged, "o-", "tab:blue", label("gain", gain, ("zero_frequency",)), dense)
    ax.set_xlabel("frequency (GHz)")
    ax.set_ylabel("gain (dB)", color="tab:blue")
    ax.tick_params(axis="y", colors="tab:blue")
    ax.grid(True, alpha=0.4)
    widths = ax.twinx()
    lines += _plot_flagged(widths, f, bw3, flagged, "^--", "tab:green", label("3 dB beamwidth", bw3, _NO_BEAMWIDTH),
                           dense)
    lines += _plot_flagged(widths, f, bw10, flagged, "v--", "tab:purple",
                           label("10 dB beamwidth", bw10, _NO_BEAMWIDTH), dense)
    widths.set_ylabel("full beamwidth (degrees)")
    both = np.concatenate([bw3, bw10])
    widths.set_ylim(0, 1.1 * np.nanmax(both) if np.isfinite(both).any() else 1.0)
    if flagged.any():
        lines += ax.plot([], [], "o", markerfacecolor="white", color="0.3", label="row with a warning (below)")
    _legend_below(ax, lines)
    if title is None:
        if np.isfinite(table.aperture_radius) and np.isfinite(table.slant_radius):
            u = _units_text(table.units)
            title = (f"Horn of aperture radius {table.aperture_radius:.3f}{u}, "
                     f"slant radius {table.slant_radius:.3f}{u}")
        else:
            title = "Gain and beamwidths against frequency"
    ax.set_title(title)
    shown = _caution_texts(bits)
    _caption(fig, [_flagged_note(bits), "" if checked else _NOT_CHECKED,
                   _warnings_note(_given_warnings(warnings), shown)])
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
                 title: str | None = None, warnings=None):
    """A pattern cut in dB against θ, rectangular and polar, with the beamwidth
    levels and the first sidelobe marked. Returns the Figure.

    Either give a horn (``aperture_radius``, ``slant_radius`` in ``units``,
    ``frequency_ghz``; θ from 0 to 90° by 0.1° unless ``theta_deg`` is given),
    computed with :func:`welkap.pattern` and marked with the exact figures of
    :func:`welkap.pattern_figures`, or a sampled ``cut`` (say from the command
    line's csv), marked from its samples. The model's warnings for the horn are
    written under the chart and its curve is dashed; ``warnings`` adds texts (or
    the records of ``warnings.catch_warnings(record=True)``), such as those the
    command that made a ``cut`` gave.
    """
    texts = _given_warnings(warnings)
    if cut is None:
        if None in (aperture_radius, slant_radius, frequency_ghz):
            raise ValueError("plot_pattern needs aperture_radius, slant_radius and frequency_ghz, or cut")
        import welkap

        theta = np.linspace(0.0, 90.0, 901) if theta_deg is None else np.asarray(theta_deg, dtype=float)
        field, model_texts = _recorded(lambda: welkap.pattern(aperture_radius, slant_radius, frequency_ghz, theta,
                                                              units=units))
        with np.errstate(divide="ignore"):
            power = 20 * np.log10(np.abs(field))
        figures, more = _recorded(lambda: welkap.pattern_figures(aperture_radius, slant_radius, frequency_ghz,
                                                                 levels_db=levels_db, units=units))
        texts = _given_warnings(model_texts + more + texts)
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

    notes = []
    fig = _figure(12.0, 5.4)
    grid = fig.add_gridspec(1, 2, width_ratios=(1.1, 1))
    rect = fig.add_subplot(grid[0, 0])
    polar = fig.add_subplot(grid[0, 1], projection="polar")
    # A horn outside the model's range: its curve dashed, the warnings under the chart.
    from . import _model

    outside = any(text in _model.caution_texts for text in texts)
    dashes = "--" if outside else "-"
    rect.plot(theta, np.where(np.isfinite(power), power, np.nan), color="tab:blue", linestyle=dashes,
              label="power (dashed: outside the model's range, below)" if outside else "power")
    polar.plot(np.radians(theta), shown, color="tab:blue", linestyle=dashes)
    polar.plot(-np.radians(theta), shown, color="tab:blue", linestyle=dashes)
    for k, (level, width) in enumerate(widths.items()):
        colour = _LEVEL_COLOURS[k % len(_LEVEL_COLOURS)]
        rect.axhline(-float(level), color=colour, linestyle=":", linewidth=1)
        if np.isfinite(width):
            half = width / 2
            rect.plot(half, -float(level), "o", color=colour,
                      label=f"{level:g} dB beamwidth {width:.2f}°")
            polar.plot(np.radians([-half, half]), [-float(level)] * 2, "o", color=colour)
        else:
            said = [t for t in texts if t.endswith(f" no {float(level):g} dB beamwidth")]
            notes.append(f"{level:g} dB: not reached within 90°, no beamwidth.")
            texts = [t for t in texts if t not in said]  # the note says it
    if sidelobe is None:
        notes.append("No sidelobe within the cut.")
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
    _legend_below(rect, columns=2)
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
    _caption(fig, notes + [_warnings_note(texts)], width=180)
    return fig


def _feed_columns(table):
    columns = table.columns if isinstance(table, FeedTable) else table
    return {name: np.atleast_1d(np.asarray(values, dtype=float)) for name, values in columns.items()}


def _feed_unit(columns):
    for unit in _UNITS:
        if f"waist_offset_{unit}" in columns:
            return unit
    raise ValueError("feed table without waist_offset_<mm|cm|in>")


def _feed_checks(columns, u, aperture_radius, slant_radius):
    """Each row's caution bits and the model's warnings for the table's horns: a
    sized table's own, or the horn given; (None, []) without a horn."""
    from . import _model

    f = columns["frequency_ghz"]
    if f"aperture_radius_{u}" in columns:
        radius, slant = columns[f"aperture_radius_{u}"], columns[f"slant_radius_{u}"]
    elif aperture_radius is not None and slant_radius is not None:
        radius, slant = (np.broadcast_to(np.asarray(x, dtype=float), f.shape) for x in (aperture_radius, slant_radius))
    else:
        return None, []
    known = np.isfinite(f) & (f > 0) & np.isfinite(radius) & (radius > 0) & np.isfinite(slant) & (slant > 0)
    bits = np.zeros(f.shape, dtype=np.uint32)
    if not known.any():
        return bits, []
    try:
        _, texts, found = _model.feed(radius[known], slant[known], f[known], None, u)
    except ValueError:  # a horn the model does not take: read the table alone
        return None, []
    bits[known] = found
    return bits, list(texts)


def _full_wave_feed(full_wave):
    """(frequency, E-plane and H-plane edge taper, aperture efficiency) of the
    machined horn: what :func:`welkap.analyse` returns with ``f_over_d=``, or the
    csv of ``welkap analyse --f-over-d`` read as a table."""
    names = ("frequency_ghz", "edge_taper_e_db", "edge_taper_h_db", "aperture_efficiency")
    columns = [_column(full_wave, name, required=False) for name in names]
    missing = [name for name, column in zip(names, columns) if column is None]
    if missing:
        raise ValueError("full_wave must be the result of welkap.analyse with f_over_d= or half_angle_deg= "
                         f"(or its csv), without {', '.join(missing)}")
    columns = [np.asarray(c, dtype=float).ravel() for c in columns]
    order = np.argsort(columns[0], kind="stable")
    return [c[order] for c in columns]


def plot_feed(table, title: str | None = None, *, aperture_radius=None, slant_radius=None, warnings=None,
              full_wave=None):
    """Feed figures against frequency: the far-field phase centres for the −3 dB
    and −10 dB beams and the Gaussian waist offset; with a focal ratio, also the
    edge taper and the spillover, taper and illumination efficiencies.

    ``table`` is the dict of :func:`welkap.feed` or :func:`welkap.size_for_edge_taper`,
    or a :class:`~welkap.FeedTable` read from the command line's csv. A sized
    table gives its horns; for another give the horn (``aperture_radius``,
    ``slant_radius`` in the table's unit) to check the rows against the model's
    range: rows with a warning are hollow markers, the warnings under the chart.
    ``warnings``: texts (or the records of ``warnings.catch_warnings(record=True)``)
    to write under the chart as well. A series with no value says why in the
    legend. ``full_wave``: the machined horn's figures as :func:`welkap.analyse`
    gives them with ``f_over_d=`` (or its csv), drawn beside the aperture model's
    on the reflector's panel: its E- and H-plane edge taper and its aperture
    efficiency (the table needs a focal ratio). Returns the Figure.
    """
    columns = _feed_columns(table)
    u = _feed_unit(columns)
    f = columns["frequency_ghz"]
    order = np.argsort(f, kind="stable")
    f = f[order]
    bits, model_texts = _feed_checks(columns, u, aperture_radius, slant_radius)
    checked = bits is not None
    bits = (bits if checked else np.zeros(len(order), dtype=np.uint32))[order]
    flagged = bits != 0
    texts = model_texts + [t for t in _given_warnings(warnings) if t not in model_texts]
    reflector = "edge_taper_db" in columns
    machined = None if full_wave is None else _full_wave_feed(full_wave)
    if machined is not None and not reflector:
        raise ValueError("full_wave is drawn beside the reflector's figures: give the table a focal ratio "
                         "(welkap.feed(..., f_over_d=))")
    fig = _figure(8.0, 8.0 if reflector else 5.0)
    centres = fig.add_subplot(2 if reflector else 1, 1, 1)
    dense = len(f) >= 40

    def why(level):
        said = [t.split(":")[0] for t in texts if t.endswith(f"no phase centre for the {level} dB beam")]
        return said[0] if said else "no row has one"

    lines = []
    for name, label, style, colour, reason in (
            (f"phase_centre_3db_{u}", "phase centre, −3 dB beam", "o-", "tab:blue", why(3)),
            (f"phase_centre_10db_{u}", "phase centre, −10 dB beam", "o-", "tab:orange", why(10)),
            (f"waist_offset_{u}", "Gaussian waist offset", "s-", "tab:green", "no row has one")):
        values = columns[name][order]
        lines += _plot_flagged(centres, f, values, flagged, style, colour, _none_drawn(label, values, reason), dense)
    if flagged.any():
        lines += centres.plot([], [], "o", markerfacecolor="white", color="0.3", label="row with a warning (below)")
    centres.set_xlabel("frequency (GHz)")
    centres.set_ylabel(f"distance behind the aperture ({u})")
    centres.grid(True, alpha=0.4)
    _legend_below(centres, lines)
    centres.set_title("phase centres and Gaussian waist")
    if reflector:
        taper = fig.add_subplot(2, 1, 2, sharex=centres)
        lines = _plot_flagged(taper, f, columns["edge_taper_db"][order], flagged, "o-", "tab:red", "edge taper",
                              dense)
        if machined is not None:
            for values, label, style in ((machined[1], "edge taper, E plane (full wave)", "v--"),
                                         (machined[2], "edge taper, H plane (full wave)", "^:")):
                lines += taper.plot(machined[0], values, style, color="tab:red", markerfacecolor="white",
                                    label=label)
        taper.set_ylabel("edge taper (dB)", color="tab:red")
        taper.tick_params(axis="y", colors="tab:red")
        taper.set_xlabel("frequency (GHz)")
        taper.grid(True, alpha=0.4)
        eff = taper.twinx()
        for name, label, colour, dashes in (
                ("spillover_efficiency", "spillover efficiency", "tab:blue", "-"),
                ("taper_efficiency", "taper efficiency", "tab:green", "--"),
                ("illumination_efficiency", "illumination efficiency", "tab:purple", ":")):
            drawn = _plot_flagged(eff, f, columns[name][order], flagged, "^" + dashes, colour, label, dense)
            drawn[0].set_linewidth(2)
            lines += drawn
        if machined is not None:
            drawn = eff.plot(machined[0], machined[3], "D-", color="black", markerfacecolor="white",
                             label="aperture efficiency (full wave)")
            drawn[0].set_linewidth(2)
            lines += drawn
        eff.set_ylabel("efficiency")
        eff.set_ylim(0, 1.05)
        _legend_below(taper, lines, columns=4 if machined is None else 2)
        half_angle = columns["subtended_half_angle_deg"]
        f_over_d = 1 / (4 * np.tan(np.radians(half_angle[0]) / 2)) if len(half_angle) else math.nan
        taper.set_title(f"illumination of a reflector of f/D = {f_over_d:.3g}")
    if title is None:
        if f"aperture_radius_{u}" in columns and len(f):
            radius, slant = columns[f"aperture_radius_{u}"], columns[f"slant_radius_{u}"]
            if len(f) == 1 or (np.nanmin(radius) == np.nanmax(radius) and np.nanmin(slant) == np.nanmax(slant)):
                title = (f"Feed sized for the edge taper: aperture radius {radius[0]:.3f} {u}, "
                         f"slant radius {slant[0]:.3f} {u}")
            else:
                # A sized sweep: another horn at every frequency.
                title = (f"A horn sized for the edge taper at each frequency:\naperture radius "
                         f"{np.nanmin(radius):.3f} to {np.nanmax(radius):.3f} {u}, slant radius "
                         f"{np.nanmin(slant):.3f} to {np.nanmax(slant):.3f} {u}")
        elif aperture_radius is not None and slant_radius is not None and np.ndim(aperture_radius) == 0:
            title = f"Feed of the horn a = {float(aperture_radius):g} {u}, R = {float(slant_radius):g} {u}"
        else:
            title = "Feed figures against frequency"
    fig.suptitle(title)
    shown = _caution_texts(bits)
    _caption(fig, [_flagged_note(bits), "" if checked else _NOT_CHECKED, _warnings_note(texts, shown)])
    return fig


def _stack_outline(radius, length, wall):
    """The closed half cross-section of a section stack, as the model draws it: the
    input bore from the input face (a back plate behind port 1 where the input
    guide is shorter than the wall), the stepped inner wall (a section of length 0
    draws nothing, equal neighbours draw as one), then the outer wall at the
    largest radius plus the wall."""
    face = min(0.0, length[0] - wall)
    points = [(face, radius[0]), (length[0], radius[0])]
    z = length[0]
    for r, l in zip(radius[1:], length[1:]):
        if l == 0:
            continue
        if points[-1][1] == r:
            points[-1] = (z + l, r)
        else:
            points += [(z, r), (z + l, r)]
        z += l
    outer = max(r for _, r in points) + wall
    points += [(z, outer), (face, outer)]
    return np.array([p[0] for p in points]), np.array([p[1] for p in points])


def plot_profile(profile, title: str | None = None):
    """The half cross-section of a corrugated horn to scale (equal axes): the
    metal from the input guide to the aperture, z from the throat, the axis, the
    ridge-tip profile a(z), and the mode converter's slots marked by their depth
    below the slot's bottom. Returns the Figure.

    ``profile`` is what :func:`welkap.profile` returns, or a
    :class:`~welkap.ProfileTable` read from the csv of ``welkap profile``; the csv
    has no input guide and no wall thickness, so its drawing starts at the throat,
    with a bore of the first slot's ridge-tip radius through a back plate, and a
    wall of one pitch (said under the chart).
    """
    u = profile.units
    z_rows = np.asarray(profile.z, dtype=float)
    if len(z_rows) == 0:
        raise ValueError("plot_profile needs a profile with at least one period")
    notes = []
    outline = getattr(profile, "outline", None)
    settings = getattr(profile, "settings", None) or {}
    if outline is not None and len(outline[0]):
        input_length = settings.get(f"input_length_{u}", 0.0)
        z, r = np.asarray(outline[0], dtype=float) - input_length, np.asarray(outline[1], dtype=float)
    else:
        pitch = float(profile.slot_width[0] + profile.ridge_width[0])
        bore = float(profile.slot_radius[0] - profile.slot_depth[0])
        radius = np.concatenate([[bore], np.ravel(np.column_stack([profile.slot_radius, profile.ridge_radius]))])
        length = np.concatenate([[0.0], np.ravel(np.column_stack([profile.slot_width, profile.ridge_width]))])
        z, r = _stack_outline(radius, length, pitch)
        notes.append("The csv holds no input guide and no wall thickness: drawn from the throat, with a bore "
                     "of the first slot's ridge-tip radius through a back plate, and a wall of one pitch.")
    from matplotlib.patches import Polygon, Rectangle

    length_drawn = z.max() - z.min()
    outer = r.max()
    margin = 0.04 * max(length_drawn, outer)
    # The axes about 0.9 of the width, to scale; title, labels and legend around.
    width = 10.0
    height = min(max(0.9 * width * (outer + 2 * margin) / (length_drawn + 2 * margin) + 2.4, 4.0), 10.0)
    fig = _figure(width, height)
    ax = fig.add_subplot()
    ax.add_patch(Polygon(np.column_stack([z, r]), closed=True, facecolor="0.72", edgecolor="black",
                         linewidth=0.8, label="metal (half cross-section)"))
    ax.plot([z.min() - margin, z.max() + margin], [0, 0], color="black", linewidth=0.8,
            linestyle=(0, (10, 3, 2, 3)), label="axis")
    # The ridge-tip profile a(z) where the rows sample it: each slot's centre (its
    # depth is measured from there) and each ridge's far end; from the throat's
    # radius when it is known.
    tips = np.asarray(profile.slot_radius, dtype=float) - np.asarray(profile.slot_depth, dtype=float)
    pitch_ends = z_rows + np.asarray(profile.slot_width) + np.asarray(profile.ridge_width)
    tip_z = np.ravel(np.column_stack([z_rows + 0.5 * np.asarray(profile.slot_width), pitch_ends]))
    tip_r = np.ravel(np.column_stack([tips, profile.ridge_radius]))
    throat = settings.get(f"input_radius_{u}")
    if throat is not None:
        tip_z, tip_r = np.concatenate([[0.0], tip_z]), np.concatenate([[throat], tip_r])
    ax.plot(tip_z, tip_r, color="tab:blue", linewidth=0.9, linestyle="--", label="ridge-tip profile a(z)")
    converter = np.asarray(profile.role) == "converter"
    for k, j in enumerate(np.flatnonzero(converter)):
        bottom = profile.slot_radius[j] - profile.slot_depth[j]
        ax.add_patch(Rectangle((z_rows[j], bottom), profile.slot_width[j], profile.slot_depth[j],
                               facecolor="tab:orange", edgecolor="none", alpha=0.6,
                               label=None if k else
                               f"mode converter: {converter.sum()} slots, depth "
                               f"{profile.slot_depth[j]:.3f} to {profile.slot_depth[np.flatnonzero(converter)[-1]]:.3f}"
                               f"{_units_text(u)}"))
    ax.set_xlim(z.min() - margin, z.max() + margin)
    ax.set_ylim(-margin, outer + margin)
    ax.set_aspect("equal")
    ax.set_xlabel(_length_label("z, along the axis from the throat", u))
    ax.set_ylabel(_length_label("r, from the axis", u))
    ax.grid(True, alpha=0.3)
    _legend_below(ax, columns=2)
    if title is None:
        periods = len(z_rows)
        pitch = profile.slot_width[0] + profile.ridge_width[0]
        if settings:
            title = (f"Corrugation profile of the horn a = {settings[f'aperture_radius_{u}']:g} {u}, "
                     f"R = {settings[f'slant_radius_{u}']:g} {u}, band {settings['band_min_ghz']:g} to "
                     f"{settings['band_max_ghz']:g} GHz\n{settings['shape']} profile, {periods} periods "
                     f"of {pitch:.4g} {u}, slot ratio {settings['slot_ratio']:g}")
        else:
            title = f"Corrugation profile: {periods} periods of {pitch:.4g}{_units_text(u)}"
    ax.set_title(title)
    _caption(fig, notes + list(getattr(profile, "warnings", [])))
    return fig


def _column(table, name, required=True):
    """A column of a table: a :class:`SweepTable` or :class:`CutTable`, a mapping of
    the command line's column names, or an object with them as attributes."""
    columns = getattr(table, "columns", None)
    if isinstance(columns, dict):
        source = columns
    elif isinstance(table, dict):
        source = table
    else:
        source = {name: getattr(table, name)} if hasattr(table, name) else {}
    if name not in source:
        if required:
            raise ValueError(f"the table has no column {name!r}")
        return None
    return np.atleast_1d(np.asarray(source[name]))


def _resonance_frequencies(table, resonances):
    """The resonances' frequencies in GHz: given (numbers, or objects or mappings
    with ``frequency_ghz``), else the table's own."""
    if resonances is None:
        resonances = getattr(table, "resonances", None)
        if resonances is None and isinstance(table, dict):
            resonances = table.get("resonances")
    out = []
    for r in resonances or []:
        if isinstance(r, dict):
            r = r["frequency_ghz"]
        elif hasattr(r, "frequency_ghz"):
            r = r.frequency_ghz
        out.append(float(r))
    return sorted(out)


def _failing_spans(f, fails):
    """The parts of the band where fails holds, each sample standing for the half
    gaps on either side of it: a list of (start, stop) in GHz."""
    spans = []
    edges = np.concatenate([[f[0]], 0.5 * (f[1:] + f[:-1]), [f[-1]]])
    i = 0
    while i < len(f):
        if fails[i]:
            j = i
            while j + 1 < len(f) and fails[j + 1]:
                j += 1
            spans.append((edges[i], edges[j + 1]))
            i = j + 1
        else:
            i += 1
    return spans


def plot_analysis(table, rl_db: float | None = None, xp_db: float | None = None, *, title: str | None = None,
                  resonances=None, modes: int | None = None):
    """Return loss and peak cross-polar against frequency from the full-wave
    analysis, on two axes sharing the frequency, with the goals ``rl_db`` (return
    loss at least, dB) and ``xp_db`` (cross-polar at most, dB) drawn as lines and
    the band where a sample fails them shaded (each sample standing for the half
    gaps beside it). The worst of each is marked, and the narrow resonances the
    analysis reports as dotted lines (``resonances``: their frequencies in GHz, or
    what carries ``frequency_ghz``; by default the table's own). Returns the Figure.

    ``table`` is a :class:`~welkap.SweepTable` read from the csv of ``welkap
    analyse``, or a mapping or object with its columns ``frequency_ghz``,
    ``return_loss_db`` and ``cross_polar_db`` (float64).
    """
    f = np.asarray(_column(table, "frequency_ghz"), dtype=float)
    rl = np.asarray(_column(table, "return_loss_db"), dtype=float)
    xp = np.asarray(_column(table, "cross_polar_db"), dtype=float)
    if len(f) == 0:
        raise ValueError("plot_analysis needs at least one frequency")
    if not (len(f) == len(rl) == len(xp)):
        raise ValueError("plot_analysis: frequency_ghz, return_loss_db and cross_polar_db differ in length")
    for name, goal in (("rl_db", rl_db), ("xp_db", xp_db)):
        if goal is not None and not np.isfinite(goal):
            raise ValueError(f"{name} must be a finite number of dB, got {goal!r}")
    order = np.argsort(f, kind="stable")
    f, rl, xp = f[order], rl[order], xp[order]
    found = _resonance_frequencies(table, resonances)
    fig, notes = _analysis_axes(f, rl, xp, rl_db, xp_db, found, ("return loss", "peak cross-polar (Ludwig 3)"))
    for ax in fig.axes[:2]:
        _legend_beside(ax)
    if title is None:
        goals = [text for text in (f"return loss ≥ {rl_db:g} dB" if rl_db is not None else "",
                                   f"cross-polar ≤ {xp_db:g} dB" if xp_db is not None else "") if text]
        title = (f"Full-wave analysis, {f[0]:g} to {f[-1]:g} GHz"
                 + (f", N = {modes} modes" if modes else "") + (": goals " + ", ".join(goals) if goals else ""))
    fig.suptitle(title)
    _caption(fig, notes)
    return fig


def _legend_beside(ax):
    """A legend right of the axes, clear of the curves (the layout makes room)."""
    ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0, fontsize="small")


def _analysis_axes(f, rl, xp, rl_db, xp_db, found, labels, excluded=None):
    """The two axes of plot_analysis, drawn: the curves (labelled by ``labels``),
    the goals, the failing band shaded, the worst of each (among the rows not
    ``excluded``) and the resonances. Returns the Figure and the notes for its
    caption; the legends are drawn by the caller, beside the axes."""
    fig = _figure(11.0, 6.4)
    top, bottom = fig.subplots(2, 1, sharex=True)
    style = "o-" if len(f) <= 25 else "-"
    top.plot(f, rl, style, color="tab:blue", markersize=4, label=labels[0])
    bottom.plot(f, xp, style, color="tab:red", markersize=4, label=labels[1])
    notes = []
    for ax, values, goal, fails, what in (
            (top, rl, rl_db, (lambda v, g: v < g), "return loss below"),
            (bottom, xp, xp_db, (lambda v, g: v > g), "cross-polar above")):
        if goal is None:
            continue
        ax.axhline(goal, color="0.2", linestyle="--", linewidth=1.0,
                   label=f"goal: {'at least' if ax is top else 'at most'} {goal:g} dB")
        failing = np.isfinite(values) & fails(values, goal)
        spans = _failing_spans(f, failing)
        for k, (start, stop) in enumerate(spans):
            ax.axvspan(start, stop, color="tab:orange", alpha=0.25, linewidth=0,
                       label=None if k else f"fails the goal ({what} {goal:g} dB)")
        share = sum(stop - start for start, stop in spans) / (f[-1] - f[0]) if f[-1] > f[0] else float(bool(spans))
        notes.append(f"{what.capitalize()} {goal:g} dB at {int(failing.sum())} of {len(f)} frequencies "
                     f"({100 * share:.0f} % of the band shaded)." if spans else
                     f"{what.capitalize()} {goal:g} dB nowhere in the band.")
    counted = np.ones(len(f), dtype=bool) if excluded is None else ~np.asarray(excluded, dtype=bool)
    away = "" if excluded is None or not np.any(excluded) else " away from resonances"
    candidates = np.where(counted, rl, np.nan)
    if np.isfinite(candidates).any():
        worst = int(np.nanargmin(candidates))
        top.plot(f[worst], rl[worst], "v", color="black", markersize=7,
                 label=f"worst{away} {rl[worst]:.2f} dB at {f[worst]:.3f} GHz")
    candidates = np.where(counted, xp, np.nan)
    if np.isfinite(candidates).any():
        worst = int(np.nanargmax(candidates))
        bottom.plot(f[worst], xp[worst], "^", color="black", markersize=7,
                    label=f"worst{away} {xp[worst]:.2f} dB at {f[worst]:.3f} GHz")
    for ax in (top, bottom):
        for k, r in enumerate(found):
            ax.axvline(r, color="tab:brown", linestyle=":", linewidth=1.2,
                       label=None if k else f"narrow resonance{'s' if len(found) > 1 else ''}")
        ax.grid(True, alpha=0.3)
    top.set_ylabel("Return loss (dB)")
    bottom.set_ylabel("Peak cross-polar (dB)")
    bottom.set_xlabel("Frequency (GHz)")
    if found:
        notes.append("Dotted: narrow resonances at " + ", ".join(f"{r:.3f}" for r in found)
                     + " GHz; the samples beside them are not representative of their neighbourhood.")
    return fig, notes


def _cut_db(table, name):
    """A cut in dB: the dB column of the csv, or 20 log10 |field| of a complex one
    (relative to the co-polar boresight value)."""
    values = _column(table, f"{name}_db", required=False)
    if values is not None:
        return np.asarray(values, dtype=float)
    field_values = _column(table, name, required=False)
    if field_values is None:
        raise ValueError(f"the cuts have no column {name + '_db'!r} or {name!r}")
    with np.errstate(divide="ignore"):
        return 20 * np.log10(np.abs(np.asarray(field_values)))


def plot_cuts(table, *, frequency_ghz: float | None = None, levels=(3, 10), floor_db: float = -60.0,
              title: str | None = None):
    """The E-plane, H-plane and 45° co- and cross-polar cuts at one frequency on one
    axes, in dB relative to the co-polar boresight value, against θ; the levels
    (dB below boresight) as dashed lines with each plane's full beamwidth there,
    and the cross-polar peak marked. Values below ``floor_db`` are drawn at it.
    Returns the Figure.

    ``table`` is a :class:`~welkap.CutTable` read from the csv of ``welkap analyse
    --theta``, or a mapping or object with ``theta_deg`` and either the dB columns
    (``e_plane_db``, ``h_plane_db``, ``co_45_db``, ``cross_45_db``) or the complex
    fields (``e_plane``, ``h_plane``, ``co_45``, ``cross_45``).
    """
    theta = np.asarray(_column(table, "theta_deg"), dtype=float)
    if len(theta) < 2:
        raise ValueError("plot_cuts needs at least two angles")
    if not np.isfinite(floor_db) or floor_db >= 0:
        raise ValueError(f"floor_db must be a negative number of dB, got {floor_db!r}")
    order = np.argsort(theta, kind="stable")
    theta = theta[order]
    cuts = {name: _cut_db(table, name)[order] for name in ("e_plane", "h_plane", "co_45", "cross_45")}
    fig = _figure(9.0, 5.4)
    ax = fig.add_subplot()
    styles = {"e_plane": ("E-plane", "tab:blue", "-"), "h_plane": ("H-plane", "tab:red", "--"),
              "co_45": ("45° co-polar", "tab:green", "-."), "cross_45": ("45° cross-polar", "tab:purple", "-")}
    for name, (label, colour, dashes) in styles.items():
        ax.plot(theta, np.maximum(cuts[name], floor_db), color=colour, linestyle=dashes, linewidth=1.6, label=label)
    notes = []
    for k, level in enumerate(levels):
        ax.axhline(-level, color=_LEVEL_COLOURS[k % len(_LEVEL_COLOURS)], linestyle=":", linewidth=1.0)
        widths = []
        for name in ("e_plane", "h_plane"):
            edge = _crossing(theta, cuts[name], level)
            widths.append(f"{2 * edge:.2f}°" if edge is not None else "not reached")
        ax.text(theta[-1], -level, f"−{level:g} dB: E {widths[0]}, H {widths[1]} ", ha="right", va="bottom",
                fontsize="small", color=_LEVEL_COLOURS[k % len(_LEVEL_COLOURS)])
    cross = cuts["cross_45"]
    if np.isfinite(cross).any():
        peak = int(np.nanargmax(np.where(np.isfinite(cross), cross, -np.inf)))
        ax.plot(theta[peak], cross[peak], "o", color="tab:purple", markersize=6,
                label=f"cross-polar peak {cross[peak]:.2f} dB at {theta[peak]:.1f}°")
    if (np.concatenate(list(cuts.values())) < floor_db).any():
        notes.append(f"Values below {floor_db:g} dB are drawn at {floor_db:g} dB.")
    ax.set_xlim(theta[0], theta[-1])
    ax.set_ylim(floor_db, 3)
    ax.set_xlabel("Angle θ (°)")
    ax.set_ylabel("dB relative to the co-polar boresight")
    ax.grid(True, alpha=0.3)
    _legend_below(ax, columns=3)
    if frequency_ghz is None:
        frequency_ghz = getattr(table, "frequency_ghz", None)
    if title is None:
        at = f" at {frequency_ghz:g} GHz" if frequency_ghz is not None and np.isfinite(frequency_ghz) else ""
        title = f"Cuts{at}: E-plane, H-plane and the 45° plane (Ludwig 3)"
    ax.set_title(title)
    _caption(fig, notes)
    return fig


def _goals_from_margins(rows):
    """The goals of an optimisation's check, from its rows: a margin is
    min(RL − goal, goal − XP), so RL − margin is at least the return-loss goal and
    equal to it where return loss binds, and XP + margin is at most the
    cross-polar goal and equal to it where cross-polar binds. Every row binds one
    or the other, so a goal is known once some row is not bound by the other.
    Returns (return-loss goal, cross-polar goal), None for a goal not known."""
    rl, xp, margin = [], [], []
    for when in ("before", "after"):
        rl.append(np.asarray(rows[f"return_loss_{when}_db"], dtype=float))
        xp.append(np.asarray(rows[f"cross_polar_{when}_db"], dtype=float))
        margin.append(np.asarray(rows[f"margin_{when}_db"], dtype=float))
    rl, xp, margin = np.concatenate(rl), np.concatenate(xp), np.concatenate(margin)
    known = np.isfinite(rl) & np.isfinite(xp) & np.isfinite(margin)
    if not known.any():
        return None, None
    above, below = (rl - margin)[known], (xp + margin)[known]
    rl_goal, xp_goal = above.min(), below.max()
    tolerance = 1e-9 * (1.0 + np.abs(rl[known]).max() + np.abs(xp[known]).max())
    rl_binds, xp_binds = above <= rl_goal + tolerance, below >= xp_goal - tolerance
    # Rounded to far below any goal's digits: the subtraction's last bits go.
    return (round(float(rl_goal), 9) if not xp_binds.all() or rl_binds.all() else None,
            round(float(xp_goal), 9) if not rl_binds.all() or xp_binds.all() else None)


def _away(values, disturbed, pick):
    """The worst of values among the rows no resonance disturbs (NaN when none)."""
    kept = np.asarray(values, dtype=float)[~disturbed]
    kept = kept[np.isfinite(kept)]
    return float(pick(kept)) if len(kept) else math.nan


def plot_optimisation(result, title: str | None = None):
    """Return loss (top) and peak cross-polar (bottom) over the band after an
    optimisation, drawn as :func:`plot_analysis` draws them (the goals, the failing
    band shaded, the worst of each among the rows away from resonances, as the
    margins count them, the result's narrow resonances dotted), with the start
    dashed beside them; rows a resonance disturbs are hollow. The curves are the
    check's fine sweep at the default mode count. Returns the Figure.

    ``result`` is what :func:`welkap.optimise` returns, or an
    :class:`~welkap.OptimisationTable` read from the csv of ``welkap optimise``;
    the csv holds neither the goals nor the resonances, so the goals are read
    back from its margins and the disturbed rows are shown without the
    resonances' lines."""
    table = isinstance(result, OptimisationTable)
    rows = result.columns if table else result["rows"]
    f = np.asarray(rows["frequency_ghz"], dtype=float)
    order = np.argsort(f, kind="stable")
    f = f[order]
    column = {key: np.asarray(rows[key], dtype=float)[order] for key in
              ("return_loss_before_db", "cross_polar_before_db", "margin_before_db",
               "return_loss_after_db", "cross_polar_after_db", "margin_after_db")}
    resonance = np.asarray(rows["resonance"]).astype(str)[order]
    disturbed = np.isin(resonance, ("after", "both"))
    disturbed_before = np.isin(resonance, ("before", "both"))
    notes = []
    if table:
        rl_goal, xp_goal = _goals_from_margins(rows)
        for name, goal in (("return-loss", rl_goal), ("cross-polar", xp_goal)):
            if goal is None:
                notes.append(f"The csv does not determine the {name} goal (no row where it alone binds the margin).")
        found = []
        margin_before = _away(column["margin_before_db"], disturbed_before, np.min)
        margin_after = _away(column["margin_after_db"], disturbed, np.min)
    else:
        rl_goal, xp_goal = result["goals"]["return_loss_db"], result["goals"]["cross_polar_db"]
        found = sorted(r["frequency_ghz"] for r in result["resonances_after"])
        margin_before, margin_after = result["worst_margin_before_db"], result["worst_margin_after_db"]
    after = (column["return_loss_after_db"], column["cross_polar_after_db"])
    worst = f"worst margin {margin_after:.2f} dB"
    fig, more = _analysis_axes(f, *after, rl_goal, xp_goal, found, (f"optimised: {worst}", f"optimised: {worst}"),
                               excluded=disturbed)
    notes += more
    top, bottom = fig.axes[:2]
    for ax, key, values in ((top, "return_loss_before_db", after[0]), (bottom, "cross_polar_before_db", after[1])):
        ax.plot(f, column[key], "--", color="0.5", linewidth=1.2,
                label=f"start: worst margin {margin_before:.2f} dB")
        if disturbed.any():
            ax.plot(f[disturbed], values[disturbed], "o", markerfacecolor="white", markeredgecolor="tab:blue",
                    markersize=4, linestyle="none", label="near a resonance (not in the margin)")
        _legend_beside(ax)
    if table:
        if disturbed.any():
            notes.append(f"Hollow: {int(disturbed.sum())} rows beside narrow resonances (the csv does not say "
                         "where the resonances are).")
        if title is None:
            title = f"Optimised over {f[0]:g} to {f[-1]:g} GHz: the check's {len(f)} frequencies"
        fig.suptitle(title)
        _caption(fig, notes)
        return fig
    check = result["check"]
    if title is None:
        title = (f"Optimised for {result['band_min_ghz']:g} to {result['band_max_ghz']:g} GHz "
                 f"({', '.join(result['vary'])} varied): {check['frequencies']} frequencies at "
                 f"N = {check['modes']}")
    fig.suptitle(title)
    if result["parameters_after"]:
        notes.insert(0, "Parameters found: " + ", ".join(
            f"{p['name']} {p['before']:.{p['decimals']}f} -> {p['after']:.{p['decimals']}f}"
            for p in result["parameters"]) + ".")
    _caption(fig, notes + list(result.get("warnings", [])))
    return fig


def plot_tolerance(result, title: str | None = None):
    """Histograms of the samples' worst return loss (left) and worst peak
    cross-polar (right) over the band, the samples that meet both goals apart
    from those that do not, with the goals dashed, the nominal horn and the 5 %
    and 95 % percentiles marked, and the yield with its 95 % interval in the
    title. Returns the Figure.

    ``result`` is what :func:`welkap.tolerance` returns, or a
    :class:`~welkap.ToleranceTable` read from the csv of ``welkap tolerance``,
    whose rows give each sample's worst figures and verdict but neither the
    goals nor the nominal horn (said under the chart)."""
    notes = []
    if isinstance(result, ToleranceTable):
        samples = result.samples
        if "sample" not in samples:
            raise ValueError("the tolerance csv has no sample rows (a csv of an earlier version): "
                             "run welkap tolerance again")
        figures = {key: np.asarray(samples[key], dtype=float) for key in ("worst_return_loss_db",
                                                                          "worst_cross_polar_db")}
        meets = np.asarray(samples["meets_goals"], dtype=float) == 1
        goals = {key: None for key in figures}
        nominal = dict(goals)
        spreads = {}
        for key, values in figures.items():
            finite = values[np.isfinite(values)]
            # numpy's default percentiles, as the study's own.
            spreads[key] = dict(zip(("p5", "p95"), np.percentile(finite, [5, 95]))) if len(finite) else None
        notes.append("The csv holds each sample's worst figures and verdict, not the goals or the nominal horn: "
                     "the table and json give them.")
        passed, count = int(meets.sum()), len(meets)
        if title is None:
            title = (f"{passed} of {count} sample{'s' if count != 1 else ''} meet the goals "
                     f"(yield {passed / count if count else math.nan:.3f})")
    else:
        samples = result["per_sample"]
        figures = {key: np.asarray(samples[key], dtype=float) for key in ("worst_return_loss_db",
                                                                          "worst_cross_polar_db")}
        goals = {"worst_return_loss_db": result["goals"]["return_loss_db"],
                 "worst_cross_polar_db": result["goals"]["cross_polar_db"]}
        with np.errstate(invalid="ignore"):
            meets = ((figures["worst_return_loss_db"] >= goals["worst_return_loss_db"])
                     & (figures["worst_cross_polar_db"] <= goals["worst_cross_polar_db"]))
        nominal = {key: result[key]["nominal"] for key in figures}
        spreads = {key: result[key] for key in figures}
        if title is None:
            u = result["units"]
            title = (f"Yield {result['yield']:.2f} ({result['passed']} of {result['samples']}; 95 % interval "
                     f"{result['yield_low']:.2f} to {result['yield_high']:.2f}) with sigma "
                     f"{result[f'sigma_radius_{u}']:g} {u} on radii, {result[f'sigma_width_{u}']:g} {u} on lengths")
        notes.append(f"{len(result['frequencies_ghz'])} frequencies from {result['band_min_ghz']:g} to "
                     f"{result['band_max_ghz']:g} GHz at N = {result['modes']}, seed {result['seed']}.")
    from matplotlib.ticker import MaxNLocator

    fig = _figure(10.0, 4.8)
    axes = fig.subplots(1, 2)
    for ax, key, name in ((axes[0], "worst_return_loss_db", "worst return loss over the band (dB)"),
                          (axes[1], "worst_cross_polar_db", "worst peak cross-polar over the band (dB)")):
        values = figures[key]
        finite = np.isfinite(values)
        spread, goal = spreads[key], goals[key]
        shown = values[finite]
        # A few samples far out (a narrow resonance moved onto a sample frequency)
        # would squeeze the rest into a bin or two: they are counted in the end bins.
        if spread is not None:
            reach = 3.0 * max(spread["p95"] - spread["p5"], 0.1)
            goal_at = [] if goal is None else [goal]
            low = max(shown.min(), min([spread["p5"] - reach, *goal_at])) if len(shown) else 0.0
            high = min(shown.max(), max([spread["p95"] + reach, *goal_at])) if len(shown) else 1.0
        else:
            low, high = 0.0, 1.0
        outside = int(np.count_nonzero((shown < low) | (shown > high)))
        if outside:
            notes.append(f"{outside} sample{'s' if outside > 1 else ''} of the {name.split(' over')[0]} beyond "
                         f"{low:.1f} to {high:.1f} dB (from {shown.min():.2f} to {shown.max():.2f} dB) "
                         f"counted in the end bins.")
        met, failed = values[finite & meets], values[finite & ~meets]
        ax.hist([np.clip(met, low, high), np.clip(failed, low, high)], bins=max(5, min(30, len(shown) // 5)),
                range=(low, high), stacked=True, color=["tab:blue", "tab:orange"], alpha=0.8,
                label=[f"{len(met)} meet{'s' if len(met) == 1 else ''} both goals",
                       f"{len(failed)} fail{'s' if len(failed) == 1 else ''}"])
        if goal is not None:
            ax.axvline(goal, color="tab:red", linestyle="--", linewidth=1.2, label=f"goal {goal:g} dB")
        if nominal[key] is not None and np.isfinite(nominal[key]):
            ax.axvline(nominal[key], color="black", linewidth=1.2, label=f"nominal {nominal[key]:.2f} dB")
        if spread is not None:
            for q in ("p5", "p95"):
                ax.axvline(spread[q], color="0.45", linestyle=":", linewidth=1.0,
                           label="5 % and 95 %" if q == "p5" else None)
        ax.set_xlabel(name)
        ax.set_ylabel("samples")
        ax.yaxis.set_major_locator(MaxNLocator(integer=True))
        ax.grid(True, alpha=0.3)
        _legend_below(ax, columns=2)
    unanalysed = int(np.count_nonzero(~(np.isfinite(figures["worst_return_loss_db"])
                                        & np.isfinite(figures["worst_cross_polar_db"]))))
    if unanalysed:
        notes.append(f"{unanalysed} sample{'s' if unanalysed > 1 else ''} could not be analysed: not drawn, "
                     "counted as failing.")
    fig.suptitle(title)
    _caption(fig, notes + ([] if isinstance(result, ToleranceTable) else list(result.get("warnings", []))))
    return fig


def _figures_for(path: Path):
    """(figure, description) for every table of a report or csv."""
    with open(path, "rb") as handle:
        head = handle.read(4096)
    if is_report(head) or not head:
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
        elif isinstance(table, ProfileTable):
            rows = len(table.period)
            make = lambda t=table: plot_profile(t, title=f"Corrugation profile from {path.name}")
        elif isinstance(table, PatternCut):
            rows = len(table.theta_deg)
            make = lambda t=table: plot_pattern(cut=t, title=f"Pattern cut from {path.name}")
        elif isinstance(table, SweepTable):
            rows = len(table.columns["frequency_ghz"])
            make = lambda t=table: plot_analysis(t, title=f"Return loss and peak cross-polar from {path.name}")
        elif isinstance(table, CutTable):
            rows = len(table.columns["theta_deg"])
            make = lambda t=table: plot_cuts(t, title=f"Cuts from {path.name}")
        elif isinstance(table, OptimisationTable):
            rows = len(table.columns["frequency_ghz"])
            make = lambda t=table: plot_optimisation(t)
        elif isinstance(table, ToleranceTable):
            rows = len(table.samples.get("sample", []))
            make = lambda t=table: plot_tolerance(t)
        else:
            rows = len(table.columns.get("frequency_ghz", []))
            make = lambda t=table: plot_feed(t)
        yield number, table.kind, rows, make


def _output_paths(output: Path, numbers: list):
    """OUT itself for one figure; OUT-N for table N of several."""
    if len(numbers) == 1:
        return [output]
    return [output.with_name(f"{output.stem}-{n}{output.suffix}") for n in numbers]


class _Failure(Exception):
    """A failure of the command: one line naming the file and the cause."""


def _reason(error: OSError) -> str:
    return error.strerror or str(error)


def _fail(message: str, status: int = 1) -> int:
    print(f"welkap.plot: {message}", file=sys.stderr)
    return status


class _Parser(argparse.ArgumentParser):
    """Argument errors in one line, like every other failure of the command."""

    def error(self, message):
        raise _Failure(f"{message} (usage: {self.prog} REPORT_OR_CSV -o OUT.png|svg|pdf)")


def main(argv=None) -> int:
    """The command: every failure is one line on standard error naming the file
    and the cause, with status 2 for bad arguments and 1 for anything else."""
    parser = _Parser(
        prog="python3 -m welkap.plot",
        description="Draw every table of a welkap report, or the csv of a welkap subcommand, "
                    "one figure per table with rows (OUT-N.png for table N when there are several).")
    parser.add_argument("input", metavar="REPORT_OR_CSV", type=Path)
    parser.add_argument("-o", "--output", required=True, type=Path, metavar="OUT.png|svg|pdf")
    try:
        args = parser.parse_args(argv)
    except _Failure as failure:
        return _fail(str(failure), 2)
    if args.output.suffix.lower() not in (".png", ".svg", ".pdf"):
        return _fail(f"{args.output}: the picture's name must end in .png, .svg or .pdf", 2)
    folder = args.output.parent
    if not folder.is_dir():
        cause = "not a folder" if folder.exists() else "No such file or directory"
        return _fail(f"{args.output}: {cause} (the folder {folder} must exist)")

    import matplotlib

    matplotlib.use("Agg")
    try:
        tables = list(_figures_for(args.input))
    except OSError as error:
        return _fail(f"{args.input}: {_reason(error)}")
    except ValueError as error:
        text = str(error)
        return _fail(text if text.startswith(str(args.input)) else f"{args.input}: {text}")
    drawable = [t for t in tables if t[2] > 0]
    for number, kind, _, _ in tables:
        if not any(d[0] == number for d in drawable):
            print(f"welkap.plot: table {number} ({kind}) has no rows: no figure", file=sys.stderr)
    if not drawable:
        return _fail(f"{args.input}: no table with rows to draw")
    for (number, kind, _, make), path in zip(drawable, _output_paths(args.output, [d[0] for d in drawable])):
        try:
            make().savefig(path)
        except OSError as error:
            return _fail(f"{path}: {_reason(error)}")
        except (ValueError, RuntimeError) as error:
            return _fail(f"{path}: {error}")
        print(f"{path}: table {number} ({kind})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
