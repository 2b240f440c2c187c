// The vector inspector over a real session: the rows of shape and motif
// fields, the ratio and choice controls built from compiled components, the
// output card, and pending input.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include "domain/studio/studio_catalog.hpp"
#include "ground/utils/json.hpp"
#include "inspector_fixture.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/studio/studio_inspector.hpp"

namespace carvolane::app::inspector_tests {
namespace {

// Drives the inspector with simulated typing, clicks, wheel turns and focus moves, and checks the
// session's draft, its pending inputs and the fields on screen. Motif controls come from component
// descriptors in a build result, so those tests put together small JSON components and finish a
// build with them; shape fields need none. Time stands still until a test advances the timers,
// which makes the typing pause an explicit step. A change may rebuild the panel, so a test either
// looks its field up again or checks that the same one was kept.
json::Json descriptor(const char* label, double min, double max, double def, const char* kind) {
  json::Json d = json::Json::array();
  d.push(label).push(min).push(max).push(def).push(kind).push("form");
  return d;
}

// Gives {"id": id, "parameters": {key: descriptor, …}}. The list is taken by value so that its
// descriptors can be moved into the object. Inspector fields made from it are found under
// "id.key", such as "star_motif.inner".
json::Json component(const char* id, std::vector<std::pair<const char*, json::Json>> parameters) {
  json::Json p = json::Json::object();
  for (auto& [key, d] : parameters) p.set(key, std::move(d));
  json::Json c = json::Json::object();
  c.set("id", id).set("parameters", std::move(p));
  return c;
}

// The canvas is always 120 × 80.5 and each design 40 × 25.126; the output card test relies on
// these numbers. Item and revision are passed in, so that the result can be made to match the
// draft it is meant for.
StudioBuildOutcome vectorOutcome(const StudioDraft& draft, std::int64_t revision, std::vector<json::Json> components,
                                 std::int64_t instances = 1, double scale = 1) {
  return StudioBuildOutcome(std::make_shared<VectorBuildResult>("<svg/>", draft.itemId(), 120, 80.5, revision, 40,
                                                                25.126, scale, instances, std::move(components)));
}

class StudioInspectorTest : public InspectorTest {
 protected:
  std::shared_ptr<StudioSession> vectorSession() { return makeSession(StudioOutput::vector, false); }
  // Finishes the running build with these compiled components.
  void compile(StudioSession& s, std::vector<json::Json> components, std::int64_t instances = 1, double scale = 1) {
    // Draft and revision are read at the moment of the call, so an edit has to come before it for
    // the result to belong to that edit.
    builds.finishLast(vectorOutcome(s.draft(), s.revision(), std::move(components), instances, scale));
  }
  // The id has to be in the catalogue, since the found item is dereferenced unchecked. Settling
  // lets an open inspector catch up before the test looks for fields.
  void choose(StudioSession& s, const char* id) {
    s.select(*StudioCatalog::find(id));
    settle();
  }
};

// A row with an empty second key holds a single field. In the flange, boltCircleDiameter is paired
// with holeCount although holeDiameter stands between them, and holeDiameter is left alone. In
// "taken partner", boreDiameter goes with diameter, so armWidth, which would otherwise join it,
// gets its own row.
TEST(StudioInspectorRows, ShapeParametersPairAsTheirTableSays) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<StudioFieldRow> rows;
  } cases[] = {
      {"mounting plate",
       {"width", "height", "cornerRadius", "holeDiameter", "holeInset"},
       {{"width", "height"}, {"cornerRadius", ""}, {"holeDiameter", "holeInset"}}},
      {"circular flange",
       {"diameter", "boreDiameter", "boltCircleDiameter", "holeDiameter", "holeCount"},
       {{"diameter", "boreDiameter"}, {"boltCircleDiameter", "holeCount"}, {"holeDiameter", ""}}},
      // The pair's first member goes left whichever comes first in the list.
      {"reversed", {"height", "width"}, {{"width", "height"}}},
      // A pair whose other key is not in the list is passed over.
      {"later pair", {"armWidth", "boreDiameter"}, {{"boreDiameter", "armWidth"}}},
      {"taken partner", {"boreDiameter", "armWidth", "diameter"}, {{"diameter", "boreDiameter"}, {"armWidth", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(studioShapeRows(c.keys), c.rows) << c.name;
}

TEST(StudioInspectorRows, MotifControlsPairInTheOrderOfTheirKeys) {
  // Inner goes with outer and arms with turns; points and cycles have no partner here and stand
  // alone.
  EXPECT_EQ(studioMotifRows({"points", "inner", "outer"}),
            (std::vector<StudioFieldRow>{{"points", ""}, {"inner", "outer"}}));
  EXPECT_EQ(studioMotifRows({"arms", "turns", "cycles"}),
            (std::vector<StudioFieldRow>{{"arms", "turns"}, {"cycles", ""}}));
  // Numbers are shown with at most two decimals and no trailing zeros: 25.126 becomes 25.13, while
  // 100 stays 100.
  EXPECT_EQ(studioNumber(12.5), QStringLiteral("12.5"));
  EXPECT_EQ(studioNumber(100), QStringLiteral("100"));
  EXPECT_EQ(studioNumber(25.126), QStringLiteral("25.13"));
}

TEST_F(StudioInspectorTest, ShapeFieldsCarryTheDraftEpochAndReportInvalidText) {
  auto s = vectorSession();
  choose(*s, "shape_mountingPlate");
  builds.finishLast();
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  StudioNumberField* width = inspector.field(QStringLiteral("width"));
  ASSERT_NE(width, nullptr);
  for (const char* key : {"height", "cornerRadius", "holeDiameter", "holeInset"})
    EXPECT_NE(inspector.field(QString::fromLatin1(key)), nullptr) << key;
  // The key is made of the item, the input epoch and the parameter. A new epoch therefore changes
  // the identity of every field, which is what undo relies on further down.
  EXPECT_EQ(width->identityKey(), QStringLiteral("shape_mountingPlate:%1:width").arg(s->inputEpoch()));
  // Width and height share one row; the corner radius has its own.
  EXPECT_EQ(width->parentWidget(), inspector.field(QStringLiteral("height"))->parentWidget());
  EXPECT_NE(width->parentWidget(), inspector.field(QStringLiteral("cornerRadius"))->parentWidget());

  // Text that is not a valid value marks the field pending; the field and
  // its text survive the session's notification.
  width->lineEdit()->setFocus();
  width->lineEdit()->selectAll();
  // A lone minus sign is the start of a number but not yet one, so the field keeps it as text and
  // reports itself as pending.
  QTest::keyClicks(width->lineEdit(), QStringLiteral("-"));
  EXPECT_EQ(s->pendingInputs(), (std::set<std::string>{"width"}));
  EXPECT_EQ(inspector.field(QStringLiteral("width")), width);
  EXPECT_EQ(width->lineEdit()->text(), QStringLiteral("-"));
  EXPECT_TRUE(showsLabel(
      &inspector, QStringLiteral("Finish or correct the highlighted input before applying or changing designs.")));
  // Pending input also locks the Repeat button, because the half-typed text would otherwise be
  // lost or carried into a changed design.
  EXPECT_FALSE(withText<QPushButton>(&inspector, QStringLiteral("Repeat"))->isEnabled());
  // The leading backspace removes the minus sign, so the field then holds 90. That is valid at
  // once and ends the pending state, while the draft keeps 100 until the typing pause has passed.
  QTest::keyClicks(width->lineEdit(), QStringLiteral("\b90"));
  EXPECT_FALSE(s->hasPendingInputs());
  // The typed value applies once the typing pauses.
  EXPECT_EQ(s->draft().source().shape()->parameters.toJson().at("width").get<double>(), 100);
  timers->advance(StudioNumberFieldState::kTypingPauseMs);
  EXPECT_EQ(s->draft().source().shape()->parameters.toJson().at("width").get<double>(), 90);

  // Undo moves the epoch: every field is made afresh.
  builds.finishLast();
  // The build for the width of 90 is finished first, so undo acts on a session at rest.
  s->undo();
  settle();
  EXPECT_NE(inspector.field(QStringLiteral("width")), width);
}

TEST_F(StudioInspectorTest, ARatioIsShownInPercentAndStoredAsAFraction) {
  auto s = vectorSession();
  choose(*s, "motif_star");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  // Before the motif's first build: the size fields and the placeholder.
  EXPECT_NE(inspector.field(QStringLiteral("width")), nullptr);
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("Compiling parameter controls…")));
  EXPECT_EQ(inspector.field(QStringLiteral("star_motif.inner")), nullptr);

  // Ratio descriptors are scaled by 100 for display: the range 0.01 to 0.48 becomes 1 to 48, and
  // the default 0.14 is shown as 14 with the unit "%". Points is of the integer kind and keeps its
  // numbers as they are.
  compile(*s, {component("star_motif", {{"points", descriptor("Points", 3, 24, 5, "integer")},
                                        {"inner", descriptor("Inner", 0.01, 0.48, 0.14, "ratio")},
                                        {"outer", descriptor("Outer", 0.1, 0.5, 0.35, "ratio")}})});
  EXPECT_FALSE(showsLabel(&inspector, QStringLiteral("Compiling parameter controls…")));
  StudioNumberField* inner = inspector.field(QStringLiteral("star_motif.inner"));
  ASSERT_NE(inner, nullptr);
  const StudioParameter& p = inner->state().inputs().parameter;
  EXPECT_EQ(p.min, 1);
  EXPECT_EQ(p.max, 48);
  EXPECT_EQ(p.unit, std::optional<std::string>("%"));
  EXPECT_EQ(inner->lineEdit()->text(), QStringLiteral("14"));
  EXPECT_EQ(inspector.field(QStringLiteral("star_motif.outer"))->lineEdit()->text(), QStringLiteral("35"));
  EXPECT_TRUE(inspector.field(QStringLiteral("star_motif.points"))->state().inputs().parameter.integer);
  // One component: the plain titles.
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("Form")));

