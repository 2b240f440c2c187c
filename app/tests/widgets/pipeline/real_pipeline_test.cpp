// The pipeline against the real engine library, its worker pools and, for
// the race, the real timers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document/relief_support.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/projects/project_restore.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_calls.hpp"
#include "ground/bindings/engine_carrier.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "services/gcode_import.hpp"
#include "support/engine_ready.hpp"
#include "support/pipeline_steps.hpp"
#include "support/spin_until.hpp"
#include "support/test_data.hpp"
#include "support/work_bounds.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/gcode_viewer/gcode_listing.hpp"
#include "widgets/pipeline/studio_relief.hpp"
#include "widgets/sidebar/dxf_import_dialog.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app {
namespace {

using testing::readData;
using testing::spinUntil;

// Plays the session to its end on the fast clock and returns the last frame.
std::shared_ptr<const SimulationUpdate> playToTheEnd(SimulationController& sim,
                                                     machine::testing::FakeMachineClock& clock) {
  // The test drives the fake clock, so the session moves on only as the waits below advance it. A
  // very high speed lets a modest number of 16 ms advances cover a whole program.
  sim.setSimSpeed(1e6);
  sim.togglePlayback();
  // Two waits in order: playback has to reach the end, stop and finish rebuilding, and then the
  // published frame has to catch up with the total duration. The && skips the second wait if the
  // first gave up, so a stuck playback costs one timeout and not two. The 1e-9 absorbs rounding in
  // the frame's time.
  const bool ended =
      spinUntil([&] { return sim.simProgress() >= 1 && !sim.isPlaying() && !sim.isRebuildingSession(); },
                [&] { clock.advance(16); }) &&
      spinUntil([&] { return sim.currentUpdate() && sim.currentUpdate()->frame.time >= sim.totalDuration() - 1e-9; },
                [&] { clock.advance(16); });
  // EXPECT and not ASSERT, because gtest's fatal macros return without a value and this function
  // returns a frame. The failure is recorded here, and the null result lets the caller stop with
  // its own ASSERT_TRUE.
  EXPECT_TRUE(ended);
  return ended ? sim.currentUpdate() : nullptr;
}

// Fixture of the engine tests. Each test gets a fresh temporary directory and studio, while
// coordinators and clocks are built inside the tests, so that a test can hold several, one after
// the other.
class RealPipeline : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to call an engine
  // that did not come up.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing::ensureEngine()); }
  // Has to stay declared before the studio: members are built in declaration order, and the
  // studio's lambda takes its path from this directory when it is created. In the reverse
  // destruction order the studio goes first and the directory is removed after it.
  QTemporaryDir dir;
  // The studio the shell hands the restore; these jobs restore no sheets.
  StudioController studio{
      [path = dir.filePath("studio.ini")] { return std::make_unique<QSettings>(path, QSettings::IniFormat); }};
};

