#pragma once

// The reader of opened G-code programs: a strict subset of G-code turned into
// the motions that the preview draws and the imported-program simulation
// replays. Interpretation stops at the first problem; the motions made before
// it remain. Every size taken from the text is bounded (see the limits below),
// so no program can hang the reader or exhaust memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "types/program.hpp"

namespace carvolane {

// Limits of one interpretation (its size and lines: types/program.hpp).
inline constexpr std::size_t kMaxBlockBytes = 4096;
inline constexpr std::size_t kMaxProgramMotions = 1'000'000;
inline constexpr std::size_t kMaxArcPoints = 100'000;
inline constexpr double kRapidRate = 2500.0;  // mm/min, for durations only

// The whole program to motions, diagnostics, duration and extents. `start` is
// the tool position before the first block; without it the start height is
// guessed from the program (infer_start_height).
ImportedProgram interpret_gcode(std::string_view text, std::optional<ProgramPoint> start);

// The height the tool is assumed to start at: the first positive Z word of the
// first 500 lines (in mm), else 5.
double infer_start_height(std::string_view text);

// The points that replace one G2/G3 arc in the XY plane, Z interpolated; the
// last point is exactly `target`. I, J and R are in mm.
Result<std::vector<ProgramPoint>> arc_motions(const ProgramPoint& from, const ProgramPoint& target,
                                              std::optional<double> i, std::optional<double> j, std::optional<double> r,
                                              bool clockwise);

// Appends a motion, enforcing the motion limit and a finite total duration.
Status push_program_motion(ImportedProgram& program, const ProgramMotion& motion);

// Appends an error diagnostic and marks the program invalid.
void push_program_diagnostic(ImportedProgram& program, std::uint32_t line, std::string message);

}  // namespace carvolane
