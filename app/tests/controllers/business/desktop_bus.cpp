/*
 * Gives tests a D-Bus daemon of their own, a fake desktop server process on it, redirected
 * preferences and a record of Qt's log messages. PrivateBus starts the daemon and reads its
 * address, which FakeDesktop hands to the server through the environment. The server reports the
 * calls it receives as JSON lines on its standard output, while the test steers it over a separate
 * control connection. The bus must therefore be up before a FakeDesktop is built on it. Captured
 * messages and the replaced handler are shared by the whole process, so ConsoleCapture objects
 * must not overlap.
 */
#include "desktop_bus.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

namespace carvolane::test {
namespace {

// No <servicedir>: nothing on this bus can start a real desktop service.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Upper limit in milliseconds for a single wait, not for a whole test.
constexpr int kWaitMs = 10000;

QStringList& capturedLines() {
  static QStringList lines;
  return lines;
}

QtMessageHandler& previousHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  capturedLines().push_back(message);
  // Null until the first ConsoleCapture has stored the handler it replaced; a message arriving
  // before that is only recorded.
  if (previousHandler()) previousHandler()(type, context, message);
}

// QtDBus keeps connections by name for the whole process and returns the existing one when a name
// is reused. Counting across all buses keeps a second PrivateBus from being handed a connection of
// the first.
int connectionCounter = 0;

}  // namespace

// A failed step leaves its reason in problem_ and skips the rest, so the address stays empty.
PrivateBus::PrivateBus() {
  if (!dir_.isValid()) {
    problem_ = QStringLiteral("no temporary folder");
    return;
  }
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) {
    problem_ = QStringLiteral("cannot write the bus configuration");
    return;
  }
  // The bus folder takes the place of %1, which puts the socket inside the temporary folder. The
  // file is closed before the daemon starts, so that the daemon reads it complete.
  file.write(QString::fromLatin1(kBusConfig).arg(dir_.path()).toUtf8());
  file.close();
  // Without forking, the daemon stays the child that stop() can terminate. The configuration names
  // only a folder for the socket, so the actual address has to be read from the daemon's output.
  daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address")});
  if (!daemon_.waitForStarted(kWaitMs)) {
    problem_ = QStringLiteral("dbus-daemon cannot be started (package dbus-daemon): ") + daemon_.errorString();
    return;
  }
  while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(kWaitMs);
  // If the daemon exited before printing, this line is empty and its error output goes into the
  // problem text.
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (address_.isEmpty()) problem_ = QStringLiteral("dbus-daemon gave no address: ") + daemon_.readAllStandardError();
}

PrivateBus::~PrivateBus() { stop(); }

QDBusConnection PrivateBus::connect(const QString& name) {
  const QString unique = name + QString::number(++connectionCounter);
  connections_.push_back(unique);
  return QDBusConnection::connectToBus(address_, unique);
}

// A second call finds no names and no running daemon and does nothing, so the destructor may
// follow an explicit stop.
void PrivateBus::stop() {
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  connections_.clear();
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(kWaitMs)) daemon_.kill();
  }
}

FakeDesktop::FakeDesktop(PrivateBus& bus, QStringList arguments)
    : bus_(bus), control_(bus.connect(QStringLiteral("fake-desktop-control"))) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Connected before the start, so that the "ready" line is not missed. Standard output is
  // reserved for these lines; the server's errors go straight to the test's own error output.
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
  process_.start(QString::fromUtf8(CARVOLANE_FAKE_DESKTOP_SERVER), arguments);
  // The wait also ends when the server exits, so the flag is read once more afterwards: an exit
  // without "ready" gives false.
  ready_ = QTest::qWaitFor([this] { return ready_ || process_.state() == QProcess::NotRunning; }, kWaitMs) && ready_;
}

FakeDesktop::~FakeDesktop() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(kWaitMs)) process_.kill();
  }
}

