// The pipeline against the real engine library, its worker pools and, for
// the race, the real timers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "bindings/engine_api.hpp"
#include "bindings/engine_lib.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/relief_support.hpp"
#include "fake_machine_clock.hpp"
#include "projects/project_restore.hpp"
#include "services/gcode_import.hpp"
#include "tools/tool_validation.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

namespace carvolane::app {
namespace {

// Opens in binary mode so that line endings and the bytes of a binary DXF arrive unchanged. A file
// that cannot be opened gives an empty string instead of a failure here, so the first import or
// check that uses the text is what reports it.
std::string readData(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Spins the event loop until `done` holds; the deadline only turns a hang
// into a failure, it measures nothing.
bool spinUntil(const std::function<bool()>& done, const std::function<void()>& between = {}) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    // Two minutes of real time, not of the fake clock. The limit is looked at once per pass, so a
    // single long event handler can overrun it.
    if (guard.elapsed() > 120000) return false;
    // Results posted to this thread by the workers are delivered here; a loop that only advanced
    // the fake clock would not see them.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Runs after the events and before the next look at `done`. A condition that already holds on
    // entry therefore leaves the fake clock untouched.
    if (between) between();
  }
  return true;
}

// Plays the session to its end on the fast clock and returns the last frame.
std::shared_ptr<const SimulationUpdate> playToTheEnd(SimulationController& sim, machine::testing::FakeMachineClock& clock) {
  // The high speed lets a few fake ticks of 16 ms cover the whole program.
  sim.setSimSpeed(1e6);
  // This is a toggle, so the helper expects playback to be stopped when it is called.
  sim.togglePlayback();
  // Two waits, because playback can reach the end before the frame for that moment has been
  // fetched. The first waits for the stop, the second for a frame whose time is the total duration
  // within 1e-9. If the first times out, the second is skipped, so a hang costs one deadline and
  // not two.
  const bool ended =
      spinUntil([&] { return sim.simProgress() >= 1 && !sim.isPlaying() && !sim.isRebuildingSession(); },
                [&] { clock.advance(16); }) &&
      spinUntil([&] { return sim.currentUpdate() && sim.currentUpdate()->frame.time >= sim.totalDuration() - 1e-9; },
                [&] { clock.advance(16); });
  // An ASSERT needs a function that returns void, so the failure is recorded here and the null
  // return lets the caller stop with its own ASSERT.
  EXPECT_TRUE(ended);
  return ended ? sim.currentUpdate() : nullptr;
}

class RealPipeline : public ::testing::Test {
 protected:
  // The engine library is one instance for the whole process: the first test loads it and later
  // ones return at the first line. The location has to be set before `init`. If loading fails, the
  // ASSERT makes gtest skip the test body, and the next test tries again.
  void SetUp() override {
    if (EngineLib::instance().isInitialized()) return;
    EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    // `waitFor` runs an event loop until the coroutine has finished, so this plain function can
    // use its result.
    const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
    ASSERT_TRUE(ready.ok()) << ready.text();
  }
};

// The shortest full path: SVG import, pocket generation, then playback of the simulation session
// that the generation leaves behind. Each step waits for the one before it, as each works on what
// the document then holds.
TEST_F(RealPipeline, ImportGeneratePocketAndPlayToTheEnd) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("cncjs-jsdc.svg", readData("cncjs-jsdc.svg")).then([&](DesignImportResult r) {
    imported = r;
  });
  // The optional stays empty until the callback has run, which keeps "not finished" apart from a
  // finished import that failed. The clock moves on by 1 per pass so that work waiting for fake
  // time can go ahead.
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");

