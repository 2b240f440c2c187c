// A client of the built library, as the application is: it opens the file
// with dlopen, resolves the entries, checks the hash before any call and
// drives both call entries.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "carvolane_engine.h"
#include "wire/codec.hpp"

namespace {

using namespace carvolane;
using ByteVec = std::vector<std::uint8_t>;

constexpr std::int32_t kGreet = 31;
constexpr std::int32_t kParseSvg = 36;
constexpr std::int32_t kDepthPassOrderDefault = 18;
constexpr std::int32_t kGeneratorSettingsDefault = 25;
constexpr std::int32_t kFinishingEnabled = 28;
constexpr std::int32_t kInitApp = 32;
constexpr std::int32_t kToolDefault = 47;

struct Engine {
  void* handle = nullptr;
  decltype(&engine_interface_hash) interface_hash = nullptr;
  decltype(&engine_buffer_alloc) buffer_alloc = nullptr;
  decltype(&engine_buffer_resize) buffer_resize = nullptr;
  decltype(&engine_reply_free) reply_free = nullptr;
  decltype(&engine_posted_free) posted_free = nullptr;
  decltype(&engine_set_post) set_post = nullptr;
  decltype(&engine_set_shutdown_hook) set_shutdown_hook = nullptr;
  decltype(&engine_call_sync) call_sync = nullptr;
  decltype(&engine_call_async) call_async = nullptr;

  template <class F>
  void resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(slot, nullptr) << name;
  }

  void open() {
    handle = dlopen(CARVOLANE_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    resolve(interface_hash, "engine_interface_hash");
    resolve(buffer_alloc, "engine_buffer_alloc");
    resolve(buffer_resize, "engine_buffer_resize");
    resolve(reply_free, "engine_reply_free");
    resolve(posted_free, "engine_posted_free");
    resolve(set_post, "engine_set_post");
    resolve(set_shutdown_hook, "engine_set_shutdown_hook");
    resolve(call_sync, "engine_call_sync");
    resolve(call_async, "engine_call_async");
    for (const char* name : {"engine_retain_simulation_session", "engine_release_simulation_session",
                             "engine_retain_imported_simulation",
                             "engine_release_imported_simulation"}) {
      ASSERT_NE(dlsym(handle, name), nullptr) << name;
    }
    // The hash comes first, before any call.
    ASSERT_EQ(interface_hash(), -302092887);
  }

  // Copies `args` into an engine buffer of `capacity` bytes (at least the
  // argument size) and reports `length` as the data length.
  std::uint8_t* buffer_with(const ByteVec& args, std::int32_t capacity) {
    std::uint8_t* buffer = buffer_alloc(capacity);
    if (capacity > 0) std::memcpy(buffer, args.data(), std::min<std::size_t>(args.size(), capacity));
    return buffer;
  }

  ByteVec sync(std::int32_t id, const ByteVec& args) {
    const auto size = static_cast<std::int32_t>(args.size());
    return sync_raw(id, args, size, size);
  }
  ByteVec sync_raw(std::int32_t id, const ByteVec& args, std::int32_t capacity, std::int32_t length) {
    EngineReply reply = call_sync(id, buffer_with(args, capacity), capacity, length);
    ByteVec out(reply.ptr, reply.ptr + reply.len);
    reply_free(reply.ptr, reply.len);
    return out;
  }
  void async(std::int32_t id, std::int64_t port, const ByteVec& args) {
    const auto size = static_cast<std::int32_t>(args.size());
    call_async(id, port, buffer_with(args, size), size, size);
  }
};

// ---- The receiving side of posted replies ----

// Never destroyed: engine workers may still be inside receive() at exit.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_arrived = *new std::condition_variable;
std::map<std::int64_t, std::vector<ByteVec>>& g_replies =
    *new std::map<std::int64_t, std::vector<ByteVec>>;
std::atomic<int> g_refused{0};
// Set before the first call; the engine's queue orders it before any post.
std::atomic<decltype(&engine_posted_free)> g_posted_free{nullptr};
constexpr std::int64_t kClosedPort = -7;

bool receive(std::int64_t port, std::uint8_t* bytes, std::int32_t length) {
  std::lock_guard lock(g_mutex);
  if (port == kClosedPort) {
    g_refused.fetch_add(1);
    g_arrived.notify_all();
    return false;
  }
  g_replies[port].emplace_back(bytes, bytes + length);
  g_posted_free.load()(bytes, length);
  g_arrived.notify_all();
  return true;
}

// Waits until `count` ports have a reply (at most 20 s), then a little more
// so that a second reply to any port would show.
std::map<std::int64_t, std::vector<ByteVec>> wait_for_ports(std::size_t count) {
  std::unique_lock lock(g_mutex);
  g_arrived.wait_for(lock, std::chrono::seconds(20), [&] { return g_replies.size() >= count; });
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lock.lock();
  return g_replies;
}

class AbiClient : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.open();
    g_posted_free.store(engine_.posted_free);
    engine_.set_post(&receive);
    std::lock_guard lock(g_mutex);
    g_replies.clear();
  }
  Engine engine_;
};

