#!/usr/bin/python3
"""Writes the generated DXF fixtures with ezdxf 0.18 (python3-ezdxf): one
drawing as R12, R2000 and R2018, each ASCII and binary, and beside each the
polylines ezdxf's own flattening gives for the layers "Cut" and "Fräse"
(0.02 mm, moved to start at (0, 0), y down). Run by hand, never in CI:
    /usr/bin/python3 engine/tests/design_dxf/make_fixtures.py
"""
import math
import os

import ezdxf
from ezdxf import path as ezpath

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "generated")
SELECTED = ("Cut", "Fräse")


def build(version):
    doc = ezdxf.new(version)
    if version != "R12":
        doc.header["$INSUNITS"] = 4
    for name in ("Cut", "Fräse", "切削", "Spline", "Text"):
        doc.layers.add(name)
    cell = doc.blocks.new("Cell", base_point=(1, 1))
    cell.add_circle((3, 3), 1.5, dxfattribs={"layer": "0"})
    cell.add_line((1, 1), (5, 1), dxfattribs={"layer": "Fräse"})
    pair = doc.blocks.new("Pair")
    pair.add_blockref("Cell", (0, 0), dxfattribs={"layer": "Cut"})
    pair.add_blockref("Cell", (8, 0), dxfattribs={"layer": "Cut", "rotation": 30})
    msp = doc.modelspace()
    msp.add_line((0, 0), (40, 0), dxfattribs={"layer": "Cut"})
    msp.add_arc((20, 10), 6, 350, 100, dxfattribs={"layer": "Cut"})
    msp.add_circle((-10, 5), 4, dxfattribs={"layer": "Fräse", "extrusion": (0, 0, -1)})
    points = [(0, 20, 0, 0, 0.5), (10, 20, 0, 0, -1), (20, 25, 0, 0, 0), (5, 30, 0, 0, 0)]
    if version == "R12":
        poly = msp.add_polyline2d([(x, y) for x, y, *_ in points], dxfattribs={"layer": "Cut"})
        for v, (*_, bulge) in zip(poly.vertices, points):
            v.dxf.bulge = bulge
        poly.close(True)
    else:
        msp.add_lwpolyline(points, format="xyseb", close=True, dxfattribs={"layer": "Cut"})
        msp.add_ellipse((50, 10), major_axis=(6, 2), ratio=0.5, dxfattribs={"layer": "Cut"})
    msp.add_blockref("Pair", (30, 30), dxfattribs={"layer": "Cut", "rotation": 15, "xscale": 1.5, "yscale": 1.5})
    array = msp.add_blockref("Cell", (60, 40), dxfattribs={"layer": "切削"})
    array.dxf.row_count = 2
    array.dxf.column_count = 3
    array.dxf.row_spacing = 7
    array.dxf.column_spacing = 9
    if version != "R12":
        msp.add_spline([(0, 50), (10, 60), (20, 50), (30, 60)], dxfattribs={"layer": "Spline"})
    msp.add_text("hello", dxfattribs={"layer": "Text", "insert": (0, 70)})
    doc.layout().add_line((0, 0), (100, 100), dxfattribs={"layer": "Cut"})
    return doc


def walk(entities, inherited, polylines):
    # Entities on layer "0" inside a block take the layer of the insert.
    for e in entities:
        layer = inherited if (e.dxf.layer == "0" and inherited) else e.dxf.layer
        if e.dxftype() == "INSERT":
            for cell in e.multi_insert():
                walk(cell.virtual_entities(), layer, polylines)
            continue
        if e.dxftype() not in ("LINE", "ARC", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE"):
            continue
        if layer not in SELECTED:
            continue
        p = ezpath.make_path(e)
        polylines.append([(v.x, v.y) for v in p.flattening(0.02)])


def expected(doc):
    polylines = []
    walk(doc.modelspace(), None, polylines)
    xs = [x for pl in polylines for x, _ in pl]
    ys = [y for pl in polylines for _, y in pl]
    minx, maxy = min(xs), max(ys)
    return [[(x - minx, maxy - y) for x, y in pl] for pl in polylines]


def main():
    os.makedirs(HERE, exist_ok=True)
    for version, tag in (("R12", "r12"), ("R2000", "r2000"), ("R2018", "r2018")):
        doc = build(version)
        doc.saveas(os.path.join(HERE, f"drawing_{tag}.dxf"))
        doc.saveas(os.path.join(HERE, f"drawing_{tag}_binary.dxf"), fmt="bin")
        with open(os.path.join(HERE, f"drawing_{tag}.expected.txt"), "w", encoding="utf-8") as out:
            for pl in expected(doc):
                out.write(" ".join(f"{x:.6f},{y:.6f}" for x, y in pl) + "\n")


if __name__ == "__main__":
    main()
