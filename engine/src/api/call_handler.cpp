#include "api/call_handler.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/buffers.hpp"
#include "api/panic_guard.hpp"
#include "common/cancellation.hpp"
#include "wire/wire_error.hpp"

namespace carvolane::api {

// ---- Worker pool ----

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  // Returns only once every worker runs, so no thread is still starting when
  // the first caller goes on (or the process ends right after its call).
  std::latch started(static_cast<std::ptrdiff_t>(threads));
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, &started](const std::stop_token& stop) {
      started.count_down();
      run(stop);
    });
  }
  started.wait();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::jthread& t : threads_) t.request_stop();
  wake_.notify_all();
  // The jthreads join here, after finishing the jobs already queued.
}

bool WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::run(const std::stop_token& stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
      if (jobs_.empty()) return;  // stop requested and nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // Jobs guard themselves; this only keeps a worker alive if that failed.
      std::fputs("Engine worker: a job failed outside its guard\n", stdout);
    }
  }
}

// ---- Call handler ----

namespace {

// The workers run this library's code for the life of the process, so the
// library must stay mapped even when its opener closes it.
void pin_library_in_memory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&pin_library_in_memory), &info) != 0 && info.dli_fname) {
    // Deliberately never closed.
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

}  // namespace

// The pool is how many calls run at once, not how hard one call works: a
// long generation or session on a process held to one or two processors
// must still leave threads for the short calls queued behind it, so it is
// sized by the machine, as the work inside a call is not.
CallHandler::CallHandler() : pool_(std::max(1u, std::thread::hardware_concurrency())) { pin_library_in_memory(); }

CallHandler& CallHandler::instance() {
  // Created once under the one-time initialisation of a function-local
  // static; intentionally never destroyed.
  static CallHandler* handler = new CallHandler();
  return *handler;
}

// ---- Posting ----

namespace {

std::atomic<EnginePostFn> g_post{nullptr};

void warn_undelivered(std::int64_t port) {
  std::printf("Engine reply to port %lld was dropped: the port does not accept it\n", static_cast<long long>(port));
  std::fflush(stdout);
}

}  // namespace

void set_post(EnginePostFn post) { g_post.store(post); }

void post_reply(std::int64_t port, Reply reply) noexcept {
  const EnginePostFn post = g_post.load();
  const auto length = static_cast<std::int32_t>(reply.bytes.size());
  std::uint8_t* bytes = reply.bytes.release();
  bool delivered = false;
  if (post != nullptr && bytes != nullptr) delivered = post(port, bytes, length);
  if (delivered) return;
  free_engine_allocation(bytes);
  if (reply.undo_if_undelivered) {
    try {
      reply.undo_if_undelivered();
    } catch (...) {
    }
  }
  warn_undelivered(port);
}

void post_progress(std::int64_t port, std::uint64_t done, std::uint64_t total) noexcept {
  const EnginePostFn post = g_post.load();
  if (post == nullptr) return;
  std::uint8_t* bytes = nullptr;
  std::int32_t length = 0;
  try {
    EngineBytes message = progress_message(done, total);
    length = static_cast<std::int32_t>(message.size());
    bytes = message.release();
  } catch (...) {
    return;
  }
  // A refused report is no fault: the caller stopped waiting, and the next
  // cancel question ends the work.
  if (bytes != nullptr && !post(port, bytes, length)) free_engine_allocation(bytes);
}

// ---- Courses of a call ----

namespace {

std::string not_built_message(std::string_view name) {
  return "The engine function " + std::string(name) + " is not available in this build";
}

[[noreturn]] void no_such_function(std::int32_t id, CallMode mode) {
  throw std::logic_error(std::string("No ") + (mode == CallMode::sync ? "synchronous" : "asynchronous") +
                         " engine function has id " + std::to_string(id));
}

// Frees the argument buffer when decoding ends, however it ends.
struct BufferRelease {
  std::uint8_t* data;
  ~BufferRelease() { free_engine_allocation(data); }
};

}  // namespace

Work prepare_from_buffer(const FunctionEntry& entry, ArgumentBuffer args) {
  BufferRelease release{args.data};
  if (entry.prepare == nullptr) {
    return [name = entry.name] { return error_reply(not_built_message(name)); };
  }
  const std::size_t capacity = args.data == nullptr || args.capacity < 0 ? 0 : static_cast<std::size_t>(args.capacity);
  if (args.length < 0) {
    throw wire::WireError("assertion `left == right` failed\n  left: " + std::to_string(args.length) + "\n right: 0");
  }
  wire::WireReader reader(args.data, capacity, static_cast<std::size_t>(args.length));
  Work work = entry.prepare(reader);
  reader.finish();
  return work;
}

Reply call_sync(const FunctionEntry* entry, std::int32_t id, ArgumentBuffer args) noexcept {
  return guarded([&] {
    if (entry == nullptr || entry->mode != CallMode::sync) {
      free_engine_allocation(args.data);
      no_such_function(id, CallMode::sync);
    }
    Work work = prepare_from_buffer(*entry, args);
    return work();
  });
}

Reply call_sync_cancellable(const FunctionEntry* entry, std::int32_t id, ArgumentBuffer args,
                            const std::int32_t* cancel_flag) noexcept {
  return call_sync_reporting(entry, id, args, cancel_flag, nullptr);
}

Reply call_sync_reporting(const FunctionEntry* entry, std::int32_t id, ArgumentBuffer args,
                          const std::int32_t* cancel_flag, ProgressSink progress) noexcept {
  if (cancel_flag == nullptr && !progress) return call_sync(entry, id, args);
  return guarded([&]() -> Reply {
    if (entry == nullptr || entry->mode != CallMode::sync) {
      free_engine_allocation(args.data);
      no_such_function(id, CallMode::sync);
    }
    Work work = prepare_from_buffer(*entry, args);
    // The caller sets the flag from another thread while this one works;
    // the workers of a parallel loop ask the same question.
    std::optional<CancelScope> scope;
    if (cancel_flag != nullptr) {
      scope.emplace([cancel_flag] { return __atomic_load_n(cancel_flag, __ATOMIC_ACQUIRE) != 0; });
    }
    ProgressScope reporting(std::move(progress));
    try {
      return work();
    } catch (const WorkCancelled&) {
      return error_reply("The call was cancelled");
    }
  });
}

void call_async(const FunctionEntry* entry, std::int32_t id, std::int64_t port, ArgumentBuffer args) noexcept {
  Work work;
  Reply refused = guarded([&] {
    if (entry == nullptr || entry->mode != CallMode::async) {
      free_engine_allocation(args.data);
      no_such_function(id, CallMode::async);
    }
    work = prepare_from_buffer(*entry, args);
    return Reply{};
  });
  if (!work) {
    post_reply(port, std::move(refused));
    return;
  }
  bool queued = false;
  try {
    queued = CallHandler::instance().pool().submit([work = std::move(work), port]() mutable {
      // The caller closing the port tells the long loops to stop: a post
      // without bytes asks whether the port still waits for its reply.
      CancelScope scope([port] {
        const EnginePostFn post = g_post.load();
        return post != nullptr && !post(port, nullptr, 0);
      });
      ProgressScope progress([port](std::uint64_t done, std::uint64_t total) { post_progress(port, done, total); });
      post_reply(port, guarded([&]() -> Reply {
                   try {
                     return work();
                   } catch (const WorkCancelled&) {
                     return error_reply("The call was cancelled");
                   }
                 }));
    });
  } catch (...) {
  }
  if (!queued) post_reply(port, panic_reply("The engine's worker pool does not accept jobs"));
}

}  // namespace carvolane::api
