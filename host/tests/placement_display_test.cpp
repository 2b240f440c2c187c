// The saved placement on a real X server with a real window manager: the
// test starts its own Xvfb and openbox and skips, saying why, when it cannot.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include "process_support.hpp"

namespace carvolane::host {
namespace {

using namespace testing_support;

const QString kProbe = QString::fromUtf8(CARVOLANE_PROBE_PATH);

struct Placement {
  QPoint pos;
  QSize size;
  bool maximized = false;
  QRect normal;
};

std::vector<Placement> reports(const QString& out) {
  std::vector<Placement> found;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char(' '));
    if (f.size() != 12 || f[0] != QLatin1String("placement")) continue;
    Placement p;
    p.pos = {f[1].toInt(), f[2].toInt()};
    p.size = {f[3].toInt(), f[4].toInt()};
    p.maximized = f[6] == QLatin1String("1");
    p.normal = QRect(f[8].toInt(), f[9].toInt(), f[10].toInt(), f[11].toInt());
    found.push_back(p);
  }
  return found;
}

std::vector<QRect> frames(const QString& out) {
  std::vector<QRect> found;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char(' '));
    if (f.size() != 5 || f[0] != QLatin1String("frame")) continue;
    found.emplace_back(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
  }
  return found;
}

class Desktop : public testing::Test {
 protected:
  explicit Desktop(QSize screen = {1920, 1080}) : screen_(screen) {}

  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/install-deps)";
    ASSERT_TRUE(home_.isValid());
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height()),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    const bool up = QTest::qWaitFor(
        [&] {
          number += server_.readAllStandardOutput();
          return number.contains('\n') || server_.state() == QProcess::NotRunning;
        },
        15000);
    if (!up || !number.contains('\n'))
      GTEST_SKIP() << "Xvfb did not start: " << server_.readAllStandardError().toStdString();
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    QProcessEnvironment env = isolatedEnvironment(home_.path());
    env.insert(QStringLiteral("DISPLAY"), display_);
    wm_.setProcessEnvironment(env);
    // A program that connects before openbox has taken the screen gets its
    // window framed but never focused, and the probe then waits out its whole
    // bound for an active window: the program starts only once openbox says,
    // through the command it runs when its start-up is over, that it manages.
    wm_.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("echo managing")});
    if (!wm_.waitForStarted(10000)) GTEST_SKIP() << "openbox did not start";
    QByteArray said;
    const bool managing = QTest::qWaitFor(
        [&] {
          said += wm_.readAllStandardOutput();
          return said.contains("managing\n") || wm_.state() == QProcess::NotRunning;
        },
        15000);
    if (!managing || !said.contains("managing\n"))
      GTEST_SKIP() << "openbox did not take the screen: " << wm_.readAllStandardError().toStdString();
  }

  void TearDown() override {
    for (QProcess* p : {&wm_, &server_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  // One run of the program with the placement kept in this test's home.
  std::vector<Placement> start(const QStringList& script) {
    QProcessEnvironment env = isolatedEnvironment(home_.path());
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Finished run = runToEnd(kProbe, script, env, {}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.crashed);
    lastFrames_ = frames(run.out);
    return reports(run.out);
  }

  QSize screen_;
  std::vector<QRect> lastFrames_;  // the frame of each report of the last run
  QTemporaryDir home_;
  QProcess server_, wm_;
  QString display_;
};

QStringList words(const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); }

TEST_F(Desktop, FirstStartThenMovedResizedClosedAndStartedAgain) {
  const auto first = start(words("report move 200 150 report resize 1000 700 report close"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].pos, QPoint(10, 10));
  EXPECT_EQ(first[0].size, QSize(1280, 800));
  EXPECT_FALSE(first[0].maximized);
  EXPECT_EQ(first[1].pos, QPoint(200, 150));
  // Where a resize leaves the origin is the window manager's choice.
  EXPECT_EQ(first[2].size, QSize(1000, 700));

  const auto again = start(words("report close"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].pos, first[2].pos);
  EXPECT_EQ(again[0].size, first[2].size);
  EXPECT_FALSE(again[0].maximized);
}

TEST_F(Desktop, MaximisedRoundTripThenUnmaximisingGivesTheSavedNormalRectangle) {
  const auto first = start(words("move 300 200 resize 900 600 report maximize report close"));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_TRUE(first[1].maximized) << "the window manager did not maximise";

  const auto again = start(words("report unmaximize report close"));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[0].maximized);
  EXPECT_EQ(again[0].size, first[1].size);
  EXPECT_FALSE(again[1].maximized);
  EXPECT_EQ(again[1].pos, first[0].pos);
  EXPECT_EQ(again[1].size, first[0].size);
}

// A screen no larger than the window the program makes: the first start
// must not leave the window's bottom, and the controls there, off the
// screen. Xvfb has no panels, so the available area is the whole screen.
class SmallDesktop : public Desktop {
 protected:
  SmallDesktop() : Desktop({1280, 800}) {}
};

TEST_F(SmallDesktop, TheFirstStartPutsTheWholeFramedWindowOnTheScreen) {
  const auto first = start(words("report close"));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(lastFrames_.size(), 1u);
  const QRect frame = lastFrames_[0];
  ASSERT_GT(frame.height(), first[0].size.height()) << "the window manager did not frame the window";
  EXPECT_TRUE(QRect(QPoint(0, 0), screen_).contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // It gives up only what the frame takes: the width still fits whole.
  EXPECT_EQ(first[0].size.width(), 1280 - (frame.width() - first[0].size.width()));
  EXPECT_EQ(frame.height(), 800);
}

}  // namespace
}  // namespace carvolane::host
