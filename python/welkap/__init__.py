"""welkap's conical corrugated horn model for numpy.

Every array argument broadcasts with numpy's rules; scalars in give scalars out.
Lengths are in ``units``: ``"mm"``, ``"cm"`` (the default) or ``"in"``;
frequencies in GHz, angles in degrees.

- :func:`design` and :func:`gain` are the dialogue's single-precision routines
  and return float32, equal element by element to the values the dialogue prints
  before formatting.
- :func:`pattern`, :func:`pattern_figures`, :func:`feed` and
  :func:`size_for_edge_taper` are the double-precision physics of the command
  line's ``pattern`` and ``feed`` subcommands and return float64 (complex128 for
  the field).
- :func:`profile` is the command line's ``profile``: the corrugation profile of
  one horn, its section stack and its drawings (a :class:`Profile`);
  :func:`read_sections` reads a section-stack file.
- :func:`analyse` and :func:`analyse_cuts` are the command line's ``analyse``:
  the full-wave analysis of a section stack by mode matching, float64 and
  complex128.
- :func:`optimise` and :func:`tolerance` are the command line's ``optimise``
  and ``tolerance``: a profile tuned to a band on the full-wave analysis, and
  the yield of a horn under machining tolerances; each returns a dict keyed as
  the command line's json, and runs its starts or samples on a Dask cluster
  when given a ``dask.distributed.Client``.

A bad argument raises ``ValueError`` naming it and what it accepts (for a type
it never takes, such as ``units=5``, an error that is also a ``TypeError``),
showing at most 80 characters of the value. A row the model cannot compute is
NaN, and each cause gives one ``RuntimeWarning`` per call, with the text the
command line prints; so do results outside the model's range.

Charts are in :mod:`welkap.plot` (matplotlib is imported only there).
"""

from __future__ import annotations

import os as _os
import warnings as _warnings
from pathlib import Path as _Path

import numpy as _np

from . import _arguments, _model
from .design import optimise, tolerance
from .geometry import Profile, Sections, read_sections
from .report import (AnalysisTable, CutTable, DesignTable, FeedTable, OptimisationTable, PatternCut, ProfileTable,
                     SweepTable, ToleranceTable, read_csv, read_report)

__all__ = [
    "design",
    "gain",
    "pattern",
    "pattern_figures",
    "feed",
    "size_for_edge_taper",
    "profile",
    "optimise",
    "tolerance",
    "read_sections",
    "analyse",
    "analyse_cuts",
    "analyse_band",
    "DEFAULT_MODES",
    "METALS",
    "read_report",
    "read_csv",
    "DesignTable",
    "AnalysisTable",
    "PatternCut",
    "FeedTable",
    "ProfileTable",
    "SweepTable",
    "CutTable",
    "OptimisationTable",
    "ToleranceTable",
    "Profile",
    "Sections",
    "SPEED_OF_LIGHT_CM_GHZ",
]

__version__ = "@PROJECT_VERSION@"

SPEED_OF_LIGHT_CM_GHZ = _model.speed_of_light_cm_ghz
DEFAULT_MODES = _model.default_modes
#: The metals ``metal=`` names, with their conductivities in S/m at room temperature.
METALS = dict(_model.metals)


def _warn(texts):
    for text in texts:
        _warnings.warn(text, RuntimeWarning, stacklevel=3)


def _out(array):
    """A 0-d result as a numpy scalar, anything else as it is."""
    return array[()] if array.ndim == 0 else array


def design(frequency_ghz, gain_db, s, units="cm"):
    """Horn dimensions for a gain: the dialogue's design table.

    Returns ``(aperture_radius, slant_radius)``, float32 in ``units``, for a horn
    of gain ``gain_db`` at ``frequency_ghz`` with phase deviation ``s``; the slant
    radius is the length from the cone's apex to the aperture rim (the dialogue's
    "slant length"). At S = 0 the slant radius is infinite (a flat front), with a
    warning. Far beyond S = 1, where the gain-loss fit gives no realisable horn,
    both are NaN, with a warning.
    """
    aperture, slant, texts, _ = _model.design(frequency_ghz, gain_db, s, _arguments.units(units))
    _warn(texts)
    return _out(aperture), _out(slant)


