/*
 * Compiles a design document into JSON holding one SVG for the whole drawing and one for each
 * component. Each component passes through the same steps: resolve its parameters, generate paths
 * around the origin, move them onto the canvas, test them, and append them as path elements. The
 * ID set, the element count and the combined body are shared by all components, so duplicates and
 * limits are judged across the design. The first failure returns at once and discards what was
 * built.
 */
#include "design/sketch_design/compiler.hpp"

#include "common/excerpt.hpp"
#include "common/number_text.hpp"
#include "design/sketch_design/document.hpp"
#include "design/sketch_design/generators.hpp"
#include "design/sketch_design/schema.hpp"

#include <2geom/transforms.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace carvolane::sketch {
namespace {

constexpr std::size_t kMaxDocumentBytes = 98'304;
constexpr std::size_t kMaxComponents = 12;
constexpr std::size_t kMaxElements = 16'000;
constexpr std::size_t kMaxBodyBytes = 1'048'576;
constexpr double kCanvasSlack = 1e-6;  // mm
constexpr double kDegenerate = 1e-9;   // mm

// One to 32 characters, a lower-case letter first: "leaf_2" passes, "2leaf" and "Leaf" do not.
bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 32 || id[0] < 'a' || id[0] > 'z') return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string svg_document(double w, double h, const std::string& body) {
  std::string out;
  out.reserve(body.size() + 220);
  const std::string ws = text::shortest(w), hs = text::shortest(h);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + ws + "mm\" height=\"" + hs + "mm\" viewBox=\"0 0 " +
         ws + " " + hs + "\">";
  out +=
      "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\">";
  out += body;
  out += "</g></svg>";
  return out;
}

// Whole schema numbers are written without a fraction, as the schema has them.
nlohmann::json schema_number(double v) {
  // The JSON library prints the double 12.0 as "12.0", so whole values are handed over as
  // integers; 0.25 stays a double. The cast needs values within the 64-bit integer range.
  if (v == std::trunc(v)) return static_cast<std::int64_t>(v);
  return v;
}

// Each entry is a positional array, so the order label, minimum, maximum, default, unit, group is
// part of the output format.
nlohmann::json schema_section(const KindSchema& kind) {
  nlohmann::json section = nlohmann::json::object();
  for (const ParameterSpec& p : kind.parameters)
    section[std::string(p.key)] =
        nlohmann::json::array({std::string(p.label), schema_number(p.minimum), schema_number(p.maximum),
                               schema_number(p.fallback), std::string(p.unit), std::string(p.group)});
  return section;
}

// Position is a fraction of the canvas: x = 0.5 on a 200 mm width moves the component's centre to
// 100 mm. Mirroring negates only the x scale, and does so before the rotation.
Geom::Affine placement(const ResolvedParameters& p, double w, double h) {
  const double s = sketch_parameter(p, "scale");
  const double r = sketch_parameter(p, "rotation") * (std::numbers::pi / 180);
  const double sx = sketch_parameter(p, "mirror") == 1 ? -s : s;
  // Geometry's maps compose left to right: scale first, then rotate, then move.
  return Geom::Scale(sx, s) * Geom::Rotate(r) *
         Geom::Translate(sketch_parameter(p, "x") * w, sketch_parameter(p, "y") * h);
}

}  // namespace

Result<std::string> compile_sketch_design(std::string_view document) {
  if (document.size() > kMaxDocumentBytes) return fail("Design document is too large.");
  Result<Design> read = parse_design_document(document);
  if (!read) return fail("Invalid design: " + read.error());
  const Design& design = *read;
  const double w = design.width, h = design.height;
  const auto dimension_ok = [](double v) { return std::isfinite(v) && v >= 1 && v <= 2000; };
  if (design.version != 2 || !dimension_ok(w) || !dimension_ok(h)) return fail("Invalid design version or dimensions.");
  if (design.components.empty() || design.components.size() > kMaxComponents) return fail("Use 1\u201312 components.");

  const double unit = std::min(w, h);
  std::set<std::string> seen;
  // Runs on across components, so they share one budget rather than having one each.
  std::size_t elements = 0;
  std::string body;
  nlohmann::json components = nlohmann::json::array();
  for (const Component& c : design.components) {
    if (!valid_id(c.id) || !seen.insert(c.id).second) return fail("Invalid or duplicate component ID.");
    Result<ResolvedParameters> resolved = resolve_component_parameters(c);
    if (!resolved) return resolved.failure();
    if (c.kind != "accent" && !c.paths.empty()) return fail("Only accents can contain path data.");
    const Generator generator = find_generator(c.kind);
    if (generator == nullptr) return fail("Unsupported pattern family.");
    Result<SketchPaths> paths = generator(GeneratorInput{*resolved, unit, w, h, c.paths});
    if (!paths) return paths.failure();

    const Geom::Affine m = placement(*resolved, w, h);
    std::string component_body;
    for (SketchPath& path : *paths) {
      // The budget is tested before the path is examined, so an oversized
      // design stops early.
      elements += path.size();
      if (elements > kMaxElements) return fail("Design is too complex; reduce pattern counts.");
      transform(path, m);
      // Must come before the canvas test, whose comparisons are all false for NaN and would let it
      // through.
      if (!all_finite(path)) return fail("Non-finite path coordinates.");
      const std::optional<Geom::Rect> box = has_segment(path) ? segment_bounds(path) : std::nullopt;
      // One extent is enough, so a straight horizontal or vertical line passes; a path with only a
      // move, or with all its points together, does not.
      if (!box || !(box->width() > kDegenerate || box->height() > kDegenerate))
        return fail("Empty component geometry.");
      // The y axis points down, so top is the smaller y. The slack forgives rounding: an edge at
      // 200.0000005 passes on a 200 mm canvas.
      if (box->left() < -kCanvasSlack || box->right() > w + kCanvasSlack || box->top() < -kCanvasSlack ||
          box->bottom() > h + kCanvasSlack)
        return fail(text::excerpt(c.label) + " extends beyond the canvas. Reduce size or adjust its position.");
      component_body += "<path d=\"";
      append_path_data(component_body, path);
      component_body += "\"/>";
    }
    body += component_body;
    // find_kind is dereferenced unchecked, so every kind that has a generator needs a schema entry
    // too. The component's SVG keeps the full canvas size, so it lines up with the whole drawing.
    components.push_back({{"id", c.id},
                          {"parameters", schema_section(*find_kind(c.kind))},
                          {"svg", svg_document(w, h, component_body)}});
  }
  // Counts the combined drawing only; the JSON holds the same path data a second time in the
  // component SVGs.
  if (body.size() > kMaxBodyBytes) return fail("Compiled design is too large.");
  const nlohmann::json out = {{"components", std::move(components)}, {"svg", svg_document(w, h, body)}};
  return out.dump();
}

}  // namespace carvolane::sketch
