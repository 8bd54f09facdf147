"""welkap.analyse as a reflector feed: f_over_d and half_angle_deg give the
command line's ``analyse --f-over-d`` figures to the last digit, the aperture
model's beside them for a Profile (the sized feed's own −12 dB at the rim);
cut and touchstone write the command line's files byte for byte, whole or not
at all; bad arguments raise naming themselves."""

import json
import warnings

import numpy as np
import pytest

import welkap
from conftest import command_line

STEP = ([1.0, 1.5], [2.0, 2.0])  # cm: a 1 cm guide opening to 1.5 cm
STEP_CSV = "radius_cm,length_cm\n1.0,2\n1.5,2\n"

# The Ku feed sized by `feed --edge-taper -12 --f-over-d 0.4 --frequency 11.68 --s 0.1 --units mm`.
KU = {"aperture": 13.385994818859373, "slant": 34.905466720470166}
KU_ARGS = ["--aperture", repr(KU["aperture"]), "--slant", repr(KU["slant"]), "--band", "10.7:12.75",
           "--design-frequency", "11.68", "--units", "mm", "--modes", "40"]


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return call()


def cli_json(program, folder, *arguments):
    done = command_line(program, "analyse", *arguments, "--format", "json", cwd=folder)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def ku_profile():
    return quietly(lambda: welkap.profile(KU["aperture"], KU["slant"], band_ghz=(10.7, 12.75),
                                          design_frequency_ghz=11.68, units="mm"))


def test_a_profiled_feed_is_the_command_lines_to_the_digit(welkap_program, tmp_path):
    got = quietly(lambda: welkap.analyse(ku_profile(), [11.68], modes=40, f_over_d=0.4))
    want = cli_json(welkap_program, tmp_path, *KU_ARGS, "--frequency", "11.68", "--f-over-d", "0.4")
    rows = want["rows"]
    feed_keys = [k for k in rows[0] if k.startswith(("edge_taper", "feed_", "aperture_model_"))
                 or k.endswith("_efficiency") or k in ("pattern_directivity_dbi", "quadrature_nodes")]
    assert len(feed_keys) == 18
    for key in feed_keys:
        assert got[key][0] == rows[0][key], key
    assert got["feed"]["f_over_d"] == want["feed"]["f_over_d"] == 0.4
    assert got["feed"]["half_angle_deg"] == want["feed"]["half_angle_deg"]
    # The aperture model's edge taper at the sizing frequency is what the sizing asked for.
    assert got["aperture_model_edge_taper_db"][0] == pytest.approx(-12.0, abs=1e-6)
    # The machined horn's is not: the E plane tapers some 5 dB more.
    assert got["edge_taper_e_db"][0] < -16.5 and got["edge_taper_h_db"][0] > -13.0


def test_a_half_angle_and_a_stack_without_the_aperture_model(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    got = quietly(lambda: welkap.analyse(STEP, 11.0, modes=10, half_angle_deg=60))
    want = cli_json(welkap_program, tmp_path, "--sections", "step.csv", "--modes", "10", "--frequency", "11",
                    "--half-angle", "60")["rows"][0]
    assert "aperture_model_edge_taper_db" not in got
    assert got["feed"] == {"f_over_d": None, "half_angle_deg": 60.0,
                           "space_loss_db": 20 * np.log10((1 + np.cos(np.radians(60))) / 2)}
    for key in ("edge_taper_e_db", "spillover_efficiency", "aperture_efficiency", "feed_phase_centre_cm"):
        assert got[key] == want[key], key
    assert got["aperture_efficiency"] == pytest.approx(
        got["spillover_efficiency"] * got["taper_efficiency"] * got["cross_polar_efficiency"]
        * got["phase_efficiency"], rel=1e-12)


def test_the_files_are_the_command_lines(welkap_program, tmp_path):
    (tmp_path / "step.csv").write_text(STEP_CSV)
    quietly(lambda: welkap.analyse(STEP, [10.0, 12.0], modes=10, cut=tmp_path / "py.cut",
                                   touchstone=str(tmp_path / "py.s1p")))
    done = command_line(welkap_program, "analyse", "--sections", "step.csv", "--modes", "10", "--frequency",
                        "10:12:2", "--cut", "cli.cut", "--touchstone", "cli.s1p", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "py.cut").read_bytes() == (tmp_path / "cli.cut").read_bytes()
    assert (tmp_path / "py.s1p").read_bytes() == (tmp_path / "cli.s1p").read_bytes()
    # Neither text is left in the result.
    found = quietly(lambda: welkap.analyse(STEP, 10.0, modes=10, cut=tmp_path / "again.cut"))
    assert "cut_text" not in found and "touchstone_text" not in found
    assert sorted(p.name for p in tmp_path.iterdir()) == ["again.cut", "cli.cut", "cli.s1p", "py.cut", "py.s1p",
                                                         "step.csv"]


def test_a_failed_analysis_writes_no_file(tmp_path):
    (tmp_path / "old.cut").write_text("old\n")
    with pytest.raises(ValueError, match="below the TE11 cutoff"):
        welkap.analyse(STEP, 5.0, modes=10, cut=tmp_path / "old.cut", touchstone=tmp_path / "new.s1p")
    assert (tmp_path / "old.cut").read_text() == "old\n"
    assert not (tmp_path / "new.s1p").exists()


@pytest.mark.parametrize("keywords, error, message", [
    ({"f_over_d": 0}, ValueError, "f_over_d must be positive"),
    ({"f_over_d": 0.4, "half_angle_deg": 60}, ValueError, "half_angle_deg cannot be given with f_over_d"),
    ({"half_angle_deg": 180}, ValueError, "half_angle_deg must be less than 180"),
    ({"touchstone": "s11.txt"}, ValueError, "touchstone must end in .s1p"),
    ({"cut": 3}, TypeError, "cut must be a path"),
])
def test_bad_arguments_name_themselves(keywords, error, message):
    with pytest.raises(error, match=message):
        quietly(lambda: welkap.analyse(STEP, 10.0, modes=10, **keywords))
