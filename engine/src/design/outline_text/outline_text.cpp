/*
 * Sets lines of text in a given font and returns them as one SVG document. After the arguments are
 * checked, HarfBuzz and FreeType each open the same font bytes: HarfBuzz picks and places the
 * glyphs of a line, and FreeType walks each outline through callbacks that drive an SvgPathPen.
 * The pen writes path data and tracks its bounds, which are merged per line. Only when every line
 * is measured can a second pass align them, shrink them to the maximum width and write the
 * document.
 */
#include "design/outline_text/outline_text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/number_text.hpp"
#include "common/unicode.hpp"

namespace carvolane {

namespace {

constexpr const char* kNotAFont = "The selected file is not a supported OpenType font.";
constexpr const char* kNoOutlines = "The selected text has no visible font outlines.";
constexpr const char* kTooMuchData =
    "The selected text produces too much vector data. Use fewer characters or a simpler font.";

// Outline coordinates are handed over scaled by 2^kShift so that the on-curve
// points FreeType infers between two quadratic controls stay exact.
constexpr int kShift = 6;
// A power of two, so multiplying by it adds no rounding: 96 becomes 1.5 font units.
constexpr float kUnshift = 1.0f / static_cast<float>(1 << kShift);

struct LibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct HbFaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct HbFontDeleter {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;
using BlobPtr = std::unique_ptr<hb_blob_t, BlobDeleter>;
using HbFacePtr = std::unique_ptr<hb_face_t, HbFaceDeleter>;
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;
using BufferPtr = std::unique_ptr<hb_buffer_t, BufferDeleter>;

// FreeType walks contours without closing them; the pen wants each one closed.
struct DecomposeState {
  // Borrowed; the pen must outlive the walk.
  SvgPathPen* pen;
  bool open = false;
};

float unshift(FT_Pos v) { return static_cast<float>(v) * kUnshift; }

// A new contour starts here, so the one before it is closed first; the last one has no successor
// and is closed by the caller. Returning 0 lets the walk go on, as any other value would stop it.
int on_move(const FT_Vector* to, void* user) {
  auto* s = static_cast<DecomposeState*>(user);
  if (s->open) s->pen->close();
  s->pen->move_to(unshift(to->x), unshift(to->y));
  s->open = true;
  return 0;
}
int on_line(const FT_Vector* to, void* user) {
  static_cast<DecomposeState*>(user)->pen->line_to(unshift(to->x), unshift(to->y));
  return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<DecomposeState*>(user)->pen->quad_to(unshift(c->x), unshift(c->y), unshift(to->x), unshift(to->y));
  return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<DecomposeState*>(user)->pen->cubic_to(unshift(c1->x), unshift(c1->y), unshift(c2->x), unshift(c2->y),
                                                    unshift(to->x), unshift(to->y));
  return 0;
}

// HarfBuzz answers a missing table with an empty blob, so the length decides. The returned
// reference is owned and released by BlobPtr.
bool has_table(hb_face_t* face, const char tag[4]) {
  BlobPtr table(hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3])));
  return hb_blob_get_length(table.get()) > 0;
}

// Splits at every CR LF, then every LF; a lone CR stays part of its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`. There is always at least one line, and "a\n" gives "a" and an
  // empty line, which outline_text_svg refuses.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      std::size_t end = i;
      // The test against `start` keeps an empty line from looking back into the line before it.
      if (end > start && text[end - 1] == '\r') --end;
      lines.push_back(text.substr(start, end - start));
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

void attribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  text::append_svg_number(out, value);
  out += '"';
}

}  // namespace

// ---- SvgPathPen ----