def gain(aperture_radius, slant_radius, frequency_ghz, units="cm"):
    """Gain and beamwidths of a horn: the dialogue's analysis table.

    Returns ``(gain_db, beamwidth_3db_deg, beamwidth_10db_deg)``, float32: the
    gain in dB and the full beamwidths in degrees from the model's beamwidth
    tables. A zero frequency gives NaN throughout; an aperture too small for the
    tables, or S above 1 where the tables end, NaN beamwidths (the exact ones are
    :func:`pattern_figures`), each with a warning.
    """
    gain_db, bw3, bw10, texts, _ = _model.gain(aperture_radius, slant_radius, frequency_ghz,
                                              _arguments.units(units))
    _warn(texts)
    return _out(gain_db), _out(bw3), _out(bw10)


def pattern(aperture_radius, slant_radius, frequency_ghz, theta_deg, units="cm"):
    """Far-field pattern E(θ)/E(0), complex128, of the J0 aperture field with the
    quadratic phase of the horn's spherical front and the obliquity factor
    (1 + cos θ)/2; ``theta_deg`` from 0 to 180."""
    field, texts = _model.pattern(aperture_radius, slant_radius, frequency_ghz, theta_deg,
                                  _arguments.units(units))
    _warn(texts)
    return _out(field)


def pattern_figures(aperture_radius, slant_radius, frequency_ghz, levels_db=(3, 10), units="cm"):
    """Figures of the pattern, float64, as the command line's ``pattern`` json.

    Returns a dict:

    - ``s``: phase deviation a²/(2λR);
    - ``gain_dbi``: aperture gain in dBi;
    - ``beamwidth_deg``: a dict from each level of ``levels_db`` to the full width
      in degrees where the power falls that many dB (NaN when it never falls that
      low within 90°);
    - ``first_sidelobe``: ``{"level_db": ..., "theta_deg": ...}``; for scalar
      inputs None when the pattern has no sidelobe within 90°, for arrays NaN in
      those rows.
    """
    _arguments.units(units)
    levels = list(_np.atleast_1d(_np.asarray(levels_db, dtype=object)))
    values = []
    for level in levels:
        try:
            values.append(float(level))
        except (TypeError, ValueError):
            raise ValueError(f"levels_db must hold positive finite levels, got {_arguments.shown(level)}") from None
    figures, texts = _model.pattern_figures(aperture_radius, slant_radius, frequency_ghz, values, units)
    _warn(texts)
    level_db = figures["sidelobe_level_db"]
    theta_deg = figures["sidelobe_theta_deg"]
    if level_db.ndim == 0:
        sidelobe = None if _np.isnan(level_db) else {"level_db": float(level_db), "theta_deg": float(theta_deg)}
    else:
        sidelobe = {"level_db": level_db, "theta_deg": theta_deg}
    return {
        "s": _out(figures["s"]),
        "gain_dbi": _out(figures["gain_dbi"]),
        "beamwidth_deg": {level: _out(width) for level, width in zip(levels, figures["beamwidth_deg"])},
        "first_sidelobe": sidelobe,
    }


def feed(aperture_radius, slant_radius, frequency_ghz, f_over_d=None, units="cm"):
    """Feed figures of a horn, float64, keyed as the command line's ``feed`` json.

    Keys: ``frequency_ghz``, ``s``, ``gain_dbi``, ``waist_radius_<u>``,
    ``waist_offset_<u>``, ``gaussian_coupling``, ``phase_centre_3db_<u>``,
    ``phase_centre_10db_<u>`` (``<u>`` the unit; a phase centre is NaN when the
    pattern never falls to that level) and, with ``f_over_d``,
    ``subtended_half_angle_deg``, ``edge_taper_db``, ``spillover_efficiency``,
    ``taper_efficiency``, ``illumination_efficiency``.
    """
    columns, texts, _ = _model.feed(aperture_radius, slant_radius, frequency_ghz, f_over_d,
                                    _arguments.units(units))
    _warn(texts)
    return {name: _out(values) for name, values in columns.items()}


