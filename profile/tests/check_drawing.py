#!/usr/bin/env python3
"""The profile's drawing read back by readers of its own: ezdxf for the DXF, the
standard library's csv and xml for the section stack and the SVG. For each unit,
and for an input guide of length 0 and of half an inch, the writer (argv[1])
writes the worked horn; the DXF must audit clean and hold one closed polyline on
layer HORN whose vertices hold every step corner of the stack, whose bore at z = 0
(port 1, where the analysis feeds the horn) is the input radius with the first
slot's back wall standing there, the axis on layer AXIS, the note on what the
input face mates with, and $INSUNITS of the unit. The same for the horn whose
first three converter slots are stepped (a leg and a shelf each): both corners of
every step of leg and shelf are vertices too."""
import csv
import math
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

import ezdxf

INSUNITS = {"mm": 4, "cm": 5, "in": 1}
PER_INCH = {"mm": 25.4, "cm": 2.54, "in": 1.0}
SVG = "{http://www.w3.org/2000/svg}"


def read_stack(path, unit):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == [f"radius_{unit}", f"length_{unit}"], rows[0]
    return [(float(r), float(l)) for r, l in rows[1:]]


def step_corners(sections):
    """Both corners of every step between sections of different radii, and the
    aperture's, with z from port 1; the axial length."""
    corners, z = [], 0.0
    for (radius, length), (following, _) in zip(sections, sections[1:] + [(None, 0.0)]):
        z += length
        if following is None:
            corners.append((z, radius))
        elif following != radius:
            corners += [(z, radius), (z, following)]
    return corners, z


def metal_at(vertices, z):
    """The intervals of r that the revolved outline fills on the plane at z (not on
    one of its steps): the outline's edges run along the axes, so the plane
    crosses the ones along z, in pairs."""
    crossings = sorted(
        a[1] for a, b in zip(vertices, vertices[1:] + vertices[:1])
        if a[1] == b[1] and min(a[0], b[0]) < z < max(a[0], b[0]))
    return list(zip(crossings[::2], crossings[1::2]))


def close(a, b, scale):
    return math.isclose(a, b, rel_tol=1e-13, abs_tol=1e-13 * scale)


def check(writer, unit, input_length_in, folder, stepped=False):
    subprocess.run([writer, unit, str(input_length_in), folder] + (["stepped"] if stepped else []), check=True)
    folder = Path(folder)
    sections = read_stack(folder / "horn.csv", unit)
    wall = float((folder / "wall.txt").read_text())
    corners, length = step_corners(sections)
    input_radius = sections[0][0]
    outer = max(radius for radius, _ in sections) + wall

    doc = ezdxf.readfile(folder / "horn.dxf")
    auditor = doc.audit()
    assert not auditor.has_errors and not auditor.has_fixes, (
        unit, [e.message for e in auditor.errors + auditor.fixes])
    assert doc.header["$INSUNITS"] == INSUNITS[unit], (unit, doc.header["$INSUNITS"])
    entities = list(doc.modelspace())
    polylines = [e for e in entities if e.dxftype() in ("LWPOLYLINE", "POLYLINE")]
    lines = [e for e in entities if e.dxftype() == "LINE"]
    texts = [e for e in entities if e.dxftype() == "TEXT"]
    assert len(polylines) == 1 and len(lines) == 1 and len(texts) == 1 and len(entities) == 3, (
        unit, [e.dxftype() for e in entities])
    polyline = polylines[0]
    assert polyline.dxf.layer == "HORN" and polyline.closed, unit
    if polyline.dxftype() == "LWPOLYLINE":
        vertices = [tuple(p) for p in polyline.get_points("xy")]
    else:
        vertices = [tuple(v.dxf.location)[:2] for v in polyline.vertices]
    scale = max(length, outer)
    if stepped:  # three slots of three sections (leg, shelf) where the others have two
        periods = (len(sections) - 1 - 3) // 2
        assert len(sections) == 2 * periods + 1 + 3 and len(corners) >= 2 * (len(sections) - 2), len(sections)
    for corner in corners:
        assert any(close(v[0], corner[0], scale) and close(v[1], corner[1], scale) for v in vertices), (
            unit, input_length_in, "step corner", corner, "is no vertex")
    # Revolved: the input bore runs from the input face through z = 0 (port 1) to the
    # end of the input guide, the metal around it out to the outer wall; there the
    # first slot's back wall stands, and the first section with a length follows.
    face = min(v[0] for v in vertices)
    guide_end = sections[0][1]
    assert face <= 0.0 <= guide_end, (unit, input_length_in, face, guide_end)
    assert guide_end - face >= wall * (1 - 1e-13), (unit, input_length_in, face)  # the wall behind the step
    epsilon = 1e-9 * length
    planes = [face + epsilon, guide_end - epsilon] + ([-epsilon] if face < 0 else []) + (
        [epsilon] if guide_end > 0 else [])
    for z in planes:
        metal = metal_at(vertices, z)
        assert len(metal) == 1 and close(metal[0][0], input_radius, scale) and close(metal[0][1], outer, scale), (
            unit, input_length_in, z, metal)
    first = next(radius for radius, l in sections[1:] if l > 0)
    after = metal_at(vertices, guide_end + epsilon)
    assert after and close(after[0][0], first, scale), (unit, input_length_in, after)
    axis = lines[0]
    assert axis.dxf.layer == "AXIS", unit
    assert close(axis.dxf.start[0], face, scale) and axis.dxf.start[1] == 0.0, (unit, axis.dxf.start)
    assert close(axis.dxf.end[0], length, scale) and axis.dxf.end[1] == 0.0, (unit, axis.dxf.end)
    note = texts[0]
    assert note.dxf.layer == "NOTES", unit
    assert f"mates with a circular waveguide of radius {input_radius:.5g} {unit}" in note.dxf.text, note.dxf.text

    svg = ET.parse(folder / "horn.svg").getroot()
    assert svg.tag == SVG + "svg" and len(svg.get("viewBox").split()) == 4, unit
    polygons = [p for p in svg.iter(SVG + "polygon") if p.get("fill") != "#000"]
    assert len(polygons) == 1, unit
    assert len(polygons[0].get("points").split()) == len(vertices), unit
    svg_texts = [t.text for t in svg.iter(SVG + "text")]
    assert f"length {length - face:.5g} {unit}" in svg_texts, (unit, svg_texts)
    assert f"radius {sections[-1][0]:.5g} {unit}" in svg_texts, (unit, svg_texts)
    assert f"mates with a circular waveguide of radius {input_radius:.5g} {unit}" in " ".join(svg_texts), svg_texts
    print(f"{unit}, input guide {input_length_in} in{', stepped' if stepped else ''}: {len(vertices)} vertices, input face at z = {face:.6g}, "
          f"$INSUNITS {INSUNITS[unit]}, axial length {length:.6g}")


def main():
    writer = sys.argv[1]
    for unit in INSUNITS:
        for input_length_in in (0.0, 0.05, 0.5):
            with tempfile.TemporaryDirectory() as folder:
                check(writer, unit, input_length_in, folder)
        for input_length_in in (0.0, 0.5):
            with tempfile.TemporaryDirectory() as folder:
                check(writer, unit, input_length_in, folder, stepped=True)


if __name__ == "__main__":
    main()
