// Opened projects installed in the dashboard through the coordinator, with
// engine replies from memory.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document/relief_support.hpp"
#include "controllers/projects/project_restore.hpp"
#include "domain/projects/geometry_fingerprint.hpp"
#include "domain/projects/project_mapper.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "support/page_residency.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;
using testing::spin;

// What the fake backend parses every SVG into: one closed path.
const SvgGeometry kParsed{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}}, 10, 10};

// Sets up a coordinator over a fake backend and a fake clock, so that tests can open projects
// without the engine and compare what the coordinator then holds. A test builds a project from
// design(), passes it to restore(), which lets queued work and timers run out, and then reads the
// document, activity and generation state. Tests on one coordinator open several projects in a
// row, so earlier state is often part of the check. The backend can hold replies at named gates,
// which lets a test choose the order in which they arrive.
class RestoreTest : public ::testing::Test {
 protected:
  RestoreTest()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)) {}
  ~RestoreTest() override { coordinator->dispose(); }

  // Work and timers can start one another, so event loop turns and clock steps alternate: 20 steps
  // of 200 move the clock by 4000 in all. The last spin runs what the final step queued.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      spin(3);
      clock->advance(200);
    }
    spin();
  }

  // The result is empty if the restore has not finished, false if it was refused and true if it
  // was installed. Comparing it with true or false therefore also fails for a restore that hangs.
  std::optional<bool> restore(ProjectDocument project, DashboardCoordinator* target = nullptr) {
    std::optional<bool> done;
    (target ? target : coordinator.get())->restoreProjectSnapshot(std::move(project)).then([&](bool ok) { done = ok; });
    settle();
    return done;
  }

  static ProjectDocument design() {
    ProjectDocument d = ProjectDocument::createDefault();
    d.design.svgFilename = "panel.svg";
    d.design.svgContent = "<svg width='10mm' height='10mm'><rect width='10' height='10'/></svg>";
    return d;
  }

  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
};

// Opening a large project, or one over a large design, gives back what is
// freed on any thread while it runs (the reader's copies of the text, the
// replaced design), and installs the text it was given.
TEST_F(RestoreTest, ALargeProjectGivesBackWhatWorkersFreeWhileItOpens) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocator has no arenas of its own to trim";
#else
  ASSERT_TRUE(keepLargeRepliesOnTheHeap());
  ProjectDocument large = design();
  // The padding sits inside an XML comment, so the text passes the size limit while the drawing
  // stays the same small rectangle.
  large.design.svgContent = "<svg width='10mm' height='10mm'><!--" + std::string(kLargeImportBytes, ' ') +
                            "--><rect width='10' height='10'/></svg>";
  struct Step {
    const char* name;
    const ProjectDocument& project;
    bool givesBack;
  };
  const ProjectDocument small = design();
  // The order is part of the test, since each project opens over the one before it. The third step
  // is small itself but must still give memory back, because the design it replaces is large. The
  // fourth shows that this stops once both are small.
  const Step steps[] = {{"small over none", small, false},
                        {"large over small", large, true},
                        {"small over large", small, true},
                        {"small over small", small, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A negative share means that the hook has not run. The check for at least 0 below keeps a
    // parse that never called it from passing as a low share.
    double share = -1;
    // The measurement has to happen during the parse, as the behaviour under test lasts only while
    // the project opens.
    backend->whileParsing = [&] { share = testing::residentAfterFreeingOnAWorker([] {}).first; };
    ASSERT_EQ(restore(step.project), true);
    EXPECT_EQ(coordinator->document().svgContent(), step.project.design.svgContent);
    ASSERT_GE(share, 0.0);
    // The share is the part of the freed memory still resident: under 2 percent when it is given
    // back, over 90 percent when the allocator keeps it.
    if (step.givesBack) {
      EXPECT_LT(share, 0.02);
    } else {
      EXPECT_GT(share, 0.9);
    }
  }
  // The hook refers to a variable of the loop body, which no longer exists here, so it must not
  // stay installed.
  backend->whileParsing = nullptr;
#endif
}