  inner->lineEdit()->setFocus();
  inner->lineEdit()->selectAll();
  // Selecting all first makes the typed 20 replace the 14. Return applies it without waiting for
  // the typing pause, and it is divided by 100 again on its way into the draft.
  QTest::keyClicks(inner->lineEdit(), QStringLiteral("20"));
  QTest::keyClick(inner->lineEdit(), Qt::Key_Return);
  // The document is held in a local so that the views taken from it in the next statement have
  // something living to read from.
  const json::Json document = s->draft().source().motif()->document().value();
  const double stored =
      document.view().asObject()->array("components")->at(0).asObject()->object("parameters")->real("inner").value();
  EXPECT_DOUBLE_EQ(stored, 0.2);
  EXPECT_EQ(inspector.field(QStringLiteral("star_motif.inner")), inner) << "typing keeps its field";
}

TEST_F(StudioInspectorTest, TheCellShapeOffersOnlyTheDescriptorsRange) {
  auto s = vectorSession();
  choose(*s, "motif_kumiko");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  // The style values count from 0, so a maximum of 1 allows two labels and a maximum of 2 allows
  // three. Offering more would let a user pick a style outside the descriptor's range.
  struct Case {
    double max;
    std::vector<QString> labels;
  } cases[] = {{1, {"Diamond", "Hexagon"}}, {2, {"Diamond", "Hexagon", "Six-petal star"}}};
  for (const Case& c : cases) {
    // Each pass needs a running build to finish, and the one before it has already been used up by
    // the previous pass.
    s->retry();
    compile(*s, {component("kumiko_motif", {{"rows", descriptor("Rows", 1, 20, 4, "integer")},
                                            {"style", descriptor("Style", 0, c.max, 0, "integer")}})});
    inputs::AdaptiveDropdown* shape = nullptr;
    // Found by the start of its object name, because the name goes on after the style key. The
    // search is repeated in each pass, since new descriptors may bring a new dropdown.
    for (auto* d : inspector.findChildren<inputs::AdaptiveDropdown*>())
      if (d->objectName().startsWith(QStringLiteral("kumiko_motif:style:"))) shape = d;
    ASSERT_NE(shape, nullptr);
    std::vector<QString> labels;
    for (const auto& e : shape->entries()) labels.push_back(e.label);
    EXPECT_EQ(labels, c.labels) << c.max;
  }
}