def size_for_edge_taper(edge_taper_db, f_over_d, frequency_ghz, s, units="cm"):
    """The horn that illuminates a reflector of focal ratio ``f_over_d`` with the
    edge taper ``edge_taper_db`` (negative, dB) at phase deviation ``s`` (> 0).

    Returns the dict of :func:`feed` with ``aperture_radius_<u>`` and
    ``slant_radius_<u>`` added. A taper that no horn reaches at that S (beyond
    the pattern's first null) gives NaN for that row and a warning. The horns
    sized are held to the limits of a horn given before any figure is computed
    (at most 159.2 wavelengths in radius, lengths from 1 µm to 100 m): beyond
    them ValueError names the argument to change and the bound. A horn sized
    whose slant radius is shorter than its aperture radius is no cone: its
    lengths, S and NaN figures, with the warning; one that the profile rules
    would leave an open waveguide is warned so.
    """
    columns, texts, _ = _model.size_for_edge_taper(edge_taper_db, f_over_d, frequency_ghz, s,
                                                   _arguments.units(units))
    _warn(texts)
    return {name: _out(values) for name, values in columns.items()}


def profile(aperture_radius=None, slant_radius=None, *, band_ghz, frequency_ghz=None, gain_db=None, s=None,
            design_frequency_ghz=None, input_radius=None, shape=None, power=None, mix=None, length=None,
            pitch=None, slot_ratio=None, converter_slots=None, first_depth=None, converter_depths=None,
            input_length=None, min_width=None, wall=None, units="cm", balance_frequency_ghz=None,
            body_taper=None, body_start_depth=None, body_end_depth=None, body_depths=None, knots=None,
            converter_slot_ratio=None, stepped_slots=None, step_width=None, step_depth=None,
            depth_range=None):
    """The corrugation profile of a horn, as the command line's ``profile``.

    The horn: ``aperture_radius`` and ``slant_radius`` (apex to aperture rim), or
    ``frequency_ghz``, ``gain_db`` and ``s`` to design it first with the dialogue's
    single-precision sizing (its lengths taken at the 7 digits the design table
    prints). ``band_ghz=(f_min, f_max)``, the band in GHz, is required.

    The rules, each a keyword of one number (None takes the default), lengths in
    ``units``: ``design_frequency_ghz`` f_c (default √(f_min·f_max));
    ``input_radius`` a_i (default k_c·a_i = 3); ``shape`` of the ridge tips,
    ``"linear"`` (default), ``"sine"``, ``"tangent"``, ``"polynomial"``,
    ``"exponential"`` or ``"gaussian"``, with ``power`` (default 2) and ``mix``
    (0 to 1, default 1) for sine, tangent and polynomial, and ``length`` from the
    throat to the aperture for the non-linear shapes (default the linear horn's);
    ``pitch`` (default λ_c/8; a whole number of periods is built); ``slot_ratio``
    δ, slot width over pitch (0.5 to 0.95, default 0.8); ``converter_slots``
    (default 5); ``first_depth``, the first converter slot's depth in λ_c
    (default 0.5), from which the converter tapers to the balanced depth, or
    ``converter_depths``, a sequence of each converter slot's depth in λ_c (as
    :func:`optimise` finds them); ``input_length`` of the input guide (default 0);
    ``min_width``, the narrowest slot or ridge allowed (default 0); ``wall`` of
    the drawings beyond the deepest slot (default λ_c/10).

    The freedoms beyond the rules (None keeps the rules'; depths in λ_c):
    ``balance_frequency_ghz``, the frequency at which the body's slots are
    balanced and to which the converter tapers (default f_c); ``body_taper`` of
    the body's depths, ``"balanced"`` (default), ``"linear"`` or ``"smooth"``
    (``(1 − cos πt)/2``) from ``body_start_depth`` (default the converter's last
    depth) to ``body_end_depth`` (default the last slot's balanced depth),
    ``"knots"`` (``body_depths``: 2 or more depths at evenly spaced points from
    the first body slot to the last, joined by a monotone cubic) or ``"slots"``
    (``body_depths``: one per body slot); ``shape="spline"`` with ``knots``, the
    shares of the widening a_o − a_i (0 to 1, never falling) at evenly spaced
    z/L, or ``(z/L, share)`` pairs, through which a monotone cubic (PCHIP) runs
    from the throat to the aperture; ``converter_slot_ratio``, δ of the
    converter's periods (default ``slot_ratio``); ``stepped_slots``, the first
    converter slots made stepped (L-shaped: a leg cut to the slot's depth, then
    a shelf towards the aperture of ``step_width`` of the slot's width, default
    0.5, cut to ``step_depth`` of its depth, default 0.5); ``depth_range``,
    ``(least, most)`` depths every slot must keep (default (0.125, 0.6), kept by
    the slots that ``balance_frequency_ghz`` and ``body_taper`` set). Each used
    is in ``settings``, keyed as the command line's json.

    Returns a :class:`Profile`: float64 arrays per column, the section stack, the
    figures, the settings as used, the warnings and the drawings. A bad argument
    raises ValueError naming it and its value (a default at fault is named with
    its value and rule); each warning is also a RuntimeWarning.
    """
    _arguments.units(units)
    found = _model.profile(aperture_radius, slant_radius, band_ghz, frequency_ghz, gain_db, s,
                           design_frequency_ghz, input_radius, shape, power, mix, length, pitch, slot_ratio,
                           converter_slots, first_depth, converter_depths, input_length, min_width, wall, units,
                           dict(balance_frequency_ghz=balance_frequency_ghz, body_taper=body_taper,
                                body_start_depth=body_start_depth, body_end_depth=body_end_depth,
                                body_depths=body_depths, knots=knots, converter_slot_ratio=converter_slot_ratio,
                                stepped_slots=stepped_slots, step_width=step_width, step_depth=step_depth,
                                depth_range=depth_range))
    _warn(found["warnings"])
    return _profile_from(found, units)


