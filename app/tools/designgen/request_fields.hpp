#pragma once

// Reading a request's fields, with the sentences carvolane-designgen answers.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace carvolane::app::designgen {

// A number field; an absent or null one is the fallback, or refused without one.
inline Result<double> number_field(const nlohmann::ordered_json& object, const char* key,
                                   std::optional<double> fallback = {}) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (fallback) return *fallback;
    return fail(std::string("Missing \"") + key + "\".");
  }
  if (!it->is_number()) return fail(std::string("\"") + key + "\" must be a number.");
  return it->get<double>();
}

}  // namespace carvolane::app::designgen
