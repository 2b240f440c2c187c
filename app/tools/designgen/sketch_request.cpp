/*
 * Checks a sketch request field by field, copies it into a SketchSvgSpec and lets that spec draw
 * the SVG. Sizes that are absent or null keep the spec's own defaults. The first broken rule ends
 * the reading with its sentence, so nothing is drawn from a half-read sketch.
 */
#include "sketch_request.hpp"

#include <nlohmann/json.hpp>

#include "domain/design/sketch_svg_spec.hpp"
#include "request_fields.hpp"

namespace carvolane::app::designgen {

Result<SketchResult> sketchFromRequest(const nlohmann::ordered_json& request) {
  // The const operator[] needs the key to be there, so the caller must already have found "sketch"
  // in the request.
  const auto& object = request["sketch"];
  if (!object.is_object()) return fail("\"sketch\" must be an object.");
  SketchSvgSpec spec;
  for (auto [key, field] :
       {std::pair{"width", &spec.width}, {"height", &spec.height}, {"simplification", &spec.simplification}}) {
    auto v = number_field(object, key, *field);
    if (!v) return v.failure();
    *field = *v;
  }
  if (const auto it = object.find("strokes"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) return fail("\"strokes\" must be an array of strokes.");
    // The limits are checked before anything is copied.
    if (it->size() > SketchSvgSpec::maxStrokes) return fail("Use 300 strokes or fewer.");
    // The point limit holds for the sketch as a whole: 101 strokes of 100 points make 10100 and
    // are refused, though each stroke is short.
    std::size_t points = 0;
    for (const auto& stroke : *it) {
      if (!stroke.is_array()) return fail("Each stroke must be an array of points.");
      points += stroke.size();
    }
    if (points > SketchSvgSpec::maxPoints) return fail("Use 10000 sketch points or fewer.");
    for (const auto& stroke : *it) {
      SketchStroke read;
      read.reserve(stroke.size());
      for (const auto& point : stroke) {
        // contains() is asked first because the const operator[] must not meet a missing key.
        const bool numeric = point.is_object() && point.contains("x") && point.contains("y") &&
                             point["x"].is_number() && point["y"].is_number();
        if (!numeric) return fail("Each sketch point must be an object with the numbers \"x\" and \"y\".");
        for (const char* axis : {"x", "y"}) {
          if (auto broken = out_of_range(axis, point[axis].get<double>(), Quantity::coordinate)) return fail(*broken);
        }
        read.push_back({point["x"].get<double>(), point["y"].get<double>()});
      }
      spec.strokes.push_back(std::move(read));
    }
  }
  auto svg = spec.toSvg();
  if (!svg) return svg.failure();
  return SketchResult{std::move(svg).value(), spec.width, spec.height, spec.filename()};
}

}  // namespace carvolane::app::designgen