void SvgPathPen::point(float x, float y) {
  // The offset is in font units and is added before scaling. Fonts count y upwards and SVG
  // downwards, hence the minus: with scale 0.01, y 700 becomes -7. Control points also pass
  // through here, so the bounds can be wider than the curve itself.
  const double px = (static_cast<double>(x) + dx) * scale;
  const double py = -(static_cast<double>(y) + dy) * scale;
  minX = std::min(minX, px);
  maxX = std::max(maxX, px);
  minY = std::min(minY, py);
  maxY = std::max(maxY, py);
  text::append_svg_number(out, px);
  out += ' ';
  text::append_svg_number(out, py);
}

void SvgPathPen::move_to(float x, float y) {
  out += 'M';
  point(x, y);
}

void SvgPathPen::line_to(float x, float y) {
  out += 'L';
  point(x, y);
}

void SvgPathPen::quad_to(float x1, float y1, float x, float y) {
  out += 'Q';
  point(x1, y1);
  out += ' ';
  point(x, y);
}

void SvgPathPen::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  out += 'C';
  point(x1, y1);
  out += ' ';
  point(x2, y2);
  out += ' ';
  point(x, y);
}

void SvgPathPen::close() { out += 'Z'; }

// ---- outline_text_svg ----

Result<std::string> outline_text_svg(const std::vector<std::uint8_t>& font, std::string_view text, double letterHeight,
                                     double letterSpacing, double lineSpacing, std::optional<double> maxWidth,
                                     std::string_view alignment) {
  if (font.empty() || font.size() > kOutlineFontMaxBytes) {
    return fail("Use an OpenType font file smaller than 32 MB.");
  }
  // Tests for visible content, while the count below includes white space and counts Unicode
  // scalars, not bytes.
  if (unicode::trim_white_space(text).empty()) return fail("Enter text to create a toolpath.");
  if (unicode::scalar_count(text) > kOutlineTextMaxCharacters) {
    return fail("Use " + std::to_string(kOutlineTextMaxCharacters) + " characters or fewer.");
  }
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() > kOutlineTextMaxLines) {
    return fail("Use " + std::to_string(kOutlineTextMaxLines) + " lines or fewer.");
  }
  for (std::string_view line : lines) {
    // Only a line of no characters fails; one of spaces passes and is measured further down.
    if (line.empty()) return fail("Each text line must contain at least one character.");
  }
  // The finite test also catches NaN, which would otherwise spread into each coordinate.
  if (!std::isfinite(letterHeight) || !(letterHeight > 0)) {
    return fail("Letter height must be greater than zero.");
  }
  if (!std::isfinite(letterSpacing) || letterSpacing < 0) {
    return fail("Letter spacing must be zero or greater.");
  }
  if (!std::isfinite(lineSpacing) || lineSpacing < 0) {
    return fail("Line spacing must be zero or greater.");
  }
  if (maxWidth && (!std::isfinite(*maxWidth) || !(*maxWidth > 0))) {
    return fail("Maximum width must be greater than zero.");
  }
  if (alignment != "left" && alignment != "center" && alignment != "right") {
    return fail("Text alignment must be left, center, or right.");
  }

  // One FreeType library per call: FreeType objects are never shared between
  // the interface's threads.
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return fail(kNotAFont);
  LibraryPtr library(raw_library);
  FT_Face raw_face = nullptr;
  // FreeType reads from `font` without copying it, so the bytes must stay in place as long as the
  // face lives.
  if (FT_New_Memory_Face(library.get(), font.data(), static_cast<FT_Long>(font.size()), 0, &raw_face) != 0) {
    return fail(kNotAFont);
  }
  // Declared after the library so that it is destroyed before it; FT_Done_FreeType would free the
  // face itself and leave this pointer dangling.
  FacePtr face(raw_face);
  BlobPtr blob(hb_blob_create(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  if (hb_face_count(blob.get()) == 0) return fail(kNotAFont);
  HbFacePtr hb_face(hb_face_create(blob.get(), 0));
  // HarfBuzz signals failure with a shared empty face rather than a null pointer.
  if (hb_face.get() == hb_face_get_empty()) return fail(kNotAFont);
  // Fonts holding only bitmaps are refused here, before any shaping.
  if (!has_table(hb_face.get(), "glyf") && !has_table(hb_face.get(), "CFF ") && !has_table(hb_face.get(), "CFF2")) {
    return fail("The selected font does not contain scalable outlines.");
  }
  // HarfBuzz reports 1000 for a broken value; FreeType has the font's own.
  const unsigned upem = face->units_per_EM;
  if (upem == 0) return fail("The selected font has invalid metrics.");
  HbFontPtr hb_font(hb_font_create(hb_face.get()));
  // With the scale set to the em size, HarfBuzz gives advances and offsets in font units, the same
  // units as the unscaled FreeType outlines.
  hb_font_set_scale(hb_font.get(), static_cast<int>(upem), static_cast<int>(upem));

  // Output units per font unit. The letter height is the height of the em, not of a capital:
  // height 10 and an em of 1000 give 0.01.
  const double s = letterHeight / static_cast<double>(upem);
  const FT_Outline_Funcs funcs{&on_move, &on_line, &on_conic, &on_cubic, kShift, 0};
  std::vector<TextLine> stored;
  stored.reserve(lines.size());
  // Counted over all lines, so the limit holds for the whole text.
  std::size_t glyphs = 0;
  std::size_t written = 0;  // path bytes of the lines already stored
  for (std::string_view line_text : lines) {
    BufferPtr buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), line_text.data(), static_cast<int>(line_text.size()), 0,
                       static_cast<int>(line_text.size()));
    // Direction and script are taken from the characters of this line alone.
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(hb_font.get(), buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

    TextLine line;
    // The pen position along the line, in font units.
    double p = 0.0;
    for (unsigned i = 0; i < count; ++i) {
      if (++glyphs > kOutlineTextMaxGlyphs) return fail("The selected text produces too many glyphs.");
      const hb_codepoint_t id = infos[i].codepoint;
      // After shaping, `codepoint` holds a glyph index, and index 0 is the font's glyph for
      // missing characters.
      if (id == 0) return fail("The selected font does not contain every character in this text.");
      if (id >= static_cast<hb_codepoint_t>(face->num_glyphs)) {
        return fail("The selected font does not contain scalable outlines for this text.");
      }
      // NO_SCALE keeps the outline in font units, so no size has to be set on the face.
      if (FT_Load_Glyph(face.get(), id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) {
        return fail("Unable to read an outline from the selected font.");
      }
      if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return fail("The selected font does not contain scalable outlines for this text.");
      }
      SvgPathPen pen;
      pen.scale = s;
      // The offsets move only this glyph; the position of the next one follows from the advance
      // alone.
      pen.dx = p + positions[i].x_offset;
      pen.dy = positions[i].y_offset;
      DecomposeState state{&pen};
      if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &state) != 0) {
        return fail("Unable to read an outline from the selected font.");
      }
      if (state.open) pen.close();
      if (std::isfinite(pen.minX)) {
        // Each glyph gets its own path because the even-odd rule works per path: in a shared one,
        // overlapping neighbours would cut holes into each other. A glyph without contours, such
        // as a space, adds no path but still advances below.
        line.paths += "<path d=\"";
        line.paths += pen.out;
        line.paths += "\"/>";
        line.minX = std::min(line.minX, pen.minX);
        line.maxX = std::max(line.maxX, pen.maxX);
        line.minY = std::min(line.minY, pen.minY);
        line.maxY = std::max(line.maxY, pen.maxY);
      }
      // The document can only be longer than its paths: stop as soon as they
      // alone pass the cap, before a pathological font builds gigabytes.
      if (written + line.paths.size() > kOutlineSvgMaxBytes) return fail(kTooMuchData);
      p += positions[i].x_advance;
      // Spacing is given in output units and goes between glyphs, not after the last: 2 at a scale
      // of 0.01 adds 200 font units.
      if (i + 1 < count) p += letterSpacing / s;
    }
    if (!std::isfinite(line.minX)) {
      line.minX = 0.0;
      // A line of blanks has no outline to measure, so its advance serves as its width.
      line.maxX = std::fabs(p) * s;
      line.minY = -0.8 * s;
      line.maxY = 0.2 * s;
    }
    written += line.paths.size();
    stored.push_back(std::move(line));
  }

  if (stored.empty()) return fail(kNoOutlines);
  double widest = -std::numeric_limits<double>::infinity();
  for (const TextLine& line : stored) widest = std::max(widest, line.maxX - line.minX);
  // Also written to catch NaN; past this point dividing by `widest` is well defined.
  if (!(widest > 0)) return fail(kNoOutlines);
  double f = 1.0;
  // Text is only ever shrunk: a width of 100 with a maximum of 50 gives 0.5, with a maximum of 200
  // it stays at 1.
  if (maxWidth && *maxWidth / widest < 1) f = *maxWidth / widest;
  double top = std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < stored.size(); ++k) {
    TextLine& line = stored[k];
    const double w = line.maxX - line.minX;
    if (alignment == "left") {
      // Subtracting minX puts the drawn edge, not the pen origin, on the margin. With widest 100,
      // w 60 and minX 2, the shifts are -2 for left, 18 for center and 38 for right.
      line.shiftX = -line.minX;
    } else if (alignment == "center") {
      line.shiftX = (widest - w) / 2 - line.minX;
    } else {
      line.shiftX = widest - w - line.minX;
    }
    // Baselines are evenly spaced whatever the glyphs' real heights: with height 10 and spacing 2,
    // the third line sits at 24.
    line.shiftY = static_cast<double>(k) * (letterHeight + lineSpacing);
    top = std::min(top, line.shiftY + line.minY);
    bottom = std::max(bottom, line.shiftY + line.maxY);
  }
  if (!std::isfinite(top) || !std::isfinite(bottom)) return fail(kNoOutlines);
  // The margin shrinks with the text: height 10 and f 0.5 give 1.5. It comes on top of the maximum
  // width, so a text held to 50 yields a document 53 wide.
  const double m = (0.2 * letterHeight + 1) * f;
  const double W = widest * f + 2 * m;
  const double H = 2 * m + (bottom - top) * f;

  std::string svg;
  // Only a guess to save reallocations; the string can still grow past it.
  svg.reserve(std::min(kOutlineSvgMaxBytes, glyphs * 120 + 256));
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  attribute(svg, "width", W);
  attribute(svg, "height", H);
  svg += " viewBox=\"0 0 ";
  text::append_svg_number(svg, W);
  svg += ' ';
  text::append_svg_number(svg, H);
  svg += "\"><g fill=\"#000\" fill-rule=\"evenodd\" transform=\"translate(";
  text::append_svg_number(svg, m);
  svg += ' ';
  // `top` is usually negative, as letters rise above the baseline. With top -7, f 0.5 and m 1.5
  // the shift is 5, which puts the highest point at 1.5, exactly the margin.
  text::append_svg_number(svg, m - top * f);
  svg += ") scale(";
  text::append_svg_number(svg, f);
  svg += ")\">";
  for (const TextLine& line : stored) {
    // A blank line writes nothing, yet it has already taken its place in the line spacing.
    if (line.paths.empty()) continue;
    svg += "<g transform=\"translate(";
    text::append_svg_number(svg, line.shiftX);
    svg += ' ';
    text::append_svg_number(svg, line.shiftY);
    svg += ")\">";
    svg += line.paths;
    svg += "</g>";
  }
  svg += "</g></svg>";
  // The check in the loop counted paths only; this one includes the markup around them.
  if (svg.size() > kOutlineSvgMaxBytes) return fail(kTooMuchData);
  return svg;
}

}  // namespace carvolane
