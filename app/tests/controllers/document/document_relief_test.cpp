/*
 * Checks how a document and its relief half keep each other consistent. A test commits a design
 * through commitRelief, edits it through doc.relief() or the document's own settings, then
 * compares design, machining, tool setups, revisions and change signals. The revisions carry much
 * of the contract: a refused or equal edit leaves them alone, and previews and recommendations
 * count only against the revision they were made for. StandInDocument replaces the whole document
 * to show what the relief half reaches through its access interface, while FinishingRelief
 * prepares the two-tool state that the later tests start from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/tools/tool_catalog.hpp"
#include "relief_support.hpp"

namespace carvolane::app {
namespace {

using testing::commitRelief;
using testing::designJson;
using testing::reliefHint;

// NaN makes every ordered comparison false, so a range check written as "reject if below or above"
// would let it through. The tests feed it in as a size, a resolution and a diameter to cover that
// case.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns how many times doc signals a change while action runs. The slot captures the local count
// by reference, so the connection has to be cut before returning; a later signal would otherwise
// write to a dead variable.
int changesDuring(DocumentController& doc, const std::function<void()>& action) {
  int count = 0;
  auto c = QObject::connect(&doc, &BatchedChangeNotifier::changed, [&] { ++count; });
  action();
  QObject::disconnect(c);
  return count;
}

// The recorded scallop's machining with only the strategy switched to pattern. The default
// strategy is parallel, so starting from pattern is what makes a switch to parallel observable.
ReliefMachining patternMachining() {
  return ReliefDefinition::fromText(testing::kScallopDefinition).value().machining().copyWith(ReliefStrategy::pattern);
}

// Works on a copy, so the document sees the new size only when the result is passed to
// updateSettings.
GeneratorSettings withStock(GeneratorSettings s, double w, double h) {
  s.material.width = w;
  s.material.height = h;
  return s;
}

// Source type and hint must both match: the same hint fails under "sketch", and "studio" fails
// without a hint.
TEST(DocumentRelief, OnlyAStudioSourceOfKindReliefIsARelief) {
  const json::Json hint = reliefHint(designJson("scallop", 50, 50, 3, 0));
  EXPECT_TRUE(ReliefDocumentController::isReliefSource(std::string("studio"), hint));
  EXPECT_FALSE(ReliefDocumentController::isReliefSource(std::string("sketch"), hint));
  EXPECT_FALSE(ReliefDocumentController::isReliefSource(std::string("studio"), std::nullopt));
  // The word relief under a "source" key does not make a hint a relief.
  EXPECT_FALSE(
      ReliefDocumentController::isReliefSource(std::string("studio"), json::parse(R"({"source":"relief"})").value()));
}

TEST(DocumentRelief, DefaultMachiningComesFromScallopAndHeightmapsAreForcedParallel) {
  DocumentController doc;
  ASSERT_TRUE(commitRelief(doc, designJson("scallop", 50, 50, 3, 0)).ok());
  ASSERT_TRUE(doc.relief().reliefMachining());
  EXPECT_EQ(doc.relief().reliefMachining()->strategy, ReliefStrategy::parallel);
  EXPECT_EQ(doc.relief().reliefMachining()->resolution, 0.5);
  EXPECT_EQ(doc.fitMode(), SvgFitMode::manual);

  // The default already cuts parallel, so the forcing shows only on a
  // machining that asks for the pattern strategy.
  const ReliefMachining patterned = patternMachining();
  // Machining handed over with the commit is used as given for a scallop, which proves that the
  // next commit's change to parallel comes from the heightmap.
  ASSERT_TRUE(commitRelief(doc, designJson("scallop", 50, 50, 3, 0), patterned).ok());
  EXPECT_EQ(doc.relief().reliefMachining()->strategy, ReliefStrategy::pattern);
  ASSERT_TRUE(commitRelief(doc, designJson("heightmap", 50, 50, 3, 0), patterned).ok());
  EXPECT_EQ(doc.relief().reliefMachining()->strategy, ReliefStrategy::parallel);
  ASSERT_TRUE(doc.relief().reliefSurface().ok());
  // The revision is taken before the edit because an unchanged strategy alone would not show
  // whether the ignored request had still invalidated generated output.
  const auto revision = doc.generationRevision();
  doc.relief().updateReliefStrategy(ReliefStrategy::pattern);
  EXPECT_EQ(doc.relief().reliefMachining()->strategy, ReliefStrategy::parallel);
  EXPECT_EQ(doc.generationRevision(), revision);
}

// Machining has to be obtained before the commit stores anything. The provider's error comes back
// word for word, and the document still shows its sample file at revision 0.
TEST(DocumentRelief, FailingDefaultMachiningChangesNothing) {
  DocumentController doc;
  doc.relief().setDefaultReliefMachiningProvider([]() -> Result<ReliefMachining> { return fail("not available"); });
  LoadedDesign loaded;
  loaded.sourceType = "studio";
  loaded.sourceHint = reliefHint(designJson("scallop", 50, 50, 3, 0));
  loaded.filename = "relief.svg";
  const Status status = doc.commitLoadedGeometry(loaded);
  EXPECT_EQ(status.error(), "not available");
  EXPECT_EQ(doc.svgFilename(), "sample_pattern.svg");
  EXPECT_EQ(doc.documentRevision(), 0);
}

// The design takes its size from the stock, and its border may reach at most half the shorter
// side. Here a border of 80 on 300 by 300 becomes 50 once the stock is 200 by 100, since 100 / 2 =
// 50.
TEST(DocumentRelief, StockResizeFollowsTheReliefAndClampsItsBorder) {
  DocumentController doc;
  ASSERT_TRUE(commitRelief(doc, designJson("scallop", 300, 300, 4, 80)).ok());
  const auto sizeRevision = doc.relief().reliefSizeRevision();
  // An unusable width must not reach the design: it stays 300 wide and the size revision does not
  // move, so a preview for the old size would still be accepted.
  for (double bad : {0.0, kNaN}) {
    doc.updateSettings(withStock(doc.settings(), bad, 100));
    EXPECT_EQ(doc.relief().reliefDesign().value()->width(), 300) << bad;
    EXPECT_EQ(doc.relief().reliefSizeRevision(), sizeRevision);
  }
  doc.updateSettings(withStock(doc.settings(), 200, 100));
  const auto design = doc.relief().reliefDesign().value();
  EXPECT_EQ(design->width(), 200);
  EXPECT_EQ(design->height(), 100);
  EXPECT_EQ(design->border(), 50);
  EXPECT_TRUE(doc.relief().reliefPreviewPending());
  EXPECT_EQ(doc.relief().reliefSizeRevision(), sizeRevision + 1);
  // The document's geometry is rebuilt as the closed outline of the new stock, with the first
  // point repeated at the end. The scale factor stays 1 because the design itself is resized, not
  // stretched.
  const SvgGeometry expected{{SvgPath{{{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}}, true}}, 200, 100};
  EXPECT_EQ(*doc.geometry(), expected);
  EXPECT_EQ(doc.settings().scaleFactor, 1.0);

  // A preview is matched by the size revision it was computed for. This one belongs to the size
  // before the resize, so it is dropped; the same data under the current revision is stored and
  // ends the pending state.
  doc.relief().completeReliefPreview(sizeRevision, ReliefPreview{1, 1, {0.5}});
  EXPECT_FALSE(doc.relief().reliefPreview());
  doc.relief().completeReliefPreview(doc.relief().reliefSizeRevision(), ReliefPreview{1, 1, {0.5}});
  EXPECT_TRUE(doc.relief().reliefPreview());
  EXPECT_FALSE(doc.relief().reliefPreviewPending());
}

// Changes type and diameter only; stepover, flute length and the other tool fields keep the values
// they had in s.
GeneratorSettings withTool(GeneratorSettings s, ToolType type, double diameter) {
  s.tool.toolType = type;
  s.tool.diameter = diameter;
  return s;
}

// Each block uses a fresh document, because configureRelief writes to the tool, the tool setup and
// the settings, and a leftover from one case would decide the next.
TEST(DocumentRelief, ConfigureReliefKeepsAFittingBallNoseAndReplacesAFlat) {
  {
    DocumentController doc;
    doc.updateSettings(withTool(doc.settings(), ToolType::ballNose, 3.175));
    ASSERT_TRUE(commitRelief(doc, designJson("scallop", 50, 50, 3, 0)).ok());
    doc.relief().configureRelief();
    EXPECT_EQ(doc.settings().tool.toolType, ToolType::ballNose);
    EXPECT_EQ(doc.settings().tool.diameter, 3.175);
    // The engrave depth is taken from the design, which was created with a depth of 3.
    EXPECT_EQ(doc.settings().engraveDepth, 3);
  }
  {
    DocumentController doc;
    ASSERT_TRUE(commitRelief(doc, designJson("scallop", 50, 50, 3, 0)).ok());
    // The mark stands for an unfinished diameter entry. Replacing the tool has to drop it, since
    // it would refer to a tool that is gone.
    doc.setToolFieldPending("diameter", true);
    doc.relief().configureRelief();
    // The expected preset comes from the same catalogue query rather than a fixed id, so the test
    // holds when the catalogue's contents change. The upper limit of 50 equals the side of the
    // design.
    const ToolPreset& preset =
        ToolCatalog::defaultPresetForType(ToolType::ballNose, {.maxDiameter = 50, .preferredDiameter = 6.35});
    EXPECT_EQ(doc.settings().tool.toolType, ToolType::ballNose);
    EXPECT_EQ(doc.toolSetup("primary").presetId, preset.id());
    EXPECT_FALSE(doc.toolSetup("primary").unlocked);
    EXPECT_FALSE(doc.hasPendingToolFields());
  }
  {
    DocumentController doc;
    GeneratorSettings s = withTool(doc.settings(), ToolType::ballNose, 3);
    s.pocketStepover = 2;
    doc.updateSettings(s);
    ASSERT_TRUE(commitRelief(doc, designJson("scallop", 50, 50, 3, 0)).ok());
    doc.relief().configureRelief();
    // The stepover of 2 set above does not survive for a 3 mm ball: the result is a quarter of the
    // diameter, 3 × 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(doc.settings().pocketStepover, 0.75);
  }
}

// An edit that is equal or out of range must be silent. Cross finishing starts off, so setting
// false is a no-op and setting true gives exactly one signal.
TEST(DocumentRelief, EqualCrossFinishChangesNothingAndResolutionIsRangeChecked) {
  DocumentController doc;
  ASSERT_TRUE(commitRelief(doc, designJson("scallop", 50, 50, 3, 0)).ok());
  EXPECT_EQ(changesDuring(doc, [&] { doc.relief().updateReliefCrossFinish(false); }), 0);
  EXPECT_EQ(changesDuring(doc, [&] { doc.relief().updateReliefCrossFinish(true); }), 1);
  // A resolution of 0.05 is refused, not clamped: moving the current 0.5 to some lower limit would
  // have been a change and raised a signal.
  EXPECT_EQ(changesDuring(doc, [&] { doc.relief().updateReliefMachining(ReliefMachiningParameter::resolution, 0.05); }),
            0);
  EXPECT_EQ(changesDuring(doc, [&] { doc.relief().updateReliefMachining(ReliefMachiningParameter::resolution, kNaN); }),
            0);
  doc.relief().updateReliefMachining(ReliefMachiningParameter::resolution, 0.25);
  EXPECT_EQ(doc.relief().reliefMachining()->resolution, 0.25);
  // The roughing stepover is edited through the relief half but lives in the document's tool
  // settings, so that is where it is read back.
  doc.relief().updateReliefMachining(ReliefMachiningParameter::roughingStepover, 2);
  EXPECT_EQ(doc.settings().tool.stepover, 2);
}

// Every relief edit reaches the document's listeners as one change of the
// document, and the relief half's own listeners at the same moment; a change
// of the document alone reaches the relief half too (its readings follow the
// source and settings).
struct ReliefEditCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  std::function<void(DocumentController&)> edit;
  // Signals expected from the document and, equally, from the relief half. Zero also means that
  // the generation revision must stay where it was.
  int changes;
};

class ReliefEdits : public ::testing::TestWithParam<ReliefEditCase> {};

TEST_P(ReliefEdits, AreOneChangeOfTheDocumentAndOfItsReliefHalf) {
  DocumentController doc;
  // Starting from the pattern strategy makes the "strategy" row, which asks for parallel, a real
  // edit.
  ASSERT_TRUE(commitRelief(doc, designJson("scallop", 100, 100, 5, 0), patternMachining()).ok());
  doc.updateSettings(withTool(doc.settings(), ToolType::ballNose, 6.35));
  int documentChanges = 0, reliefChanges = 0;
  // The listeners are connected after the setup, so the signals raised by the commit and the tool
  // change are not counted.
  QObject::connect(&doc, &BatchedChangeNotifier::changed, [&] { ++documentChanges; });
  QObject::connect(&doc.relief(), &BatchedChangeNotifier::changed, [&] { ++reliefChanges; });
  const std::int64_t revision = doc.generationRevision();
  GetParam().edit(doc);
  EXPECT_EQ(documentChanges, GetParam().changes);
  EXPECT_EQ(reliefChanges, GetParam().changes);
  // Compares only whether the revision rose, so an edit may advance it by more than one step while
  // still raising a single signal.
  EXPECT_EQ(doc.generationRevision() > revision, GetParam().changes > 0);
}

// To add an edit, add a row with the number of signals it should cause from the fixture's starting
// state. The "stockResize" row goes through the document's updateSettings instead of the relief
// half, so it covers the path where the document's own edit also rewrites the design.
INSTANTIATE_TEST_SUITE_P(
    DocumentRelief, ReliefEdits,
    ::testing::Values(
        ReliefEditCase{"crossFinish", [](DocumentController& d) { d.relief().updateReliefCrossFinish(true); }, 1},
        ReliefEditCase{"sameCrossFinish", [](DocumentController& d) { d.relief().updateReliefCrossFinish(false); }, 0},
        ReliefEditCase{
            "resolution",
            [](DocumentController& d) { d.relief().updateReliefMachining(ReliefMachiningParameter::resolution, 0.25); },
            1},
        ReliefEditCase{
            "stepover",
            [](DocumentController& d) { d.relief().updateReliefMachining(ReliefMachiningParameter::stepover, 1.5); },
            1},
        ReliefEditCase{"strategy",
                       [](DocumentController& d) { d.relief().updateReliefStrategy(ReliefStrategy::parallel); }, 1},
        ReliefEditCase{"separateFinishing", [](DocumentController& d) { d.relief().setSeparateReliefFinishing(true); },
                       1},
        ReliefEditCase{"configure", [](DocumentController& d) { d.relief().configureRelief(); }, 1},
        ReliefEditCase{"pendingFinishing",
                       [](DocumentController& d) { d.relief().setReliefFinishingPending("stepover", true); }, 1},
        ReliefEditCase{"stockResize", [](DocumentController& d) { d.updateSettings(withStock(d.settings(), 120, 80)); },
                       1}),
    [](const ::testing::TestParamInfo<ReliefEditCase>& row) { return std::string(row.param.name); });

// The relief half needs nothing of the document but its narrow access: over
// a stand-in it reads the source's design and sends its edits back as
// revisions and notifications of that stand-in.
class StandInDocument final : public ReliefDocumentAccess {
 public:
  // This getter and the next two return references to members, so a test can change a field
  // directly and the relief half reads the new value on its next call.
  const std::optional<std::string>& sourceType() const override { return type; }
  const std::optional<json::Json>& sourceHint() const override { return hint; }
  const GeneratorSettings& settings() const override { return stored; }
  std::int64_t generationRevision() const override { return generation; }
  ToolSetup toolSetup(const std::string&) const override { return {}; }
  // Stores without advancing a revision or raising a signal. Any count the test sees therefore
  // comes from the relief half's own calls.
  void updateSettings(const GeneratorSettings& s) override { stored = s; }
  void replaceSettings(GeneratorSettings s) override { stored = std::move(s); }
  void storeToolSetup(const std::string&, const ToolSetup&) override {}
  void removeToolSetup(const std::string&) override {}
  void clearPendingToolFields() override {}
  // Keeps the hint, where the design is stored, and ignores the geometry and the string.
  void replaceSource(json::Json h, GeometryPtr, std::string) override { hint = std::move(h); }
  // Both advance calls move the same counter, so this class cannot tell a full document edit from
  // one that affects generation only.
  void advanceBoth() override { ++generation; }
  void advanceGeneration() override { ++generation; }
  BatchedChangeNotifier& notifier() override { return changes; }

  // Together with the hint below, this makes the object a relief from the start, without any
  // commit.
  std::optional<std::string> type = std::string("studio");
  std::optional<json::Json> hint = reliefHint(designJson("scallop", 80, 60, 3, 0));
  GeneratorSettings stored = DocumentController::initialSettings();
  std::int64_t generation = 0;
  BatchedChangeNotifier changes;
};

TEST(DocumentRelief, TheReliefHalfWorksThroughItsAccessAlone) {
  StandInDocument document;
  ReliefDocumentController relief(document);
  int documentChanges = 0, reliefChanges = 0;
  QObject::connect(&document.changes, &BatchedChangeNotifier::changed, [&] { ++documentChanges; });
  QObject::connect(&relief, &BatchedChangeNotifier::changed, [&] { ++reliefChanges; });
  ASSERT_TRUE(relief.isRelief());
  const auto design = relief.reliefDesign();
  ASSERT_TRUE(design.ok() && design.value().has_value());
  EXPECT_EQ(design.value()->width(), 80);
  EXPECT_FALSE(relief.reliefMachining()) << "no machining until the document installs a source";
  // Without machining there is no cross finish to change, so the edit ends without a signal.
  relief.updateReliefCrossFinish(true);
  EXPECT_EQ(documentChanges, 0);
  // A pending mark needs no machining. It advances the generation once and signals once on each
  // side; the count of 1 also confirms that the edit above was silent for the relief half.
  relief.setReliefFinishingPending("stepover", true);
  EXPECT_EQ(document.generation, 1);
  EXPECT_EQ(documentChanges, 1);
  EXPECT_EQ(reliefChanges, 1);
  // The type is changed behind the controller's back, with no signal. isRelief still answers
  // false, so it reads the access afresh and keeps no cached answer.
  document.type = "sketch";
  EXPECT_FALSE(relief.isRelief());
}

// A relief with a separate finishing tool, a 6.35 mm ball nose as primary and
// a pass depth of 1.5 mm.
struct FinishingRelief {
  DocumentController doc;
  // Checks use EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  FinishingRelief() {
    // The pattern strategy lets a test see a recommendation switch to parallel.
    EXPECT_TRUE(commitRelief(doc, designJson("scallop", 100, 100, 5, 0), patternMachining()).ok());
    // The primary tool is set before the finisher is added, so the finisher is set up against the
    // ball nose and not the initial tool.
    doc.updateSettings(withTool(doc.settings(), ToolType::ballNose, 6.35));
    doc.relief().setSeparateReliefFinishing(true);
    EXPECT_TRUE(doc.relief().reliefMachining()->finishing);
  }
  // Builds a recommendation the document accepts. A pass deeper than the tool's limit is refused,
  // so the finishing depth is capped at the finisher's own pass_depth. Requires finishing to be
  // present, since it is dereferenced unchecked.
  ReliefRecommendation fitting() const {
    const double passDepth = doc.relief().reliefMachining()->finishing->value("pass_depth");
    return ReliefRecommendation{1.0, 1.0, 0.1, std::min(0.5, passDepth), 0.05, 0.01};
  }
};

TEST(DocumentRelief, RecommendationIsRefusedForADeeperPassOrAStaleRevision) {
  FinishingRelief f;
  ReliefRecommendation deeper = f.fitting();
  // With the pass depth of 1.5 this asks for 2.0, which is over the tool's limit, and the whole
  // recommendation is refused.
  deeper.roughingPassDepth = f.doc.settings().maxDepthPerPass + 0.5;
  const auto revision = f.doc.generationRevision();
  EXPECT_FALSE(f.doc.relief().applyReliefRecommendation(deeper, revision));
  // One revision back imitates a recommendation computed before the latest edit.
  EXPECT_FALSE(f.doc.relief().applyReliefRecommendation(f.fitting(), revision - 1));
  EXPECT_EQ(f.doc.generationRevision(), revision);
  // Confirms that neither refusal touched the strategy, so the parallel seen later comes from the
  // accepted recommendation.
  ASSERT_EQ(f.doc.relief().reliefMachining()->strategy, ReliefStrategy::pattern);

  // The earlier revision is still current because refusals do not advance it. Stepovers, strategy
  // and finishing values all change, yet listeners hear of it once.
  int notified =
      changesDuring(f.doc, [&] { EXPECT_TRUE(f.doc.relief().applyReliefRecommendation(f.fitting(), revision)); });
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(f.doc.settings().tool.stepover, 1.0);
  EXPECT_EQ(f.doc.settings().pocketStepover, 1.0) << "the sidebar shows the roughing stepover applied";
  EXPECT_EQ(f.doc.relief().reliefMachining()->strategy, ReliefStrategy::parallel);
  EXPECT_EQ(f.doc.relief().reliefMachining()->finishing->value("allowance"), 0.05);
}

// With a separate finishing tool, which has a stepover of its own, the
// sidebar's "Stepover" is the roughing stepover: adding the finisher keeps
// the value shown as the roughing stepover, and an edit of it changes what
// roughing cuts. Without one it is the surface passes' stepover only.
TEST(DocumentRelief, TheSidebarStepoverIsTheRoughingStepoverOfATwoToolJob) {
  FinishingRelief f;
  EXPECT_EQ(f.doc.settings().tool.stepover, f.doc.settings().pocketStepover);
  f.doc.relief().updateReliefMachining(ReliefMachiningParameter::stepover, 2.5);
  EXPECT_EQ(f.doc.settings().pocketStepover, 2.5);
  EXPECT_EQ(f.doc.settings().tool.stepover, 2.5);

  f.doc.relief().setSeparateReliefFinishing(false);
  // Read after the finisher is removed, so the check covers only the following edit and not what
  // the removal does to the stepover.
  const double roughing = f.doc.settings().tool.stepover;
  f.doc.relief().updateReliefMachining(ReliefMachiningParameter::stepover, 1.2);
  EXPECT_EQ(f.doc.settings().pocketStepover, 1.2);
  EXPECT_EQ(f.doc.settings().tool.stepover, roughing);
}

TEST(DocumentRelief, TaperZeroClearsTheTipMarksAndPendingFinishingBlocks) {
  FinishingRelief f;
  f.doc.relief().setReliefFinishingPending("taper_angle", true);
  f.doc.relief().setReliefFinishingPending("tip_radius", true);
  EXPECT_TRUE(f.doc.relief().hasPendingReliefFinishing());
  // The recommendation fits and the revision is current, so the open entries alone cause the
  // refusal.
  EXPECT_FALSE(f.doc.relief().applyReliefRecommendation(f.fitting(), f.doc.generationRevision()));
  // Only the taper is written, yet both marks disappear: with a taper of zero the open tip_radius
  // entry no longer counts.
  f.doc.relief().updateReliefFinishing("taper_angle", 0);
  EXPECT_FALSE(f.doc.relief().hasPendingReliefFinishing());
  EXPECT_EQ(f.doc.relief().reliefMachining()->finishing->value("taper_angle"), 0);
  // A changed diameter releases the locked finishing setup.
  f.doc.relief().updateReliefFinishing("diameter", 1);
  EXPECT_TRUE(f.doc.toolSetup("finishing").unlocked);
}

TEST(DocumentRelief, FinishingToolIsDecodedBeforeAnythingIsStored) {
  FinishingRelief f;
  const ToolSetup before = f.doc.toolSetup("finishing");
  Tool broken = f.doc.settings().tool;
  broken.diameter = kNaN;
  // Set beforehand so that the rejected tool can be seen to leave pending marks alone as well as
  // the setup.
  f.doc.relief().setReliefFinishingPending("feed_rate", true);
  f.doc.relief().applyFinishingTool(broken, ToolSetup{std::string("other"), std::nullopt, 2, true});
  EXPECT_EQ(f.doc.toolSetup("finishing"), before);
  EXPECT_TRUE(f.doc.relief().hasPendingReliefFinishing());

  Tool ball = f.doc.settings().tool;
  // With no flute length on the tool, the finisher takes the document's engrave depth instead.
  ball.fluteLength.reset();
  ball.diameter = 2;
  f.doc.relief().applyFinishingTool(ball, ToolSetup{std::string("other"), std::nullopt, 2, true});
  EXPECT_EQ(f.doc.toolSetup("finishing").presetId, "other");
  EXPECT_FALSE(f.doc.relief().hasPendingReliefFinishing());
  EXPECT_EQ(f.doc.relief().reliefMachining()->finishing->value("diameter"), 2);
  EXPECT_EQ(f.doc.relief().reliefMachining()->finishing->value("flute_length"), f.doc.settings().engraveDepth);
}

// The finisher exists in two places, the machining settings and the "finishing" tool setup. Both
// must go together, or a stale preset would remain in the slot.
TEST(DocumentRelief, SwitchingFinishingOffRemovesTheSlot) {
  FinishingRelief f;
  EXPECT_TRUE(f.doc.toolSetup("finishing").presetId);
  f.doc.relief().setSeparateReliefFinishing(false);
  EXPECT_FALSE(f.doc.relief().reliefMachining()->finishing);
  EXPECT_FALSE(f.doc.toolSetup("finishing").presetId);
}

// Unlike a fresh commit, a restore does not fill in default machining. It reports an error and
// leaves the sample file in place.
TEST(DocumentRelief, RestoringAReliefWithoutMachiningIsRefused) {
  DocumentController doc;
  RestoredProject p;
  p.sourceType = "studio";
  p.sourceHint = reliefHint(designJson("scallop", 50, 50, 3, 0));
  p.filename = "relief.carvolane";
  const Status status = doc.applyRestoredProject(p);
  EXPECT_EQ(status.error(), "Relief project has no machining settings");
  EXPECT_EQ(doc.svgFilename(), "sample_pattern.svg");
}

}  // namespace
}  // namespace carvolane::app
