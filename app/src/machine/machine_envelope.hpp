#pragma once

// The machine's travel read from GRBL or grblHAL settings, and the check of a
// job's extents against it.

#include "machine/job_models.hpp"

#include <utility>

namespace carvolane::machine {

struct EnvelopeReading {
  std::optional<MachineEnvelope> envelope;
  std::optional<QString> reason;  // set exactly when there is no envelope
};

// `optionText`: the "[OPT:...]" report without its brackets.
EnvelopeReading envelopeFromGrblSettings(const QString& optionText, bool isGrblHal, const QMap<int, double>& settings);

// `workOffset`: machine = work + offset.
BoundsCheckResult evaluateBounds(const MachineEnvelope& envelope, const JobExtents& extents,
                                 const AxisPosition& workOffset);

}  // namespace carvolane::machine
