#pragma once

// The object wiring: the long-lived objects of the running application,
// reachable by type from every screen (`wiring.get<DocumentController>()`).
// An object is either provided (owned elsewhere, here only to be found) or
// made on its first lookup and then owned here until the wiring goes, in
// reverse order of making. A type that was never provided is absent: get()
// gives nullptr and the screen shows what it can without it.

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace carvolane::app {

class AppWiring {
 public:
  AppWiring() = default;
  ~AppWiring() { clear(); }
  AppWiring(const AppWiring&) = delete;
  AppWiring& operator=(const AppWiring&) = delete;

  // Found by type, owned by someone else who keeps it alive longer.
  template <class T>
  void provide(T* object) {
    Entry& entry = entries_[key<T>()];
    entry.object = object;
    entry.make = nullptr;
  }

  // Made already and owned by the wiring from now on.
  template <class T>
  void provideOwned(std::unique_ptr<T> object) {
    Entry& entry = entries_[key<T>()];
    entry.object = object.get();
    entry.make = nullptr;
    if (object) owned_.push_back(std::shared_ptr<void>(std::move(object)));
  }

  // Made by `make` on the first get<T>() and owned by the wiring.
  template <class T>
  void provideOnFirstLookup(std::function<std::unique_ptr<T>()> make) {
    Entry& entry = entries_[key<T>()];
    entry.object = nullptr;
    entry.make = [this, make = std::move(make)]() -> void* {
      std::unique_ptr<T> made = make();
      T* raw = made.get();
      if (raw != nullptr) {
        // shared_ptr<void> keeps T's deleter, so T may stay incomplete here.
        owned_.push_back(std::shared_ptr<void>(std::move(made)));
      }
      return raw;
    };
  }

  // The object, made now when it is made on first lookup; nullptr when absent.
  template <class T>
  T* get() {
    auto found = entries_.find(key<T>());
    if (found == entries_.end()) return nullptr;
    Entry& entry = found->second;
    if (entry.object == nullptr && entry.make) {
      auto make = std::move(entry.make);
      entry.make = nullptr;
      entry.object = make();
    }
    return static_cast<T*>(entry.object);
  }

  // Without making it.
  template <class T>
  bool isMade() const {
    auto found = entries_.find(key<T>());
    return found != entries_.end() && found->second.object != nullptr;
  }
  template <class T>
  bool isProvided() const {
    return entries_.count(key<T>()) != 0;
  }

  // Releases what the wiring made, newest first.
  void clear() {
    while (!owned_.empty()) owned_.pop_back();
    entries_.clear();
  }

 private:
  // One address per type; works for types that are only declared.
  template <class T>
  static const void* key() {
    static const char tag = 0;
    return &tag;
  }
  struct Entry {
    void* object = nullptr;
    std::function<void*()> make;
  };
  std::unordered_map<const void*, Entry> entries_;
  std::vector<std::shared_ptr<void>> owned_;
};

}  // namespace carvolane::app
