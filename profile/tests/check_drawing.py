#!/usr/bin/env python3
"""The profile's drawing read back by readers of its own: ezdxf for the DXF, the
standard library's csv and xml for the section stack and the SVG. For each unit,
the writer (argv[1]) writes the worked horn; the DXF must hold one closed polyline
on layer HORN whose vertices are the outline of the stack, the axis on layer AXIS,
and $INSUNITS of the unit."""
import csv
import math
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

import ezdxf

INSUNITS = {"mm": 4, "cm": 5, "in": 1}
SVG = "{http://www.w3.org/2000/svg}"


def read_stack(path, unit):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == [f"radius_{unit}", f"length_{unit}"], rows[0]
    return [(float(r), float(l)) for r, l in rows[1:]]


def expected_outline(sections, wall):
    """The stepped inner wall (a zero-length section draws nothing, equal neighbours
    draw as one), then the outer wall at the largest radius plus the wall."""
    runs = []
    for radius, length in sections:
        if length == 0:
            continue
        if runs and runs[-1][0] == radius:
            runs[-1][1] += length
        else:
            runs.append([radius, length])
    points, z = [], 0.0
    for radius, length in runs:
        points.append((z, radius))
        z += length
        points.append((z, radius))
    outer = max(radius for radius, _ in runs) + wall
    return points + [(z, outer), (0.0, outer)], z


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-13, abs_tol=1e-13)


def check(writer, unit, folder):
    subprocess.run([writer, unit, folder], check=True)
    folder = Path(folder)
    sections = read_stack(folder / "horn.csv", unit)
    wall = float((folder / "wall.txt").read_text())
    outline, length = expected_outline(sections, wall)

    doc = ezdxf.readfile(folder / "horn.dxf")
    assert not doc.audit().has_errors, f"{unit}: the DXF has errors"
    assert doc.header["$INSUNITS"] == INSUNITS[unit], (unit, doc.header["$INSUNITS"])
    entities = list(doc.modelspace())
    polylines = [e for e in entities if e.dxftype() in ("LWPOLYLINE", "POLYLINE")]
    lines = [e for e in entities if e.dxftype() == "LINE"]
    assert len(polylines) == 1 and len(lines) == 1 and len(entities) == 2, (
        unit, [e.dxftype() for e in entities])
    polyline = polylines[0]
    assert polyline.dxf.layer == "HORN" and polyline.closed, unit
    if polyline.dxftype() == "LWPOLYLINE":
        vertices = list(polyline.get_points("xy"))
    else:
        vertices = [tuple(v.dxf.location)[:2] for v in polyline.vertices]
    assert len(vertices) == len(outline), (unit, len(vertices), len(outline))
    for i, (got, want) in enumerate(zip(vertices, outline)):
        assert close(got[0], want[0]) and close(got[1], want[1]), (unit, i, got, want)
    axis = lines[0]
    assert axis.dxf.layer == "AXIS", unit
    assert tuple(axis.dxf.start)[:2] == (0.0, 0.0), (unit, axis.dxf.start)
    assert close(axis.dxf.end[0], length) and axis.dxf.end[1] == 0.0, (unit, axis.dxf.end)

    svg = ET.parse(folder / "horn.svg").getroot()
    assert svg.tag == SVG + "svg" and len(svg.get("viewBox").split()) == 4, unit
    polygons = [p for p in svg.iter(SVG + "polygon") if p.get("fill") != "#000"]
    assert len(polygons) == 1, unit
    assert len(polygons[0].get("points").split()) == len(outline), unit
    texts = [t.text for t in svg.iter(SVG + "text")]
    assert f"length {length:.5g} {unit}" in texts, (unit, texts)
    assert f"radius {outline[-3][1]:.5g} {unit}" in texts, (unit, texts)
    print(f"{unit}: {len(vertices)} vertices, $INSUNITS {INSUNITS[unit]}, axial length {length:.6g}")


def main():
    writer = sys.argv[1]
    for unit in INSUNITS:
        with tempfile.TemporaryDirectory() as folder:
            check(writer, unit, folder)


if __name__ == "__main__":
    main()
