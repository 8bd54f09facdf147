"""Designing to a band: :func:`optimise` tunes a horn's corrugation profile to
return-loss and cross-polar goals; :func:`tolerance` asks what machining
tolerances do to it. Both return a dict with the keys of the command line's
json (``welkap optimise`` and ``welkap tolerance``), and both run on the local
cores, or, given a ``dask.distributed.Client``, as Dask tasks on whatever
cluster it reaches: the optimiser's starts, or the tolerance samples in chunks.
A start or a sample depends on the seed and its index alone, and the summary is
computed from every sample in order as the local run does, so the numbers are
the same wherever they were computed.
"""

from __future__ import annotations

import os
import warnings as _warnings
from pathlib import Path

import numpy as np

from . import _arguments, _model

__all__ = ["optimise", "tolerance"]

# The profile keywords optimise passes on, as welkap.profile takes them.
_PROFILE_KEYWORDS = ("frequency_ghz", "gain_db", "s", "design_frequency_ghz", "input_radius", "shape", "power",
                     "mix", "length", "pitch", "slot_ratio", "converter_slots", "first_depth", "converter_depths",
                     "input_length", "min_width", "wall")


def _warn(texts):
    for text in texts:
        _warnings.warn(text, RuntimeWarning, stacklevel=3)


def _optimise_start(spec, start):
    """One start of the search, as a Dask task runs it."""
    _model.keep_freed_memory()
    return _model.optimise_start(spec, start)


def _tolerance_chunk(spec, first, count):
    """Samples first..first+count-1 on one thread, as a Dask task runs them."""
    _model.keep_freed_memory()
    return _model.tolerance_samples(spec, first, count, 1)


def _chunks(samples, client):
    """(first, count) pieces: about four per worker thread of the cluster, so
    that a slow one does not hold up the end."""
    threads = sum(client.nthreads().values()) or 1
    pieces = max(1, min(samples, 4 * threads))
    bounds = np.linspace(0, samples, pieces + 1).round().astype(int)
    return [(int(a), int(b - a)) for a, b in zip(bounds[:-1], bounds[1:]) if b > a]


