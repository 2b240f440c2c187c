#include "services/studio_cache_service.hpp"

#include <QFile>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGlobal>
#include <exception>

#include <qcoro/qcorofuture.h>

#include "domain/studio/studio_workspace.hpp"
#include "services/business/preferences_store.hpp"

namespace carvolane::app {

namespace {

std::unique_ptr<QSettings> openWorkspaceStore() {
  return std::make_unique<QSettings>(QStringLiteral("Carvolane"), QStringLiteral("Carvolane Studio Workspace"));
}

// sync() then status(): the store's own word on whether the text reached it.
// A store that met a malformed file while reading keeps saying so after a
// write that replaced the file whole, so then a fresh store reading the text
// back has the last word.
bool writeKey(QSettings& store, const QString& key, const std::string& text,
              const StudioCacheService::StoreFactory& reopen) {
  const QString value = QString::fromStdString(text);
  store.setValue(key, value);
  store.sync();
  if (store.status() == QSettings::NoError) return true;
  if (store.status() != QSettings::FormatError || !reopen) return false;
  const auto fresh = reopen();
  return fresh->status() == QSettings::NoError && fresh->value(key).toString() == value;
}

// The largest settings file scanned for a damaged key line; a workspace
// with a height map runs to tens of megabytes.
constexpr qint64 kScanLimit = qint64(512) << 20;

// Whether the file has a line for `key` that the store did not read as one,
// as when the "=" after it was damaged.
bool fileNamesKey(const QString& path, const QString& key) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kScanLimit) return false;
  const QByteArray name = key.toUtf8();
  while (!file.atEnd()) {
    // Without a bound: one given is reserved whole for every line read,
    // and the file's size is bounded above.
    const QByteArray line = file.readLine().trimmed();
    if (!line.startsWith(name)) continue;
    const QByteArray rest = line.mid(name.size()).trimmed();
    // "key.unreadable=" is another key.
    if (rest.isEmpty() || (rest.front() != '.' && rest.front() != '_')) return true;
  }
  return false;
}

// Keeps what did not read before anything can write over it: the settings
// file's bytes beside it, or for a store without a file the text under
// "<key>.unreadable" (the first one only: a later one is at most a damaged
// copy of what was written since). Returns where a person finds it, or what
// went wrong.
std::string keepAsideFrom(QSettings& store, const QString& key, const std::optional<std::string>& text) {
  const QString file = store.fileName();
  if (!file.isEmpty() && QFile::exists(file)) {
    if (const std::optional<QString> kept = settingsFileCopy(file)) {
      return "; the file as it was is kept in " + kept->toStdString();
    }
    qWarning("Could not keep the unreadable studio state beside %s", qPrintable(file));
    return "; a copy of it could not be kept";
  }
  const QString aside = key + QStringLiteral(".unreadable");
  if (!store.contains(aside) && text) {
    store.setValue(aside, QString::fromStdString(*text));
    store.sync();
  }
  return {};
}

template <class State>
StudioCacheService::LoadedState<State> loadState(QSettings& store, const QString& key, const char* what) {
  StudioCacheService::LoadedState<State> out;
  const bool present = store.contains(key);
  const QVariant value = present ? store.value(key) : QVariant();
  std::optional<std::string> text;
  std::string damage;
  if (present && value.typeId() != QMetaType::QString) {
    damage = "it is not text";
  } else if (present) {
    text = value.toString().toStdString();
    auto parsed = json::parse(*text);
    if (!parsed) {
      damage = parsed.error();
    } else if (auto state = State::fromJson(parsed->view()); !state) {
      damage = state.error();
    } else {
      out.state = std::move(state).value();
    }
  } else if (fileNamesKey(store.fileName(), key)) {
    damage = "the line holding it is damaged";
  }
  if (damage.empty()) return out;
  // The parser's words go to the console; the user is told what was lost
  // and where it is kept.
  qWarning("Failed to load %s studio cache: %s", what, damage.c_str());
  out.problem = std::string("Could not restore the ") + what + " studio's last design" +
                keepAsideFrom(store, key, text ? text : std::optional<std::string>(value.toString().toStdString()));
  return out;
}

