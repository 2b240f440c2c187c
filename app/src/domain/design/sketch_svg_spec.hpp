#pragma once

// A freehand sketch (strokes of points normalised to the drawing surface)
// turned into a millimetre SVG of open polylines: repeats removed, each
// stroke simplified, the whole scaled and centred in the output box.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"
#include "domain/models/studio_cache_models.hpp"

namespace carvolane::app {

using SketchStroke = std::vector<SketchPoint>;

struct SketchSvgSpec {
  static constexpr double maxDimension = 2000;
  static constexpr double minDimension = 1;
  static constexpr std::size_t maxStrokes = 300;
  static constexpr std::size_t maxPoints = 10000;

  std::vector<SketchStroke> strokes;
  double width = 120;
  double height = 120;
  double simplification = 0.35;

  // The sentence of the first rule the sketch breaks.
  Status validate() const;
  // Every point of every stroke, repeats and lone points included.
  std::size_t sourcePointCount() const;
  // The strokes that keep at least two points after simplification, in order.
  Result<std::vector<SketchStroke>> simplifiedStrokes() const;
  Result<std::size_t> outputPointCount() const;
  Result<std::string> toSvg() const;
  // "sketch-120x80.svg".
  std::string filename() const;
  nlohmann::ordered_json toJson() const;

  // The distance tolerance in normalised units: 0.001 at 0, 0.021 at 1.
  static double tolerance(double simplification) { return simplification * 0.02 + 0.001; }
  // Repeats removed, then reduced so no dropped point lies farther than
  // `tolerance` from the kept polyline.
  static SketchStroke simplifyStroke(const SketchStroke& stroke, double tolerance);
  // The document of strokes that are already simplified (each with at least
  // two points): fitted into width x height and written out.
  static std::string svgOfSimplified(const std::vector<SketchStroke>& simplified, double width, double height);
};

// What a redraw needs of a sketch: the document and its point count.
struct SketchOutput {
  std::string svg;
  std::size_t outputPointCount = 0;
};

// Keeps the simplification of each stroke it has seen, so a redraw while a
// stroke is being drawn simplifies only that stroke; the worst case of the
// reduction is quadratic in a stroke's points, and the sheet redraws on
// every pointer move. The result is SketchSvgSpec's own toSvg and
// outputPointCount, computed in one pass.
class SketchSimplificationCache {
 public:
  // The first `settledStrokes` strokes are kept for later calls; the rest
  // (the stroke being drawn) are simplified afresh every time.
  Result<SketchOutput> build(const SketchSvgSpec& spec, std::size_t settledStrokes);
  void clear() { entries_.clear(); }
  // How many strokes were simplified by the last build (tests).
  std::size_t lastSimplifiedCount() const { return lastSimplified_; }

 private:
  struct Entry {
    SketchStroke source;
    SketchStroke simplified;
  };
  std::vector<Entry> entries_;
  double tolerance_ = -1;
  std::size_t lastSimplified_ = 0;
};

}  // namespace carvolane::app