// The shortest full path through the pipeline: import an SVG, change settings, generate, then play
// the session out. Each stage is asserted before the next, so a failure names the stage that
// broke.
TEST_F(RealPipeline, ImportGeneratePocketAndPlayToTheEnd) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // The coordinator was given the fake clock, so whatever it times stands still until this
  // callback advances it. The helper reports through fatal assertions, which would leave just the
  // helper; the wrapping macro makes them end the test too.
  ASSERT_NO_FATAL_FAILURE(
      testing::importDesign(*coordinator, "cncjs-jsdc.svg", readData("cncjs-jsdc.svg"), [&] { clock->advance(1); }));

  // This is a copy. The edits below reach the document when the whole set goes back through
  // updateSettings, and they have to be there before generateJob starts its run.
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  settings.engraveDepth = 1.0;
  coordinator->updateSettings(settings);
  ASSERT_NO_FATAL_FAILURE(testing::generateJob(*coordinator, [&] { clock->advance(10); }));
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->gcode->empty());
  EXPECT_GT(result->metrics.totalCutLength, 0);

  SimulationController& sim = coordinator->simulation();
  ASSERT_TRUE(sim.session());
  // The same two-stage wait as in playToTheEnd, written out here with fatal assertions.
  sim.setSimSpeed(1e6);
  sim.togglePlayback();
  ASSERT_TRUE(spinUntil([&] { return sim.simProgress() >= 1 && !sim.isPlaying() && !sim.isRebuildingSession(); },
                        [&] { clock->advance(16); }));
  // The last tick may still be fetching; the final frame follows it.
  ASSERT_TRUE(
      spinUntil([&] { return sim.currentUpdate() && sim.currentUpdate()->frame.time >= sim.totalDuration() - 1e-9; },
                [&] { clock->advance(16); }));
  // A positive volume shows that playback really cut the stock. Reaching the final time alone
  // would not show it, as building a session only times the program.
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
  coordinator->setProjectRestoreServices(applicationRestoreServices(studio, coordinator->engine()));
  // The 40 and 30 are given again at the handover and have to match it. The depth checks below
  // count on this design cutting deeper than 1 mm but not past 2 mm.
  const std::string design = testing::scallopDesign(40, 30, 2, 12, 3);
  std::optional<DesignImportResult> loaded;
  testing::handOverStudioRelief(*coordinator, design, 40, 30, loaded);
  ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
  DocumentController& doc = coordinator->document();
  ASSERT_TRUE(doc.relief().isRelief());
  ASSERT_EQ(doc.settings().tool.toolType, ToolType::ballNose);

  // The result of the run that just ended, checked against the document.
  auto published = [&]() -> const GenerationResult* {
    const auto& error = coordinator->activity().errorMessage();
    EXPECT_FALSE(error) << *error;
    const auto& result = coordinator->generation().result();
    EXPECT_TRUE(result);
    // The EXPECTs above record a failure but let the code run on, so this return keeps the lines
    // below from dereferencing an empty result. Callers assert on the pointer.
    if (error || !result) return nullptr;
    // Settings and revision are both compared with the live document, so a result made for an
    // earlier state of it fails here even if its toolpath looks right.
    EXPECT_EQ(result->settings, doc.settings());
    EXPECT_EQ(result->generationRevision, doc.generationRevision());
    EXPECT_FALSE(result->gcode->empty());
    EXPECT_GT(result->metrics.totalCutLength, 0);
    // Starts at 0, the top of the stock, so a toolpath that never goes below the surface leaves it
    // at 0 and fails the first check. A lowest move at z = -1.9 passes both: it is below -1 and
    // not below -2.
    double deepest = 0;
    for (const Move& m : result->toolpath->moves) deepest = std::min(deepest, m.z);
    EXPECT_LT(deepest, -1.0);
    EXPECT_GE(deepest, -2 - 1e-9);
    EXPECT_TRUE(coordinator->simulation().session());
    // The pointer refers to the generation's own result, not to a copy. The test therefore
    // finishes reading one result before it starts the run that replaces it.
    return &*result;
  };
  // Starts a run and turns its completion into a plain wait: the callback sets the flag while
  // spinUntil advances the clock by 10 per turn. Completion alone says nothing about success,
  // which is why published() then looks at the error and the result.
  auto generate = [&]() -> const GenerationResult* {
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    EXPECT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
    return published();
  };

  const GenerationResult* one = generate();
  ASSERT_TRUE(one);
  // With one tool the result carries no separate operations, and the program shown is the result's
  // own. After the finishing tool is added, the program shown follows the selected operation
  // instead.
  EXPECT_TRUE(one->operationList().empty());
  EXPECT_EQ(coordinator->generation().gcode(), *one->gcode);
  const auto played = playToTheEnd(coordinator->simulation(), *clock);
  ASSERT_TRUE(played);
  EXPECT_GT(played->frame.removedVolume, 0);
  // The relief is 2 mm deep, and the tolerance accepts a simulated depth from 1.5 to 2.5 mm.
  EXPECT_NEAR(played->frame.maxCutDepth, 2, 0.5);

  doc.relief().setSeparateReliefFinishing(true);
  ASSERT_TRUE(doc.relief().reliefMachining()->finishing);
  // Nothing may still be pending at this point, because the next steps read the finisher's tip
  // radius and then change its stepover.
  ASSERT_FALSE(doc.relief().hasPendingReliefFinishing());
  // A finishing stepover beyond the finisher's tip is held by the preflight;
  // its remedy, taken as suggested, clears the issue and the run goes on.
  const double tip = doc.relief().reliefMachining()->finishing->value("tip_radius");
  ASSERT_GT(tip, 0.1);
  // Twice the tip radius is just an example of a stepover that is too wide. With a tip of 0.5 the
  // document asks for 1.0, the preflight suggests 0.5, and the check after the correction expects
  // exactly that 0.5 in the finishing setup.
  doc.relief().updateReliefFinishing("stepover", 2 * tip);
  // A run held by the preflight completes its promise as well, so this flag says that the run is
  // over, not that it worked. The reason is read from the activity's correction.
  bool held = false;
  coordinator->generateToolpathAndGCode().then([&] { held = true; });
  ASSERT_TRUE(spinUntil([&] { return held; }, [&] { clock->advance(10); }));
  const auto correction = coordinator->activity().correction();
  ASSERT_TRUE(correction);
  ASSERT_EQ(correction->issues.size(), 1u) << correction->message();
  EXPECT_EQ(correction->issues[0].code, IssueCode::invalidStepover);
  // Builds the answer a user would give by accepting each suggestion. Slot and parameter travel
  // with the value, since the roughing and finishing cutters can have parameters of the same name.
  std::vector<CorrectionValue> values;
  for (const CorrectionField& field : correction->fieldsFor({})) {
    ASSERT_TRUE(field.suggestedValue);
    values.push_back({field.slot, field.param, *field.suggestedValue});
  }
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].slot, CutterSlot::finishing);
  bool corrected = false;
  // Applying the correction also runs the generation again. That is why published() can read a new
  // result right after this wait without another generate().
  coordinator->applyGenerationCorrection(correction, values).then([&](const Status&) { corrected = true; });
  ASSERT_TRUE(spinUntil([&] { return corrected; }, [&] { clock->advance(10); }));
  // Exact equality is intended: the suggested value is stored as it was given, with no arithmetic
  // in between.
  EXPECT_EQ(doc.relief().reliefMachining()->finishing->value("stepover"), tip);
  const GenerationResult* two = published();
  ASSERT_TRUE(two);
  const auto& ops = two->operationList();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].name, "01 Roughing");
  EXPECT_EQ(ops[1].name, "02 Finishing");
  EXPECT_EQ(ops[0].settings.tool.name, doc.settings().tool.name);
  EXPECT_EQ(ops[1].settings.tool.name.rfind("Finishing ", 0), 0u) << ops[1].settings.tool.name;
  // The result's toolpath has to be the roughing moves followed directly by the finishing moves,
  // with nothing added, lost or reordered. The same list serves below for the time estimate and
  // for the simulation's final move index.
  std::vector<Move> both = ops[0].toolpath.moves;
  both.insert(both.end(), ops[1].toolpath.moves.begin(), ops[1].toolpath.moves.end());
  EXPECT_EQ(two->toolpath->moves, both);
  // The G-code is kept per operation, unlike the joined toolpath: the result's own program is the
  // roughing one, and the finishing program is reached by selecting its operation.
  EXPECT_EQ(*two->gcode, ops[0].gcode);
  EXPECT_EQ(two->baselineRapidLength, 0.0);
  // Each operation's spindle start-up counts in the time estimate.
  EXPECT_NEAR(two->metrics.estTimeMins - ToolpathMetrics::calculate(both, two->settings.material.safeZ, 0).estTimeMins,
              (ops[0].settings.tool.spindleDelay + ops[1].settings.tool.spindleDelay) / 60, 1e-9);
  for (const ReliefOperation& op : ops) EXPECT_FALSE(op.gcode.empty()) << op.name;
  // Operations count from zero, so 1 selects the finishing program that the next line compares.
  coordinator->generation().selectOperation(1);
  EXPECT_EQ(coordinator->generation().gcode(), ops[1].gcode);
  const auto finished = playToTheEnd(coordinator->simulation(), *clock);
  ASSERT_TRUE(finished);
  EXPECT_GT(finished->frame.removedVolume, 0);
  // The selection changes the program shown, not what is simulated. Playback still ends at the
  // move count of both operations together, so roughing is cut before finishing.
  EXPECT_EQ(finished->frame.moveIndex, both.size());

  GeneratorSettings wider = doc.settings();
  // Only the width changes, from 40 to 60, which is enough to put the relief preview out of date.
  wider.material.width = 60;
  doc.updateSettings(wider);
  ASSERT_TRUE(doc.relief().reliefPreviewPending());
  // The preview is rebuilt after a delay on the fake clock, so a single advance by that delay sets
  // it off. The rebuilding itself takes real time in the engine, which the wait below covers.
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs);
  ASSERT_TRUE(spinUntil([&] { return !doc.relief().reliefPreviewPending(); }, [&] { clock->advance(1); }));
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  ASSERT_TRUE(doc.relief().reliefPreview());
  EXPECT_GT(doc.relief().reliefPreview()->columns, doc.relief().reliefPreview()->rows);
  const GenerationResult* resized = generate();
  ASSERT_TRUE(resized);
  // Finds the furthest x of the new toolpath. A value above 50 cannot come from the old 40 mm
  // width, so it shows that the run used the new size, and the upper check keeps the cutter centre
  // within 60.
  double widest = 0;
  for (const Move& m : resized->toolpath->moves) widest = std::max(widest, m.x);
  EXPECT_GT(widest, 50);
  EXPECT_LE(widest, 60 + 1e-9);
  coordinator->dispose();
}

