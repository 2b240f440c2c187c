#pragma once

// An opened G-code file as the document holds it.

#include <optional>
#include <string>

#include "types/program.hpp"

namespace carvolane::app {

struct ImportedGcode {
  std::string filename;
  std::string content;
  // Assumed machine position before the first line; none lets the
  // interpreter start from its own default.
  std::optional<ProgramPoint> initial;
  // Program coordinates of the stock's top origin corner.
  ProgramPoint stockOrigin;
  // Validation and simulation wait for the user to confirm the stock setup.
  bool setupConfirmed = false;

  // Replacements for copyWith; the file name and text always stay.
  struct Changes {
    bool clearInitial = false;  // wins over `initial`
    std::optional<ProgramPoint> initial;
    std::optional<bool> setupConfirmed;
    std::optional<ProgramPoint> stockOrigin;
  };
  ImportedGcode copyWith(const Changes& changes) const;

  bool operator==(const ImportedGcode&) const = default;
};

}  // namespace carvolane::app