  // Starts from the settings as they stand after the import, so that only the profile type and the
  // depth differ from them.
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  settings.engraveDepth = 1.0;
  coordinator->updateSettings(settings);
  bool ended = false;
  coordinator->generateToolpathAndGCode().then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
  // The streamed message is evaluated only when the assertion fails, and it fails only when there
  // is a message; the dereference is therefore not reached on an empty optional. Later checks of
  // the same form rely on this too.
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  // An ended task alone proves little, so the output is checked for content: some G-code and a cut
  // length above zero.
  EXPECT_FALSE(result->gcode->empty());
  EXPECT_GT(result->metrics.totalCutLength, 0);

  SimulationController& sim = coordinator->simulation();
  ASSERT_TRUE(sim.session());
  sim.setSimSpeed(1e6);
  sim.togglePlayback();
  ASSERT_TRUE(spinUntil([&] { return sim.simProgress() >= 1 && !sim.isPlaying() && !sim.isRebuildingSession(); },
                        [&] { clock->advance(16); }));
  // The last tick may still be fetching; the final frame follows it.
  ASSERT_TRUE(spinUntil([&] {
    return sim.currentUpdate() && sim.currentUpdate()->frame.time >= sim.totalDuration() - 1e-9;
  }, [&] { clock->advance(16); }));
  // Zero here would mean that the session ran to its end without the tool meeting any material.
  EXPECT_GT(sim.currentUpdate()->frame.removedVolume, 0);
  coordinator->dispose();
}