// Each figure has one definition: the strip over a generated job, the
// console over its moves and the strip over the exported program opened
// again give the same numbers (the program rounds coordinates to 0.0001 mm).
TEST_F(RealPipeline, AJobAndItsProgramOpenedAgainShowTheSameFigures) {
  struct Design {
    const char* name;
    std::string svg;
  };
  // The :/ prefix names a Qt resource built into the program, so this sample is the one the
  // application carries and not a file from the test data.
  QFile sample(QStringLiteral(":/assets/samples/sample_pattern.svg"));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray sampleBytes = sample.readAll();
  const Design designs[] = {{"sample_pattern.svg", std::string(sampleBytes.constData(), sampleBytes.size())},
                            {"cncjs-jsdc.svg", readData("cncjs-jsdc.svg")}};
  for (const Design& design : designs) {
    // Two designs times three profile types make six jobs. Each gets its own clock and coordinator
    // and disposes of it at the end, so no figure can carry over from the job before.
    for (ProfileType kind : {ProfileType::outside, ProfileType::inside, ProfileType::pocket}) {
      SCOPED_TRACE(std::string(design.name) + " " + std::to_string(static_cast<int>(kind)));
      auto clock = std::make_shared<machine::testing::FakeMachineClock>();
      auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
      std::optional<DesignImportResult> imported;
      coordinator->importSvg(design.name, design.svg).then([&](const DesignImportResult& r) { imported = r; });
      ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(1); }));
      ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");
      GeneratorSettings settings = coordinator->document().settings();
      settings.profileType = kind;
      // A depth of 3 mm at 1 mm per pass needs several levels, which gives the job enough lifts
      // between cuts for the count of retract hops to mean something.
      settings.engraveDepth = 3.0;
      settings.maxDepthPerPass = 1.0;
      coordinator->updateSettings(settings);
      bool ended = false;
      coordinator->generateToolpathAndGCode().then([&] { ended = true; });
      ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
      ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
      const auto& result = coordinator->generation().result();
      ASSERT_TRUE(result);

      const ToolpathStats strip = ToolpathStats::fromGeneration(coordinator->generation(), kind);
      ASSERT_GT(strip.cutDistance, 0);
      ASSERT_GT(strip.retractHops, 1);
      const ConsoleDistances console = consoleDistances(result->toolpath->moves, result->settings.material.safeZ);
      // Compared exactly, because strip and console work from the same moves in memory. The
      // reopened program is compared with a tolerance below, as its coordinates were rounded when
      // written.
      EXPECT_EQ(console.cut, strip.cutDistance);
      EXPECT_EQ(console.rapid, strip.rapidDistance);

      const EngineResult<ImportedProgram> program = interpretGcode(*result->gcode, std::nullopt);
      ASSERT_TRUE(program) << program.text();
      ASSERT_TRUE(program->valid);
      const ToolpathStats reopened = ToolpathStats::fromImportedProgram(*program);
      // Each motion can add a rounding error of its own, so the allowance grows with their number:
      // a program of 2,000 motions may differ by 0.2 mm.
      const double rounding = 1e-4 * static_cast<double>(program->motions.size());
      EXPECT_NEAR(reopened.cutDistance, strip.cutDistance, rounding);
      EXPECT_NEAR(reopened.rapidDistance, strip.rapidDistance, rounding);
      // A count is not blurred by rounded coordinates, so it has to match exactly even after the
      // trip through text.
      EXPECT_EQ(reopened.retractHops, strip.retractHops);
      EXPECT_NEAR(reopened.estimatedMinutes, strip.estimatedMinutes, 1e-3 / 60);  // the dwell's 0.01 s
      coordinator->dispose();
    }
  }
}

