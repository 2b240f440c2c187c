/*
 * Works the settings dialog from outside: clicks go in, and the shown mode, button texts, style
 * sheets, scroll position and visibility are read back. The theme tests give it functions that
 * read and write a small QObject, whose signal also announces changes made outside the dialog. The
 * layout tests squeeze or widen the window, and the last one awaits the dialog from a coroutine.
 * The moc include at the end is needed because a Q_OBJECT class is defined in this source file.
 */
#include "widgets/settings_dialog.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace carvolane::app {
namespace {

// A theme setting as the shell keeps one: a mode, a setter that notifies.
class FakeTheme : public QObject {
  Q_OBJECT
 public:
  SettingsThemeMode mode = SettingsThemeMode::system;
  // Counts every call of set, the test's own as well as the dialog's, so it is compared before the
  // test calls set itself.
  int writes = 0;
  void set(SettingsThemeMode m) {
    ++writes;
    mode = m;
    // Emitted after the mode is stored, so a listener that reads the mode back gets the new one.
    Q_EMIT changed();
  }
  // The functions and the notifier hold this object's address, so it must outlive every dialog
  // that uses them. The tests declare it first, and it is therefore destroyed last.
  ThemeSettingAccess access() {
    ThemeSettingAccess a;
    a.mode = [this] { return mode; };
    a.setMode = [this](SettingsThemeMode m) { set(m); };
    a.notifier = this;
    return a;
  }
 Q_SIGNALS:
  void changed();
};

TEST(SettingsDialogTheme, ShowsTheModeAndChoosingSwitchesAtOnce) {
  FakeTheme theme;
  theme.mode = SettingsThemeMode::dark;
  SettingsDialog dialog(theme.access());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.shownMode(), SettingsThemeMode::dark);
  EXPECT_TRUE(dialog.segment(SettingsThemeMode::dark)->isChecked());
  // Only the end is compared, as a check mark may stand before the word.
  EXPECT_TRUE(dialog.segment(SettingsThemeMode::dark)->text().endsWith("Dark"));
  QTest::mouseClick(dialog.segment(SettingsThemeMode::light), Qt::LeftButton);
  EXPECT_EQ(theme.writes, 1);
  EXPECT_EQ(theme.mode, SettingsThemeMode::light);
  EXPECT_EQ(dialog.shownMode(), SettingsThemeMode::light);
  // The chosen segment carries the check mark.
  EXPECT_TRUE(dialog.segment(SettingsThemeMode::light)->text().startsWith(QString::fromUtf8("\u2713")));
  EXPECT_FALSE(dialog.segment(SettingsThemeMode::dark)->text().startsWith(QString::fromUtf8("\u2713")));
  // The segment already chosen changes nothing and stays chosen.
  QTest::mouseClick(dialog.segment(SettingsThemeMode::light), Qt::LeftButton);
  EXPECT_EQ(theme.writes, 1);
  EXPECT_TRUE(dialog.segment(SettingsThemeMode::light)->isChecked());
  // A change made elsewhere redraws the dialog.
  theme.set(SettingsThemeMode::system);
  EXPECT_EQ(dialog.shownMode(), SettingsThemeMode::system);
}

TEST(SettingsDialogTheme, AnOpenDialogTakesTheNewThemesColours) {
  const QPalette light = QApplication::palette();
  FakeTheme theme;
  SettingsDialog dialog(theme.access());
  QAbstractButton* dark = dialog.segment(SettingsThemeMode::dark);
  const QString before = dark->styleSheet();
  // What the shell does when the mode becomes dark.
  QPalette night = light;
  night.setColor(QPalette::Window, QColor(0x1E, 0x20, 0x24));
  night.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
  QApplication::setPalette(night);
  // Read without running the event loop, so the style sheet must already be rebuilt when
  // setPalette returns.
  const QString after = dark->styleSheet();
  // Restored before the checks, both for the "and back" comparison and for the tests that follow.
  QApplication::setPalette(light);
  EXPECT_NE(before, after);
  EXPECT_EQ(dark->styleSheet(), before) << "and back";
}

TEST(SettingsDialogTheme, WithoutAThemeSettingShowsSystemAndDoesNothing) {
  // An empty access has no mode to read and no setter to call, so the dialog falls back to system
  // and a click leaves that segment chosen.
  SettingsDialog dialog(ThemeSettingAccess{});
  EXPECT_EQ(dialog.shownMode(), SettingsThemeMode::system);
  QTest::mouseClick(dialog.segment(SettingsThemeMode::dark), Qt::LeftButton);
  EXPECT_EQ(dialog.shownMode(), SettingsThemeMode::system);
  EXPECT_TRUE(dialog.segment(SettingsThemeMode::system)->isChecked());
}

TEST(SettingsDialogLayout, HeaderTileAndWidth) {
  QWidget* openedFrom = nullptr;
  SettingsDialog dialog(ThemeSettingAccess{}, nullptr, [&](QWidget* from) { openedFrom = from; });
  dialog.resize(600, 400);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_LE(dialog.width(), SettingsDialog::kMaxWidth);
  EXPECT_EQ(dialog.closeButton()->toolTip(), "Close Settings");
  EXPECT_EQ(dialog.notificationTile()->text(), "Notifications & Machine Alerts");
  QTest::mouseClick(dialog.notificationTile(), Qt::LeftButton);
  EXPECT_EQ(openedFrom, &dialog) << "opened above the settings dialog";
  EXPECT_TRUE(dialog.isVisible()) << "the settings dialog stays beneath";
  QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(SettingsDialogLayout, ShortWindowScrollsTheBodyUnderAFixedHeader) {
  SettingsDialog dialog(ThemeSettingAccess{}, nullptr, [](QWidget*) {});
  // Without this the dialog's minimum height could keep the resize to 150 from taking effect, and
  // the body might not need to scroll.
  dialog.setMinimumHeight(0);
  dialog.resize(400, 150);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QScrollArea* body = dialog.body();
  EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
  // Measured in the dialog's own coordinates, so a window that moves on screen does not count as a
  // moved header.
  const QPoint closeAt = dialog.closeButton()->mapTo(&dialog, QPoint(0, 0));
  body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
  EXPECT_EQ(dialog.closeButton()->mapTo(&dialog, QPoint(0, 0)), closeAt);
}

QCoro::Task<> showAndMark(QWidget* from, bool* done) {
  // QCoro tasks start at once and run to their first suspension, which is why the caller finds the
  // dialog right after this call. The flag must outlive the coroutine, which writes it only after
  // the dialog has closed.
  QCoro::Task<> shown = showSettingsDialog(from, ThemeSettingAccess{});
  co_await std::move(shown);
  *done = true;
}

TEST(SettingsDialogShow, CompletesWhenClosed) {
  QWidget from;
  from.show();
  bool done = false;
  QCoro::Task<> task = showAndMark(&from, &done);
  auto* dialog = from.findChild<SettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isModal());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(done);
  dialog->reject();
  // The coroutine may resume through the event loop, so the flag is awaited for up to two seconds
  // and not read straight after reject.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
}

}  // namespace
}  // namespace carvolane::app

#include "settings_dialog_test.moc"
