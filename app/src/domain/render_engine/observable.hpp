#pragma once

// A listener list for the render engine's observable objects (camera, layer
// mesh caches, scene revision counters). Listeners run synchronously inside the
// changing call, on the user-interface thread.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace carvolane::render {

class Observable {
 public:
  using ListenerId = std::uint64_t;

  ListenerId addListener(std::function<void()> listener) {
    const ListenerId id = ++lastId_;
    listeners_.push_back({id, std::move(listener)});
    return id;
  }
  void removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void clearListeners() { listeners_.clear(); }
  std::size_t listenerCount() const { return listeners_.size(); }

 protected:
  void notifyListeners() {
    // A listener may add or remove listeners; run over a snapshot.
    const auto snapshot = listeners_;
    for (const Entry& e : snapshot) e.fn();
  }

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> fn;
  };
  std::vector<Entry> listeners_;
  ListenerId lastId_ = 0;
};

// An integer that notifies its listeners whenever it is advanced.
class ObservableCounter : public Observable {
 public:
  std::int64_t value() const { return value_; }
  void increment() {
    ++value_;
    notifyListeners();
  }
  void dispose() { clearListeners(); }

 private:
  std::int64_t value_ = 0;
};

}  // namespace carvolane::render