// A part with a line drawn inside it, cut with leads: the line is entered by
// a ramp, and the job's notes say so over the line's box, through the
// engine's reply, into the result and the strip's notes figure.
TEST_F(RealPipeline, AnOpenPathsLeftOutLeadReachesTheJobsNotes) {
  // The inner line runs from x 40 to 60, so it is 20 mm long as drawn and lies midway between the
  // rectangle's edges at y 20 and 60. The check for a box longer than 20 relies on the import
  // enlarging the drawing to fit the stock.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"80mm\" viewBox=\"0 0 100 80\">"
      "<rect x=\"20\" y=\"20\" width=\"60\" height=\"40\" fill=\"none\" stroke=\"black\"/>"
      "<path d=\"M 40 40 L 60 40\" fill=\"none\" stroke=\"black\"/></svg>";
  // The round without leads is the control: the same drawing must then give no note, which ties
  // the note to the lead and not to the open path as such.
  for (const bool leads : {false, true}) {
    SCOPED_TRACE(leads ? "leads" : "no leads");
    auto clock = std::make_shared<machine::testing::FakeMachineClock>();
    auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
    ASSERT_NO_FATAL_FAILURE(testing::importDesign(*coordinator, "line-in-part.svg", svg, [&] { clock->advance(1); }));
    GeneratorSettings settings = coordinator->document().settings();
    settings.profileType = ProfileType::onPath;
    settings.engraveDepth = 1.0;
    settings.useLeadIn = leads;
    settings.leadInLength = 5;
    coordinator->updateSettings(settings);
    ASSERT_NO_FATAL_FAILURE(testing::generateJob(*coordinator, [&] { clock->advance(10); }));
    const auto& result = coordinator->generation().result();
    ASSERT_TRUE(result);
    const std::vector<StatFigure> figures =
        statFigures(ToolpathStats::fromGeneration(coordinator->generation(), ProfileType::onPath));
    if (!leads) {
      EXPECT_TRUE(result->notes.empty());
      // The notes figure comes last in the strip when there is one, so looking at the last caption
      // is enough to show that it is absent here.
      EXPECT_NE(figures.back().caption, "NOTES");
      coordinator->dispose();
      continue;
    }
    ASSERT_EQ(result->notes.size(), 1u);
    const JobNote& note = result->notes.front();
    EXPECT_TRUE(note.message.starts_with("Open path at ")) << note.message;
    // The box is the line as fitted to the stock: the toolpath cuts along
    // it from one end of the box to the other.
    EXPECT_GT(note.maxX - note.minX, 20);
    EXPECT_NEAR(note.maxY - note.minY, 0, 1e-6);
    // The bounds start at plus and minus infinity. If no move passes the filter they stay there
    // and fail both comparisons, so an uncut line cannot slip through.
    double from = std::numeric_limits<double>::infinity(), to = -from;
    for (const Move& m : result->toolpath->moves) {
      // Keeps just the feed moves below the surface that end at the line's own y. The rectangle's
      // horizontal edges lie at other heights and drop out, as do rapids and moves at or above z =
      // 0.
      if (m.is_rapid() || m.z >= 0 || std::fabs(m.y - note.minY) > 1e-6) continue;
      from = std::min(from, m.x);
      to = std::max(to, m.x);
    }
    EXPECT_NEAR(from, note.minX, 1e-6);
    EXPECT_NEAR(to, note.maxX, 1e-6);
    EXPECT_EQ(figures.back().caption, "NOTES");
    EXPECT_EQ(figures.back().value, "1");
    EXPECT_EQ(figures.back().description, note.message);
    coordinator->dispose();
  }
}

// A hand-made program with known lengths, arcs included: 2 mm of plunge below
// the top, a quarter circle of radius 10 (5 pi), 10 mm straight and 1 mm of
// a second plunge; the straight lifts cut nothing. Arcs are measured over the
// interpreter's chords, which keep within 0.01 mm of the arc.
TEST_F(RealPipeline, AHandMadeProgramsFiguresAreItsLengths) {
  // With I-10 J0 the arc's centre is the origin, so G3 turns a quarter circle from (10, 0) to (0,
  // 10). The plunges start at Z5: the first travels 7 mm with 2 of them below the top, the second
  // 6 mm with 1 below.
  const std::string text =
      "G21 G90 G94\n"
      "G0 Z5\n"
      "M3 S10000\n"
      "G4 P1.5\n"
      "G0 X10 Y0\n"
      "G1 Z-2 F100\n"
      "G3 X0 Y10 I-10 J0 F600\n"
      "G1 X0 Y20\n"
      "G1 Z5 F100\n"
      "G0 X30 Y20\n"
      "G0 Y30\n"
      "G1 Z-1 F100\n"
      "G0 Z5\n"
      "M5\n"
      "M30\n";
  const EngineResult<ImportedProgram> program = interpretGcode(text, std::nullopt);
  ASSERT_TRUE(program) << program.text();
  ASSERT_TRUE(program->valid);
  const double pi = 3.14159265358979323846;
  const ToolpathStats stats = ToolpathStats::fromImportedProgram(*program);
  // The sum is 2 + 15.708 + 10 + 1 = 28.708 mm. Only the part of a plunge below the top counts as
  // cutting, and the tolerance is there for the chords of the arc.
  EXPECT_NEAR(stats.cutDistance, 2 + 5 * pi + 10 + 1, 0.01);
  // The rapid distance counts travel in the plane: 10 to the first point, then 30 and 10 between
  // the cuts. The vertical G0 moves add nothing here, although the closing lift does count in the
  // time.
  EXPECT_NEAR(stats.rapidDistance, 10 + 30 + 10, 1e-9);
  EXPECT_EQ(stats.retractHops, 2);  // the two G0 in a row are one repositioning
  // Feeds at their rates, rapids at 2500 mm/min over their 3D travel, the dwell.
  const double feedMinutes = 7.0 / 100 + 5 * pi / 600 + 10.0 / 600 + 7.0 / 100 + 6.0 / 100;
  const double rapidMinutes = (10.0 + 30 + 10 + 6) / 2500;  // the closing lift included
  // Unlike the cut distance, the time takes the feed moves at full length, air included. The terms
  // are about 0.2428 min of feed, 56 / 2500 = 0.0224 of rapids and 1.5 / 60 = 0.025 of dwell,
  // together 0.2902 min. The opening G0 Z5 has no term of its own.
  EXPECT_NEAR(stats.estimatedMinutes, feedMinutes + rapidMinutes + 1.5 / 60, 1e-4);
}

