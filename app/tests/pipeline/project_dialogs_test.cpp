/*
 * Drives the project dialogs as a user would, with clicks and keys, and checks the answer each
 * call returns. Every call waits for its dialog, so the action is queued first with whenOpen and
 * runs from the event loop while the test sits in wait. Queuing it after the wait would be too
 * late, as nothing would answer the dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "services/project_dialogs.hpp"
#include "support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

// Acts on the dialog the call opened, once it is up.
template <class Dialog>
void whenOpen(const std::function<void(Dialog&)>& act) {
  // The timer fires only once the event loop runs, which is after this function has returned. The
  // action is therefore captured by value.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) {
        act(*d);
        // The action may close the dialog, so the list of widgets is not walked any further, and
        // one call acts on one dialog at most.
        return;
      }
    }
    ADD_FAILURE() << "no dialog was open";
  });
}

TEST(ProjectDialogsTest, UnsavedChangesButtonsAndOtherClosings) {
  QtProjectDialogs dialogs;
  struct Case {
    const char* name;
    std::function<void(UnsavedChangesDialog&)> act;
    UnsavedChangesAction expected;
  };
  // Escape and closing the window are not choices of their own; both have to count as cancel, so
  // that neither saves nor discards anything.
  const std::vector<Case> cases = {
      {"save", [](UnsavedChangesDialog& d) { QTest::mouseClick(d.saveButton(), Qt::LeftButton); },
       UnsavedChangesAction::save},
      {"discard", [](UnsavedChangesDialog& d) { QTest::mouseClick(d.discardButton(), Qt::LeftButton); },
       UnsavedChangesAction::discard},
      {"cancel", [](UnsavedChangesDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); },
       UnsavedChangesAction::cancel},
      {"escape", [](UnsavedChangesDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, UnsavedChangesAction::cancel},
      {"closed", [](UnsavedChangesDialog& d) { d.close(); }, UnsavedChangesAction::cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    whenOpen<UnsavedChangesDialog>([&](UnsavedChangesDialog& d) {
      EXPECT_EQ(d.windowTitle(), "Unsaved Changes");
      EXPECT_TRUE(d.isModal());
      c.act(d);
    });
    EXPECT_EQ(app::testing::wait(dialogs.showUnsavedChangesDialog(nullptr, "Sign")), c.expected);
  }
}

TEST(ProjectDialogsTest, NameIsTrimmedAndNeverEmpty) {
  QtProjectDialogs dialogs;
  whenOpen<ProjectNameDialog>([](ProjectNameDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Set Project Name");
    // Spaces alone count as empty. The refused name leaves the dialog open, so the same action can
    // go on to enter a valid one.
    d.field()->setText("   ");
    QTest::mouseClick(d.setNameButton(), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.errorLabel()->text(), "Project name cannot be empty.");
    d.field()->setText("  Walnut sign  ");
    QTest::mouseClick(d.setNameButton(), Qt::LeftButton);
  });
  EXPECT_EQ(app::testing::wait(dialogs.showProjectNameDialog(nullptr, "Untitled", std::nullopt)), "Walnut sign");

  whenOpen<ProjectNameDialog>([](ProjectNameDialog& d) {
    ASSERT_TRUE(d.suggestionButton());
    QTest::mouseClick(d.suggestionButton(), Qt::LeftButton);
  });
  EXPECT_EQ(app::testing::wait(dialogs.showProjectNameDialog(nullptr, "Untitled", "logo")), "logo");

  whenOpen<ProjectNameDialog>([](ProjectNameDialog& d) {
    // An empty suggestion is treated like none and gets no button, and leaving with Escape returns
    // no name at all.
    EXPECT_FALSE(d.suggestionButton());
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(app::testing::wait(dialogs.showProjectNameDialog(nullptr, "Untitled", "")), std::nullopt);
}

// Under Xvfb (CARVOLANE_SCREENSHOT_DIR set) the dialogs are saved as images
// for a person to look at.
TEST(ProjectDialogsTest, Screenshots) {
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set CARVOLANE_SCREENSHOT_DIR to write screenshots";
  UnsavedChangesDialog unsaved("Walnut sign");
  unsaved.show();
  // Gives the event loop time to lay out and paint the window before it is grabbed.
  QTest::qWait(50);
  EXPECT_TRUE(unsaved.grab().save(QString::fromUtf8(dir) + "/unsaved_changes.png"));
  ProjectNameDialog name("Untitled", "logo");
  name.show();
  name.field()->clear();
  // Submitting the cleared field puts the error message into the picture too.
  QTest::mouseClick(name.setNameButton(), Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(name.grab().save(QString::fromUtf8(dir) + "/project_name.png"));
}

}  // namespace
}  // namespace carvolane::app
