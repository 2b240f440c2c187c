#pragma once

// How the interface functions on sessions hold their handles: a handle
// argument decodes into the call's own reference and count, a session
// function runs under the shared access lock, and a creating function
// registers its session when its reply is built.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/handles.hpp"
#include "api/reply.hpp"
#include "wire/codec.hpp"

namespace carvolane::api {

// Per handle kind: its registry, the size hint its replies carry and the name
// that panic texts use.
template <class T>
struct HandleKind;

template <>
struct HandleKind<SimulationSession> {
  static HandleRegistry<SimulationSession>& registry() { return simulation_session_registry(); }
  static constexpr std::int32_t size_hint = wire::kSimulationSessionSizeHint;
  static constexpr const char* name = "SimulationSession";
};

template <>
struct HandleKind<ImportedSimulation> {
  static HandleRegistry<ImportedSimulation>& registry() { return imported_simulation_registry(); }
  static constexpr std::int32_t size_hint = wire::kImportedSimulationSizeHint;
  static constexpr const char* name = "ImportedSimulation";
};

// A decoded handle argument. Shared rather than moved because the queued
// work must be copyable; the count goes back when the last copy goes, which
// the working step brings about before its reply is posted.
template <class T>
struct HeldHandle {
  std::shared_ptr<Borrowed<T>> borrowed;
};

// Runs fn(object) under the shared access lock, then lets the call's hold go
// before the reply is built. fn returns a Result, a Status or a plain value.
template <class T, class F>
auto run_on_handle(HeldHandle<T> held, F&& fn) {
  auto outcome = [&] {
    std::shared_lock access(held.borrowed->handle().access);
    return fn(held.borrowed->object());
  }();
  held.borrowed.reset();
  return outcome;
}

// The reply of a creating function: on success the new session is registered
// (count 1, the application's) and the reply carries its id and size hint. A
// reply that never reaches the application releases that count again.
template <class T>
Reply created_handle_reply(Result<std::shared_ptr<T>> created) {
  if (!created.ok()) return error_reply(created.error());
  HandleRegistry<T>& registry = HandleKind<T>::registry();
  const std::uint64_t id = registry.register_object(std::move(created.value()));
  try {
    Reply reply = success_reply(wire::HandleReply{id, HandleKind<T>::size_hint});
    reply.undo_if_undelivered = [&registry, id] { registry.release(id); };
    return reply;
  } catch (...) {
    registry.release(id);
    throw;
  }
}

}  // namespace carvolane::api

namespace carvolane::wire {

// A handle argument is the bare id. A correct application never sends one
// that is not registered, so such an id breaks the call as a malformed
// buffer does: a panic while the arguments are read, nothing queued.
template <class T>
struct Codec<api::HeldHandle<T>> {
  static constexpr std::size_t min_size = 8;
  static api::HeldHandle<T> read(WireReader& r) {
    const std::uint64_t id = decode_handle_argument(r);
    auto& registry = api::HandleKind<T>::registry();
    auto handle = registry.find(id);
    if (!handle) {
      throw std::logic_error(std::string("No ") + api::HandleKind<T>::name + " is registered under handle " +
                             std::to_string(id));
    }
    return api::HeldHandle<T>{std::make_shared<api::Borrowed<T>>(registry, id, std::move(handle))};
  }
};

}  // namespace carvolane::wire