ByteVec text_args(const std::string& s) { return wire::encode_to_bytes(s); }

std::string panic_text(const ByteVec& reply) {
  EXPECT_FALSE(reply.empty());
  if (reply.empty() || reply[0] != 3) return "<not a panic reply>";
  return wire::decode_exact<std::string>(reply.data() + 1, reply.size() - 1);
}

std::string error_text(const ByteVec& reply) {
  EXPECT_FALSE(reply.empty());
  if (reply.empty() || reply[0] != 1) return "<not an error reply>";
  return wire::decode_exact<std::string>(reply.data() + 1, reply.size() - 1);
}

TEST_F(AbiClient, GreetAnswersSuccessWithTheGreeting) {
  EXPECT_EQ(engine_.sync(kGreet, text_args("abc")), ByteVec({0, 11, 0, 0, 0, 'H', 'e', 'l', 'l',
                                                            'o', ',', ' ', 'a', 'b', 'c', '!'}));
  const ByteVec empty = engine_.sync(kGreet, text_args(""));
  EXPECT_EQ(wire::decode_exact<std::string>(empty.data() + 1, empty.size() - 1), "Hello, !");
}

TEST_F(AbiClient, PreflightReportsTheIssuesOfADefaultJob) {
  ByteVec args = wire::encode_to_bytes(generator_settings_default());
  args.push_back(0);  // no relief definition
  const ByteVec reply = engine_.sync(42, args);
  ASSERT_EQ(reply.at(0), 0);
  const auto report = wire::decode_exact<PreflightReport>(reply.data() + 1, reply.size() - 1);
  // The default tool has no diameter, which blocks generation.
  ASSERT_FALSE(report.issues.empty());
  EXPECT_EQ(report.issues[0].severity, IssueSeverity::blocking);

  // The settings without the relief definition's presence byte are short.
  args.pop_back();
  EXPECT_EQ(panic_text(engine_.sync(42, args)), "failed to fill whole buffer");
}

TEST_F(AbiClient, ParseSvgAnswersTheGeometryOrTheReadersMessage) {
  const auto call = [&](const std::string& text) {
    ByteVec args = wire::encode_to_bytes(text);
    const ByteVec threshold = wire::encode_to_bytes(0.1);
    args.insert(args.end(), threshold.begin(), threshold.end());
    return engine_.sync(kParseSvg, args);
  };
  const ByteVec reply = call(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20">)"
      R"(<path d="M0 0 L5 0 L5 5 Z"/></svg>)");
  ASSERT_EQ(reply.at(0), 0);
  const auto geometry = wire::decode_exact<SvgGeometry>(reply.data() + 1, reply.size() - 1);
  ASSERT_EQ(geometry.paths.size(), 1u);
  EXPECT_TRUE(geometry.paths[0].closed);
  EXPECT_EQ(geometry.width, 10);
  EXPECT_EQ(geometry.height, 20);
  EXPECT_EQ(error_text(call(R"(<svg width="0" height="0"/>)")),
            "Failed to parse SVG: InvalidSize");
}

struct MalformedSync {
  const char* name;
  ByteVec args;
  std::int32_t capacity;
  std::int32_t length;
  std::string text;
};

