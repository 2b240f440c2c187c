/*
 * Turns a caught exception into display text, preferring a MachineError's own message over what().
 */
#include "machine/machine_transport.hpp"

namespace carvolane::machine {

QString errorText(const std::exception& error) {
  if (const auto* machine = dynamic_cast<const MachineError*>(&error)) return machine->message();
  return QString::fromUtf8(error.what());
}

}  // namespace carvolane::machine
