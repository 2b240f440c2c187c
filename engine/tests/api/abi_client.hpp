#pragma once

// A client of the built library, as the application is: it opens the file
// with dlopen, resolves the entries, checks the hash before any call, drives
// both call entries and receives posted replies per port.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "carvolane_engine.h"
#include "wire/codec.hpp"

namespace carvolane::abi_testing {

using ByteVec = std::vector<std::uint8_t>;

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
  decltype(&engine_call_sync_cancellable) call_sync_cancellable = nullptr;
  decltype(&engine_call_sync_reporting) call_sync_reporting = nullptr;
  decltype(&engine_call_async) call_async = nullptr;
  decltype(&engine_retain_simulation_session) retain_session = nullptr;
  decltype(&engine_release_simulation_session) release_session = nullptr;
  decltype(&engine_retain_imported_simulation) retain_imported = nullptr;
  decltype(&engine_release_imported_simulation) release_imported = nullptr;

  template <class F>
  void resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(slot, nullptr) << name;
  }

  void open() {
    handle = dlopen(CARVOLANE_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    resolve(interface_hash, "engine_interface_hash");
    // The hash comes first, before any call.
    ASSERT_EQ(interface_hash(), -302092887);
    resolve(buffer_alloc, "engine_buffer_alloc");
    resolve(buffer_resize, "engine_buffer_resize");
    resolve(reply_free, "engine_reply_free");
    resolve(posted_free, "engine_posted_free");
    resolve(set_post, "engine_set_post");
    resolve(set_shutdown_hook, "engine_set_shutdown_hook");
    resolve(call_sync, "engine_call_sync");
    resolve(call_sync_cancellable, "engine_call_sync_cancellable");
    resolve(call_sync_reporting, "engine_call_sync_reporting");
    resolve(call_async, "engine_call_async");
    resolve(retain_session, "engine_retain_simulation_session");
    resolve(release_session, "engine_release_simulation_session");
    resolve(retain_imported, "engine_retain_imported_simulation");
    resolve(release_imported, "engine_release_imported_simulation");
  }

  // Copies `args` into an engine buffer of `capacity` bytes (it may be
  // smaller than the arguments, to cut them short).
  std::uint8_t* buffer_with(const ByteVec& args, std::int32_t capacity) {
    std::uint8_t* buffer = buffer_alloc(capacity);
    if (capacity > 0) {
      std::memcpy(buffer, args.data(), std::min<std::size_t>(args.size(), static_cast<std::size_t>(capacity)));
    }
    return buffer;
  }
  std::uint8_t* buffer_with(const ByteVec& args) { return buffer_with(args, static_cast<std::int32_t>(args.size())); }

  ByteVec sync(std::int32_t id, const ByteVec& args) {
    const auto size = static_cast<std::int32_t>(args.size());
    return sync_raw(id, args, size, size);
  }
  // With the capacity and data length given apart from the arguments.
  ByteVec sync_raw(std::int32_t id, const ByteVec& args, std::int32_t capacity, std::int32_t length) {
    EngineReply reply = call_sync(id, buffer_with(args, capacity), capacity, length);
    ByteVec out(reply.ptr, reply.ptr + reply.len);
    reply_free(reply.ptr, reply.len);
    return out;
  }
  // A synchronous call that stops once another thread sets `*flag`.
  ByteVec sync_cancellable(std::int32_t id, const ByteVec& args, const std::int32_t* flag) {
    const auto size = static_cast<std::int32_t>(args.size());
    EngineReply reply = call_sync_cancellable(id, buffer_with(args, size), size, size, flag);
    ByteVec out(reply.ptr, reply.ptr + reply.len);
    reply_free(reply.ptr, reply.len);
    return out;
  }
  // A synchronous call that tells `context` how far it got (see ProgressLog).
  ByteVec sync_reporting(std::int32_t id, const ByteVec& args, const std::int32_t* flag, EngineProgressFn progress,
                         void* context) {
    const auto size = static_cast<std::int32_t>(args.size());
    EngineReply reply = call_sync_reporting(id, buffer_with(args, size), size, size, flag, progress, context);
    ByteVec out(reply.ptr, reply.ptr + reply.len);
    reply_free(reply.ptr, reply.len);
    return out;
  }
  void async(std::int32_t id, std::int64_t port, const ByteVec& args) {
    const auto size = static_cast<std::int32_t>(args.size());
    call_async(id, port, buffer_with(args), size, size);
  }
};

