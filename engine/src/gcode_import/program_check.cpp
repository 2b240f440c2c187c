/*
 * Walks an interpreted program's motions once, in program order, and compares each with the stock,
 * safe height and tool of the setup. validate_program_setup runs first because the comparisons
 * need usable heights; when it refuses, its sentence becomes a finding and the motions are not
 * looked at. Spindle and coolant findings come from comparing a motion with the one before it, so
 * the order of the motions matters. Findings gathers the messages, merges repeats and hands over
 * the finished list at the end.
 */
#include "gcode_import/program_check.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "geometry/cutter.hpp"

namespace carvolane {
namespace {

// Slack in mm for height comparisons, so that a depth of 6.0000000001 in 6 mm stock is not
// reported as too deep.
constexpr double kTolerance = 0.000001;
constexpr double kMaxToolDiameter = 10'000.0;

bool positive(double v) { return std::isfinite(v) && v > 0.0; }
bool absent_or_positive(const std::optional<double>& v) { return !v || positive(*v); }

bool cutter_geometry_ok(const Tool& tool) {
  if (!positive(tool.diameter) || tool.diameter > kMaxToolDiameter) return false;
  if (!absent_or_positive(tool.fluteLength) || !absent_or_positive(tool.shaftDiameter) ||
      !absent_or_positive(tool.maxCutDiameter)) {
    return false;
  }
  // The V-bit and chamfer profiles divide by the tangent of half this angle, so both ends of the
  // range, 0 and 180, are excluded.
  if (tool.angle && !(positive(*tool.angle) && *tool.angle < 180.0)) return false;
  // At half the diameter the corner is a full ball; anything larger would give the bull nose a
  // negative flat.
  if (tool.cornerRadius &&
      !(std::isfinite(*tool.cornerRadius) && *tool.cornerRadius >= 0.0 && *tool.cornerRadius <= tool.diameter / 2.0)) {
    return false;
  }
  if (tool.flatDiameter &&
      !(std::isfinite(*tool.flatDiameter) && *tool.flatDiameter >= 0.0 && *tool.flatDiameter <= tool.diameter)) {
    return false;
  }
  return true;
}

// Thousands grouped with commas, as the rest of the program's figures read.
std::string grouped_count(std::size_t n) {
  std::string digits = std::to_string(n);
  // For 1234567 the commas go in at 4 and then at 1, giving 1,234,567. The index is signed because
  // a number of one or two digits starts below zero and must skip the loop.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return digits;
}

class Findings {
 public:
  // A program that repeats one fault on thousands of motions (cutting with
  // the spindle never started) yields one finding for it at its first line,
  // saying on how many lines it occurs and naming the first few; the list
  // stays bounded and readable.
  void add(std::uint32_t line, const char* message) {
    for (Row& row : rows_) {
      // Repeats are matched by message text, so the wording of a finding is also its key. Rows
      // made by always() are never merged into.
      if (row.repeats && row.finding.message == message) {
        if (row.lines.size() < kNamedLines) row.lines.push_back(line);
        ++row.count;
        return;
      }
    }
    // At the limit new messages are dropped, while repeats of messages already listed are still
    // counted above.
    if (rows_.size() < kMaxProgramFindings)
      rows_.push_back(Row{ProgramDiagnostic{line, message, true}, {line}, 1, true});
  }
  // Skips both the merging and the limit, so the closing findings appear even when the list is
  // full.
  void always(std::uint32_t line, std::string message) {
    rows_.push_back(Row{ProgramDiagnostic{line, std::move(message), true}, {line}, 1, false});
  }
  std::vector<ProgramDiagnostic> take() {
    std::vector<ProgramDiagnostic> list;
    list.reserve(rows_.size());
    for (Row& row : rows_) {
      if (row.count > 1) {
        std::string& text = row.finding.message;
        text += " (on " + grouped_count(row.count) + " lines: ";
        for (std::size_t i = 0; i < row.lines.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(row.lines[i]);
        text += row.count > row.lines.size() ? " \u2026)" : ")";
      }
      list.push_back(std::move(row.finding));
    }
    rows_.clear();
    return list;
  }

 private:
  static constexpr std::size_t kNamedLines = 3;
  struct Row {
    ProgramDiagnostic finding;
    // Holds at most kNamedLines entries; count goes on past that.
    std::vector<std::uint32_t> lines;
    std::size_t count = 1;
    bool repeats = true;  // motion findings gather; the closing ones stand alone
  };
  std::vector<Row> rows_;
};

}  // namespace

Status validate_program_setup(const ProgramSetup& setup) {
  const ProgramPoint& o = setup.stockOrigin;
  // The origin's z is the stock top and must lie strictly below safe Z. The finite checks matter
  // because a NaN would make the later height comparisons false and hide findings.
  const bool stock_ok = positive(setup.stockWidth) && positive(setup.stockHeight) && positive(setup.stockThickness) &&
                        std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z) && std::isfinite(setup.safeZ) &&
                        o.z < setup.safeZ;
  if (!stock_ok) return fail("Stock dimensions must be positive and safe Z must be above stock top.");
  if (!cutter_geometry_ok(setup.tool)) {
    return fail("Invalid cutter geometry: check diameter, angle, radius and flute length.");
  }
  // Only the refusal matters here (a tapered ball nose without its tip values);
  // the simulation builds its own cutter.
  if (auto cutter = build_cutter(setup.tool); !cutter) return cutter.failure();
  return ok_status();
}

std::vector<ProgramDiagnostic> check_imported_program(const ImportedProgram& program, const ProgramSetup& setup) {
  Findings findings;
  // Added before the setup check, so an invalid program is reported even when the setup is refused
  // too.
  if (!program.valid) findings.always(0, "The program has unresolved or unsupported instructions.");
  if (auto st = validate_program_setup(setup); !st) {
    findings.add(0, st.error().c_str());
    return findings.take();
  }
  const std::optional<double>& flute = setup.tool.fluteLength;
  if (!flute) findings.add(0, "Set the installed cutter's flute length before machine handoff.");

  // Lowered by the tolerance so that a motion at safe Z still counts as high enough after
  // rounding: a safe Z of 5 is tested as 4.999999.
  const double safe = setup.safeZ - kTolerance;
  const double top = setup.stockOrigin.z;
  // The machine is taken to begin with spindle and coolant off, so a first motion that already has
  // them on is judged as a start.
  double previous_spindle = 0.0;
  bool previous_coolant = false;
  bool cutting = false;
  for (const ProgramMotion& m : program.motions) {
    const double zmin = std::min(m.from.z, m.to.z);
    // A change of spindle or coolant is judged at the height where the motion begins, not where it
    // ends.
    const bool below_safe = m.from.z < safe;
    if (previous_spindle == 0.0 && m.spindleSpeed > 0.0 && below_safe) {
      findings.add(m.line, "Spindle starts before reaching the configured safe Z.");
    }
    if (previous_spindle > 0.0 && m.spindleSpeed == 0.0 && below_safe) {
      findings.add(m.line, "Spindle stops before retracting to safe Z.");
    }
    if (previous_coolant && !m.coolantOn && below_safe) {
      findings.add(m.line, "Coolant stops before retracting to safe Z.");
    }
    if (!previous_coolant && m.coolantOn && below_safe) {
      findings.add(m.line, "Coolant starts before reaching safe Z.");
    }
    // The lower end decides, so a plunge, a ramp and a retract out of the stock all count as
    // cutting.
    if (m.kind == ProgramMotionKind::feed && zmin < top) {
      if (m.spindleSpeed <= 0.0) findings.add(m.line, "Cutting motion occurs with the spindle stopped.");
      // With the top at 0 and the lower end at -6.5 the depth is 6.5, which exceeds 6 mm stock.
      const double depth = top - zmin;
      if (depth > setup.stockThickness + kTolerance) findings.add(m.line, "Cut exceeds stock thickness.");
      cutting = true;
      if (flute && depth > *flute + kTolerance) findings.add(m.line, "Cut exceeds cutter flute length.");
    }
    if (m.kind == ProgramMotionKind::rapid) {
      const bool moves_xy = m.from.x != m.to.x || m.from.y != m.to.y;
      // A purely vertical rapid may run below safe Z; one that also moves sideways may not have
      // either end there.
      if (moves_xy && zmin < safe) findings.add(m.line, "XY rapid travels below configured safe Z.");
      // Only descending rapids count, so a rapid retract from inside the stock is not reported
      // here.
      if (m.to.z < m.from.z && m.to.z < top - kTolerance) {
        findings.add(m.line, "Rapid enters stock below its top surface.");
      }
    }
    previous_spindle = m.spindleSpeed;
    previous_coolant = m.coolantOn;
  }

  if (!cutting) findings.always(0, "No cutting motion intersects the stock depth.");
  // back() needs at least one motion; an empty program has already received the finding above.
  if (!program.motions.empty()) {
    const ProgramMotion& last = program.motions.back();
    if (last.to.z < safe) findings.always(last.line, "Program ends below configured safe Z.");
    if (last.spindleSpeed > 0.0) findings.always(last.line, "Program ends with the spindle running.");
  }
  return findings.take();
}

std::vector<ProgramDiagnostic> validate_imported_program(const ImportedProgram& program, const ProgramSetup& setup) {
  return check_imported_program(program, setup);
}

}  // namespace carvolane
