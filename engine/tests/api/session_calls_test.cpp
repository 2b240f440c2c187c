// The session functions seen from inside the engine: when a session is freed
// (after a refused creating reply, at the end of a call that outlived the
// application's handle) and what a poisoned session lock answers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/call_handler.hpp"
#include "api/handles.hpp"
#include "simulation/session.hpp"
#include "types/types.hpp"

namespace carvolane::api {
namespace {

// These ids serve twice in each call: find_function looks the entry up by id, and call_async takes
// the same id beside it.
constexpr std::int32_t kSessionNew = 11;
constexpr std::int32_t kImportedScene = 2;
constexpr std::int32_t kImportedSeek = 3;
constexpr std::int32_t kTotalDuration = 10;
constexpr std::int32_t kReset = 13;
constexpr std::int32_t kSeek = 14;

// The mailbox between the worker that runs post and the test thread that sits in wait_posted. The
// mutex covers the fields that post writes, and done is the condition being waited for. A test
// sets accept before it starts its call.
struct Posted {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint8_t> bytes;
  bool done = false;
  bool accept = true;
  // Weak on purpose: a shared pointer here would itself keep the session alive, and expired()
  // could not show that it was freed.
  std::weak_ptr<SimulationSession> created;  // looked up while the post runs
};
// Built on first use and not destroyed at exit, so a worker that posts late still finds a live
// mutex.
Posted& posted() {
  static Posted* p = new Posted;
  return *p;
}

// Stands in for the application's post function. Returning true takes over the bytes, so they are
// freed here; returning false leaves them with the engine, which then has to undo what the reply
// announced.
bool post(std::int64_t /*port*/, std::uint8_t* bytes, std::int32_t length) {
  if (bytes == nullptr && length == 0) return true;  // still awaited
  Posted& p = posted();
  std::lock_guard lock(p.mutex);
  p.bytes.assign(bytes, bytes + length);
  // A creating reply is 13 bytes: one leading byte, then a 12 byte handle. The lookup has to
  // happen before this function returns false, because the engine removes the registry entry after
  // the refusal. The handle that find returns goes out of scope with this statement.
  if (!p.accept && length == 13) {
    const auto reply = wire::decode_exact<wire::HandleReply>(bytes + 1, 12);
    if (auto handle = simulation_session_registry().find(reply.id)) p.created = handle->object;
  }
  // Set under the lock before the notify, so a wait that begins after the post sees it and returns
  // at once.
  p.done = true;
  p.arrived.notify_all();
  if (p.accept) std::free(bytes);
  return p.accept;
}

// Hands over one reply and clears done, so that the next call on the same mailbox waits for its
// own post. The 60 second bound keeps a lost reply from hanging the run.
std::vector<std::uint8_t> wait_posted() {
  Posted& p = posted();
  std::unique_lock lock(p.mutex);
  p.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return p.done; });
  p.done = false;
  return p.bytes;
}

// Copies the bytes into a malloc block that goes along with the call; the tests do not free it.
// Both counts equal the length of the block.
ArgumentBuffer engine_buffer(const std::vector<std::uint8_t>& bytes) {
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  const auto size = static_cast<std::int32_t>(bytes.size());
  return ArgumentBuffer{data, size, size};
}

Tool flat_tool() {
  Tool t;
  t.name = "flat";
  t.toolType = ToolType::flat;
  t.diameter = 6;
  t.feedRate = 1000;
  t.plungeRate = 300;
  t.spindleSpeed = 18000;
  return t;
}

// A back and forth path inside a 100 by 100 square, with 2 + 20 * rows moves: 42 for two rows,
// 6002 for 300. Even rows run from x = 6.8 up to 98 and odd rows from 93.2 down to 2, so each row
// starts near the side where the last one ended.
Toolpath raster(int rows) {
  Toolpath t{{Move::rapid(2, 2), Move::linear(2, 2, -1, 300)}};
  for (int row = 0; row < rows; ++row) {
    for (int k = 1; k <= 20; ++k) {
      const double x = row % 2 == 0 ? 2 + 4.8 * k : 98 - 4.8 * k;
      t.moves.push_back(Move::linear(x, 2 + 96.0 * row / rows, -1, 2000));
    }
  }
  return t;
}