TEST_F(StudioInspectorTest, TheOutputCardCountsInstancesAndEachDesign) {
  auto s = vectorSession();
  choose(*s, "shape_mountingPlate");
  builds.finishLast();
  s->setRepeated(true);
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  // One and four instances cover the singular and the plural wording of the pill.
  struct Case {
    std::int64_t instances;
    const char* pill;
  } cases[] = {{1, "1 instance"}, {4, "4 instances"}};
  for (const Case& c : cases) {
    compile(*s, {}, c.instances, 0.5);
    EXPECT_TRUE(showsLabel(&inspector, QString::fromUtf8(c.pill))) << c.pill;
    // Starts the build that the next pass finishes. After the last pass a build is still running,
    // so the checks below also show that the card keeps the last result meanwhile.
    s->retry();
  }
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("Canvas 120 × 80.5 mm")));
  // The scale of 0.5 is given as 50%, and the height of 25.126 is rounded to 25.13.
  EXPECT_TRUE(showsLabel(&inspector, QStringLiteral("Each design: 40 × 25.13 mm (50%)")));
  // The repeat's own fields, keyed under their prefix.
  EXPECT_NE(inspector.field(QStringLiteral("repeat.width")), nullptr);
  EXPECT_NE(inspector.field(QStringLiteral("repeat.spacingX")), nullptr);
}

