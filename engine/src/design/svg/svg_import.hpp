#pragma once

// SVG text into design geometry: the visible paths of the document, flattened
// into polylines in its user coordinates, and the document size.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "curves/flatten.hpp"
#include "design/svg/svg_tree.hpp"
#include "types/design.hpp"

namespace carvolane {

// The tolerance, in user units, within which flattened curves follow the drawing.
inline constexpr double svg_flatten_tolerance = 0.1;

// Reads SVG text; an open outline whose ends lie closer than
// `closure_threshold` (user units) counts as closed. Failures read
// "Failed to parse SVG: " and the reason.
Result<SvgGeometry> parse_svg(std::string_view text, double closure_threshold);
// The same for text nobody needs afterwards: it is freed once its tree is
// read, before the paths are flattened.
Result<SvgGeometry> parse_owned_svg(std::string text, double closure_threshold);

namespace svg {

// Builds the polylines of one path from its flattened elements.
class SvgPolylineSink final : public curves::FlattenSink {
 public:
  SvgPolylineSink(std::vector<SvgPath>& out, double closure_threshold) : out_(out), threshold_(closure_threshold) {}
  void move_to(Point2D p) override;
  void line_to(Point2D p) override;
  void close() override;
  void expect(std::size_t elements) override;
  // Emits what is left once the path's elements are exhausted.
  void finish();

 private:
  void emit(bool closed);
  std::vector<SvgPath>& out_;
  double threshold_;
  std::vector<Point2D> current_;
};

// Appends the polylines of every visible path in `group` and below, in
// document order. Fails only on hostile content: a coordinate that is not
// finite or absurdly large, or more points than the budget allows.
Status collect_svg_paths(const SvgTreeGroup& group, std::vector<SvgPath>& out, double closure_threshold,
                         curves::FlattenBudget& budget);

}  // namespace svg
}  // namespace carvolane
