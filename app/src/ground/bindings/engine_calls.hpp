#pragma once

// The call layer (internal to the bindings): one synchronous or asynchronous
// call of a numbered engine function, from encoded arguments to a decoded
// result. Nothing here throws: every failure comes back as an EngineFailure.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ground/bindings/engine_carrier.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/bindings/engine_result.hpp"
#include "wire/codec.hpp"

namespace carvolane::app::calls {

// The largest argument a call can carry: the entries take an i32 length.
inline constexpr std::size_t kMaxArgumentBytes = 0x7FFFFFFF;

// A handle passed by reference: its u64 address, and the retain that gives the
// call its own reference, made only once the call is sure to reach the engine.
struct HandleArgument {
  std::uint64_t address = 0;
  HandleFn retain = nullptr;
};

// Encoded arguments, and the handle to retain right before the call entry.
struct Arguments {
  std::vector<std::uint8_t> bytes;
  std::optional<HandleArgument> handle;
};

// The arguments in wire order; an encoding failure is a panic failure naming it.
// The buffer is sized to the encoding first: grown by doubling, an argument
// of many megabytes (a design's text) would take twice its size.
template <class... A>
EngineResult<Arguments> encodeArguments(const A&... args) {
  try {
    wire::WireWriter w;
    w.reserve((std::size_t{0} + ... + wire::encoded_size(args)));
    (wire::encode(w, args), ...);
    return Arguments{std::move(w).take(), std::nullopt};
  } catch (const std::exception& e) {
    return enginePanic(std::string("Could not encode the call's arguments: ") + e.what());
  }
}
template <class... A>
EngineResult<Arguments> encodeHandleArguments(HandleArgument handle, const A&... args) {
  try {
    wire::WireWriter w;
    w.reserve((sizeof(std::uint64_t) + ... + wire::encoded_size(args)));
    wire::encode_handle_argument(w, handle.address);
    (wire::encode(w, args), ...);
    return Arguments{std::move(w).take(), handle};
  } catch (const std::exception& e) {
    return enginePanic(std::string("Could not encode the call's arguments: ") + e.what());
  }
}

// Fails unless `size` bytes fit one argument buffer.
std::optional<EngineFailure> checkArgumentSize(std::size_t size);

// ---- Replies ----

struct Payload {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Reads the action byte: the payload of a success, else the call's failure
// (an engine error only for a fallible function).
EngineResult<Payload> openReply(const std::uint8_t* data, std::size_t size, bool fallible, std::string_view function);

// Whether the reply is freed as soon as it is decoded, without another
// look: then the pages read are given back as the decoding goes, and a reply
// of hundreds of megabytes never stands whole beside its decoded copy.
enum class AfterDecoding { kept, freed };

template <class R>
EngineResult<R> decodePayload(Payload payload, AfterDecoding after = AfterDecoding::kept) {
  try {
    if constexpr (std::is_same_v<R, EngineUnit>) {
      return EngineUnit{};
    } else {
      wire::WireReader reader(payload.data, payload.size);
      if (after == AfterDecoding::freed) reader.give_back_read_pages();
      return wire::decode<R>(reader);
    }
  } catch (const std::exception& e) {
    return decodeFailure(e.what());
  }
}

template <class R>
EngineResult<R> readReply(const std::uint8_t* data, std::size_t size, bool fallible, std::string_view function,
                          AfterDecoding after = AfterDecoding::kept) {
  EngineResult<Payload> payload = openReply(data, size, fallible, function);
  if (!payload) return payload.failure();
  return decodePayload<R>(*payload, after);
}

// ---- Synchronous calls ----

// Runs the call on this thread and hands the reply to `read` while it lives;
// the reply is released exactly once afterwards, whatever `read` found. The
// arguments are released once the engine holds its copy. Under
// a CallCancel (CancelBinding on this thread) the call can be stopped; once
// cancelled it fails with cancelledCallFailure() and `read` is not called.
std::optional<EngineFailure> invokeSync(std::int32_t id, Arguments args,
                                        const std::function<void(const std::uint8_t*, std::size_t)>& read);

// `encode` runs only once this thread's bindings are known to be usable.
template <class R, class Encode>
EngineResult<R> callSync(std::int32_t id, std::string_view function, bool fallible, Encode&& encode) {
  if (!EngineLib::instance().isInitialized()) return EngineLib::notInitializedFailure();
  EngineResult<Arguments> args = encode();
  if (!args) return args.failure();
  std::optional<EngineResult<R>> out;
  const std::optional<EngineFailure> failed =
      invokeSync(id, std::move(args).value(), [&](const std::uint8_t* data, std::size_t size) {
        out.emplace(readReply<R>(data, size, fallible, function, AfterDecoding::freed));
      });
  if (failed) return *failed;
  return std::move(*out);
}

// ---- Asynchronous calls ----

// What a late, unread reply must undo (a created session nobody will hold).
using UnreadReply = std::function<void(const PostedReply&)>;

struct PendingReply;  // shared by the awaiter and the port's delivery

// Stops the asynchronous calls begun under it (see CancelBinding). cancel()
// closes their ports: the engine asks at its next check whether the port
// still waits, hears no and drops the work, and a reply that was already on
// its way is refused there (a created session is released by the engine).
// Each coroutine still waiting resumes, from the event loop, with the
// failure "The call was cancelled". Used on the thread that makes the calls.
//
// Synchronous calls begun under it, on whatever thread (the bindings' pool
// binds the caller's CallCancel around the work it runs), go through the
// cancellable entry with this object's flag: cancel() sets it, the engine
// stops at its next check and the call fails with the same failure; a reply
// that was finished all the same is released and discarded.
// A call begun under it also reports its progress to onProgress's callback,
// on the thread that set the callback and never after its reply or the
// cancel; a synchronous call run on a pool thread reports there as well.
class CallCancel {
 public:
  using Progress = std::function<void(CallProgressReport)>;

