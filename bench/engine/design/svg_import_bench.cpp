// Import of generated drawings of about 1 MB and 10 MB: the application
// re-imports the whole text whenever the closure threshold changes.

#include <benchmark/benchmark.h>

#include <string>

#include "design/svg/svg_import.hpp"

namespace {

// Blocks of a typical drawing: a layer group with a transform, a curved path
// (cubics, quadratics and arcs), a rounded rectangle, a circle, a polygon and
// a clone, about 900 bytes each.
std::string drawing(std::size_t bytes) {
  // The width and height in millimetres equal the viewBox size, so one user unit is one
  // millimetre.
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                     R"(width="1000mm" height="1000mm" viewBox="0 0 1000 1000">)";
  // The size is tested before a block is added, so the text ends on a whole block and may pass the
  // requested size by up to one block plus the closing tag.
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    // Blocks sit on a 40 by 40 lattice with a pitch of 25: i = 41 lands at 25,25. After 1,600
    // blocks the positions start again from 0,0, so larger drawings stack blocks on top of each
    // other.
    const std::string x = std::to_string(static_cast<int>(i % 40) * 25);
    const std::string y = std::to_string(static_cast<int>(i / 40 % 40) * 25);
    // The id must be unique in the drawing, because the clone at the end of the block finds its
    // path by it.
    std::string id = "p";
    id += std::to_string(i);
    text += "<g transform=\"translate(";
    text += x;
    text += ",";
    text += y;
    text += ") rotate(";
    text += std::to_string(i % 90);
    text += " 10 10)\">";
    text += "<path id=\"";
    text += id;
    text +=
        "\" style=\"fill:none;stroke:#000\" d=\"M 0.5 0.5 C 3.2 -1.5 6.8 2.5 9.5 0.5 "
        "S 14.2 4.8 12.5 8.5 Q 10.1 11.7 6.5 10.5 T 1.5 9.5 A 4.5 3.5 15 0 1 0.5 0.5 Z "
        "M 3 3 c 0.8 -0.6 2.1 -0.4 2.6 0.4 c 0.5 0.8 0.1 2 -0.7 2.4 "
        "c -0.9 0.5 -2.1 0.1 -2.5 -0.8 c -0.3 -0.7 -0.1 -1.5 0.6 -2 z\"/>";
    text +=
        "<rect x=\"14\" y=\"2\" width=\"8\" height=\"5\" rx=\"1.2\" "
        "style=\"fill:none;stroke:#000;stroke-width:0.2\"/>";
    text += "<circle cx=\"18\" cy=\"14\" r=\"3.5\" fill=\"none\" stroke=\"#000\"/>";
    text += "<polygon points=\"2,14 5,12 8,14 7,18 3,18\" fill=\"none\" stroke=\"#000\"/>";
    // The clone lies inside the same group as its path, so the group's transform applies to it on
    // top of its own shift and half scale.
    text += "<use xlink:href=\"#";
    text += id;
    text += "\" transform=\"translate(12,12) scale(0.5)\"/>";
    text += "<text x=\"2\" y=\"22\" font-size=\"2\">part ";
    text += std::to_string(i);
    text += "</text>";
    text += "</g>\n";
  }
  return text + "</svg>";
}

void BM_ParseSvg(benchmark::State& state) {
  // The argument counts units of 2^20 bytes. The text is generated before the loop and is not
  // timed.
  const std::string text = drawing(static_cast<std::size_t>(state.range(0)) << 20);
  std::size_t points = 0, paths = 0;
  for (auto _ : state) {
    auto geometry = carvolane::parse_svg(text, 0.1);
    if (!geometry) {
      state.SkipWithError(geometry.error().c_str());
      return;
    }
    paths = geometry->paths.size();
    // Cleared on each pass, so the counter shows the points of one parse rather than a sum over
    // iterations.
    points = 0;
    for (const auto& p : geometry->paths) points += p.points.size();
    benchmark::DoNotOptimize(geometry);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["paths"] = static_cast<double>(paths);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ParseSvg)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Uses the same drawings and sizes as BM_ParseSvg, so the two times can be set side by side.
void BM_ReadTreeOnly(benchmark::State& state) {
  const std::string text = drawing(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto tree = carvolane::svg::read_svg_tree(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTreeOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
