// The relief inspector over a real session and the real engine's relief
// schemas: sizes narrowed by a locked image, the background threshold, the
// rotations, and heightmap files that are not what they claim.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "controllers/studio/studio_session_relief.hpp"
#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "inspector_fixture.hpp"
#include "widgets/studio/relief_inspector.hpp"
#include "widgets/studio/studio_inspector.hpp"

namespace carvolane::app::inspector_tests {
namespace {

// Answers at once with a preset path in place of a file dialog. An empty path stands for a dialog
// the user cancelled.
struct FixedChooser final : HeightmapChooser {
  std::optional<QString> path;
  int asked = 0;
  std::optional<QString> choosePng(QWidget*) override {
    ++asked;
    return path;
  }
};

// Adds a surface session and the panel options to the base fixture, whose TearDown finishes the
// builds and drops the sessions.
class ReliefInspectorTest : public InspectorTest {
 protected:
  // Builds finish immediately here, so a settle() after a change is enough and no test has to
  // finish builds by hand.
  std::shared_ptr<StudioSession> surface() { return makeSession(StudioOutput::surface, true); }
  // The chooser and the timers are shared with the panel, so a test can change chooser->path or
  // advance the time after the inspector has been made.
  StudioInspectorOptions options() {
    StudioInspectorOptions o;
    o.chooser = chooser;
    o.timers = timers;
    return o;
  }
  // Runs one import to its end. The signal is connected before the import starts, so that an
  // import which ends inside the call is noticed too.
  bool waitForImport(ReliefInspector& inspector) {
    bool done = false;
    QObject::connect(&inspector, &ReliefInspector::importFinished, &inspector, [&] { done = true; });
    inspector.importHeightmap();
    return testing::settleUntil([&] { return done; });
  }
  std::shared_ptr<FixedChooser> chooser = std::make_shared<FixedChooser>();
};

TEST_F(ReliefInspectorTest, ALockedImageNarrowsTheSizeFields) {
  auto s = surface();
  ASSERT_TRUE(StudioSessionRelief(*s).importHeightmap(pngOfSize(600, 300), "wide.png").ok());
  settle();
  const ReliefControl width = ReliefSchemas::control(ReliefPattern::heightmap, "width").value();
  const ReliefControl height = ReliefSchemas::control(ReliefPattern::heightmap, "height").value();
  // The inspector gets a raw pointer. The session outlives it, because s is declared earlier and
  // the fixture keeps a second reference.
  ReliefInspector inspector(s.get(), options());
  inspector.show();
  // These refer to the fields' own inputs, so they are read before the lock is changed below;
  // after that the fields are looked up again.
  const StudioParameter& w = inspector.field(QStringLiteral("width"))->state().inputs().parameter;
  const StudioParameter& h = inspector.field(QStringLiteral("height"))->state().inputs().parameter;
  // The image is twice as wide as high, so with the lock on the width is always twice the height.
  // The smallest height then demands a width of at least twice that, and the largest width allows
  // a height of only half as much. The other two limits are not touched.
  EXPECT_DOUBLE_EQ(w.min, width.min * 2);
  EXPECT_DOUBLE_EQ(w.max, width.max);
  EXPECT_DOUBLE_EQ(h.min, height.min);
  EXPECT_DOUBLE_EQ(h.max, height.max / 2);
  // The limits come from the engine's schemas, so the plain numbers are compared only when both
  // controls run from 20 to 600. Then the width gets 40 to 600 and the height 20 to 300.
  if (width.min == 20 && width.max == 600 && height.min == 20 && height.max == 600) {
    EXPECT_EQ(std::pair(w.min, w.max), std::pair(40.0, 600.0));
    EXPECT_EQ(std::pair(h.min, h.max), std::pair(20.0, 300.0));
  }
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("600 × 300 px")));

