/*
 * Stores the text, sketch and workspace state of the studio as text in QSettings stores that are
 * opened anew for each operation. Text and sketch states are read and written on the calling
 * thread, and their failures are only logged. Workspace saves, and loads that must follow them,
 * queue on a single worker thread and report their outcome to the awaiting caller. A workspace
 * text that cannot be fully read is also copied under a second key.
 */
#include "models/studio_cache_service.hpp"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGlobal>
#include <exception>

#include <qcoro/qcorofuture.h>

#include "business/preferences_store.hpp"
#include "studio/studio_workspace.hpp"

namespace carvolane::app {

namespace {

std::unique_ptr<QSettings> openWorkspaceStore() {
  return std::make_unique<QSettings>(QStringLiteral("Carvolane"), QStringLiteral("Carvolane Studio Workspace"));
}

// None means the key is absent; a stored empty text still comes back as a value.
std::optional<std::string> readKey(QSettings& store, const QString& key) {
  if (!store.contains(key)) return std::nullopt;
  return store.value(key).toString().toStdString();
}

// sync() then status(): the store's own word on whether the text reached it.
bool writeKey(QSettings& store, const QString& key, const std::string& text) {
  store.setValue(key, QString::fromStdString(text));
  store.sync();
  return store.status() == QSettings::NoError;
}

// Gives none both for an absent key and for text that fails to parse or convert, but only the
// failures are logged, with what naming the state in the message.
template <class State>
std::optional<State> loadState(QSettings& store, const QString& key, const char* what) {
  const auto text = readKey(store, key);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed) {
    qWarning("Failed to load %s studio cache: %s", what, parsed.error().c_str());
    return std::nullopt;
  }
  auto state = State::fromJson(parsed->view());
  if (!state) {
    qWarning("Failed to load %s studio cache: %s", what, state.error().c_str());
    return std::nullopt;
  }
  return std::move(state).value();
}

void saveState(QSettings& store, const QString& key, const std::string& text, const char* what) {
  if (!writeKey(store, key, text)) {
    qWarning("Failed to save %s studio cache: %s", what, qPrintable(preferencesStoreProblem(store)));
  }
}

}  // namespace

// The preferences factory is copied because it may have to serve the workspace as well: a caller
// that passes only the first factory gets both kinds of data from it, and the separate workspace
// store is used only when neither is given.
StudioCacheService::StudioCacheService(StoreFactory preferences, StoreFactory workspace)
    : preferences_(preferences ? preferences : StoreFactory(&openPreferencesStore)),
      workspace_(workspace     ? std::move(workspace)
                 : preferences ? std::move(preferences)
                               : StoreFactory(&openWorkspaceStore)),
      writer_(std::make_unique<QThreadPool>()) {
  // One thread: the pool's queue is then the order of the writes.
  writer_->setMaxThreadCount(1);
  // A negative timeout keeps the idle thread alive between writes instead of letting it expire.
  writer_->setExpiryTimeout(-1);
}

// Waits for queued saves to finish, and for any queued load, whose task still uses this object.
StudioCacheService::~StudioCacheService() { writer_->waitForDone(); }

std::optional<TextStudioState> StudioCacheService::loadTextState() const {
  const auto store = preferences_();
  return loadState<TextStudioState>(*store, kStudioTextKey, "text");
}

std::optional<SketchStudioState> StudioCacheService::loadSketchState() const {
  const auto store = preferences_();
  return loadState<SketchStudioState>(*store, kStudioSketchKey, "sketch");
}

void StudioCacheService::saveTextState(const TextStudioState& state) const {
  const auto store = preferences_();
  saveState(*store, kStudioTextKey, state.toJson().dump(), "text");
}

void StudioCacheService::saveSketchState(const SketchStudioState& state) const {
  const auto store = preferences_();
  saveState(*store, kStudioSketchKey, state.toJson().dump(), "sketch");
}

// Three outcomes matter to the caller: stored is false when nothing was saved, problem is empty
// when the text was read whole, and otherwise problem holds the reason, with text empty or reduced
// to what could be read.
StudioCacheService::StoredWorkspace StudioCacheService::loadWorkspace() const {
  StoredWorkspace out;
  const auto store = workspace_();
  auto text = readKey(*store, kStudioWorkspaceKey);
  if (!text) return out;
  out.stored = true;
  auto read = StudioWorkspace::fromText(*text);
  if (!read) {
    out.problem = read.error();
  } else if (!read->skipped.empty()) {
    // Only the first skipped item is reported. The text handed out is rebuilt from the parts that
    // were read, while the original stays in the local variable for the copy below.
    out.problem = read->skipped.front();
    out.text = read->workspace.text();
  } else {
    // Moving the text away is possible because problem stays empty on this path, so the block
    // below, which needs the original, is not entered.
    out.text = std::move(*text);
  }
  if (!out.problem.empty() && !store->contains(kStudioUnreadableWorkspaceKey)) {
    // The first unreadable text is the one holding the user's drafts; a
    // later one is at most a damaged copy of what the studio wrote since.
    if (!writeKey(*store, kStudioUnreadableWorkspaceKey, *text)) {
      qWarning("Could not keep the unreadable studio drafts: %s", qPrintable(preferencesStoreProblem(*store)));
    }
  }
  return out;
}

QCoro::Task<StudioCacheService::StoredWorkspace> StudioCacheService::loadWorkspaceAfterSaves() const {
  // Queued behind the saves already waiting, so the load sees what they wrote. Exceptions become a
  // failed Result inside the task.
  QFuture<Result<StoredWorkspace>> reading = QtConcurrent::run(writer_.get(), [this]() -> Result<StoredWorkspace> {
    try {
      return loadWorkspace();
    } catch (const std::exception& e) {
      return fail(e.what());
    } catch (...) {
      return fail("The stored drafts could not be read");
    }
  });
  Result<StoredWorkspace> read = co_await reading;
  if (read) co_return StoredWorkspace(*read);
  StoredWorkspace failed;
  // Marked as stored so that a failed read is not mistaken for a store without drafts.
  failed.stored = true;
  failed.problem = read.error();
  co_return failed;
}

QCoro::Task<Status> StudioCacheService::saveWorkspace(std::shared_ptr<const std::string> text) const {
  // The task holds its own copy of the factory and a share of the text, so it relies on neither
  // this object nor the caller's pointer.
  QFuture<Status> writing = QtConcurrent::run(writer_.get(), [store = workspace_, text]() -> Status {
    try {
      const auto settings = store();
      if (!writeKey(*settings, kStudioWorkspaceKey, *text)) return fail("Could not save studio drafts.");
      return ok_status();
    } catch (...) {
      return fail("Could not save studio drafts.");
    }
  });
  Status written = co_await writing;
  co_return written;
}

}  // namespace carvolane::app
