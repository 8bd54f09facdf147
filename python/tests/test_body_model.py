"""welkap.analyse and welkap.analyse_cuts with radiation="body": the command
line's ``analyse --radiation body`` to the last digit (a Profile's drawing wall
is its outer wall, as there), the cuts to 180°, the power balance, and bad
arguments naming themselves."""

import json
import warnings

import numpy as np
import pytest

import welkap
from conftest import command_line

STEP = ([1.0, 1.5], [2.0, 2.0])  # cm
STEP_CSV = "radius_cm,length_cm\n1.0,2\n1.5,2\n"
HORN = ["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in", "--modes", "40"]


def cli_json(program, folder, *arguments):
    done = command_line(program, "analyse", *arguments, "--format", "json", cwd=folder)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return call()


def test_a_profiled_horn_is_the_command_lines_to_the_digit(welkap_program, tmp_path):
    horn = welkap.profile(2.927, 7.259, band_ghz=(8.2, 12.2), units="in")
    got = quietly(lambda: welkap.analyse(horn, [10.0, 12.0], modes=40, radiation="body"))
    want = cli_json(welkap_program, tmp_path, *HORN, "--frequency", "10:12:2", "--radiation", "body")
    for i, row in enumerate(want["rows"]):
        for key, value in row.items():
            if value is None:
                assert np.isnan(got[key][i]), key
            else:
                assert got[key][i] == value, key
    assert got["model"]["assumptions"] == want["model"]["assumptions"]
    assert got["model"]["outside"]["wall"] == want["model"]["outside"]["wall_in"]
    assert np.all(np.abs(got["power_balance"]) < 1e-3)


def test_cuts_reach_180_degrees_and_an_infinite_flange_darkens_the_back(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    theta = [0.0, 90.0, 135.0, 180.0]
    cuts = quietly(lambda: welkap.analyse_cuts(STEP, 11.0, theta, modes=20, radiation="body"))
    want = cli_json(welkap_program, tmp_path, "--sections", "step.csv", "--modes", "20", "--frequency", "11",
                    "--theta", "0:180:45", "--radiation", "body")["rows"]
    for value, row in zip(cuts["e_plane"], [r for r in want if r["theta_deg"] in theta]):
        assert 20 * np.log10(abs(value)) == pytest.approx(row["e_plane_db"], abs=1e-12)
    assert 20 * np.log10(abs(cuts["e_plane"][-1])) > -40  # the open guide's back is lit
    flanged = quietly(lambda: welkap.analyse_cuts(STEP, 11.0, theta, modes=20, radiation="body", flange="infinite"))
    assert abs(flanged["e_plane"][-1]) == 0 and abs(flanged["h_plane"][2]) == 0  # nothing behind the plane


@pytest.mark.parametrize("keywords, message", [
    ({"radiation": "huygens"}, "radiation must be 'aperture' or 'body'"),
    ({"flange": "infinite"}, "flange needs radiation=\"body\""),
    ({"wall": 0.2}, "wall needs radiation='body'"),
    ({"radiation": "body", "flange": "wide"}, "flange must be \"none\", \"infinite\" or a radius"),
    ({"radiation": "body", "flange_thickness": 0.1}, "flange_thickness needs a flange of finite radius"),
    ({"radiation": "body", "flange": 1.2}, "the outside cannot be modelled"),
    ({"radiation": "body", "f_over_d": 0.4}, "f_over_d cannot be given with radiation=\"body\""),
])
def test_bad_arguments_name_themselves(keywords, message):
    with pytest.raises(ValueError, match=message):
        quietly(lambda: welkap.analyse(STEP, 11.0, modes=20, **keywords))