  // Unlocked, both fields keep their controls' limits.
  inspector.findChild<QAbstractButton*>(QStringLiteral("relief-lock-aspect"))->click();
  settle();
  ASSERT_FALSE(StudioSessionRelief(*s).relief()->design().heightmap()->lockAspect);
  EXPECT_DOUBLE_EQ(inspector.field(QStringLiteral("width"))->state().inputs().parameter.min, width.min);
  EXPECT_DOUBLE_EQ(inspector.field(QStringLiteral("height"))->state().inputs().parameter.max, height.max);
}

TEST_F(ReliefInspectorTest, TheBackgroundThresholdShowsTwoAndAnOutOfRangeValueBlocksApplying) {
  auto s = surface();
  // A square image, so the locked proportions are 1:1.
  ASSERT_TRUE(StudioSessionRelief(*s).importHeightmap(pngOfSize(400, 400), "square.png").ok());
  settle();
  ReliefInspector inspector(s.get(), options());
  inspector.show();
  // Without a threshold in the design there is no field for it at all, rather than a disabled one.
  EXPECT_EQ(inspector.field(QStringLiteral("background_threshold")), nullptr);
  auto* sw = inspector.findChild<QCheckBox*>(QStringLiteral("relief-background-switch"));
  ASSERT_NE(sw, nullptr);
  EXPECT_FALSE(sw->isChecked());
  sw->click();
  settle();
  StudioNumberField* threshold = inspector.field(QStringLiteral("background_threshold"));
  ASSERT_NE(threshold, nullptr);
  // The field shows per cent while the design stores a fraction: 2 here is 0.02 there.
  EXPECT_EQ(threshold->lineEdit()->text(), QStringLiteral("2"));
  // This key has no input epoch in it, unlike the keys of the texture fields tested further down.
  EXPECT_EQ(threshold->identityKey(), QStringLiteral("relief_heightmap:background-threshold"));
  // The switch is looked up again, as the panel may have been rebuilt when the threshold field was
  // added.
  EXPECT_TRUE(inspector.findChild<QCheckBox*>(QStringLiteral("relief-background-switch"))->isChecked());

  threshold->lineEdit()->setFocus();
  // Selecting the old text makes the typed digits replace the "2" instead of joining it.
  threshold->lineEdit()->selectAll();
  QTest::keyClicks(threshold->lineEdit(), QStringLiteral("60"));
  QTest::keyClick(threshold->lineEdit(), Qt::Key_Return);
  // A refused number is kept as a pending input under the field's key, and while one is pending
  // the design can't be applied.
  EXPECT_EQ(s->pendingInputs(), (std::set<std::string>{"background_threshold"}));
  EXPECT_FALSE(s->canApply());
  // The refusal must not rebuild the panel: the same field object has to be there still, with its
  // error, and the next line reads through the old pointer.
  ASSERT_EQ(inspector.field(QStringLiteral("background_threshold")), threshold);
  EXPECT_EQ(threshold->errorLabel()->text(), QStringLiteral("Use 0–50 %"));
  // The "6" on the way to 60 was never applied: typing applies on a pause
  // or on Enter, and 60 is refused, so the stored 2 % stays.
  EXPECT_DOUBLE_EQ(*StudioSessionRelief(*s).relief()->design().heightmap()->backgroundThreshold, 0.02);

  // Turning the switch off drops the threshold and its pending mark.
  inspector.findChild<QCheckBox*>(QStringLiteral("relief-background-switch"))->click();
  settle();
  EXPECT_FALSE(s->hasPendingInputs());
  EXPECT_FALSE(StudioSessionRelief(*s).relief()->design().heightmap()->backgroundThreshold.has_value());
  EXPECT_EQ(inspector.field(QStringLiteral("background_threshold")), nullptr);
}

