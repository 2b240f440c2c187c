// Writes the glyph outlines of a few lines of text as millimetre rings, one
// ring per line ("x y x y ..."), y up, curves as chords of about `chord` mm.
// Run once by hand; the output is committed:
//   g++ -std=c++20 -O2 make_rings.cpp $(pkg-config --cflags --libs freetype2) -o /tmp/make_rings
//   /tmp/make_rings [--kern] FONT EM_MM CHORD_MM LINE_PITCH_MM FIRST_BASELINE_Y TEXT [TEXT...]
// --kern sets letter pairs by the font's kerning table, as a typesetter would.
// (the README beside this file gives the line that made each fixture)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Pt {
  double x, y;
};

struct Sink {
  std::vector<std::vector<Pt>> rings;
  Pt pen{0, 0};
  double scale = 1;  // font units to mm
  Pt offset{0, 0};
  double chord = 1.0;  // mm: about 0.01 mm from the curve at glyph radii
  Pt mm(const FT_Vector* v) const { return {offset.x + v->x * scale, offset.y + v->y * scale}; }
  int steps(double length) const { return std::max(2, static_cast<int>(std::ceil(length / chord))); }
};

int move_to(const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->rings.emplace_back();
  s->pen = s->mm(to);
  s->rings.back().push_back(s->pen);
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->pen = s->mm(to);
  s->rings.back().push_back(s->pen);
  return 0;
}

int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  const Pt a = s->pen, c = s->mm(control), b = s->mm(to);
  const int n = s->steps(std::hypot(c.x - a.x, c.y - a.y) + std::hypot(b.x - c.x, b.y - c.y));
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    s->rings.back().push_back(
        {u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y});
  }
  s->pen = b;
  return 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  const Pt a = s->pen, p = s->mm(c1), q = s->mm(c2), b = s->mm(to);
  const int n =
      s->steps(std::hypot(p.x - a.x, p.y - a.y) + std::hypot(q.x - p.x, q.y - p.y) + std::hypot(b.x - q.x, b.y - q.y));
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    s->rings.back().push_back({u * u * u * a.x + 3 * u * u * t * p.x + 3 * u * t * t * q.x + t * t * t * b.x,
                               u * u * u * a.y + 3 * u * u * t * p.y + 3 * u * t * t * q.y + t * t * t * b.y});
  }
  s->pen = b;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool kern = argc > 1 && std::string(argv[1]) == "--kern";
  if (kern) {
    --argc;
    ++argv;
  }
  if (argc < 7) return 2;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) return 1;
  Sink sink;
  sink.scale = std::stod(argv[2]) / face->units_per_EM;
  sink.chord = std::stod(argv[3]);
  const double pitch = std::stod(argv[4]);
  FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  double y = std::stod(argv[5]);
  for (int line = 6; line < argc; ++line, y -= pitch) {
    double x = 10;
    FT_UInt previous = 0;
    for (const char* ch = argv[line]; *ch; ++ch) {
      const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(*ch)));
      FT_Vector pair{0, 0};
      if (kern && previous && !FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &pair)) {
        x += pair.x * sink.scale;
      }
      previous = glyph;
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE)) return 1;
      sink.offset = {x, y};
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
      x += face->glyph->advance.x * sink.scale;
    }
  }
  for (const auto& ring : sink.rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) std::printf(i ? " %.3f %.3f" : "%.3f %.3f", ring[i].x, ring[i].y);
    std::printf("\n");
  }
  return 0;
}
