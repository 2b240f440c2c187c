/*
 * Keeps one-shot timers in a list and runs them on a clock that moves only in advance(), so tests
 * need no real waiting. The caller must hold the handle from singleShot(), since releasing it
 * cancels the timer.
 */
#pragma once

// Studio timers in virtual time: advance() fires what came due, in order.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "widgets/studio/studio_timers.hpp"

namespace carvolane::app::testing {

class FakeStudioTimers final : public StudioTimers {
 public:
  std::shared_ptr<void> singleShot(int ms, std::function<void()> action) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + ms, std::move(action)});
    entries_.push_back(entry);
    // The handle's release cancels: the entry is kept only weakly.
    return std::shared_ptr<void>(entry.get(), [entry](void*) mutable { entry->cancelled = true; });
  }

  void advance(int ms) {
    const long long until = now_ + ms;
    // Searches afresh on each pass, as an action may add or cancel timers. In advance(200), one
    // that fires at 100 and starts a 50 ms timer sees it fire at 150.
    for (;;) {
      auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        if (a->cancelled != b->cancelled) return !a->cancelled;
        return a->due < b->due;
      });
      if (next == entries_.end() || (*next)->cancelled || (*next)->due > until) break;
      auto entry = *next;
      // Removed before the action runs, since the action may call singleShot() and grow the
      // vector; the local pointer keeps the entry alive.
      entries_.erase(next);
      now_ = entry->due;
      entry->cancelled = true;
      entry->action();
    }
    now_ = until;
    std::erase_if(entries_, [](const auto& e) { return e->cancelled; });
  }

  std::size_t pending() const {
    return std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->cancelled; });
  }
  long long now() const { return now_; }

 private:
  struct Entry {
    long long due;
    std::function<void()> action;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
  long long now_ = 0;
};

}  // namespace carvolane::app::testing