TEST_F(ReliefInspectorTest, FourRotationsComeBackAndALockedPanelTurnsWithTheImage) {
  auto s = surface();
  ASSERT_TRUE(StudioSessionRelief(*s).importHeightmap(pngOfSize(600, 300), "wide.png").ok());
  settle();
  ReliefInspector inspector(s.get(), options());
  inspector.show();
  // A copy, because the session's design changes with every turn and the sizes are compared with
  // these.
  const ReliefDesign start = StudioSessionRelief(*s).relief()->design();
  // The button's text after each turn. It names the rotation reached, and after the fourth turn it
  // is back to the starting text.
  const char* labels[] = {"Rotate (90°)", "Rotate (180°)", "Rotate (270°)", "Rotate 90°"};
  QString current = QStringLiteral("Rotate 90°");
  for (int turn = 1; turn <= 4; ++turn) {
    // The button is found by the text the previous turn should have left, so a wrong label already
    // fails here.
    QPushButton* rotate = inspector.button(current);
    ASSERT_NE(rotate, nullptr) << current.toStdString();
    // Checked means that the image is rotated, so it is off only before the first turn.
    EXPECT_EQ(rotate->isChecked(), turn != 1);
    rotate->click();
    settle();
    current = QString::fromUtf8(labels[turn - 1]);
    const ReliefDesign& d = StudioSessionRelief(*s).relief()->design();
    // Turns count up to 3 and then wrap: 1, 2, 3, 0.
    EXPECT_EQ(d.heightmap()->rotation, turn % 4);
    // A quarter turn swaps the panel's sides along with the image's, so after the first and third
    // turn the width is the old height. After the second and fourth the width is back.
    if (turn % 2 == 1) {
      EXPECT_DOUBLE_EQ(d.width(), start.height()) << turn;
      EXPECT_DOUBLE_EQ(d.height(), start.width()) << turn;
    } else {
      EXPECT_DOUBLE_EQ(d.width(), start.width()) << turn;
    }
  }
  EXPECT_NE(inspector.button(QStringLiteral("Rotate 90°")), nullptr);
  EXPECT_FALSE(inspector.button(QStringLiteral("Rotate 90°"))->isChecked());
  inspector.button(QStringLiteral("Flip X"))->click();
  settle();
  EXPECT_TRUE(StudioSessionRelief(*s).relief()->design().heightmap()->flipX);
  EXPECT_TRUE(inspector.button(QStringLiteral("Flip X"))->isChecked());
}

TEST_F(ReliefInspectorTest, FilesThatAreNoUsablePngAreRefusedWithTheReadersMessage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The name ends in .png, so only the content can give the file away.
  const QString text = dir.filePath(QStringLiteral("notes.png"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some notes, not an image\n");
  }
  // A sparse file one byte past the limit: refused from its size alone.
  const QString huge = dir.filePath(QStringLiteral("huge.png"));
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kHeightmapFileLimit));
  }
  // This file is never created.
  const QString missing = dir.filePath(QStringLiteral("gone.png"));
  auto s = surface();
  ReliefInspector inspector(s.get(), options());
  inspector.show();
  // A refused or cancelled import must leave the draft exactly as it was, so its text is compared
  // after each kind of failure.
  const std::string before = s->draft().text();
  struct Case {
    QString path;
    const char* notice;
  } cases[] = {{text, "Could not import heightmap: Choose a PNG image up to 24 MB"},
               {huge, "Could not import heightmap: Choose a PNG image up to 24 MB"}};
  for (const Case& c : cases) {
    // The inspector shares this chooser, so the next import picks up the new path.
    chooser->path = c.path;
    ASSERT_TRUE(waitForImport(inspector));
    EXPECT_EQ(inspector.lastNotice().toStdString(), c.notice) << c.path.toStdString();
    EXPECT_TRUE(showsLabel(&inspector, QString::fromUtf8(c.notice)));
    EXPECT_EQ(s->draft().text(), before);
  }
  // The notice goes after four seconds.
  timers->advance(4000);
  EXPECT_TRUE(inspector.lastNotice().isEmpty());

  chooser->path = missing;
  ASSERT_TRUE(waitForImport(inspector));
  // Only the opening is compared; the reason that follows it is left open.
  EXPECT_TRUE(inspector.lastNotice().startsWith(QStringLiteral("Could not import heightmap: ")));
  // A cancelled dialog ends the import quietly.
  chooser->path.reset();
  // The time is not advanced after the missing file was refused, so that notice still stands.
  // Cancelling must neither clear it nor replace it, but the import still has to report that it
  // finished.
  const QString last = inspector.lastNotice();
  ASSERT_TRUE(waitForImport(inspector));
  EXPECT_EQ(inspector.lastNotice(), last);
  EXPECT_EQ(s->draft().text(), before);

  // The reader gives the bare message; the words "Could not import heightmap: " in the notices
  // above come from the inspector.
  EXPECT_EQ(readHeightmapFile(huge).error(), "Choose a PNG image up to 24 MB");
}

