/*
 * Converts the shape parameter record to and from JSON and hashes it. Reading starts from a record
 * of defaults and passes each key through a reader for reals or for integers, which either fills
 * the field, leaves it alone or returns a failure. Only the kind of value and the integer range
 * are checked, so a negative width or a count of zero passes through here. The key list for
 * reading, the one for writing and the hash are kept by hand, so a new field has to be added to
 * all three.
 */
#include "domain/shapes/cnc_shape_parameters.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ground/utils/value_hash.hpp"

namespace carvolane::app {

namespace {

using Json = nlohmann::ordered_json;

// Numbers and nulls are handled before this is called, so they need no name of their own.
const char* kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

Failure not_a_number(const char* key, const Json& value) {
  return fail(std::string("Shape parameter \"") + key + "\" must be a number, not a " + kind_name(value) + ".");
}

// For a missing key or a null, `out` keeps the value it came with, which is how the defaults
// survive.
Status read_real(const Json& json, const char* key, double& out) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return ok_status();
  if (!it->is_number()) return not_a_number(key, *it);
  out = it->get<double>();
  return ok_status();
}

Status read_integer(const Json& json, const char* key, std::int64_t& out) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return ok_status();
  if (!it->is_number()) return not_a_number(key, *it);
  const auto out_of_range = [&] {
    return fail(std::string("Shape parameter \"") + key + "\" is not a whole number in range.");
  };
  // Unsigned is tested first because the library's integer test is true for unsigned values as
  // well, and one above INT64_MAX would then turn negative.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return out_of_range();
    out = static_cast<std::int64_t>(v);
  } else if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
  } else {
    // Converting a double outside the 64-bit range is undefined: check first.
    const double v = std::trunc(it->get<double>());
    // The upper bound is 2^63 itself and is excluded, since INT64_MAX has no exact double; -2^63
    // is exact and allowed. A value of 6.9 arrives here as 6.
    if (!std::isfinite(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0) {
      return out_of_range();
    }
    out = static_cast<std::int64_t>(v);
  }
  return ok_status();
}

}  // namespace

Result<CncShapeParameters> CncShapeParameters::fromJson(const Json& json) {
  if (!json.is_object()) return fail("Shape parameters must be a JSON object.");
  CncShapeParameters p;
  // All the readers run while the list is made, and the loop then returns the first failure in
  // this order. A partly filled record is never returned.
  for (const Status& s : {
           read_real(json, "width", p.width),
           read_real(json, "height", p.height),
           read_real(json, "diameter", p.diameter),
           read_real(json, "cornerRadius", p.cornerRadius),
           read_integer(json, "sides", p.sides),
           read_real(json, "holeDiameter", p.holeDiameter),
           read_real(json, "holeInset", p.holeInset),
           read_real(json, "boreDiameter", p.boreDiameter),
           read_real(json, "boltCircleDiameter", p.boltCircleDiameter),
           read_integer(json, "holeCount", p.holeCount),
           read_real(json, "spacing", p.spacing),
           read_real(json, "armWidth", p.armWidth),
           read_real(json, "barThickness", p.barThickness),
           read_integer(json, "pointCount", p.pointCount),
           read_real(json, "innerRatioPercent", p.innerRatioPercent),
           read_integer(json, "rowCount", p.rowCount),
           read_integer(json, "columnCount", p.columnCount),
       }) {
    if (!s.ok()) return s.failure();
  }
  return p;
}

Json CncShapeParameters::toJson() const {
  Json j = Json::object();
  j["width"] = width;
  j["height"] = height;
  j["diameter"] = diameter;
  j["cornerRadius"] = cornerRadius;
  j["sides"] = sides;
  j["holeDiameter"] = holeDiameter;
  j["holeInset"] = holeInset;
  j["boreDiameter"] = boreDiameter;
  j["boltCircleDiameter"] = boltCircleDiameter;
  j["holeCount"] = holeCount;
  j["spacing"] = spacing;
  j["armWidth"] = armWidth;
  j["barThickness"] = barThickness;
  j["pointCount"] = pointCount;
  j["innerRatioPercent"] = innerRatioPercent;
  j["rowCount"] = rowCount;
  j["columnCount"] = columnCount;
  return j;
}

std::size_t CncShapeParameters::hash() const {
  using value_hash::hashOf;
  using value_hash::mix;
  // Equality takes +0 and -0 as the same, so equal records get equal hashes only as long as hashOf
  // does so too.
  std::size_t seed = 0;
  for (double v : {width, height, diameter, cornerRadius}) seed = mix(seed, hashOf(v));
  seed = mix(seed, hashOf(sides));
  for (double v : {holeDiameter, holeInset, boreDiameter, boltCircleDiameter}) seed = mix(seed, hashOf(v));
  seed = mix(seed, hashOf(holeCount));
  for (double v : {spacing, armWidth, barThickness}) seed = mix(seed, hashOf(v));
  seed = mix(seed, hashOf(pointCount));
  seed = mix(seed, hashOf(innerRatioPercent));
  seed = mix(seed, hashOf(rowCount));
  return mix(seed, hashOf(columnCount));
}

}  // namespace carvolane::app