// A single design is captioned by what its outlines span: a hexagon 100
// across its corners is 86.6 wide in its 100 square.
TEST_F(StudioInspectorTest, TheSizeCaptionGivesWhatIsDrawn) {
  auto s = vectorSession();
  choose(*s, "shape_polygon");
  // The last two arguments are the drawn width and height. They differ from the 100 × 100 design
  // square, so the caption shows which pair it uses: 86.6025 is rounded to 86.60 and written as
  // 86.6.
  builds.finishLast(StudioBuildOutcome(std::make_shared<VectorBuildResult>("<svg/>", s->draft().itemId(), 100, 100,
                                                                           s->revision(), 100, 100, 1, 1,
                                                                           std::vector<json::Json>{}, 86.6025, 100.0)));
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  auto* size = inspector.findChild<QLabel*>(QStringLiteral("studio-output-size"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->text(), QStringLiteral("86.6 × 100 mm"));
}

// The compiler's own kumiko descriptors.
std::vector<std::pair<const char*, json::Json>> kumikoDescriptors() {
  // On the 120 mm area the default spacing of 0.16 gives a pitch of 19.2, and the default size of
  // 0.08 gives cells of 9.6. The descriptor allows ten rows and columns, more than fit at that
  // pitch, so a lower limit has to come from the inspector.
  return {{"columns", descriptor("Columns", 1, 10, 4, "integer")},
          {"mirror", descriptor("Mirror", 0, 1, 0, "toggle")},
          {"rotation", descriptor("Rotation", -180, 180, 0, "\u00b0")},
          {"rows", descriptor("Rows", 1, 10, 4, "integer")},
          {"scale", descriptor("Size", 0.1, 2, 1, "\u00d7")},
          {"size", descriptor("Motif size", 0.01, 0.3, 0.08, "ratio")},
          {"spacing", descriptor("Spacing", 0.02, 0.4, 0.16, "ratio")},
          {"style", descriptor("Lattice style", 0, 2, 0, "integer")},
          {"x", descriptor("Horizontal position", 0, 1, 0.5, "ratio")},
          {"y", descriptor("Vertical position", 0, 1, 0.5, "ratio")}};
}

// The rows of a kumiko reach past its 120 mm design area from the seventh on
// (pitch 19.2, cells 9.6 tall): the count offers what fits, and its range
// follows the spacing without the field being made anew.
TEST_F(StudioInspectorTest, AKumikoCountOffersOnlyWhatFitsItsArea) {
  auto s = vectorSession();
  choose(*s, "motif_kumiko");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  compile(*s, {component("kumiko_motif", kumikoDescriptors())});
  StudioNumberField* rows = inspector.field(QStringLiteral("kumiko_motif.rows"));
  ASSERT_NE(rows, nullptr);
  // Six rows reach 5 × 19.2 + 9.6 = 105.6 and fit into 120; a seventh would reach 124.8.
  EXPECT_EQ(rows->state().inputs().parameter.max, 6);
  EXPECT_EQ(inspector.field(QStringLiteral("kumiko_motif.columns"))->state().inputs().parameter.max, 6);

  rows->lineEdit()->setFocus();
  rows->lineEdit()->selectAll();
  // Seven is within the descriptor's own maximum of 10, so only the limit worked out from the area
  // can refuse it. The refused text stays in the field as pending input under the component's key.
  QTest::keyClicks(rows->lineEdit(), QStringLiteral("7"));
  QTest::keyClick(rows->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(rows->state().errorText(), std::optional<QString>(QStringLiteral("Use 1\u20136")));
  EXPECT_EQ(s->pendingInputs(), (std::set<std::string>{"kumiko_motif.rows"}));
  // The backspace takes the refused 7 away, and 6 is the largest count that is still accepted.
  QTest::keyClicks(rows->lineEdit(), QStringLiteral("\b6"));
  QTest::keyClick(rows->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(s->hasPendingInputs());
  rows->lineEdit()->clearFocus();

  // At 10 % spacing all ten rows fit, and the same field says so.
  compile(*s, {component("kumiko_motif", kumikoDescriptors())});
  ASSERT_EQ(inspector.field(QStringLiteral("kumiko_motif.rows")), rows);
  // The spacing is changed through the session and not through its field. The pitch is now 12, so
  // ten rows reach 9 × 12 + 9.6 = 117.6 and the descriptor's maximum of 10 applies again.
  ASSERT_TRUE(s->updateMotif(std::string("kumiko_motif"), "spacing", 0.10).ok());
  compile(*s, {component("kumiko_motif", kumikoDescriptors())});
  ASSERT_EQ(inspector.field(QStringLiteral("kumiko_motif.rows")), rows);
  EXPECT_EQ(rows->state().inputs().parameter.max, 10);
}

// A stored kumiko that does not compile from the start is shown with its
// fields, from the descriptors of its item's default design, holding the
// draft's own values: it can be mended rather than only reset.
TEST_F(StudioInspectorTest, AMotifThatNeverCompiledStillShowsItsFields) {
  auto s = vectorSession();
  choose(*s, "motif_kumiko");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  StudioBuildError failure{
      "Kumiko extends beyond the 120 \u00d7 120 mm design area. Reduce size or adjust its position.", false};
  // These descriptors travel with the error. With no result to read components from, they are what
  // the fields can be built from.
  failure.defaultComponents = std::make_shared<const std::vector<json::Json>>(
      std::vector<json::Json>{component("kumiko_motif", kumikoDescriptors())});
  // Every build fails, up to the one of the current revision.
  const auto failAll = [&] {
    // Finishing one build may start another for a newer revision, so this goes on until the
    // session is idle. The limit of five keeps a session that always starts again from hanging the
    // test; the assertion then reports it.
    for (int i = 0; i < 5 && s->isBuilding(); ++i) builds.finishLast(StudioBuildOutcome(failure));
    ASSERT_FALSE(s->isBuilding());
  };
  failAll();
  // Nine rows do not fit at the default spacing, yet the session accepts the edit. The field then
  // has to show 9 although its maximum is 6, so that the user sees the value to be corrected.
  ASSERT_TRUE(s->updateMotif(std::string("kumiko_motif"), "rows", 9).ok());
  settle();
  failAll();
  EXPECT_EQ(s->result(), nullptr);
  ASSERT_TRUE(s->error().has_value());
  EXPECT_FALSE(showsLabel(&inspector, QStringLiteral("Compiling parameter controls\u2026")));
  StudioNumberField* rows = inspector.field(QStringLiteral("kumiko_motif.rows"));
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->lineEdit()->text(), QStringLiteral("9"));
  EXPECT_EQ(rows->state().inputs().parameter.max, 6);
}

// Tab moves along each row from left to right: Width, then Height.
TEST_F(StudioInspectorTest, TabGoesFromWidthToHeight) {
  auto s = makeSession(StudioOutput::vector, true);
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.resize(330, 900);
  inspector.show();
  // The next stop Tab reaches from `w`.
  const auto nextStop = [&](QWidget* w) {
    for (QWidget* at = w->nextInFocusChain(); at != w; at = at->nextInFocusChain()) {
      if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(&inspector) && at->isEnabled()) return at;
    }
    return w;
  };
  const std::pair<const char*, const char*> pairs[] = {{"width", "height"}, {"holeDiameter", "holeInset"}};
  for (int pass = 0; pass < 2; ++pass) {
    choose(*s, "shape_mountingPlate");
    for (const auto& [left, right] : pairs) {
      StudioNumberField* l = inspector.field(QString::fromLatin1(left));
      StudioNumberField* r = inspector.field(QString::fromLatin1(right));
      ASSERT_NE(l, nullptr) << left;
      ASSERT_NE(r, nullptr) << right;
      QWidget* reached = nextStop(l->lineEdit());
      // The focus stop may be the line edit or another child of the right-hand field; both mean
      // that Tab went to the right place.
      EXPECT_TRUE(reached == r->lineEdit() || r->isAncestorOf(reached))
          << left << " -> " << reached->objectName().toStdString() << " in pass " << pass;
    }
    // Again over a panel rebuilt with kept fields.
    s->setRepeated(pass == 0);
    settle();
  }
}

TEST_F(StudioInspectorTest, ALatticeShowsTileFieldsAndNoSizingChoice) {
  auto s = makeSession(StudioOutput::vector, true);
  // A copy: the catalogue's list is a temporary that ends with the loop.
  std::optional<StudioCatalogItem> lattice;
  // The check for an empty optional keeps the first lattice in the catalogue and ignores later
  // ones.
  for (const auto& item : StudioCatalog::of(StudioOutput::vector))
    if (item.kind() == StudioItemKind::geometricLattice && !lattice) lattice = item;
  ASSERT_TRUE(lattice.has_value());
  s->select(*lattice);
  s->setRepeated(true);
  settle();
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  EXPECT_NE(inspector.field(QStringLiteral("repeat.tileWidth")), nullptr);
  EXPECT_NE(inspector.field(QStringLiteral("repeat.width")), nullptr);
  // A lattice is laid out by its tile size, so the spacing fields that a repeated shape has must
  // be absent, along with the sizing dropdown and the caption for each design.
  EXPECT_EQ(inspector.field(QStringLiteral("repeat.spacingX")), nullptr);
  for (auto* d : inspector.findChildren<inputs::AdaptiveDropdown*>())
    EXPECT_FALSE(d->objectName().startsWith(QStringLiteral("sizing:")));
  for (QLabel* l : inspector.findChildren<QLabel*>())
    EXPECT_FALSE(l->text().startsWith(QStringLiteral("Each design: "))) << l->text().toStdString();
}

// Digits typed one by one into a focused field of an active window, with
// the typing pausing after every key (the value applies and the panel
// rebuilds each time): the text is what was typed and Enter applies it.
TEST_F(StudioInspectorTest, MultiDigitNumbersTypeAsTyped) {
  auto s = makeSession(StudioOutput::vector, true);
  choose(*s, "shape_polygon");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.resize(330, 900);
  inspector.show();
  // Keyboard focus depends on an active window, so the test stops here if the platform does not
  // grant one.
  QApplication::setActiveWindow(&inspector);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
  const auto diameter = [&] { return s->draft().source().shape()->parameters.toJson().at("diameter").get<double>(); };
  // The value 2.5 passes through "2.", which a rebuild must not turn back into "2" before the 5
  // arrives. The value 1250 is applied at each of its four digits.
  for (const char* typed : {"60", "12", "2.5", "1250"}) {
    StudioNumberField* field = inspector.field(QStringLiteral("diameter"));
    ASSERT_NE(field, nullptr);
    QLineEdit* edit = field->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    settle();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : QString::fromLatin1(typed)) {
      // Keys go to whatever has focus now and not to the edit found earlier, as with a real
      // keyboard. If a rebuild lost the focus, the digits would go astray and the text check would
      // fail.
      QTest::keyClicks(QApplication::focusWidget(), QString(c));
      timers->advance(StudioNumberFieldState::kTypingPauseMs);
      settle();
    }
    EXPECT_EQ(inspector.field(QStringLiteral("diameter"))->lineEdit()->text(), QString::fromLatin1(typed));
    EXPECT_EQ(QApplication::focusWidget(), inspector.field(QStringLiteral("diameter"))->lineEdit()) << typed;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(diameter(), QString::fromLatin1(typed).toDouble()) << typed;
    EXPECT_TRUE(inspector.field(QStringLiteral("diameter"))->errorLabel()->isHidden()) << typed;
    // Enter closes the keypad: it would cover the next fields.
    EXPECT_FALSE(inspector.field(QStringLiteral("diameter"))->numericInput()->isNumpadShowing()) << typed;
  }
}

