/*
 * Keeps a virtual time in now_ and runs timer callbacks only from inside advance(), on the
 * caller's thread. every() and after() both store an entry through add() and hand back a handle.
 * Destroying the handle merely clears the entry's flag, and advance() erases such entries before
 * it picks the next timer.
 */
#include "fake_machine_clock.hpp"

#include <algorithm>

namespace carvolane::machine::testing {
namespace {

class Handle final : public MachineTimer {
 public:
  explicit Handle(std::weak_ptr<bool> alive) : alive_(std::move(alive)) {}
  // The pointer is weak because a fired one-shot may already be erased, or the clock gone, when
  // the handle dies.
  ~Handle() override {
    if (auto a = alive_.lock()) *a = false;
  }

 private:
  std::weak_ptr<bool> alive_;
};

}  // namespace

std::unique_ptr<MachineTimer> FakeMachineClock::add(qint64 delay, qint64 period, std::function<void()> callback) {
  auto entry = std::make_shared<Entry>();
  entry->due = now_ + std::max<qint64>(delay, 0);
  entry->period = period;
  entry->order = nextOrder_++;
  entry->callback = std::move(callback);
  entries_.push_back(entry);
  // The handle flips the entry's flag through an aliasing pointer.
  return std::make_unique<Handle>(std::shared_ptr<bool>(entry, &entry->alive));
}

std::unique_ptr<MachineTimer> FakeMachineClock::every(int periodMs, std::function<void()> tick) {
  // Period 0 marks a one-shot, so a repeating timer gets at least 1 ms.
  return add(periodMs, std::max(periodMs, 1), std::move(tick));
}

std::unique_ptr<MachineTimer> FakeMachineClock::after(int delayMs, std::function<void()> fire) {
  return add(delayMs, 0, std::move(fire));
}

void FakeMachineClock::advance(qint64 ms) {
  const qint64 target = now_ + ms;
  for (;;) {
    std::erase_if(entries_, [](const auto& e) { return !e->alive; });
    std::shared_ptr<Entry> next;
    for (const auto& e : entries_) {
      if (e->due <= target && (!next || e->due < next->due || (e->due == next->due && e->order < next->order))) {
        next = e;
      }
    }
    if (!next) break;
    now_ = std::max(now_, next->due);
    if (next->period == 0) {
      next->alive = false;
    } else {
      // Counting from the due time avoids drift: every(100) under advance(250) fires at 100 and
      // 200 and is next due at 300.
      next->due += next->period;
    }
    auto callback = next->callback;  // the callback may drop its own handle
    callback();
  }
  now_ = target;
}

void FakeMachineClock::advanceInSteps(qint64 ms, qint64 stepMs, const std::function<void()>& between) {
  for (qint64 done = 0; done < ms; done += stepMs) {
    // The last step is cut short: 250 ms in steps of 100 runs as 100, 100 and 50.
    advance(std::min(stepMs, ms - done));
    if (between) between();
  }
}

}  // namespace carvolane::machine::testing
