"""The machined horn: its section stack and its corrugation profile.

:class:`Sections` is the horn as coaxial sections (radius, length) from the input
guide to the aperture, read and written as the command line's ``--sections``
files. :class:`Profile` is what :func:`welkap.profile` returns: the rows of the
corrugation profile, the section stack, the half cross-section, the figures and
the warnings, with the DXF and SVG drawings.
"""

from __future__ import annotations

import contextlib
import os
import stat
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from . import _arguments, _model
from .report import ProfileTable

__all__ = ["Sections", "Profile", "read_sections"]


def _format_of(path) -> str:
    if not isinstance(path, (str, os.PathLike)):
        raise _arguments.ArgumentTypeError(f"path must be a file's name (str or os.PathLike), got "
                                           f"{_arguments.shown(path)}")
    suffix = Path(path).suffix.lower()
    if suffix not in (".csv", ".json"):
        raise ValueError(f"{_name(path)}: a sections file's name ends in .csv or .json, got "
                         f"{_arguments.shown(suffix or 'no ending')}")
    return suffix[1:]


def _name(path) -> str:
    """A file's name for a message: control characters escaped (a\\x00b), beyond 80
    characters its first 60 and an ellipsis."""
    name = "".join(c if c.isprintable() else repr(c)[1:-1] for c in str(path))
    return name if len(name) <= 80 else name[:60] + "…"


def _new_file_mode() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _write_whole(path, write):
    """Writes through a temporary file in the same folder, renamed over path when
    complete: the file is whole or absent, an existing one untouched on failure."""
    path = Path(path)
    folder = path.parent
    handle, temporary = tempfile.mkstemp(prefix=f".{path.name}.", dir=folder)
    os.close(handle)
    try:
        write(temporary)
        os.chmod(temporary, path.stat().st_mode & 0o7777 if path.is_file() else _new_file_mode())
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def _write_text(path, text: str):
    def write(temporary):
        with open(temporary, "w", encoding="utf-8", newline="") as handle:
            handle.write(text)

    _write_whole(path, write)


@dataclass
class Sections:
    """A horn as coaxial circular-waveguide sections from the input guide (first)
    to the aperture (last): ``radius`` and ``length`` float64 arrays in ``units``.
    Port 1 is the start of the first section, port 2 the end of the last."""

    radius: np.ndarray
    length: np.ndarray
    units: str = "cm"

    def text(self, format: str = "csv") -> str:
        """The sections file's text, ``"csv"`` or ``"json"``, every number exact."""
        if format not in ("csv", "json"):
            raise ValueError(f'format must be "csv" or "json", got {_arguments.shown(format)}')
        return _model.write_sections(self.radius, self.length, _arguments.units(self.units), format)

    def to_file(self, path):
        """Writes the sections file, csv or json by the name's ending, whole or not
        at all; :func:`read_sections` reads it back exactly."""
        _write_text(path, self.text(_format_of(path)))


def read_sections(path) -> Sections:
    """Reads a section-stack file, csv (header ``radius_<u>,length_<u>``) or json
    (``{"units": "<u>", "sections": [[radius, length], ...]}``) by the name's
    ending. A bad file raises ValueError naming the file, the line and the fault
    (``horn.csv:3: radius is zero: ...``); so does a device (it is read from a
    regular file or a pipe only) and a file of more than 64 MiB."""
    format = _format_of(path)
    kind = Path(path).stat().st_mode
    if not (stat.S_ISREG(kind) or stat.S_ISFIFO(kind) or stat.S_ISDIR(kind)):
        raise ValueError(f"{path}: a device or a socket, not a file: a sections file is read from a regular "
                         "file or a pipe")
    with open(path, "rb") as handle:
        data = handle.read(_model.largest_sections_text + 1)
    if len(data) > _model.largest_sections_text:
        raise ValueError(f"{path}: more than {_model.largest_sections_text_name} of text, the most a sections "
                         "file may hold")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data[: error.start].count(b"\n") + 1
        raise ValueError(f"{_name(path)}:{line}: not UTF-8 text") from None
    radius, length, units = _model.read_sections(text, format, _name(path))
    return Sections(radius=radius, length=length, units=units)


@dataclass
class Profile(ProfileTable):
    """A corrugation profile, as :func:`welkap.profile` returns it.

    The rows (:class:`~welkap.ProfileTable`): ``period``, ``z`` (from the throat),
    ``slot_width``, ``ridge_width``, ``ridge_radius``, ``slot_depth``,
    ``slot_radius`` (float64, in ``units``) and ``role``; ``columns`` gives them by
    the command line's names. Besides:

    - ``sections``: the section stack (:class:`Sections`), input guide first;
    - ``outline``: ``(z, r)``, the closed half cross-section of the metal, z from
      port 1 (the start of the input guide), as the DXF and the SVG draw it: from
      the input face, which mates with a circular waveguide of the input radius
      (TE11) as the analysis assumes, and lies behind port 1 (a back plate of the
      wall's thickness) where the input guide is shorter than the wall;
    - ``figures``, ``settings``: the derived figures and the options as used,
      keyed as the command line's json (``settings`` has every default filled in);
    - ``designed``: the design the horn came from (``frequency_ghz``, ``gain_db``,
      ``s``), or None for a horn given;
    - ``warnings``: their texts (each also given as a RuntimeWarning);
    - ``svg``: the drawing as SVG text; :meth:`to_svg` and :meth:`to_dxf` write it.
    """

    sections: Sections | None = None
    outline: tuple = field(default=(np.empty(0), np.empty(0)), repr=False)
    figures: dict = field(default_factory=dict)
    settings: dict = field(default_factory=dict)
    designed: dict | None = None
    warnings: list = field(default_factory=list)
    svg: str = field(default="", repr=False)

    @property
    def wall(self) -> float:
        """The wall thickness of the drawings, beyond the deepest slot and behind the
        first."""
        return self.settings[f"wall_{self.units}"]

    def to_svg(self, path):
        """Writes the half cross-section as SVG, with its length from the input face
        and its aperture radius dimensioned and what the input face mates with;
        whole or not at all."""
        _write_text(path, self.svg)

    def to_dxf(self, path):
        """Writes the half cross-section as DXF: one closed polyline on layer HORN
        (ready to revolve about the axis), the axis on layer AXIS, what the input
        face mates with on layer NOTES, ``$INSUNITS`` of the unit; whole or not at
        all. Raises OSError when it cannot."""

        def write(temporary):
            reason = _model.write_dxf(self.sections.radius, self.sections.length, self.units, self.wall,
                                      temporary)
            if reason is not None:
                cause = reason.rsplit(": ", 1)[1] if ": " in reason else "cannot be written"
                raise OSError(f"cannot write {path}: {cause}")

        _write_whole(path, write)