// A studio relief through the coordinator and the real engine: the one-tool
// toolpath, then with a separate finishing tool the roughing and finishing
// operations, each simulated to the end; a resize previews the relief again
// at the new size and generates at it.
TEST_F(RealPipeline, ReliefGeneratesOneToolThenTwoOperationsAndRebuildsItsPreview) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // The relief preview of the application's engine, as the shell wires it.
  coordinator->setProjectRestoreServices(applicationRestoreServices(nullptr));
  // Later checks depend on these numbers: depth 2 sets the floor at -2, and the width of 40 is
  // what the resize at the end changes to 60. The SVG and the last two arguments of the load
  // repeat the 40 by 30 size.
  const std::string design =
      R"({"version":1,"pattern":"scallop","width":40,"height":30,"depth":2,"scale":12,"distortion":0.65,)"
      R"("direction":0,"seed":1,"border":3,"parameters":{}})";
  std::optional<DesignImportResult> loaded;
  coordinator
      ->loadGeneratedDesign("relief.svg", "<svg width='40mm' height='30mm'><rect width='40' height='30'/></svg>",
                            testing::reliefHint(design), "studio", std::nullopt, 40.0, 30.0)
      .then([&](DesignImportResult r) { loaded = r; });
  ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
  DocumentController& doc = coordinator->document();
  ASSERT_TRUE(doc.isRelief());
  // The test has not chosen a tool, so the ball nose has to come from loading the relief.
  ASSERT_EQ(doc.settings().tool.toolType, ToolType::ballNose);

  // The result of the run that just ended, checked against the document.
  auto published = [&]() -> const GenerationResult* {
    // Used for both ways a run ends here, by `generate` and by an applied correction. The pointer
    // it returns does not own the result, so the test finishes with each one before it starts the
    // next run.
    const auto& error = coordinator->activity().errorMessage();
    EXPECT_FALSE(error) << *error;
    const auto& result = coordinator->generation().result();
    EXPECT_TRUE(result);
    // The EXPECTs above only record a failure, so this return is what keeps the lines below from
    // dereferencing a missing result.
    if (error || !result) return nullptr;
    // Equal settings and an equal revision show that the result belongs to the document as it is
    // now and was not left by an earlier run.
    EXPECT_EQ(result->settings, doc.settings());
    EXPECT_EQ(result->generationRevision, doc.generationRevision());
    EXPECT_FALSE(result->gcode->empty());
    EXPECT_GT(result->metrics.totalCutLength, 0);
    // Starts at 0, so a toolpath that stays at or above the surface leaves 0 and fails the first
    // check. A relief of depth 2 passes with a lowest point from -2 up to, but not including, -1:
    // it cuts more than half the depth and does not go through the floor.
    double deepest = 0;
    for (const Move& m : result->toolpath->moves) deepest = std::min(deepest, m.z);
    EXPECT_LT(deepest, -1.0);
    EXPECT_GE(deepest, -2 - 1e-9);
    EXPECT_TRUE(coordinator->simulation().session());
    return &*result;
  };
  auto generate = [&]() -> const GenerationResult* {
    // The flag says only that the task is over, as it also ends when a run is held back. Whether
    // it succeeded is left to `published`.
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    EXPECT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
    return published();
  };

  const GenerationResult* one = generate();
  ASSERT_TRUE(one);
  // With one tool the list of operations stays empty, and the whole program is the result's own
  // G-code.
  EXPECT_TRUE(one->operationList().empty());
  EXPECT_EQ(coordinator->generation().gcode(), *one->gcode);
  const auto played = playToTheEnd(coordinator->simulation(), *clock);
  ASSERT_TRUE(played);
  EXPECT_GT(played->frame.removedVolume, 0);
  // Accepts 1.5 to 2.5 for the design depth of 2.
  EXPECT_NEAR(played->frame.maxCutDepth, 2, 0.5);

  doc.setSeparateReliefFinishing(true);
  ASSERT_TRUE(doc.reliefMachining()->finishing);
  // The finishing tool has to be there as soon as the switch is set, with nothing still pending,
  // because the next lines read its values.
  ASSERT_FALSE(doc.hasPendingReliefFinishing());
  // A finishing stepover beyond the finisher's tip is held by the preflight;
  // its remedy, taken as suggested, clears the issue and the run goes on.
  const double tip = doc.reliefMachining()->finishing->value("tip_radius");
  // With a tip radius near zero the doubled stepover below would be near zero too, and the case
  // would no longer test a stepover that is too large.
  ASSERT_GT(tip, 0.1);
  // With a tip radius of 0.5, for example, the stepover becomes 1.0. The suggestion then has to
  // bring it back to exactly 0.5, which is compared further down without a tolerance.
  doc.updateReliefFinishing("stepover", 2 * tip);
  // The task ends even though the preflight stops the run, so waiting for it is enough. The
  // correction, not the end of the task, shows that the run was held.
  bool held = false;
  coordinator->generateToolpathAndGCode().then([&] { held = true; });
  ASSERT_TRUE(spinUntil([&] { return held; }, [&] { clock->advance(10); }));
  // Taken as a copy, since it is handed back to the coordinator below while the activity state it
  // came from can change.
  const auto correction = coordinator->activity().correction();
  ASSERT_TRUE(correction);
  ASSERT_EQ(correction->issues.size(), 1u) << correction->message();
  EXPECT_EQ(correction->issues[0].code, IssueCode::invalidStepover);
  std::vector<CorrectionValue> values;
  // Takes each suggestion unchanged, as a user who simply accepts them would. A field without a
  // suggestion fails the test, and exactly one value, for the finishing cutter, may come out.
  for (const CorrectionField& field : correction->fieldsFor({})) {
    ASSERT_TRUE(field.suggestedValue);
    values.push_back({field.slot, field.param, *field.suggestedValue});
  }
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].slot, CutterSlot::finishing);
  bool corrected = false;
  // Applying the correction also starts the generation again: the test makes no further call to
  // generate, yet `published` then finds a result that matches the corrected document.
  coordinator->applyGenerationCorrection(correction, values).then([&](Status) { corrected = true; });
  ASSERT_TRUE(spinUntil([&] { return corrected; }, [&] { clock->advance(10); }));
  EXPECT_EQ(doc.reliefMachining()->finishing->value("stepover"), tip);
  const GenerationResult* two = published();
  ASSERT_TRUE(two);
  const auto& ops = two->operationList();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].name, "01 Roughing");
  EXPECT_EQ(ops[1].name, "02 Finishing");
  // Roughing keeps the document's own tool; the added one is used for the second operation only.
  EXPECT_EQ(ops[0].settings.tool.name, doc.settings().tool.name);
  // `rfind` with position 0 can match only at the start, so a result of 0 means that the name
  // begins with this text.
  EXPECT_EQ(ops[1].settings.tool.name.rfind("Finishing ", 0), 0u) << ops[1].settings.tool.name;
  // The result's toolpath has to be the two operations joined in order, roughing first, with no
  // moves added or lost between them.
  std::vector<Move> both = ops[0].toolpath.moves;
  both.insert(both.end(), ops[1].toolpath.moves.begin(), ops[1].toolpath.moves.end());
  EXPECT_EQ(two->toolpath->moves, both);
  // The two programs are not joined as the moves are: the result's G-code is the roughing program
  // alone, and each operation carries its own.
  EXPECT_EQ(*two->gcode, ops[0].gcode);
  EXPECT_EQ(two->baselineRapidLength, 0.0);
  // Each operation's spindle start-up counts in the time estimate.
  EXPECT_NEAR(two->metrics.estTimeMins - ToolpathMetrics::calculate(both, two->settings.material.safeZ, 0).estTimeMins,
              (ops[0].settings.tool.spindleDelay + ops[1].settings.tool.spindleDelay) / 60, 1e-9);
  for (const ReliefOperation& op : ops) EXPECT_FALSE(op.gcode.empty()) << op.name;
  // Counts from 0, so this is the finishing operation. The choice changes which G-code is shown,
  // not what is simulated, as the playback below confirms.
  coordinator->generation().selectOperation(1);
  EXPECT_EQ(coordinator->generation().gcode(), ops[1].gcode);
  const auto finished = playToTheEnd(coordinator->simulation(), *clock);
  ASSERT_TRUE(finished);
  EXPECT_GT(finished->frame.removedVolume, 0);
  // At the end the index equals the number of moves, one past the last. Comparing it with both
  // operations together shows that the session plays roughing and finishing in one go, although
  // only finishing is selected.
  EXPECT_EQ(finished->frame.moveIndex, both.size());

  // Only the width changes, from 40 to 60, and the height stays 30.
  GeneratorSettings wider = doc.settings();
  wider.material.width = 60;
  doc.updateSettings(wider);
  ASSERT_TRUE(doc.reliefPreviewPending());
  // The preview waits for a delay on the fake clock, so this one step makes it due. The work
  // itself still needs real passes of the event loop, hence the wait that follows.
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs);
  ASSERT_TRUE(spinUntil([&] { return !doc.reliefPreviewPending(); }, [&] { clock->advance(1); }));
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  ASSERT_TRUE(doc.reliefPreview());
  // A panel of 60 by 30 is wider than it is tall, so its grid has more columns than rows. That the
  // new width was used is shown by the reach of the toolpath below.
  EXPECT_GT(doc.reliefPreview()->columns, doc.reliefPreview()->rows);
  const GenerationResult* resized = generate();
  ASSERT_TRUE(resized);
  double widest = 0;
  for (const Move& m : resized->toolpath->moves) widest = std::max(widest, m.x);
  // A toolpath for the old width of 40 would stay below 50, and one for the new width may not pass
  // 60.
  EXPECT_GT(widest, 50);
  EXPECT_LE(widest, 60 + 1e-9);
  coordinator->dispose();
}