def _profile_from(found, units):
    """A :class:`Profile` from what the model gives for one."""
    columns = found["columns"]
    return Profile(units=units, period=columns["period"], z=columns["z"], slot_width=columns["slot_width"],
                   ridge_width=columns["ridge_width"], ridge_radius=columns["ridge_radius"],
                   slot_depth=columns["slot_depth"], slot_radius=columns["slot_radius"],
                   role=_np.array(columns["role"], dtype=str),
                   sections=Sections(radius=found["sections_radius"], length=found["sections_length"], units=units),
                   outline=(found["outline_z"], found["outline_r"]), figures=found["figures"],
                   settings=found["settings"], designed=found["designed"], warnings=list(found["warnings"]),
                   svg=found["svg"])


def _stack(sections_or_profile, units):
    """(radius, length, units) of a Profile, a Sections or (radius, length) arrays."""
    if units is not None:
        _arguments.units(units)
    if isinstance(sections_or_profile, Profile):
        sections_or_profile = sections_or_profile.sections
    if isinstance(sections_or_profile, Sections):
        stack = sections_or_profile
        if units is not None and units != stack.units:
            raise ValueError(f"units must be left out for a stack in {stack.units!r} (its own unit), "
                             f"got {_arguments.shown(units)}")
        return stack.radius, stack.length, stack.units
    if isinstance(sections_or_profile, (tuple, list)) and len(sections_or_profile) == 2:
        radius, length = sections_or_profile
        return radius, length, "cm" if units is None else units
    raise _arguments.ArgumentTypeError("sections_or_profile must be a Profile, a Sections or (radius, length) "
                                       f"arrays, got {type(sections_or_profile).__name__}")