// The keypad's keys, with a pause after each: Clear, 6, 0, Done gives 60.
TEST_F(StudioInspectorTest, TheKeypadTypesMultiDigitNumbers) {
  auto s = makeSession(StudioOutput::vector, true);
  choose(*s, "shape_polygon");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.resize(330, 900);
  inspector.show();
  QApplication::setActiveWindow(&inspector);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
  QTest::mouseClick(inspector.field(QStringLiteral("diameter"))->lineEdit(), Qt::LeftButton);
  settle();
  for (const char* key : {"clear", "6", "0"}) {
    // Looked up again for each key, because the pause after the previous one may have rebuilt the
    // panel. The keypad has to be open still, even after Clear has left the field empty for a
    // whole pause.
    inputs::AdaptiveNumericInput* input = inspector.field(QStringLiteral("diameter"))->numericInput();
    ASSERT_TRUE(input->isNumpadShowing()) << key;
    auto* button = input->numpad()->findChild<QPushButton*>(QStringLiteral("tablet-numpad-") + QLatin1String(key));
    ASSERT_NE(button, nullptr) << key;
    QTest::mouseClick(button, Qt::LeftButton);
    timers->advance(StudioNumberFieldState::kTypingPauseMs);
    settle();
  }
  StudioNumberField* field = inspector.field(QStringLiteral("diameter"));
  EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("60"));
  QTest::mouseClick(field->numericInput()->numpad()->findChild<QPushButton*>(QStringLiteral("tablet-numpad-done")),
                    Qt::LeftButton);
  settle();
  // Done has to leave the draft and the text agreeing on 60, not on the 6 that the first pause
  // could apply.
  EXPECT_EQ(s->draft().source().shape()->parameters.toJson().at("diameter").get<double>(), 60);
  EXPECT_EQ(inspector.field(QStringLiteral("diameter"))->lineEdit()->text(), QStringLiteral("60"));
}

