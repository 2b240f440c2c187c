/*
 * Turns one JSON request into an SVG document or a one-line summary of it. runRequest parses the
 * text under a limit on values, passes text requests on to their own runner, and otherwise picks
 * one builder by the key it finds. Each builder checks its part of the request and returns either
 * a Design or a failure sentence, and prints nothing itself. runRequest then checks the size and
 * does the printing, so a failure from a builder leaves standard output empty and gives exit code
 * 1.
 */
#include "request.hpp"

#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/design/repeat_pattern.hpp"
#include "domain/shapes/cnc_shape_svg_generator.hpp"
#include "ground/utils/excerpt.hpp"
#include "ground/utils/json.hpp"
#include "request_fields.hpp"
#include "sketch_request.hpp"
#include "text_requests.hpp"

namespace {

using Json = nlohmann::ordered_json;
using carvolane::fail;
using carvolane::Result;
using carvolane::app::designgen::bounded_field;
using carvolane::app::designgen::Quantity;
namespace app = carvolane::app;

constexpr std::size_t kMaxRequestValues = 100'000;

// What the builders have in common, so one piece of code can check and print their results. The
// file name is only reported in the summary; no file is written here.
struct Design {
  std::string svg;
  double width = 0;
  double height = 0;
  std::string fileName;
};

// The shape parameters that are real numbers; the counts are whole numbers the
// generator bounds itself.
constexpr std::pair<const char*, Quantity> kShapeQuantities[] = {
    {"width", Quantity::length},        {"height", Quantity::length},
    {"diameter", Quantity::length},     {"cornerRadius", Quantity::length},
    {"holeDiameter", Quantity::length}, {"holeInset", Quantity::length},
    {"boreDiameter", Quantity::length}, {"boltCircleDiameter", Quantity::length},
    {"spacing", Quantity::length},      {"armWidth", Quantity::length},
    {"barThickness", Quantity::length}, {"innerRatioPercent", Quantity::percent},
};

// Needs the "shape" key to be present, which runRequest checks first: indexing a constant JSON
// object by a missing key is undefined.
Result<Design> shape(const Json& request) {
  const Json& type_json = request["shape"];
  if (!type_json.is_string()) return fail("\"shape\" must be the name of a shape type.");
  const auto type = app::cncShapeTypeFromName(type_json.get<std::string>());
  if (!type) return fail("Unknown shape type \"" + app::excerpt(type_json.get<std::string>()) + "\".");
  // Missing and null parameters both become an empty object, so the reader below gets an object in
  // either case.
  Json parameters = Json::object();
  if (const auto it = request.find("parameters"); it != request.end() && !it->is_null()) {
    parameters = *it;
  }
  // Ranges are checked before the reader and the generator see the numbers. Parameters that are
  // not an object skip this and go to the reader as they are.
  if (parameters.is_object()) {
    for (const auto& [key, quantity] : kShapeQuantities) {
      const auto it = parameters.find(key);
      if (it == parameters.end() || !it->is_number()) continue;  // the reader names what is wrong
      if (auto broken = app::designgen::out_of_range(key, it->get<double>(), quantity)) return fail(*broken);
    }
  }
  auto p = app::CncShapeParameters::fromJson(parameters);
  if (!p.ok()) return p.failure();
  auto g = app::CncShapeSvgGenerator::generateGeometry(*type, *p);
  if (!g.ok()) return g.failure();
  return Design{g->svg, g->width, g->height, "shape_" + std::string(app::name(*type)) + ".svg"};
}

// Fills a spec from the request, then draws either the named motif or, when "design" is given, the
// caller's own SVG. Motif and mode keep the spec's defaults when they are missing or null.
Result<Design> pattern(const Json& request) {
  const Json& spec_json = request["pattern"];
  // Must come before the reads below, because the library's value() throws on anything but an
  // object.
  if (!spec_json.is_object()) return fail("\"pattern\" must be an object.");
  app::RepeatPatternSpec spec;
  const Json motif = spec_json.value("motif", Json());
  if (!motif.is_null()) {
    if (!motif.is_string()) return fail("\"motif\" must be a motif name.");
    const auto m = app::repeatPatternMotifFromName(motif.get<std::string>());
    if (!m) return fail("Unknown motif \"" + app::excerpt(motif.get<std::string>()) + "\".");
    spec.motif = *m;
  }
  const Json mode = spec_json.value("mode", Json());
  if (!mode.is_null()) {
    if (!mode.is_string()) return fail("\"mode\" must be a mode name.");
    const auto m = app::repeatPatternModeFromName(mode.get<std::string>());
    if (!m) return fail("Unknown mode \"" + app::excerpt(mode.get<std::string>()) + "\".");
    spec.mode = *m;
  }
  // Each key is paired with a pointer to the spec field it fills, and the first bad length ends
  // the request. No fallback is passed here, unlike for the gap, which falls back to 0.
  for (auto [key, field] : {std::pair{"width", &spec.width},
                            {"height", &spec.height},
                            {"tileWidth", &spec.tileWidth},
                            {"tileHeight", &spec.tileHeight}}) {
    auto v = bounded_field(spec_json, key, Quantity::length);
    if (!v.ok()) return v.failure();
    *field = *v;
  }
  auto gap = bounded_field(spec_json, "gapPercent", Quantity::percent, 0.0);
  if (!gap.ok()) return gap.failure();
  spec.gapPercent = *gap;
  // Only a missing key means false. An explicit null is not a boolean and is refused, unlike a
  // null motif or mode.
  const Json border = spec_json.value("includeBorder", Json(false));
  if (!border.is_boolean()) return fail("\"includeBorder\" must be true or false.");
  spec.includeBorder = border.get<bool>();

  const auto design_it = request.find("design");
  if (design_it == request.end() || design_it->is_null()) {
    auto svg = spec.toSvg();
    if (!svg.ok()) return svg.failure();
    // One tile that fills the sheet exactly is not a repeat. A 50 by 50 sheet with a 50 by 50
    // tile, in grid mode without a border, gets a name starting with "lattice_"; other settings
    // put "repeat-" in front.
    const bool single = spec.mode == app::RepeatPatternMode::grid && !spec.includeBorder &&
                        spec.width == spec.tileWidth && spec.height == spec.tileHeight;
    return Design{*svg, spec.width, spec.height,
                  std::string(single ? "" : "repeat-") + "lattice_" + std::string(app::name(spec.motif)) + ".svg"};
  }
  const Json& d = *design_it;
  // The object test has to come first, since value() would throw on another type. A missing "svg"
  // reads as null and fails the string test.
  if (!d.is_object() || !d.value("svg", Json()).is_string())
    return fail("\"design\" must hold the design's \"svg\" text.");
  double values[4];
  const char* keys[4] = {"width", "height", "viewBoxMinX", "viewBoxMinY"};
  // The first two entries are sizes and get no fallback; the last two are the view box origin and
  // default to 0. The order of the keys must match the order in which toCustomSvg takes the
  // values.
  for (int i = 0; i < 4; ++i) {
    auto v =
        i >= 2 ? bounded_field(d, keys[i], Quantity::coordinate, 0.0) : bounded_field(d, keys[i], Quantity::length);
    if (!v.ok()) return v.failure();
    values[i] = *v;
  }
  const Json preserve = d.value("preserveSize", Json(false));
  if (!preserve.is_boolean()) return fail("\"preserveSize\" must be true or false.");
  auto svg =
      spec.toCustomSvg(d["svg"].get<std::string>(), values[0], values[1], values[2], values[3], preserve.get<bool>());
  if (!svg.ok()) return svg.failure();
  // The size reported is that of the whole sheet, not of the design repeated on it.
  return Design{*svg, spec.width, spec.height, "repeat-design.svg"};
}

Result<Design> sketch(const Json& request) {
  auto made = app::designgen::sketchFromRequest(request);
  if (!made.ok()) return made.failure();
  return Design{made->svg, made->width, made->height, made->fileName};
}

// Counts matches that don't overlap, resuming after the end of each one. The needle must not be
// empty: the search would then stay at the same position and never end.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

namespace carvolane::app::designgen {

// Returns the process exit code: 0 after printing a design, 1 after printing a reason on standard
// error. Text requests return whatever their own runner gives.
int runRequest(const std::string& input, bool summary) {
  // The application's reader bounds the depth before the tree is built
  // (copying and comparing the library's values recurses on their depth) and
  // takes time in proportion to the keys; a number too large for a double is
  // malformed. The caller has bounded the size already.
  // No request holds more than a few tens of thousands of values (the
  // largest, a sketch, 10000 points of three); past that the tree alone
  // would take many times the request's size, so reading stops there.
  Result<Json> parsed = app::json::parseTree(input, input.size(), kMaxRequestValues);
  if (!parsed.ok()) {
    std::cerr << parsed.error() << "\n";
    return 1;
  }
  Json request = std::move(parsed).value();
  if (!request.is_object()) {
    std::cerr << "The request must be a JSON object.\n";
    return 1;
  }
  // Tested first, so a request that also holds "shape" is still handled as text.
  if (request.contains("strokeText") || request.contains("outlineText")) {
    return carvolane::designgen_text::runTextRequest(request, summary);
  }
  // This failure stands if no branch below replaces it. When several keys are present, shape wins
  // over pattern and pattern over sketch.
  Result<Design> design = fail("The request names none of \"shape\" and \"pattern\".");
  if (request.contains("shape")) {
    design = shape(request);
  } else if (request.contains("pattern")) {
    design = pattern(request);
  } else if (request.contains("sketch")) {
    design = sketch(request);
  }
  // Finite inputs can still overflow when a size is computed, and JSON cannot express infinity:
  // the library would write null in the summary. Success is tested first because a failed result
  // has no size to read.
  if (design.ok() && !(std::isfinite(design->width) && std::isfinite(design->height))) {
    design = fail("The design is too large to draw: its size is not a finite number.");
  }
  if (!design.ok()) {
    std::cerr << design.error() << "\n";
    return 1;
  }
  if (summary) {
    // The space after each tag name keeps longer names that begin the same way out of the count.
    // One rectangle with four circles gives 5; lines and polylines are not counted.
    const std::size_t paths = count_of(design->svg, "<path ") + count_of(design->svg, "<circle ") +
                              count_of(design->svg, "<rect ") + count_of(design->svg, "<ellipse ") +
                              count_of(design->svg, "<polygon ");
    // The ordered JSON type keeps the keys in the order they are added, and dump() without an
    // indent stays on one line.
    Json line = Json::object();
    line["width"] = design->width;
    line["height"] = design->height;
    line["fileName"] = design->fileName;
    line["pathCount"] = paths;
    std::cout << line.dump() << "\n";
  } else {
    // Written exactly as generated, with no newline added.
    std::cout << design->svg;
  }
  return 0;
}

}  // namespace carvolane::app::designgen
