// A stand-in for the desktop's notification server and screensaver on a
// private session bus. Owns org.freedesktop.Notifications and
// org.freedesktop.ScreenSaver, writes every call as one JSON line on stdout
// and, through its control object, emits ActionInvoked and
// NotificationClosed when a test asks.
//   fake_desktop_server [--capabilities a,b,...] [--no-notifications]

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace {

// The flush is needed because stdout is block buffered on a pipe: without it a call would sit in
// this process while a test waits for its line. Compact output holds no newline of its own, so a
// reader can split the stream at line ends.
void emitLine(const QJsonObject& line) {
  std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Bytes and booleans keep a JSON type of their own, so a byte hint of 2 is logged as the number 2.
// The rest goes through toString, which gives an empty string for a type that has no text form.
QJsonValue hintValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::UChar: return static_cast<int>(v.value<uchar>());
    case QMetaType::Bool: return v.toBool();
    default: return v.toString();
  }
}

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit Notifications(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

 public Q_SLOTS:
  QStringList GetCapabilities() {
    emitLine({{"call", "GetCapabilities"}});
    return capabilities_;
  }
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    // An id below next_ has been handed out before and is used again; zero or an id not yet issued
    // takes a fresh one. With next_ at 3, replaces 2 returns 2 and leaves the counter alone, while
    // replaces 9 returns 3 and moves it to 4.
    const uint id = replaces != 0 && replaces < next_ ? replaces : next_++;
    QJsonObject h;
    for (auto it = hints.begin(); it != hints.end(); ++it) h.insert(it.key(), hintValue(it.value()));
    // The line carries both the id asked for and the id given, so a test can tell a replacement
    // from a new notification. The casts are there because QJsonValue has no unsigned constructor
    // and a uint would be ambiguous.
    emitLine({{"call", "Notify"},
              {"app", app},
              {"replaces", static_cast<int>(replaces)},
              {"icon", icon},
              {"summary", summary},
              {"body", body},
              {"actions", QJsonArray::fromStringList(actions)},
              {"hints", h},
              {"timeout", timeout},
              {"id", static_cast<int>(id)}});
    return id;
  }
  // Closing is just recorded: no NotificationClosed follows from here, so a test that needs the
  // signal asks for it through Control.
  void CloseNotification(uint id) { emitLine({{"call", "CloseNotification"}, {"id", static_cast<int>(id)}}); }

 Q_SIGNALS:
  // Both signals are emitted from Control, but they belong to this object, so they go out on the
  // bus under its path and interface.
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

 private:
  QStringList capabilities_;
  // Ids start at 1 because Notify takes zero to mean that nothing is replaced.
  uint next_ = 1;
};

class ScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public Q_SLOTS:
  // The cookie is logged as well as returned, so that a later UnInhibit line can be matched to its
  // Inhibit. Held cookies are not tracked.
  uint Inhibit(const QString& app, const QString& reason) {
    const uint cookie = next_++;
    emitLine({{"call", "Inhibit"}, {"app", app}, {"reason", reason}, {"cookie", static_cast<int>(cookie)}});
    return cookie;
  }
  void UnInhibit(uint cookie) { emitLine({{"call", "UnInhibit"}, {"cookie", static_cast<int>(cookie)}}); }

 private:
  // Counts apart from the notification ids: the first Inhibit returns 7001, the next 7002.
  uint next_ = 7001;
};

// The test's way in: each slot is called over the bus and acts at once. Ids and reasons are passed
// on unchecked, so a test can also signal about a notification that was not shown.
class Control : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.carvolane.test.FakeDesktop")

 public:
  explicit Control(Notifications* notifications) : notifications_(notifications) {}

 public Q_SLOTS:
  void InvokeAction(uint id, const QString& key) { emit notifications_->ActionInvoked(id, key); }
  void Close(uint id, uint reason) { emit notifications_->NotificationClosed(id, reason); }
  void Quit() { QCoreApplication::quit(); }

 private:
  // Not owned. In main the Notifications object is declared before the Control, so it is destroyed
  // after it.
  Notifications* notifications_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
  bool notificationServer = true;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    // The option needs a value after it; as the last argument it matches neither branch and is
    // ignored. Empty parts are dropped, so "a,,b" gives two capabilities.
    if (args[i] == QLatin1String("--capabilities") && i + 1 < args.size()) {
      capabilities = args[++i].split(u',', Qt::SkipEmptyParts);
    } else if (args[i] == QLatin1String("--no-notifications")) {
      notificationServer = false;
    }
  }
  // The session bus address comes from the environment, so whoever starts this process decides
  // which bus it joins.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  Notifications notifications(capabilities);
  ScreenSaver screenSaver;
  Control control(&notifications);
  const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
  // Objects go up before the names are taken, so a client that sees a name can already call its
  // path. The chain stops at the first failure.
  bool ok = bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver, exported) &&
            bus.registerObject(QStringLiteral("/control"), &control, exported) &&
            bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
            bus.registerService(QStringLiteral("org.carvolane.test.FakeDesktop"));
  // With --no-notifications the name stays without an owner, as on a desktop that has no
  // notification server, while the screensaver and the control object still answer.
  if (notificationServer) {
    ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications, exported) &&
         bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  if (!ok) {
    std::fprintf(stderr, "cannot take the names: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  // Written after every requested name is owned, so a reader that waits for this line can call the
  // server straight away.
  emitLine({{"call", "ready"}});
  return app.exec();
}

#include "fake_desktop_server.moc"
