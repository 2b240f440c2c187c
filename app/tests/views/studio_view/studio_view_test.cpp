/*
 * Drives whole studio screens through their widgets and checks layout, selection, undo, closing
 * and saving. Each test builds its own Screen objects for an output, kind and width, acts by
 * clicks, key events or direct session calls, and then reads widgets by object name or asks the
 * view and its session. Work started by an action finishes in settle(), so it has to run before
 * the result is read. The fakes record what leaves the screen: saved states in store->saves,
 * handed-over designs in applied, and exits in left. No test here moves the manual clock, so the
 * saves checked come from closing, applying or going to the background.
 */
#include "views/studio_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "studio_view_fixture.hpp"
#include "widgets/studio/studio_inspector.hpp"
#include "widgets/studio/studio_library.hpp"
#include "widgets/studio/studio_number_field.hpp"
#include "widgets/studio/studio_status_messages.hpp"

namespace carvolane::app {
namespace {

using testing::settle;

using testing::Screen;

TEST(StudioView, LayoutFollowsTheWidth) {
  struct Case {
    int width;
    StudioLayoutClass layout;
    bool applyBar;      // the full-width bar under the body
    const char* title;  // vector studio
    bool subtitle;
  };
  // The widths sit on both sides of each switch: 799 is the last compact width and 800 the first
  // medium one, 1199 the last medium and 1200 the first wide.
  const Case cases[] = {
      {799, StudioLayoutClass::compact, true, "Shape & Pattern", false},
      {800, StudioLayoutClass::medium, false, "Shape & Pattern Studio", true},
      {1199, StudioLayoutClass::medium, false, "Shape & Pattern Studio", true},
      {1200, StudioLayoutClass::wide, false, "Shape & Pattern Studio", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Screen s(StudioOutput::vector, std::nullopt, c.width);
    EXPECT_EQ(s.view->layoutClass(), c.layout);
    QWidget* bar = s.find<QWidget>("studioApplyBar");
    EXPECT_EQ(bar->isVisibleTo(s.view.get()), c.applyBar);
    QPushButton* apply = s.applyButton();
    ASSERT_NE(apply, nullptr);
    // There are two apply buttons and applyButton() returns the visible one, so its parent tells
    // which it is: the bar's own in the compact layout, the other one elsewhere.
    EXPECT_EQ(apply->parentWidget() == bar, c.applyBar);
    if (c.applyBar) {
      // The button may lose at most 40 pixels to margins, so at 799 it has to be 759 or wider.
      EXPECT_GE(apply->width(), c.width - 40);
    }
    EXPECT_EQ(s.find<QLabel>("studioTitle")->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(s.find<QLabel>("studioSubtitle")->isVisibleTo(s.view.get()), c.subtitle);
    // The library: a column only in the wide layout.
    EXPECT_EQ(s.find<QWidget>("studioLibrary")->isVisibleTo(s.view.get()), c.layout == StudioLayoutClass::wide);
  }
  Screen relief(StudioOutput::surface, std::nullopt, 799);
  EXPECT_EQ(relief.find<QLabel>("studioTitle")->text(), QStringLiteral("3D Relief Textures"));
}

TEST(StudioView, BodyProportionsPerLayout) {
  Screen compact(StudioOutput::vector, std::nullopt, 700);
  const int body = compact.find<QWidget>("studioBody")->height();
  // The viewport gets 38 percent of the body's height, cut to a whole pixel and capped at 320. The
  // fixture asks for a screen 800 high, where the share is at most 304, so the share decides here
  // and not the cap.
  EXPECT_EQ(compact.find<QWidget>("studioViewport")->height(), std::min(320, static_cast<int>(body * 0.38)));
  Screen medium(StudioOutput::vector, std::nullopt, 1000);
  EXPECT_EQ(medium.find<QWidget>("studioInspector")->width(), 330);
  // The one pixel is what stays between the two columns, which leaves 669 for the viewport.
  EXPECT_EQ(medium.find<QWidget>("studioViewport")->width(), 1000 - 330 - 1);
  Screen wide(StudioOutput::vector, std::nullopt, 1400);
  EXPECT_EQ(wide.find<QWidget>("studioLibrary")->width(), 280);
  // With three columns there are two such gaps: 1400 less 280, 330 and 2 is 788.
  EXPECT_EQ(wide.find<QWidget>("studioViewport")->width(), 1400 - 280 - 1 - 330 - 1);
}

TEST(StudioView, LibraryButtonTogglesColumnOpensDrawerOrSheet) {
  Screen wide(StudioOutput::vector, std::nullopt, 1200);
  auto* button = wide.find<QToolButton>("studioLibraryButton");
  EXPECT_EQ(button->toolTip(), QStringLiteral("Collapse Library"));
  EXPECT_TRUE(button->isChecked());
  button->click();
  EXPECT_FALSE(wide.find<QWidget>("studioLibrary")->isVisibleTo(wide.view.get()));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Show Library"));
  // The hidden column gives up its 280 pixels and its gap as well, so the viewport grows from 588
  // to 869.
  EXPECT_EQ(wide.find<QWidget>("studioViewport")->width(), 1200 - 330 - 1);
  button->click();
  EXPECT_TRUE(wide.find<QWidget>("studioLibrary")->isVisibleTo(wide.view.get()));

  // Below 1200 the library shows over the body; picking an item closes it.
  for (int width : {800, 799}) {
    SCOPED_TRACE(width);
    Screen s(StudioOutput::vector, std::nullopt, width);
    EXPECT_EQ(s.find<QToolButton>("studioLibraryButton")->toolTip(), QStringLiteral("Show Library"));
    QPushButton* pick = nullptr;
    // The button is found by its text among the inspector's children; if several mention the
    // library, the last one is taken.
    for (QPushButton* candidate : s.find<QWidget>("studioInspector")->findChildren<QPushButton*>()) {
      if (candidate->text().contains(QStringLiteral("Library"))) pick = candidate;
    }
    ASSERT_NE(pick, nullptr);
    pick->click();
    ASSERT_TRUE(s.view->libraryShown());
    QWidget* overlay = s.find<QWidget>("studioLibraryOverlay");
    auto* library = s.find<StudioLibrary>("studioLibrary");
    // The library has to be a child inside the screen's own window, not a top-level window of its
    // own.
    EXPECT_EQ(library->window(), s.view.get());
    EXPECT_TRUE(library->isVisibleTo(s.view.get()));
    EXPECT_TRUE(overlay->isAncestorOf(library));
    if (width == 799) {
      // The sheet covers 85 percent of the height, 680 of 800. QRect::bottom() is top + height -
      // 1, so 799 means it ends on the last row and starts at row 120.
      EXPECT_EQ(overlay->height(), static_cast<int>(800 * 0.85));
      EXPECT_EQ(overlay->geometry().bottom(), 799);
    } else {
      // The drawer takes the full height but less than half of the 800 pixel width.
      EXPECT_EQ(overlay->height(), 800);
      EXPECT_LT(overlay->width(), 400);
    }
    const std::string before = s.view->session().selectedId();
    // The id is copied before the pick, and the same index 2 is used for both. The third entry
    // must not be the one selected at the start, or the check for a changed selection fails.
    const std::string picked = library->listedItems().at(2).id();
    library->pick(2);
    settle();
    EXPECT_NE(s.view->session().selectedId(), before);
    EXPECT_EQ(s.view->session().selectedId(), picked);
    EXPECT_EQ(library->inputs().selectedId, picked);
    EXPECT_FALSE(s.view->libraryShown());
    EXPECT_FALSE(overlay->isVisible());
  }
}

// Crossing between the wide and the narrower layouts keeps the inspector's
// fields: text a user typed and was told is wrong stays with its message,
// for the input the session still counts as unfinished.
TEST(StudioView, TypedTextSurvivesALayoutChange) {
  // Both directions cross the 1200 limit, once out of the wide layout and once into it.
  for (const auto& [from, to] : {std::pair{1280, 900}, std::pair{900, 1280}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    Screen s(StudioOutput::vector, std::nullopt, from);
    auto* inspector = s.find<StudioInspector>("studioInspector");
    ASSERT_NE(inspector, nullptr);
    StudioNumberField* width = inspector->field(QStringLiteral("width"));
    ASSERT_NE(width, nullptr);
    width->lineEdit()->setFocus();
    // Selecting everything first makes the typed text replace the old value instead of joining it;
    // Return then commits -5, which is refused and stays pending.
    width->lineEdit()->selectAll();
    QTest::keyClicks(width->lineEdit(), QStringLiteral("-5"));
    QTest::keyClick(width->lineEdit(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(s.view->session().hasPendingInputs());

    s.view->resize(to, 800);
    settle();
    // The inspector and its field are looked up again, so the checks read what the screen holds
    // after the resize and do not lean on the earlier pointers.
    auto* after = s.find<StudioInspector>("studioInspector");
    ASSERT_NE(after, nullptr);
    StudioNumberField* shown = after->field(QStringLiteral("width"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->lineEdit()->text(), QStringLiteral("-5"));
    EXPECT_TRUE(shown->state().errorText().has_value());
    EXPECT_TRUE(s.view->session().hasPendingInputs());
    // The way to the library follows the layout.
    bool pick = false;
    for (QPushButton* b : after->findChildren<QPushButton*>())
      pick = pick || (b->text() == QStringLiteral("Pick from Library") && b->isVisibleTo(after));
    EXPECT_EQ(pick, to < 1200);
  }
}

TEST(StudioView, ModeSelectsTheFirstItemOfItsKind) {
  Screen motifs(StudioOutput::vector, StudioItemKind::proceduralMotif);
  EXPECT_EQ(motifs.view->session().item().kind(), StudioItemKind::proceduralMotif);
  std::string first;
  // The expected id is taken from the catalogue's own order, stopping at the first match, so the
  // test holds when items are added or moved.
  for (const StudioCatalogItem& item : StudioCatalog::of(StudioOutput::vector)) {
    if (item.kind() == StudioItemKind::proceduralMotif) {
      first = item.id();
      break;
    }
  }
  EXPECT_EQ(motifs.view->session().selectedId(), first);
}

TEST(StudioView, UndoAndRedoKeysReachTheSessionFromAFocusedField) {
  Screen s;
  // One edit from 100 to 140 makes one undo step, which is why a single Ctrl+Z below must leave
  // nothing to undo.
  s.view->session().updateShape("width", 140);
  settle();
  ASSERT_TRUE(s.view->session().canUndo());
  QLineEdit* field = s.focusedField();
  ASSERT_TRUE(field->hasFocus());
  // QLineEdit has an undo of its own on this key, so the press must get past the field to change
  // the session's draft.
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  settle();
  EXPECT_FALSE(s.view->session().canUndo());
  EXPECT_EQ(s.view->session().draft().source().shape()->parameters.width, 100);
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_EQ(s.view->session().draft().source().shape()->parameters.width, 140);
  // Ctrl+Y redoes too, in a field and outside one.
  for (QWidget* target : {static_cast<QWidget*>(field), static_cast<QWidget*>(s.view.get())}) {
    // Each round starts at 140 and goes back to 100 through the field; only the redo is sent to
    // the target under test.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_EQ(s.view->session().draft().source().shape()->parameters.width, 100);
    QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier);
    settle();
    EXPECT_EQ(s.view->session().draft().source().shape()->parameters.width, 140)
        << (target == field ? "field" : "screen");
  }
  // With nothing to undo the key does nothing at all.
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  // The first press goes from 140 to 100, and this second one finds no step left.
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  settle();
  EXPECT_EQ(s.view->session().draft().source().shape()->parameters.width, 100);
  EXPECT_EQ(s.left, 0);
}

TEST(StudioView, EscapeInAFieldLeavesItAndOutsideAFieldClosesThroughTheGuard) {
  Screen s;
  s.view->session().markInput("shape.width", true);
  QLineEdit* field = s.focusedField();
  // In a field Escape is the field's: it leaves the field, nothing closes.
  QTest::keyClick(field, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(field->hasFocus());
  EXPECT_FALSE(s.view->isClosed());
  EXPECT_TRUE(s.view->noticeText().isEmpty());
  // Focus must land on another widget within the screen, or the next Escape would not reach it.
  QWidget* outside = QApplication::focusWidget();
  ASSERT_NE(outside, nullptr);
  EXPECT_TRUE(s.view->isAncestorOf(outside));
  // Outside a field it closes through the guard, which refuses while an
  // input is unfinished.
  QTest::keyClick(outside, Qt::Key_Escape);
  settle();
  EXPECT_EQ(s.view->noticeText(), QStringLiteral("Finish the current input or use Undo/Reset before closing."));
  EXPECT_FALSE(s.view->isClosed());
  EXPECT_TRUE(s.store->saves.empty());
  EXPECT_EQ(s.left, 0);
  // Once the text is mended, Escape saves and leaves.
  s.view->session().markInput("shape.width", false);
  // The focus widget is asked for afresh, so the key goes wherever focus is after the refused
  // close.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(s.view->isClosed());
  EXPECT_EQ(s.store->saves.size(), 1u);
  EXPECT_EQ(s.left, 1);
}

TEST(StudioView, ApplySavesThenCloses) {
  Screen s;
  QPushButton* apply = s.applyButton();
  ASSERT_TRUE(apply->isEnabled());
  EXPECT_EQ(apply->text(), QStringLiteral("✓ Use in Project"));
  apply->click();
  settle();
  EXPECT_EQ(s.applied, 1);
  ASSERT_FALSE(s.store->saves.empty());
  // More than one save is allowed; the last must name the selected item under the vector output.
  EXPECT_EQ(s.store->saves.back().selectedIds().at(StudioOutput::vector), s.view->session().selectedId());
  EXPECT_TRUE(s.view->isClosed());
  EXPECT_EQ(s.left, 1);
}

// The program's window is about 1280 wide: the top bar's apply button, in
// both its labels, stands whole inside the screen with room around its text.
TEST(StudioView, TheApplyButtonFitsItsLabelAt1280) {
  for (int width : {1278, 1280}) {
    SCOPED_TRACE(width);
    Screen s(StudioOutput::vector, std::nullopt, width);
    QPushButton* apply = s.applyButton();
    ASSERT_NE(apply, nullptr);
    for (const QString& label : {QStringLiteral("✓ Use in Project"), QStringLiteral("⌛ Applying…")}) {
      apply->setText(label);
      settle();
      // The button's rectangle is mapped into the screen's coordinates, since its own position is
      // relative to its parent.
      const QRect inView(apply->mapTo(s.view.get(), QPoint(0, 0)), apply->size());
      EXPECT_TRUE(s.view->rect().contains(inView)) << inView.right() << " of " << s.view->width();
      EXPECT_GE(apply->width(), apply->sizeHint().width()) << label.toStdString();
      const int text = QFontMetrics(apply->font()).horizontalAdvance(label);
      // Sixteen spare pixels are eight on each side of a centred label.
      EXPECT_GE(apply->width() - text, 16)
          << label.toStdString() << ": " << text << " px of text in " << apply->width();
    }
  }
}

TEST(StudioView, AFailingStoreKeepsItOpenUntilTheUserLeavesWithoutSaving) {
  Screen s;
  // The store has to fail before the click, because closing tries to save first.
  s.store->failing = true;
  s.find<QToolButton>("studioClose")->click();
  settle();
  EXPECT_FALSE(s.view->isClosed());
  // The failed attempt must be over, not merely unfinished, so that a later one can start.
  EXPECT_FALSE(s.view->isClosing());
  EXPECT_EQ(s.left, 0);
  auto* strip = s.view->findChild<StudioStatusMessages*>();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->persistenceLabel()->isVisibleTo(s.view.get()));
  const QString shown = strip->persistenceLabel()->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Drafts are not saved: "))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("the disk is full"))) << shown.toStdString();

  // Applying with the store still failing does not close either.
  s.applyButton()->click();
  settle();
  // The design still reaches the project once; only the closing is held back by the failed save.
  EXPECT_EQ(s.applied, 1);
  EXPECT_FALSE(s.view->isClosed());

  QPushButton* leave = s.view->findChild<StudioStatusMessages*>()->closeWithoutSavingButton();
  ASSERT_TRUE(leave->isVisibleTo(s.view.get()));
  // The store is still failing here, so the screen can only close by skipping the save, and left
  // moves from 0 to 1 for the first time.
  leave->click();
  settle();
  EXPECT_TRUE(s.view->isClosed());
  EXPECT_EQ(s.left, 1);
}

TEST(StudioView, LeavingTheForegroundSavesAtOnce) {
  Screen s;
  // Counting from here keeps any save made while opening out of the result.
  const std::size_t before = s.store->saves.size();
  s.view->session().updateShape("width", 140);
  settle();
  // The edit's save waits for its timer, which this test never advances.
  ASSERT_EQ(s.store->saves.size(), before);
  // What the platform reports when the window goes to the background.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  settle();
  // Exactly one more save is expected, and with the clock at rest it comes from the state change
  // and not from the timer.
  ASSERT_EQ(s.store->saves.size(), before + 1);
  // Drafts are stored by item id, and the saved one must already hold the edited 140.
  EXPECT_EQ(s.store->saves.back().drafts().at(s.view->session().selectedId()).source().shape()->parameters.width, 140);
}

}  // namespace
}  // namespace carvolane::app
