// The headless tool end to end: a real process on a pseudo-terminal.

#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace carvolane::machine::testing {
namespace {

TEST(MachineCli, ConsoleCommandsChangesAndResults) {
  GrblPtyResponder far;
  QProcess tool;
  tool.setProgram(QStringLiteral(CARVOLANE_MACHINE_CLI));
  tool.setArguments({QStringLiteral("connect"), QStringLiteral("--json"),
                     QStringLiteral("serial:") + far.devicePath()});
  tool.start();
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray out;
  const auto readUntil = [&](const QByteArray& needle) {
    return settle([&] {
      out += tool.readAllStandardOutput();
      return out.contains(needle);
    }, 10000);
  };
  ASSERT_TRUE(readUntil("\"firmwareVersion\":\"VER:1.1h.20190825:\""));
  // Console commands wait for the first status report, as on the screen.
  ASSERT_TRUE(readUntil("\"state\":\"Idle\""));
  tool.write("$$\n:cancelJog\n:jog x 10 1000\n");
  tool.closeWriteChannel();
  // The far end must keep answering while the tool finishes.
  ASSERT_TRUE(settle([&] { return tool.state() == QProcess::NotRunning; }, 10000));
  drain();
  out += tool.readAllStandardOutput();
  EXPECT_EQ(tool.exitCode(), 0);

  bool sawCommand = false;
  bool sawSetting = false;
  bool sawCancel = false;
  bool sawRefusal = false;
  QString lastState;
  for (const QByteArray& line : out.split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error{};
    const QJsonObject event = QJsonDocument::fromJson(line, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    const QString kind = event.value("event").toString();
    if (kind == QLatin1String("console")) {
      EXPECT_EQ(event.value("time").toString().size(), 12);
      if (event.value("outgoing").toBool() && event.value("text").toString() == QLatin1String("$$")) sawCommand = true;
    } else if (kind == QLatin1String("changed")) {
      lastState = event.value("connectionState").toString();
      if (event.value("controllerSettings").toObject().value("130").toDouble() == 300.0) sawSetting = true;
      EXPECT_TRUE(event.value("snapshot").toObject().contains("machinePosition"));
    } else if (kind == QLatin1String("result")) {
      if (event.value("op").toString() == QLatin1String("cancelJog")) sawCancel = event.value("ok").toBool();
      if (event.value("op").toString() == QLatin1String("jog")) sawRefusal = !event.value("ok").toBool();
    }
  }
  EXPECT_TRUE(sawCommand);
  EXPECT_TRUE(sawSetting);
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(sawRefusal);
  EXPECT_EQ(lastState, QStringLiteral("disconnected"));
  EXPECT_TRUE(far.realtimeBytes().contains('\x85'));
}

}  // namespace
}  // namespace carvolane::machine::testing
