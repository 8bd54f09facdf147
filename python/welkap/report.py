"""Tables read back from welkap's own output.

``read_report`` reads the report file that the dialogue writes (lines ended by
CR LF, possibly cut short by a fatal end of the run, fields that may hold
``Infinity``, ``NaN`` or asterisks) into a list of design and analysis tables.
``read_csv`` reads the csv of any command-line subcommand into the same kinds of
tables, so that the charts take either, and the rows of a corrugation profile,
an optimisation's check and a tolerance study.

Every number is a float64 numpy array; a field that cannot be read (asterisks, a
line cut short) is NaN, ``Infinity`` is ``inf``. Each reader raises
``ValueError`` on a file of the other kind, saying which it expected and found.
"""

from __future__ import annotations

import csv
import math
import re
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from ._arguments import shown as _shown

__all__ = [
    "DesignTable",
    "AnalysisTable",
    "PatternCut",
    "FeedTable",
    "ProfileTable",
    "SweepTable",
    "CutTable",
    "OptimisationTable",
    "ToleranceTable",
    "read_report",
    "parse_report",
    "read_csv",
]


def _empty():
    return np.empty(0)


@dataclass
class DesignTable:
    """A design table: for each phase deviation S, the horn that reaches ``gain_db``
    at ``frequency_ghz``: its aperture radius and its slant radius, the length from
    the cone's apex to the aperture rim (the dialogue's "slant length").

    ``units`` is ``"cm"``, ``"in"``, ``"mm"`` or None when unknown. The dialogue
    prints no unit in a design table; it chooses one unit for the whole run, so
    ``read_report`` takes it from the report's analysis headings and leaves it None
    in a report that has none.
    """

    gain_db: float = math.nan
    frequency_ghz: float = math.nan
    units: str | None = None
    s: np.ndarray = field(default_factory=_empty)
    aperture_radius: np.ndarray = field(default_factory=_empty)
    slant_radius: np.ndarray = field(default_factory=_empty)

    kind = "design"


@dataclass
class AnalysisTable:
    """An analysis table: gain and full 3 dB / 10 dB beamwidths of one horn against
    frequency. Radii in ``units`` (NaN when the table does not say them)."""

    aperture_radius: float = math.nan
    slant_radius: float = math.nan
    units: str | None = None
    frequency_ghz: np.ndarray = field(default_factory=_empty)
    gain_db: np.ndarray = field(default_factory=_empty)
    beamwidth_3db_deg: np.ndarray = field(default_factory=_empty)
    beamwidth_10db_deg: np.ndarray = field(default_factory=_empty)

    kind = "analysis"


@dataclass
class PatternCut:
    """A pattern cut: power relative to boresight and phase against θ."""

    theta_deg: np.ndarray = field(default_factory=_empty)
    power_db: np.ndarray = field(default_factory=_empty)
    phase_deg: np.ndarray = field(default_factory=_empty)
    aperture_radius: float = math.nan
    slant_radius: float = math.nan
    frequency_ghz: float = math.nan
    units: str | None = None

    kind = "pattern"


@dataclass
class FeedTable:
    """Feed figures against frequency, keyed by the command line's column names
    (``waist_radius_cm``, ``edge_taper_db``, ...), with the length unit."""

    columns: dict
    units: str | None = None

    kind = "feed"


@dataclass
class SweepTable:
    """The full-wave analysis against frequency, keyed by the command line's column
    names (``frequency_ghz``, ``return_loss_db``, ``cross_polar_db``,
    ``directivity_dbi``, ...), with the length unit and the narrow resonances'
    frequencies (GHz) where they are known (a csv does not hold them)."""

    columns: dict
    units: str | None = None
    resonances: list = field(default_factory=list)

    kind = "analyse"


@dataclass
class CutTable:
    """The E-plane, H-plane and 45° co- and cross-polar cuts at one frequency in dB
    relative to the co-polar boresight value, keyed by the command line's column
    names (``theta_deg``, ``e_plane_db``, ``h_plane_db``, ``co_45_db``,
    ``cross_45_db``, and the phases)."""

    columns: dict
    frequency_ghz: float = math.nan

    kind = "cuts"


