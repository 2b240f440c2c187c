#include "machine/machine_transport.hpp"

namespace carvolane::machine {

QString errorText(const std::exception& error) {
  if (const auto* machine = dynamic_cast<const MachineError*>(&error)) return machine->message();
  return QString::fromUtf8(error.what());
}

QString failureText(const std::exception& error) {
  if (const auto* state = dynamic_cast<const MachineStateError*>(&error))
    return QStringLiteral("Bad state: ") + state->message();
  return errorText(error);
}

}  // namespace carvolane::machine
