"""welkap.read_report on reports the program writes: normal ends, fatal ends,
Infinity, NaN and asterisk fields, and reports cut short at any byte."""

import math

import numpy as np
import pytest

import welkap
from welkap.report import parse_report
from conftest import E2E_CASES

nan, inf = math.nan, math.inf


def case_report(name):
    path = E2E_CASES / name / "expected" / "report.txt"
    if not path.is_file():
        pytest.skip(f"no end-to-end case {name}")
    return path


def rows(table):
    if table.kind == "design":
        return np.column_stack([table.s, table.aperture_radius, table.slant_radius])
    return np.column_stack([table.frequency_ghz, table.gain_db, table.beamwidth_3db_deg, table.beamwidth_10db_deg])


# (case, kinds and row counts of its tables, (table index, row index, expected row))
CASES = [
    ("design_inches", "d4 d6 d3", (0, 0, [0.0, 2.259, inf])),
    ("design_cm", "d4 d5 d0 d5 d3 d1", (4, 0, [0.0, 5.737, inf])),
    ("analysis_inches", "d1 a1 a5 a1 a1 a1", (5, 0, [10.0, 18.69, nan, nan])),
    ("analysis_small_aperture", "d1 a4", (1, 3, [14.0, 9.82, 61.1, 128.9])),
    ("analysis_zero_frequency", "d1 a3", (1, 2, [4.0, 10.81, 55.0, 107.4])),
    ("analysis_zero_slant_radius", "d1 a0", None),
    ("analysis_cm", "d2 a9 a3 a0 a1 a3 d1 d1 a5", (1, 8, [12.0, 20.16, 18.9, 33.3])),
    ("units_zero", "", None),
]


@pytest.mark.parametrize("name, shape, row", CASES, ids=[c[0] for c in CASES])
def test_end_to_end_reports(name, shape, row):
    tables = welkap.read_report(case_report(name))
    assert " ".join(f"{t.kind[0]}{len(rows(t))}" for t in tables) == shape
    if row is not None:
        table, index, expected = row
        np.testing.assert_array_equal(rows(tables[table])[index], expected)


def test_headings_give_inputs_and_units():
    tables = welkap.read_report(case_report("analysis_cm"))
    design, analysis = tables[0], tables[1]
    assert (design.gain_db, design.frequency_ghz, design.units) == (20.0, 10.0, "cm")
    assert (analysis.aperture_radius, analysis.slant_radius, analysis.units) == (5.08, 25.4, "cm")
    np.testing.assert_array_equal(design.s, [0.25, 0.5])
    assert welkap.read_report(case_report("analysis_inches"))[0].units == "in"
    # A design table alone does not say its unit.
    assert welkap.read_report(case_report("design_cm"))[0].units is None


def test_every_prefix_of_a_report_reads_as_a_prefix_of_its_tables():
    """Cut at any byte (a fatal end on a full device), the report reads without
    error; every value read is the full report's value or NaN, never a wrong one."""
    data = case_report("analysis_cm").read_bytes()
    full = welkap.read_report(case_report("analysis_cm"))
    for cut in range(len(data) + 1):
        tables = parse_report(data[:cut])
        assert len(tables) <= len(full)
        for short, whole in zip(tables, full):
            assert short.kind == whole.kind
            got, want = rows(short), rows(whole)
            assert len(got) <= len(want)
            agree = (got == want[:len(got)]) | np.isnan(got)
            assert agree.all(), (cut, got, want)
            inputs = ("gain_db", "frequency_ghz") if short.kind == "design" else ("aperture_radius", "slant_radius")
            for name in inputs:
                value = getattr(short, name)
                assert math.isnan(value) or value == getattr(whole, name), (cut, name)


