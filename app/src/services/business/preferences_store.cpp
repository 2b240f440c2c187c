#include "services/business/preferences_store.hpp"

#include <QFile>

#include <cstdio>
#include <mutex>
#include <utility>

namespace carvolane::app {

namespace {

// Copies kept aside of one settings file, at most.
constexpr int kKeptCopies = 100;

std::unique_ptr<QSettings> openStore() {
  return std::make_unique<QSettings>(QStringLiteral("Carvolane"), QStringLiteral("Carvolane"));
}

std::mutex& recoveryLock() {
  static std::mutex lock;
  return lock;
}

std::optional<QString>& pendingNotice() {
  static std::optional<QString> notice;
  return notice;
}

// Writes what the damaged store did read into a well-formed file, put in
// place by a rename so a crash leaves the old file or the new one.
bool rewriteFrom(const QSettings& damaged, const QString& file) {
  const QString temporary = file + QStringLiteral(".rewrite");
  QFile::remove(temporary);
  {
    QSettings fresh(temporary, QSettings::IniFormat);
    for (const QString& key : damaged.allKeys()) fresh.setValue(key, damaged.value(key));
    fresh.sync();
    if (fresh.status() != QSettings::NoError) {
      QFile::remove(temporary);
      return false;
    }
  }
  // An empty store writes no file.
  if (!QFile::exists(temporary)) {
    QFile empty(temporary);
    if (!empty.open(QIODevice::WriteOnly)) return false;
  }
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) != 0) {
    QFile::remove(temporary);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<QSettings> openPreferencesStore() {
  auto store = openStore();
  if (store->status() != QSettings::FormatError) return store;
  // A file that does not parse makes every reader treat the store as broken
  // (update checks turn off), and its next write drops what did not read:
  // the bytes go aside first, then the file is rewritten from what did read.
  // Only the first store to parse the file is told of the error (the parse
  // is shared within the process), so this one does the work.
  const std::lock_guard guard(recoveryLock());
  const QString file = store->fileName();
  const std::optional<QString> kept = keepSettingsFileAside(file);
  if (!kept) {
    pendingNotice() = QStringLiteral(
                          "Your preferences file %1 could not be read, and a copy of it could not be "
                          "kept; it is left as it is.")
                          .arg(file);
    return store;
  }
  if (!rewriteFrom(*store, file)) {
    pendingNotice() = QStringLiteral(
                          "Your preferences file %1 could not be read or repaired. The file as it was is "
                          "kept in %2.")
                          .arg(file, kept->isEmpty() ? file + QStringLiteral(".unreadable") : *kept);
    return store;
  }
  // An identical copy was kept earlier: the user has been told of it.
  if (!kept->isEmpty()) {
    pendingNotice() = QStringLiteral(
                          "Your preferences could not be read in full; what did not read is back to its "
                          "defaults. The file as it was is kept in %1.")
                          .arg(*kept);
  }
  return openStore();
}

std::optional<QString> takePreferencesNotice() {
  (void)openPreferencesStore();
  const std::lock_guard guard(recoveryLock());
  return std::exchange(pendingNotice(), std::nullopt);
}

namespace {

std::optional<QString> keepAside(const QString& path, bool& made) {
  made = false;
  QFile original(path);
  if (!original.exists()) return std::nullopt;
  for (int n = 1; n <= kKeptCopies; ++n) {
    const QString target =
        n == 1 ? path + QStringLiteral(".unreadable") : path + QStringLiteral(".unreadable-%1").arg(n);
    QFile existing(target);
    if (existing.exists()) {
      if (existing.size() != original.size()) continue;
      if (!existing.open(QIODevice::ReadOnly) || !original.open(QIODevice::ReadOnly)) continue;
      bool same = true;
      while (same && !original.atEnd()) same = original.read(1 << 20) == existing.read(1 << 20);
      original.close();
      if (same) return target;
      continue;
    }
    // Copied to a temporary name first: a half-written copy never takes
    // the name a reader trusts.
    const QString temporary = target + QStringLiteral(".part");
    QFile::remove(temporary);
    if (!QFile::copy(path, temporary)) return std::nullopt;
    if (!QFile::rename(temporary, target)) {
      QFile::remove(temporary);
      return std::nullopt;
    }
    made = true;
    return target;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> keepSettingsFileAside(const QString& path) {
  bool made = false;
  const std::optional<QString> copy = keepAside(path, made);
  if (!copy) return std::nullopt;
  return made ? *copy : QString();
}

std::optional<QString> settingsFileCopy(const QString& path) {
  bool made = false;
  return keepAside(path, made);
}

QString preferencesStoreProblem(const QSettings& store) {
  switch (store.status()) {
    case QSettings::NoError: return {};
    case QSettings::AccessError:
      return QStringLiteral("the preferences file %1 cannot be accessed").arg(store.fileName());
    case QSettings::FormatError: return QStringLiteral("the preferences file %1 is malformed").arg(store.fileName());
  }
  return QStringLiteral("the preferences store failed");
}

}  // namespace carvolane::app