// Arguments in wire order, each with its own encoder.
template <class... T>
ByteVec args_of(const T&... values) {
  wire::WireWriter w;
  (wire::encode(w, values), ...);
  return std::move(w).take();
}
inline ByteVec handle_args(std::uint64_t id) {
  wire::WireWriter w;
  wire::encode_handle_argument(w, id);
  return std::move(w).take();
}
template <class... T>
ByteVec handle_args(std::uint64_t id, const T&... values) {
  ByteVec out = handle_args(id);
  const ByteVec rest = args_of(values...);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// CPU time of the whole process, every thread, in seconds.
inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A cancellable synchronous call, abandoned by its caller once under way.
struct AbandonedCall {
  double busy = 0;            // CPU seconds before the flag was set
  double after = 0;           // CPU seconds in the 0.5 s after
  bool ended_before = false;  // the call returned before it could be cancelled
  ByteVec reply;
};

// Runs the call on a thread of its own, as the application does, lets it
// work for a second of CPU time, sets its cancel flag and watches the
// process's CPU time in the 0.5 s after.
inline AbandonedCall abandon_after_start(Engine& engine, std::int32_t id, const ByteVec& args) {
  AbandonedCall out;
  std::int32_t flag = 0;
  std::atomic<bool> ended{false};
  const double started = process_cpu_seconds();
  std::thread caller([&] {
    out.reply = engine.sync_cancellable(id, args, &flag);
    ended.store(true);
  });
  // Under way: past its first second of CPU time (the setting-up before the
  // long loops), or 60 s of waiting on a crowded machine.
  for (int wait = 0; wait < 1200 && !ended.load() && process_cpu_seconds() - started < 1.0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  out.busy = process_cpu_seconds() - started;
  out.ended_before = ended.load();
  __atomic_store_n(&flag, 1, __ATOMIC_RELEASE);
  const double cancelled = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  out.after = process_cpu_seconds() - cancelled;
  caller.join();
  return out;
}

// What a synchronous call's progress callback heard, and whether any report
// came while another was still being handled or after the call returned.
struct ProgressLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  std::vector<std::chrono::steady_clock::time_point> at;
  std::atomic<bool> inside{false};
  std::atomic<bool> returned{false};
  std::atomic<int> overlapping{0};
  std::atomic<int> after_return{0};

  static void receive(void* context, std::uint64_t done, std::uint64_t total) {
    auto& log = *static_cast<ProgressLog*>(context);
    if (log.inside.exchange(true)) ++log.overlapping;
    if (log.returned.load()) ++log.after_return;
    {
      std::lock_guard lock(log.mutex);
      log.reports.emplace_back(done, total);
      log.at.push_back(std::chrono::steady_clock::now());
    }
    log.inside.store(false);
  }
};

// Runs the call with a ProgressLog and checks the reports: at least
// `at_least`, one whole throughout, done never falling and never the whole
// (the reply is), none overlapping another, none after the call returned.
inline ByteVec expect_rising_progress(Engine& engine, std::int32_t id, const ByteVec& args, std::size_t at_least) {
  ProgressLog log;
  const std::int32_t never = 0;
  const auto started = std::chrono::steady_clock::now();
  ByteVec reply = engine.sync_reporting(id, args, &never, &ProgressLog::receive, &log);
  const auto ended = std::chrono::steady_clock::now();
  log.returned.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(log.after_return.load(), 0) << "a report came after the call returned";
  EXPECT_EQ(log.overlapping.load(), 0) << "two reports were handled at once";
  std::lock_guard lock(log.mutex);
  EXPECT_GE(log.reports.size(), at_least) << "the call lasted long enough to report more often";
  for (std::size_t i = 0; i < log.reports.size(); ++i) {
    SCOPED_TRACE(i);
    const auto [done, total] = log.reports[i];
    EXPECT_GT(total, 0u);
    EXPECT_EQ(total, log.reports.front().second) << "the whole does not change during one call";
    EXPECT_LT(done, total) << "only the reply is the whole";
    if (i > 0) {
      EXPECT_GE(done, log.reports[i - 1].first) << "progress never goes back";
    }
  }
  // How the figure moved against the time taken, for whoever tunes the
  // phases' shares: per cent of the work at per cent of the time.
  const double took = std::chrono::duration<double>(ended - started).count();
  std::printf("%zu progress reports in %.1f s (%% done @ %% of time):", log.reports.size(), took);
  for (std::size_t i = 0; i < log.reports.size(); ++i) {
    std::printf(" %.0f@%.0f",
                100.0 * static_cast<double>(log.reports[i].first) / static_cast<double>(log.reports[i].second),
                100.0 * std::chrono::duration<double>(log.at[i] - started).count() / took);
  }
  std::printf("\n");
  return reply;
}

// ---- The receiving side of posted replies ----

// Never destroyed: engine workers may still post while the process exits.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::int64_t, std::vector<ByteVec>> replies;
  // Progress reports per port, kept apart from the replies; and how many came
  // after their port's reply (which would be a fault).
  std::map<std::int64_t, std::vector<ByteVec>> progress;
  std::atomic<int> progress_after_reply{0};
  std::set<std::int64_t> closed;  // ports whose caller gave up waiting
  std::atomic<int> refused{0};
  std::atomic<decltype(&engine_posted_free)> posted_free{nullptr};
};
inline Inbox& inbox() {
  static Inbox* box = new Inbox;
  return *box;
}
// Posts to this port are refused, as a closed port does.
inline constexpr std::int64_t kClosedPort = -7;
// A port that closes only as the reply arrives: while the work runs it still
// waits, so the work is not cancelled, yet the finished reply is refused.
inline constexpr std::int64_t kClosingPort = -8;

