// Feeds arbitrary bytes as the preferences file the application opens at
// start: the store reads it (a file that does not parse is kept aside and
// rewritten from what did read), every value is read back, and the window
// placement kept in it is judged as the window would judge it. The bytes are
// also judged as a stored placement directly. A refusal is an answer; only a
// crash, a leak, undefined behaviour or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRect>
#include <QSettings>
#include <QString>

#include "services/business/preferences_store.hpp"
#include "window_placement.hpp"

namespace {

QString& configFolder() {
  static QString folder;
  return folder;
}

void judgePlacement(const QByteArray& stored) {
  using namespace carvolane::host;
  const auto placement = decodePlacement(stored);
  if (!placement) return;
  (void)placementReachable(placement->normal, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)});
  (void)encodePlacement(placement->show == PlacementShow::maximized ? Qt::WindowMaximized : Qt::WindowNoState,
                        placement->geometry);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The store lives under the configuration folder: a folder of the fuzz
  // program's own, never the user's.
  char pattern[] = "/tmp/carvolane-settings-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  configFolder() = QString::fromLocal8Bit(pattern);
  ::setenv("XDG_CONFIG_HOME", pattern, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  judgePlacement(bytes);
  QDir folder(configFolder() + QStringLiteral("/Carvolane"));
  folder.removeRecursively();
  QDir().mkpath(folder.path());
  {
    QFile file(folder.filePath(QStringLiteral("Carvolane.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
  }
  (void)carvolane::app::takePreferencesNotice();
  const std::unique_ptr<QSettings> store = carvolane::app::openPreferencesStore();
  (void)carvolane::app::preferencesStoreProblem(*store);
  for (const QString& key : store->allKeys()) (void)store->value(key).toString();
  judgePlacement(store->value(QString::fromLatin1(carvolane::host::kPlacementKey)).toByteArray());
  return 0;
}