// CPU time of the whole process, every thread, in seconds.
double processCpuSeconds() {
  // The process clock adds up the time of all threads, so work in the engine's pools shows even
  // while the calling thread sleeps. The cancel tests take differences of two readings; a single
  // value means little.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Rows of short cuts over a 100 x 80 stock.
Toolpath raster(int rows) {
  // The program enters the stock once, at (2, 2), and then stays at z = -1 to its last move.
  Toolpath t;
  t.moves.push_back(Move::rapid(2, 2));
  t.moves.push_back(Move::linear(2, 2, -1, 300));
  for (int row = 0; row < rows; ++row) {
    // Spreads the rows evenly from y = 2 and stays below 78: four rows lie at 2, 21, 40 and 59.
    // With zero rows the loop body never runs, so nothing is divided by zero.
    const double y = 2 + 76.0 * row / rows;
    for (int k = 1; k <= 20; ++k) {
      // Rows alternate in direction so that no return travel is needed. Even rows step from 6.8 up
      // to 98, odd rows from 93.2 down to 2, in steps of 4.8. Each row gives 20 moves, so 40,000
      // rows give the 800,000 of the test below.
      t.moves.push_back(Move::linear(row % 2 == 0 ? 2 + 4.8 * k : 98 - 4.8 * k, y, -1, 2000));
    }
  }
  return t;
}

// A session build only times the program: 800,000 moves of a cutter far
// wider than the stock, whose cutting takes half a minute or more, build at
// once (the stock is cut only as playback asks for it), with no port left
// open, and the next build works.
TEST_F(RealPipeline, ASessionBuildDoesNotWaitForTheCutAndTheNextBuildWorks) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // This coordinator serves just to supply the default settings. The copy outlives it, so it can
  // be disposed of before the simulation under test is built.
  GeneratorSettings settings = coordinator->document().settings();
  coordinator->dispose();
  settings.material.width = 100;
  settings.material.height = 80;
  settings.material.thickness = 10;
  settings.material.safeZ = 5;
  settings.tool.name = "1000 mm V-bit";
  settings.tool.toolType = ToolType::vBit;
  settings.tool.diameter = 1000;
  settings.tool.angle = 90;
  settings.tool.fluteLength.reset();
  SimulationController sim(enginePipelineBackend(), clock);
  using Outcome = EngineResult<std::optional<PreparedSimulationSession>>;
  std::optional<Outcome> outcome;
  sim.prepareSession({}, settings, raster(40000)).then([&](Outcome r) { outcome.emplace(std::move(r)); });
  // No callback advances the clock here: preparing a session has to finish on the engine's work
  // alone, without any timer of the controller.
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome) << outcome->text();
  // There are two layers to check: the result tells whether the call succeeded, and the optional
  // inside it tells whether a session came out. The duration may be read only after both.
  ASSERT_TRUE(outcome->value().has_value());
  EXPECT_GT((*outcome)->value().totalDuration, 0);
  EXPECT_EQ(PortRegistry::instance().openCount(), 0u);

  settings.tool.name = "6 mm flat";
  settings.tool.toolType = ToolType::flat;
  settings.tool.diameter = 6;
  // The settings are reused for the second cutter, so the V-bit's angle has to be cleared and a
  // flute length set, or the flat tool would keep fields of the old one.
  settings.tool.angle.reset();
  settings.tool.fluteLength = 20;
  // Emptied so that the next wait cannot be satisfied by the first build's outcome.
  outcome.reset();
  sim.prepareSession({}, settings, raster(4)).then([&](Outcome r) { outcome.emplace(std::move(r)); });
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome) << outcome->text();
  ASSERT_TRUE(outcome->value().has_value());
  EXPECT_GT((*outcome)->value().totalDuration, 0);
}

// 10,000 round parts on a 400 mm sheet, as a drawing program writes them.
std::string manyPartsSvg() {
  std::ostringstream svg;
  svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width="400mm" height="400mm" viewBox="0 0 400 400">)";
  // Centres run from 13 to 13 + 3.85 * 99 = 394.15, so with a radius of 1.2 the outermost circle
  // ends at 395.35, inside the 400 mm sheet. Neighbours are 3.85 - 2.4 = 1.45 mm apart, which
  // leaves room for the 1 mm cutter that the test sets.
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      svg << R"(<circle cx=")" << 13 + 3.85 * i << R"(" cy=")" << 13 + 3.85 * j
          << R"(" r="1.2" fill="none" stroke="black"/>)";
    }
  }
  svg << "</svg>";
  return svg.str();
}

// Cancel during the toolpath step stops the engine's generation itself: the
// outside profiles of 10,000 parts take many seconds; once cancelled the
// process goes quiet, the run ends without a result or an error, and the
// next generation works.
TEST_F(RealPipeline, CancelStopsTheEnginesToolpathGenerationAndTheNextRunWorks) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("parts.svg", manyPartsSvg()).then([&](const DesignImportResult& r) { imported = r; });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");

  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::outside;
  settings.material.width = settings.material.height = 400;
  settings.tool.diameter = 1;
  settings.engraveDepth = 1;
  coordinator->updateSettings(settings);
  bool ended = false;
  // Read just before the run starts, so the CPU time already spent on the import is not taken for
  // generation.
  const double started = processCpuSeconds();
  coordinator->generateToolpathAndGCode().then([&] { ended = true; });
  // Under way: past its first 1.5 s of CPU time.
  QElapsedTimer waiting;
  waiting.start();
  // The loop has three ways out: the run ended, enough CPU time was used, or a minute of real time
  // passed. The last keeps a run that does no work from hanging the test, and the assertions below
  // sort out which one it was.
  while (!ended && processCpuSeconds() - started < 1.5 && waiting.elapsed() < 60000) {
    clock->advance(1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double busy = processCpuSeconds() - started;
  // If the run is already over, a cancel would prove nothing, so the test stops here and shows the
  // run's error if there is one.
  ASSERT_FALSE(ended) << "the run ended before it could be cancelled: "
                      << coordinator->activity().errorMessage().value_or("no error");
  ASSERT_TRUE(coordinator->generation().isGenerating());

  coordinator->cancelGeneration();
  const double cancelled = processCpuSeconds();
  // A plain sleep on purpose. This thread then uses almost no CPU, so what the process spends
  // belongs to other threads, and since no events are handled meanwhile, the engine has to stop
  // without help from the event loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double after = processCpuSeconds() - cancelled;
  // A single thread that kept working would use about 0.5 s in this time, five times the unscaled
  // bound.
  EXPECT_LT(after, 0.1 * carvolane::app::testing::kWorkBoundScale) << "the engine kept generating";
  // The completion is delivered once events are handled again. A cancelled run still completes its
  // promise, but it leaves neither a result nor an error message.
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
  EXPECT_FALSE(coordinator->generation().isGenerating());
  EXPECT_FALSE(coordinator->generation().result());
  EXPECT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  std::printf("toolpath generation: %.3f s CPU before the cancel, %.3f s CPU in the 0.5 s after\n", busy, after);

  settings.tool.diameter = 6;
  settings.material.width = settings.material.height = 400;
  coordinator->updateSettings(settings);
  // Cleared before the second import, or the wait below would end at once on the outcome of the
  // first.
  imported.reset();
  coordinator
      ->importSvg("plate.svg",
                  R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="80mm" viewBox="0 0 100 80">)"
                  R"(<rect x="20" y="20" width="60" height="40" fill="none" stroke="black"/></svg>)")
      .then([&](const DesignImportResult& r) { imported = r; });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");
  ended = false;
  coordinator->generateToolpathAndGCode().then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
  EXPECT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  ASSERT_TRUE(coordinator->generation().result());
  EXPECT_FALSE(coordinator->generation().result()->gcode->empty());
  coordinator->dispose();
}