TEST_F(ReliefInspectorTest, ARealPngBecomesTheSelectedImageRelief) {
  auto s = surface();
  ReliefInspector inspector(s.get(), options());
  inspector.show();
  // The session starts on a texture relief, so the change to the image panel below is the work of
  // the import.
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("Pattern Parameters")));
  chooser->path = fixturePath("heightmap_dome.png");
  ASSERT_TRUE(waitForImport(inspector));
  EXPECT_TRUE(inspector.lastNotice().isEmpty()) << inspector.lastNotice().toStdString();
  // The import also selects the image relief; the test never calls select itself.
  EXPECT_EQ(s->selectedId(), "relief_heightmap");
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("60 × 30 px")));
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("Image Controls")));
  EXPECT_NE(inspector.button(QStringLiteral("Flip Y")), nullptr);
}

TEST_F(ReliefInspectorTest, TextureControlsFollowTheSchemaInPairs) {
  auto s = surface();
  ReliefInspector inspector(s.get(), options());
  inspector.show();
  const ReliefDesign& design = StudioSessionRelief(*s).relief()->design();
  const std::vector<ReliefControl> controls = ReliefSchemas::controls(design.pattern()).value();
  int plain = 0;
  for (const ReliefControl& c : controls) {
    // Controls with a list of choices are not number fields, so they are left out of the count.
    if (!c.choices.empty()) continue;
    ++plain;
    // Engine parameters get the prefix "param_", which keeps them apart from design fields such as
    // depth and width.
    const QString key = c.target == ReliefControlTarget::parameter
                            ? QStringLiteral("param_") + QString::fromStdString(c.key)
                            : QString::fromStdString(c.key);
    StudioNumberField* f = inspector.field(key);
    ASSERT_NE(f, nullptr) << c.key;
    // The key joins the relief's id, the session's input epoch and the field's key, so a new epoch
    // gives the same field a new identity.
    EXPECT_EQ(f->identityKey(),
              QStringLiteral("%1:%2:%3").arg(QString::fromStdString(s->selectedId())).arg(s->inputEpoch()).arg(key));
  }
  // Together with the loop this shows that each plain control has its field and that there are no
  // others.
  EXPECT_EQ(static_cast<int>(inspector.findChildren<StudioNumberField*>().size()), plain);

  // A design field edit goes through the session: one undo step.
  const auto steps = s->undoDepth();
  StudioNumberField* depth = inspector.field(QStringLiteral("depth"));
  ASSERT_NE(depth, nullptr);
  depth->lineEdit()->setFocus();
  depth->lineEdit()->selectAll();
  // The typed number has to differ from the present depth, or there would be no change to record:
  // 5 if the depth is 4, otherwise 4.
  const double typed = StudioSessionRelief(*s).relief()->design().depth() == 4 ? 5 : 4;
  QTest::keyClicks(depth->lineEdit(), QString::number(typed));
  QTest::keyClick(depth->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(StudioSessionRelief(*s).relief()->design().depth(), typed);
  // Typing the digit and pressing Return together make one undo step.
  EXPECT_EQ(s->undoDepth(), steps + 1);
}

// Digits typed one by one into the panel's width with a pause after each,
// in an active window: the text is what was typed and Enter applies it.
TEST_F(ReliefInspectorTest, MultiDigitNumbersTypeAsTyped) {
  auto s = surface();
  ReliefInspector inspector(s.get(), options());
  inspector.resize(330, 1200);
  inspector.show();
  QApplication::setActiveWindow(&inspector);
  // Without an active window QApplication::focusWidget() is null, and the keys below are sent to
  // that widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
  for (const char* typed : {"120", "75"}) {
    // The field is looked up afresh for each use, because applying a number may rebuild the panel
    // and replace the field.
    QTest::mouseClick(inspector.field(QStringLiteral("width"))->lineEdit(), Qt::LeftButton);
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : QString::fromLatin1(typed)) {
      // The key goes to whatever has the focus now, as a real keyboard's would. If the pause
      // before it had moved the focus away, the digit would be lost and the text check would fail.
      QTest::keyClicks(QApplication::focusWidget(), QString(c));
      // The pause gives the field the chance to apply an unfinished number. For 120 that happens
      // at "1" and "12", and neither may rewrite the text or disturb the next digit.
      timers->advance(StudioNumberFieldState::kTypingPauseMs);
      settle();
    }
    EXPECT_EQ(inspector.field(QStringLiteral("width"))->lineEdit()->text(), QString::fromLatin1(typed));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(StudioSessionRelief(*s).relief()->design().width(), QString::fromLatin1(typed).toDouble()) << typed;
  }
}

