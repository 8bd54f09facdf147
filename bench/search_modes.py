"""How far the optimiser's search mode count lies from the finish's: the README's
horn and eleven converters of random depths (0.28 to 0.5 λ_c, seeded), analysed
at the search's 9 frequencies of 8.2 to 12.2 GHz at each N, against N = 140.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/search_modes.py [N ...]

For each N (default 60 80 100 120): over the horns, the median and the largest
of the greatest difference of a single return loss and of a single cross-polar
from N = 140, and of the worst margin over the band (goals 25 dB and -30 dB),
the figure the search maximises. A few minutes on two cores.
"""

import sys
import warnings

import numpy as np

import welkap

BAND = (8.2, 12.2)
FREQUENCIES = np.linspace(*BAND, 9)


def horns():
    yield welkap.profile(2.927, 7.259, band_ghz=BAND, units="in")
    rng = np.random.default_rng(12)
    for _ in range(11):
        depths = list(rng.uniform(0.28, 0.5, 5))
        yield welkap.profile(2.927, 7.259, band_ghz=BAND, units="in", converter_depths=depths)


def figures(horn, modes):
    r = welkap.analyse(horn, FREQUENCIES, modes=modes)
    return np.array(r["return_loss_db"]), np.array(r["cross_polar_db"])


def margin(rl, xp):
    return min((rl - 25.0).min(), (-30.0 - xp).min())


def main(counts):
    warnings.simplefilter("ignore")  # the converters' own warnings
    found = {n: [] for n in counts}
    for horn in horns():
        rl_ref, xp_ref = figures(horn, 140)
        for n in counts:
            rl, xp = figures(horn, n)
            found[n].append((np.abs(rl - rl_ref).max(), np.abs(xp - xp_ref).max(),
                             abs(margin(rl, xp) - margin(rl_ref, xp_ref))))
    print("N    single RL (dB)      single XP (dB)      worst margin (dB)")
    print("     median  largest     median  largest     median  largest")
    for n in counts:
        d = np.array(found[n])
        print(f"{n:<4} " + "     ".join(f"{np.median(d[:, k]):6.2f} {d[:, k].max():8.2f}" for k in range(3)))


if __name__ == "__main__":
    main([int(x) for x in sys.argv[1:]] or [60, 80, 100, 120])
