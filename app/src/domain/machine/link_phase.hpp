#pragma once

// Where the link to a controller stands, and the events that move it. The
// link keeps one phase and changes it only through linkPhaseAfter, so a
// combination that cannot happen (a link both opening and connected, a
// discovery's end closing a link being opened) cannot be written down.

#include "domain/machine/machine_models.hpp"

#include <optional>

namespace carvolane::machine {

enum class LinkPhase {
  closed,       // no link
  discovering,  // listing the serial ports, no link
  opening,      // a transport chosen, its port being opened
  identifying,  // the port is open; the controller has not named itself yet
  // Identifying, and a soft reset was written whose banner is awaited.
  identifyingAfterReset,
  ready,  // the controller named itself: commands may go
  // Ready, and a soft reset was written whose banner is awaited: GRBL drops
  // lines that arrive while it restarts.
  resetting,
  closing,  // the link is being closed on purpose
  failed,   // the connection failed or the link was lost
};

enum class LinkEvent {
  discoveryStarted,
  discoveryEnded,
  connectStarted,
  portOpened,
  // The banner, the version reply or a status report.
  controllerIdentified,
  resetWritten,
  // The controller's banner: it has just started, asked to or not.
  bannerSeen,
  // A reset's banner did not come within its wait.
  resetWaitEnded,
  connectFailed,
  linkLost,
  closeStarted,
  closeEnded,
};

// The phase the event leads to, or none when the event cannot happen in the
// phase (the link then changes nothing).
constexpr std::optional<LinkPhase> linkPhaseAfter(LinkPhase phase, LinkEvent event) {
  using P = LinkPhase;
  using E = LinkEvent;
  const bool identifying = phase == P::identifying || phase == P::identifyingAfterReset;
  const bool connected = phase == P::ready || phase == P::resetting;
  const bool linkUp = phase == P::opening || identifying || connected;
  switch (event) {
    case E::discoveryStarted:
      if (phase == P::closed || phase == P::failed || phase == P::discovering) return P::discovering;
      return std::nullopt;
    case E::discoveryEnded:
      if (phase == P::discovering) return P::closed;
      return std::nullopt;
    case E::connectStarted:
      // A connect begins after the previous link was closed; a newer attempt
      // may take over one still opening.
      if (phase == P::closed || phase == P::opening) return P::opening;
      return std::nullopt;
    case E::portOpened:
      if (phase == P::opening) return P::identifying;
      return std::nullopt;
    case E::controllerIdentified:
      if (phase == P::identifying) return P::ready;
      if (phase == P::identifyingAfterReset) return P::resetting;
      return std::nullopt;
    case E::resetWritten:
      if (identifying) return P::identifyingAfterReset;
      if (connected) return P::resetting;
      return std::nullopt;
    case E::bannerSeen:
      if (identifying) return P::identifying;
      if (connected) return P::ready;
      return std::nullopt;
    case E::resetWaitEnded:
      if (phase == P::identifyingAfterReset) return P::identifying;
      if (phase == P::resetting) return P::ready;
      return std::nullopt;
    case E::connectFailed:
      // A typed path that is no device fails before any link is made; a
      // network link's last step, asking for its file store, comes after the
      // controller named itself.
      if (phase == P::closing) return std::nullopt;
      return P::failed;
    case E::linkLost:
      if (linkUp) return P::failed;
      return std::nullopt;
    case E::closeStarted:
      if (phase == P::closed) return std::nullopt;
      return P::closing;
    case E::closeEnded:
      if (phase == P::closing) return P::closed;
      return std::nullopt;
  }
  return std::nullopt;
}

constexpr MachineConnectionState connectionStateOf(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::closed: return MachineConnectionState::disconnected;
    case LinkPhase::discovering: return MachineConnectionState::discovering;
    case LinkPhase::opening:
    case LinkPhase::identifying:
    case LinkPhase::identifyingAfterReset: return MachineConnectionState::connecting;
    case LinkPhase::ready:
    case LinkPhase::resetting: return MachineConnectionState::connected;
    case LinkPhase::closing: return MachineConnectionState::disconnecting;
    case LinkPhase::failed: return MachineConnectionState::error;
  }
  return MachineConnectionState::error;
}

}  // namespace carvolane::machine