TEST_F(AbiClient, MalformedBuffersGetPanicRepliesAndTheLibraryStaysUsable) {
  const ByteVec abc = text_args("abc");
  ByteVec huge_count = wire::encode_to_bytes(std::numeric_limits<std::int32_t>::max());
  huge_count.resize(huge_count.size() + 10, 'a');
  const MalformedSync cases[] = {
      {"capacity ends inside the text", abc, 6, 7, "failed to fill whole buffer"},
      {"one trailing byte", abc, 8, 8, "assertion `left == right` failed\n  left: 8\n right: 7"},
      {"data length short of what is read", abc, 7, 5,
       "assertion `left == right` failed\n  left: 5\n right: 7"},
      {"count of 2^31-1 with 10 bytes left", huge_count, 14, 14, "failed to fill whole buffer"},
      {"negative count", wire::encode_to_bytes(std::int32_t{-1}), 4, 4, "capacity overflow"},
      {"invalid UTF-8", ByteVec{1, 0, 0, 0, 0xFF}, 5, 5,
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"empty buffer", {}, 0, 0, "failed to fill whole buffer"},
  };
  for (const MalformedSync& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panic_text(engine_.sync_raw(kGreet, c.args, c.capacity, c.length)), c.text);
  }
  EXPECT_EQ(engine_.sync(kGreet, text_args("ok"))[0], 0);
}

TEST_F(AbiClient, IdsOutsideTheEntrysTableGetPanicRepliesNamingThem) {
  EXPECT_EQ(panic_text(engine_.sync(0, {})), "No synchronous engine function has id 0");
  EXPECT_EQ(panic_text(engine_.sync(52, {})), "No synchronous engine function has id 52");
  EXPECT_EQ(panic_text(engine_.sync(kToolDefault, {})),
            "No synchronous engine function has id 47");

  engine_.async(kGreet, 1, text_args("abc"));
  engine_.async(-3, 2, {});
  const auto replies = wait_for_ports(2);
  ASSERT_EQ(replies.at(1).size(), 1u);
  EXPECT_EQ(panic_text(replies.at(1)[0]), "No asynchronous engine function has id 31");
  EXPECT_EQ(panic_text(replies.at(2)[0]), "No asynchronous engine function has id -3");
}

TEST_F(AbiClient, FunctionsNotBuiltYetAnswerAnErrorNamingThem) {
  EXPECT_EQ(error_text(engine_.sync(43, {})),
            "The engine function preview_relief is not available in this build");
}

TEST_F(AbiClient, DefaultsAnswerThroughTheAsynchronousEntry) {
  for (std::int32_t id : {18, 37, 39, 40, 41, 50}) engine_.async(id, id, {});
  engine_.async(kGeneratorSettingsDefault, 100, {});
  engine_.async(kToolDefault, 101, {});
  engine_.async(kInitApp, 102, {});
  engine_.async(kInitApp, 103, {});
  GeneratorSettings finishing;
  finishing.pocketFinishPass = true;
  engine_.async(kFinishingEnabled, 104, wire::encode_to_bytes(finishing));
  engine_.async(kDepthPassOrderDefault, 105, ByteVec{0});  // no arguments expected

  const auto replies = wait_for_ports(12);
  for (std::int32_t id : {18, 37, 39, 40, 41, 50}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(replies.at(id).at(0), ByteVec({0, 0, 0, 0, 0}));
  }
  const ByteVec& settings = replies.at(100).at(0);
  ASSERT_EQ(settings[0], 0);
  EXPECT_EQ(wire::decode_exact<GeneratorSettings>(settings.data() + 1, settings.size() - 1),
            generator_settings_default());
  const ByteVec& tool = replies.at(101).at(0);
  EXPECT_EQ(wire::decode_exact<Tool>(tool.data() + 1, tool.size() - 1), tool_default());
  EXPECT_EQ(replies.at(102).at(0), ByteVec({0}));
  EXPECT_EQ(replies.at(103).at(0), ByteVec({0}));
  EXPECT_EQ(replies.at(104).at(0), ByteVec({0, 1}));
  EXPECT_EQ(panic_text(replies.at(105).at(0)),
            "assertion `left == right` failed\n  left: 1\n right: 0");
}

