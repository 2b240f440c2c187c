#pragma once

// Titles and advice for the numbers of "ALARM:n" and "error:n" lines.

#include "domain/machine/machine_models.hpp"

#include <QString>

#include <optional>

namespace carvolane::machine {

struct ControllerCodeExplanation {
  int code = 0;
  QString title;
  QString detail;
  bool rehomeRequired = false;
  bool operator==(const ControllerCodeExplanation&) const = default;
};

// The number of an "error:n" or "ALARM:n" line, spaces allowed after the colon
// and at the end; none for anything else.
std::optional<int> parseControllerCode(const QString& line);

std::optional<ControllerCodeExplanation> explainAlarm(const QString& line, ControllerKind kind);
std::optional<ControllerCodeExplanation> explainError(const QString& line);

}  // namespace carvolane::machine