void saveState(const StudioCacheService::StoreFactory& open, const QString& key, const std::string& text,
               const char* what) {
  const auto store = open();
  if (!writeKey(*store, key, text, open)) {
    qWarning("Failed to save %s studio cache: %s", what, qPrintable(preferencesStoreProblem(*store)));
  }
}

}  // namespace

StudioCacheService::StudioCacheService(StoreFactory preferences, StoreFactory workspace)
    : preferences_(preferences ? preferences : StoreFactory(&openPreferencesStore)),
      workspace_(workspace     ? std::move(workspace)
                 : preferences ? std::move(preferences)
                               : StoreFactory(&openWorkspaceStore)),
      writer_(std::make_unique<QThreadPool>()) {
  // One thread: the pool's queue is then the order of the writes.
  writer_->setMaxThreadCount(1);
  writer_->setExpiryTimeout(-1);
}

StudioCacheService::~StudioCacheService() { writer_->waitForDone(); }

StudioCacheService::LoadedState<TextStudioState> StudioCacheService::loadTextState() const {
  const auto store = preferences_();
  return loadState<TextStudioState>(*store, kStudioTextKey, "text");
}

StudioCacheService::LoadedState<SketchStudioState> StudioCacheService::loadSketchState() const {
  const auto store = preferences_();
  return loadState<SketchStudioState>(*store, kStudioSketchKey, "sketch");
}

void StudioCacheService::saveTextState(const TextStudioState& state) const {
  saveState(preferences_, kStudioTextKey, state.toJson().dump(), "text");
}

void StudioCacheService::saveSketchState(const SketchStudioState& state) const {
  saveState(preferences_, kStudioSketchKey, state.toJson().dump(), "sketch");
}

StudioCacheService::StoredWorkspace StudioCacheService::loadWorkspace() const {
  StoredWorkspace out;
  const auto store = workspace_();
  const QString file = store->fileName();
  const bool present = store->contains(kStudioWorkspaceKey);
  // Anything that is not exactly the text written makes the file suspect:
  // lines the store could not read, a value read as something other than
  // text (a lost quote turns it into a list), or a key line the store did
  // not see as one (a damaged "=").
  std::string damage;
  const QVariant value = present ? store->value(kStudioWorkspaceKey) : QVariant();
  if (present && value.typeId() != QMetaType::QString) {
    damage = "the stored drafts are not text";
  } else if (!present && store->status() == QSettings::NoError && !fileNamesKey(file, kStudioWorkspaceKey)) {
    return out;
  } else if (!present) {
    damage = "the line holding the drafts is damaged";
  } else if (store->status() != QSettings::NoError) {
    damage = "the drafts file has lines that do not read";
  }
  out.stored = true;
  std::optional<std::string> text;
  if (present && value.typeId() == QMetaType::QString) text = value.toString().toStdString();
  if (text) {
    auto read = StudioWorkspace::fromText(*text);
    if (!read) {
      out.problem = read.error();
    } else if (!read->skipped.empty()) {
      out.problem = read->skipped.front();
      out.text = read->workspace.text();
    } else {
      out.text = std::move(*text);
    }
  }
  if (!damage.empty()) out.problem = damage;
  if (out.problem.empty()) return out;

  // What did not read is kept as the file's own bytes before any save can
  // replace them, and the problem says where for as long as the file is
  // damaged: the studio holds its writes until the user has read it.
  out.problem += keepAsideFrom(*store, kStudioWorkspaceKey,
                               text ? text : std::optional<std::string>(value.toString().toStdString()));
  return out;
}

QCoro::Task<StudioCacheService::StoredWorkspace> StudioCacheService::loadWorkspaceAfterSaves() const {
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
  failed.stored = true;
  failed.problem = read.error();
  co_return failed;
}

QCoro::Task<Status> StudioCacheService::saveWorkspace(std::shared_ptr<const std::string> text) const {
  QFuture<Status> writing = QtConcurrent::run(writer_.get(), [store = workspace_, text]() -> Status {
    try {
      const auto settings = store();
      if (!writeKey(*settings, kStudioWorkspaceKey, *text, store)) return fail("Could not save studio drafts.");
      return ok_status();
    } catch (...) {
      return fail("Could not save studio drafts.");
    }
  });
  Status written = co_await writing;
  co_return written;
}

}  // namespace carvolane::app