// A ragged outline (a traced drawing's kind) with many short edges: its
// V-carve takes the engine seconds.
std::string raggedOutlineSvg(int points) {
  std::ostringstream svg;
  svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="300mm" viewBox="0 0 300 300">)"
      << R"(<path fill="none" stroke="black" d="M)";
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    // The radius stays between 120 - 17 = 103 and 120 + 17 + 4.2 = 141.2, so around the centre
    // (150, 150) the outline fits the 300 mm sheet. The last term is a repeatable jitter: points
    // 0, 1 and 2 get 0, 0.7 and 1.4 mm. The product fits an int up to roughly 271,000 points.
    const double r = 120 + 12 * std::sin(37 * a) + 5 * std::sin(211 * a) + ((i * 7919) % 13) * 0.35;
    // The first point follows the M already written and each later one gets its own L. The Z after
    // the loop closes the outline back to the first point.
    svg << (i == 0 ? "" : " L") << 150 + r * std::cos(a) << ' ' << 150 + r * std::sin(a);
  }
  svg << R"( Z"/></svg>)";
  return svg.str();
}

// Cancel during a V-carve's run quiets the engine within 100 ms: every
// engine call the run began stops, whichever step it was in.
TEST_F(RealPipeline, CancelDuringAVCarveStopsEveryEngineCallOfTheRun) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("cat.svg", raggedOutlineSvg(1000)).then([&](const DesignImportResult& r) { imported = r; });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");

  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::vCarve;
  settings.material.width = settings.material.height = 300;
  settings.material.thickness = 19;
  settings.tool.toolType = ToolType::vBit;
  settings.tool.diameter = 12.7;
  settings.tool.angle = 90;
  settings.engraveDepth = 4;
  coordinator->updateSettings(settings);
  bool ended = false;
  const double started = processCpuSeconds();
  coordinator->generateToolpathAndGCode().then([&] { ended = true; });
  QElapsedTimer waiting;
  waiting.start();
  // Waits for 0.4 s of CPU time, so the cancel falls into a run under way, with 30 s of real time
  // as the limit.
  while (!ended && processCpuSeconds() - started < 0.4 && waiting.elapsed() < 30000) {
    clock->advance(1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double busy = processCpuSeconds() - started;
  ASSERT_FALSE(ended) << "the run ended before it could be cancelled: "
                      << coordinator->activity().errorMessage().value_or("no error");
  coordinator->cancelGeneration();
  const double cancelled = processCpuSeconds();
  // Two windows follow the cancel. Calls may wind down during the first 100 ms, which is measured
  // and printed but not judged.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double settling = processCpuSeconds() - cancelled;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Subtracting both readings leaves the second window alone. If the clock read 2.00 at the
  // cancel, 2.03 after the first sleep and 2.035 after the second, settling is 0.03 and after is
  // 0.005.
  const double after = processCpuSeconds() - cancelled - settling;
  std::printf("V-carve: %.3f s CPU before the cancel, %.3f s in the next 0.1 s, %.3f s in the 0.2 s after\n", busy,
              settling, after);
  // The window is 0.2 s long, so one thread still at work would use about ten times the unscaled
  // bound.
  EXPECT_LT(after, 0.02 * carvolane::app::testing::kWorkBoundScale) << "an engine call of the run kept working";
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
  EXPECT_FALSE(coordinator->generation().result());
  EXPECT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  coordinator->dispose();
}

// A large relief shows how far its planning got while Generate runs: the
// toolpath step's figure rises while the engine works, never past 99 %; a
// cancel during it ends the engine call at once with "The call was
// cancelled", leaves no port open, and the run publishes nothing.
TEST_F(RealPipeline, ReliefGenerationShowsAPercentageAndCancelStopsIt) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  const std::string design = testing::scallopDesign(150, 150, 3, 12, 3);
  std::optional<DesignImportResult> loaded;
  testing::handOverStudioRelief(*coordinator, design, 150, 150, loaded);
  ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
  ASSERT_TRUE(coordinator->document().relief().isRelief());
  // A finer grid than the default's 0.5 mm: seconds of planning.
  coordinator->document().relief().updateReliefMachining(ReliefMachiningParameter::resolution, 0.25);
  // The relief handed over above went through the engine as well, so the test compares with the
  // count at this point and does not assume zero.
  const std::size_t portsBefore = PortRegistry::instance().openCount();

  // The figures the toolpath step showed, in the order shown.
  std::vector<int> shown;
  const DashboardActivityController& activity = coordinator->activity();
  // Runs on each turn of the wait. It advances the clock and notes the percentage when it differs
  // from the last one noted: 3, 3, 4 is kept as 3, 4. A fall is noted too, which is what lets the
  // later check catch a figure that goes back.
  auto watch = [&] {
    clock->advance(1);
    if (activity.stepIndex() == 1 && activity.stepPercent() &&
        (shown.empty() || shown.back() != *activity.stepPercent())) {
      shown.push_back(*activity.stepPercent());
    }
  };
  bool ended = false;
  coordinator->generateToolpathAndGCode().then([&] { ended = true; });
  // The end of the run also stops the wait, so a relief that finishes too soon is reported by the
  // next assertion and not as a timeout.
  ASSERT_TRUE(spinUntil([&] { return ended || shown.size() >= 3; }, watch)) << "no figure rose during the relief";
  ASSERT_FALSE(ended) << "the relief ended before three figures were shown: "
                      << activity.errorMessage().value_or("no error");
  // No events are handled between the last look at the figure and this line, so the step's text
  // still has to show the same number.
  EXPECT_EQ(activity.stepText(1), activity.loadingSteps()[1] + " " + std::to_string(shown.back()) + " %");
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << "the figure went back";
  // Checking the last figure is enough, since the loop above requires each one to be greater than
  // the one before.
  EXPECT_LE(shown.back(), 99);

  // Read before the cancel, so the cost of the cancel call itself counts towards the bound.
  const double before = processCpuSeconds();
  coordinator->cancelGeneration();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(processCpuSeconds() - before, 0.1 * carvolane::app::testing::kWorkBoundScale) << "the engine kept planning";
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(10); }));
  EXPECT_FALSE(coordinator->generation().isGenerating());
  EXPECT_FALSE(coordinator->generation().result());
  EXPECT_FALSE(activity.errorMessage()) << *activity.errorMessage();
  EXPECT_EQ(PortRegistry::instance().openCount(), portsBefore);
  std::printf("relief generation showed %zu figures, the last %d %%\n", shown.size(), shown.back());

  // The same call made directly under a cancel fails with the cancel's text.
  auto cancel = std::make_shared<calls::CallCancel>();
  std::vector<CallProgressReport> reports;
  // Registered before the call starts, so that its first report is not missed.
  cancel->onProgress([&](CallProgressReport report) { reports.push_back(report); });
  const auto surface = coordinator->document().relief().reliefSurface();
  // There are two levels here as well: a surface may be absent, or be present and hold a failure.
  // Both have to be ruled out before its text goes to the engine.
  ASSERT_TRUE(surface && surface->has_value());
  std::optional<EngineResult<RoutedToolpath>> outcome;
  // Held for the call: a backend's pool finishes its work before it goes.
  const std::shared_ptr<PipelineBackend> direct = enginePipelineBackend();
  {
    // The binding lasts just for this block, long enough to start the call. The call keeps its
    // cancel afterwards: cancel() below, made long after the block has ended, still stops it.
    calls::CancelBinding bound(cancel);
    direct->reliefToolpath((*surface)->text(), coordinator->document().settings())
        .then([&](EngineResult<RoutedToolpath> r) { outcome.emplace(std::move(r)); });
  }
  // The first report shows that the engine is inside the call, so the cancel interrupts work under
  // way and not a call still waiting to start.
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value() || !reports.empty(); }));
  ASSERT_FALSE(outcome) << "the relief ended before its first report";
  cancel->cancel();
  // Taken right after the cancel, before events are handled again. A report delivered later would
  // raise the count and fail the comparison below.
  const std::size_t heard = reports.size();
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->text(), "The call was cancelled");
  EXPECT_EQ(reports.size(), heard) << "a report came after the cancel";
  EXPECT_EQ(PortRegistry::instance().openCount(), portsBefore);
  coordinator->dispose();
}

