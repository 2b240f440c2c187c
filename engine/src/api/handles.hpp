#pragma once

// The opaque handles through which the application holds the long-lived
// engine objects: per handle kind a process-wide registry of counted
// references under 64-bit ids. A call borrows a handle (its own reference and
// one count, given back when the call ends) and works under the object's
// access lock, always taken shared; the object's own lock serialises changes.

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "common/result.hpp"
#include "simulation/imported_simulation.hpp"
#include "simulation/session.hpp"

namespace carvolane::api {

// The highest id before the ids wrap around to 1.
inline constexpr std::uint64_t kLastHandleId = 2147483600;

// From one process-wide counter, raised at every handle object creation;
// orders access locks should a call ever borrow several handles.
std::uint64_t next_handle_order();

// What a registry entry and a running call refer to.
template <class T>
struct HandleObject {
  std::shared_mutex access;  // only ever taken shared
  std::shared_ptr<T> object;
  std::uint64_t order = 0;
};

template <class T>
class HandleRegistry {
 public:
  explicit HandleRegistry(std::uint64_t firstId = 1) : next_(firstId) {}

  // Registers the object with count 1 (the application's) and returns its id.
  std::uint64_t register_object(std::shared_ptr<T> object) {
    auto handle = std::make_shared<HandleObject<T>>();
    handle->object = std::move(object);
    handle->order = next_handle_order();
    std::unique_lock lock(lock_);
    // After the wrap-around an id still in use is passed over rather than
    // overwritten: a second registration would orphan the live session.
    for (;;) {
      const std::uint64_t id = next_;
      next_ = id < kLastHandleId ? id + 1 : 1;
      if (entries_.try_emplace(id, Entry{std::move(handle), 1}).second) return id;
    }
  }

  // One more count; false for an unknown id or a count at its limit.
  bool retain(std::uint64_t id) {
    std::unique_lock lock(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.count == INT32_MAX) return false;
    ++it->second.count;
    return true;
  }

  // One count less; at 0 the entry goes, and the registry's reference is
  // dropped after the lock is released. False for an unknown id.
  bool release(std::uint64_t id) {
    std::shared_ptr<HandleObject<T>> dropped;
    {
      std::unique_lock lock(lock_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return false;
      if (--it->second.count <= 0) {
        dropped = std::move(it->second.handle);
        entries_.erase(it);
      }
    }
    return true;
  }

  // The registered handle object, or null.
  std::shared_ptr<HandleObject<T>> find(std::uint64_t id) const {
    std::shared_lock lock(lock_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.handle;
  }

  // Where the next id search starts; lets tests reach the wrap-around.
  void set_next_id(std::uint64_t id) {
    std::unique_lock lock(lock_);
    next_ = id;
  }

  // Count of a registered id, 0 when unknown.
  std::int32_t count(std::uint64_t id) const {
    std::shared_lock lock(lock_);
    auto it = entries_.find(id);
    return it == entries_.end() ? 0 : it->second.count;
  }

 private:
  struct Entry {
    std::shared_ptr<HandleObject<T>> handle;
    std::int32_t count = 0;
  };
  mutable std::shared_mutex lock_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_;
};

// A call's hold on a handle: its own reference and the count the application
// retained for the call, given back (one release) when the hold ends.
template <class T>
class Borrowed {
 public:
  Borrowed(HandleRegistry<T>& registry, std::uint64_t id, std::shared_ptr<HandleObject<T>> handle)
      : registry_(&registry), id_(id), handle_(std::move(handle)) {}
  Borrowed(Borrowed&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), id_(other.id_), handle_(std::move(other.handle_)) {}
  Borrowed& operator=(Borrowed&&) = delete;
  Borrowed(const Borrowed&) = delete;
  ~Borrowed() {
    handle_.reset();
    if (registry_) registry_->release(id_);
  }
  HandleObject<T>& handle() const { return *handle_; }
  T& object() const { return *handle_->object; }

 private:
  HandleRegistry<T>* registry_;
  std::uint64_t id_;
  std::shared_ptr<HandleObject<T>> handle_;
};

// Borrows a registered handle for one call.
template <class T>
Result<Borrowed<T>> borrow(HandleRegistry<T>& registry, std::uint64_t id) {
  auto handle = registry.find(id);
  if (!handle) return fail("Unknown session handle");
  return Borrowed<T>(registry, id, std::move(handle));
}

// One call on a handle: borrow it, run fn(object) under the shared access
// lock, then give the count back. fn returns a Result.
template <class T, class F>
auto with_handle(HandleRegistry<T>& registry, std::uint64_t id, F&& fn) -> decltype(fn(std::declval<T&>())) {
  auto borrowed = borrow(registry, id);
  if (!borrowed) return borrowed.failure();
  std::shared_lock access(borrowed->handle().access);
  return fn(borrowed->object());
}

// ---- The two registries, created on first use and never freed ----

HandleRegistry<SimulationSession>& simulation_session_registry();
HandleRegistry<ImportedSimulation>& imported_simulation_registry();

}  // namespace carvolane::api
