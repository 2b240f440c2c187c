// The exported C entries: each one is a thin guard around the call handler,
// so nothing thrown inside the engine crosses the library boundary.
#include "carvolane_engine.h"

#include <atomic>

#include "api/buffers.hpp"
#include "api/call_handler.hpp"
#include "api/handle_entries.hpp"
#include "api/interface_hash.hpp"

namespace {

using namespace carvolane::api;

// Read with an exchange in the destructor below, so one stored hook runs at most once.
std::atomic<void (*)(void)> g_shutdown_hook{nullptr};

// Runs the shutdown hook when the library is unloaded or the process ends.
struct ShutdownNotice {
  ~ShutdownNotice() {
    if (auto hook = g_shutdown_hook.exchange(nullptr)) hook();
  }
} g_shutdown_notice;

// Turns an engine reply into the plain C pair and passes ownership of the bytes to the caller, who
// returns them through engine_reply_free.
EngineReply to_engine_reply(Reply reply) {
  // The length must be read before release(), which sets the size to zero.
  const auto length = static_cast<std::int32_t>(reply.bytes.size());
  std::uint8_t* bytes = reply.bytes.release();
  if (bytes == nullptr) return EngineReply{nullptr, 0};
  return EngineReply{bytes, length};
}

}  // namespace

extern "C" {

int32_t engine_interface_hash(void) { return kInterfaceHash; }

uint8_t* engine_buffer_alloc(int32_t capacity) { return alloc_zeroed(capacity); }

// On growth the caller must replace its pointer with the result, since the block may have moved.
uint8_t* engine_buffer_resize(uint8_t* buffer, int32_t old_capacity, int32_t new_capacity) {
  return resize_zeroed(buffer, old_capacity, new_capacity);
}

// The length is ignored because free needs only the pointer, so a wrong length from the caller
// cannot upset the release.
void engine_reply_free(uint8_t* ptr, int32_t /*length*/) { free_engine_allocation(ptr); }
void engine_posted_free(uint8_t* ptr, int32_t /*length*/) { free_engine_allocation(ptr); }

void engine_set_post(EnginePostFn post) { set_post(post); }
// Storing replaces any earlier hook, and null removes it.
void engine_set_shutdown_hook(void (*hook)(void)) { g_shutdown_hook.store(hook); }

EngineReply engine_call_sync(int32_t function_id, uint8_t* args, int32_t capacity, int32_t length) {
  // The first call builds the handler even when it is synchronous, which starts the pool threads
  // and pins the library in memory. The work itself still runs on this thread.
  CallHandler::instance();
  Reply reply = call_sync(find_function(function_id), function_id, ArgumentBuffer{args, capacity, length});
  return to_engine_reply(std::move(reply));
}

// The flag is polled until the call returns, so its memory must stay valid that long. A null flag
// makes this the same as engine_call_sync.
EngineReply engine_call_sync_cancellable(int32_t function_id, uint8_t* args, int32_t capacity, int32_t length,
                                         const int32_t* cancel_flag) {
  CallHandler::instance();
  const Reply reply = call_sync_cancellable(find_function(function_id), function_id,
                                            ArgumentBuffer{args, capacity, length}, cancel_flag);
  return to_engine_reply(reply);
}

EngineReply engine_call_sync_reporting(int32_t function_id, uint8_t* args, int32_t capacity, int32_t length,
                                       const int32_t* cancel_flag, EngineProgressFn progress, void* context) {
  CallHandler::instance();
  carvolane::ProgressSink sink;
  // With no callback the sink stays empty. If cancel_flag is null too, call_sync_reporting falls
  // back to the plain synchronous course.
  if (progress != nullptr) {
    // The context pointer is handed back unread, so whatever it points to must outlive the call.
    sink = [progress, context](std::uint64_t done, std::uint64_t total) { progress(context, done, total); };
  }
  const Reply reply = call_sync_reporting(find_function(function_id), function_id,
                                          ArgumentBuffer{args, capacity, length}, cancel_flag, std::move(sink));
  return to_engine_reply(reply);
}

// The arguments are decoded and the buffer freed before this returns, even when the id is unknown,
// so the caller must not touch args afterwards. The outcome, errors included, arrives on the port.
void engine_call_async(int32_t function_id, int64_t port, uint8_t* args, int32_t capacity, int32_t length) {
  CallHandler::instance();
  call_async(find_function(function_id), function_id, port, ArgumentBuffer{args, capacity, length});
}

// The four handle entries bypass the call handler: they take no argument buffer, produce no reply
// and do not start the worker pool.
void engine_retain_simulation_session(uint64_t handle) { retain_simulation_session(handle); }
void engine_release_simulation_session(uint64_t handle) { release_simulation_session(handle); }
void engine_retain_imported_simulation(uint64_t handle) { retain_imported_simulation(handle); }
void engine_release_imported_simulation(uint64_t handle) { release_imported_simulation(handle); }

}  // extern "C"
