#!/usr/bin/env python3
"""Tolerance samples per second of the README's horn (sigma 0.001 in, 9
frequencies) on the local cores and on a Dask LocalCluster of two worker
processes of one thread each, with the same numbers from both.

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py [SAMPLES] [MODES]
"""

import sys
import time

import numpy as np

import welkap


def main(argv):
    samples = int(argv[0]) if argv else 40
    modes = int(argv[1]) if len(argv) > 1 else 140
    from dask.distributed import Client, LocalCluster

    horn = welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")
    study = dict(band_ghz=(8.2, 12.2), sigma=0.001, samples=samples, modes=modes)
    start = time.perf_counter()
    local = welkap.tolerance(horn, **study)
    local_seconds = time.perf_counter() - start
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        welkap.tolerance(horn, client=client, **dict(study, samples=2))  # the workers import welkap
        start = time.perf_counter()
        remote = welkap.tolerance(horn, client=client, **study)
        cluster_seconds = time.perf_counter() - start
    same = all(np.array_equal(local["per_sample"][k], remote["per_sample"][k]) for k in local["per_sample"])
    print(f"{samples} samples at N = {modes}: local cores {samples / local_seconds:.2f} samples/s, "
          f"two-worker LocalCluster {samples / cluster_seconds:.2f} samples/s; same numbers: {same}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
