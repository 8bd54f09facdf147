"""Metal walls in the package: ``metal=`` and ``conductivity=`` of analyse,
analyse_cuts, optimise and tolerance give the command line's numbers for the
same walls (``--metal``, ``--conductivity``), the insertion loss scales as the
surface resistance, √(1/σ), and bad walls raise errors naming the keyword.
Small runs: a single step at N = 10, the worked horn at N = 20."""

import json
import warnings

import numpy as np
import pytest

import welkap
from conftest import command_line

STEP = ([1.0, 1.5], [2.0, 2.0])  # cm
STEP_CSV = "radius_cm,length_cm\n1.0,2\n1.5,2\n"
HORN = ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"]


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return call()


def cli_json(program, folder, *arguments):
    done = command_line(program, *arguments, "--format", "json", cwd=folder)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_analyse_with_metal_is_the_command_lines(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    cli = cli_json(welkap_program, tmp_path, "analyse", "--sections", "step.csv", "--frequency", "9:11:1",
                   "--modes", "10", "--metal", "copper")
    found = quietly(lambda: welkap.analyse(STEP, [9, 10, 11], modes=10, metal="copper"))
    for name in ("return_loss_db", "cross_polar_db", "insertion_loss_db", "wall_loss_fraction",
                 "face_loss_fraction"):
        np.testing.assert_array_equal(found[name], [row[name] for row in cli["rows"]], err_msg=name)
    assert found["model"] == cli["model"]
    assert found["model"]["metal"] == "copper" and found["model"]["conductivity_s_per_m"] == 5.8e7
    assert np.all(found["insertion_loss_db"] > 0)
    np.testing.assert_allclose(found["wall_loss_fraction"] + found["face_loss_fraction"], 1, atol=1e-6)
    # By conductivity: the same walls unnamed; a quarter of it doubles R_s and the loss.
    same = quietly(lambda: welkap.analyse(STEP, [9, 10, 11], modes=10, conductivity=welkap.METALS["copper"]))
    np.testing.assert_array_equal(same["insertion_loss_db"], found["insertion_loss_db"])
    assert same["model"]["metal"] is None
    quarter = quietly(lambda: welkap.analyse(STEP, [9, 10, 11], modes=10, conductivity=5.8e7 / 4))
    np.testing.assert_allclose(quarter["insertion_loss_db"] / found["insertion_loss_db"], 2, rtol=0.01)
    # Perfect walls carry no loss.
    assert "insertion_loss_db" not in quietly(lambda: welkap.analyse(STEP, 10, modes=10))

    cuts_cli = cli_json(welkap_program, tmp_path, "analyse", "--sections", "step.csv", "--frequency", "10",
                        "--modes", "10", "--theta", "0:10:5", "--metal", "brass")
    cuts = quietly(lambda: welkap.analyse_cuts(STEP, 10, [0, 5, 10], modes=10, metal="brass"))
    assert cuts["insertion_loss_db"] == cuts_cli["figures"]["insertion_loss_db"]


def test_tolerance_and_optimise_take_the_walls(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    study = dict(band_ghz=(9, 11), sigma=0.001, samples=3, frequencies=2, modes=10)
    found = quietly(lambda: welkap.tolerance(STEP, metal="aluminium", **study))
    cli = cli_json(welkap_program, tmp_path, "tolerance", "--sections", "step.csv", "--band", "9:11",
                   "--sigma", "0.001", "--samples", "3", "--frequencies", "2", "--modes", "10", "--metal",
                   "aluminium")
    assert found["walls"] == cli["walls"] == {"metal": "aluminium", "conductivity_s_per_m": 3.5e7}
    assert found["nominal_insertion_loss_db"] == cli["nominal_insertion_loss_db"] > 0
    assert "aluminium walls (3.5e+07 S/m)" in found["assumptions"]
    assert "nominal_insertion_loss_db" not in quietly(lambda: welkap.tolerance(STEP, **study))

    search = dict(band_ghz=(8.2, 12.2), units="in", frequencies=2, starts=1, max_evaluations=1, search_modes=20,
                  modes=20, finish_evaluations=0, check_frequencies=3)
    optimised = quietly(lambda: welkap.optimise(2.927, 7.259, metal="copper", **search))
    cli = cli_json(welkap_program, tmp_path, "optimise", *HORN, "--frequencies", "2", "--starts", "1",
                   "--max-evaluations", "1", "--search-modes", "20", "--modes", "20", "--finish-evaluations",
                   "0", "--check-frequencies", "3", "--metal", "copper")
    for column in ("insertion_loss_before_db", "insertion_loss_after_db", "return_loss_after_db"):
        np.testing.assert_array_equal(optimised["rows"][column], [row[column] for row in cli["rows"]],
                                      err_msg=column)
    assert np.all(optimised["rows"]["insertion_loss_after_db"] > 0)
    assert optimised["walls"] == {"metal": "copper", "conductivity_s_per_m": 5.8e7}


@pytest.mark.parametrize("call, error, message", [
    (lambda: welkap.analyse(STEP, 10, metal="steel"), ValueError,
     "metal must name a metal of silver, copper, gold, aluminium, brass, got 'steel'"),
    (lambda: welkap.analyse(STEP, 10, metal=5), TypeError,
     "metal must name a metal of silver, copper, gold, aluminium, brass, got 5"),
    (lambda: welkap.analyse(STEP, 10, metal="copper", conductivity=5e7), ValueError,
     "conductivity cannot be given with metal (which sets it)"),
    (lambda: welkap.analyse(STEP, 10, conductivity=1e3), ValueError,
     "conductivity must be from 1e5 to 1e9 S/m (a good conductor), got 1000"),
    (lambda: welkap.analyse(STEP, 10, conductivity="copper"), ValueError,
     "conductivity must be a number, got 'copper'"),
    (lambda: welkap.tolerance(STEP, band_ghz=(9, 11), sigma=0.001, samples=2, modes=10, metal="tin"), ValueError,
     "metal must name a metal of silver, copper, gold, aluminium, brass, got 'tin'"),
])
def test_bad_walls_name_the_keyword(call, error, message):
    with pytest.raises(error) as raised:
        quietly(call)
    assert str(raised.value) == message


def test_the_metals_are_listed():
    assert welkap.METALS == {"silver": 6.3e7, "copper": 5.8e7, "gold": 4.1e7, "aluminium": 3.5e7, "brass": 1.5e7}


def test_the_band_fit_is_the_command_lines_and_the_direct_solves(welkap_program, tmp_path):
    """analyse_band against analyse --points and against direct solves (within
    0.01 dB, as the fit's tolerance promises); a step has no resonance."""
    (tmp_path / "step.csv").write_text(STEP_CSV)
    cli = cli_json(welkap_program, tmp_path, "analyse", "--sections", "step.csv", "--frequency", "9:12:1",
                   "--modes", "10", "--points", "7")
    found = welkap.analyse_band(STEP, (9, 12), points=7, modes=10)
    for name in ("frequency_ghz", "return_loss_db", "cross_polar_db", "fit_error_db"):
        np.testing.assert_array_equal(found[name], [row[name] for row in cli["rows"]], err_msg=name)
    assert found["band_sweep"]["converged"] and found["band_sweep"]["solves"] == cli["band_sweep"]["solves"]
    assert found["resonances"] == [] and not found["within_resonance"].any()
    direct = quietly(lambda: welkap.analyse(STEP, found["frequency_ghz"], modes=10))
    for name in ("return_loss_db", "cross_polar_db", "directivity_dbi"):
        np.testing.assert_allclose(found[name], direct[name], atol=0.01, err_msg=name)