def _call(function, sections_or_profile, units, *arguments):
    radius, length, units = _stack(sections_or_profile, units)
    try:
        return function(radius, length, units, *arguments)
    except ValueError as error:
        text = str(error)
        # A fault of the stack itself names the argument that holds it.
        if text.startswith(("section ", "radius and length", "radius must", "length must")):
            raise ValueError(f"sections_or_profile: {text}") from None
        raise


def analyse(sections_or_profile, frequency_ghz, modes=None, units=None, threads=None, *, f_over_d=None,
            half_angle_deg=None, cut=None, touchstone=None, radiation=None, wall=None, flange=None,
            flange_thickness=None, metal=None, conductivity=None):
    """Full-wave analysis of a horn by mode matching, as the command line's ``analyse``.

    The horn: a :class:`Profile` (from :func:`profile`), a :class:`Sections` (from
    :func:`read_sections`), or ``(radius, length)``, two arrays of the sections from
    the input guide to the aperture in ``units`` (default ``"cm"``; a Profile or
    Sections carries its own). ``frequency_ghz`` broadcasts (any shape); ``modes``
    is N, the mode count in the widest section (default :data:`DEFAULT_MODES`,
    from the convergence study; some 45 ms per frequency for a horn of 73
    sections); it must keep every mode that propagates in the widest section at
    the highest frequency (ValueError), and the horn must fit in the memory left
    (MemoryError). The frequencies run on ``threads`` threads (default every
    core; fewer when the memory holds fewer frequencies at once) with the GIL
    released; Ctrl-C stops them between frequencies (KeyboardInterrupt). A
    sweep of three frequencies or fewer is searched for resonances on a finer
    grid of its own. The walls are perfectly conducting unless ``metal`` names
    one of :data:`METALS` (``"copper"``, ``"aluminium"``, ...) or
    ``conductivity`` gives S/m (1e5 to 1e9): then every wall and every face of
    the steps carries the metal's surface impedance, which damps the slots'
    resonances, and some 6 times the work.

    Returns a dict of float64 arrays of the frequencies' shape, keyed as the
    command line's json: ``frequency_ghz``, ``return_loss_db``, ``s11_phase_deg``,
    ``directivity_dbi``, ``cross_polar_db``, ``beamwidth_3db_e_deg``,
    ``beamwidth_3db_h_deg``, ``beamwidth_10db_e_deg``, ``beamwidth_10db_h_deg``,
    ``phase_centre_e_<u>``, ``phase_centre_h_<u>`` (``<u>`` the stack's unit),
    ``return_loss_error_db``, ``cross_polar_error_db``, ``directivity_error_db``
    (each figure's truncation error: its change from N/2 to N, a warning naming
    the rows where it exceeds 0.1 dB); and
    ``s11``, complex128, TE11 to TE11 at the start of the first section (time
    dependence e^{+jωt}); ``resonances``, a list of dicts (``frequency_ghz``,
    ``width_ghz``, ``worst_return_loss_db``, ``rows_ghz``) of the narrow
    resonances the sampling cannot follow; ``model``, what the analysis assumes and
    the mode count and K_max used; ``warnings``. With metal walls also
    ``insertion_loss_db`` (the ohmic loss, −10·log10 of the accepted power's
    part that the aperture radiates, from the power balance) and
    ``wall_loss_fraction`` and ``face_loss_fraction`` (its parts on the
    cylindrical walls and on the annular faces of the steps). Each resonance has
    its loaded ``q``, f0 over its width. A frequency that cannot be
    analysed (below the input guide's TE11 cutoff) is NaN, with a RuntimeWarning;
    so is every warning of the command line. A bad argument raises ValueError
    naming it; so does a set of frequencies all below the cutoff.

    As a reflector feed, as the command line's ``--f-over-d`` and ``--half-angle``:
    ``f_over_d`` (the focal ratio of a paraboloid) or ``half_angle_deg`` (the half
    angle the reflector subtends at the feed) adds arrays of the figures of the
    full-wave pattern, keyed as the command line's json: ``edge_taper_e_db``,
    ``edge_taper_h_db``, ``edge_taper_45_db`` (the field at the rim against
    boresight plus the space loss), ``spillover_efficiency``,
    ``taper_efficiency``, ``cross_polar_efficiency``, ``phase_efficiency``,
    ``aperture_efficiency`` (their product), ``feed_phase_centre_<u>`` (the focus
    behind the aperture plane where the phase efficiency is greatest),
    ``feed_phase_centre_e_<u>``, ``feed_phase_centre_h_<u>``,
    ``feed_phase_centre_45_<u>`` (fitted over the rim's cone),
    ``pattern_directivity_dbi``, ``quadrature_nodes`` and ``quadrature_change``
    (what halving the θ panels changes); for a :class:`Profile` also the aperture
    model's ``aperture_model_edge_taper_db``,
    ``aperture_model_spillover_efficiency``, ``aperture_model_taper_efficiency``
    and ``aperture_model_aperture_efficiency``; and ``feed``, a dict of
    ``f_over_d``, ``half_angle_deg`` and ``space_loss_db``.

    ``cut`` and ``touchstone``, paths, write the files of the command line's
    ``--cut`` (GRASP polar cuts at φ = 0°, 45° and 90°, θ from −180° to 180° by
    0.5°, per frequency) and ``--touchstone`` (S11 of the TE11 input as Touchstone
    version 2, a name ending in .s1p); each is written whole or not at all.

    The open end, as the command line's ``--radiation``: ``radiation="aperture"``
    (default; the aperture matched, Huygens radiation) or ``"body"``: the outside
    (the rim, the outer wall ``wall`` beyond the largest radius, in the stack's
    unit, a Profile's own by default and 0 for a stack; the back face closed
    across the input guide; ``flange``: ``"none"``, ``"infinite"`` or its radius,
    with ``flange_thickness``) solved by a moment method on the body of
    revolution, the aperture's reflection in S11. Its rows add
    ``outside_reflection_db``, ``power_balance``, ``back_lobe_db``,
    ``back_lobe_theta_deg``, ``segments``, ``unknowns``, ``exterior_modes`` and
    ``half_space_modes``, and ``model`` states the outside; no truncation error
    (NaN) and no resonance search. ``f_over_d``, ``half_angle_deg`` and ``cut``
    take the aperture's Huygens pattern and cannot be given with it.
    """
    feed = {"f_over_d": f_over_d, "half_angle_deg": half_angle_deg}
    if isinstance(sections_or_profile, Profile) and (f_over_d is not None or half_angle_deg is not None):
        settings = sections_or_profile.settings
        u = sections_or_profile.units
        feed["aperture_radius"] = settings.get(f"aperture_radius_{u}")
        feed["slant_radius"] = settings.get(f"slant_radius_{u}")
    paths = {}
    for name, path in (("cut", cut), ("touchstone", touchstone)):
        if path is None:
            continue
        if not isinstance(path, (str, _os.PathLike)):
            raise _arguments.ArgumentTypeError(f"{name} must be a path (str or _os.PathLike), "
                                               f"got {type(path).__name__}")
        paths[name] = _Path(path)
        feed[name] = True
    if "touchstone" in paths and not paths["touchstone"].name.lower().endswith(".s1p"):
        raise ValueError(f"touchstone must end in .s1p (one port: S11 of the TE11 input), "
                         f"got {_arguments.shown(str(paths['touchstone']))}")
    outside = _outside(sections_or_profile, radiation, wall, flange, flange_thickness)
    found = _call(_model.analyse, sections_or_profile, units, frequency_ghz, modes, threads, feed, outside, metal,
                  conductivity)
    for name, path in paths.items():
        _write_whole(path, found.pop(f"{name}_text"))
    _warn(found["warnings"])
    return {name: (_out(value) if isinstance(value, _np.ndarray) else value) for name, value in found.items()}


