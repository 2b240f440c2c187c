/*
 * Writes an opened G-code record as JSON and reads it back. Both positions go through one pair of
 * point helpers, so they share one shape and one set of checks. Reading returns at the first
 * member that fails, so a caller gets a whole record or a failure, not a partly filled one.
 */
#include "domain/models/imported_gcode_json.hpp"

#include <cmath>

namespace carvolane::app {

namespace {

constexpr double kCoordinateLimit = 1'000'000.0;

json::Json pointJson(const ProgramPoint& p) {
  json::Json out = json::Json::object();
  out.set("x", p.x).set("y", p.y).set("z", p.z);
  return out;
}

Result<ProgramPoint> pointFrom(const json::Value& value) {
  Result<json::Object> object = value.asObject();
  if (!object) return fail("FormatException: Invalid program position");
  double coordinates[3] = {0, 0, 0};
  const char* keys[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    std::optional<json::Value> member = object->find(keys[i]);
    // The empty failure stands for a missing or non-numeric member; its text goes no further, as
    // the test below answers with its own message.
    Result<double> real = member && member->isNumber() ? member->asReal() : Result<double>(fail(""));
    // The limit itself passes, in either sign: -1000000 is accepted, 1000000.5 is refused.
    if (!real || !std::isfinite(*real) || std::fabs(*real) > kCoordinateLimit) {
      return fail("FormatException: Invalid program coordinate");
    }
    coordinates[i] = *real;
  }
  return ProgramPoint{coordinates[0], coordinates[1], coordinates[2]};
}

}  // namespace

json::Json importedGcodeToJson(const ImportedGcode& record) {
  json::Json out = json::Json::object();
  out.set("filename", record.filename);
  out.set("content", record.content);
  out.set("initial", record.initial ? pointJson(*record.initial) : json::Json(nullptr));
  out.set("stockOrigin", pointJson(record.stockOrigin));
  out.set("setupConfirmed", record.setupConfirmed);
  return out;
}

Result<ImportedGcode> importedGcodeFromJson(const json::Value& value) {
  Result<json::Object> object = value.asObject();
  if (!object) return object.failure();
  ImportedGcode record;
  Result<std::string> filename = object->string("filename");
  if (!filename) return filename.failure();
  Result<std::string> content = object->string("content");
  if (!content) return content.failure();
  record.filename = std::move(filename).value();
  record.content = std::move(content).value();
  // An absent key and a null both mean no assumed start position; anything else must be a valid
  // point.
  if (std::optional<json::Value> initial = object->find("initial"); initial && !initial->isNull()) {
    Result<ProgramPoint> point = pointFrom(*initial);
    if (!point) return point.failure();
    record.initial = *point;
  }
  std::optional<json::Value> origin = object->find("stockOrigin");
  // Unlike the initial position, the stock origin is required: there is no fallback to zero.
  if (!origin) return fail("FormatException: Invalid program position");
  Result<ProgramPoint> point = pointFrom(*origin);
  if (!point) return point.failure();
  record.stockOrigin = *point;
  Result<std::optional<bool>> confirmed = object->optionalBoolean("setupConfirmed");
  if (!confirmed) return confirmed.failure();
  // A record without the flag opens as unconfirmed, so the user is asked to confirm the stock
  // setup.
  record.setupConfirmed = confirmed->value_or(false);
  return record;
}

}  // namespace carvolane::app
