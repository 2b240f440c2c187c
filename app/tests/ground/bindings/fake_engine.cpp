// A stand-in for the engine library with the same C entries, for the tests
// of the bindings: its hash and its replies are chosen by the test, and it
// counts what crosses the boundary (calls, frees, retains, releases). Replies
// to asynchronous calls come from a thread of its own and can be held back.

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "carvolane_engine.h"
#include "fake_engine_control.h"
#include "wire/codec.hpp"

namespace {

using namespace carvolane;

std::atomic<std::int32_t> g_hash{-302092887};
std::atomic<int> g_reply_code{-1};  // -1: the function's normal reply
std::atomic<EnginePostFn> g_post{nullptr};
std::atomic<int> g_sync_calls{0}, g_async_calls{0}, g_reply_frees{0}, g_posted_frees{0};
std::atomic<int> g_retains{0}, g_releases{0}, g_refused_posts{0};
std::atomic<int> g_posts_in_flight{0};
std::atomic<int> g_progress_reports{0};  // posted before each asynchronous reply
std::atomic<int> g_reports_in_flight{0};

// Never destroyed: detached posting threads may still use them at exit.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;
bool g_hold = false;
std::string g_events;
std::vector<std::uint8_t> g_last_args;
std::atomic<void (*)(void)> g_sync_probe{nullptr};
std::int32_t g_last_id = 0;

void log_event(const std::string& event) {
  std::lock_guard lock(g_mutex);
  if (!g_events.empty()) g_events += ',';
  g_events += event;
}

std::uint8_t* to_malloc(const std::vector<std::uint8_t>& bytes) {
  auto* out = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

template <class T>
std::vector<std::uint8_t> success(const T& value) {
  wire::WireWriter w;
  w.write_u8(0);
  wire::encode(w, value);
  return std::move(w).take();
}

std::vector<std::uint8_t> with_text(std::uint8_t code, const std::string& text) {
  wire::WireWriter w;
  w.write_u8(code);
  w.write_text(text);
  return std::move(w).take();
}

// The frames an imported program's seek reports: tiles 3 and 5 at time 1,
// tiles 5 and 8 at time 2; each tile's single height tells the frame.
FrameData imported_frame(double time) {
  FrameData f;
  f.time = time;
  f.toolX = time * 10;
  f.moveIndex = static_cast<std::uint32_t>(time);
  auto tile = [&](std::uint32_t index) { return TileUpdate{index, 1, 1, {static_cast<std::uint16_t>(time * 100)}}; };
  if (time == 1.0) f.tiles = {tile(3), tile(5)};
  if (time == 2.0) f.tiles = {tile(5), tile(8)};
  return f;
}

std::vector<std::uint8_t> normal_reply(std::int32_t id, const std::vector<std::uint8_t>& args) {
  wire::WireReader r(args.data(), args.size());
  switch (id) {
    case 32:  // init_app
      return {0};
    case 19:  // generate_gcode
      return with_text(0, "G21\n");
    case 36: {  // parse_svg: echoes the text's length as the width
      const std::string svg = r.read_text();
      SvgGeometry g;
      g.width = static_cast<double>(svg.size());
      g.paths = {SvgPath{{Point2D{1, 2}, Point2D{3, 4}}, false}};
      return success(g);
    }
    case 1:  // ImportedSimulation_new
      return success(wire::HandleReply{0x2000, 672});
    case 3: {  // ImportedSimulation_seek
      r.read_u64();
      return success(imported_frame(r.read_f64()));
    }
    case 11:  // SimulationSession_new
      return success(wire::HandleReply{0x1000, 576});
    case 4: {  // SimulationSession_advance_to_time
      r.read_u64();
      SimulationUpdate u;
      u.frame.time = r.read_f64();
      return success(u);
    }
    default: return with_text(3, "the fake engine has no function " + std::to_string(id));
  }
}

std::vector<std::uint8_t> reply_for(std::int32_t id, std::uint8_t* args, std::int32_t length) {
  std::vector<std::uint8_t> bytes;
  if (args != nullptr && length > 0) bytes.assign(args, args + length);
  std::free(args);
  {
    std::lock_guard lock(g_mutex);
    g_last_args = bytes;
    g_last_id = id;
  }
  const int code = g_reply_code.load();
  switch (code) {
    case -1: return normal_reply(id, bytes);
    case kFakeEmptyReply: return {};
    case kFakeTruncatedSuccess: return {0, 5, 0, 0, 0};  // five paths announced, none sent
    case 1: return with_text(1, "The fake engine refuses this");
    case 3: return with_text(3, "boom");
    default: return {static_cast<std::uint8_t>(code)};
  }
}

}  // namespace

// Proves in the file system that the library was loaded at all.
__attribute__((constructor)) static void mark_loaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&mark_loaded), &info) != 0 && info.dli_fname != nullptr) {
    const std::string marker = std::string(info.dli_fname) + ".loaded";
    if (FILE* f = std::fopen(marker.c_str(), "w")) std::fclose(f);
  }
}