TEST_F(AbiClient, EveryAsynchronousCallGetsExactlyOneReply) {
  GeneratorSettings selected;
  selected.selectedPocketIndices = std::vector<std::uint32_t>{1, 2};
  ByteVec settings = wire::encode_to_bytes(selected);
  ByteVec short_settings(settings.begin(), settings.end() - 1);
  ByteVec long_settings = settings;
  long_settings.push_back(0);
  ByteVec bad_tool_type = settings;
  bad_tool_type[4] = 9;

  constexpr int kCalls = 400;
  for (int i = 0; i < kCalls; ++i) {
    switch (i % 6) {
      case 0: engine_.async(kFinishingEnabled, i, settings); break;
      case 1: engine_.async(kFinishingEnabled, i, short_settings); break;
      case 2: engine_.async(kFinishingEnabled, i, long_settings); break;
      case 3: engine_.async(kFinishingEnabled, i, bad_tool_type); break;
      case 4: engine_.async(1000 + i, i, {}); break;
      case 5: engine_.async(17, i, text_args("{}")); break;  // not built yet
    }
  }
  const auto replies = wait_for_ports(kCalls);
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
  for (const auto& [port, list] : replies) {
    SCOPED_TRACE(port);
    ASSERT_EQ(list.size(), 1u);
    const std::uint8_t expected_action = port % 6 == 0 ? 0 : port % 6 == 5 ? 1 : 3;
    EXPECT_EQ(list[0][0], expected_action);
  }
  EXPECT_EQ(panic_text(replies.at(3)[0]),
            "internal error: entered unreachable code: Invalid variant for ToolType: 9");
}

TEST_F(AbiClient, RefusedPostIsFreedWithOneWarningLine) {
  ::testing::internal::CaptureStdout();
  engine_.async(kToolDefault, kClosedPort, {});
  {
    std::unique_lock lock(g_mutex);
    g_arrived.wait_for(lock, std::chrono::seconds(20), [] { return g_refused.load() == 1; });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_refused.load(), 1);
  EXPECT_EQ(out, "Engine reply to port -7 was dropped: the port does not accept it\n");
  // The next call is unaffected.
  engine_.async(kToolDefault, 5, {});
  EXPECT_EQ(wait_for_ports(1).at(5).size(), 1u);
}

// Run alone in its process (one CTest entry per test), so these really are
// the first calls: they race to create the call handler.
TEST_F(AbiClient, ConcurrentFirstCallsShareOneHandler) {
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::atomic<int> greeted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      if (t % 2 == 0) {
        const ByteVec reply = engine_.sync(kGreet, text_args(std::to_string(t)));
        if (!reply.empty() && reply[0] == 0) greeted.fetch_add(1);
      } else {
        engine_.async(kToolDefault, t, {});
      }
    });
  }
  go.store(true);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(greeted.load(), kThreads / 2);
  const auto replies = wait_for_ports(kThreads / 2);
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(kThreads / 2));
  for (const auto& [port, list] : replies) EXPECT_EQ(list.size(), 1u) << port;
}

TEST_F(AbiClient, BuffersAreZeroFilledAndGrowZeroFilled) {
  EXPECT_EQ(engine_.buffer_alloc(0), nullptr);
  std::uint8_t* b = engine_.buffer_alloc(16);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0);
  std::memset(b, 0xAB, 16);
  b = engine_.buffer_resize(b, 16, 4096);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[15], 0xAB);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(b[i], 0) << i;
  // The engine frees the buffer it is given: hand it to a call.
  const ByteVec reply = [&] {
    EngineReply r = engine_.call_sync(kGreet, b, 4096, 4);  // count 0xABABABAB is negative
    ByteVec out(r.ptr, r.ptr + r.len);
    engine_.reply_free(r.ptr, r.len);
    return out;
  }();
  EXPECT_EQ(panic_text(reply), "capacity overflow");
}

void on_shutdown() { std::fputs("shutdown hook ran\n", stderr); }

TEST_F(AbiClient, ShutdownHookRunsWhenTheProcessEnds) {
  EXPECT_EXIT(
      {
        engine_.set_shutdown_hook(&on_shutdown);
        (void)engine_.sync(kGreet, text_args("x"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "shutdown hook ran");
}

}  // namespace