def test_a_row_cut_within_a_field_loses_that_field_only():
    head = ("\r\n     WELKAP  \r\n     Code: P. N. Sorbelle\r\n\r\n\r\n      Conical Corrugated Horn\r\n\r\n"
            "      Aperture Radius =    5.080 cm       Slant Radius =   25.400\r\n\r\n"
            "      Frequency   Gain(dB)   3 dB Beamwidth   10 dB Beamwidth\r\n\r\n")
    row = "          8.000     16.84           28.1              49.7"
    for cut, expected in [(len(row), [8.0, 16.84, 28.1, 49.7]), (len(row) - 1, [8.0, 16.84, 28.1, nan]),
                          (40, [8.0, 16.84, 28.1, nan]), (39, [8.0, 16.84, nan, nan]),
                          (14, [nan, nan, nan, nan])]:
        (table,) = parse_report((head + row[:cut]).encode())
        np.testing.assert_array_equal(rows(table), [expected], err_msg=f"cut at {cut}")


def test_asterisks_and_values_wider_than_their_fields():
    lines = [
        "", "    Conical Corrugated Horn Design", "",
        "      ******* dB Gain at Frequency (GHz) =     10.000", "",
        "         S      Aperture Radius   Slant Length", "",
        "       0.5000       *******         ********",
        "       ******         5.737          Infinity",
        "", "", "      Conical Corrugated Horn", "",
        "      Aperture Radius = ******** in.      Slant Radius =  Infinity", "",
        "      Frequency   Gain(dB)   3 dB Beamwidth   10 dB Beamwidth", "",
        "         10.000  -Infinity           16.7              33.1",
        "         10.000     18.69         NaN               NaN   ",
    ]
    design, analysis = parse_report("\r\n".join(lines).encode() + b"\r\n")
    assert math.isnan(design.gain_db) and design.frequency_ghz == 10.0
    np.testing.assert_array_equal(rows(design), [[0.5, nan, nan], [nan, 5.737, inf]])
    assert math.isnan(analysis.aperture_radius) and analysis.slant_radius == inf and analysis.units == "in"
    np.testing.assert_array_equal(rows(analysis), [[10.0, -inf, 16.7, 33.1], [10.0, 18.69, nan, nan]])


def test_reports_the_program_writes_with_asterisks(run_dialogue):
    report, status = run_dialogue(["2", "10 80", "0.5 0.5 1", "0 0", "0 0 0", "0 0"])
    assert status == 0
    (design,) = welkap.read_report(report)
    assert design.gain_db == 80.0
    assert design.s[0] == 0.5 and np.isnan(design.aperture_radius[0]) and np.isnan(design.slant_radius[0])


def test_each_reader_names_the_kind_it_expected_and_found(tmp_path):
    csv = tmp_path / "gain.csv"
    csv.write_text("frequency_ghz,gain_db,beamwidth_3db_deg,beamwidth_10db_deg\n8,16.84,28.1,49.7\n")
    with pytest.raises(ValueError, match=r"gain\.csv: expected a report of the welkap dialogue, found "
                                         r"the csv of a welkap subcommand \(read it with read_csv\)"):
        welkap.read_report(csv)
    other = tmp_path / "notes.txt"
    other.write_text("Horn notes\nnothing else\n")
    with pytest.raises(ValueError, match=r"notes\.txt: expected a report of the welkap dialogue, found a "
                                         r"file that begins 'Horn notes'"):
        welkap.read_report(other)
    with pytest.raises(ValueError, match=r"report\.txt: expected the csv of a welkap subcommand, found a "
                                         r"report of the dialogue \(read it with read_report\)"):
        welkap.read_csv(case_report("analysis_cm"))
    # A report of a run ended before its first line is empty: no tables.
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    assert welkap.read_report(empty) == []


def test_csv_of_earlier_versions_names_the_slant_radius_slant_length(tmp_path):
    old = tmp_path / "design.csv"
    old.write_text("s,aperture_radius_cm,slant_length_cm\n0.5,7.435,18.43859\n")
    table = welkap.read_csv(old)
    assert table.kind == "design" and table.slant_radius[0] == 18.43859
