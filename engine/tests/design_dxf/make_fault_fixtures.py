#!/usr/bin/python3
"""Writes the small drawings of real-file faults with ezdxf 0.18 (python3-ezdxf)
into data/faults/, each beside the polylines ezdxf's own flattening gives for
its selected layers (0.02 mm, moved to start at (0, 0), y down). Run by hand,
never in CI:
    /usr/bin/python3 engine/tests/design_dxf/make_fault_fixtures.py

- zero_length.dxf: a 40 x 20 rectangle on "Inside" with three LINEs from a
  point to itself, an ARC of zero sweep, a CIRCLE of radius 0 and an
  LWPOLYLINE whose vertices coincide, all on "Inside"; a TEXT on "Notes".
- attributes.dxf: a flag block with attribute definitions (ATTDEF) on layer
  "FLAGS", inserted three times with its attributes (ATTRIB).
- header_after_endsec.dxf: $INSUNITS 4 written after an early ENDSEC in the
  header, as dxflib writes it; ezdxf's recover mode still reads millimetres.
- block_records_only.dxf: one LINE on "Cut"; layer "0" is used only by the
  block records (*Model_Space, *Paper_Space) of the BLOCKS section.
"""
import io
import os

import ezdxf
from ezdxf import path as ezpath
from ezdxf import recover

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "faults")
GEOMETRY = ("LINE", "ARC", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE")


def walk(entities, inherited, selected, polylines):
    # Entities on layer "0" inside a block take the layer of the insert.
    for e in entities:
        layer = inherited if (e.dxf.layer == "0" and inherited) else e.dxf.layer
        if e.dxftype() == "INSERT":
            for cell in e.multi_insert():
                walk(cell.virtual_entities(), layer, selected, polylines)
            continue
        if e.dxftype() not in GEOMETRY or layer not in selected:
            continue
        points = [(v.x, v.y) for v in ezpath.make_path(e).flattening(0.02)]
        # What has no length gives nothing to cut.
        if len(set(points)) >= 2:
            polylines.append(points)


def write_expected(doc, name, selected, scale=1.0):
    polylines = []
    walk(doc.modelspace(), None, selected, polylines)
    polylines = [[(x * scale, y * scale) for x, y in pl] for pl in polylines]
    xs = [x for pl in polylines for x, _ in pl]
    ys = [y for pl in polylines for _, y in pl]
    minx, maxy = min(xs), max(ys)
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as out:
        for pl in polylines:
            out.write(" ".join(f"{x - minx:.6f},{maxy - y:.6f}" for x, y in pl) + "\n")


def zero_length():
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    for name in ("Inside", "Notes"):
        doc.layers.add(name)
    msp = doc.modelspace()
    inside = {"layer": "Inside"}
    msp.add_lwpolyline([(0, 0), (40, 0), (40, 20), (0, 20)], close=True, dxfattribs=inside)
    for p in ((5, 5), (12.5, 7), (30, 15)):
        msp.add_line(p, p, dxfattribs=inside)
    msp.add_arc((20, 10), 3, 45, 45, dxfattribs=inside)
    msp.add_circle((10, 10), 0, dxfattribs=inside)
    msp.add_lwpolyline([(8, 8), (8, 8), (8, 8)], dxfattribs=inside)
    msp.add_text("LOGO", dxfattribs={"layer": "Notes", "insert": (0, 25)})
    doc.saveas(os.path.join(HERE, "zero_length.dxf"))
    write_expected(doc, "zero_length.expected.txt", ("Inside",))


def attributes():
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    doc.layers.add("FLAGS")
    flag = doc.blocks.new("FLAG")
    flag.add_lwpolyline([(0, 0), (0, 5), (4, 3), (0, 2)], dxfattribs={"layer": "0"})
    flag.add_circle((0, 0), 0.4, dxfattribs={"layer": "0"})
    flag.add_attdef("NAME", (0.5, -0.8), dxfattribs={"height": 0.5, "layer": "FLAGS"})
    flag.add_attdef("XPOS", (0.5, -1.4), dxfattribs={"height": 0.25, "layer": "FLAGS"})
    msp = doc.modelspace()
    for i, (x, y) in enumerate(((0, 0), (10, 4), (22, -3))):
        ref = msp.add_blockref("FLAG", (x, y), dxfattribs={"layer": "FLAGS", "rotation": 15 * i})
        ref.add_auto_attribs({"NAME": f"P{i}", "XPOS": f"x = {x}"})
    doc.saveas(os.path.join(HERE, "attributes.dxf"))
    write_expected(doc, "attributes.expected.txt", ("FLAGS",))


def header_after_endsec():
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    doc.modelspace().add_line((0, 0), (30, 10), dxfattribs={"layer": "Cut"})
    stream = io.StringIO()
    doc.write(stream)
    text = stream.getvalue()
    # dxflib closes the header right after $ACADVER and carries on with the
    # other variables outside any section; do the same here.
    acadver = text.index("$ACADVER\n  1\nAC1015\n") + len("$ACADVER\n  1\nAC1015\n")
    text = text[:acadver] + "  0\nENDSEC\n" + text[acadver:]
    path = os.path.join(HERE, "header_after_endsec.dxf")
    with open(path, "w", encoding="cp1252", newline="\n") as out:
        out.write(text)
    peer, _ = recover.readfile(path)
    assert peer.header["$INSUNITS"] == 4, peer.header["$INSUNITS"]
    write_expected(peer, "header_after_endsec.expected.txt", ("Cut",))


def block_records_only():
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    doc.layers.add("Cut")
    doc.modelspace().add_line((0, 0), (25, 0), dxfattribs={"layer": "Cut"})
    doc.saveas(os.path.join(HERE, "block_records_only.dxf"))
    write_expected(doc, "block_records_only.expected.txt", ("Cut",))


def doubled_outline_open_lines():
    # The committed file was written by hand in this layout (data/README.md).
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4
    for name in ("Cut", "Outline", "Lines"):
        doc.layers.add(name)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (60, 0), (60, 40), (0, 40)], close=True, dxfattribs={"layer": "Cut"})
    msp.add_lwpolyline([(0.05, 0.05), (59.95, 0.05), (59.95, 39.95), (0.05, 39.95)], close=True,
                       dxfattribs={"layer": "Outline"})
    msp.add_line((18, 15), (30, 15), dxfattribs={"layer": "Lines"})
    msp.add_arc((38, 22), 4, 270, 90, dxfattribs={"layer": "Lines"})
    doc.saveas(os.path.join(HERE, "doubled_outline_open_lines.dxf"))


def main():
    os.makedirs(HERE, exist_ok=True)
    zero_length()
    attributes()
    header_after_endsec()
    block_records_only()


if __name__ == "__main__":
    main()
