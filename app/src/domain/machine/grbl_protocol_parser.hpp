#pragma once

// Turns the byte stream of a GRBL-family controller into typed messages. Holds
// the last status so that a field a report leaves out keeps its last value.

#include "domain/machine/machine_models.hpp"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace carvolane::machine {

struct GrblAcknowledgement {
  bool operator==(const GrblAcknowledgement&) const = default;
};
struct GrblError {
  QString text;
};
struct GrblAlarm {
  QString text;
};
struct GrblStatus {
  MachineSnapshot snapshot;
  bool hasOverrides = false;
  bool hasAccessories = false;
  std::optional<int> plannerBlocksAvailable;
  std::optional<int> receiveBytesAvailable;
  bool hasWorkOffset = false;
  // FluidNC's progress of a file it runs from its own storage.
  bool hasSdProgress = false;
};
struct GrblModalState {
  QString text;
  SpindleState spindleState = SpindleState::off;
  bool floodCoolant = false;
  bool mistCoolant = false;
};
struct GrblText {
  QString text;
};
// Bytes that are no message: the rest of a report whose end was lost, or noise
// in front of a reply that the line still carried.
struct GrblGarbled {
  QString text;
};

using GrblMessage =
    std::variant<GrblAcknowledgement, GrblError, GrblAlarm, GrblStatus, GrblModalState, GrblText, GrblGarbled>;

class GrblProtocolParser {
 public:
  // A line longer than this is cut here; noise at a wrong line speed would
  // otherwise grow the partial line without end.
  static constexpr int kMaxPartialLine = 4096;

  std::vector<GrblMessage> add(const QByteArray& chunk);
  GrblMessage parseLine(const QString& line);
  void setAccessoryState(bool flood, bool mist, SpindleState spindle);
  void reset();

  const MachineSnapshot& lastSnapshot() const { return lastSnapshot_; }
  const QString& buffer() const { return buffer_; }

  // Bytes cut off overlong lines since the last call, and how many lines were cut.
  struct Discarded {
    qint64 bytes = 0;
    int lines = 0;
  };
  Discarded takeDiscarded();

 private:
  MachineSnapshot parseStatus(const QString& line) const;
  // A line that two messages, or a broken one and a whole one, were merged
  // into, taken apart where the protocol allows telling them apart.
  void splitMerged(const QString& line, std::vector<GrblMessage>& out);

  QString buffer_;
  bool dropping_ = false;  // the current line was cut; skip until its end
  Discarded discarded_;
  MachineSnapshot lastSnapshot_ = defaultSnapshot();
};

}  // namespace carvolane::machine
