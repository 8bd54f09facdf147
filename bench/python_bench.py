"""Speed of the Python package against a Python loop over scalar calls and
against scipy's adaptive quadrature of the same pattern integral.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/python_bench.py [--quick]

Cases: a million-point gain sweep (welkap.gain over 10⁶ frequencies) and a
1,801-angle pattern cut (welkap.pattern, θ = 0…90° by 0.05°). Times are the best
of a few runs; the scalar loop and the quadrature run on a sample of the points
and are scaled to the whole case. Agreement is the largest difference from the
vectorised result over the points compared.
"""

import argparse
import math
import os
import time

import numpy as np
from scipy import integrate, special

import welkap

X0 = special.jn_zeros(0, 1)[0]


def best_of(runs, call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return min(times), result


def quad_field(theta_deg, a, r, frequency_ghz):
    """E(θ)/E(0) of the J0 aperture with the quadratic phase, by scipy.integrate.quad."""
    wavelength = welkap.SPEED_OF_LIGHT_CM_GHZ / frequency_ghz
    s = a * a / (2 * wavelength * r)
    ka = 2 * math.pi * a / wavelength

    def aperture_integral(u):
        def part(trig):
            return integrate.quad(lambda p: special.j0(X0 * p) * special.j0(u * p) * trig(2 * math.pi * s * p * p) * p,
                                  0, 1, epsabs=1e-13, epsrel=1e-12, limit=200)[0]
        return part(math.cos) - 1j * part(math.sin)

    boresight = aperture_integral(0.0)
    theta = math.radians(theta_deg)
    return 0.5 * (1 + math.cos(theta)) * aperture_integral(ka * math.sin(theta)) / boresight


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="smaller samples for the slow loops")
    args = parser.parse_args()
    runs = 3
    loop_sample = 2_000 if args.quick else 20_000
    quad_sample = 60 if args.quick else 300

    rows = []

    # A million-point gain sweep of the 7.435 cm / 18.439 cm horn, 8 to 12 GHz.
    a, r = 7.435, 18.439
    frequencies = np.linspace(8.0, 12.0, 1_000_000)
    vector_time, (gain_db, bw3, bw10) = best_of(runs, lambda: welkap.gain(a, r, frequencies))
    rows.append(("gain, 10⁶ frequencies", "welkap.gain (array)", vector_time, len(frequencies), "exact"))
    picks = np.linspace(0, len(frequencies) - 1, loop_sample).astype(int)
    loop_time, looped = best_of(1, lambda: [welkap.gain(a, r, frequencies[i]) for i in picks])
    looped = np.array(looped, dtype=np.float32)
    same = (np.array_equal(looped[:, 0], gain_db[picks]) and np.array_equal(looped[:, 1], bw3[picks])
            and np.array_equal(looped[:, 2], bw10[picks]))
    rows.append(("", "Python loop of scalar calls", loop_time * len(frequencies) / loop_sample, len(frequencies),
                 "identical" if same else "DIFFERENT"))

    # A 1,801-angle pattern cut of the same horn at 10 GHz.
    theta = np.linspace(0.0, 90.0, 1801)
    vector_time, field = best_of(runs * 3, lambda: welkap.pattern(a, r, 10.0, theta))
    rows.append(("pattern, 1,801 angles", "welkap.pattern (array)", vector_time, len(theta), ""))
    loop_time, looped = best_of(runs, lambda: np.array([welkap.pattern(a, r, 10.0, t) for t in theta]))
    rows.append(("", "Python loop of scalar calls", loop_time, len(theta),
                 f"max |ΔE| {np.max(np.abs(looped - field)):.1e}"))
    picks = np.linspace(0, len(theta) - 1, quad_sample).astype(int)
    quad_time, quad = best_of(1, lambda: np.array([quad_field(theta[i], a, r, 10.0) for i in picks]))
    rows.append(("", "scipy.integrate.quad", quad_time * len(theta) / quad_sample, len(theta),
                 f"max |ΔE| {np.max(np.abs(quad - field[picks])):.1e}"))

    print(f"welkap {welkap.__version__} on {os.cpu_count()} CPUs (best of {runs})")
    print(f"{'case':<24}{'method':<30}{'time':>11}{'per point':>12}  agreement")
    for case, method, seconds, points, agreement in rows:
        print(f"{case:<24}{method:<30}{seconds:>10.4f}s{seconds / points * 1e6:>10.3f}µs  {agreement}")


if __name__ == "__main__":
    main()
