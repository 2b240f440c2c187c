// Outline text as the text studio calls it on each edit: 120 characters in
// three lines at 20 mm, in a TrueType, a CFF and a large CJK font. The stages
// are timed apart with the same library calls the reader makes: opening the
// faces, shaping the lines, and the whole call (outlines and writing are the
// rest).

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "design/outline_text/outline_text.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The path is a borrowed pointer, which holds here because font_case fills it from string literals
// that live as long as the program.
struct FontCase {
  const char* path;
  std::string text;
};

// Repeats the unit per_line times for each line and leaves no newline at the end, so whatever a
// caller appends lengthens the third line. For "Carve 12 " and 4 that is 36 characters a line, 110
// with the two newlines, and 120 once font_case adds its 10.
std::string three_lines(const std::string& unit, std::size_t per_line) {
  std::string line;
  for (std::size_t i = 0; i < per_line; ++i) line += unit;
  return line + "\n" + line + "\n" + line;
}

// The table is built on the first call and kept, so the returned reference stays valid across
// benchmarks. An index outside 0 to 2 throws from at(), so the DenseRange(0, 2) registrations must
// follow the table's size.
const FontCase& font_case(int index) {
  static const std::vector<FontCase> cases = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", three_lines("Carve 12 ", 4) + " the sign!"},
      {"/usr/share/fonts/opentype/freefont/FreeSerif.otf", three_lines("office ", 5) + " waffles, fif"},
      {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", three_lines("木工雕刻机", 7) + "路径生成路径生成路径生成路"},
  };
  return cases.at(static_cast<std::size_t>(index));
}

// Reads the whole file; the empty braces stand for the end-of-stream iterator. A file that can't
// be opened gives an empty vector, not an error, so callers test for existence first.
Bytes load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void BM_OutlineTextWhole(benchmark::State& state) {
  const FontCase& c = font_case(static_cast<int>(state.range(0)));
  if (!std::filesystem::exists(c.path)) return state.SkipWithError("font not installed");
  // Read before the loop, so disk time stays out of the figure.
  const Bytes font = load(c.path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = carvolane::outline_text_svg(font, c.text, 20, 0, 2, std::nullopt, "center");
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    bytes = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::filesystem::path(c.path).filename().string());
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OutlineTextWhole)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_OutlineTextOpen(benchmark::State& state) {
  const FontCase& c = font_case(static_cast<int>(state.range(0)));
  if (!std::filesystem::exists(c.path)) return state.SkipWithError("font not installed");
  const Bytes font = load(c.path);
  for (auto _ : state) {
    FT_Library lib = nullptr;
    // The library is set up inside the loop, so its start-up cost counts as part of opening.
    FT_Init_FreeType(&lib);
    FT_Face face = nullptr;
    // FreeType reads from the caller's bytes without copying them, so font must outlive the face.
    // Index 0 takes the first face, which matters for the .ttc collection.
    FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb = hb_face_create(blob, 0);
    benchmark::DoNotOptimize(hb_face_get_glyph_count(hb));
    // The face holds its own reference to the blob, so both need a destroy call.
    hb_face_destroy(hb);
    hb_blob_destroy(blob);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  state.SetLabel(std::filesystem::path(c.path).filename().string());
}
BENCHMARK(BM_OutlineTextOpen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_OutlineTextShape(benchmark::State& state) {
  const FontCase& c = font_case(static_cast<int>(state.range(0)));
  if (!std::filesystem::exists(c.path)) return state.SkipWithError("font not installed");
  const Bytes font = load(c.path);
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hb_font = hb_font_create(face);
  for (auto _ : state) {
    std::size_t start = 0;
    // With <= a text ending in a newline still gets its empty last line shaped. For "ab\ncd" start
    // goes 0, 3, 6 and stops past the size of 5.
    while (start <= c.text.size()) {
      std::size_t end = c.text.find('\n', start);
      if (end == std::string::npos) end = c.text.size();
      hb_buffer_t* buffer = hb_buffer_create();
      // Offsets and lengths are bytes, not characters: each of these CJK characters takes three.
      hb_buffer_add_utf8(buffer, c.text.data() + start, static_cast<int>(end - start), 0,
                         static_cast<int>(end - start));
      // Sets script, direction and language from the text, so it must come after the text is added
      // and before shaping.
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(hb_font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
      hb_buffer_destroy(buffer);
      start = end + 1;
    }
  }
  hb_font_destroy(hb_font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  state.SetLabel(std::filesystem::path(c.path).filename().string());
}
BENCHMARK(BM_OutlineTextShape)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