extern "C" {

int32_t engine_interface_hash(void) { return g_hash.load(); }

uint8_t* engine_buffer_alloc(int32_t capacity) {
  if (capacity <= 0) return nullptr;
  return static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(capacity), 1));
}
uint8_t* engine_buffer_resize(uint8_t* buffer, int32_t, int32_t new_capacity) {
  return static_cast<uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(new_capacity)));
}
void engine_reply_free(uint8_t* ptr, int32_t) {
  g_reply_frees.fetch_add(1);
  std::free(ptr);
}
void engine_posted_free(uint8_t* ptr, int32_t) {
  g_posted_frees.fetch_add(1);
  std::free(ptr);
}
void engine_set_post(EnginePostFn post) { g_post.store(post); }
void engine_set_shutdown_hook(void (*)(void)) {}

EngineReply engine_call_sync(int32_t function_id, uint8_t* args, int32_t, int32_t length) {
  g_sync_calls.fetch_add(1);
  if (void (*probe)(void) = g_sync_probe.load()) probe();
  const std::vector<std::uint8_t> reply = reply_for(function_id, args, length);
  return EngineReply{to_malloc(reply), static_cast<std::int32_t>(reply.size())};
}

void engine_call_async(int32_t function_id, int64_t port, uint8_t* args, int32_t, int32_t length) {
  g_async_calls.fetch_add(1);
  std::vector<std::uint8_t> reply = reply_for(function_id, args, length);
  g_posts_in_flight.fetch_add(1);
  const int reports = g_progress_reports.load();
  g_reports_in_flight.fetch_add(1);
  std::thread([function_id, port, reports, reply = std::move(reply)] {
    // Reports first, as the engine's long loops post them, then the held reply.
    for (int i = 1; i <= reports; ++i) {
      wire::WireWriter w;
      w.write_u8(4);
      wire::encode(w, static_cast<std::uint64_t>(i));
      wire::encode(w, static_cast<std::uint64_t>(reports));
      const std::vector<std::uint8_t> report = std::move(w).take();
      std::uint8_t* bytes = to_malloc(report);
      const EnginePostFn post = g_post.load();
      if (post == nullptr || !post(port, bytes, static_cast<std::int32_t>(report.size()))) {
        g_refused_posts.fetch_add(1);
        std::free(bytes);
      }
    }
    {
      std::unique_lock lock(g_mutex);
      g_reports_in_flight.fetch_sub(1);
      g_changed.notify_all();
      g_changed.wait(lock, [] { return !g_hold; });
    }
    std::uint8_t* bytes = to_malloc(reply);
    log_event("post " + std::to_string(function_id));
    const EnginePostFn post = g_post.load();
    if (post == nullptr || !post(port, bytes, static_cast<std::int32_t>(reply.size()))) {
      g_refused_posts.fetch_add(1);
      std::free(bytes);
    }
    {
      // Under the lock, or a waiter that has just found one post in flight
      // and not yet slept would miss this wake and wait for good.
      std::lock_guard lock(g_mutex);
      g_posts_in_flight.fetch_sub(1);
    }
    g_changed.notify_all();
  }).detach();
}

void engine_retain_simulation_session(uint64_t) {
  g_retains.fetch_add(1);
  log_event("retain");
}
void engine_release_simulation_session(uint64_t) {
  g_releases.fetch_add(1);
  log_event("release");
}
void engine_retain_imported_simulation(uint64_t) {
  g_retains.fetch_add(1);
  log_event("retain");
}
void engine_release_imported_simulation(uint64_t) {
  g_releases.fetch_add(1);
  log_event("release");
}

// ---- Control ----

#define FAKE_EXPORT __attribute__((visibility("default")))

FAKE_EXPORT void fake_set_hash(int32_t hash) { g_hash.store(hash); }
FAKE_EXPORT void fake_set_reply_code(int code) { g_reply_code.store(code); }
FAKE_EXPORT void fake_hold_replies(bool hold) {
  {
    std::lock_guard lock(g_mutex);
    g_hold = hold;
  }
  g_changed.notify_all();
}
FAKE_EXPORT void fake_set_sync_probe(void (*probe)(void)) { g_sync_probe.store(probe); }
FAKE_EXPORT void fake_set_progress_reports(int count) { g_progress_reports.store(count); }
FAKE_EXPORT void fake_wait_for_reports(void) {
  std::unique_lock lock(g_mutex);
  g_changed.wait(lock, [] { return g_reports_in_flight.load() == 0; });
}
FAKE_EXPORT void fake_wait_for_posts(void) {
  std::unique_lock lock(g_mutex);
  g_changed.wait(lock, [] { return g_posts_in_flight.load() == 0; });
}
FAKE_EXPORT FakeCounters fake_counters(void) {
  return FakeCounters{g_sync_calls.load(), g_async_calls.load(), g_reply_frees.load(),  g_posted_frees.load(),
                      g_retains.load(),    g_releases.load(),    g_refused_posts.load()};
}
// The events so far, comma-separated ("retain,post 4,release"), into `out`.
FAKE_EXPORT int32_t fake_events(char* out, int32_t capacity) {
  std::lock_guard lock(g_mutex);
  const auto n = static_cast<int32_t>(std::min<std::size_t>(g_events.size(), static_cast<std::size_t>(capacity)));
  std::memcpy(out, g_events.data(), static_cast<std::size_t>(n));
  return n;
}
FAKE_EXPORT int32_t fake_last_call(uint8_t* out, int32_t capacity) {
  std::lock_guard lock(g_mutex);
  const auto n = static_cast<int32_t>(std::min<std::size_t>(g_last_args.size(), static_cast<std::size_t>(capacity)));
  std::memcpy(out, g_last_args.data(), static_cast<std::size_t>(n));
  return g_last_id;
}

}  // extern "C"
