#include "design/svg/svg_tree.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>

#include "curves/flatten.hpp"
#include "curves/path_data.hpp"
#include "design/svg/svg_shapes.hpp"
#include "design/svg/svg_style.hpp"
#include "design/svg/svg_values.hpp"

namespace carvolane::svg {
namespace {

constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";

// The element's name when it is in the SVG namespace, else empty. A document
// that declares no namespace at all is read as SVG, as hand-written files are.
std::string_view svg_local_name(pugi::xml_node e) {
  const std::string_view name = e.name();
  const std::size_t colon = name.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon);
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = e; n; n = n.parent()) {
    if (const pugi::xml_attribute a = n.attribute(attr.c_str())) {
      if (a.value() != svg_namespace) return {};
      return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
  }
  return prefix.empty() ? name : std::string_view();
}

std::string_view href_of(pugi::xml_node e) {
  if (const auto a = e.attribute("href")) return a.value();
  for (const pugi::xml_attribute a : e.attributes()) {
    if (std::string_view(a.name()).ends_with(":href")) return a.value();
  }
  return {};
}

std::string lower_trimmed(std::string_view text) {
  std::string out(trim(text));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string text_content(pugi::xml_node e) {
  std::string out;
  for (const pugi::xml_node c : e.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

std::string position_text(std::string_view text, std::ptrdiff_t offset) {
  std::size_t line = 1, column = 1;
  const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Counts start tags and attributes straight from the text, so that a document
// beyond the limits is refused before the XML reader allocates a node for
// each of them. Comments, CDATA sections and processing instructions hold no
// markup; a declaration's quoted text may be counted, which only errs on the
// side of refusing.
bool markup_within_limits(std::string_view t, const SvgReadOptions& options) {
  std::size_t elements = 0, attributes = 0;
  std::size_t i = 0;
  const auto skip_past = [&](std::string_view end) {
    const std::size_t k = t.find(end, i);
    i = k == std::string_view::npos ? t.size() : k + end.size();
  };
  while ((i = t.find('<', i)) != std::string_view::npos) {
    ++i;
    if (t.substr(i, 3) == "!--") {
      skip_past("-->");
      continue;
    }
    if (t.substr(i, 8) == "![CDATA[") {
      skip_past("]]>");
      continue;
    }
    if (i < t.size() && t[i] == '?') {
      skip_past("?>");
      continue;
    }
    if (i >= t.size() || t[i] == '!' || t[i] == '/') continue;
    if (++elements > options.max_elements) return false;
    while (i < t.size() && t[i] != '>') {
      const char c = t[i];
      if (c == '"' || c == '\'') {
        const std::size_t k = t.find(c, i + 1);
        i = k == std::string_view::npos ? t.size() : k + 1;
        continue;
      }
      if (c == '=' && ++attributes > options.max_attributes) return false;
      ++i;
    }
  }
  return true;
}

struct Context {
  Geom::Affine transform = Geom::identity();
  bool visible = true;
  Viewport viewport;
};

// The elements that can draw; their names double as the static text of
// SvgTreeNode::element.
constexpr std::array<std::string_view, 15> drawing_elements = {"g",        "a",       "switch", "svg",     "use",
                                                               "path",     "rect",    "circle", "ellipse", "line",
                                                               "polyline", "polygon", "text",   "image",   "symbol"};

class Resolver {
 public:
  Resolver(const SvgReadOptions& options, const pugi::xml_document& doc) : options_(options) {
    // Walk the document once without recursion: ids (the first one wins) and
    // style sheets, wherever they are.
    for (pugi::xml_node n = doc.first_child(); n;) {
      if (n.type() == pugi::node_element) {
        const std::string_view id = n.attribute("id").value();
        if (!id.empty()) ids_.try_emplace(id, n);
        if (svg_local_name(n) == "style") {
          const std::string_view type = trim(n.attribute("type").value());
          if (type.empty() || type == "text/css") {
            sheet_.add(text_content(n), {"display", "visibility"});
          }
        }
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
  }

  bool failed() const { return failed_; }
  // The reader's error once failed.
  std::string failure() const {
    return points_refused_ ? curves::point_budget_refusal(options_.max_segments) : "ElementsLimitReached";
  }

  // The root element itself: its style and transform, then its children.
  void root(pugi::xml_node e, Context ctx, SvgTreeGroup& out) {
    const NodeInfo& info = info_of(e);
    if (info.display_none) return;
    if (info.visibility) ctx.visible = *info.visibility;
    ctx.transform = info.transform;
    children(e, ctx, out, 1);
  }

 private:
  // What an element contributes wherever it is instantiated, worked out once
  // per element so that `use` instances cost little.
  struct NodeInfo {
    std::string_view name;           // static text; empty when it cannot draw
    bool display_none = false;       // drops the element and everything inside
    std::optional<bool> visibility;  // set: overrides the inherited visibility
    Geom::Affine transform = Geom::identity();
  };

  const NodeInfo& info_of(pugi::xml_node e) {
    auto [it, fresh] = info_.try_emplace(e.internal_object());
    if (!fresh) return it->second;
    NodeInfo& info = it->second;
    const std::string_view local = svg_local_name(e);
    const auto known = std::find(drawing_elements.begin(), drawing_elements.end(), local);
    if (known == drawing_elements.end()) return info;
    info.name = *known;
    if (const auto display = sheet_.value(e, info.name, "display")) {
      info.display_none = lower_trimmed(*display) == "none";
    }
    if (const auto visibility = sheet_.value(e, info.name, "visibility")) {
      const std::string v = lower_trimmed(*visibility);
      if (v == "hidden" || v == "collapse") info.visibility = false;
      if (v == "visible") info.visibility = true;
    }
    // An invalid transform list is ignored: the element draws untransformed.
    if (const auto own = parse_transform(e.attribute("transform").value())) info.transform = *own;
    return info;
  }

  bool count_instance(std::size_t depth) {
    if (depth > options_.max_depth || ++instantiated_ > options_.max_elements) failed_ = true;
    return !failed_;
  }

  void children(pugi::xml_node parent, const Context& ctx, SvgTreeGroup& out, std::size_t depth) {
    for (const pugi::xml_node c : parent.children()) {
      if (failed_) return;
      if (c.type() == pugi::node_element) element(c, ctx, out, depth);
    }
  }

  void element(pugi::xml_node e, const Context& parent, SvgTreeGroup& out, std::size_t depth) {
    if (!count_instance(depth)) return;
    const NodeInfo& info = info_of(e);
    const std::string_view name = info.name;
    // A symbol draws only through a use; defs, clipPath, mask, marker and
    // pattern never draw, so their content never becomes geometry.
    if (name.empty() || name == "symbol" || info.display_none) return;

    Context ctx = parent;
    if (info.visibility) ctx.visible = *info.visibility;
    ctx.transform = info.transform * ctx.transform;
    // A collapsed transform draws nothing; non-finite ones are refused later.
    if (ctx.transform.det() == 0) return;

    if (name == "g" || name == "a") {
      children(e, ctx, push_group(out, name).group, depth + 1);
    } else if (name == "switch") {
      SvgTreeNode& node = push_group(out, name);
      for (const pugi::xml_node c : e.children()) {
        if (c.type() == pugi::node_element && !info_of(c).name.empty()) {
          element(c, ctx, node.group, depth + 1);
          break;
        }
      }
    } else if (name == "svg") {
      nested_viewport(e, e, ctx, out, depth);
    } else if (name == "use") {
      use(e, ctx, out, depth);
    } else if (name == "text" || name == "image") {
      SvgTreeNode node;
      node.kind = SvgTreeNode::Kind::other;
      node.element = name;
      out.children.push_back(std::move(node));
    } else {
      const Outline& shape = outline(e, name, ctx.viewport);
      if (failed_ || (shape.finite && shape.data->empty())) return;
      SvgTreeNode node;
      node.kind = SvgTreeNode::Kind::path;
      node.element = name;
      node.data = shape.data;
      node.finite = shape.finite;
      node.transform = ctx.transform;
      node.visible = ctx.visible;
      out.children.push_back(std::move(node));
    }
  }

  static SvgTreeNode& push_group(SvgTreeGroup& out, std::string_view static_name) {
    SvgTreeNode node;
    node.element = static_name;
    out.children.push_back(std::move(node));
    return out.children.back();
  }

  struct OutlineKey {
    const void* element;
    double width, height;  // of the viewport that percentages refer to
    bool operator==(const OutlineKey&) const = default;
  };
  struct OutlineKeyHash {
    std::size_t operator()(const OutlineKey& k) const {
      const std::size_t a = std::hash<const void*>()(k.element);
      const std::size_t b = std::hash<double>()(k.width);
      const std::size_t c = std::hash<double>()(k.height);
      return a ^ (b * 0x9e3779b97f4a7c15ULL) ^ (c * 0xc2b2ae3d27d4eb4fULL);
    }
  };

  struct Outline {
    std::shared_ptr<const curves::CurveSource> data;
    bool finite = true;
  };

  // Instances of one element in one viewport share their outline.
  const Outline& outline(pugi::xml_node e, std::string_view name, const Viewport& viewport) {
    const OutlineKey key{e.internal_object(), name == "path" ? 0 : viewport.width,
                         name == "path" ? 0 : viewport.height};
    auto [it, fresh] = outlines_.try_emplace(key);
    if (fresh) {
      Outline& made = it->second;
      const std::size_t left = options_.max_segments - segments_used_;
      bool over_budget = false;
      std::size_t segments = 0;
      if (name == "path") {
        // A long path stays text until it is flattened: built, each of its
        // segments would cost a curve object.
        auto read = curves::read_path_data_curves(e.attribute("d").value(), left);
        made.data =
            read.curves ? std::move(read.curves) : std::make_shared<const curves::PathVectorCurves>(Geom::PathVector());
        made.finite = read.finite;
        over_budget = read.over_budget;
        segments = read.segments;
      } else {
        auto shape = basic_shape_outline(e, name, viewport, left);
        CARVOLANE_INVARIANT(shape.has_value());
        made.data = shape->points ? std::move(shape->points)
                                  : std::make_shared<const curves::PathVectorCurves>(std::move(shape->paths));
        made.finite = shape->finite;
        over_budget = shape->over_budget || shape->segments > left;
        segments = shape->segments;
      }
      if (over_budget) {
        failed_ = true;
        points_refused_ = true;
      } else {
        segments_used_ += segments;
      }
    }
    return it->second;
  }

  // A nested svg, or the svg or symbol a use refers to (`sized` carries the
  // width and height that win: the use's when it gives them).
  void nested_viewport(pugi::xml_node content, pugi::xml_node sized, const Context& ctx, SvgTreeGroup& out,
                       std::size_t depth) {
    const auto length = [&](pugi::xml_node n, const char* attr, double ref) -> std::optional<double> {
      if (const auto a = n.attribute(attr)) {
        if (const auto l = parse_length(a.value())) return resolve(*l, ref);
      }
      return std::nullopt;
    };
    const Viewport& vp = ctx.viewport;
    const double width =
        length(sized, "width", vp.width).value_or(length(content, "width", vp.width).value_or(vp.width));
    const double height =
        length(sized, "height", vp.height).value_or(length(content, "height", vp.height).value_or(vp.height));
    if (!(width > 0) || !(height > 0)) return;
    Context inner = ctx;
    const bool is_svg = info_of(content).name == "svg";
    if (is_svg) {
      const double x = length(content, "x", vp.width).value_or(0);
      const double y = length(content, "y", vp.height).value_or(0);
      inner.transform = Geom::Affine(1, 0, 0, 1, x, y) * inner.transform;
    }
    inner.viewport = {width, height};
    if (const auto box = parse_view_box(content.attribute("viewBox").value())) {
      const AspectRatio aspect = parse_aspect_ratio(content.attribute("preserveAspectRatio").value());
      inner.transform = view_box_transform(*box, aspect, width, height) * inner.transform;
      inner.viewport = {box->width, box->height};
    }
    // Geometry outside a nested viewport is kept: nothing is clipped.
    children(content, inner, push_group(out, is_svg ? "svg" : "symbol").group, depth + 1);
  }

  void use(pugi::xml_node e, const Context& ctx, SvgTreeGroup& out, std::size_t depth) {
    const std::string_view href = trim(href_of(e));
    if (!href.starts_with('#')) return;  // external files are never loaded
    const auto it = ids_.find(href.substr(1));
    if (it == ids_.end()) return;
    const pugi::xml_node target = it->second;
    // A reference to itself or to an ancestor, directly or through other
    // uses, would never end: such a use draws nothing.
    for (pugi::xml_node n = e; n; n = n.parent()) {
      if (n == target) return;
    }
    if (std::find(active_uses_.begin(), active_uses_.end(), e) != active_uses_.end()) return;

    Context inner = ctx;
    const auto offset = [&](const char* attr, double reference) {
      const auto l = parse_length(e.attribute(attr).value());
      return l ? resolve(*l, reference) : 0.0;
    };
    const double x = offset("x", ctx.viewport.width);
    const double y = offset("y", ctx.viewport.height);
    inner.transform = Geom::Affine(1, 0, 0, 1, x, y) * inner.transform;

    active_uses_.push_back(e);
    SvgTreeNode& node = push_group(out, "use");
    const NodeInfo& target_info = info_of(target);
    if (target_info.name == "symbol" || target_info.name == "svg") {
      // Laid out with the use's size; a symbol's own transform counts as well.
      if (count_instance(depth + 1) && !target_info.display_none) {
        if (target_info.visibility) inner.visible = *target_info.visibility;
        inner.transform = target_info.transform * inner.transform;
        if (inner.transform.det() != 0) nested_viewport(target, e, inner, node.group, depth + 1);
      }
    } else {
      element(target, inner, node.group, depth + 1);
    }
    active_uses_.pop_back();
  }

  const SvgReadOptions& options_;
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
  StyleSheet sheet_;
  std::unordered_map<const void*, NodeInfo> info_;
  std::unordered_map<OutlineKey, Outline, OutlineKeyHash> outlines_;
  std::vector<pugi::xml_node> active_uses_;
  std::size_t instantiated_ = 0;
  std::size_t segments_used_ = 0;  // of the distinct outlines read so far
  bool failed_ = false;
  bool points_refused_ = false;
};

}  // namespace

Result<SvgTree> read_svg_tree(std::string_view text, const SvgReadOptions& options) {
  if (!markup_within_limits(text, options)) return fail("ElementsLimitReached");
  pugi::xml_document doc;
  // Default parsing: no DOCTYPE nodes, so no DTD is read and only the five
  // predefined entities and character references are expanded.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return fail("ParsingFailed (" + std::string(parsed.description()) + " at " + position_text(text, parsed.offset) +
                ")");
  }
  const pugi::xml_node root = doc.document_element();
  if (svg_local_name(root) != "svg") {
    return fail("ParsingFailed (the root element is not svg)");
  }

  // Count elements and nesting without recursion before anything else.
  std::size_t elements = 0, depth = 0;
  for (pugi::xml_node n = root; n;) {
    if (n.type() == pugi::node_element && ++elements > options.max_elements) {
      return fail("ElementsLimitReached");
    }
    if (n.first_child()) {
      n = n.first_child();
      if (++depth > options.max_depth) return fail("ElementsLimitReached");
      continue;
    }
    while (n && n != root && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (!n || n == root) break;
    n = n.next_sibling();
  }

  // Document size: width and height, completed from the view box's aspect,
  // else the defaults; percentages refer to the view box or the defaults.
  const auto box = parse_view_box(root.attribute("viewBox").value());
  const auto size_attr = [&](const char* name, double reference) -> std::optional<double> {
    const auto l = parse_length(root.attribute(name).value());
    if (!l) return std::nullopt;
    return resolve(*l, reference);
  };
  std::optional<double> width = size_attr("width", box ? box->width : options.default_width);
  std::optional<double> height = size_attr("height", box ? box->height : options.default_height);
  if (box) {
    if (!width && !height) {
      width = box->width;
      height = box->height;
    } else if (!height) {
      height = *width * box->height / box->width;
    } else if (!width) {
      width = *height * box->width / box->height;
    }
  }
  // The size is reported in single precision, as the reader keeps it.
  const double w = static_cast<float>(width.value_or(options.default_width));
  const double h = static_cast<float>(height.value_or(options.default_height));
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return fail("InvalidSize");

  SvgTree tree;
  tree.width = w;
  tree.height = h;
  Resolver resolver(options, doc);
  Context ctx;
  ctx.viewport = box ? Viewport{box->width, box->height} : Viewport{w, h};
  resolver.root(root, ctx, tree.root);
  if (resolver.failed()) return fail(resolver.failure());
  return tree;
}

}  // namespace carvolane::svg