@dataclass
class OptimisationTable:
    """The check of ``welkap optimise``: the start's and the result's return loss,
    cross-polar and margin against frequency, keyed by the command line's column
    names (``frequency_ghz``, ``return_loss_before_db``, ``cross_polar_after_db``,
    ``margin_after_db``, ...), and ``resonance``, which of the two sweeps a narrow
    resonance disturbs at each row (``"none"``, ``"before"``, ``"after"`` or
    ``"both"``). A csv holds neither the goals nor the resonances' frequencies."""

    columns: dict

    kind = "optimise"


@dataclass
class ToleranceTable:
    """The csv of ``welkap tolerance``: per section (``section``, ``radius_<u>``,
    ``length_<u>``, the four correlations and ``above_chance``, those of them that
    stand above chance) and, in the rows below, per sample
    (``sample``, ``worst_return_loss_db``, ``worst_cross_polar_db`` and
    ``meets_goals``, 1 or 0). ``sections`` and ``samples`` hold each kind of row's
    columns apart, without the other kind's empty fields."""

    columns: dict
    units: str | None = None

    kind = "tolerance"

    @property
    def sections(self) -> dict:
        return self._part("section", _TOLERANCE_SAMPLE_COLUMNS, keep=False)

    @property
    def samples(self) -> dict:
        return self._part("sample", _TOLERANCE_SAMPLE_COLUMNS, keep=True)

    def _part(self, key, sample_names, keep):
        if key not in self.columns:  # a csv of an earlier version, without the samples
            return {}
        rows = np.isfinite(np.asarray(self.columns[key], dtype=float))
        return {name: values[rows] for name, values in self.columns.items() if (name in sample_names) == keep}


_TOLERANCE_SAMPLE_COLUMNS = ("sample", "worst_return_loss_db", "worst_cross_polar_db", "meets_goals")

_PROFILE_LENGTHS = ("z", "slot_width", "ridge_width", "ridge_radius", "slot_depth", "slot_radius")


@dataclass
class ProfileTable:
    """The rows of a corrugation profile, one per period of a slot then a ridge from
    the throat to the aperture: ``period`` (1 to N), ``z`` where the period starts
    (its slot's first face, from the throat), the ``slot_width``, ``ridge_width``,
    ``ridge_radius``, ``slot_depth`` and ``slot_radius`` (lengths in ``units``) and
    the ``role`` of each, ``"converter"`` or ``"body"``."""

    units: str | None = None
    period: np.ndarray = field(default_factory=lambda: np.empty(0, dtype=np.int64))
    z: np.ndarray = field(default_factory=_empty)
    slot_width: np.ndarray = field(default_factory=_empty)
    ridge_width: np.ndarray = field(default_factory=_empty)
    ridge_radius: np.ndarray = field(default_factory=_empty)
    slot_depth: np.ndarray = field(default_factory=_empty)
    slot_radius: np.ndarray = field(default_factory=_empty)
    role: np.ndarray = field(default_factory=lambda: np.empty(0, dtype=str))

    kind = "profile"

    @property
    def columns(self) -> dict:
        """The rows by the command line's column names (``z_cm``, ..., ``role``)."""
        u = self.units
        named = {"period": self.period}
        named.update({f"{name}_{u}": getattr(self, name) for name in _PROFILE_LENGTHS})
        named["role"] = self.role
        return named


# A field of a table row is a number, NaN or ±Infinity as the dialogue writes
# them, or asterisks when the value did not fit its field.
_NUMBER = re.compile(r"^-?(\d+\.?\d*|\.\d+)$")


def _field(text: str) -> float:
    text = text.strip()
    if _NUMBER.match(text):
        return float(text)
    if text == "NaN":
        return math.nan
    if text in ("Infinity", "-Infinity"):
        return float(text.replace("Infinity", "inf"))
    return math.nan  # asterisks, or anything else that cannot be read


