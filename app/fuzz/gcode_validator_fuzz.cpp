// Feeds arbitrary bytes as a program to the machine's own validator, as
// `validate` and loading a job hand it over: imported (the encoding judged)
// and generated, then the restart checkpoints and the firmware option check
// on what it made. A list of issues is an answer; only a crash, a leak,
// undefined behaviour or a hang is a finding.

#include <cstddef>
#include <cstdint>

#include <QByteArrayView>
#include <QString>

#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/job_restart_planner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane::machine;
  const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const bool generated = size > 0 && data[0] % 2 == 1;
  const CncJob job = GcodeValidator::validate(text, generated, QStringLiteral("fuzz.nc"));
  (void)job.isValid();
  (void)JobRestartPlanner::checkpoints(job);
  (void)firmwareOptionIssues(job, ControllerKind::grbl, QStringLiteral("V,15,128"));
  return 0;
}
