/*
 * Pins down how the document controller turns edits into state, revision numbers and
 * notifications. Most tests bring a controller to a known state, attach a counter, make one call
 * and compare. The document and generation revisions move separately, so a change that leaves
 * generation alone can be told from one that does not. The tests also follow the side effects of
 * an edit, such as a tool swap, a dropped material or a cleared selection. Loading or restoring a
 * project replaces state as a whole, and a refused restore must leave everything as it was.
 */
#include "controllers/document_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "domain/tools/tool_catalog.hpp"
#include "domain/tools/tool_preset.hpp"
#include "ground/utils/json.hpp"
#include "measured_run.hpp"
#include "support/work_bounds.hpp"

namespace carvolane::app {
namespace {

// NaN is not equal even to itself, so it slips through plain comparisons and range checks; the
// tests use it to fix what happens then.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One closed path whose corners run (0,0), (w,0), (w,h), (0,h). Corner 2 is thus the far one,
// which the stretch test reads.
GeometryPtr rectangleDesign(double w, double h) {
  auto g = std::make_shared<SvgGeometry>();
  g->paths.push_back(SvgPath{{{0, 0}, {w, 0}, {w, h}, {0, h}}, true});
  g->width = w;
  g->height = h;
  return g;
}

// Asks for fit and selection to be reset, so a loaded design carries nothing over from an earlier
// one.
LoadedDesign plainDesign(GeometryPtr geometry, std::string name = "design.svg") {
  LoadedDesign d;
  d.svgContent = "<svg/>";
  d.filename = std::move(name);
  d.geometry = std::move(geometry);
  d.resetFitAndSelection = true;
  return d;
}

// Counts from the moment it is made, so create it after the setup steps. The slot keeps a pointer
// to this object, which must therefore stay where it is.
struct Counter {
  int count = 0;
  explicit Counter(DocumentController& doc) {
    QObject::connect(&doc, &BatchedChangeNotifier::changed, [this] { ++count; });
  }
};

TEST(DocumentController, StartsAsTheDocumentsOwnStartState) {
  DocumentController doc;
  EXPECT_EQ(doc.svgFilename(), "sample_pattern.svg");
  EXPECT_EQ(doc.geometry(), nullptr);
  EXPECT_EQ(doc.fitMode(), SvgFitMode::both);
  EXPECT_EQ(doc.margin(), 4.0);
  EXPECT_EQ(doc.closureThreshold(), 0.1);
  EXPECT_EQ(doc.documentRevision(), 0);
  EXPECT_EQ(doc.generationRevision(), 0);
  EXPECT_EQ(doc.settings().tool.name, "Custom 1/8 inch flat endmill");
  // Stock GRBL 1.1 refuses M7: no coolant until the user picks one.
  EXPECT_EQ(doc.settings().coolant, CoolantType::none);
  EXPECT_EQ(doc.settings().inlayClearance, 0.15);
  // Asking for a slot that was not set gives an empty setup, not an error.
  EXPECT_EQ(doc.toolSetup("primary"), ToolSetup{});
}

// One row per operation: what it does to the two clocks and how many
// notifications it sends.
struct RevisionCase {
  const char* name;
  std::function<void(DocumentController&)> operation;
  // Steps are differences from the state after the design is loaded, not absolute revision
  // numbers.
  int documentStep;
  int generationStep;
  int notifications;
};

class RevisionTable : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionTable, AdvancesTheClocksAsSpecified) {
  DocumentController doc;
  // Every row starts with a loaded design, so operations on fit, selection and regions have
  // something to work on. Loading moves the clocks itself, which is why they are read after it and
  // the counter is attached last.
  ASSERT_TRUE(doc.commitLoadedGeometry(plainDesign(rectangleDesign(100, 50))).ok());
  const auto d0 = doc.documentRevision();
  const auto g0 = doc.generationRevision();
  Counter counter(doc);
  GetParam().operation(doc);
  EXPECT_EQ(doc.documentRevision() - d0, GetParam().documentStep);
  EXPECT_EQ(doc.generationRevision() - g0, GetParam().generationStep);
  EXPECT_EQ(counter.count, GetParam().notifications);
}

// Copies the current settings and changes the feed alone, so that other fields cannot affect the
// outcome.
GeneratorSettings withFeed(const DocumentController& doc, double feed) {
  GeneratorSettings s = doc.settings();
  s.tool.feedRate = feed;
  return s;
}

// Rows named Same rely on the start state, a closure threshold of 0.1 and oak as material, and
// must do nothing at all. Tool setups and render material move the document clock alone; an
// unfinished field moves the generation clock alone. applyPrimaryTool gives 2, 1, 2, the sum of a
// settings update (1, 1, 1) and a setup update (1, 0, 1). An import validation notifies without
// moving either clock.
INSTANTIATE_TEST_SUITE_P(
    Operations, RevisionTable,
    ::testing::Values(
        RevisionCase{"commitLoadedGeometry",
                     [](auto& d) { (void)d.commitLoadedGeometry(plainDesign(rectangleDesign(10, 10))); }, 1, 1, 1},
        RevisionCase{"commitImportedGcode",
                     [](auto& d) {
                       d.commitImportedGcode(ImportedGcode{"a.nc", "G0 X0", {}, {}, true}, ImportedProgram{});
                     },
                     1, 1, 1},
        RevisionCase{"updateSettings", [](auto& d) { d.updateSettings(withFeed(d, 900)); }, 1, 1, 1},
        RevisionCase{"updateSvgFitUnchanged",
                     [](auto& d) { d.updateSvgFit(std::nullopt, SvgFitMode::both, std::nullopt); }, 1, 1, 1},
        RevisionCase{"applyCurveSelection", [](auto& d) { d.applyCurveSelection(std::vector<std::uint32_t>{0}); }, 1, 1,
                     1},
        RevisionCase{"setClosureThresholdChanged", [](auto& d) { d.setClosureThreshold(0.2); }, 1, 1, 1},
        RevisionCase{"setClosureThresholdSame", [](auto& d) { d.setClosureThreshold(0.1); }, 0, 0, 0},
        RevisionCase{"setClosureThresholdNaN", [](auto& d) { d.setClosureThreshold(kNaN); }, 1, 1, 1},
        RevisionCase{"applyRegionReplacement",
                     [](auto& d) { d.applyRegionReplacement("r.svg", rectangleDesign(5, 5), "<svg/>"); }, 1, 1, 1},
        RevisionCase{"undoWithoutReplacement", [](auto& d) { d.undoRegionReplacement(); }, 0, 0, 0},
        RevisionCase{"updateToolSetup", [](auto& d) { d.updateToolSetup("finishing", ToolSetup{}); }, 1, 0, 1},
        RevisionCase{"applyPrimaryTool", [](auto& d) { d.applyPrimaryTool(d.settings().tool, ToolSetup{}); }, 2, 1, 2},
        RevisionCase{"setToolFieldPendingNew", [](auto& d) { d.setToolFieldPending("diameter", true); }, 0, 1, 1},
        RevisionCase{"setToolFieldPendingAbsent", [](auto& d) { d.setToolFieldPending("diameter", false); }, 0, 0, 0},
        RevisionCase{"editSpindleDelayChanged", [](auto& d) { d.editSpindleDelay(4.0); }, 1, 1, 1},
        RevisionCase{"editSpindleDelaySame", [](auto& d) { d.editSpindleDelay(d.settings().tool.spindleDelay); }, 0, 0,
                     0},
        RevisionCase{"editSpindleDelayUnreadable", [](auto& d) { d.editSpindleDelay(std::nullopt); }, 0, 1, 1},
        RevisionCase{"setRenderMaterialTypeChanged", [](auto& d) { d.setRenderMaterialType(MaterialType::pine); }, 1, 0,
                     1},
        RevisionCase{"setRenderMaterialTypeSame", [](auto& d) { d.setRenderMaterialType(MaterialType::oak); }, 0, 0, 0},
        RevisionCase{"setImportedValidation", [](auto& d) { d.setImportedValidation({}, std::string("bad")); }, 0, 0,
                     1}),
    [](const auto& row) { return std::string(row.param.name); });

// A cutter field typed anywhere is one edit: the values that follow from it
// and the dropped catalogue material arrive with a single notification.
TEST(DocumentController, ACutterFieldEditCarriesWhatFollowsInOneNotification) {
  struct Case {
    const char* name;
    ToolOperationField field;
    double value;
    double stepover;
    bool keepsMaterial;
  };
  // The start is a 6 wide cutter with a stepover of 2.4. Editing diameter or feed sets the
  // stepover to half the diameter, 8 / 2 = 4 and 6 / 2 = 3, and drops the material. Flute length
  // and shank do not enter into the cutting data, so both stay.
  const Case cases[] = {
      {"diameter", ToolOperationField::diameter, 8, 4, false},
      {"feed", ToolOperationField::feedRate, 2000, 3, false},
      {"flute length", ToolOperationField::fluteLength, 20, 2.4, true},
      {"shank", ToolOperationField::shaftDiameter, 8, 2.4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller for each case, so one edit cannot influence the next.
    DocumentController doc;
    GeneratorSettings s = doc.settings();
    s.tool.toolType = ToolType::flat;
    s.tool.diameter = 6;
    s.tool.stepover = 2.4;
    // Kept equal to the diameter so that the start state is consistent before the edit.
    s.tool.maxCutDiameter = 6;
    doc.updateSettings(s);
    const ToolPreset& preset = ToolCatalog::defaultPresetForType(ToolType::flat);
    ToolSetup setup;
    // The setup is stored after the settings update, because a settings change can itself drop the
    // material or alter the slot.
    setup.presetId = preset.id();
    setup.material = "WOOD";
    doc.updateToolSetup("primary", setup);
    Counter counter(doc);
    doc.editToolField(c.field, c.value);
    EXPECT_EQ(counter.count, 1);
    EXPECT_DOUBLE_EQ(doc.settings().tool.stepover, c.stepover);
    EXPECT_EQ(doc.toolSetup("primary").material.has_value(), c.keepsMaterial);
    // Losing the material must not lose the preset, which still names the tool the user picked.
    EXPECT_EQ(doc.toolSetup("primary").presetId, preset.id()) << "a preset's slot is unlocked, not forgotten";
  }
}

TEST(DocumentController, AMaterialChoiceStoresItsCuttingDataAndClearsTheTypedFieldsInOneNotification) {
  DocumentController doc;
  const ToolPreset& preset = ToolCatalog::defaultPresetForType(ToolType::flat);
  doc.applyPrimaryTool(preset.apply(doc.settings().tool, preset.defaultMaterial()), ToolSetup{});
  // Two fields are left half typed: one that the material will overwrite and one that it will not.
  doc.setToolFieldPending("feedRate", true);
  doc.setToolFieldPending("diameter", true);
  const std::string material = *preset.defaultMaterial();
  Result<Tool> tool = preset.applyMaterial(doc.settings().tool, material);
  // The result may hold an error instead of a tool, so it is checked before it is dereferenced
  // below.
  ASSERT_TRUE(tool);
  Counter counter(doc);
  doc.applyPrimaryMaterial(*tool, material);
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(doc.settings().tool.feedRate, tool->feedRate);
  EXPECT_EQ(doc.toolSetup("primary").material, material);
  // The material brings its own feed, so the typed feed no longer counts. It says nothing about
  // the diameter, whose unfinished entry must survive.
  EXPECT_EQ(doc.pendingToolFields(), std::set<std::string>{"diameter"}) << "only the cutting data was replaced";
}

// Switching to V-carving with a flat tool replaces both the tool and its setup: preset, material
// and flute count come from the catalogue and the slot is locked. Leaving V-carving swaps again,
// since the V-bit fits no other cut.
TEST(DocumentController, VCarveSwapsInTheDefaultVBitAndBackToAQuarterInchFlat) {
  DocumentController doc;
  GeneratorSettings s = doc.settings();
  s.profileType = ProfileType::vCarve;
  doc.updateSettings(s);
  const ToolPreset& vbit = ToolCatalog::defaultPresetForType(ToolType::vBit);
  EXPECT_EQ(doc.settings().tool.toolType, ToolType::vBit);
  const ToolSetup primary = doc.toolSetup("primary");
  EXPECT_EQ(primary.presetId, vbit.id());
  EXPECT_EQ(primary.material, vbit.defaultMaterial());
  EXPECT_EQ(primary.flutes, vbit.flutes());
  EXPECT_FALSE(primary.unlocked);

  // Read the settings again: the first update replaced the tool, and the old copy would bring the
  // former one back.
  s = doc.settings();
  s.profileType = ProfileType::pocket;
  doc.updateSettings(s);
  EXPECT_EQ(doc.settings().tool.toolType, ToolType::flat);
  // A quarter inch is 25.4 / 4 = 6.35 mm.
  EXPECT_DOUBLE_EQ(doc.settings().tool.diameter, 6.35);
  EXPECT_FALSE(doc.toolSetup("primary").unlocked);
}

// Each swap the user did not ask for is recorded once, naming the tool and
// why; a kind change that keeps the tool records nothing.
TEST(DocumentController, EveryToolSwapOfAKindChangeSaysWhichToolAndWhy) {
  DocumentController doc;
  EXPECT_FALSE(doc.lastToolSwap());
  GeneratorSettings s = doc.settings();
  // The starting tool is an end mill that also suits a pocket, so there is no swap to report.
  s.profileType = ProfileType::pocket;
  doc.updateSettings(s);
  EXPECT_FALSE(doc.lastToolSwap()) << "from one end-mill cut to another the tool stays";

  // The order matters: the first step brings in the V-bit that the second has to get rid of.
  // Expected names are looked up in the catalogue, with a 6.35 size hint for the way back, so
  // renaming a preset does not break the test.
  const struct {
    ProfileType to;
    std::string message;
  } steps[] = {
      {ProfileType::vCarve, "Tool changed to " + ToolCatalog::defaultPresetForType(ToolType::vBit).name() +
                                ": V-carving cuts with a V-bit."},
      {ProfileType::onPath,
       "Tool changed to " + ToolCatalog::defaultPresetForType(ToolType::flat, ToolSizeHint{std::nullopt, 6.35}).name() +
           ": a V-bit is only for V-carving."},
  };
  // The serial must grow with every swap, which lets a listener tell a new swap from one it has
  // already shown, even if the text is the same.
  std::int64_t serial = 0;
  for (const auto& step : steps) {
    s = doc.settings();
    s.profileType = step.to;
    doc.updateSettings(s);
    ASSERT_TRUE(doc.lastToolSwap());
    EXPECT_EQ(doc.lastToolSwap()->message, step.message);
    EXPECT_GT(doc.lastToolSwap()->serial, serial);
    serial = doc.lastToolSwap()->serial;
  }
  s = doc.settings();
  s.profileType = ProfileType::pocket;
  doc.updateSettings(s);
  // The last swap stays readable, so an unchanged serial, not an empty value, is the sign that
  // nothing new happened.
  EXPECT_EQ(doc.lastToolSwap()->serial, serial) << "the flat end mill stays for a pocket";
}

TEST(DocumentController, KindChangeBetweenFlatOperationsKeepsToolAndSetup) {
  DocumentController doc;
  // All four fields are set, so a partial reset would show up in the comparison.
  doc.updateToolSetup("primary", ToolSetup{std::string("custom"), std::string("oak"), 3, false});
  const Tool before = doc.settings().tool;
  GeneratorSettings s = doc.settings();
  s.profileType = ProfileType::pocket;
  doc.updateSettings(s);
  EXPECT_EQ(doc.settings().tool, before);
  EXPECT_EQ(doc.toolSetup("primary"), (ToolSetup{std::string("custom"), std::string("oak"), 3, false}));
}

TEST(DocumentController, BallNoseMaxCutDiameterIsRaisedToItsDiameter) {
  // The larger of the two values is stored: 4 with a diameter of 6 becomes 6, while 8 is already
  // large enough and stays 8.
  for (const auto& [maxCut, stored] : {std::pair{4.0, 6.0}, std::pair{8.0, 8.0}}) {
    DocumentController doc;
    GeneratorSettings s = doc.settings();
    s.tool.toolType = ToolType::ballNose;
    s.tool.diameter = 6;
    s.tool.maxCutDiameter = maxCut;
    doc.updateSettings(s);
    EXPECT_EQ(doc.settings().tool.maxCutDiameter, stored) << maxCut;
  }
}

// Three outcomes for a tool changed through updateSettings, decided by what changed and by whether
// the slot names a preset.
TEST(DocumentController, FeedOnlyChangeDropsMaterialDiameterChangeUnlocksOrRemoves) {
  const ToolSetup preset{std::string("bit-1"), std::string("hardwood"), 2, false};
  {
    DocumentController doc;
    doc.updateToolSetup("primary", preset);
    // Material stands for its cutting data, so a different feed makes it untrue. The preset
    // describes the cutter, which has not changed, so the slot keeps it and stays locked.
    doc.updateSettings(withFeed(doc, 999));
    EXPECT_EQ(doc.toolSetup("primary"), (ToolSetup{std::string("bit-1"), std::nullopt, 2, false}));
  }
  {
    DocumentController doc;
    doc.updateToolSetup("primary", preset);
    GeneratorSettings s = doc.settings();
    // The cutter no longer matches its preset, so the slot is marked unlocked. Here the material
    // is kept, unlike in a diameter edit through editToolField.
    s.tool.diameter = 4;
    doc.updateSettings(s);
    EXPECT_EQ(doc.toolSetup("primary"), (ToolSetup{std::string("bit-1"), std::string("hardwood"), 2, true}));
  }
  {
    DocumentController doc;
    // Without a preset there is nothing to unlock, so a new diameter removes the slot altogether
    // instead of leaving an empty one in the map.
    doc.updateToolSetup("primary", ToolSetup{std::nullopt, std::string("hardwood"), 3, false});
    GeneratorSettings s = doc.settings();
    s.tool.diameter = 4;
    doc.updateSettings(s);
    EXPECT_TRUE(doc.toolSetups().empty());
  }
}

TEST(DocumentController, MarginIsClampedAndANaNMarginKeepsTheOldOne) {
  DocumentController doc;
  ASSERT_TRUE(doc.commitLoadedGeometry(plainDesign(rectangleDesign(100, 50))).ok());
  // The margin is held between 0 and 100000: -5 becomes 0 and 200000 becomes 100000.
  doc.updateSvgFit(-5.0, SvgFitMode::both, std::nullopt);
  EXPECT_EQ(doc.margin(), 0.0);
  doc.updateSvgFit(200000.0, SvgFitMode::both, std::nullopt);
  EXPECT_EQ(doc.margin(), 100000.0);
  doc.updateSvgFit(4.0, SvgFitMode::both, std::nullopt);
  // NaN cannot be clamped, so the earlier margin of 4 stays in force and the fit is still worked
  // out from it.
  doc.updateSvgFit(kNaN, SvgFitMode::both, std::nullopt);
  EXPECT_EQ(doc.margin(), 4.0);
  // A margin of 4 on each side leaves 292 in both directions. The width allows 292 / 100 = 2.92
  // and the height 292 / 50 = 5.84; the smaller one is used so that both fit.
  EXPECT_NEAR(doc.settings().scaleFactor, 2.92, 1e-12);
}

TEST(DocumentController, StretchedGeometryIsTheSameObjectUntilARefit) {
  DocumentController doc;
  ASSERT_TRUE(doc.commitLoadedGeometry(plainDesign(rectangleDesign(100, 50))).ok());
  // With the proportions kept no stretched copy is needed, and both getters return the same
  // object.
  EXPECT_EQ(doc.geometry(), doc.rawGeometry());
  doc.updateSvgFit(std::nullopt, SvgFitMode::both, false);
  const GeometryPtr first = doc.geometry();
  // Stretching gives new geometry, but asking again must return the same pointer, so callers can
  // compare pointers to see whether anything changed.
  ASSERT_NE(first, doc.rawGeometry());
  EXPECT_EQ(doc.geometry(), first);
  // The far corner (100, 50) is scaled by 2.92 across and 5.84 down, which puts it at 292 both
  // ways.
  EXPECT_NEAR(first->paths[0].points[2].x, 292.0, 1e-9);
  EXPECT_NEAR(first->paths[0].points[2].y, 292.0, 1e-9);
  doc.updateSettings(withFeed(doc, 1000));
  // A settings update renews the stretched geometry even when just the feed differs. The pointer
  // in first keeps the old object alive, so its address cannot be reused and the comparison is
  // reliable.
  EXPECT_NE(doc.geometry(), first);
}

TEST(DocumentController, RegionReplacementUndoesOneLevel) {
  DocumentController doc;
  const GeometryPtr original = rectangleDesign(100, 50);
  ASSERT_TRUE(doc.commitLoadedGeometry(plainDesign(original, "orig.svg")).ok());
  const GeometryPtr first = rectangleDesign(10, 10);
  const GeometryPtr second = rectangleDesign(20, 20);
  doc.applyCurveSelection(std::vector<std::uint32_t>{0});
  doc.applyRegionReplacement("first.svg", first, "<svg>1</svg>");
  // Selected indices refer to paths of the replaced geometry, so they cannot be carried over to
  // the new one.
  EXPECT_FALSE(doc.settings().selectedPocketIndices);
  doc.applyRegionReplacement("second.svg", second, "<svg>2</svg>");
  // Geometry, content and file name go back together to the first replacement, not to the original
  // design.
  doc.undoRegionReplacement();
  EXPECT_EQ(doc.rawGeometry(), first);
  EXPECT_EQ(doc.svgContent(), "<svg>1</svg>");
  EXPECT_EQ(doc.svgFilename(), "first.svg");
  const auto revision = doc.documentRevision();
  // The single saved level is used up, so a second undo changes nothing and must not advance the
  // revision either.
  doc.undoRegionReplacement();
  EXPECT_EQ(doc.rawGeometry(), first);
  EXPECT_EQ(doc.documentRevision(), revision);
}

TEST(DocumentController, ImportedProgramGetsAFluteLengthAndNoDesign) {
  DocumentController doc;
  ASSERT_TRUE(doc.commitLoadedGeometry(plainDesign(rectangleDesign(100, 50))).ok());
  // These settings are passed in with the import and hold what an imported program cannot keep: a
  // scale and a path selection. The flute length is missing on purpose to see it filled in.
  GeneratorSettings s = doc.settings();
  s.tool.fluteLength.reset();
  s.scaleFactor = 3;
  s.selectedPocketIndices = std::vector<std::uint32_t>{1};
  doc.commitImportedGcode(ImportedGcode{"job.nc", "G0 X1", {}, {1, 2, 3}, true}, ImportedProgram{}, s);
  // An absent flute length becomes 12, the scale goes back to 1 and the selection is dropped,
  // since there is no design left to scale or select from.
  EXPECT_EQ(doc.settings().tool.fluteLength, 12.0);
  EXPECT_EQ(doc.settings().scaleFactor, 1.0);
  EXPECT_FALSE(doc.settings().selectedPocketIndices);
  EXPECT_EQ(doc.geometry(), nullptr);
  EXPECT_EQ(doc.svgFilename(), "job.nc");
  ASSERT_TRUE(doc.programSetup());
  // The point handed over with the import, (1, 2, 3), becomes the stock origin of the program
  // setup.
  EXPECT_EQ(doc.programSetup()->stockOrigin, (ProgramPoint{1, 2, 3}));
}

// Builds a project whose values differ from the controller's defaults, such as margin 9 and
// engrave depth 7, so any field that was taken over can be seen. The setup is raw JSON, so its
// flute count is checked during the restore and the argument decides whether that succeeds.
RestoredProject restoredWithPrimaryFlutes(int flutes) {
  RestoredProject p;
  p.svgContent = "<svg restored/>";
  p.filename = "restored.svg";
  p.geometry = rectangleDesign(30, 30);
  p.fitMode = SvgFitMode::manual;
  p.margin = 9;
  p.settings = DocumentController::initialSettings();
  p.settings.engraveDepth = 7;
  json::Json setup = json::Json::object();
  setup.set("presetId", "bit").set("flutes", flutes);
  p.toolSetups.emplace_back("primary", setup);
  return p;
}

TEST(DocumentController, FailedRestoreChangesNoField) {
  DocumentController doc;
  ASSERT_TRUE(doc.commitLoadedGeometry(plainDesign(rectangleDesign(100, 50), "kept.svg")).ok());
  doc.updateToolSetup("primary", ToolSetup{std::string("old"), std::nullopt, 2, false});
  // An unfinished field is part of the state too: it must survive a failed restore and be cleared
  // by a successful one.
  doc.setToolFieldPending("feed", true);
  const auto revision = doc.documentRevision();
  const GeometryPtr geometry = doc.geometry();
  Counter counter(doc);

  // Seven flutes is outside 1 to 4. The setup comes along with fields that are fine by themselves,
  // so the checks below show whether any of them was stored before the error was found.
  const Status status = doc.applyRestoredProject(restoredWithPrimaryFlutes(7));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Tool flutes must be between 1 and 4");
  EXPECT_EQ(doc.svgFilename(), "kept.svg");
  EXPECT_EQ(doc.geometry(), geometry);
  EXPECT_EQ(doc.settings().engraveDepth, 4.0);
  EXPECT_EQ(doc.margin(), 4.0);
  EXPECT_EQ(doc.toolSetup("primary").presetId, "old");
  EXPECT_TRUE(doc.hasPendingToolFields());
  EXPECT_EQ(doc.documentRevision(), revision);
  // A refused restore is silent as well: listeners have nothing new to read.
  EXPECT_EQ(counter.count, 0);

  // The same controller then takes a valid project, so the failure left nothing behind that blocks
  // it.
  ASSERT_TRUE(doc.applyRestoredProject(restoredWithPrimaryFlutes(3)).ok());
  EXPECT_EQ(doc.svgFilename(), "restored.svg");
  EXPECT_EQ(doc.toolSetup("primary").flutes, 3);
  EXPECT_FALSE(doc.hasPendingToolFields());
  EXPECT_EQ(doc.margin(), 9.0);
  // The counter has run since before the failed attempt, so one means zero for that and a single
  // notification for the whole restore.
  EXPECT_EQ(counter.count, 1);
}

// A restored project brings its slots once each: rebuilding the map must not
// take time that grows with the square of their number.
TEST(DocumentController, RestoringManyToolSetupsTakesTimeProportionalToTheirNumber) {
  RestoredProject p = restoredWithPrimaryFlutes(3);
  // With 100000 slots, searching the list for each one would take billions of steps, far above the
  // bound, while linear work stays well below it.
  for (int i = 0; i < 100000; ++i) {
    json::Json setup = json::Json::object();
    setup.set("presetId", "bit").set("flutes", 2);
    p.toolSetups.emplace_back("slot" + std::to_string(i), std::move(setup));
  }
  DocumentController doc;
  // Processor time of this thread is measured, not elapsed time, so other work on the machine
  // counts less. Building the project lies outside the measured part.
  const double start = testing_support::thread_cpu_seconds();
  ASSERT_TRUE(doc.applyRestoredProject(p).ok());
  const double spent = testing_support::thread_cpu_seconds() - start;
  // The first and the last slot are checked, so a restore that stopped early could not pass by
  // being quick.
  EXPECT_EQ(doc.toolSetup("primary").flutes, 3);
  EXPECT_EQ(doc.toolSetup("slot99999").flutes, 2);
  EXPECT_LT(spent, 3.0 * carvolane::app::testing::kWorkBoundScale) << "seconds of processor time";
}

// A slot given twice keeps its last setup, in the place of its last mention.
TEST(DocumentController, ARepeatedSlotKeepsItsLastSetupInItsLastPlace) {
  // The slots arrive as primary, finishing, primary. The second primary replaces the first one and
  // moves it behind finishing.
  RestoredProject p = restoredWithPrimaryFlutes(3);
  json::Json finishing = json::Json::object();
  finishing.set("presetId", "fine").set("flutes", 2);
  p.toolSetups.emplace_back("finishing", std::move(finishing));
  json::Json again = json::Json::object();
  again.set("presetId", "again").set("flutes", 4);
  p.toolSetups.emplace_back("primary", std::move(again));
  DocumentController doc;
  ASSERT_TRUE(doc.applyRestoredProject(p).ok());
  EXPECT_EQ(doc.toolSetup("primary").flutes, 4);
  // The text is compared because it shows the order as well as the values. Nothing of the first
  // primary setup is merged in, and a missing material is written as null.
  EXPECT_EQ(doc.toolSetupsJson().dump(),
            R"({"finishing":{"presetId":"fine","material":null,"flutes":2,"unlocked":false},)"
            R"("primary":{"presetId":"again","material":null,"flutes":4,"unlocked":false}})");
}

TEST(DocumentController, CurveSelectionNoneMeansEveryPathEmptyMeansNone) {
  DocumentController doc;
  // An empty list is a real selection of nothing and must stay distinct from no selection, which
  // stands for every path. Code that treats the two alike would cut everything when the user has
  // deselected all paths.
  doc.applyCurveSelection(std::vector<std::uint32_t>{});
  ASSERT_TRUE(doc.settings().selectedPocketIndices);
  EXPECT_TRUE(doc.settings().selectedPocketIndices->empty());
  doc.applyCurveSelection(std::nullopt);
  EXPECT_FALSE(doc.settings().selectedPocketIndices);
}

}  // namespace
}  // namespace carvolane::app