# Row layouts as (last column, 1-based) of each field: design S F7.4 in 7-13,
# aperture F7.3 in 21-27, slant F8.3 in 37-44; analysis frequency F10.3 in 6-15,
# gain F7.2 in 19-25, beamwidths F7.1 in 34-40 and 52-58. Every field is
# preceded by blanks, so a row splits on blanks even when a field is full of
# asterisks or an infinite value pushes the next field to the right.
_DESIGN_ENDS = (13, 27, 44)
_ANALYSIS_ENDS = (15, 25, 40, 58)

_GAIN_LINE = re.compile(r"^ +(\S+) dB Gain at Frequency \(GHz\) = *(\S*)")
_RADII_LINE = re.compile(r"^ +Aperture Radius = *(.*?)( cm | in\.)? *(?:Slant Radius = *(\S*))?$")
_DESIGN_TITLE = "    Conical Corrugated Horn Design"
_ANALYSIS_TITLE = "      Conical Corrugated Horn"
_DESIGN_COLUMNS = "         S      Aperture Radius   Slant Length"
_ANALYSIS_COLUMNS = "      Frequency   Gain(dB)   3 dB Beamwidth   10 dB Beamwidth"
_UNIT_LABELS = {" cm ": "cm", " in.": "in"}


def _is_field(text: str) -> bool:
    return bool(_NUMBER.match(text)) or text in ("NaN", "Infinity", "-Infinity") or set(text) == {"*"}


def _begins_field(text: str) -> bool:
    """Whether text may be the start of a field cut short."""
    return (bool(re.match(r"^-?[\d.]*$", text)) or set(text) == {"*"} or "NaN".startswith(text)
            or "Infinity".startswith(text.lstrip("-")))


def _is_row(line: str, complete: bool) -> bool:
    """A table row holds fields only; the last line of a report cut short may end
    inside one."""
    tokens = line.split()
    if not tokens:
        return False
    last_ok = _is_field(tokens[-1]) or (not complete and _begins_field(tokens[-1]))
    return last_ok and all(_is_field(token) for token in tokens[:-1])


def _row_fields(line: str, ends: tuple, complete: bool) -> list:
    """The fields of a table row; NaN for each field the line does not hold in full
    (a last line cut short without its line end)."""
    tokens = [(m.group(), m.end()) for m in re.finditer(r"\S+", line)]
    values = []
    for index, last_column in enumerate(ends):
        if index >= len(tokens):
            values.append(math.nan)
            continue
        text, end = tokens[index]
        cut = not complete and end == len(line) and end < last_column
        values.append(math.nan if cut else _field(text))
    return values


def _split_lines(data: bytes) -> list:
    """Report lines with a flag telling whether each ended with its line end."""
    text = data.decode("latin-1")
    parts = text.split("\n")
    lines = []
    for index, part in enumerate(parts):
        last = index == len(parts) - 1
        if last and part == "":
            break
        lines.append((part[:-1] if part.endswith("\r") else part, not last))
    return lines


def read_report(path) -> list:
    """Read a report written by the dialogue into a list of tables, in file order.

    Each table is a :class:`DesignTable` (gain, frequency, units and the rows S,
    aperture radius, slant radius) or an :class:`AnalysisTable` (radii, units and
    the rows frequency, gain, 3 dB and 10 dB beamwidths). Rows are float64 numpy
    arrays; a field the report cannot give (asterisks, a line cut short by a
    fatal end of the run) is NaN, ``Infinity`` is ``inf``. A table whose heading
    was cut short keeps NaN for the inputs it lacks and has no rows.

    Design tables print no unit: their ``units`` is the unit of the report's
    analysis headings (one unit holds for a whole run), or None without one.
    An empty file (a run ended before its first report line) has no tables; a
    file that is no report, such as the csv of a subcommand, raises ValueError.
    """
    return parse_report(Path(path).read_bytes(), name=str(path))


def is_report(head: bytes) -> bool:
    """Whether the first bytes of a file are those of a report of the dialogue: it
    begins with an empty line ended by CR LF, then the banner and the tables."""
    return (head.startswith(b"\r\n") or head == b"\r" or b"Conical Corrugated Horn" in head
            or b"WELKAP" in head)