void FakeDesktop::readLines() {
  // Output arrives in arbitrary pieces. Of one full line and half of the next, the first is parsed
  // and the half stays in pending_ for the next read.
  pending_ += process_.readAllStandardOutput();
  int end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QJsonObject line = QJsonDocument::fromJson(pending_.left(end)).object();
    pending_.remove(0, end + 1);
    if (line.value(QStringLiteral("call")).toString() == QLatin1String("ready")) ready_ = true;
    else lines_.push_back(line);
  }
}

std::vector<QJsonObject> FakeDesktop::calls() {
  settle();
  return lines_;
}

std::vector<QJsonObject> FakeDesktop::calls(const QString& name) {
  std::vector<QJsonObject> out;
  for (const QJsonObject& line : calls()) {
    if (line.value(QStringLiteral("call")).toString() == name) out.push_back(line);
  }
  return out;
}

bool FakeDesktop::waitForCalls(const QString& name, std::size_t count) {
  // Looks at lines_ directly, because qWaitFor already runs the events that deliver new lines;
  // calls() would add a blocking ping to each check. More calls than asked for also satisfy it.
  return QTest::qWaitFor(
      [&] {
        std::size_t n = 0;
        for (const QJsonObject& line : lines_) n += line.value(QStringLiteral("call")).toString() == name;
        return n >= count;
      },
      kWaitMs);
}

void FakeDesktop::settle() {
  // The server answers calls in order, so once a call made now has come back,
  // everything sent before it has been handled and its line written; the
  // application's replies are then queued events, run here.
  const QDBusMessage ping =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/control"),
                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  control_.call(ping);
  // The ping's reply and the server's output travel by different channels, so the reply can arrive
  // first; this allows the line up to 50 ms more.
  process_.waitForReadyRead(50);
  readLines();
  // Handling one event may queue another, so several passes let short chains run out.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FakeDesktop::invokeAction(uint id, const QString& key) {
  // Blocks until the server replies. A signal it sends to the application in response is handled
  // only when events are next processed.
  control_.call(
      QDBusMessage::createMethodCall(QStringLiteral("org.carvolane.test.FakeDesktop"), QStringLiteral("/control"),
                                     QStringLiteral("org.carvolane.test.FakeDesktop"), QStringLiteral("InvokeAction"))
      << id << key);
}

void FakeDesktop::close(uint id) {
  // The number is sent as unsigned, like the id; a plain 2 would go out as a signed integer and
  // change the call's D-Bus signature.
  control_.call(
      QDBusMessage::createMethodCall(QStringLiteral("org.carvolane.test.FakeDesktop"), QStringLiteral("/control"),
                                     QStringLiteral("org.carvolane.test.FakeDesktop"), QStringLiteral("Close"))
      << id << 2u);
}

void FakeDesktop::quit() {
  control_.call(
      QDBusMessage::createMethodCall(QStringLiteral("org.carvolane.test.FakeDesktop"), QStringLiteral("/control"),
                                     QStringLiteral("org.carvolane.test.FakeDesktop"), QStringLiteral("Quit")));
  // Once the server has left by itself, the destructor has nothing to terminate.
  process_.waitForFinished(kWaitMs);
}

TemporaryPreferences::TemporaryPreferences() {
  // Affects only QSettings objects created afterwards, so this object must exist before the code
  // under test opens its settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
}

TemporaryPreferences::~TemporaryPreferences() = default;

QString TemporaryPreferences::fileName() const {
  return QSettings(QStringLiteral("Carvolane"), QStringLiteral("Carvolane")).fileName();
}

ConsoleCapture::ConsoleCapture() {
  // Cleared before the handler is installed, so that lines of an earlier capture do not count for
  // this one.
  capturedLines().clear();
  previousHandler() = qInstallMessageHandler(capture);
}

ConsoleCapture::~ConsoleCapture() { qInstallMessageHandler(previousHandler()); }

// Refers to the live shared list: it grows with later messages, and the next ConsoleCapture
// empties it.
const QStringList& ConsoleCapture::lines() const { return capturedLines(); }

QStringList ConsoleCapture::linesStartingWith(const QString& lead) const {
  QStringList out;
  for (const QString& line : capturedLines()) {
    if (line.startsWith(lead)) out.push_back(line);
  }
  return out;
}

}  // namespace carvolane::test
