#include "ground/bindings/engine_calls.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

namespace carvolane::app::calls {

namespace {

std::string hexPreview(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kShown = 64;
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < size && i < kShown; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
    out += byte;
  }
  if (size > kShown) out += " ...";
  return out;
}

EngineResult<std::string> payloadText(const std::uint8_t* data, std::size_t size) {
  try {
    wire::WireReader reader(data, size);
    return reader.read_text();
  } catch (const std::exception& e) {
    return decodeFailure(e.what());
  }
}

// A buffer in the engine's memory holding the arguments; null for none.
struct EngineBuffer {
  std::uint8_t* data = nullptr;
  std::int32_t size = 0;
};

// The encoded arguments move into the engine's memory: once copied, the
// caller's bytes are freed, so a text of many megabytes is not held twice
// more for as long as the engine works on it.
EngineResult<EngineBuffer> toEngineBuffer(const EngineLibApiImpl& api, std::vector<std::uint8_t>& bytes) {
  if (auto tooLarge = checkArgumentSize(bytes.size())) return *tooLarge;
  if (bytes.empty()) return EngineBuffer{};
  auto alloc = api.bufferAlloc();
  if (!alloc) return alloc.failure();
  const auto size = static_cast<std::int32_t>(bytes.size());
  std::uint8_t* buffer = (*alloc)(size);
  if (buffer == nullptr) {
    return enginePanic("The engine could not allocate an argument buffer of " + std::to_string(size) + " bytes");
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  std::vector<std::uint8_t>().swap(bytes);
  return EngineBuffer{buffer, size};
}

void retainFor(const Arguments& args) {
  if (args.handle && args.handle->retain != nullptr) args.handle->retain(args.handle->address);
}

}  // namespace

std::optional<EngineFailure> checkArgumentSize(std::size_t size) {
  if (size <= kMaxArgumentBytes) return std::nullopt;
  return enginePanic("The call's arguments take " + std::to_string(size) +
                     " bytes, more than one engine call can carry (" + std::to_string(kMaxArgumentBytes) + ")");
}

EngineResult<Payload> openReply(const std::uint8_t* data, std::size_t size, bool fallible, std::string_view function) {
  const std::string name(function);
  if (data == nullptr || size == 0) return protocolFailure("The engine sent an empty reply to " + name);
  const Payload payload{data + 1, size - 1};
  switch (data[0]) {
    case 0: return payload;
    case 1: {
      if (!fallible) {
        return protocolFailure("An error reply arrived for " + name +
                               ", which has no decoder for it: " + hexPreview(data, size));
      }
      EngineResult<std::string> message = payloadText(payload.data, payload.size);
      if (!message) return message.failure();
      return engineError(std::move(message).value());
    }
    case 2:
      return protocolFailure("The engine ended a stream in its reply to " + name +
                             " (reply code 2), which no function of this interface sends");
    case 3: {
      EngineResult<std::string> message = payloadText(payload.data, payload.size);
      if (!message) return message.failure();
      return enginePanic(std::move(message).value());
    }
    default: return protocolFailure("Unsupported engine reply code " + std::to_string(data[0]) + " for " + name);
  }
}

// ---- Asynchronous calls ----

struct PendingReply {
  std::optional<PostedReply> reply;  // set by the delivery, before the resumption is queued
  std::coroutine_handle<> awaiting;
  bool abandoned = false;  // touched on the awaiting thread only
  bool cancelled = false;  // likewise: its port was closed by a CallCancel
  UnreadReply unread;
  CallCancel::Progress progress;  // run on the awaiting thread only
  // A synchronous call's reports: from whose cancel, and set once the call
  // returned (then the reports still queued are stale).
  std::shared_ptr<const CallCancel> owner;
  std::atomic<bool> ended{false};

  ~PendingReply() {
    if (reply && reply->data() != nullptr && unread) {
      try {
        unread(*reply);
      } catch (...) {
      }
    }
  }
};

namespace {

// Replies for the coroutines that wait on one thread. The engine's thread
// hands a reply over under this mutex and signals an eventfd; a socket
// notifier in the waiting thread resumes the coroutines there. The hand-over
// goes through our own mutex, not through Qt's event queue, so it is visible
// to the thread sanitizer as well as correct.
struct MailboxItem {
  std::shared_ptr<PendingReply> pending;
  std::optional<CallProgressReport> progress;  // a report; else the reply or the cancel
};

struct MailboxCore {
  std::mutex mutex;
  std::vector<MailboxItem> ready;
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  MailboxCore() = default;
  MailboxCore(const MailboxCore&) = delete;
  MailboxCore& operator=(const MailboxCore&) = delete;
  ~MailboxCore() {
    if (fd >= 0) ::close(fd);
  }
  void deliver(std::shared_ptr<PendingReply> pending, std::optional<CallProgressReport> progress = std::nullopt) {
    {
      std::lock_guard lock(mutex);
      ready.push_back(MailboxItem{std::move(pending), progress});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
  }
};

class Mailbox {
 public:
  Mailbox() : core_(std::make_shared<MailboxCore>()), notifier_(core_->fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { drain(); });
  }
  const std::shared_ptr<MailboxCore>& core() const { return core_; }