def _first_line(data: bytes) -> str:
    return data.split(b"\n", 1)[0].rstrip(b"\r").decode("latin-1")[:60]


def parse_report(data: bytes, name: str = "report") -> list:
    """:func:`read_report` for the bytes of a report."""
    if data and not is_report(data[:4096]):
        first = _first_line(data)
        if _csv_kind([cell.strip() for cell in first.split(",")]):
            found = "the csv of a welkap subcommand (read it with read_csv)"
        else:
            found = f"a file that begins {first!r}"
        raise ValueError(f"{name}: expected a report of the welkap dialogue, found {found}")
    lines = _split_lines(data)
    tables = []
    current = None
    rows = []
    in_rows = False

    def close():
        nonlocal current, rows
        if current is None:
            return
        columns = np.array(rows, dtype=float).reshape(len(rows), 4 if current.kind == "analysis" else 3)
        if current.kind == "design":
            current.s, current.aperture_radius, current.slant_radius = (
                columns[:, 0].copy(), columns[:, 1].copy(), columns[:, 2].copy())
        else:
            (current.frequency_ghz, current.gain_db, current.beamwidth_3db_deg,
             current.beamwidth_10db_deg) = (columns[:, i].copy() for i in range(4))
        tables.append(current)
        current, rows = None, []

    for line, complete in lines:
        if line == _DESIGN_TITLE:
            close()
            current, in_rows = DesignTable(), False
        elif line == _ANALYSIS_TITLE:
            close()
            current, in_rows = AnalysisTable(), False
        elif current is None:
            continue
        elif line in (_DESIGN_COLUMNS, _ANALYSIS_COLUMNS):
            in_rows = True
        elif not in_rows:
            gain = _GAIN_LINE.match(line) if current.kind == "design" else None
            radii = _RADII_LINE.match(line) if current.kind == "analysis" else None
            if gain:
                current.gain_db = _field(gain.group(1))
                current.frequency_ghz = _field(gain.group(2)) if complete and gain.group(2) else math.nan
            elif radii:
                current.aperture_radius = _field(radii.group(1)) if radii.group(2) else math.nan
                current.units = _UNIT_LABELS.get(radii.group(2))
                slant = radii.group(3)
                current.slant_radius = _field(slant) if slant and complete else math.nan
        elif _is_row(line, complete):
            ends = _DESIGN_ENDS if current.kind == "design" else _ANALYSIS_ENDS
            rows.append(_row_fields(line, ends, complete))
    close()

    units = next((t.units for t in tables if t.kind == "analysis" and t.units), None)
    for table in tables:
        if table.kind == "design":
            table.units = units
    return tables


_UNIT_SUFFIX = re.compile(r"_(mm|cm|in)$")


def _csv_unit(names) -> str | None:
    for name in names:
        match = _UNIT_SUFFIX.search(name)
        if match:
            return match.group(1)
    return None


def _csv_kind(names) -> str | None:
    """The subcommand whose csv has this header, or None."""
    names = set(names)
    unit = _csv_unit(names)
    if names >= {"theta_deg", "power_db"}:
        return "pattern"
    if names >= {"frequency_ghz", "return_loss_before_db", "cross_polar_before_db", "margin_before_db",
                 "return_loss_after_db", "cross_polar_after_db", "margin_after_db", "resonance"}:
        return "optimise"
    if unit and names >= {"section", f"radius_{unit}", f"length_{unit}", "radius_return_loss_correlation",
                          "radius_cross_polar_correlation", "length_return_loss_correlation",
                          "length_cross_polar_correlation"}:
        return "tolerance"
    if names >= {"theta_deg", "e_plane_db", "h_plane_db", "co_45_db", "cross_45_db"}:
        return "cuts"
    if names >= {"frequency_ghz", "return_loss_db", "cross_polar_db"}:
        return "analyse"
    # slant_length_<u>: the name of the slant radius in csv files of earlier versions.
    if "s" in names and unit and f"aperture_radius_{unit}" in names and (
            {f"slant_radius_{unit}", f"slant_length_{unit}"} & names) and "frequency_ghz" not in names:
        return "design"
    if {"frequency_ghz", "gain_db", "beamwidth_3db_deg", "beamwidth_10db_deg"} <= names:
        return "gain"
    if "frequency_ghz" in names and "gaussian_coupling" in names:
        return "feed"
    if unit and {"period", "role"} <= names and {f"{n}_{unit}" for n in _PROFILE_LENGTHS} <= names:
        return "profile"
    return None