def analyse_band(sections_or_profile, band_ghz, points=2001, modes=None, units=None, threads=None, *, metal=None,
                 conductivity=None):
    """The whole band from a few dozen to a hundred-odd solves, as the command
    line's ``analyse --points``.

    The horn, ``modes``, ``units``, ``threads``, ``metal`` and ``conductivity``
    as for :func:`analyse`; ``band_ghz=(f_min, f_max)``. S11 and the aperture's
    modes are solved at adaptively chosen frequencies (on every core, with the
    GIL released) and fitted by one barycentric rational approximant per piece
    of the band between the cutoffs of the aperture and input guides, until the
    fit predicts two successive batches of fresh solves within its tolerance
    (``docs/band-sweep.md``). Returns a dict of float64 arrays at ``points``
    evenly spaced frequencies from the fit, keyed as :func:`analyse`'s
    (``frequency_ghz``, ``return_loss_db`` ... ``phase_centre_h_<u>``, no
    truncation errors), with ``fit_error_db`` (each row's estimated error),
    ``within_resonance`` (bool, within three widths of one) and ``s11``;
    ``resonances``, the fit's poles near the band (``frequency_ghz``, ``q`` the
    loaded Q, ``width_ghz``, ``worst_return_loss_db``, ``dip_db``,
    ``pole_ghz``); ``band_sweep`` (``solves``, ``batches``, ``converged``,
    ``cut_points_ghz``, ``solved_ghz``); ``model`` and ``warnings``.
    """
    found = _call(_model.analyse_band, sections_or_profile, units, band_ghz, points, modes, threads, metal,
                  conductivity)
    _warn(found["warnings"])
    return found


