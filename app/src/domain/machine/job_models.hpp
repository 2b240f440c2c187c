#pragma once

// A validated job and what is derived from it: its blocks as sent, the issues
// found, its extents, the machine envelope it is checked against and the
// places it can be restarted from. Plain values, made on the validation worker
// and handed to the UI thread whole.

#include "domain/machine/machine_models.hpp"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace carvolane::machine {

enum class ValidationSeverity { warning, error };

struct ValidationIssue {
  ValidationSeverity severity = ValidationSeverity::error;
  QString message;
  std::optional<int> line;  // 1-based source line; none for the whole program
  bool operator==(const ValidationIssue&) const = default;
};

// One block as written to the controller: the normalised text and its LF.
struct CncBlock {
  int sourceLine = 0;
  QByteArray bytes;
  QByteArrayView text() const { return QByteArrayView(bytes).chopped(1); }
  static CncBlock fromText(int sourceLine, const QString& text);
};

struct AxisRange {
  double min = 0;
  double max = 0;
  AxisRange include(double value) const;
  AxisRange unite(const AxisRange& other) const;
  bool operator==(const AxisRange&) const = default;
};

struct JobExtents {
  QMap<MachineAxis, AxisRange> work;
  QMap<MachineAxis, AxisRange> machine;
  std::optional<QString> workCoordinateSystem;
  std::optional<QString> error;  // "Line N: ..." when measuring stopped
};

// The job's blocks live in one buffer, so that a 50 MB program is not a
// million small allocations; each block is an offset into it.
struct CncJob {
  QString name;
  QByteArray text;  // UTF-8, CR LF and CR turned into LF, comments kept
  std::vector<ValidationIssue> issues;
  JobExtents extents;
  // The longest G4 dwell of the program, in seconds.
  double longestDwellSeconds = 0;
  // Words only some firmware builds take (M7 mist, M56 parking override):
  // how often the program uses each, and the first few source lines.
  struct OptionalWordUse {
    int mCode = 0;
    int count = 0;
    std::vector<int> lines;
  };
  std::vector<OptionalWordUse> optionalWords;
  // Where the dashboard's preview stopped reading the program, when it did:
  // GRBL runs the lines after it, but nothing simulated or checked them
  // against the stock, and the job card says so.
  std::optional<QString> previewLimit;

  struct BlockRef {
    qsizetype offset = 0;
    int length = 0;  // with the LF
    int sourceLine = 0;
  };
  QByteArray blockData;
  std::vector<BlockRef> blockRefs;

  qsizetype blockCount() const { return static_cast<qsizetype>(blockRefs.size()); }
  QByteArrayView blockBytes(qsizetype i) const;
  QByteArrayView blockText(qsizetype i) const { return blockBytes(i).chopped(1); }
  int blockSourceLine(qsizetype i) const { return blockRefs[static_cast<std::size_t>(i)].sourceLine; }
  CncBlock block(qsizetype i) const;
  void appendBlock(int sourceLine, QByteArrayView text);

  bool isValid() const;
  int warningCount() const;
};

struct RestartCheckpoint {
  int blockIndex = 0;
  int sourceLine = 0;
  double fraction = 0;
  AxisPosition position;
  double safeZ = 0;
  QStringList preamble;
  bool operator==(const RestartCheckpoint&) const = default;
};

struct MachineEnvelope {
  QMap<MachineAxis, AxisRange> travel;
};

enum class BoundsCheckStatus { within, exceeds, unchecked };
QString valueName(BoundsCheckStatus value);

struct BoundsViolation {
  MachineAxis axis = MachineAxis::x;
  double value = 0;
  AxisRange travel;
  // Without homing only sizes compare: `value` is then the job's extent along
  // the axis and `travel` runs from 0 to the axis's travel.
  bool size = false;
  QString description() const;
};

struct BoundsCheckResult {
  BoundsCheckStatus status = BoundsCheckStatus::unchecked;
  std::vector<BoundsViolation> violations;
  // Why no check was possible; with `exceeds`, what the check could not know.
  std::optional<QString> reason;
  static BoundsCheckResult unchecked(const QString& reason) { return {BoundsCheckStatus::unchecked, {}, reason}; }
};

}  // namespace carvolane::machine
