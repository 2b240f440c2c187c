#pragma once

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace carvolane::app {

// Keeps the display awake while a job runs, over the session bus's
// org.freedesktop.ScreenSaver Inhibit / UnInhibit. One inhibit however often
// it is asked for; failures become one console line and are otherwise ignored.
class ScreenWakeLock : public QObject {
  Q_OBJECT

 public:
  explicit ScreenWakeLock(QDBusConnection bus, QObject* parent = nullptr);
  ~ScreenWakeLock() override;

  // true: keep the screen on; false: let it sleep again. A second release
  // does nothing.
  void setEnabled(bool enabled);
  // Releases the lock for good; later requests are ignored.
  void dispose();

  // Whether the desktop holds an inhibit of ours right now.
  bool isHeld() const { return cookie_.has_value(); }

 private:
  void inhibit();
  void release();
  void logOnce(const QString& line);
  void onServerGone();

  QDBusConnection bus_;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool wanted_ = false;
  bool pending_ = false;
  bool disposed_ = false;
  std::optional<uint> cookie_;
  QString lastLogged_;
};

}  // namespace carvolane::app
