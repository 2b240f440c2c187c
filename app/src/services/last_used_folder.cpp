/*
 * Keeps one folder for each dialog purpose in the preferences store and falls back to the home
 * folder when none is saved or the saved one is no longer a directory.
 */
#include "services/last_used_folder.hpp"

#include "services/business/preferences_store.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace carvolane::app {
namespace {

QString settingsKey(const QString& purpose) {
  return QStringLiteral("fileDialogs/") + purpose + QStringLiteral("Folder");
}

}  // namespace

QString lastUsedFolder(const QString& purpose) {
  QString kept = openPreferencesStore()->value(settingsKey(purpose)).toString();
  if (!kept.isEmpty() && QFileInfo(kept).isDir()) return kept;
  return QDir::homePath();
}

void rememberUsedFolder(const QString& purpose, const QString& chosenPath) {
  if (chosenPath.isEmpty()) return;
  // Drops the last path component: /a/b/part.svg is remembered as /a/b.
  const QString folder = QFileInfo(chosenPath).absolutePath();
  if (folder.isEmpty()) return;
  openPreferencesStore()->setValue(settingsKey(purpose), folder);
}

}  // namespace carvolane::app