def _outside(sections_or_profile, radiation, wall, flange, flange_thickness):
    """The open end as the model takes it; a Profile's drawing wall is its outer wall."""
    if radiation not in (None, "aperture", "body"):
        raise ValueError(f"radiation must be 'aperture' or 'body', got {_arguments.shown(radiation)}")
    if radiation != "body" and wall is not None:
        raise ValueError("wall needs radiation='body' (the outer wall of the body model)")
    if wall is None and radiation == "body" and isinstance(sections_or_profile, Profile):
        wall = sections_or_profile.settings.get(f"wall_{sections_or_profile.units}")
    return {"radiation": radiation, "wall": wall, "flange": flange, "flange_thickness": flange_thickness}


def _write_whole(path, text):
    """The text in the file at path, whole or not at all: written beside it and renamed over it."""
    path = _Path(path)
    temporary = path.with_name(f".{path.name}.{_os.getpid()}.tmp")
    try:
        temporary.write_text(text)
        _os.replace(temporary, path)
    finally:
        temporary.unlink(missing_ok=True)


def analyse_cuts(sections_or_profile, frequency_ghz, theta_deg, modes=None, units=None, *, radiation=None,
                 wall=None, flange=None, flange_thickness=None, metal=None, conductivity=None):
    """The far field of a horn at one frequency by mode matching, as the command
    line's ``analyse --theta``.

    The horn, ``modes``, ``metal`` and ``conductivity`` as for :func:`analyse`
    (with metal walls the result has the ``insertion_loss_db`` at the
    frequency too); ``frequency_ghz`` one value;
    ``theta_deg`` angles from 0 to 180 (any shape). Returns a dict: ``theta_deg``,
    and complex128 arrays of its shape, relative to the co-polar boresight field
    (phase referred to the aperture plane's centre): ``e_plane`` and ``h_plane``,
    the E- and H-plane cuts, ``co_45`` and ``cross_45``, the co- and cross-polar
    of Ludwig's third definition in the 45° plane, (E + H)/2 and (E − H)/2; and
    ``model`` and ``warnings``. The command line's dB are 20·log10 of the
    magnitudes and its phases their arguments, unwrapped along θ. ``radiation``,
    ``wall``, ``flange`` and ``flange_thickness`` as for :func:`analyse`: the body
    model's far field, over the whole sphere.
    """
    outside = _outside(sections_or_profile, radiation, wall, flange, flange_thickness)
    found = _call(_model.analyse_cuts, sections_or_profile, units, frequency_ghz, theta_deg, modes, outside, metal,
                  conductivity)
    _warn(found["warnings"])
    return {name: (_out(value) if isinstance(value, _np.ndarray) else value) for name, value in found.items()}