// A new relief job at the defaults the document sets up, on the default
// 150 mm scallop panel: one tool, then with the separate finishing tool the
// sidebar adds, each with either finishing strategy, through preflight and
// the real engine, generates without a correction. The finisher it adds has
// no chip-load warning at its own feeds and passes the reach overlay's
// analysis, and the roughing rows lie the stepover the sidebar shows apart.
TEST_F(RealPipeline, DefaultReliefJobsGenerateInEitherStrategy) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  coordinator->setProjectRestoreServices(applicationRestoreServices(nullptr));
  const std::string design =
      R"({"version":1,"pattern":"scallop","width":150,"height":150,"depth":3,"scale":30,"distortion":0.65,)"
      R"("direction":0,"seed":1,"border":8,"parameters":{}})";
  std::optional<DesignImportResult> loaded;
  coordinator
      ->loadGeneratedDesign("relief.svg", "<svg width='150mm' height='150mm'><rect width='150' height='150'/></svg>",
                            testing::reliefHint(design), "studio", std::nullopt, 150.0, 150.0)
      .then([&](DesignImportResult r) { loaded = r; });
  ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
  DocumentController& doc = coordinator->document();
  ASSERT_TRUE(doc.isRelief());

  auto generate = [&](const char* what) -> const GenerationResult* {
    // Adds the name of the variant to each failure below, since the same lines run four times.
    SCOPED_TRACE(what);
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    EXPECT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
    const auto& correction = coordinator->activity().correction();
    // A held run leaves a correction and not an error message, so both are checked before the
    // result is read.
    EXPECT_FALSE(correction) << correction->message();
    const auto& error = coordinator->activity().errorMessage();
    EXPECT_FALSE(error) << *error;
    const auto& result = coordinator->generation().result();
    EXPECT_TRUE(result);
    if (correction || error || !result) return nullptr;
    // The result of an earlier round can still be in place, and the revision tells a new one from
    // it.
    EXPECT_EQ(result->generationRevision, doc.generationRevision());
    EXPECT_FALSE(result->gcode->empty());
    return &*result;
  };

  for (const ReliefStrategy strategy : {ReliefStrategy::parallel, ReliefStrategy::pattern}) {
    SCOPED_TRACE(strategy == ReliefStrategy::parallel ? "parallel" : "pattern");
    // The second round inherits the finishing tool from the first, so it is switched off again
    // before the one-tool run.
    doc.setSeparateReliefFinishing(false);
    doc.updateReliefStrategy(strategy);
    ASSERT_EQ((*doc.reliefSurface())->machining().strategy, strategy);
    ASSERT_TRUE(generate("one tool"));

    doc.setSeparateReliefFinishing(true);
    ASSERT_TRUE(doc.reliefMachining()->finishing);
    const GenerationResult* two = generate("two tools");
    ASSERT_TRUE(two);
    const auto& ops = two->operationList();
    ASSERT_EQ(ops.size(), 2u);

    // Roughing rasters along X at the pass angle 0: the gaps between its rows.
    std::vector<double> rows;
    const std::vector<Move>& roughing = ops[0].toolpath.moves;
    // Starts at 1 because a cut runs from the previous move's end point to this one's.
    for (std::size_t n = 1; n < roughing.size(); ++n) {
      const Move& a = roughing[n - 1];
      const Move& b = roughing[n];
      // Keeps feed moves that hold Y and travel more than 1 in X. From (5, 10) to (40, 10) gives a
      // row at 10; the step from (40, 10) to (40, 12) changes Y and is left out, as are rapids and
      // very short pieces.
      if (!b.is_rapid() && std::fabs(b.y - a.y) < 1e-9 && std::fabs(b.x - a.x) > 1) rows.push_back(b.y);
    }
    // One row can consist of many moves, and `unique` drops only neighbours, so equal values have
    // to be brought together first. 10, 12 and 10.0000001 become the two rows 10 and 12.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end(), [](double a, double b) { return b - a < 1e-6; }), rows.end());
    // Also ensures that there are gaps to take a median of; with fewer than two rows the list
    // would be empty.
    ASSERT_GT(rows.size(), 10u);
    std::vector<double> gaps;
    for (std::size_t n = 1; n < rows.size(); ++n) gaps.push_back(rows[n] - rows[n - 1]);
    // Puts the median gap in the middle without a full sort: 12 rows give 11 gaps, and index 5 has
    // five on either side. A median is not swayed by a few odd gaps, such as a narrow last row.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double shown = doc.settings().pocketStepover;
    EXPECT_EQ(doc.settings().tool.stepover, shown) << "the sidebar's stepover is the roughing stepover";
    // Together with the next line this allows rows slightly closer than the stepover but not wider
    // apart: for a stepover of 2, a median gap from 1.8 to 2.
    EXPECT_LE(gaps[gaps.size() / 2], shown + 1e-9);
    EXPECT_GE(gaps[gaps.size() / 2], 0.9 * shown);
  }

  // The finisher as the finishing tool's card checks it, and the reach
  // overlay's analysis of the definition as it stands.
  const ToolSetup setup = doc.toolSetup("finishing");
  const Tool finisher = sidebar::FinishingToolModel(&doc).tool();
  const ToolValidation check = ToolValidation::check(finisher, setup.flutes);
  for (const std::string& warning : check.warnings) {
    // Only chip-load warnings count as a failure here; others are let through. Errors of any kind
    // are ruled out after the loop.
    EXPECT_EQ(warning.find("chipload"), std::string::npos) << warning;
  }
  EXPECT_TRUE(check.errors.empty());
  const auto surface = doc.reliefSurface();
  // Two levels are tested, the outer value and the surface inside it, because the next line goes
  // through both.
  ASSERT_TRUE(surface && *surface);
  // The tool passed in is the document's roughing tool, yet the analysis has to report the
  // finisher's diameter. This shows that it takes the finishing tool from the relief definition.
  const EngineResult<ReliefReach> reach = analyzeReliefReach((*surface)->text(), doc.settings().tool);
  ASSERT_TRUE(reach.ok()) << reach.text();
  EXPECT_EQ(reach->tool.diameter, finisher.diameter);
  coordinator->dispose();
}