TEST_F(RestoreTest, DesignIsInstalledWithItsSettingsAndPlacement) {
  ProjectDocument d = design();
  d.machining.field(StockToolField::stockWidth) = StockToolValue{200};
  d.machining.setting(JobSetting::engraveDepth) = 2.5;
  d.placement = ProjectPlacement{"manual", 3, true, 2, false};
  d.workspace.renderMaterialType = "walnut";
  // The tool setup is stored as JSON under its key, so the comparison below also covers reading it
  // back into a ToolSetup.
  d.machining.toolSetups = {{"primary", ToolSetup{"flat-3", "oak", 3, true}.toJson()}};
  ASSERT_EQ(restore(d), true);
  const DocumentController& doc = coordinator->document();
  EXPECT_EQ(doc.svgFilename(), "panel.svg");
  EXPECT_EQ(doc.svgContent(), d.design.svgContent);
  EXPECT_EQ(*doc.rawGeometry(), kParsed);
  EXPECT_EQ(doc.settings().material.width, 200);
  EXPECT_EQ(doc.settings().engraveDepth, 2.5);
  EXPECT_EQ(doc.fitMode(), SvgFitMode::manual);
  EXPECT_EQ(doc.margin(), 3);
  // An unknown render material falls back to pine.
  EXPECT_EQ(doc.renderMaterialType(), MaterialType::pine);
  EXPECT_EQ(doc.toolSetup("primary"), (ToolSetup{"flat-3", "oak", 3, true}));
  EXPECT_EQ(doc.settings().selectedPocketIndices, std::nullopt);
  EXPECT_EQ(doc.validationError(), std::nullopt);
  EXPECT_FALSE(coordinator->activity().isImporting());
}

// Stored indices are signed 64-bit numbers as read from a file, restored ones unsigned 32-bit. In
// both, an absent list and an empty list mean different things, hence the optional.
struct SelectionCase {
  const char* name;
  std::optional<std::vector<std::int64_t>> stored;
  bool sameFingerprint;
  std::optional<std::vector<std::uint32_t>> restored;
  bool mismatch;
};

// Opening a project (or starting a new one) leaves no output behind and
// says nothing about changed settings: nothing was generated for it yet.
// A new project's empty drawing asks for a design when generated.
TEST_F(RestoreTest, AnOpenedOrNewProjectStartsCleanAndGenerateAsksForADesign) {
  ASSERT_EQ(restore(design()), true);
  // A result must exist first, or finding none after the next restore would prove nothing.
  coordinator->generateToolpathAndGCode().then([] {});
  settle();
  ASSERT_TRUE(coordinator->generation().result());
  // The new project comes last on purpose: the checks after the loop need its empty drawing to be
  // the open one.
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh);
    ASSERT_EQ(restore(fresh ? ProjectDocument::createDefault() : design()), true);
    EXPECT_FALSE(coordinator->generation().result());
    EXPECT_FALSE(coordinator->generation().hasPendingChanges()) << "no \"Settings changed\" notice";
  }
  ASSERT_NE(coordinator->document().geometry(), nullptr);
  EXPECT_TRUE(coordinator->document().geometry()->paths.empty());
  coordinator->generateToolpathAndGCode().then([] {});
  settle();
  EXPECT_EQ(coordinator->activity().errorMessage(), std::optional<std::string>(kNoDesignToGenerate));
  // The one route request comes from the first generation above; a second would mean that the
  // empty drawing had reached the engine.
  EXPECT_EQ(backend->gates->count("route"), 1u) << "the engine is not asked to cut nothing";
  EXPECT_FALSE(coordinator->generation().result());
}

TEST_F(RestoreTest, CurveSelectionSurvivesOnlyOnTheSameGeometry) {
  // "Empty" carries a wrong fingerprint and still raises no mismatch, since there are no indices
  // that could point at the wrong curves. In the last case the drawing has one path, so index 0 is
  // valid and index 1 is not; the whole selection is dropped rather than cut down to the valid
  // part.
  const SelectionCase cases[] = {
      {"Absent", std::nullopt, true, std::nullopt, false},
      {"Empty", std::vector<std::int64_t>{}, false, std::vector<std::uint32_t>{}, false},
      {"Kept", std::vector<std::int64_t>{0}, true, std::vector<std::uint32_t>{0}, false},
      {"OtherGeometry", std::vector<std::int64_t>{0}, false, std::vector<std::uint32_t>{}, true},
      {"IndexEqualToPathCount", std::vector<std::int64_t>{0, 1}, true, std::vector<std::uint32_t>{}, true},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDocument d = design();
    d.selection.selectedPocketIndices = c.stored;
    // The backend parses any accepted drawing into kParsed, so its fingerprint is the one that the
    // restored geometry will have.
    d.selection.geometryFingerprint =
        c.sameFingerprint ? GeometryFingerprint::compute(kParsed) : std::string("v1:sha256:0000");
    ASSERT_EQ(restore(d), true);
    EXPECT_EQ(coordinator->document().settings().selectedPocketIndices, c.restored);
    EXPECT_EQ(coordinator->document().validationError(),
              c.mismatch ? std::optional<std::string>(kSelectionMismatch) : std::nullopt);
  }
}

