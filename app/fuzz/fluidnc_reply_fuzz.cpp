// Feeds arbitrary bytes as what a FluidNC controller sends over its
// WebSocket: frames (cut at each NUL byte) decoded as text, the web
// interface's own frames set apart as the transport does, the rest parsed as
// the line protocol of a FluidNC controller and each message explained. The
// first frame is also read as the address a user typed. An answer is any
// message or refusal; only a crash, a leak, undefined behaviour or a hang is
// a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

#include <QByteArray>
#include <QString>

#include "domain/machine/controller_codes.hpp"
#include "domain/machine/grbl_protocol_parser.hpp"
#include "domain/machine/transports/fluidnc_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane::machine;
  const char* bytes = reinterpret_cast<const char*>(data);
  GrblProtocolParser parser;
  bool first = true;
  for (std::size_t at = 0; at <= size;) {
    const auto* end = static_cast<const char*>(std::memchr(bytes + at, '\0', size - at));
    const std::size_t length = end ? static_cast<std::size_t>(end - (bytes + at)) : size - at;
    const QString frame = QString::fromUtf8(bytes + at, static_cast<qsizetype>(length));
    if (first) {
      (void)resolveFluidNcAddress(frame);
      first = false;
    }
    if (!isWebUiControlFrame(frame)) {
      for (const GrblMessage& message : parser.add(frame.toUtf8())) {
        std::visit(
            [](const auto& m) {
              using T = std::decay_t<decltype(m)>;
              if constexpr (std::is_same_v<T, GrblStatus>) {
                (void)m.snapshot.controllerState();
                (void)m.snapshot.isMotionActive();
              } else if constexpr (std::is_same_v<T, GrblError>) {
                (void)explainError(m.text);
              } else if constexpr (std::is_same_v<T, GrblAlarm>) {
                (void)explainAlarm(m.text, ControllerKind::fluidNc);
              }
            },
            message);
      }
      (void)parser.takeDiscarded();
    }
    at += length + 1;
  }
  (void)parser.lastSnapshot();
  return 0;
}