// Escape in a field takes back what was typed, even what a pause applied,
// and leaves the field.
TEST_F(StudioInspectorTest, EscapeInAFieldRevertsTheTyping) {
  auto s = makeSession(StudioOutput::vector, true);
  choose(*s, "shape_polygon");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  QApplication::setActiveWindow(&inspector);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
  const auto diameter = [&] { return s->draft().source().shape()->parameters.toJson().at("diameter").get<double>(); };
  // Taken before any typing: this is the value Escape has to return to, not the last one applied.
  const double before = diameter();
  QTest::mouseClick(inspector.field(QStringLiteral("diameter"))->lineEdit(), Qt::LeftButton);
  settle();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
  timers->advance(StudioNumberFieldState::kTypingPauseMs);
  settle();
  EXPECT_EQ(diameter(), 7);
  // The text is now 75 while the draft holds 7. Escape has to drop both the part not yet applied
  // and the part the pause had applied.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(diameter(), before);
  StudioNumberField* field = inspector.field(QStringLiteral("diameter"));
  EXPECT_EQ(field->lineEdit()->text(), StudioNumberFieldState::format(before));
  EXPECT_FALSE(field->lineEdit()->hasFocus());
  EXPECT_FALSE(s->hasPendingInputs());
}

// Every choice of every dropdown, over the drafts that show them: a repeated
// shape (sizing and repeat mode), a repeated lattice and a kumiko motif.
TEST_F(StudioInspectorTest, EveryOptionOfEveryDropdownCanBePicked) {
  auto s = makeSession(StudioOutput::vector, true);
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.resize(330, 900);
  inspector.show();

  choose(*s, "shape_polygon");
  s->setRepeated(true);
  settle();
  ASSERT_EQ(shownDropdowns(&inspector).size(), 2u);
  // Two entries each, picked twice over as the rebuilt panel shows them.
  EXPECT_EQ(pickEveryOption(&inspector), 6);
  // These are the values the picks end on, which shows that choosing an entry reaches the draft
  // and does not only change the dropdown's text.
  EXPECT_EQ(s->draft().repeat().mode, RepeatPatternMode::mirrored);
  EXPECT_EQ(s->draft().repeat().sizing, StudioSizing::fitToCell);

  // A copy: the catalogue's list is a temporary that ends with the loop.
  std::optional<StudioCatalogItem> lattice;
  for (const auto& item : StudioCatalog::of(StudioOutput::vector))
    if (item.kind() == StudioItemKind::geometricLattice && !lattice) lattice = item;
  ASSERT_TRUE(lattice.has_value());
  s->select(*lattice);
  s->setRepeated(true);
  settle();
  EXPECT_EQ(pickEveryOption(&inspector), 4);

  // From here builds are finished by hand, because the kumiko controls need a result that carries
  // the components given below.
  builds.immediate = false;
  choose(*s, "motif_kumiko");
  const auto compileKumiko = [&] {
    // Used after every pick, and a pick need not have started a build, so with nothing running
    // there is nothing to finish.
    if (!s->isBuilding()) return;
    compile(*s, {component("kumiko_motif", {{"rows", descriptor("Rows", 1, 20, 4, "integer")},
                                            {"style", descriptor("Style", 0, 2, 0, "integer")}})});
  };
  compileKumiko();
  // The cell shape, and the repeat's two choices when the motif repeats.
  ASSERT_GE(shownDropdowns(&inspector).size(), 1u);
  // The style range 0 to 2 alone gives three entries. The count is a lower bound because the
  // repeat's dropdowns may be shown as well.
  EXPECT_GE(pickEveryOption(&inspector, compileKumiko), 3);
}

