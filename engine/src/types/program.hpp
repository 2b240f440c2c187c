#pragma once

// An opened G-code program as the interpreter reads it, and the machine setup
// it is checked and simulated against.

#include <cstdint>
#include <string>
#include <vector>

#include "types/settings.hpp"

namespace carvolane {

// The most an opened program may hold: the interpreter stops past them, and
// a program a controller is sent is checked against the same numbers, so a
// job that validates is one the interpreter draws whole.
inline constexpr std::size_t kMaxProgramBytes = 52'428'800;  // 50 MiB
inline constexpr std::uint32_t kMaxProgramLines = 1'000'000;

struct ProgramPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const ProgramPoint&) const = default;
};

enum class ProgramMotionKind : std::int32_t { rapid, feed, dwell, state };
CARVOLANE_ENUM_INFO(ProgramMotionKind, 4);

struct ProgramMotion {
  ProgramPoint from;
  ProgramPoint to;  // equal to `from` for a dwell or a state change
  ProgramMotionKind kind = ProgramMotionKind::rapid;
  double feedRate = 0;      // mm/min
  double spindleSpeed = 0;  // rev/min, 0 while stopped
  bool coolantOn = false;
  double duration = 0;     // s
  std::uint32_t line = 0;  // 1-based source line
  bool operator==(const ProgramMotion&) const = default;
};

struct ProgramDiagnostic {
  std::uint32_t line = 0;  // 0 for the whole program
  std::string message;
  bool isError = true;
  bool operator==(const ProgramDiagnostic&) const = default;
};

struct ImportedProgram {
  std::vector<ProgramMotion> motions;
  std::vector<ProgramDiagnostic> diagnostics;
  bool valid = true;
  double totalDuration = 0;
  ProgramPoint minExtent;
  ProgramPoint maxExtent;
  bool operator==(const ImportedProgram&) const = default;
};

struct ProgramSetup {
  double stockWidth = 0;
  double stockHeight = 0;
  double stockThickness = 0;
  ProgramPoint stockOrigin;  // its z is the Z of the stock's top face
  double safeZ = 0;
  Tool tool;
  bool operator==(const ProgramSetup&) const = default;
};

}  // namespace carvolane