def optimise(aperture_radius=None, slant_radius=None, *, band_ghz, return_loss=25.0, cross_polar=-30.0,
             vary=("converter", "first-depth"), frequencies=9, max_length=None, starts=4, max_evaluations=400,
             search_modes=60, finish_evaluations=20, modes=140, check_frequencies=101, seed=1, threads=0,
             client=None, units="cm", metal=None, conductivity=None, **rules):
    """The corrugation profile of a horn tuned to a band's goals, as the command
    line's ``optimise``.

    The horn and the profile rules are those of :func:`welkap.profile`
    (``aperture_radius``, ``slant_radius``, ``band_ghz=(f_min, f_max)`` and its
    keywords: ``input_radius``, ``shape``, ``converter_slots``, ``first_depth``,
    ``min_width``, ...), its profile the first start. The margin at a frequency
    is min(RL − ``return_loss``, ``cross_polar`` − XP) in dB, XP the peak
    cross-polar (Ludwig 3); the parameters named in ``vary`` (``"converter"``,
    ``"first-depth"``, ``"mix"``, ``"power"``, ``"input-radius"``, ``"pitch"``)
    move within machinable bounds to maximise the worst margin over
    ``frequencies`` evenly spaced frequencies: COBYLA on the epigraph form from
    ``starts`` seeded starts at ``search_modes`` modes sharing
    ``max_evaluations``, then each start's best ranked at ``modes`` and
    ``finish_evaluations`` more there from the best (0: none). ``max_length``
    bounds the whole horn. The start and the result are checked on a fine sweep
    of ``check_frequencies`` at ``modes``, with its resonance search. The result
    is rounded to the precision the problem has (0.001 λ_c in depth) and every
    decibel figure to 0.0001 dB, so that it is the same, to the bit, on every
    machine and build. ``metal`` or ``conductivity`` give every horn analysed
    metal walls, as for :func:`welkap.analyse`; the check's rows then carry
    ``insertion_loss_before_db`` and ``insertion_loss_after_db``.

    Returns a dict with the keys of the command line's json:
    ``worst_margin_before_db`` and ``worst_margin_after_db`` (on the check, away
    from resonances), the worst return loss and cross-polar before and after,
    ``parameters``, ``parameters_before``, ``parameters_after``, ``starts``,
    ``resonances_before``, ``resonances_after``, ``rows`` (the check's sweep, a
    dict of float64 arrays by column name) and ``profile``, the result as a
    :class:`welkap.Profile`; ``worst_margin_error_before_db`` and
    ``worst_margin_error_after_db``, the change of the check's worst margins from
    ``modes``/2 to ``modes`` (a warning says when they leave the margins or the
    improvement in doubt). A bad argument raises ValueError naming it; each
    warning is also a RuntimeWarning. Ctrl-C stops it between evaluations
    (KeyboardInterrupt).

    With a ``dask.distributed.Client`` as ``client`` the starts run as Dask tasks;
    the finish and the check run here, on ``threads`` threads (0: every core).
    """
    from . import _profile_from

    unknown = sorted(set(rules) - set(_PROFILE_KEYWORDS))
    if unknown:
        raise TypeError(f"optimise() got an unexpected keyword argument {_arguments.shown(unknown[0])}")
    _arguments.units(units)
    _arguments.client(client)
    if isinstance(vary, str):
        vary = [name for name in vary.split(",") if name]
    else:
        try:
            vary = list(vary)
        except TypeError:
            raise _arguments.ArgumentTypeError(
                "vary must name parameters from converter, first-depth, mix, power, input-radius and pitch "
                f"(a sequence, or a text separated by commas), got {_arguments.shown(vary)}") from None
    spec = dict(rules, aperture_radius=aperture_radius, slant_radius=slant_radius, band_ghz=band_ghz,
                return_loss=return_loss, cross_polar=cross_polar, vary=vary, frequencies=frequencies,
                max_length=max_length, starts=starts, max_evaluations=max_evaluations, search_modes=search_modes,
                finish_evaluations=finish_evaluations, modes=modes, check_frequencies=check_frequencies, seed=seed,
                threads=threads, units=units, metal=metal, conductivity=conductivity)
    if client is None:
        found = _model.optimise(spec)
    else:
        count = _model.optimise_check(spec)  # the inputs checked here, before any task
        futures = [client.submit(_optimise_start, spec, i, pure=False) for i in range(count)]
        found = _model.optimise_finish(spec, client.gather(futures))
    _warn(found["warnings"])
    found["profile"] = _profile_from(found["profile"], units)
    return found


def _stack_of(sections, units):
    """(radius, length, units, name) of what tolerance is given: a Sections, a
    Profile, a sections file's path, or (radius, length) arrays."""
    from .geometry import Profile, Sections, read_sections

    name = None
    if isinstance(sections, (str, os.PathLike)):
        name = str(sections)
        sections = read_sections(sections)
    if isinstance(sections, Profile):
        sections = sections.sections
    if units is not None:
        _arguments.units(units)
    accepted = "sections must be a Sections, a Profile, a sections file or (radius, length), two arrays of " \
               "one value per section, got "
    if isinstance(sections, Sections):
        radius, length, own = np.asarray(sections.radius, float), np.asarray(sections.length, float), sections.units
    else:
        try:
            radius, length = (np.asarray(x, dtype=float) for x in sections)
        except (TypeError, ValueError):
            raise _arguments.ArgumentTypeError(accepted + _arguments.shown(sections)) from None
        own = "cm" if units is None else units
    if radius.ndim != 1 or length.ndim != 1 or len(radius) != len(length) or len(radius) == 0:
        raise ValueError(accepted + _arguments.shown(sections))
    units = own if units is None else units
    if own != units:
        per_cm = {"mm": 0.1, "cm": 1.0, "in": 2.54}
        scale = per_cm[own] / per_cm[units]
        radius, length = radius * scale, length * scale
    return radius, length, units, name