 private:
  void drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(core_->fd, &count, sizeof count);
    std::vector<MailboxItem> batch;
    {
      std::lock_guard lock(core_->mutex);
      batch.swap(core_->ready);
    }
    // In the order posted: a call's reports all come before its resumption.
    for (const MailboxItem& item : batch) {
      PendingReply& pending = *item.pending;
      if (pending.abandoned) continue;
      if (item.progress) {
        // A report that crossed the cancel is stale. None follows the reply:
        // the engine posts a call's messages in order from one thread.
        if (pending.cancelled || !pending.progress || pending.ended.load(std::memory_order_acquire) ||
            (pending.owner && pending.owner->flagSet())) {
          continue;
        }
        try {
          pending.progress(*item.progress);
        } catch (...) {
        }
        continue;
      }
      pending.awaiting.resume();
    }
  }

  std::shared_ptr<MailboxCore> core_;
  QSocketNotifier notifier_;
};

// This thread's mailbox, alive as long as the thread.
const std::shared_ptr<MailboxCore>& threadMailbox() {
  static thread_local std::unique_ptr<Mailbox> mailbox = std::make_unique<Mailbox>();
  return mailbox->core();
}

}  // namespace

namespace {

// What a synchronous call's progress callback hands its reports to; the
// engine calls it on the calling thread or a worker of the call, one report
// at a time.
struct SyncProgress {
  std::shared_ptr<PendingReply> state;
  std::shared_ptr<MailboxCore> mailbox;

  static void receive(void* context, std::uint64_t done, std::uint64_t total) {
    auto& self = *static_cast<SyncProgress*>(context);
    if (!self.state || !self.mailbox || total == 0 || done > total) return;
    try {
      self.mailbox->deliver(self.state, CallProgressReport{done, total});
    } catch (...) {
      // A report is for the eyes only; the call goes on without it.
    }
  }
};

}  // namespace

void CallCancel::onProgress(Progress progress) {
  progress_ = std::move(progress);
  progressMailbox_ = progress_ ? threadMailbox() : nullptr;
}

std::optional<EngineFailure> invokeSync(std::int32_t id, Arguments args,
                                        const std::function<void(const std::uint8_t*, std::size_t)>& read) {
  EngineResult<const EngineLibApiImpl*> api = EngineLib::instance().api();
  if (!api) return api.failure();
  auto call = (*api)->callSync();
  if (!call) return call.failure();
  auto release = (*api)->replyFree();
  if (!release) return release.failure();
  const std::shared_ptr<CallCancel> cancel = CallCancel::current();
  if (cancel && cancel->flagSet()) return cancelledCallFailure();
  EngineResult<EngineBuffer> buffer = toEngineBuffer(**api, args.bytes);
  if (!buffer) return buffer.failure();
  const auto cancellable = cancel ? (*api)->callSyncCancellable() : nullptr;
  const auto reporting = cancel && cancel->progress_ ? (*api)->callSyncReporting() : nullptr;
  // Reports go to the mailbox of the thread that asked for them; the ones
  // still queued there once this call returned are dropped.
  SyncProgress progress;
  if (reporting != nullptr) {
    progress.state = std::make_shared<PendingReply>();
    progress.state->progress = cancel->progress_;
    progress.state->owner = cancel;
    progress.mailbox = std::static_pointer_cast<MailboxCore>(cancel->progressMailbox_);
  }
  retainFor(args);
  const SyncReply reply(
      reporting != nullptr
          ? reporting(id, buffer->data, buffer->size, buffer->size, cancel->flag(), &SyncProgress::receive, &progress)
      : cancellable != nullptr ? cancellable(id, buffer->data, buffer->size, buffer->size, cancel->flag())
                               : (*call)(id, buffer->data, buffer->size, buffer->size),
      *release);
  if (progress.state) progress.state->ended.store(true, std::memory_order_release);
  // A result that arrives after the cancel is nobody's: discarded (and freed
  // once, with the reply) even when the engine finished it.
  if (cancel && cancel->flagSet()) return cancelledCallFailure();
  read(reply.data(), reply.size());
  return std::nullopt;
}

namespace {

std::shared_ptr<CallCancel>& boundCancel() {
  static thread_local std::shared_ptr<CallCancel> bound;
  return bound;
}

}  // namespace