// Every choice of every dropdown of every relief in the catalogue, through
// the studio inspector as the screen shows it.
TEST_F(ReliefInspectorTest, EveryOptionOfEveryDropdownCanBePicked) {
  auto s = surface();
  StudioInspector inspector(s.get(), options());
  inspector.resize(330, 1200);
  inspector.show();
  int picks = 0;
  for (const StudioCatalogItem& item : StudioCatalog::of(StudioOutput::surface)) {
    s->select(item);
    settle();
    // Each pick goes through the dropdown's own menu and Return key, and it counts as a failure if
    // the dropdown is deleted while it handles its own choice.
    picks += pickEveryOption(&inspector);
  }
  // Keeps the test from passing when the catalogue or the panels offer nothing to pick.
  EXPECT_GT(picks, 0);
}

// Scrolling down a relief's panel over its fields changes no setting, for
// every relief in the catalogue.
TEST_F(ReliefInspectorTest, TheWheelOverAnUnfocusedFieldScrollsThePanelAndChangesNothing) {
  auto s = surface();
  StudioInspector inspector(s.get(), options());
  // The height is kept small so that the panels overflow. The helper expects a scroll range above
  // zero and checks that the wheel moves it.
  inspector.resize(330, 320);
  inspector.show();
  int wheeled = 0;
  for (const StudioCatalogItem& item : StudioCatalog::of(StudioOutput::surface)) {
    s->select(item);
    settle();
    wheeled += wheelOverEveryField(
        &inspector, [&] { return s->draft().toJson().dump(); },
        [&] { timers->advance(StudioNumberFieldState::kWheelBurstMs); });
  }
  EXPECT_GT(wheeled, 0);
}

TEST_F(ReliefInspectorTest, TheStudioInspectorShowsTheReliefPanelForASurface) {
  auto s = surface();
  StudioInspector inspector(s.get(), options());
  inspector.show();
  ASSERT_NE(inspector.reliefInspector(), nullptr);
  // The outer inspector finds fields of the relief panel inside it by the same keys.
  EXPECT_NE(inspector.field(QStringLiteral("depth")), nullptr);
  EXPECT_NE(inspector.reliefInspector()->button(QStringLiteral("Import Heightmap PNG")), nullptr);
  // options() sets only the chooser and the timers. With those the panel offers the import from a
  // file but no library button.
  EXPECT_EQ(inspector.reliefInspector()->button(QStringLiteral("Pick from Library")), nullptr);
}

}  // namespace
}  // namespace carvolane::app::inspector_tests
