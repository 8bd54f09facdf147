#!/usr/bin/env python3
"""Draws every picture of the README with the welkap package, into docs/ (or the
folder given), so that the pictures show what the code draws now.

    cmake --build build --target pictures
    PYTHONPATH=build/python /usr/bin/python3 docs/make_pictures.py [FOLDER]

A picture is one entry of PICTURES: its file name and a function that returns
the matplotlib Figure. The tests draw them all again and compare them with the
files here.
"""

from __future__ import annotations

import functools
import sys
import warnings
from pathlib import Path

import numpy as np


def _worked_example_pattern():
    from welkap import plot

    return plot.plot_pattern(2.927, 7.259, 10, units="in")


def _worked_example_gain():
    import welkap
    from welkap import plot

    f = np.arange(8.0, 12.001, 0.25)
    return plot.plot_gain(welkap.gain(2.927, 7.259, f, units="in"), frequency_ghz=f, aperture_radius=2.927,
                          slant_radius=7.259, units="in")


def _worked_example_profile():
    import welkap
    from welkap import plot

    return plot.plot_profile(welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), input_length=0.5, units="in"))


def _worked_horn():
    import welkap

    return welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")


def _worked_example_analysis():
    import welkap
    from welkap import plot

    with warnings.catch_warnings():
        # The sweep names the slots' narrow resonances at the bottom of the band in
        # a RuntimeWarning, which the chart marks, and the rows whose truncation
        # error exceeds 0.1 dB, which the README tells.
        warnings.filterwarnings("ignore", message="narrow resonances", category=RuntimeWarning)
        warnings.filterwarnings("ignore", message="not converged in the mode count", category=RuntimeWarning)
        found = welkap.analyse(_worked_horn(), np.linspace(8.2, 12.2, 81))
    return plot.plot_analysis(found, rl_db=25, xp_db=-30, modes=found["model"]["modes"])


def _worked_example_cuts():
    import welkap
    from welkap import plot

    horn = _worked_horn()
    frequency = horn.settings["design_frequency_ghz"]
    cuts = welkap.analyse_cuts(horn, frequency, np.arange(0, 90.25, 0.25))
    return plot.plot_cuts(cuts, frequency_ghz=frequency)


@functools.lru_cache(maxsize=1)
def _optimised():
    """The README's optimisation of the worked horn (the command line's defaults),
    once for both pictures that need it."""
    import welkap

    return welkap.optimise(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")


def _worked_example_optimisation():
    from welkap import plot

    return plot.plot_optimisation(_optimised())


def _worked_example_tolerance():
    import welkap
    from welkap import plot

    with warnings.catch_warnings():
        # The samples the truncation error leaves undecided, which the README
        # tells and the chart's caption lists.
        warnings.filterwarnings("ignore", message=".* samples lie within their truncation error",
                                category=RuntimeWarning)
        study = welkap.tolerance(_optimised()["profile"], band_ghz=(8.2, 12.2), sigma=0.001, samples=200,
                                 return_loss=20, cross_polar=-25)
    return plot.plot_tolerance(study)


# File name in docs/ -> the figure drawn there.
PICTURES = {
    "worked_example_pattern.png": _worked_example_pattern,
    "worked_example_gain.png": _worked_example_gain,
    "worked_example_profile.png": _worked_example_profile,
    "worked_example_analysis.png": _worked_example_analysis,
    "worked_example_cuts.png": _worked_example_cuts,
    "worked_example_optimisation.png": _worked_example_optimisation,
    "worked_example_tolerance.png": _worked_example_tolerance,
}

# The same bytes for the same drawing: no date, no version in the file.
METADATA = {"Software": None}


def make(folder: Path, names=None) -> list[Path]:
    """Draws the pictures named (all by default) into folder; their paths."""
    import matplotlib

    matplotlib.use("Agg")
    written = []
    for name in names or PICTURES:
        with warnings.catch_warnings():
            warnings.simplefilter("error", RuntimeWarning)  # a README picture draws no warning
            figure = PICTURES[name]()
        path = folder / name
        figure.savefig(path, metadata=METADATA)
        written.append(path)
    return written


def main(argv: list[str]) -> int:
    folder = Path(argv[0]) if argv else Path(__file__).resolve().parent
    for path in make(folder):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