inline bool receive(std::int64_t port, std::uint8_t* bytes, std::int32_t length) {
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  if (bytes == nullptr && length == 0) return port != kClosedPort && box.closed.count(port) == 0;
  if (port == kClosedPort || port == kClosingPort || box.closed.count(port) > 0) {
    box.refused.fetch_add(1);
    box.arrived.notify_all();
    return false;
  }
  if (length > 0 && bytes[0] == 4) {
    box.progress[port].emplace_back(bytes, bytes + length);
    if (box.replies.count(port) > 0) box.progress_after_reply.fetch_add(1);
    box.posted_free.load()(bytes, length);
    return true;
  }
  box.replies[port].emplace_back(bytes, bytes + length);
  box.posted_free.load()(bytes, length);
  box.arrived.notify_all();
  return true;
}

// The caller stops waiting for `port`, as the application does on Cancel:
// the engine's questions about it are answered "closed" and its reply refused.
inline void close_port(std::int64_t port) {
  std::lock_guard lock(inbox().mutex);
  inbox().closed.insert(port);
}

// The first reply to `port`, waiting up to 60 s; empty when none came.
inline ByteVec wait_for_reply(std::int64_t port) {
  Inbox& box = inbox();
  std::unique_lock lock(box.mutex);
  box.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return box.replies.count(port) > 0; });
  auto it = box.replies.find(port);
  return it == box.replies.end() ? ByteVec{} : it->second.front();
}

// Waits until `count` ports have a reply (at most 60 s), then a little more
// so that a second reply to any port would show.
inline std::map<std::int64_t, std::vector<ByteVec>> wait_for_ports(std::size_t count) {
  Inbox& box = inbox();
  std::unique_lock lock(box.mutex);
  box.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return box.replies.size() >= count; });
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lock.lock();
  return box.replies;
}

// Waits until `port` has its reply (at most 60 s), then a little more so that
// a second reply or a late report would show.
inline std::map<std::int64_t, std::vector<ByteVec>> wait_for_ports_including(std::int64_t port) {
  Inbox& box = inbox();
  std::unique_lock lock(box.mutex);
  box.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return box.replies.count(port) > 0; });
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lock.lock();
  return box.replies;
}

// Forgets the replies received so far.
inline void clear_inbox() {
  std::lock_guard lock(inbox().mutex);
  inbox().replies.clear();
  inbox().progress.clear();
}

inline void connect_inbox(Engine& engine) {
  inbox().posted_free.store(engine.posted_free);
  engine.set_post(&receive);
}

// ---- Reading replies ----

inline std::uint8_t action_of(const ByteVec& reply) { return reply.empty() ? 0xFF : reply[0]; }

inline std::string message_of(const ByteVec& reply, std::uint8_t action) {
  EXPECT_FALSE(reply.empty()) << "no reply";
  if (reply.empty() || reply[0] != action) return "<not a reply with action " + std::to_string(action) + ">";
  return wire::decode_exact<std::string>(reply.data() + 1, reply.size() - 1);
}
inline ByteVec text_args(const std::string& s) { return wire::encode_to_bytes(s); }

inline std::string error_text(const ByteVec& reply) { return message_of(reply, 1); }
inline std::string panic_text(const ByteVec& reply) { return message_of(reply, 3); }

// The value of a success reply; fails the test on any other reply.
template <class T>
T value_of(const ByteVec& reply) {
  if (reply.empty() || reply[0] != 0) {
    ADD_FAILURE() << "not a success reply: "
                  << (reply.empty()   ? std::string("<none>")
                      : reply[0] == 1 ? error_text(reply)
                                      : panic_text(reply));
    return T{};
  }
  return wire::decode_exact<T>(reply.data() + 1, reply.size() - 1);
}

// ---- Fixture ----

// A test that calls the opened library asynchronously, each call on a fresh
// port from `first_port` on, its reply taken from the inbox.
class AbiTest : public ::testing::Test {
 protected:
  explicit AbiTest(std::int64_t first_port) : next_port_(first_port) {}

  void SetUp() override {
    engine_.open();
    connect_inbox(engine_);
  }

  // One asynchronous call on a fresh port; returns its reply.
  ByteVec call(std::int32_t id, const ByteVec& args) {
    const std::int64_t port = next_port_++;
    engine_.async(id, port, args);
    return wait_for_reply(port);
  }

  Engine engine_;
  std::int64_t next_port_;
};

}  // namespace carvolane::abi_testing
