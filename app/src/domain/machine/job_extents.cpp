/*
 * Follows a job block by block and grows the ranges its moves reach, in work coordinates and, for
 * G53 moves, in machine coordinates. Each block first updates the modal state, then its axis words
 * become targets, and arcs add the points where they bulge past their ends. The position carried
 * between blocks is what incremental moves and arcs start from, so blocks must be fed in program
 * order. The first block that cannot be measured records an error and ends the walk.
 */
#include "domain/machine/job_extents.hpp"

#include "domain/machine/gcode_modal_state.hpp"
#include "domain/machine/gcode_words.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <set>

namespace carvolane::machine {
namespace {

constexpr std::array<MachineAxis, 3> kAxes{MachineAxis::x, MachineAxis::y, MachineAxis::z};

char letterOf(MachineAxis axis) { return axis == MachineAxis::x ? 'X' : axis == MachineAxis::y ? 'Y' : 'Z'; }
int indexOf(MachineAxis axis) { return static_cast<int>(axis); }

struct Point2 {
  double a = 0;
  double b = 0;
};

// Brings an angle into 0 up to, but not including, a full turn: -90 degrees becomes 270. A tiny
// negative angle can round up to exactly one turn when it is added, hence the last check.
double reduceTurn(double angle) {
  const double turn = 2 * std::numbers::pi;
  double r = std::fmod(angle, turn);
  if (r < 0) r += turn;
  if (r >= turn) r = 0;
  return r;
}

// The offset letter that goes with each axis of a plane.
char offsetLetter(MachineAxis axis) { return axis == MachineAxis::x ? 'I' : axis == MachineAxis::y ? 'J' : 'K'; }

// An R word takes precedence over the offsets, which count from the start point. With R, the
// centre lies on the chord's perpendicular bisector: clockwise from (0,0) to (5,5) with R5 gives h
// = 50, k = -1 and centre (5,0); R-5 flips k, giving (0,5) and the longer arc.
std::optional<Point2> arcCenter(bool clockwise, Point2 end, MachineAxis first, MachineAxis second, Point2 start,
                                const std::vector<GcodeWord>& words, double scale) {
  const std::optional<double> r = lastValue(words, 'R');
  if (!r) {
    const double o1 = lastValue(words, offsetLetter(first)).value_or(0) * scale;
    const double o2 = lastValue(words, offsetLetter(second)).value_or(0) * scale;
    if (o1 == 0 && o2 == 0) return std::nullopt;
    return Point2{start.a + o1, start.b + o2};
  }
  const double radius = *r * scale;
  const double d1 = end.a - start.a;
  const double d2 = end.b - start.b;
  const double chord = std::sqrt(d1 * d1 + d2 * d2);
  // With equal ends, a radius alone fits endless circles, so there is no centre to choose.
  if (chord == 0 || !std::isfinite(chord)) return std::nullopt;
  double h = 4 * radius * radius - d1 * d1 - d2 * d2;
  // A half circle may come out slightly negative through rounding and is accepted as zero below.
  // The negated comparison also rejects NaN.
  if (!(h >= -0.000001)) return std::nullopt;
  if (h < 0) h = 0;
  double k = -std::sqrt(h) / chord;
  if (!clockwise) k = -k;
  if (radius < 0) k = -k;
  return Point2{start.a + (d1 - d2 * k) / 2, start.b + (d2 + d1 * k) / 2};
}

// A circle reaches its largest and smallest coordinates only at the four axis directions, so those
// within the sweep suffice. Clockwise from (0,0) to (10,0) about (5,0) sweeps half a turn and
// yields (5,5), but not (5,-5).
template <class Yield>
void arcExtremes(Point2 c, bool clockwise, Point2 end, Point2 start, Yield yield) {
  const double radius = std::hypot(start.a - c.a, start.b - c.b);
  const double a0 = std::atan2(start.b - c.b, start.a - c.a);
  const double a1 = std::atan2(end.b - c.b, end.a - c.a);
  double sweep = reduceTurn(clockwise ? a0 - a1 : a1 - a0);
  // Ends that coincide mean a full circle, not an arc of no length.
  if (sweep < 5e-7) sweep = 2 * std::numbers::pi;
  for (const double theta : {0.0, std::numbers::pi / 2, std::numbers::pi, 3 * std::numbers::pi / 2}) {
    const double offset = reduceTurn(clockwise ? a0 - theta : theta - a0);
    if (offset <= sweep) yield(Point2{c.a + radius * std::cos(theta), c.b + radius * std::sin(theta)});
  }
}

class Measure {
 public:
  // False once measuring stopped.
  bool block(QByteArrayView text, int sourceLine) {
    scanWords(text, words_);
    line_ = sourceLine;
    std::vector<double> gs;
    for (const GcodeWord& w : words_) {
      if (w.letter == 'G') gs.push_back(w.value);
    }
    const auto has = [&](double g) { return std::find(gs.begin(), gs.end(), g) != gs.end(); };
    // All G words are applied before any coordinate is read, so a mode takes effect wherever it
    // stands in the block.
    for (const double g : gs) {
      if (modal_.apply(g) != GcodeModalState::Group::none) continue;
      if (g == 10 || g == 92 || g == 92.1) {
        return stop(QStringLiteral("the program changes coordinate offsets (G") + normalizedGNumber(g) +
                    QStringLiteral(")."));
      } else if (g >= 54 && g <= 59 && g == std::floor(g)) {
        systems_.insert(static_cast<int>(g));
        if (systems_.size() > 1) return stop(QStringLiteral("the program switches between work coordinate systems."));
        // Earlier moves were measured without a named system, so they cannot be put under the one
        // selected now.
        if (movedBeforeSelecting_)
          return stop(QStringLiteral("the program moves before selecting its coordinate system."));
      }
    }
    std::array<std::optional<double>, 3> given;
    bool any = false;
    for (const MachineAxis axis : kAxes) {
      if (const auto v = lastValue(words_, letterOf(axis))) {
        given[indexOf(axis)] = *v * modal_.scale;
        any = true;
      }
    }
    if (!any) return true;
    if (has(28.1) || has(30.1) || has(4)) return true;
    const bool home = has(28) || has(30);
    // After G80, axis words cause no motion unless G28 or G30 uses them for its intermediate
    // point.
    if (modal_.motion == 80 && !home) return true;
    if (has(53)) {
      for (const MachineAxis axis : kAxes) {
        if (!given[indexOf(axis)]) continue;
        includeIn(extents_.machine, axis, *given[indexOf(axis)]);
        // The distance between machine and work coordinates is not known here, so this axis has no
        // work position until an absolute move sets it again.
        position_[indexOf(axis)].reset();
      }
      return true;
    }
    std::array<std::optional<double>, 3> target;
    for (const MachineAxis axis : kAxes) {
      const auto& v = given[indexOf(axis)];
      if (!v) continue;
      if (modal_.absolute) {
        target[indexOf(axis)] = *v;
      } else {
        if (!position_[indexOf(axis)])
          return stop(QStringLiteral("an incremental move starts from an unknown position."));
        // From X10, an incremental X-2.5 gives the target 7.5.
        target[indexOf(axis)] = *position_[indexOf(axis)] + *v;
      }
    }
    if (systems_.empty()) movedBeforeSelecting_ = true;
    if (!home && modal_.arc()) {
      const auto [firstIndex, secondIndex] = modal_.planeAxes();
      const auto first = static_cast<MachineAxis>(firstIndex);
      const auto second = static_cast<MachineAxis>(secondIndex);
      const auto s1 = position_[indexOf(first)];
      const auto s2 = position_[indexOf(second)];
      if (!s1 || !s2) return stop(QStringLiteral("an arc starts from an unknown position."));
      const Point2 start{*s1, *s2};
      // An axis of the plane that the block leaves out ends where it started.
      const Point2 end{target[indexOf(first)].value_or(*s1), target[indexOf(second)].value_or(*s2)};
      const bool clockwise = modal_.motion == 2;
      const auto center = arcCenter(clockwise, end, first, second, start, words_, modal_.scale);
      if (!center) return stop(QStringLiteral("the arc geometry is invalid."));
      arcExtremes(*center, clockwise, end, start, [&](Point2 p) {
        includeIn(extents_.work, first, p.a);
        includeIn(extents_.work, second, p.b);
      });
    }
    // Adds the end point, including an axis outside an arc's plane. A known start needs no adding,
    // as it was an earlier target.
    for (const MachineAxis axis : kAxes) {
      if (!target[indexOf(axis)]) continue;
      includeIn(extents_.work, axis, *target[indexOf(axis)]);
      position_[indexOf(axis)] = target[indexOf(axis)];
    }
    // Only the intermediate point is measured; where the machine then comes to rest is unknown in
    // work coordinates.
    if (home) position_ = {};
    return true;
  }

