#pragma once

// The two courses of a call: synchronous on the caller's thread, asynchronous
// with its arguments read on the caller's thread and its work on the FIFO
// worker pool. Every call ends in exactly one reply.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "api/function_table.hpp"
#include "carvolane_engine.h"
#include "common/cancellation.hpp"

namespace carvolane::api {

// A fixed set of threads that take queued jobs oldest first. Nothing thrown
// by a job leaves its thread.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool is stopping.
  bool submit(std::function<void()> job);
  std::size_t thread_count() const { return threads_.size(); }

 private:
  void run(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// One per process, created by the first call of either entry and never
// destroyed (workers may still run while the process exits).
class CallHandler {
 public:
  static CallHandler& instance();
  WorkerPool& pool() { return pool_; }

 private:
  CallHandler();
  WorkerPool pool_;
};

// Where asynchronous replies go; null drops them with a warning line.
void set_post(EnginePostFn post);
// Hands a reply to the port. A refused reply is freed, its registration
// undone, and one warning line written to standard output.
void post_reply(std::int64_t port, Reply reply) noexcept;
// Hands a progress report to the port; a refused one is freed quietly.
void post_progress(std::int64_t port, std::uint64_t done, std::uint64_t total) noexcept;

// The argument buffer, freed when decoding ends, successfully or not.
struct ArgumentBuffer {
  std::uint8_t* data = nullptr;
  std::int32_t capacity = 0;
  std::int32_t length = 0;
};

// Reads the arguments of `entry` from the buffer, checks the data length and
// frees the buffer; throws with the panic text on a malformed buffer. A
// function whose subsystem is not built answers an error reply naming it.
Work prepare_from_buffer(const FunctionEntry& entry, ArgumentBuffer args);

// The synchronous course for a resolved entry (null: no such function).
Reply call_sync(const FunctionEntry* entry, std::int32_t id, ArgumentBuffer args) noexcept;
// The same, stopped once `*cancel_flag` (owned by the caller, read
// atomically) turns non-zero: the long loops then end the call with the
// error "The call was cancelled". A null flag never stops the call.
Reply call_sync_cancellable(const FunctionEntry* entry, std::int32_t id, ArgumentBuffer args,
                            const std::int32_t* cancel_flag) noexcept;
// The same, telling `progress` (when set) how far the long loops got.
Reply call_sync_reporting(const FunctionEntry* entry, std::int32_t id, ArgumentBuffer args,
                          const std::int32_t* cancel_flag, ProgressSink progress) noexcept;
// The asynchronous course; posts exactly one reply to `port`.
void call_async(const FunctionEntry* entry, std::int32_t id, std::int64_t port, ArgumentBuffer args) noexcept;

}  // namespace carvolane::api
