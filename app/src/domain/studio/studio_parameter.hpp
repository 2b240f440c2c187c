#pragma once

// How one numeric field of the studio is edited: its range, its step and
// whether it takes whole numbers. The catalogue describes shape and motif
// parameters this way, and relief controls are narrowed into the same form,
// so one number field serves every inspector.

#include <optional>
#include <string>

namespace carvolane::app {

struct StudioParameter {
  std::string key;
  std::string label;
  std::optional<std::string> unit;
  double min = 0.0;
  double max = 0.0;
  double step = 1.0;
  bool integer = false;

  bool operator==(const StudioParameter&) const = default;
};

}  // namespace carvolane::app
