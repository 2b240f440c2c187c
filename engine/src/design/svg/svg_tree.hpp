#pragma once

// The SVG reader: SVG text into a tree of groups and paths with every
// structure resolved (styles, `use` instances, nested viewports, basic
// shapes, units) and each path's absolute transform, plus the document size.
// XML is read without loading any DTD and without expanding entities.

#include <2geom/affine.h>
#include <2geom/pathvector.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "curves/flatten.hpp"

namespace carvolane::svg {

struct SvgTreeNode;

struct SvgTreeGroup {
  std::vector<SvgTreeNode> children;
};

struct SvgTreeNode {
  enum class Kind {
    group,  // g, a, switch, nested svg, a use instance
    path,   // path or basic shape
    other,  // text, image: content that never becomes geometry
  };
  Kind kind = Kind::group;
  std::string_view element;                         // SVG element name (static text)
  SvgTreeGroup group;                               // group: its children
  std::shared_ptr<const curves::CurveSource> data;  // path: segments in its own units
  Geom::Affine transform = Geom::identity();        // path: absolute transform
  bool visible = true;                              // path: visibility not hidden or collapse
  bool finite = true;                               // path: false when a number overflowed
};

struct SvgTree {
  SvgTreeGroup root;
  double width = 0;  // document size in pixels at 96 per inch
  double height = 0;
};

struct SvgReadOptions {
  double default_width = 100;  // for a document that gives no size
  double default_height = 100;
  std::size_t max_elements = 1'000'000;    // XML elements, and again elements after `use`
  std::size_t max_depth = 256;             // nesting, `use` references included; keeps
                                           // the recursion well inside a 1 MB thread stack
  std::size_t max_attributes = 4'000'000;  // XML attributes, counted before the XML is read
  // Path segments and polyline points of all outlines together, counted as
  // their text is read: each becomes at least one point, so more than the
  // flattener's point budget can never be drawn.
  std::size_t max_segments = 10'000'000;
};

// Fails with the reader's error name: "InvalidSize", "ElementsLimitReached"
// or "ParsingFailed (<the XML reader's description>)", or with the point
// budget's refusal ("the curves need more than … points …").
Result<SvgTree> read_svg_tree(std::string_view text, const SvgReadOptions& options = {});

}  // namespace carvolane::svg
