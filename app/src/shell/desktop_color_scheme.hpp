#pragma once

// The desktop's light or dark preference, as the freedesktop settings portal
// tells it ("org.freedesktop.appearance", "color-scheme": 1 dark, 2 light,
// 0 no preference). Without a session bus, a portal, or an answer in time the
// preference is unknown, and the "system" theme mode is light.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

#include <qcoro/qcorotask.h>

namespace carvolane::app {

// The portal's value read as a preference: 1 dark, 2 light, anything else none.
std::optional<bool> prefersDarkFromColorScheme(std::optional<unsigned> value);

class DesktopColorScheme : public QObject {
  Q_OBJECT
 public:
  explicit DesktopColorScheme(QDBusConnection bus, QObject* parent = nullptr);

  // Asks the portal once; later changes arrive through changed().
  QCoro::Task<> refresh(int timeoutMs = 1000);
  std::optional<bool> prefersDark() const { return prefersDark_; }

 signals:
  void changed();

 private slots:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void store(std::optional<bool> value);
  QDBusConnection bus_;
  std::optional<bool> prefersDark_;
};

}  // namespace carvolane::app
