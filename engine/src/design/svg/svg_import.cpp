#include "design/svg/svg_import.hpp"

#include <cmath>

namespace carvolane {
namespace svg {
namespace {

double distance(Point2D a, Point2D b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

void SvgPolylineSink::emit(bool closed) {
  // Handed over, not copied: a path may hold millions of points.
  out_.push_back(SvgPath{std::move(current_), closed});
  current_ = {};
}

// One more for the closing point a close may add.
void SvgPolylineSink::expect(std::size_t elements) { current_.reserve(current_.size() + elements + 1); }

void SvgPolylineSink::move_to(Point2D p) {
  finish();
  current_.push_back(p);
}

void SvgPolylineSink::line_to(Point2D p) { current_.push_back(p); }

void SvgPolylineSink::close() {
  if (current_.empty()) return;
  if (distance(current_.back(), current_.front()) > 1e-6) current_.push_back(current_.front());
  emit(true);
}

void SvgPolylineSink::finish() {
  if (current_.empty()) return;
  emit(current_.size() >= 3 && distance(current_.back(), current_.front()) < threshold_);
}

Status collect_svg_paths(const SvgTreeGroup& group, std::vector<SvgPath>& out, double closure_threshold,
                         curves::FlattenBudget& budget) {
  for (const SvgTreeNode& node : group.children) {
    switch (node.kind) {
      case SvgTreeNode::Kind::group:
        // Groups are walked whatever their own visibility: a child may be visible.
        if (Status s = collect_svg_paths(node.group, out, closure_threshold, budget); !s) return s;
        break;
      case SvgTreeNode::Kind::path: {
        if (!node.visible) break;
        if (!node.finite) return fail(curves::coordinate_refusal(budget.max_coordinate));
        SvgPolylineSink sink(out, closure_threshold);
        if (Status s = curves::flatten_curves(*node.data, node.transform, svg_flatten_tolerance, budget, sink); !s) {
          return s;
        }
        sink.finish();
        break;
      }
      case SvgTreeNode::Kind::other: break;  // text and images never become geometry
    }
  }
  return ok_status();
}

}  // namespace svg

Result<SvgGeometry> parse_svg(std::string_view text, double closure_threshold) {
  const std::string prefix = "Failed to parse SVG: ";
  auto tree = svg::read_svg_tree(text);
  if (!tree) return fail(prefix + tree.error());
  SvgGeometry geometry;
  geometry.width = tree->width;
  geometry.height = tree->height;
  curves::FlattenBudget budget;
  if (Status s = svg::collect_svg_paths(tree->root, geometry.paths, closure_threshold, budget); !s) {
    return fail(prefix + s.error());
  }
  return geometry;
}

}  // namespace carvolane
