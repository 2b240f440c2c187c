/*
 * Drives the project dialogs as a user would, with clicks and keys, and checks the answers they
 * give back. Two tests go through QtProjectDialogs, whose call ends only once its dialog closes,
 * so the steps to take are queued with whenOpen before the call and run inside the event loop that
 * wait keeps turning. The other tests build the dialogs directly on the stack and inspect them
 * without awaiting an answer. The last two draw them, one for pictures and one for contrast under
 * palettes set on the whole application.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "shell/themes.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/projects/project_dialogs.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

// Acts on the dialog the call opened, once it is up.
template <class Dialog>
void whenOpen(const std::function<void(Dialog&)>& act) {
  // The zero timer fires only when events are next processed, so this must be called before the
  // dialog is opened. It keeps its own copy of act, because whenOpen has returned by the time the
  // timer runs.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) {
        act(*d);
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
  // Escape and closing the window must both count as cancel, so leaving the dialog without a
  // choice never reads as save or discard.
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
    // Capturing c by reference works because the wait below runs this lambda within the same turn
    // of the loop.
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
    EXPECT_EQ(d.field()->objectName(), "project-name-input");
    d.field()->setText("   ");
    EXPECT_FALSE(d.setNameButton()->isEnabled()) << "nothing to set while the name is blank";
    // Return reaches the dialog even though the button is disabled: it must stay open and explain
    // itself, not answer with a blank name.
    QTest::keyClick(d.field(), Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.errorLabel()->text(), "Project name cannot be empty.");
    d.field()->setText("  Walnut sign  ");
    QTest::mouseClick(d.setNameButton(), Qt::LeftButton);
  });
  EXPECT_EQ(app::testing::wait(dialogs.showProjectNameDialog(nullptr, "Untitled", std::nullopt)), "Walnut sign");

  // The suggestion goes into the field; the user still sets it.
  whenOpen<ProjectNameDialog>([](ProjectNameDialog& d) {
    ASSERT_TRUE(d.suggestionButton());
    EXPECT_TRUE(d.suggestionRow()->isVisibleTo(&d));
    QTest::mouseClick(d.suggestionButton(), Qt::LeftButton);
    // The suggestion enters the field with its spaces intact. Trimming happens on acceptance, so "
    // logo " here comes back as "logo" below.
    EXPECT_EQ(d.field()->text(), " logo ");
    EXPECT_EQ(d.field()->selectedText(), " logo ");
    EXPECT_FALSE(d.suggestionRow()->isVisibleTo(&d)) << "hidden once the field holds it";
    QTest::mouseClick(d.setNameButton(), Qt::LeftButton);
  });
  EXPECT_EQ(app::testing::wait(dialogs.showProjectNameDialog(nullptr, "Untitled", " logo ")), "logo");

  whenOpen<ProjectNameDialog>([](ProjectNameDialog& d) {
    EXPECT_FALSE(d.suggestionButton()) << "a blank suggestion shows no row";
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  // A dismissed dialog answers nullopt, which keeps it distinct from any name.
  EXPECT_EQ(app::testing::wait(dialogs.showProjectNameDialog(nullptr, "Untitled", "  ")), std::nullopt);
}

TEST(ProjectDialogsTest, NameFieldLimitsNotesAndSuggestions) {
  ProjectNameDialog d("logo", "logo");
  d.show();
  EXPECT_EQ(d.field()->selectedText(), "logo") << "opened with everything selected";
  EXPECT_FALSE(d.suggestionRow()->isVisibleTo(&d)) << "the field already holds the suggestion";
  d.field()->clear();
  // Of the 100 characters typed the field keeps the first 80, and the counter shows the limit
  // reached.
  QTest::keyClicks(d.field(), QString(100, QLatin1Char('x')));
  EXPECT_EQ(d.field()->text().size(), kProjectNameMaxLength);
  EXPECT_EQ(d.counterLabel()->text(), "80/80");
  d.field()->setText("Sign: front");
  EXPECT_TRUE(d.noteLabel()->isVisibleTo(&d));
  EXPECT_EQ(d.noteLabel()->text(), "Note: / \\ : * ? \" < > | will be sanitized in file exports");
  d.field()->setText("Sign front");
  EXPECT_FALSE(d.noteLabel()->isVisibleTo(&d));
  // The bar is one of the characters the note lists, yet the name keeps it: only the outer spaces
  // go.
  d.field()->setText("  a|b  ");
  QTest::mouseClick(d.setNameButton(), Qt::LeftButton);
  EXPECT_EQ(d.name(), std::optional<std::string>("a|b")) << "accepted, only trimmed";
}

TEST(ProjectDialogsTest, UnsavedChangesNamesTheProject) {
  UnsavedChangesDialog d("Walnut sign");
  auto* text = d.findChild<QLabel*>(QStringLiteral("unsavedChangesText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(),
            "You have unsaved changes in \"Walnut sign\". Would you like to save them before continuing?");
  // Cancel being zero means a value-initialised action is the one that neither saves nor discards.
  EXPECT_EQ(static_cast<int>(UnsavedChangesAction::cancel), 0);
}

// The dialogs drawn and checked; with CARVOLANE_SCREENSHOT_DIR set they are
// kept as pictures for a person to look at.
TEST(ProjectDialogsTest, Screenshots) {
  UnsavedChangesDialog unsaved("Walnut sign");
  unsaved.show();
  // Turns the event loop for 50 ms so the dialog is laid out and painted before it is captured.
  QTest::qWait(50);
  testing::expectScreenshot(unsaved, QStringLiteral("unsaved_changes"));
  ProjectNameDialog name("Untitled", "logo");
  name.show();
  name.field()->clear();
  QTest::mouseClick(name.setNameButton(), Qt::LeftButton);
  QTest::qWait(50);
  testing::expectScreenshot(name, QStringLiteral("project_name"));
}

// Every text of both dialogs reads at 4.5:1 on what it is drawn on, in the
// light and the dark theme, the red discard button's included.
TEST(ProjectDialogsTest, TextsReadInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set before the dialogs are built, so they take their colours from this theme from the start.
    QApplication::setPalette(themePalette(themeColors(dark)));
    {
      UnsavedChangesDialog unsaved("Walnut sign");
      unsaved.show();
      QTest::qWait(50);
      testing::expectReadable(unsaved, QStringLiteral("unsaved_changes_%1").arg(dark ? "dark" : "light"));
      ProjectNameDialog name("Untitled", "logo");
      name.show();
      QTest::qWait(50);
      testing::expectReadable(name, QStringLiteral("project_name_%1").arg(dark ? "dark" : "light"));
    }
    // The palette belongs to the application, so it is put back after the dialogs are destroyed,
    // or the theme would carry over into later tests.
    QApplication::setPalette(QPalette());
  }
}

}  // namespace
}  // namespace carvolane::app