// Opens a real program as G-code, with no design behind it. Opening succeeds whether or not the
// interpreter finds the program valid; validity decides whether there is something to simulate.
TEST_F(RealPipeline, RealProgramKeepsItsSetupAndSimulates) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // An optional, so that "not answered yet" can be told from "answered with false", which a plain
  // bool could not do.
  std::optional<bool> opened;
  coordinator->importGcode(ImportedGcode{"jsdc.gcode", readData("cncjs-jsdc.gcode"), std::nullopt, {}, true})
      .then([&](bool ok) { opened = ok; });
  ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_TRUE(*opened) << coordinator->activity().errorMessage().value_or("");
  const std::optional<ImportedProgram>& program = coordinator->document().importedProgram();
  ASSERT_TRUE(program);
  // The stock has to reach at least to the program's largest x, so that the cuts do not run off
  // its far side.
  EXPECT_GE(coordinator->document().settings().material.width, program->maxExtent.x);
  // The test does not fix whether this program is valid, just the rule that ties the two together:
  // a session exists exactly when the program is valid.
  if (program->valid) {
    EXPECT_TRUE(coordinator->simulation().session());
  } else {
    EXPECT_FALSE(coordinator->simulation().session());
  }
  coordinator->dispose();
}

// Opening and validity are separate here too. The program opens although its second line is
// refused, and the document keeps it together with the reason for the stop.
TEST_F(RealPipeline, AProgramStoppedBeforeAnyMotionSaysWhereAndWhy) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  std::optional<bool> opened;
  coordinator->importGcode(ImportedGcode{"tool.nc", "G21 G90\nT1 M6\nG0 X10 Y10\n", std::nullopt, {}, true})
      .then([&](bool ok) { opened = ok; });
  ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, [&] { clock->advance(1); }));
  ASSERT_TRUE(*opened) << coordinator->activity().errorMessage().value_or("");
  const std::optional<ImportedProgram>& program = coordinator->document().importedProgram();
  ASSERT_TRUE(program);
  EXPECT_FALSE(program->valid);
  // The whole sentence is compared, so a change to the words the interpreter accepts has to be
  // made in this text as well.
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
  // Vectors are compared element by element, so the order of the entries counts along with the
  // numbers. The drawing has six such entities, all on layer Inside.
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
  // The one path is the rectangle; the six skipped entities must not appear as empty paths.
  EXPECT_EQ(coordinator->document().geometry()->paths.size(), 1u);

  ended = false;
  // The same file with one layer more. Notes holds a TEXT entity, and choosing that layer has to
  // fail the import with a message where the zero-length entities were merely skipped.
  coordinator->importDxf("logo.dxf", bytes, {"Inside", "Notes"}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  const std::string shown = coordinator->activity().errorMessage().value_or("");
  // rfind with position 0 tests for a prefix. The rest of the message holds the entity's handle,
  // which the test leaves open.
  EXPECT_EQ(shown.rfind("Failed to import DXF: Unsupported DXF entity TEXT on layer 'Notes' (handle ", 0), 0u) << shown;
  coordinator->dispose();
}