TEST(SessionCalls, RefusedCreatingReplyFreesItsSession) {
  set_post(&post);
  posted().accept = false;
  GeneratorSettings settings = generator_settings_default();
  settings.tool = flat_tool();
  // Arguments are read by position, so the order must follow the parameters of
  // SimulationSession_new: toolpath, settings, four doubles, then the 32 bit resolution.
  wire::WireWriter w;
  wire::encode(w, raster(2));
  wire::encode(w, settings);
  for (double v : {100.0, 100.0, 10.0, 5.0}) wire::encode(w, v);
  wire::encode(w, std::uint32_t{16});
  call_async(find_function(kSessionNew), kSessionNew, 1, engine_buffer(std::move(w).take()));
  const auto reply = wait_posted();
  ASSERT_EQ(reply.size(), 13u);
  // The id is still readable because post copied the bytes before it refused them.
  const auto handle = wire::decode_exact<wire::HandleReply>(reply.data() + 1, 12);
  // The undo follows the refused post on the worker; wait for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline ends the polling when the entry stays, and the expectation below then reports it.
  while (simulation_session_registry().count(handle.id) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(simulation_session_registry().count(handle.id), 0);
  std::lock_guard lock(posted().mutex);
  EXPECT_TRUE(posted().created.expired()) << "nothing else holds the session";
}

TEST(SessionCalls, SessionOutlivesItsReleaseUntilTheSeekEnds) {
  set_post(&post);
  posted().accept = true;
  GeneratorSettings settings = generator_settings_default();
  settings.tool = flat_tool();
  // 300 rows give the seek work to do while the release below runs. The checks also hold when the
  // seek finishes first.
  auto created = carvolane::SimulationSession_new(raster(300), settings, 100, 100, 10, 5, 64);
  ASSERT_TRUE(created.ok()) << created.error();
  // Taken before the move, which empties the result. Without the move, created would hold the
  // session to the end of the test and watch could not expire.
  std::weak_ptr<SimulationSession> watch = created.value();
  const std::uint64_t id = simulation_session_registry().register_object(std::move(created.value()));
  ASSERT_TRUE(simulation_session_registry().retain(id));  // the call's count

  wire::WireWriter w;
  wire::encode_handle_argument(w, id);
  // 6002 is the move count of raster(300): two opening moves and 300 rows of 20.
  wire::encode(w, std::uint32_t{6002});
  wire::encode(w, std::numeric_limits<std::uint32_t>::max());
  call_async(find_function(kSeek), kSeek, 2, engine_buffer(std::move(w).take()));
  // From here the count taken for the call is the last one that can keep the session registered.
  ASSERT_TRUE(simulation_session_registry().release(id));  // the application's

  const auto reply = wait_posted();
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], 0);
  // The call dropped its hold before posting.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(simulation_session_registry().count(id), 0);
}

// Makes one blocking call on a handle. The rest must already be wire encoded, since it is appended
// as raw bytes after the handle. The call uses up one count, so the caller retains the handle
// first.
std::vector<std::uint8_t> handle_call(std::int32_t id, std::uint64_t handle, std::vector<std::uint8_t> rest = {}) {
  wire::WireWriter w;
  wire::encode_handle_argument(w, handle);
  std::vector<std::uint8_t> args = std::move(w).take();
  args.insert(args.end(), rest.begin(), rest.end());
  call_async(find_function(id), id, 3, engine_buffer(args));
  return wait_posted();
}

// Goes through the engine's own error_reply, so a comparison covers the leading byte and the
// encoding as well as the text.
std::vector<std::uint8_t> error_of(const std::string& message) {
  const Reply reply = error_reply(message);
  return {reply.bytes.begin(), reply.bytes.end()};
}

// A lock poisoned by an earlier panic: the session functions answer with
// their lock's message; reset reports the failure too instead of a success
// that changed nothing.
TEST(SessionCalls, PoisonedLocksAnswerWithTheirMessages) {
  set_post(&post);
  posted().accept = true;
  GeneratorSettings settings = generator_settings_default();
  settings.tool = flat_tool();
  auto session = carvolane::SimulationSession_new(raster(2), settings, 100, 100, 10, 5, 16);
  ASSERT_TRUE(session.ok()) << session.error();
  session.value()->poisoned = true;
  const std::uint64_t s = simulation_session_registry().register_object(session.value());

  ImportedProgram program;
  // One feed motion from (0, 0, 5) to (10, 10, -1). The extents below are the largest and smallest
  // coordinates of these two ends, filled in by hand because no interpreter runs here.
  program.motions.push_back({{0, 0, 5}, {10, 10, -1}, ProgramMotionKind::feed, 300, 18000, false, 2, 1});
  program.totalDuration = 2;
  program.maxExtent = {10, 10, 5};
  program.minExtent = {0, 0, -1};
  ProgramSetup setup{40, 20, 6, {0, 0, 0}, 5, flat_tool()};
  setup.tool.fluteLength = 20;
  auto imported = carvolane::ImportedSimulation_new(program, setup);
  ASSERT_TRUE(imported.ok()) << imported.error();
  imported.value()->poisoned = true;
  const std::uint64_t i = imported_simulation_registry().register_object(imported.value());

  struct Case {
    const char* name;
    std::int32_t id;
    std::uint64_t handle;
    std::vector<std::uint8_t> rest;
    std::vector<std::uint8_t> reply;
  };
  const Case cases[] = {
      {"duration", kTotalDuration, s, {}, error_of("Failed to lock simulation engine")},
      {"reset", kReset, s, {}, error_of("Failed to lock simulation engine")},
      {"imported scene", kImportedScene, i, {}, error_of("Simulation lock poisoned")},
      {"imported seek", kImportedSeek, i, wire::encode_to_bytes(1.0), error_of("Simulation lock poisoned")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The application's count for the call.
    if (c.id == kImportedScene || c.id == kImportedSeek) {
      ASSERT_TRUE(imported_simulation_registry().retain(c.handle));
    } else {
      ASSERT_TRUE(simulation_session_registry().retain(c.handle));
    }
    EXPECT_EQ(handle_call(c.id, c.handle, c.rest), c.reply);
  }
  // Each handle was registered with one count and then got two retains and two calls. One count
  // left shows that a call answering with an error still gives its count back.
  EXPECT_EQ(simulation_session_registry().count(s), 1);
  EXPECT_EQ(imported_simulation_registry().count(i), 1);
}

}  // namespace
}  // namespace carvolane::api
