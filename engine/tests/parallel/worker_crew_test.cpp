#include "parallel/worker_crew.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace carvolane {
namespace {

class CrewSizes : public ::testing::TestWithParam<std::size_t> {};

// Many short runs on one crew, as playback makes them: every item of every
// run exactly once, and each run over before the call returns.
TEST_P(CrewSizes, EveryItemOfEveryRunOnceBeforeTheRunReturns) {
  WorkerCrew crew(GetParam());
  for (std::size_t run = 0; run < 200; ++run) {
    const std::size_t n = run % 13;
    std::vector<std::atomic<int>> hits(n);
    crew.run(n, [&](std::size_t i) {
      if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
      hits[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "run " << run << " item " << i;
  }
}

// Items 3 and 9 fail, 3 slowly so that 9 fails first on a large crew: the
// lowest index is what the run reports, and the crew serves the next run.
TEST_P(CrewSizes, LowestFailingItemIsReportedAndTheCrewCarriesOn) {
  WorkerCrew crew(GetParam());
  const auto f = [](std::size_t i) {
    if (i == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw std::runtime_error("item 3");
    }
    if (i == 9) throw std::runtime_error("item 9");
  };
  try {
    crew.run(20, f);
    FAIL() << "the run did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "item 3");
  }
  std::atomic<int> done{0};
  crew.run(20, [&](std::size_t) { done.fetch_add(1); });
  EXPECT_EQ(done.load(), 20);
}

INSTANTIATE_TEST_SUITE_P(Workers, CrewSizes, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace carvolane
