"""Ctrl-C reaches the long calls: analyse, tolerance and optimise check for a
pending signal between frequencies, samples and evaluations and raise
KeyboardInterrupt within a second of it, on any number of threads."""

import subprocess
import sys

import pytest

SCRIPT = r"""
import os, signal, sys, threading, time, warnings
import welkap
warnings.simplefilter("ignore")
horn = welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")
calls = {
    "analyse": lambda: welkap.analyse(horn, [8.2 + 0.01 * i for i in range(400)], threads=2),
    "tolerance": lambda: welkap.tolerance(horn, band=(8.2, 12.2), sigma=0.001, samples=400, threads=2),
    "optimise": lambda: welkap.optimise(2.927, 7.259, band_ghz=(8.2, 12.2), units="in", threads=2),
}
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(1.0, interrupt).start()
started = time.monotonic()
try:
    calls[sys.argv[1]]()
    print("finished after %.3f s" % (time.monotonic() - started))
except KeyboardInterrupt:
    print("interrupted after %.3f s" % (time.monotonic() - sent[0]))
"""


@pytest.mark.parametrize("call", ["analyse", "tolerance", "optimise"])
def test_ctrl_c_stops_the_call_within_a_second(call, tmp_path):
    script = tmp_path / "interrupt.py"
    script.write_text(SCRIPT)
    done = subprocess.run([sys.executable, str(script), call], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    assert float(words[2]) < 1.0, done.stdout
