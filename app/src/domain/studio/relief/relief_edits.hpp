#pragma once

// Edits of a relief design that keep the panel tied to its image's aspect
// when the image asks for it. Nothing as a value means the edit is refused
// and the caller keeps the old design; a value the readers refuse fails with
// their message.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "common/result.hpp"
#include "domain/studio/relief/relief_models.hpp"

namespace carvolane::app {

class ReliefEdits {
 public:
  static Result<std::optional<ReliefDesign>> field(const ReliefDesign& design, std::string_view key, double value);
  // A flag, an integer or a real by key; nothing clears "background_threshold".
  using HeightmapValue = std::variant<std::monostate, bool, std::int64_t, double>;
  static Result<std::optional<ReliefDesign>> heightmap(const ReliefDesign& design, std::string_view key,
                                                       HeightmapValue value);
  // Orientation cleared, then the default panel for the image.
  static Result<ReliefDesign> resetHeightmap(const ReliefDesign& design);
  // Within the heightmap width control's limits, both included.
  static bool sizeAllowed(double length);
};

}  // namespace carvolane::app
