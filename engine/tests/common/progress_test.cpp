#include "common/cancellation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace carvolane {
namespace {

using Heard = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Reports are sent at most every tenth of a second.
void wait_for_the_next_report() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

// A loop that finishes outside any phase (a step before the phases, slow
// enough to be heard) must neither claim the whole nor silence the phases
// that follow it.
TEST(Progress, OnlyTheReplyIsTheWholeAndAFinishedPhaseLeavesRoomForTheNext) {
  Heard heard;
  {
    ProgressScope scope([&](std::uint64_t done, std::uint64_t total) { heard.emplace_back(done, total); });
    wait_for_the_next_report();
    report_loop_progress(40, 40);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_LT(heard[0].first, heard[0].second) << "only the reply is the whole";
  }
  heard.clear();
  {
    // The same step inside the first of two phases: the second is heard.
    ProgressScope scope([&](std::uint64_t done, std::uint64_t total) { heard.emplace_back(done, total); });
    ProgressPhases phases({1, 9});
    phases.enter(0);
    wait_for_the_next_report();
    report_loop_progress(40, 40);
    phases.enter(1);
    wait_for_the_next_report();
    report_loop_progress(1, 2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, kProgressScale / 10);
    EXPECT_EQ(heard[1].first, kProgressScale / 10 + kProgressScale * 9 / 20);
  }
}

// A loop whose every turn is long asks once a turn: the cancel must be heard
// within a few turns, not after the count of quick calls the clock is spared
// for (64 turns of 5 ms were a third of a second of a core kept).
TEST(Cancellation, ALoopOfLongTurnsHearsTheCancelWithinAFewTurns) {
  struct Case {
    int quick_calls_before;  // as a loop of short turns makes them
    int cancel_at;
    int turns_after_at_most;
  };
  // After quick calls the stride is long until the first long turns shrink it.
  for (const Case c : {Case{0, 10, 3}, Case{0, 40, 3}, Case{100000, 40, 3}, Case{100000, 5, 20}}) {
    SCOPED_TRACE(testing::Message() << c.quick_calls_before << " quick calls, cancel at turn " << c.cancel_at);
    bool wanted = true;
    CancelScope scope([&] { return !wanted; });
    for (int k = 0; k < c.quick_calls_before; ++k) check_cancelled();
    int turns = 0;
    try {
      for (; turns < 200; ++turns) {
        if (turns == c.cancel_at) wanted = false;
        check_cancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } catch (const WorkCancelled&) {
    }
    EXPECT_GE(turns, c.cancel_at);
    EXPECT_LE(turns, c.cancel_at + c.turns_after_at_most) << "turns run after the cancel";
  }
}

}  // namespace
}  // namespace carvolane