TEST_F(RestoreTest, ProgramProjectOpensAsTheProgramDoes) {
  backend->program.valid = true;
  ProjectDocument d = design();
  d.machining.field(StockToolField::toolDiameter) = StockToolValue{6};
  d.importedGcode = ImportedGcode{"job.nc", "G0 X5 Y5\nG1 Z-1 F100\n", std::nullopt, ProgramPoint{0, 0, -3}, false};
  ASSERT_EQ(restore(d), true);

  // A second coordinator imports the same program directly with the same settings. Comparing the
  // two keeps both ways in alike without listing here what an import sets.
  auto direct = DashboardCoordinator::create(backend, clock);
  std::optional<bool> opened;
  direct->importGcode(*d.importedGcode, ProjectMapper::toGeneratorSettings(d)).then([&](bool ok) { opened = ok; });
  settle();
  ASSERT_EQ(opened, true);
  EXPECT_EQ(coordinator->document().importedGcode(), direct->document().importedGcode());
  EXPECT_EQ(coordinator->document().importedGcode()->stockOrigin, (ProgramPoint{0, 0, -3}));
  EXPECT_EQ(coordinator->document().settings(), direct->document().settings());
  // Without this check, two coordinators that both ignored the stored diameter would still agree
  // with each other.
  EXPECT_EQ(coordinator->document().settings().tool.diameter, 6);
  direct->dispose();
}

