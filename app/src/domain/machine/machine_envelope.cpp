/*
 * Turns a controller's numbered settings into a travel range per axis in machine coordinates, then
 * tests a job's extents against it. With homing on, the reading carries an envelope for
 * evaluateBounds, which shifts work extents by the work offset first. With homing off it can carry
 * bare axis lengths for evaluateSize, which compares spans alone. Both checks collect violations
 * for x, y and z rather than stopping at the first.
 */
#include "domain/machine/machine_envelope.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::machine {
namespace {

// Truncates toward zero so the result can be tested bit by bit. The magnitude limit keeps the cast
// within long long, where an out-of-range double would be undefined behaviour.
std::optional<long long> integerSetting(const QMap<int, double>& settings, int number) {
  const auto it = settings.find(number);
  if (it == settings.end() || !std::isfinite(*it) || std::abs(*it) > 1e15) return std::nullopt;
  return static_cast<long long>(*it);
}

double component(const AxisPosition& p, MachineAxis axis) {
  return axis == MachineAxis::x ? p.x : axis == MachineAxis::y ? p.y : p.z;
}

}  // namespace

EnvelopeReading envelopeFromGrblSettings(const QString& optionText, bool isGrblHal, const QMap<int, double>& settings) {
  // Checked first because nothing below converts units.
  if (settings.value(13, 0.0) != 0.0) return {std::nullopt, QStringLiteral("the controller reports in inches.")};
  const auto homing = integerSetting(settings, 22);
  if (!homing || (*homing & 1) == 0) {
    EnvelopeReading reading{
        std::nullopt, QStringLiteral("homing is disabled, so machine positions are not referenced."), std::nullopt};
    QMap<MachineAxis, double> size;
    for (const MachineAxis axis : {MachineAxis::x, MachineAxis::y, MachineAxis::z}) {
      const auto it = settings.find(130 + static_cast<int>(axis));
      // One missing, zero or non-finite length returns the reading without travelSize, so a
      // partial set never gets out.
      if (it == settings.end() || !std::isfinite(*it) || !(std::abs(*it) > 0)) return reading;
      size.insert(axis, std::abs(*it));
    }
    reading.travelSize = size;
    return reading;
  }
  // For grblHAL, $22=9 has both bit 0 (homing on) and bit 3 (forced origin) set. Otherwise the
  // letter is sought only in the text before the first comma.
  const bool forceOrigin =
      isGrblHal ? (*homing & 8) != 0 : optionText.section(QLatin1Char(','), 0, 0).contains(QLatin1Char('Z'));
  const long long invert = integerSetting(settings, 23).value_or(0);
  MachineEnvelope envelope;
  for (const MachineAxis axis : {MachineAxis::x, MachineAxis::y, MachineAxis::z}) {
    const int index = static_cast<int>(axis);
    const auto it = settings.find(130 + index);
    const double travel = it == settings.end() ? 0.0 : std::abs(*it);
    // Written as !(travel > 0) so that NaN is refused along with zero.
    if (it == settings.end() || !(travel > 0) || !std::isfinite(travel)) {
      return {std::nullopt, QStringLiteral("the controller did not report max travel ($130\u2013$132).")};
    }
    // Bit 0 of $23 is x, bit 1 y, bit 2 z. With the origin forced and $23=3, x and y run from 0 to
    // travel while z runs from -travel to 0.
    const bool positive = forceOrigin && ((invert >> index) & 1) != 0;
    envelope.travel.insert(axis, positive ? AxisRange{0.0, travel} : AxisRange{-travel, 0.0});
  }
  return {envelope, std::nullopt};
}

BoundsCheckResult evaluateSize(const QMap<MachineAxis, double>& travel, const JobExtents& extents) {
  BoundsCheckResult result;
  for (const MachineAxis axis : {MachineAxis::x, MachineAxis::y, MachineAxis::z}) {
    // Work and machine (G53) ranges cannot be joined without the offset;
    // each on its own must fit.
    double span = 0;
    if (const auto it = extents.work.find(axis); it != extents.work.end()) span = std::max(span, it->max - it->min);
    if (const auto it = extents.machine.find(axis); it != extents.machine.end())
      span = std::max(span, it->max - it->min);
    const double size = travel.value(axis);
    // The 0.01 slack absorbs rounding: on a 300 axis a span of 300.005 passes and 300.02 does not.
    if (span > size + 0.01) result.violations.push_back({axis, span, AxisRange{0.0, size}, true});
  }
  if (result.violations.empty()) {
    return BoundsCheckResult::unchecked(
        QStringLiteral("homing is disabled, so the machine position is unknown; the job's size fits the travel, but "
                       "where it runs was not checked."));
  }
  result.status = BoundsCheckStatus::exceeds;
  result.reason = QStringLiteral(
      "homing is disabled, so the machine position is unknown; the job is larger than the "
      "travel wherever it starts.");
  return result;
}

BoundsCheckResult evaluateBounds(const MachineEnvelope& envelope, const JobExtents& extents,
                                 const AxisPosition& workOffset) {
  BoundsCheckResult result;
  for (const MachineAxis axis : {MachineAxis::x, MachineAxis::y, MachineAxis::z}) {
    const AxisRange travel = envelope.travel.value(axis);
    std::optional<AxisRange> reach;
    if (const auto it = extents.work.find(axis); it != extents.work.end()) {
      const double offset = component(workOffset, axis);
      // Work 0 to 100 with offset -250 becomes -250 to -150, which fits a travel of -300 to 0.
      reach = AxisRange{it->min + offset, it->max + offset};
    }
    if (const auto it = extents.machine.find(axis); it != extents.machine.end()) {
      reach = reach ? reach->unite(*it) : *it;
    }
    // An axis the job gives no extents for cannot violate anything.
    if (!reach) continue;
    // Both ends are tested separately, so one axis can add two violations.
    if (reach->max > travel.max + 0.01) result.violations.push_back({axis, reach->max, travel});
    if (reach->min < travel.min - 0.01) result.violations.push_back({axis, reach->min, travel});
  }
  result.status = result.violations.empty() ? BoundsCheckStatus::within : BoundsCheckStatus::exceeds;
  return result;
}

}  // namespace carvolane::machine