TEST_F(RealPipeline, RealProgramKeepsItsSetupAndSimulates) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // An empty optional means that the import is still running, and false means that it ended
  // without opening the file.
  std::optional<bool> opened;
  coordinator->importGcode(ImportedGcode{"jsdc.gcode", readData("cncjs-jsdc.gcode"), std::nullopt, {}, true})
      .then([&](bool ok) { opened = ok; });
  ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_TRUE(*opened) << coordinator->activity().errorMessage().value_or("");
  const std::optional<ImportedProgram>& program = coordinator->document().importedProgram();
  ASSERT_TRUE(program);
  // The stock has to be at least as wide as the program's furthest X, or the cuts would run off
  // it.
  EXPECT_GE(coordinator->document().settings().material.width, program->maxExtent.x);
  // Either verdict on the file is accepted. What has to hold is the link between them: a valid
  // program has a simulation session and an invalid one has none.
  if (program->valid) {
    EXPECT_TRUE(coordinator->simulation().session());
  } else {
    EXPECT_FALSE(coordinator->simulation().session());
  }
  coordinator->dispose();
}

TEST_F(RealPipeline, AProgramStoppedBeforeAnyMotionSaysWhereAndWhy) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  std::optional<bool> opened;
  coordinator->importGcode(ImportedGcode{"tool.nc", "G21 G90\nT1 M6\nG0 X10 Y10\n", std::nullopt, {}, true})
      .then([&](bool ok) { opened = ok; });
  ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, [&] { clock->advance(1); }));
  // Opening succeeds although the program cannot be run: the text is kept in the document and
  // marked as not valid, so the user can still see it and the reason.
  ASSERT_TRUE(*opened) << coordinator->activity().errorMessage().value_or("");
  const std::optional<ImportedProgram>& program = coordinator->document().importedProgram();
  ASSERT_TRUE(program);
  EXPECT_FALSE(program->valid);
  // M6 on the same line is missing from the supported words as well. The message names T1 because
  // the first unsupported word is the one reported.
  EXPECT_EQ(programStopText(*program),
            "Line 2: Unsupported word T1. Carvolane reads only G0 to G4, G17, G20, G21, G40, G49, G54, G80, G90, "
            "G91, G94, M2 to M5, M7 to M9 and M30, with the words F, I, J, N, O, P, R, S, X, Y and Z.");
  coordinator->dispose();
}