TEST_F(StudioInspectorTest, TheWheelOverAnUnfocusedFieldScrollsThePanelAndChangesNothing) {
  auto s = makeSession(StudioOutput::vector, true);
  StudioInspector inspector(s.get(), {.timers = timers});
  // The window is kept low so that the panel is taller than its view and the wheel has something
  // to scroll.
  inspector.resize(330, 320);
  inspector.show();
  // The whole draft is compared as text, so a change to any value is noticed and not only one to
  // the field under the pointer.
  const auto draft = [&] { return s->draft().toJson().dump(); };
  // Moves time past the wheel burst, so a step that is applied late would show up in the
  // comparison too.
  const auto quiet = [&] { timers->advance(StudioNumberFieldState::kWheelBurstMs); };

  choose(*s, "shape_mountingPlate");
  s->setRepeated(true);
  settle();
  // The lower bound makes sure that fields were really visited; with none found, the check would
  // pass without testing anything.
  EXPECT_GE(wheelOverEveryField(&inspector, draft, quiet), 12);

  std::optional<StudioCatalogItem> lattice;
  for (const auto& item : StudioCatalog::of(StudioOutput::vector))
    if (item.kind() == StudioItemKind::geometricLattice && !lattice) lattice = item;
  ASSERT_TRUE(lattice.has_value());
  s->select(*lattice);
  settle();
  EXPECT_GE(wheelOverEveryField(&inspector, draft, quiet), 4);

  // Focused by a click, the field takes the wheel.
  StudioNumberField* width = inspector.field(QStringLiteral("width"));
  // A lattice may have no plain "width", as its fields are keyed under "repeat.", so any number
  // field will do.
  if (width == nullptr) width = inspector.findChild<StudioNumberField*>();
  ASSERT_NE(width, nullptr);
  width->lineEdit()->setFocus(Qt::MouseFocusReason);
  // Read from the field's own state, since the draft may follow only when the wheel burst is over.
  const double value = width->state().value();
  wheelNotchOver(width->lineEdit(), false);
  EXPECT_NE(width->state().value(), value) << "a focused field steps with the wheel";
}

