// Feeds arbitrary bytes as a controller's output to the GRBL protocol parser,
// the way the link hands them over: the stream cut into pieces wherever a
// read happened to end (the cuts vary with the input's last byte), so lines
// arrive whole, in parts and several at once. Each message then goes where
// the machine controller sends it: status snapshots are asked for their
// state, error and alarm lines for their explanation. Every line is also
// given to parseLine as it stands, untrimmed. A line read as text is an
// answer; only a crash, a leak, undefined behaviour or a hang is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

#include <QByteArray>
#include <QString>

#include "domain/machine/controller_codes.hpp"
#include "domain/machine/grbl_protocol_parser.hpp"

namespace {

using namespace carvolane::machine;

void deliver(const GrblMessage& message, ControllerKind kind) {
  std::visit(
      [kind](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, GrblStatus>) {
          (void)m.snapshot.controllerState();
          (void)m.snapshot.subState();
          (void)m.snapshot.isMotionActive();
          (void)m.snapshot.doorPhase();
        } else if constexpr (std::is_same_v<T, GrblError>) {
          (void)parseControllerCode(m.text);
          (void)explainError(m.text);
        } else if constexpr (std::is_same_v<T, GrblAlarm>) {
          (void)explainAlarm(m.text, kind);
        }
      },
      message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  GrblProtocolParser parser;
  std::uint32_t cut = size > 0 ? data[size - 1] : 0;
  const ControllerKind kind = cut % 2 == 0 ? ControllerKind::grbl : ControllerKind::fluidNc;
  for (std::size_t at = 0; at < size;) {
    cut = cut * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + (cut >> 16) % 64);
    for (const GrblMessage& message : parser.add(QByteArray(bytes + at, static_cast<qsizetype>(piece)))) {
      deliver(message, kind);
    }
    (void)parser.takeDiscarded();
    at += piece;
  }
  (void)parser.lastSnapshot();

  GrblProtocolParser lines;
  for (std::size_t at = 0; at < size;) {
    const auto* end = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
    const std::size_t length = end ? static_cast<std::size_t>(end - (bytes + at)) : size - at;
    deliver(lines.parseLine(QString::fromLatin1(bytes + at, static_cast<qsizetype>(length))), kind);
    at += length + 1;
  }
  return 0;
}