TEST_F(RealPipeline, ZeroLengthEntitiesAreCountedAndTheRectangleImports) {
  const std::string file = readData("zero_length.dxf");
  const Bytes bytes(file.begin(), file.end());
  const EngineResult<DxfInfo> info = inspectDxf(bytes);
  ASSERT_TRUE(info) << info.text();
  EXPECT_EQ(info->unitScale, 1.0);
  // The whole list is compared, so layer, kind, count and order all have to match: six skipped
  // entities in four entries.
  EXPECT_EQ(info->skipped, (std::vector<DxfSkipCount>{{"Inside", DxfSkipped::zeroLengthLine, 3},
                                                      {"Inside", DxfSkipped::zeroLengthArc, 1},
                                                      {"Inside", DxfSkipped::zeroLengthCircle, 1},
                                                      {"Inside", DxfSkipped::zeroLengthPolyline, 1}}));

  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  bool ended = false;
  coordinator->importDxf("logo.dxf", bytes, {"Inside"}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  ASSERT_TRUE(coordinator->document().geometry());
  // The six zero-length entities add no path, so only the rectangle is left.
  EXPECT_EQ(coordinator->document().geometry()->paths.size(), 1u);

  // Reset before it is used again; otherwise the next wait would return at once and the old state
  // would be checked.
  ended = false;
  coordinator->importDxf("logo.dxf", bytes, {"Inside", "Notes"}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  const std::string shown = coordinator->activity().errorMessage().value_or("");
  // Compares only the beginning, which ends before the handle's value.
  EXPECT_EQ(shown.rfind("Failed to import DXF: Unsupported DXF entity TEXT on layer 'Notes' (handle ", 0), 0u) << shown;
  coordinator->dispose();
}

TEST_F(RealPipeline, MegabyteCommentLineOpensWithoutHarm) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // The comment holds 1,048,576 opening brackets, and an opening bracket itself begins a comment
  // in G-code. The ordinary lines after it give the reader something to go on with.
  const std::string program = "; " + std::string(1 << 20, '(') + "\nG21\nG1 X10 Y5 Z-1 F300\nG0 Z5\n";
  std::optional<bool> opened;
  coordinator->importGcode(ImportedGcode{"huge.nc", program, std::nullopt, {}, true}).then([&](bool ok) {
    opened = ok;
  });
  ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, [&] { clock->advance(1); }));
  // Both outcomes are allowed, as long as the program is opened or refused with the usual message.
  // A crash or a hang is what fails the test.
  if (*opened) {
    EXPECT_TRUE(coordinator->document().importedGcode());
  } else {
    EXPECT_EQ(coordinator->activity().errorMessage().value_or("").rfind("Unable to open G-code: ", 0), 0u);
  }
  coordinator->dispose();
}

