#include "design/svg/svg_import.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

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

namespace {

const std::string kFailurePrefix = "Failed to parse SVG: ";

// A text this long has copies worth giving back to the system.
constexpr std::size_t kLargeText = std::size_t{8} << 20;

void release_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

Result<SvgGeometry> geometry_of(const Result<svg::SvgTree>& tree, double closure_threshold) {
  if (!tree) return fail(kFailurePrefix + tree.error());
  SvgGeometry geometry;
  geometry.width = tree->width;
  geometry.height = tree->height;
  curves::FlattenBudget budget;
  if (Status s = svg::collect_svg_paths(tree->root, geometry.paths, closure_threshold, budget); !s) {
    return fail(kFailurePrefix + s.error());
  }
  return geometry;
}

}  // namespace

Result<SvgGeometry> parse_svg(std::string_view text, double closure_threshold) {
  return geometry_of(svg::read_svg_tree(text), closure_threshold);
}

Result<SvgGeometry> parse_owned_svg(std::string text, double closure_threshold) {
  const std::size_t size = text.size();
  std::optional<Result<svg::SvgTree>> tree(svg::read_svg_tree(text));
  // The tree keeps its own copy of what it draws: the whole text is not
  // held beside the points while they are made.
  std::string().swap(text);
  // The text and the XML reader's copy of it were freed just now, but the
  // allocator keeps freed memory for reuse, and the points of a large file
  // are one new block: that memory goes back before they are made, and the
  // tree's after they are.
  if (size >= kLargeText) release_freed_memory();
  Result<SvgGeometry> geometry = geometry_of(*tree, closure_threshold);
  tree.reset();
  if (size >= kLargeText) release_freed_memory();
  return geometry;
}

}  // namespace carvolane