  void cancel();
  bool isCancelled() const { return cancelled_; }
  // For the calls begun from now on; run on the calling thread, which needs
  // an event loop.
  void onProgress(Progress progress);
  // What the calls begun under it report to (empty: nobody), for a stand-in
  // of an engine call that reports as the engine's would.
  const Progress& progress() const { return progress_; }

  // The one this thread's calls are begun under, or null.
  static std::shared_ptr<CallCancel> current();

  // The flag the engine reads; set once cancel() ran. Safe from any thread.
  const std::int32_t* flag() const { return &flag_; }
  bool flagSet() const;

 private:
  friend class ReplyAwaiter;
  friend std::optional<EngineFailure> invokeSync(std::int32_t, Arguments,
                                                 const std::function<void(const std::uint8_t*, std::size_t)>&);
  std::vector<std::function<void()>> closers_;
  Progress progress_;
  // The mailbox of the thread that set progress_ (kept opaque here).
  std::shared_ptr<void> progressMailbox_;
  bool cancelled_ = false;
  // Written on the cancelling thread and read by the engine on the calling
  // one: only ever accessed atomically.
  alignas(std::atomic_ref<std::int32_t>::required_alignment) mutable std::int32_t flag_ = 0;
};

// Puts the asynchronous calls this thread begins while it lives under `cancel`
// (null: under none). A coroutine call begins its engine call before its
// first suspension, so a binding around the expression that starts it covers it.
class CancelBinding {
 public:
  explicit CancelBinding(std::shared_ptr<CallCancel> cancel);
  ~CancelBinding();
  CancelBinding(const CancelBinding&) = delete;
  CancelBinding& operator=(const CancelBinding&) = delete;

 private:
  std::shared_ptr<CallCancel> previous_;
};

// The failure a cancelled call resumes with.
EngineFailure cancelledCallFailure();

// Awaits one asynchronous reply on a thread with a Qt event loop: the port's
// delivery queues the resumption onto this thread. Destroying a suspended
// awaiter (its coroutine dropped) closes the port, so a late reply is refused
// and the engine frees it.
class ReplyAwaiter {
 public:
  ReplyAwaiter(std::int32_t id, Arguments args, UnreadReply unread);
  ReplyAwaiter(const ReplyAwaiter&) = delete;
  ReplyAwaiter& operator=(const ReplyAwaiter&) = delete;
  ~ReplyAwaiter();

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting);
  EngineResult<PostedReply> await_resume();

 private:
  std::int32_t id_;
  Arguments args_;
  std::shared_ptr<PendingReply> state_;
  std::optional<EngineFailure> failed_;
  std::int64_t port_ = 0;
};

// What co_await sees: a copyable view of a ReplyAwaiter that stays in the
// coroutine's frame (QCoro's await_transform copies what it is given).
struct AwaitReply {
  ReplyAwaiter* awaiter;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting) { return awaiter->await_suspend(awaiting); }
  EngineResult<PostedReply> await_resume() { return awaiter->await_resume(); }
};

// The same call for a thread without an event loop: blocks on a promise
// until the engine posts the reply.
EngineResult<PostedReply> invokeAsyncBlocking(std::int32_t id, Arguments args);

// Arguments are encoded by the caller after its own initialisation check.
template <class R>
QCoro::Task<EngineResult<R>> callAsync(std::int32_t id, std::string function, bool fallible,
                                       EngineResult<Arguments> args, UnreadReply unread = {}) {
  if (!EngineLib::instance().isInitialized()) co_return EngineLib::notInitializedFailure();
  if (!args) co_return args.failure();
  ReplyAwaiter awaiter(id, std::move(args).value(), std::move(unread));
  EngineResult<PostedReply> reply = co_await AwaitReply{&awaiter};
  if (!reply) co_return reply.failure();
  co_return readReply<R>(reply->data(), reply->size(), fallible, function, AfterDecoding::freed);
}

template <class R>
EngineResult<R> callAsyncBlocking(std::int32_t id, std::string_view function, bool fallible,
                                  EngineResult<Arguments> args) {
  if (!EngineLib::instance().isInitialized()) return EngineLib::notInitializedFailure();
  if (!args) return args.failure();
  EngineResult<PostedReply> reply = invokeAsyncBlocking(id, std::move(args).value());
  if (!reply) return reply.failure();
  return readReply<R>(reply->data(), reply->size(), fallible, function, AfterDecoding::freed);
}

}  // namespace carvolane::app::calls
