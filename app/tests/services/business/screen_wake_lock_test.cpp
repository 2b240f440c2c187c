/*
 * Drives a ScreenWakeLock over a private D-Bus and checks which Inhibit and UnInhibit calls reach
 * a fake desktop. Requests go in through setEnabled and answers come back asynchronously, so the
 * tests wait on a condition before they count calls. They cover repeated requests, an answer that
 * comes late, disposal, a desktop that quits, a bus that stops and a bus with no desktop on it.
 */
#include "services/business/screen_wake_lock.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "desktop_bus.hpp"

namespace carvolane::app {
namespace {

using test::ConsoleCapture;
using test::FakeDesktop;
using test::PrivateBus;

class ScreenWakeLockTest : public testing::Test {
 protected:
  // The bus must run before the desktop and the lock can connect to it. A failed assertion here
  // keeps the test body from running with null pointers.
  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.problem().toStdString();
    desktop = std::make_unique<FakeDesktop>(bus);
    ASSERT_TRUE(desktop->ok());
    lock = std::make_unique<ScreenWakeLock>(bus.connect(QStringLiteral("app")));
  }

  bool waitHeld() {
    return QTest::qWaitFor([&] { return lock->isHeld(); }, 10000);
  }

  // Members are destroyed in reverse order, so the lock and the desktop go before the bus they
  // use.
  PrivateBus bus;
  std::unique_ptr<FakeDesktop> desktop;
  std::unique_ptr<ScreenWakeLock> lock;
};

TEST_F(ScreenWakeLockTest, OneInhibitPerRunReleasedWithItsCookieOnce) {
  lock->setEnabled(true);
  lock->setEnabled(true);
  ASSERT_TRUE(waitHeld());
  lock->setEnabled(true);
  lock->setEnabled(false);
  lock->setEnabled(false);
  ASSERT_TRUE(desktop->waitForCalls(QStringLiteral("UnInhibit"), 1));
  const auto inhibits = desktop->calls(QStringLiteral("Inhibit"));
  const auto releases = desktop->calls(QStringLiteral("UnInhibit"));
  ASSERT_EQ(inhibits.size(), 1u);
  EXPECT_EQ(inhibits[0].value(QStringLiteral("app")).toString(), "Carvolane");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].value(QStringLiteral("cookie")), inhibits[0].value(QStringLiteral("cookie")));
  EXPECT_FALSE(lock->isHeld());

  // The next run asks again.
  lock->setEnabled(true);
  // The count includes the first run's Inhibit, hence 2.
  ASSERT_TRUE(desktop->waitForCalls(QStringLiteral("Inhibit"), 2));
}

TEST_F(ScreenWakeLockTest, ARunThatEndsBeforeTheDesktopAnswersIsReleasedOnTheAnswer) {
  lock->setEnabled(true);
  // No event loop runs between the two calls, so the cookie cannot have been handled yet.
  // UnInhibit needs that cookie and can only follow the answer.
  lock->setEnabled(false);
  ASSERT_TRUE(desktop->waitForCalls(QStringLiteral("UnInhibit"), 1));
  EXPECT_EQ(desktop->calls(QStringLiteral("Inhibit")).size(), 1u);
  EXPECT_FALSE(lock->isHeld());
}

TEST_F(ScreenWakeLockTest, DisposeReleasesAndIgnoresLaterRequests) {
  lock->setEnabled(true);
  ASSERT_TRUE(waitHeld());
  lock->dispose();
  lock->setEnabled(true);
  lock->dispose();
  ASSERT_TRUE(desktop->waitForCalls(QStringLiteral("UnInhibit"), 1));
  // Waiting for one UnInhibit would not reveal a second, so the desktop settles before the exact
  // counts are taken.
  desktop->settle();
  EXPECT_EQ(desktop->calls(QStringLiteral("Inhibit")).size(), 1u);
  EXPECT_EQ(desktop->calls(QStringLiteral("UnInhibit")).size(), 1u);
}

TEST_F(ScreenWakeLockTest, AScreensaverThatGoesAwayTakesTheInhibitWithIt) {
  lock->setEnabled(true);
  ASSERT_TRUE(waitHeld());
  desktop->quit();
  // Nobody calls setEnabled here: the lock has to notice by itself that the screensaver has gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock->isHeld(); }, 10000));
  desktop = std::make_unique<FakeDesktop>(bus);
  ASSERT_TRUE(desktop->ok());
  lock->setEnabled(false);  // nothing left to release
  lock->setEnabled(true);
  ASSERT_TRUE(desktop->waitForCalls(QStringLiteral("Inhibit"), 1));
  // The cookie came from the old desktop, so the new one must not be sent it.
  EXPECT_TRUE(desktop->calls(QStringLiteral("UnInhibit")).empty());
}

TEST_F(ScreenWakeLockTest, ABusThatDropsLeavesNothingToReleaseAndNoCrash) {
  lock->setEnabled(true);
  ASSERT_TRUE(waitHeld());
  desktop.reset();
  bus.stop();
  lock->setEnabled(false);
  EXPECT_FALSE(lock->isHeld());
  // Capture starts after the bus has stopped, so only lines printed from here on are counted.
  ConsoleCapture console;
  lock->setEnabled(true);
  lock->setEnabled(false);
  lock->setEnabled(true);
  // The dropped bus is noticed asynchronously, so wait for the failure
  // rather than for a fixed number of event-loop turns.
  const auto failures = [&] {
    return console.linesStartingWith(QStringLiteral("Failed to keep the screen awake: ")).size();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures() > 0; }, 10000));
  // The wait above ends at the first failure; this leaves time for a wrong second line to appear.
  QTest::qWait(200);
  EXPECT_EQ(failures(), 1);
}

TEST(ScreenWakeLockWithoutServer, OneConsoleLine) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  ConsoleCapture console;
  ScreenWakeLock lock(bus.connect(QStringLiteral("app")));
  lock.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console.lines().isEmpty(); }, 10000));
  // A second run after the failure must not print the line again.
  lock.setEnabled(false);
  lock.setEnabled(true);
  QTest::qWait(200);
  EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to keep the screen awake: ")).size(), 1);
  EXPECT_FALSE(lock.isHeld());
}

}  // namespace
}  // namespace carvolane::app