TEST_F(RestoreTest, RefusedRestoreChangesNothing) {
  ASSERT_EQ(restore(design()), true);
  // The brass material, the revision and the settings mark the state before the refusals, so a
  // project applied in part would show in at least one of them.
  coordinator->setRenderMaterialType(MaterialType::brass);
  const std::int64_t revision = coordinator->document().documentRevision();
  const GeneratorSettings settings = coordinator->document().settings();

  struct Refusal {
    const char* name;
    std::function<void(ProjectDocument&)> edit;
    std::string shown;
  };
  // Each entry breaks the project at a different stage, and the prefix of the message tells which:
  // a drawing that does not parse has its own, the studio problems share the other.
  const Refusal refusals[] = {
      {"SvgDoesNotParse", [](ProjectDocument& d) { d.design.svgContent = "not a drawing"; },
       "Failed to parse project SVG: Failed to parse SVG: not an SVG document"},
      {"StudioWithoutDraft", [](ProjectDocument& d) { d.design.sourceType = "studio"; },
       "Failed to restore project: FormatException: Missing studio draft"},
      {"StudioDraftOfAnotherVersion",
       [](ProjectDocument& d) {
         d.design.sourceType = "studio";
         d.design.sourceHint = json::Json::object();
         d.design.sourceHint->set("version", 7);
       },
       "Failed to restore project: Unsupported studio draft version"},
      {"ReliefWithoutMachining",
       [](ProjectDocument& d) {
         // This draft has the accepted version and a full definition, so the missing relief
         // machining is the one thing left to refuse.
         d.design.sourceType = "studio";
         json::Json source = json::Json::object();
         source.set("kind", "relief");
         source.set("definition", json::parse(testing::designJson("scallop", 150, 150, 3, 8)).value());
         d.design.sourceHint = json::Json::object();
         d.design.sourceHint->set("version", 1).set("source", std::move(source));
       },
       "Failed to restore project: FormatException: Relief project has no machining settings"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ProjectDocument d = design();
    // The width goes into each refused project so that settings installed too early would differ
    // from the ones saved above.
    d.machining.field(StockToolField::stockWidth) = StockToolValue{123};
    r.edit(d);
    ASSERT_EQ(restore(d), false);
    EXPECT_EQ(coordinator->activity().errorMessage().value_or(""), r.shown);
    EXPECT_EQ(coordinator->document().documentRevision(), revision);
    EXPECT_EQ(coordinator->document().settings(), settings);
    EXPECT_EQ(coordinator->document().renderMaterialType(), MaterialType::brass);
    EXPECT_FALSE(coordinator->activity().isImporting());
  }
}

TEST_F(RestoreTest, OvertakenRestoreEndsSilently) {
  backend->gates->hold("parse");
  std::optional<bool> first;
  coordinator->restoreProjectSnapshot(design()).then([&](bool ok) { first = ok; });
  spin();
  // The first restore must be waiting for its parse before the second starts, or nothing would be
  // overtaken.
  ASSERT_EQ(backend->gates->waiting("parse"), 1u);
  backend->gates->pass("parse");
  ProjectDocument second = design();
  second.design.svgFilename = "second.svg";
  std::optional<bool> later;
  coordinator->restoreProjectSnapshot(second).then([&](bool ok) { later = ok; });
  settle();
  // The held reply arrives after the second project is installed, which is the moment when an old
  // restore could overwrite a newer one.
  backend->gates->release("parse");
  settle();
  // Being overtaken gives false, like a refusal, but without an error message, as the user has
  // simply opened something else.
  EXPECT_EQ(first, false);
  EXPECT_EQ(later, true);
  EXPECT_EQ(coordinator->document().svgFilename(), "second.svg");
  EXPECT_EQ(coordinator->activity().errorMessage(), std::nullopt);
}

// A relief project needs both parts: the studio draft with version 1 and the relief definition,
// and the relief machining settings. Leaving out the second gives the refusal tested above.
ProjectDocument reliefProject() {
  ProjectDocument d = ProjectDocument::createDefault();
  d.design.svgFilename = "relief.svg";
  d.design.svgContent = "<svg width='150mm' height='150mm'><rect width='150' height='150'/></svg>";
  d.design.sourceType = "studio";
  json::Json source = json::Json::object();
  source.set("kind", "relief");
  source.set("definition", json::parse(testing::designJson("scallop", 150, 150, 3, 8)).value());
  d.design.sourceHint = json::Json::object();
  d.design.sourceHint->set("version", 1).set("source", std::move(source));
  d.machining.relief = ReliefMachining{};
  return d;
}

TEST_F(RestoreTest, StudioReliefIsPreviewedBeforeItIsInstalled) {
  // Two columns and one row need two heights, and their unequal values would show a swap.
  const ReliefPreview grid{2, 1, {0.5, -1.25}};
  int previews = 0;
  std::optional<std::string> failWith;
  coordinator->setProjectRestoreServices(
      ProjectRestoreServices{nullptr, [&](ReliefDesign, ReliefMachining) -> QCoro::Task<EngineResult<ReliefPreview>> {
                               ++previews;
                               // The service reads failWith by reference at each call, so the test
                               // can turn later previews into failures without installing it
                               // again.
                               if (failWith) co_return EngineResult<ReliefPreview>(engineError(*failWith));
                               co_return EngineResult<ReliefPreview>(grid);
                             }});
  ASSERT_EQ(restore(reliefProject()), true);
  EXPECT_EQ(previews, 1);
  EXPECT_TRUE(coordinator->document().relief().isRelief());
  EXPECT_EQ(coordinator->document().relief().reliefPreview(), std::optional<ReliefPreview>(grid));
  EXPECT_EQ(coordinator->document().relief().reliefMachining(), std::optional<ReliefMachining>(ReliefMachining{}));

  // A preview that fails refuses the project before anything is replaced.
  ASSERT_EQ(restore(design()), true);
  // The revision is taken after a plain design has replaced the relief, so the last check below
  // can tell that the refused relief was not installed.
  const std::int64_t revision = coordinator->document().documentRevision();
  failWith = "Relief preview failed";
  ASSERT_EQ(restore(reliefProject()), false);
  // One preview for each relief project makes 2; the plain design restored between them asks for
  // none.
  EXPECT_EQ(previews, 2);
  EXPECT_EQ(coordinator->activity().errorMessage(),
            std::optional<std::string>("Failed to restore project: Relief preview failed"));
  EXPECT_EQ(coordinator->document().documentRevision(), revision);
  EXPECT_FALSE(coordinator->document().relief().isRelief());
}

TEST_F(RestoreTest, SheetStatesOfTextAndSketchDesigns) {
  QTemporaryDir dir;
  const QString store = dir.filePath("studio.ini");
  // Settings go to a file in the temporary directory, which keeps the user's own studio settings
  // out of the test. The factory captures the path by value and opens new settings at each call.
  StudioController studio([store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
  coordinator->setProjectRestoreServices(ProjectRestoreServices{&studio, {}});
  TextStudioState text;
  text.text = "OPEN SHOP";
  text.letterHeight = 35;

  ProjectDocument d = design();
  d.design.sourceType = "text";
  d.design.sourceHint = text.toJson();
  ASSERT_EQ(restore(d), true);
  EXPECT_EQ(studio.textState().text, "OPEN SHOP");
  EXPECT_EQ(studio.textState().letterHeight, 35);

  // A damaged sheet state costs the sheet only.
  d.design.svgFilename = "damaged.svg";
  d.design.sourceHint = json::Json::object();
  // A text where a number belongs makes the sheet state unreadable while the drawing itself stays
  // valid.
  d.design.sourceHint->set("letterHeight", "tall");
  ASSERT_EQ(restore(d), true);
  EXPECT_EQ(coordinator->document().svgFilename(), "damaged.svg");
  // The sheet keeps the state from the project before, so a damaged one neither clears it nor
  // fills it in part.
  EXPECT_EQ(studio.textState().text, "OPEN SHOP");

  SketchStudioState sketch;
  sketch.strokes = {{{0, 0}, {5, 5}}};
  sketch.width = 80;
  d.design.sourceType = "sketch";
  d.design.sourceHint = sketch.toJson();
  ASSERT_EQ(restore(d), true);
  // The sketch is compared as a whole, so its strokes and its width must both survive the trip
  // through JSON.
  EXPECT_EQ(studio.sketchState(), sketch);
}

}  // namespace
}  // namespace carvolane::app
