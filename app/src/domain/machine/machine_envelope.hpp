#pragma once

// The machine's travel read from GRBL or grblHAL settings, and the check of a
// job's extents against it.

#include "domain/machine/job_models.hpp"

#include <utility>

namespace carvolane::machine {

struct EnvelopeReading {
  std::optional<MachineEnvelope> envelope;
  std::optional<QString> reason;  // set exactly when there is no envelope
  // Without homing the position is unknown but the travel is not: each
  // axis's travel ($130–$132), when all three were reported.
  std::optional<QMap<MachineAxis, double>> travelSize;
};

// `optionText`: the "[OPT:...]" report without its brackets.
EnvelopeReading envelopeFromGrblSettings(const QString& optionText, bool isGrblHal, const QMap<int, double>& settings);

// The job's size along each axis against the travel, for a machine whose
// position is unknown (homing off): exceeds when the job cannot fit wherever
// it is placed; otherwise unchecked, saying the placement was not checked.
BoundsCheckResult evaluateSize(const QMap<MachineAxis, double>& travel, const JobExtents& extents);

// `workOffset`: machine = work + offset.
BoundsCheckResult evaluateBounds(const MachineEnvelope& envelope, const JobExtents& extents,
                                 const AxisPosition& workOffset);

}  // namespace carvolane::machine