bool CallCancel::flagSet() const { return std::atomic_ref<std::int32_t>(flag_).load(std::memory_order_acquire) != 0; }

void CallCancel::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  std::atomic_ref<std::int32_t>(flag_).store(1, std::memory_order_release);
  std::vector<std::function<void()>> closers;
  closers.swap(closers_);
  for (const auto& close : closers) close();
}

std::shared_ptr<CallCancel> CallCancel::current() { return boundCancel(); }

CancelBinding::CancelBinding(std::shared_ptr<CallCancel> cancel) : previous_(std::move(boundCancel())) {
  boundCancel() = std::move(cancel);
}

CancelBinding::~CancelBinding() { boundCancel() = std::move(previous_); }

EngineFailure cancelledCallFailure() { return engineError("The call was cancelled"); }

ReplyAwaiter::ReplyAwaiter(std::int32_t id, Arguments args, UnreadReply unread)
    : id_(id), args_(std::move(args)), state_(std::make_shared<PendingReply>()) {
  state_->unread = std::move(unread);
}

ReplyAwaiter::~ReplyAwaiter() {
  if (port_ != 0) PortRegistry::instance().close(port_);
  state_->abandoned = true;
}

bool ReplyAwaiter::await_suspend(std::coroutine_handle<> awaiting) {
  const std::shared_ptr<CallCancel> cancel = CallCancel::current();
  if (cancel && cancel->isCancelled()) {
    failed_ = cancelledCallFailure();
    return false;
  }
  EngineResult<const EngineLibApiImpl*> api = EngineLib::instance().api();
  if (!api) {
    failed_ = api.failure();
    return false;
  }
  auto call = (*api)->callAsync();
  auto release = (*api)->postedFree();
  if (!call || !release) {
    failed_ = !call ? call.failure() : release.failure();
    return false;
  }
  const std::shared_ptr<MailboxCore>& mailbox = threadMailbox();
  if (mailbox->fd < 0) {
    failed_ = enginePanic("Could not create the signal that engine replies wake this thread with");
    return false;
  }
  EngineResult<EngineBuffer> buffer = toEngineBuffer(**api, args_.bytes);
  if (!buffer) {
    failed_ = buffer.failure();
    return false;
  }
  state_->awaiting = awaiting;
  PortRegistry::Progress progress;
  if (cancel && cancel->progress_) {
    state_->progress = cancel->progress_;
    progress = [weak = std::weak_ptr<PendingReply>(state_), mailbox](CallProgressReport report) {
      if (std::shared_ptr<PendingReply> state = weak.lock()) mailbox->deliver(std::move(state), report);
    };
  }
  port_ = PortRegistry::instance().open(
      [state = state_, mailbox](PostedReply reply) {
        state->reply.emplace(std::move(reply));
        mailbox->deliver(state);
      },
      *release, std::move(progress));
  if (cancel) {
    // Only a port that still waits is closed here; its delivery then never
    // runs, so the resumption queued here is the only one.
    cancel->closers_.emplace_back([port = port_, weak = std::weak_ptr<PendingReply>(state_), mailbox] {
      const std::shared_ptr<PendingReply> state = weak.lock();
      if (!state || !PortRegistry::instance().close(port)) return;
      state->cancelled = true;
      mailbox->deliver(state);
    });
  }
  retainFor(args_);
  (*call)(id_, port_, buffer->data, buffer->size, buffer->size);
  return true;
}

EngineResult<PostedReply> ReplyAwaiter::await_resume() {
  if (failed_) return *failed_;
  if (state_->cancelled) return cancelledCallFailure();
  PostedReply reply = std::move(*state_->reply);
  state_->reply.reset();
  return reply;
}

EngineResult<PostedReply> invokeAsyncBlocking(std::int32_t id, Arguments args) {
  EngineResult<const EngineLibApiImpl*> api = EngineLib::instance().api();
  if (!api) return api.failure();
  auto call = (*api)->callAsync();
  if (!call) return call.failure();
  auto release = (*api)->postedFree();
  if (!release) return release.failure();
  EngineResult<EngineBuffer> buffer = toEngineBuffer(**api, args.bytes);
  if (!buffer) return buffer.failure();
  auto promise = std::make_shared<std::promise<PostedReply>>();
  std::future<PostedReply> arrived = promise->get_future();
  const std::int64_t port =
      PortRegistry::instance().open([promise](PostedReply reply) { promise->set_value(std::move(reply)); }, *release);
  retainFor(args);
  (*call)(id, port, buffer->data, buffer->size, buffer->size);
  // The engine posts exactly one reply to every port it was given.
  return arrived.get();
}

}  // namespace carvolane::app::calls
