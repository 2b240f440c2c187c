/*
 * Owns reply buffers, routes the engine's messages to the calls waiting for them, and resolves the
 * engine library's exports. A call opens a port and gets a number; the engine later posts to that
 * number from its own threads. One post is either a question whether the port still waits, a
 * progress report that leaves it open, or the reply that removes it. The registry's mutex guards
 * the port table, the counter and the shutdown flag, and callbacks run after it is released.
 */
#include "ground/bindings/engine_carrier.hpp"

#include <dlfcn.h>

#include "wire/codec.hpp"

namespace carvolane::app {

// ---- Reply bytes ----

PostedReply& PostedReply::operator=(PostedReply&& other) noexcept {
  // Without this check, assigning an object to itself would free the buffer it is about to keep.
  if (this != &other) {
    reset();
    // The source is left empty, so the buffer has one owner and is released once.
    bytes_ = std::exchange(other.bytes_, nullptr);
    length_ = std::exchange(other.length_, 0);
    release_ = std::exchange(other.release_, nullptr);
  }
  return *this;
}

// A second call does nothing, because the pointer is null by then.
void PostedReply::reset() {
  if (bytes_ != nullptr && release_ != nullptr) release_(bytes_, length_);
  bytes_ = nullptr;
  length_ = 0;
}

// ---- Receive ports ----

namespace {

// The action byte of a progress report; the replies use 0, 1 and 3.
constexpr std::uint8_t kProgressAction = 4;

}  // namespace

// The length is tested before the first byte is read, so an empty message is not taken for a
// report.
bool isProgressMessage(const std::uint8_t* bytes, std::int32_t length) {
  return bytes != nullptr && length > 0 && bytes[0] == kProgressAction;
}

std::optional<CallProgressReport> readProgressMessage(const std::uint8_t* bytes, std::int32_t length) {
  if (!isProgressMessage(bytes, length)) return std::nullopt;
  try {
    // The action byte is skipped. The length is at least 1 here, so the subtraction cannot wrap; a
    // length of 1 leaves the reader nothing.
    wire::WireReader reader(bytes + 1, static_cast<std::size_t>(length) - 1);
    CallProgressReport report;
    report.done = wire::decode<std::uint64_t>(reader);
    report.total = wire::decode<std::uint64_t>(reader);
    reader.finish();
    // Whoever gets a report can divide by its total: 3 of 10 passes, while 11 of 10 and 0 of 0 are
    // dropped.
    if (report.total == 0 || report.done > report.total) return std::nullopt;
    return report;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PortRegistry& PortRegistry::instance() {
  // Never destroyed: engine workers may post while the process exits.
  static PortRegistry* registry = new PortRegistry;
  return *registry;
}

// Numbers are handed out under the lock and not reused, so a late message cannot reach a newer
// call's port.
std::int64_t PortRegistry::open(Delivery delivery, decltype(&engine_posted_free) release, Progress progress) {
  std::lock_guard lock(mutex_);
  const std::int64_t port = next_++;
  ports_.emplace(port, Entry{std::move(delivery), release, std::move(progress)});
  return port;
}

// False means the port is already gone. If its reply was taken first, the delivery may still be
// running.
bool PortRegistry::close(std::int64_t port) {
  std::lock_guard lock(mutex_);
  return ports_.erase(port) > 0;
}

std::size_t PortRegistry::openCount() {
  std::lock_guard lock(mutex_);
  return ports_.size();
}

// False refuses the message and leaves its bytes with the engine; true means they were taken over
// here, or, for a question, that the call is still awaited.
bool PortRegistry::post(std::int64_t port, std::uint8_t* bytes, std::int32_t length) {
  PortRegistry& self = instance();
  Entry entry;
  try {
    std::lock_guard lock(self.mutex_);
    // After shutdown even ports still in the table refuse, and questions are answered no.
    if (self.shutDown_) return false;
    auto it = self.ports_.find(port);
    if (it == self.ports_.end()) return false;
    // No bytes: the engine asks whether the call is still awaited.
    if (bytes == nullptr && length == 0) return true;
    if (isProgressMessage(bytes, length)) {
      // A report leaves the port waiting for its one reply.
      entry.progress = it->second.progress;
      // Copied, not moved, since the entry must still serve later reports and the reply.
      entry.release = it->second.release;
    } else {
      // Taken and erased under one lock, so a second reply to the same port finds nothing and is
      // refused.
      entry = std::move(it->second);
      self.ports_.erase(it);
    }
  } catch (...) {
    return false;
  }
  if (isProgressMessage(bytes, length)) {
    const std::optional<CallProgressReport> report = readProgressMessage(bytes, length);
    // The figures are already decoded, so the bytes can go before the callback runs.
    PostedReply(bytes, length, entry.release).reset();
    // A malformed report is only a lost figure; the call goes on.
    if (report && entry.progress) {
      try {
        // An exception must not unwind into the engine, which is the caller here.
        entry.progress(*report);
      } catch (...) {
      }
    }
    return true;
  }
  // From here the bytes are ours, whatever the delivery does.
  PostedReply reply(bytes, length, entry.release);
  try {
    // The lock is no longer held, so a delivery may itself open or close ports.
    entry.delivery(std::move(reply));
  } catch (...) {
  }
  return true;
}

// Once this returns, no further post is accepted, though one that had passed the check may still
// be delivering.
void PortRegistry::shutDown() {
  PortRegistry& self = instance();
  std::lock_guard lock(self.mutex_);
  self.shutDown_ = true;
}

// ---- One opened library ----

EngineLibApiImpl::EngineLibApiImpl(void* library, std::string path) : library_(library), path_(std::move(path)) {}

// Only found symbols are cached; a missing one is searched for again at the next request.
EngineResult<void*> EngineLibApiImpl::lookup(const char* name) const {
  auto it = resolved_.find(name);
  if (it != resolved_.end()) return it->second;
  // Clears an older error, so the text read below belongs to this search.
  dlerror();
  void* symbol = dlsym(library_, name);
  if (symbol == nullptr) {
    const char* why = dlerror();
    return enginePanic(std::string("The engine library has no export ") + name + ": " +
                       (why != nullptr ? why : "not found"));
  }
  resolved_.emplace(name, symbol);
  return symbol;
}

template <class Fn>
static EngineResult<Fn> typed(EngineResult<void*> symbol) {
  if (!symbol) return symbol.failure();
  return reinterpret_cast<Fn>(*symbol);
}

EngineResult<decltype(&engine_call_sync)> EngineLibApiImpl::callSync() const {
  return typed<decltype(&engine_call_sync)>(lookup("engine_call_sync"));
}
// A library without this export is not a failure: the caller gets null and can choose another
// entry.
decltype(&engine_call_sync_reporting) EngineLibApiImpl::callSyncReporting() const {
  EngineResult<void*> symbol = lookup("engine_call_sync_reporting");
  return symbol ? reinterpret_cast<decltype(&engine_call_sync_reporting)>(*symbol) : nullptr;
}

decltype(&engine_call_sync_cancellable) EngineLibApiImpl::callSyncCancellable() const {
  EngineResult<void*> symbol = lookup("engine_call_sync_cancellable");
  return symbol ? reinterpret_cast<decltype(&engine_call_sync_cancellable)>(*symbol) : nullptr;
}
EngineResult<decltype(&engine_call_async)> EngineLibApiImpl::callAsync() const {
  return typed<decltype(&engine_call_async)>(lookup("engine_call_async"));
}
EngineResult<decltype(&engine_buffer_alloc)> EngineLibApiImpl::bufferAlloc() const {
  return typed<decltype(&engine_buffer_alloc)>(lookup("engine_buffer_alloc"));
}
EngineResult<decltype(&engine_reply_free)> EngineLibApiImpl::replyFree() const {
  return typed<decltype(&engine_reply_free)>(lookup("engine_reply_free"));
}
EngineResult<decltype(&engine_posted_free)> EngineLibApiImpl::postedFree() const {
  return typed<decltype(&engine_posted_free)>(lookup("engine_posted_free"));
}
// The cast is unchecked, so the name must be that of an export with HandleFn's signature.
EngineResult<HandleFn> EngineLibApiImpl::handleFunction(const char* name) const {
  return typed<HandleFn>(lookup(name));
}

}  // namespace carvolane::app
