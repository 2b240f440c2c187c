#pragma once

// Turns a program into the blocks a GRBL 1.1-family controller is sent, with
// every problem found; program content never raises.

#include "domain/machine/job_models.hpp"
#include "types/program.hpp"

#include <QByteArrayView>
#include <QString>

namespace carvolane::machine {

class GcodeValidator {
 public:
  // The engine's interpreter, which draws the job, stops past these; a
  // program it cannot read whole is no valid job either.
  static constexpr qsizetype kMaxProgramBytes = static_cast<qsizetype>(carvolane::kMaxProgramBytes);
  static constexpr int kMaxProgramLines = static_cast<int>(carvolane::kMaxProgramLines);
  // Past this many issues a program is plainly broken; the rest are summed up
  // in one line instead of filling memory.
  static constexpr int kMaxIssues = 10000;
  // GRBL 1.1's line buffer, spaces and comments not counted.
  static constexpr int kGrblLineCharacters = 79;

  // `text` is UTF-8. `generated` adds the safety-order checks of programs this
  // system wrote.
  static CncJob validate(QByteArrayView text, bool generated, const QString& name);
  static CncJob validate(const QString& text, bool generated, const QString& name) {
    return validate(QByteArrayView(text.toUtf8()), generated, name);
  }
};

// What the connected firmware's build lacks that the job uses: GRBL answers
// such a word with error:20 and the job stops there. `optionText` is the
// "[OPT:...]" report without its brackets; empty (not reported yet), a
// FluidNC controller or an unknown one gives none.
std::vector<ValidationIssue> firmwareOptionIssues(const CncJob& job, ControllerKind kind, const QString& optionText);

// Why mist coolant (M7) cannot be switched on this firmware, or none.
std::optional<QString> mistCoolantUnavailable(ControllerKind kind, const QString& optionText);

// Strict UTF-8: the decoder's message, or none when `bytes` is well formed.
// Decodes in slices so that a large file is not held twice.
std::optional<QString> utf8Error(QByteArrayView bytes);

}  // namespace carvolane::machine