// A drawing of tables alone lists layer "0" from its block records; its
// layers dialog offered an Import that could only end in an error card.
TEST_F(RealPipeline, TheLayersDialogRefusesAFileWhoseModelSpaceIsEmpty) {
  struct Case {
    const char* file;
    std::vector<std::string> layers;
    bool empty;
  };
  // The first two files both list just layer 0, yet one is empty and the other can be imported.
  // The list of layers alone therefore cannot decide, and the dialog has to judge by what the
  // drawing contains.
  const Case cases[] = {
      {"ezdxf-data-dxf_unicode.dxf", {"0"}, true},
      {"ezdxf-data-bin_dxf_r12.dxf", {"0"}, false},
      {"zero_length.dxf", {"0", "Inside", "Notes"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = readData(c.file);
    ASSERT_FALSE(file.empty());
    const EngineResult<DxfInfo> info = inspectDxf(Bytes(file.begin(), file.end()));
    ASSERT_TRUE(info) << info.text();
    EXPECT_EQ(info->layers, c.layers);
    sidebar::DxfImportDialog dialog(*info);
    // The R12 file states no unit: the user picks one first.
    if (!info->unitScale) dialog.unitsDropdown()->choose(0);
    // The dialog is never shown, so isVisible would be false in each case. isVisibleTo asks
    // whether the label would appear if the dialog did.
    EXPECT_EQ(dialog.emptyFileLabel()->isVisibleTo(&dialog), c.empty);
    EXPECT_EQ(dialog.importButton()->isEnabled(), !c.empty);
    // Qt ignores a click on a disabled button, so for the empty file no options are set, while for
    // the others the click accepts the dialog's choices.
    dialog.importButton()->click();
    EXPECT_EQ(dialog.options().has_value(), !c.empty);
  }
}

TEST_F(RealPipeline, MegabyteCommentLineOpensWithoutHarm) {
  auto clock = std::make_shared<machine::testing::FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
  // The comment holds 1,048,576 opening brackets on one line, followed by a short ordinary
  // program. Brackets open comments of their own in G-code, which makes this a hard case for a
  // reader that nests or recurses.
  const std::string program = "; " + std::string(1 << 20, '(') + "\nG21\nG1 X10 Y5 Z-1 F300\nG0 Z5\n";
  std::optional<bool> opened;
  coordinator->importGcode(ImportedGcode{"huge.nc", program, std::nullopt, {}, true}).then([&](bool ok) {
    opened = ok;
  });
  ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }, [&] { clock->advance(1); }));
  // Both outcomes are accepted. The program may open, or it may be refused with the usual message;
  // what the test requires is that the call comes back and leaves one of these two states.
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
  // Built from iterators and not from a C string, since a binary DXF contains zero bytes that
  // would otherwise cut it short.
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  bool ended = false;
  coordinator->importDxf("bin_dxf_r12.dxf", bytes, {"0"}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  EXPECT_EQ(coordinator->document().svgFilename(), "bin_dxf_r12.dxf");
  ASSERT_TRUE(coordinator->document().svgContent());
  ASSERT_TRUE(coordinator->document().geometry());
  EXPECT_EQ(coordinator->document().geometry()->paths.size(), 3u);
  // Kept to compare with after the failing import that follows.
  const auto geometry = coordinator->document().geometry();

  ended = false;
  // An empty choice of layers has to be refused with a message and must leave the earlier design
  // in place, with the loading display gone again.
  coordinator->importDxf("bin_dxf_r12.dxf", bytes, {}, 1.0).then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, [&] { clock->advance(1); }));
  const std::string shown = coordinator->activity().errorMessage().value_or("");
  EXPECT_EQ(shown.rfind("Failed to import DXF: Select at least one DXF layer", 0), 0u) << shown;
  EXPECT_EQ(coordinator->document().geometry(), geometry);
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  coordinator->dispose();
}

// Its own suite: the rounds wait on the real clock.
class RealPipelineRace : public RealPipeline {};

// Generate and cut-depth changes at random moments with the real timers; every
// publication must belong to the document as it stands when it arrives.
TEST_F(RealPipelineRace, RandomGenerateAndDepthChangesNeverPublishAStaleResult) {
  // The fixed seed repeats the same actions and pauses. The threads' timing still varies from run
  // to run, so a failure need not come back at the same round.
  constexpr unsigned kSeed = 20261215;
  // Enough rounds that a run outlived by a depth change publishes several
  // times over when its result is not checked against the document.
  constexpr int kRounds = 20;
  std::mt19937 random(kSeed);
  // On the real clock time passes by itself, so the waits in this test need no callback to advance
  // it.
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend(), machine::systemMachineClock());
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("cncjs-jsdc.svg", readData("cncjs-jsdc.svg")).then([&](const DesignImportResult& r) {
    imported = r;
  });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success);
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  coordinator->updateSettings(settings);

  int published = 0;
  // Identity of the last toolpath seen. It is compared and never dereferenced, so its type does
  // not matter.
  const void* seen = nullptr;
  // Connected to the change signals of both generation and simulation, so a result is compared
  // with the document at the moment it is announced. Looking once per round could miss a stale
  // result that was soon replaced.
  auto check = [&] {
    const auto& result = coordinator->generation().result();
    if (result && result->toolpath.get() != seen) {
      seen = result->toolpath.get();
      ++published;
      EXPECT_EQ(result->generationRevision, coordinator->document().generationRevision());
      EXPECT_EQ(result->settings, coordinator->document().settings());
      EXPECT_TRUE(coordinator->simulation().session());
    }
    const auto& error = coordinator->activity().errorMessage();
    // Other messages are allowed; just a failed generation counts against the test. The streamed
    // *error is evaluated when the check fails, and it can fail only with a message present.
    EXPECT_TRUE(!error || error->rfind("Generation failed: ", 0) != 0) << *error;
  };
  QObject::connect(&coordinator->generation(), &BatchedChangeNotifier::changed, check);
  QObject::connect(&coordinator->simulation(), &BatchedChangeNotifier::changed, check);

  std::uniform_int_distribution<int> pause(0, 450);
  // The bounds are inclusive: 0 changes the depth, 1 and 2 generate, so about a third of the
  // rounds edit the document while runs may still be going.
  std::uniform_int_distribution<int> action(0, 2);
  int lastRun = 0, finished = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (action(random) == 0) {
      GeneratorSettings s = coordinator->document().settings();
      // Cycles through 0.5, 0.75, 1.0, 1.25 and 1.5 mm by round: round 7 gives 0.5 + 0.25 * 2 =
      // 1.0.
      s.engraveDepth = 0.5 + 0.25 * (round % 5);
      coordinator->document().updateSettings(s);
    } else {
      const int run = ++lastRun;
      // Runs overlap and may complete out of order. The number is captured by value, and the
      // maximum keeps an older run that ends late from pulling the mark back.
      coordinator->generateToolpathAndGCode().then([&, run] { finished = std::max(finished, run); });
    }
    QElapsedTimer wait;
    wait.start();
    const int ms = pause(random);
    // Waits by handling events and not by sleeping, so completions and change signals arrive
    // during the pause and mix with the next action.
    spinUntil([&] { return wait.elapsed() >= ms; });
  }
  // One last run with no edit after it, so it has to end with a result for the current settings.
  // Its number is above the earlier ones, and a straggler cannot overwrite it because of the
  // maximum in their callbacks.
  const int last = ++lastRun;
  coordinator->generateToolpathAndGCode().then([&] { finished = last; });
  ASSERT_TRUE(spinUntil([&] { return finished == last; }));
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result) << "seed " << kSeed;
  EXPECT_EQ(result->settings, coordinator->document().settings());
  EXPECT_GE(published, 1);
  coordinator->dispose();
}

}  // namespace
}  // namespace carvolane::app
