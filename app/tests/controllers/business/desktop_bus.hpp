#pragma once

// A private session bus (our own dbus-daemon, no service activation) and the
// fake desktop server on it, so no test reaches the desktop of whoever runs
// it. Also: preferences in a temporary folder and a capture of console lines.

#include <memory>
#include <vector>

#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace carvolane::test {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }
  const QString& problem() const { return problem_; }
  // A new client connection of its own, as the application would hold.
  QDBusConnection connect(const QString& name);
  // Ends the daemon: every connection to it drops.
  void stop();

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QString problem_;
  QStringList connections_;
};

class FakeDesktop {
 public:
  // Starts the fake server on `bus` and waits until it owns its names.
  explicit FakeDesktop(PrivateBus& bus, QStringList arguments = {});
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  bool ok() const { return ready_; }
  // Every call so far, one object per line, in order; "ready" left out.
  std::vector<QJsonObject> calls();
  std::vector<QJsonObject> calls(const QString& name);
  // Waits (events running) until `count` calls named `name` have arrived.
  bool waitForCalls(const QString& name, std::size_t count);
  // Lets queued bus traffic through: a round trip to the server and back.
  void settle();
  void invokeAction(uint id, const QString& key);
  void close(uint id);
  void quit();

 private:
  void readLines();

  PrivateBus& bus_;
  QProcess process_;
  QDBusConnection control_;
  std::vector<QJsonObject> lines_;
  QByteArray pending_;
  bool ready_ = false;
};

// Points the application's preferences store at a fresh temporary folder.
class TemporaryPreferences {
 public:
  TemporaryPreferences();
  ~TemporaryPreferences();
  QString fileName() const;

 private:
  QTemporaryDir dir_;
};

// Collects the console lines written while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  const QStringList& lines() const;
  QStringList linesStartingWith(const QString& lead) const;
};

}  // namespace carvolane::test
