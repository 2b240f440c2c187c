#pragma once

// The carrier below the call layer (internal to the bindings): the resolved
// exports of one opened library, RAII owners for the engine's reply bytes and
// the process-wide registry of receive ports behind engine_set_post.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "carvolane_engine.h"
#include "ground/bindings/engine_result.hpp"

namespace carvolane::app {

// ---- Reply bytes ----

// Bytes the engine posted; freed once, through the library that posted them.
class PostedReply {
 public:
  PostedReply() = default;
  PostedReply(std::uint8_t* bytes, std::int32_t length, decltype(&engine_posted_free) release)
      : bytes_(bytes), length_(length), release_(release) {}
  PostedReply(PostedReply&& other) noexcept { *this = std::move(other); }
  PostedReply& operator=(PostedReply&& other) noexcept;
  PostedReply(const PostedReply&) = delete;
  PostedReply& operator=(const PostedReply&) = delete;
  ~PostedReply() { reset(); }

  const std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return length_ > 0 ? static_cast<std::size_t>(length_) : 0; }
  void reset();

 private:
  std::uint8_t* bytes_ = nullptr;
  std::int32_t length_ = 0;
  decltype(&engine_posted_free) release_ = nullptr;
};

// A synchronous reply; engine_reply_free runs exactly once, when it dies.
class SyncReply {
 public:
  SyncReply(EngineReply reply, decltype(&engine_reply_free) release) : reply_(reply), release_(release) {}
  SyncReply(const SyncReply&) = delete;
  SyncReply& operator=(const SyncReply&) = delete;
  ~SyncReply() {
    if (reply_.ptr != nullptr) release_(reply_.ptr, reply_.len);
  }
  const std::uint8_t* data() const { return reply_.ptr; }
  std::size_t size() const {
    return reply_.ptr != nullptr && reply_.len > 0 ? static_cast<std::size_t>(reply_.len) : 0;
  }

 private:
  EngineReply reply_;
  decltype(&engine_reply_free) release_;
};

// ---- Receive ports ----

// How far an asynchronous call got, from the engine's progress reports.
struct CallProgressReport {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// The report a posted message carries, when it is one (action byte 4 before
// its two figures); nothing for a reply or a malformed report.
bool isProgressMessage(const std::uint8_t* bytes, std::int32_t length);
std::optional<CallProgressReport> readProgressMessage(const std::uint8_t* bytes, std::int32_t length);

// Single-use ports, one per asynchronous call. The engine's post function
// takes the port's delivery out under the lock and runs it outside: a
// delivery never runs twice and never runs after close() returned true.
// Progress reports before the reply go to the port's progress callback (on
// the engine's thread, outside the lock) and leave the port waiting.
class PortRegistry {
 public:
  using Delivery = std::function<void(PostedReply)>;
  using Progress = std::function<void(CallProgressReport)>;

  // Process-wide: the engine posts replies through a plain C function, which
  // can find a port only through a lookup of its own.
  static PortRegistry& instance();

  std::int64_t open(Delivery delivery, decltype(&engine_posted_free) release, Progress progress = {});
  // True when the port was still waiting; its delivery is then never run.
  bool close(std::int64_t port);
  std::size_t openCount();

  // The EnginePostFn handed to every library. False (the engine frees the
  // bytes) for a port that is closed, unknown or already answered.
  static bool post(std::int64_t port, std::uint8_t* bytes, std::int32_t length);
  // The shutdown hook: from then on every post is refused.
  static void shutDown();

 private:
  struct Entry {
    Delivery delivery;
    decltype(&engine_posted_free) release = nullptr;
    Progress progress;
  };
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> ports_;
  std::int64_t next_ = 1;
  bool shutDown_ = false;
};

// ---- One opened library ----

// Called by the deleter of a handle; looked up once per kind and thread.
using HandleFn = void (*)(std::uint64_t);

// The symbol table and call entries of the library bound in one thread. Only
// the thread that bound it uses it; nothing here is shared between threads.
class EngineLibApiImpl {
 public:
  EngineLibApiImpl(void* library, std::string path);

  const std::string& path() const { return path_; }
  void* library() const { return library_; }

  // The call entries and buffer functions, resolved on first use; a missing
  // export gives the plain lookup failure.
  EngineResult<decltype(&engine_call_sync)> callSync() const;
  // Null when the library has no cancellable entry; calls then run uncancelled.
  decltype(&engine_call_sync_cancellable) callSyncCancellable() const;
  // Null when the library has no reporting entry; calls then report nothing.
  decltype(&engine_call_sync_reporting) callSyncReporting() const;
  EngineResult<decltype(&engine_call_async)> callAsync() const;
  EngineResult<decltype(&engine_buffer_alloc)> bufferAlloc() const;
  EngineResult<decltype(&engine_reply_free)> replyFree() const;
  EngineResult<decltype(&engine_posted_free)> postedFree() const;

  // The four handle exports (retain and release per kind).
  EngineResult<HandleFn> handleFunction(const char* name) const;

 private:
  EngineResult<void*> lookup(const char* name) const;

  void* library_;
  std::string path_;
  mutable std::unordered_map<std::string, void*> resolved_;
};

}  // namespace carvolane::app
