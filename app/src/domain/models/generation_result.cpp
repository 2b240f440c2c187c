/*
 * Measures a toolpath's cut length, rapid travel, hops and time, from generated moves or from an
 * opened program's motions, and words the note for a program too big to reopen. Both measurements
 * feed one tally motion by motion, in program order, because whether a rapid counts as a hop
 * depends on what ran before it. Generated moves are timed one at a time; an opened program's
 * motions pass zero minutes and its total duration is added once, so no time counts twice.
 */
#include "domain/models/generation_result.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "common/number_text.hpp"
#include "domain/machine/gcode_validator.hpp"

namespace carvolane::app {

namespace {

constexpr double kRapidRateMmPerMin = 2500.0;
constexpr double kNegligible = 1e-9;
// A rapid run shorter than this in XY repositions nothing.
constexpr double kHopTravel = 1e-6;
// The writer's own tolerance for retracting before a rapid.
constexpr double kRetractTolerance = 0.0001;

double length3(const ProgramPoint& a, const ProgramPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class FigureTally {
 public:
  void addMinutes(double minutes) { out_.estTimeMins += minutes; }

  void rapid(const ProgramPoint& from, const ProgramPoint& to, double minutes) {
    const double travel = std::hypot(to.x - from.x, to.y - from.y);
    out_.totalRapidLength += travel;
    // A run of rapids counts once, at its first rapid with XY travel: a retract, a traverse and a
    // second traverse make one hop, and a lone retract makes none.
    if (travel > kHopTravel && !hopCounted_) {
      ++out_.rapidHops;
      hopCounted_ = true;
    }
    out_.estTimeMins += minutes;
  }

  void feed(const ProgramPoint& from, const ProgramPoint& to, double minutes) {
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const double low = std::min(from.z, to.z), high = std::max(from.z, to.z);
    if (low < 0 && (std::fabs(dx) + std::fabs(dy) > kNegligible || dz < 0)) {
      // A move crossing Z 0 counts only its part below: from Z 2 to Z -3 that is 3 / 5 = 0.6 of
      // its length. A level move below zero takes the first branch, so dz is not zero in the
      // division.
      const double fraction = high <= 0 ? 1.0 : std::clamp(-low / std::fabs(dz), 0.0, 1.0);
      out_.totalCutLength += fraction * length3(from, to);
    }
    out_.estTimeMins += minutes;
    hopCounted_ = false;
  }

  const ToolpathMetrics& result() const { return out_; }

 private:
  ToolpathMetrics out_;
  bool hopCounted_ = false;  // the current run of rapids already counted
};

}  // namespace

ToolpathMetrics ToolpathMetrics::calculate(const std::vector<Move>& moves, double safeZ, double spindleDelaySeconds) {
  if (moves.empty()) return {};
  FigureTally tally;
  tally.addMinutes(std::max(0.0, spindleDelaySeconds) / 60.0);
  ProgramPoint at{0, 0, safeZ};
  auto rapidTo = [&](const ProgramPoint& to) {
    tally.rapid(at, to, length3(at, to) / kRapidRateMmPerMin);
    at = to;
  };
  for (const Move& move : moves) {
    if (move.is_rapid()) {
      // The rapid's own Z is not used. After a cut at Z -2 with safe Z 5, a rapid 10 mm away
      // becomes 7 mm up, then 10 mm across at Z 5.
      if (std::fabs(at.z - safeZ) > kRetractTolerance) rapidTo({at.x, at.y, safeZ});
      rapidTo({move.x, move.y, at.z});
      continue;
    }
    const ProgramPoint to{move.x, move.y, move.z};
    const double length = length3(at, to);
    // A move of no length takes no time, and its feed is not divided by.
    tally.feed(at, to, length > kNegligible ? length / move.feed : 0.0);
    at = to;
  }
  rapidTo({at.x, at.y, safeZ});  // the program always ends with a retract
  return tally.result();
}

ToolpathMetrics ToolpathMetrics::fromProgram(const ImportedProgram& program) {
  FigureTally tally;
  for (const ProgramMotion& motion : program.motions) {
    if (motion.kind == ProgramMotionKind::rapid) tally.rapid(motion.from, motion.to, 0);
    if (motion.kind == ProgramMotionKind::feed) tally.feed(motion.from, motion.to, 0);
  }
  // The interpreter's total: the same costing, dwells included.
  tally.addMinutes(program.totalDuration / 60.0);
  return tally.result();
}

const std::vector<ReliefOperation>& GenerationResult::operationList() const {
  // Static, so the returned reference stays valid when there is no list.
  static const std::vector<ReliefOperation> kNone;
  return operations ? *operations : kNone;
}

std::optional<JobNote> writtenProgramNote(std::string_view gcode) {
  using machine::GcodeValidator;
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(gcode.begin(), gcode.end(), '\n'));
  // A last line without a newline still counts: "G0\nG1" and "G0\nG1\n" are both 2 lines, and
  // empty text is 0.
  if (!gcode.empty() && gcode.back() != '\n') ++lines;
  const bool tooLarge = gcode.size() > static_cast<std::size_t>(GcodeValidator::kMaxProgramBytes);
  const bool tooLong = lines > static_cast<std::uint64_t>(GcodeValidator::kMaxProgramLines);
  if (!tooLarge && !tooLong) return std::nullopt;
  const double megabytes = static_cast<double>(gcode.size()) / (1024.0 * 1024.0);
  JobNote note;
  // A count of millions is read at a glance only with its thousands marked.
  const auto grouped = [](std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right so that an inserted comma does not shift the places still to come:
    // 1234567 becomes 1234,567, then 1,234,567. The index is signed so that one or two digits
    // start below zero and skip the loop.
    for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
      digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
  };
  note.message = "The program is " + text::fixed(megabytes, 1) + " MB in " + grouped(lines) +
                 (lines == 1 ? " line" : " lines") + ": a program of more than 50 MB or " +
                 grouped(static_cast<std::uint64_t>(GcodeValidator::kMaxProgramLines)) +
                 " lines cannot be opened again or sent from the machine screen. Save it for another sender, or cut "
                 "the design in several jobs.";
  return note;
}

double GenerationResult::rapidDistanceSaved() const {
  const double saved = baselineRapidLength - metrics.totalRapidLength;
  return saved > 0 ? saved : 0.0;
}

}  // namespace carvolane::app
