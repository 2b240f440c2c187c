// The call courses behind the exports, with functions of the test's own, for
// what the real table cannot show: a broken invariant inside a function.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/call_handler.hpp"
#include "api/panic_guard.hpp"
#include "common/result.hpp"

namespace carvolane::api {
namespace {

std::string panic_text_of(const Reply& reply) {
  EXPECT_FALSE(reply.bytes.empty());
  if (reply.bytes.empty() || reply.bytes[0] != 3) return "<not a panic reply>";
  return wire::decode_exact<std::string>(reply.bytes.data() + 1, reply.bytes.size() - 1);
}

Work breaks_an_invariant(wire::WireReader& r) {
  return prepare_call<double>(r, [](double value) -> Reply {
    CARVOLANE_INVARIANT(value < 0);
    return success_reply(value);
  });
}

Work throws_a_number(wire::WireReader& r) {
  return prepare_call(r, []() -> Reply { throw 42; });
}

const FunctionEntry kInvariant{900, "breaks_an_invariant", CallMode::sync, &breaks_an_invariant};
const FunctionEntry kNumber{901, "throws_a_number", CallMode::sync, &throws_a_number};

ArgumentBuffer buffer_of(double value) {
  const auto bytes = wire::encode_to_bytes(value);
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return ArgumentBuffer{data, 8, 8};
}

// Before init_app no stack is stored, so the text is the exception's alone;
// afterwards the stack follows it directly. One test: init is per process.
TEST(CallHandler, BrokenInvariantFailsOnlyThatCall) {
  const std::string before = panic_text_of(call_sync(&kInvariant, 900, buffer_of(1.0)));
  EXPECT_EQ(before.rfind("invariant broken: value < 0", 0), 0u) << before;
  EXPECT_EQ(before.find("stack backtrace"), std::string::npos);

  // The same function still answers when its invariant holds.
  EXPECT_EQ(call_sync(&kInvariant, 900, buffer_of(-1.0)).bytes, success_reply(-1.0).bytes);

  init_panic_stacks();
  init_panic_stacks();  // a second run changes nothing
  const std::string after = panic_text_of(call_sync(&kInvariant, 900, buffer_of(2.0)));
  EXPECT_EQ(after.rfind("invariant broken: value < 0", 0), 0u) << after;
  EXPECT_NE(after.find(")\nstack backtrace:\n  0: "), std::string::npos) << after;

  // The stack was taken by that reply; a panic that stores none has none.
  const std::string number = panic_text_of(call_sync(&kNumber, 901, ArgumentBuffer{}));
  EXPECT_EQ(number, "panic payload is not text");
}

TEST(CallHandler, AsynchronousInvariantPanicIsPostedOnce) {
  static std::atomic<int> posts{0};
  static std::atomic<int> panics{0};
  set_post([](std::int64_t, std::uint8_t* bytes, std::int32_t) {
    if (bytes[0] == 3) panics.fetch_add(1);
    posts.fetch_add(1);
    std::free(bytes);
    return true;
  });
  const FunctionEntry async_invariant{900, "breaks_an_invariant", CallMode::async, &breaks_an_invariant};
  call_async(&async_invariant, 900, 1, buffer_of(1.0));
  call_async(&async_invariant, 900, 2, buffer_of(-1.0));
  for (int i = 0; i < 2000 && posts.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(posts.load(), 2);
  EXPECT_EQ(panics.load(), 1);
  set_post(nullptr);
}

TEST(WorkerPool, RunsJobsOldestFirstAndSurvivesThrowingJobs) {
  std::mutex m;
  std::vector<int> order;
  ::testing::internal::CaptureStdout();
  {
    WorkerPool pool(1);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(pool.submit([&, i] {
        if (i == 2) throw std::runtime_error("job failed");
        std::lock_guard lock(m);
        order.push_back(i);
      }));
    }
    // The destructor finishes the queued jobs and joins.
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Engine worker: a job failed outside its guard\n");
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
}

}  // namespace
}  // namespace carvolane::api