  // Moves the result out, so call it once, after the last block. After an error, the ranges
  // gathered so far remain but no coordinate system is named.
  JobExtents finish() {
    if (!extents_.error && systems_.size() == 1) {
      extents_.workCoordinateSystem = QStringLiteral("G%1").arg(*systems_.begin());
    }
    return std::move(extents_);
  }

 private:
  bool stop(const QString& reason) {
    extents_.error = QStringLiteral("Line %1: ").arg(line_) + reason;
    return false;
  }
  static void includeIn(QMap<MachineAxis, AxisRange>& ranges, MachineAxis axis, double value) {
    auto it = ranges.find(axis);
    if (it == ranges.end()) {
      // A range starts at its first value, so zero is not counted unless the job goes there.
      ranges.insert(axis, AxisRange{value, value});
    } else {
      *it = it->include(value);
    }
  }

  std::vector<GcodeWord> words_;
  int line_ = 0;
  // Work position in scaled units; an empty axis is unknown, as all are at the start.
  std::array<std::optional<double>, 3> position_;
  GcodeModalState modal_;
  std::set<int> systems_;
  bool movedBeforeSelecting_ = false;
  JobExtents extents_;
};

}  // namespace

JobExtents JobExtentsCalculator::measure(const CncJob& job) {
  Measure measure;
  for (qsizetype i = 0; i < job.blockCount(); ++i) {
    if (!measure.block(job.blockText(i), job.blockSourceLine(i))) break;
  }
  return measure.finish();
}

}  // namespace carvolane::machine
