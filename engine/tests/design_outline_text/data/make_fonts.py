#!/usr/bin/python3
"""Makes the broken fonts the outline-text tests read, once, from Debian's
DejaVu Sans (fonts-dejavu-core 2.37) with fontTools (python3-fonttools 4.38).
Run from this folder; the results are committed."""
import copy
from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def small_dejavu():
    font = TTFont(SOURCE)
    options = subset.Options()
    options.layout_features = []
    options.hinting = False
    options.name_IDs = [1, 2]
    sub = subset.Subsetter(options)
    sub.populate(text="ABHi ")
    sub.subset(font)
    return font


# A handful of glyphs, intact: the base of the others and of the cuts.
base = small_dejavu()
base.save("dejavu_small.ttf")

# Units per em 0: metrics nobody can scale by.
font = small_dejavu()
font["head"].unitsPerEm = 0
font.save("upem_zero.ttf")

# "A" maps to a glyph without contours and without advance.
font = small_dejavu()
glyf = font["glyf"]
glyf["A"] = Glyph()
font["hmtx"]["A"] = (0, 0)
font.save("empty_glyph.ttf")

# "A" becomes a composite of "B" repeated 900 times: a small file whose one
# glyph is about 30,000 points, under the 32,767 an outline may hold.
font = small_dejavu()
glyf = font["glyf"]
composite = Glyph()
composite.numberOfContours = -1
composite.components = []
for i in range(900):
    c = GlyphComponent()
    c.glyphName = "B"
    c.x = (i % 50) * 10
    c.y = (i // 50) * 10
    c.flags = 0x0001 | 0x0002  # word arguments, xy values
    composite.components.append(c)
glyf["A"] = composite
font["maxp"].maxComponentElements = 900
font.save("huge_composite.ttf", reorderTables=True)

# The intact subset cut at several lengths.
data = open("dejavu_small.ttf", "rb").read()
for n in (12, 200, len(data) // 2, len(data) - 16):
    open(f"dejavu_cut_{n}.ttf", "wb").write(data[:n])
print(len(data))