TEST_F(StudioInspectorTest, WhileApplyingThePanelTakesNoInput) {
  // The gate holds the apply step open: the coroutine waits on its future, so the test can look at
  // the panel while the session is applying and then release it.
  auto gate = std::make_shared<QPromise<bool>>();
  gate->start();
  applyDesign = [gate](const StudioDraft&,
                       std::shared_ptr<const StudioBuildResult>) -> QCoro::Task<DesignImportResult> {
    // The future is passed as a parameter and not captured. A coroutine keeps its parameters in
    // its own frame, while this temporary lambda, and anything it captured, is gone before the
    // wait ends.
    return [](QFuture<bool> done) -> QCoro::Task<DesignImportResult> {
      co_await done;
      co_return DesignImportResult{};
    }(gate->future());
  };
  auto s = makeSession(StudioOutput::vector, true);
  choose(*s, "shape_mountingPlate");
  StudioInspector inspector(s.get(), {.timers = timers});
  inspector.show();
  ASSERT_TRUE(s->canApply());
  QCoro::Task<bool> applying = s->apply();
  settle();
  ASSERT_TRUE(s->isApplying());
  QPushButton* repeat = withText<QPushButton>(&inspector, QStringLiteral("Repeat"));
  ASSERT_NE(repeat, nullptr);
  EXPECT_FALSE(repeat->isEnabledTo(&inspector) && repeat->isEnabled());
  // A click on the locked button must not reach the session, so the draft stays unrepeated.
  QTest::mouseClick(repeat, Qt::LeftButton);
  EXPECT_FALSE(s->draft().repeated());
  EXPECT_FALSE(inspector.field(QStringLiteral("width"))->lineEdit()->isEnabled());

  // Releasing the gate lets the waiting coroutine finish. Settling then runs its continuation,
  // after which the session stops applying and the fields are enabled again.
  gate->addResult(true);
  gate->finish();
  settle();
  EXPECT_FALSE(s->isApplying());
  EXPECT_TRUE(inspector.field(QStringLiteral("width"))->lineEdit()->isEnabled());
}

}  // namespace
}  // namespace carvolane::app::inspector_tests
