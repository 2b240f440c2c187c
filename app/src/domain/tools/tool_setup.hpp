#pragma once

// Which catalogue bit and material one cutter slot's tool came from, its
// flute count, and whether the tool has been released from the bit.

#include <optional>
#include <string>

#include "common/result.hpp"

namespace carvolane::app {

namespace json {
class Json;
class Value;
}  // namespace json

struct ToolSetup {
  std::optional<std::string> presetId;
  std::optional<std::string> material;
  int flutes = 2;
  bool unlocked = false;

  // Replacements for copyWith: an omitted member keeps the field; for the two
  // texts an engaged but empty member (std::optional<std::string>{}) clears it.
  struct Changes {
    std::optional<int> flutes;
    std::optional<std::optional<std::string>> material;
    std::optional<std::optional<std::string>> presetId;
    std::optional<bool> unlocked;
  };
  ToolSetup copyWith(const Changes& changes) const;

  // Absent or null members take the defaults; "flutes" must be an integer
  // token 1..4 ("Tool flutes must be between 1 and 4").
  static Result<ToolSetup> fromJson(const json::Value& value);
  // All four keys, nothing as null.
  json::Json toJson() const;

  bool operator==(const ToolSetup&) const = default;
};

}  // namespace carvolane::app