def tolerance(sections, units=None, band_ghz=None, return_loss=25.0, cross_polar=-30.0, sigma=None, samples=100,
              seed=1, client=None, *, sigma_radius=None, sigma_width=None, frequencies=9, modes=140, threads=0,
              band=None, metal=None, conductivity=None):
    """What machining tolerances do to a horn, as the command line's
    ``tolerance``.

    ``sections`` is the horn: a :class:`welkap.Sections`, a
    :class:`welkap.Profile`, the path of a sections file, or ``(radius,
    length)`` arrays; lengths are taken in ``units`` (default the stack's own,
    converted when they differ). Each of ``samples`` samples moves every
    section's radius by ``sigma_radius`` and every non-zero length by
    ``sigma_width`` (``sigma`` sets both) times an independent standard normal
    draw truncated at 3, drawn from ``seed`` and the sample's index, and is
    analysed at ``frequencies`` frequencies over ``band_ghz=(f_min, f_max)`` at
    ``modes`` modes (``band=``, its former name, still works for this release,
    with a DeprecationWarning). ``metal`` or ``conductivity`` give the nominal
    horn and every sample metal walls, as for :func:`welkap.analyse`, and the
    result the nominal horn's largest ``nominal_insertion_loss_db``.

    Returns a dict with the keys of the command line's json: ``yield`` (the
    share of samples with return loss at least ``return_loss`` and peak
    cross-polar at most ``cross_polar`` at every frequency), ``yield_low`` and
    ``yield_high`` (the 95 % Wilson interval), ``passed``,
    ``worst_return_loss_db`` and ``worst_cross_polar_db`` (the nominal horn's,
    the samples' min, p5, p50, p95 and max), ``per_sample`` (every sample's worst
    figures and their truncation errors, float64 arrays), ``truncation`` (the
    samples whose verdict a change within their truncation error, the change of
    their worst figures from ``modes``/2 to ``modes``, could turn, and the yield's
    range on that account), and ``rows`` (per section: radius, length and the
    correlations of its perturbations with both worst figures, arrays by column
    name); ``correlation_threshold``, the |r| that chance alone puts the largest
    of the study's ``correlations`` above in ``correlation_level`` (5 %) of
    studies (Bonferroni, exact for normal draws): a correlation below it is no
    finding. A bad argument raises ValueError naming it; a horn that would not
    fit in memory at ``modes`` raises MemoryError. Ctrl-C stops it between
    samples (KeyboardInterrupt).

    With a ``dask.distributed.Client`` as ``client`` the samples run in chunks as
    Dask tasks, one thread each, and the summary is computed here from them all;
    without one, on ``threads`` local threads (0: every core). The numbers are
    the same either way.
    """
    band_ghz = _arguments.renamed("band_ghz", band_ghz, "band", band)
    _arguments.client(client)
    radius, length, units, name = _stack_of(sections, units)
    if sigma is not None and (sigma_radius is not None or sigma_width is not None):
        raise ValueError("sigma cannot be given with sigma_radius or sigma_width (it sets both)")
    spec = dict(radius=radius, length=length, units=units, band_ghz=band_ghz, return_loss=return_loss,
                cross_polar=cross_polar, frequencies=frequencies, samples=samples, seed=seed, modes=modes,
                threads=threads, metal=metal, conductivity=conductivity,
                horn=f"{len(radius)} sections" + (f" from {name}" if name else ""))
    if sigma is not None:
        spec.update(sigma=sigma, sigma_radius=sigma, sigma_width=sigma)
    else:
        if sigma_radius is None and sigma_width is None:
            raise ValueError("sigma is needed (or sigma_radius and sigma_width)")
        spec.update(sigma_radius=0.0 if sigma_radius is None else sigma_radius,
                    sigma_width=0.0 if sigma_width is None else sigma_width)
    if client is None:
        found = _model.tolerance(spec)
    else:
        _model.tolerance_samples(spec, 0, 0, 1)  # checks the inputs here, before any task
        futures = [client.submit(_tolerance_chunk, spec, first, count, pure=False)
                   for first, count in _chunks(int(spec["samples"]), client)]
        parts = client.gather(futures)
        found = _model.tolerance_summary(spec, *(np.concatenate([p[k] for p in parts]) for k in range(4)))
    _warn(found["warnings"])
    return found
