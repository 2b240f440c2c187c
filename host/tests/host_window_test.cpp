/*
 * Drives real host windows against an in-memory store and counts what they write. The usual course
 * is to construct the window, wait for placementRestored, change the window, then compare the
 * write count and the decoded value. The restore runs from the event loop, so a test can still act
 * on the hidden window after constructing it. A resize or a close is expected to save at once, a
 * move only after a delay. Each store is declared before its window and so outlives it.
 */
#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "host_window.hpp"
#include "shell/application_root.hpp"
#include "shell/platform_plugins.hpp"
#include "window_placement.hpp"

namespace carvolane::host {
namespace {

class CountingStore final : public PlacementStore {
 public:
  QByteArray value;
  int writes = 0;
  QByteArray read() override { return value; }
  void write(const QByteArray& v) override {
    value = v;
    ++writes;
  }
};

class RefusingRoot final : public app::ApplicationRoot {
 public:
  bool confirmClose() override { return false; }
};

// The creation placement as this screen takes it: the test platform's
// screen may be smaller than the window the program makes, and a window
// whose frame would reach past the screen is made smaller to fit.
QRect creationOnThisScreen(const QWidget& window) {
  // Needs a native window, because windowHandle() is null until there is one. The creation
  // constants place the corner of the frame, so the left and top margins are added to get the
  // client rectangle that geometry() reports.
  const QMargins frame = window.windowHandle()->frameMargins();
  const QRect made(QPoint(kCreationX + frame.left(), kCreationY + frame.top()), QSize(kCreationWidth, kCreationHeight));
  return fitInto(made, frame, window.screen()->availableGeometry());
}

void waitForRestore(HostWindow& window) {
  // The spy records only signals sent after it is made, so call this before the event loop has run
  // for the window. A failed ASSERT_TRUE here leaves just this helper, and the calling test goes
  // on.
  QSignalSpy restored(&window, &HostWindow::placementRestored);
  ASSERT_TRUE(restored.wait(5000));
  // Handles events the restore left queued, so that they are not mistaken for later changes.
  QCoreApplication::processEvents();
}

TEST(HostWindowStart, HiddenAtTheCreationPlacementUntilTheFirstFrame) {
  CountingStore store;
  HostWindow window(std::make_unique<app::ApplicationRoot>(), store);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Carvolane"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.tracking());
  // Changes of the hidden window are not the user's: nothing is written.
  window.move(300, 200);
  window.resize(900, 600);
  waitForRestore(window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.tracking());
  EXPECT_EQ(window.geometry(), creationOnThisScreen(window));
  EXPECT_EQ(store.writes, 0);

  // The first size change after it creates the value.
  window.resize(1000, 700);
  // No event loop runs in the test between the resize and this check, so the save has to happen
  // within the call.
  EXPECT_EQ(store.writes, 1);
  const auto saved = decodePlacement(store.value);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->normal.size(), QSize(1000, 700));
}

TEST(HostWindowStart, TheRestoreItselfSavesNothing) {
  for (const bool maximized : {false, true}) {
    CountingStore first;
    {
      HostWindow window(std::make_unique<app::ApplicationRoot>(), first);
      waitForRestore(window);
      window.move(140, 90);
      window.resize(900, 640);
      if (maximized) window.showMaximized();
      // Saves explicitly, so the value is current even if a delayed save of the move is still
      // pending.
      window.savePlacement();
    }
    CountingStore store;
    store.value = first.value;
    HostWindow window(std::make_unique<app::ApplicationRoot>(), store);
    waitForRestore(window);
    EXPECT_EQ(window.isMaximized(), maximized);
    // Must hold in the maximized round too: the normal rectangle keeps the size from before
    // maximizing.
    EXPECT_EQ(window.normalGeometry().size(), QSize(900, 640)) << maximized;
    EXPECT_EQ(store.writes, 0) << "maximized " << maximized;
  }
}

TEST(HostWindowStart, UnreadableOrUnreachablePlacementGivesTheCreationPlacement) {
  CountingStore good;
  {
    HostWindow window(std::make_unique<app::ApplicationRoot>(), good);
    waitForRestore(window);
    window.resize(700, 500);
  }
  // The same record with its normal rectangle far off every screen.
  QByteArray offScreen = good.value;
  {
    QBuffer buffer(&offScreen);
    buffer.open(QIODevice::ReadWrite);
    // Skips the show byte, then 24 bytes of geometry: magic 4, two version numbers of 2 each, and
    // the frame rectangle of 16. The normal rectangle starts there, and the write replaces its 16
    // bytes in place.
    buffer.seek(1 + 24);
    QDataStream stream(&buffer);
    stream << QRect(900000, 900000, 700, 500);
  }
  // The altered record still decodes, so the fallback expected below must come from the check
  // against the screens and not from the codec.
  ASSERT_TRUE(decodePlacement(offScreen));
  for (const QByteArray& value : {QByteArray("not a placement"), QByteArray(44, '\0'), offScreen}) {
    CountingStore store;
    store.value = value;
    HostWindow window(std::make_unique<app::ApplicationRoot>(), store);
    waitForRestore(window);
    EXPECT_FALSE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(window.geometry(), creationOnThisScreen(window));
  }
}

TEST(HostWindowClose, SavedAlsoWhenTheApplicationKeepsTheWindowOpen) {
  CountingStore store;
  HostWindow window(std::make_unique<RefusingRoot>(), store);
  waitForRestore(window);
  const int before = store.writes;
  // The root refuses, so close() returns false, but the placement is to be written regardless of
  // that answer.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(store.writes, before + 1);
}

TEST(HostWindowMove, AMoveIsSavedOnceItSettles) {
  CountingStore store;
  HostWindow window(std::make_unique<app::ApplicationRoot>(), store);
  waitForRestore(window);
  const int before = store.writes;
  // Five moves, to x = 100, 120, 140, 160 and 180, with no event loop between them. They must end
  // in a single write, and not before events are processed.
  for (int x = 100; x < 200; x += 20) window.move(x, 100);
  EXPECT_EQ(store.writes, before);
  EXPECT_TRUE(QTest::qWaitFor([&] { return store.writes > before; }, 5000));
  EXPECT_EQ(store.writes, before + 1);
  const auto saved = decodePlacement(store.value);
  ASSERT_TRUE(saved);
  EXPECT_EQ(window.pos(), QPoint(180, 100));
}

}  // namespace
}  // namespace carvolane::host