TEST_F(RealPipeline, BinaryDxfBecomesTheDocumentsSvgDesign) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  const std::string file = readData("ezdxf-data-bin_dxf_r12.dxf");
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  bool ended = false;
  coordinator->importDxf("bin_dxf_r12.dxf", bytes, {"0"}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  EXPECT_EQ(coordinator->document().svgFilename(), "bin_dxf_r12.dxf");
  ASSERT_TRUE(coordinator->document().svgContent());
  ASSERT_TRUE(coordinator->document().geometry());
  EXPECT_EQ(coordinator->document().geometry()->paths.size(), 3u);
  // Kept so that the refused import below can be shown to leave the document's geometry as it was.
  const auto geometry = coordinator->document().geometry();

  ended = false;
  coordinator->importDxf("bin_dxf_r12.dxf", bytes, {}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  const std::string shown = coordinator->activity().errorMessage().value_or("");
  EXPECT_EQ(shown.rfind("Failed to import DXF: Select at least one DXF layer", 0), 0u) << shown;
  EXPECT_EQ(coordinator->document().geometry(), geometry);
  // The loading display has to be taken down on the failure path too.
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  coordinator->dispose();
}

// Generate and cut-depth changes at random moments with the real timers; every
// publication must belong to the document as it stands when it arrives.
TEST_F(RealPipeline, RandomGenerateAndDepthChangesNeverPublishAStaleResult) {
  // A fixed seed repeats the same actions and pauses. The timing of the workers still differs from
  // run to run.
  constexpr unsigned kSeed = 20261215;
  std::mt19937 random(kSeed);
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), machine::systemMachineClock());
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("cncjs-jsdc.svg", readData("cncjs-jsdc.svg")).then([&](DesignImportResult r) {
    imported = r;
  });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success);
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  coordinator->updateSettings(settings);

  int published = 0;
  // The address of the toolpath tells one publication from the next. The notifiers also fire for
  // other changes, and without this mark the same result would be counted again.
  const void* seen = nullptr;
  auto check = [&] {
    const auto& result = coordinator->generation().result();
    if (result && result->toolpath.get() != seen) {
      seen = result->toolpath.get();
      ++published;
      EXPECT_EQ(result->generationRevision, coordinator->document().generationRevision());
      EXPECT_EQ(result->settings, coordinator->document().settings());
      EXPECT_TRUE(coordinator->simulation().session());
    }
    // Other messages are tolerated; only a failed generation breaks the rule.
    const auto& error = coordinator->activity().errorMessage();
    EXPECT_TRUE(!error || error->rfind("Generation failed: ", 0) != 0) << *error;
  };
  // Connected without a context object, so the check runs directly inside the signal and sees the
  // state at the moment of publication. Both connections copy the lambda, but the copies share the
  // counters because it captures by reference.
  QObject::connect(&coordinator->generation(), &BatchedChangeNotifier::changed, check);
  QObject::connect(&coordinator->simulation(), &BatchedChangeNotifier::changed, check);

  std::uniform_int_distribution<int> pause(0, 450);
  // Both ends are included, so 0, 1 and 2 are equally likely: about one round in three changes the
  // depth and the others generate.
  std::uniform_int_distribution<int> action(0, 2);
  int lastRun = 0, finished = 0;
  for (int round = 0; round < 50; ++round) {
    if (action(random) == 0) {
      GeneratorSettings s = coordinator->document().settings();
      // Cycles through five depths from 0.5 to 1.5; round 7, for example, gives 0.5 + 0.25 * 2 =
      // 1.0.
      s.engraveDepth = 0.5 + 0.25 * (round % 5);
      coordinator->document().updateSettings(s);
    } else {
      const int run = ++lastRun;
      // `run` is captured by value because it ends with this round. Runs may finish out of order,
      // and the maximum keeps a late older one from lowering the count.
      coordinator->generateToolpathAndGCode().then([&, run] { finished = std::max(finished, run); });
    }
    QElapsedTimer wait;
    wait.start();
    const int ms = pause(random);
    // The pause keeps the event loop turning, so results and timers can arrive between actions and
    // not only at the end.
    spinUntil([&] { return wait.elapsed() >= ms; });
  }
  // Nothing changes the document after this run, so its result has to be published. It has the
  // highest number, so an older run that ends later cannot move `finished` away from it.
  const int last = ++lastRun;
  coordinator->generateToolpathAndGCode().then([&] { finished = last; });
  ASSERT_TRUE(spinUntil([&] { return finished == last; }));
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result) << "seed " << kSeed;
  EXPECT_EQ(result->settings, coordinator->document().settings());
  // How many runs are overtaken depends on timing, so only the last one can be counted on.
  EXPECT_GE(published, 1);
  coordinator->dispose();
}

}  // namespace
}  // namespace carvolane::app
