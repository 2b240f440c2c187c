/*
 * Turns the text and sketch sheets' states into JSON and back. Each reader starts from a
 * default-constructed state and overwrites only the members it finds, so the defaults in the
 * struct declarations are also the defaults of the stored form. A member that cannot be read as
 * its type ends the read with that failure, and no partial state is returned. Enums travel as
 * names through tables whose order must match the enum declarations, in both directions.
 */
#include "domain/models/studio_cache_models.hpp"

#include <array>
#include <string_view>

namespace carvolane::app {

namespace {

// The position of a name in the table is cast straight to the enum, so "slanted" at index 2 gives
// CncTextFont::slanted. A table out of step with its enum would yield wrong values without any
// error. Names match exactly, case included.
template <class E, std::size_t N>
E enumFromName(const std::array<std::string_view, N>& names, const std::string& name, E fallback) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return fallback;
}

constexpr std::array<std::string_view, 7> kFontNames = {"technical", "wide",   "slanted", "compact",
                                                        "classic",   "script", "gothic"};
constexpr std::array<std::string_view, 3> kAlignmentNames = {"left", "center", "right"};
constexpr std::array<std::string_view, 2> kModeNames = {"stroke", "outline"};

// A bound on stored strokes so a corrupted cache cannot make the sheet build
// an unbounded drawing.
constexpr std::size_t kMaxSketchPoints = 1'000'000;

// Leaves `target` as it was when the key has no value, which is how a field keeps its default.
Status readReal(const json::Object& object, std::string_view key, double& target) {
  auto value = object.optionalReal(key);
  if (!value) return value.failure();
  if (*value) target = **value;
  return ok_status();
}

}  // namespace

// ---- Sheet states ----

Result<SketchStudioState> SketchStudioState::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  SketchStudioState out;
  std::size_t points = 0;
  // An absent or null list leaves the sketch without strokes; other values must be an array of
  // arrays.
  if (auto strokes = object->find("strokes"); strokes && !strokes->isNull()) {
    auto list = strokes->asArray();
    if (!list) return list.failure();
    for (std::size_t s = 0; s < list->size(); ++s) {
      auto stroke = list->at(s).asArray();
      if (!stroke) return stroke.failure();
      points += stroke->size();
      // The count runs over all strokes together and is tested before the reserve below: strokes
      // of 600,000 and 500,000 points fail at the second, while exactly 1,000,000 in all still
      // pass.
      if (points > kMaxSketchPoints) return fail("The sketch holds too many points");
      std::vector<SketchPoint> read;
      read.reserve(stroke->size());
      for (std::size_t p = 0; p < stroke->size(); ++p) {
        auto point = stroke->at(p).asObject();
        if (!point) return point.failure();
        auto x = point->real("x");
        if (!x) return x.failure();
        auto y = point->real("y");
        if (!y) return y.failure();
        read.push_back({*x, *y});
      }
      out.strokes.push_back(std::move(read));
    }
  }
  for (auto [key, target] : {std::pair{"width", &out.width}, std::pair{"height", &out.height},
                             std::pair{"simplification", &out.simplification}}) {
    if (Status s = readReal(*object, key, *target); !s) return s.failure();
  }
  return out;
}

json::Json SketchStudioState::toJson() const {
  json::Json list = json::Json::array();
  for (const auto& stroke : strokes) {
    json::Json points = json::Json::array();
    for (const SketchPoint& p : stroke) {
      json::Json point = json::Json::object();
      point.set("x", p.x).set("y", p.y);
      points.push(std::move(point));
    }
    list.push(std::move(points));
  }
  json::Json out = json::Json::object();
  out.set("strokes", std::move(list)).set("width", width).set("height", height).set("simplification", simplification);
  return out;
}

Result<TextStudioState> TextStudioState::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  TextStudioState out;
  for (auto [key, target] : {std::pair{"text", &out.text}, std::pair{"outlineFontName", &out.outlineFontName}}) {
    auto text = object->optionalString(key);
    if (!text) return text.failure();
    if (*text) *target = **text;
  }
  auto font = object->optionalString("font");
  if (!font) return font.failure();
  if (*font) out.font = enumFromName(kFontNames, **font, CncTextFont::technical);
  auto alignment = object->optionalString("alignment");
  if (!alignment) return alignment.failure();
  // An unknown name becomes center, the field's default, though it is the second entry of its
  // table.
  if (*alignment) out.alignment = enumFromName(kAlignmentNames, **alignment, CncTextAlignment::center);
  auto mode = object->optionalString("mode");
  if (!mode) return mode.failure();
  if (*mode) out.mode = enumFromName(kModeNames, **mode, CncTextMode::stroke);
  for (auto [key, target] : {std::pair{"letterHeight", &out.letterHeight}, std::pair{"tracking", &out.tracking},
                             std::pair{"lineSpacing", &out.lineSpacing}, std::pair{"maxWidth", &out.maxWidth}}) {
    if (Status s = readReal(*object, key, *target); !s) return s.failure();
  }
  auto fit = object->optionalBoolean("fitToWidth");
  if (!fit) return fit.failure();
  if (*fit) out.fitToWidth = **fit;
  return out;
}

// The enums index their tables directly, so each must hold a declared value. outlineFontData is
// not written, and a state read back has it null.
json::Json TextStudioState::toJson() const {
  json::Json out = json::Json::object();
  out.set("text", text).set("font", kFontNames[static_cast<std::size_t>(font)]);
  out.set("alignment", kAlignmentNames[static_cast<std::size_t>(alignment)]);
  out.set("mode", kModeNames[static_cast<std::size_t>(mode)]);
  out.set("letterHeight", letterHeight).set("tracking", tracking).set("lineSpacing", lineSpacing);
  out.set("fitToWidth", fitToWidth).set("maxWidth", maxWidth).set("outlineFontName", outlineFontName);
  return out;
}

}  // namespace carvolane::app