def read_csv(path):
    """Read the csv of a command-line subcommand (design, gain, pattern, feed,
    profile, analyse, analyse --theta, optimise or tolerance) into a
    :class:`DesignTable`, :class:`AnalysisTable`, :class:`PatternCut`,
    :class:`FeedTable`, :class:`ProfileTable`, :class:`SweepTable`,
    :class:`CutTable`, :class:`OptimisationTable` or :class:`ToleranceTable`,
    chosen from the header. Empty fields are NaN. A report of the dialogue, or any other file,
    raises ValueError."""
    with open(path, "rb") as handle:
        if is_report(handle.read(4096)):
            raise ValueError(f"{path}: expected the csv of a welkap subcommand, found a report of "
                             "the dialogue (read it with read_report)")
    with open(path, newline="", encoding="utf-8") as handle:
        reader = csv.reader(handle)
        try:
            header = [name.strip() for name in next(reader)]
        except StopIteration:
            raise ValueError(f"{path}: empty csv file") from None
        body = [row for row in reader if any(cell.strip() for cell in row)]
    for number, row in enumerate(body, start=2):
        if len(row) != len(header):
            raise ValueError(f"{path}:{number}: {len(row)} fields where the header has {len(header)}")

    def number(cell):
        cell = cell.strip()
        return math.nan if cell == "" else float(cell)

    kind = _csv_kind(header)
    words = {"profile": {"role"}, "optimise": {"resonance"},
             "tolerance": {"above_chance"}}.get(kind, set())  # text columns
    try:
        columns = {name: (np.array([row[i].strip() for row in body], dtype=str) if name in words
                          else np.array([number(row[i]) for row in body], dtype=float))
                   for i, name in enumerate(header)}
    except ValueError:
        for number_of_line, row in enumerate(body, start=2):
            for i, name in enumerate(header):
                if name in words:
                    continue
                try:
                    number(row[i])
                except ValueError:
                    raise ValueError(f"{path}:{number_of_line}: {name} is no number: {_shown(row[i])}") from None
        raise
    unit = _csv_unit(header)

    def length(stem):
        return columns[f"{stem}_{unit}"]

    if kind == "profile":
        return ProfileTable(units=unit, period=columns["period"].astype(np.int64), role=columns["role"],
                            **{name: columns[f"{name}_{unit}"] for name in _PROFILE_LENGTHS})
    if kind == "pattern":
        return PatternCut(theta_deg=columns["theta_deg"], power_db=columns["power_db"],
                          phase_deg=columns.get("phase_deg", np.full(len(body), math.nan)))
    if kind == "design":
        slant = f"slant_radius_{unit}" if f"slant_radius_{unit}" in columns else f"slant_length_{unit}"
        return DesignTable(units=unit, s=columns["s"], aperture_radius=length("aperture_radius"),
                           slant_radius=columns[slant])
    if kind == "gain":
        return AnalysisTable(frequency_ghz=columns["frequency_ghz"], gain_db=columns["gain_db"],
                             beamwidth_3db_deg=columns["beamwidth_3db_deg"],
                             beamwidth_10db_deg=columns["beamwidth_10db_deg"])
    if kind == "feed":
        return FeedTable(columns=columns, units=unit)
    if kind == "analyse":
        return SweepTable(columns=columns, units=unit)
    if kind == "cuts":
        return CutTable(columns=columns)
    if kind == "optimise":
        return OptimisationTable(columns=columns)
    if kind == "tolerance":
        return ToleranceTable(columns=columns, units=unit)
    raise ValueError(f"{path}: not a csv that welkap writes: expected the header of a subcommand's "
                     f"csv, found {_shown(','.join(header))}")
