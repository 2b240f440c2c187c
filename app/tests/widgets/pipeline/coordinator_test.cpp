/*
 * Drives a DashboardCoordinator through imports, toolpath generation, corrections, simulation and
 * relief previews, with a fake backend in place of the engine and a fake clock in place of time. A
 * test plants settings, issues or errors, starts a task on the coordinator, then pumps the event
 * loop and moves the clock until the task finishes or stops at a wait. Named gates in the backend
 * hold an engine call, so that a test can act while a run is in the middle of it. The fixture
 * listens to its own coordinator's generation state and checks the results published there against
 * the document; tests that need a clean state create further coordinators on the same clock.
 */
#include <gtest/gtest.h>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document/relief_support.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "fake_machine_clock.hpp"
#include "fake_pipeline.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "support/page_residency.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;
using testing::spin;

const std::string kSquare = "<svg width='10mm' height='10mm'><rect width='10' height='10'/></svg>";

// Shared by the tests below. Its publication counter follows the coordinator made in the
// constructor; a coordinator that a test creates itself is not counted here.
class CoordinatorTest : public ::testing::Test {
 protected:
  // The initialisers run in the order the members are declared, so the backend and the clock exist
  // before the coordinator is created from them.
  CoordinatorTest()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)) {
    QObject::connect(&coordinator->generation(), &BatchedChangeNotifier::changed, [this] { checkPublication(); });
  }
  // Some tests have disposed the coordinator already, so dispose() has to bear a second call. The
  // pointer is dereferenced here, so a test that resets it must put another coordinator in its
  // place before it ends.
  ~CoordinatorTest() override { coordinator->dispose(); }

  // Every published result must belong to the document as it is right then.
  void checkPublication() {
    const auto& result = coordinator->generation().result();
    // The notifier also fires for changes that bring no new result. The toolpath's address tells
    // them apart: the same address as last time means the same result, so it is neither counted
    // nor checked again.
    if (!result || result->toolpath.get() == lastSeen) return;
    lastSeen = result->toolpath.get();
    ++publications;
    EXPECT_EQ(result->generationRevision, coordinator->document().generationRevision());
    EXPECT_EQ(result->settings, coordinator->document().settings());
    // The check runs inside the notification, so the simulation session has to be in place by the
    // time the result is announced.
    EXPECT_TRUE(coordinator->simulation().session());
  }

  // Runs the clock and the event loop until nothing is left to do.
  void settle() {
    // Twenty rounds of 200 ms give 4 s of fake time. The loop spins before the clock moves, so
    // that a task started just now can reach its wait and be woken by the advance. A call held at
    // a gate stays held, so settling also serves to bring a run up to that gate.
    for (int i = 0; i < 20; ++i) {
      spin(3);
      clock->advance(200);
    }
    // Delivers whatever the last advance woke.
    spin();
  }

  void loadSquare() {
    coordinator->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
    settle();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(coordinator->document().geometry());
  }

  std::optional<std::string> error() const { return coordinator->activity().errorMessage(); }

  // Keep this order of declaration: the coordinator is built from the two members above it.
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
  // Address of the last toolpath seen, used for comparison only and never dereferenced.
  const void* lastSeen = nullptr;
  int publications = 0;
};

// An import of a large text, or one replacing a large design, gives back
// what is freed on any thread while it runs (the engine's copies of the
// text, the replaced design); a small one over a small one leaves the heap
// keeping freed blocks for the next decode.
TEST_F(CoordinatorTest, ALargeImportGivesBackWhatWorkersFreeWhileItRuns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocator has no arenas of its own to trim";
#else
  // The measurements below mean something only if this setup succeeds, hence an ASSERT.
  ASSERT_TRUE(keepLargeRepliesOnTheHeap());
  // The padding is an SVG comment of kLargeImportBytes spaces, so the text is over that size by
  // the length of its markup while the drawing stays the same square as kSquare.
  const std::string large = "<svg width='10mm' height='10mm'><!--" + std::string(kLargeImportBytes, ' ') +
                            "--><rect width='10' height='10'/></svg>";
  struct Step {
    const char* name;
    const std::string& text;
    bool givesBack;
  };
  // The order matters, because each import replaces the design left by the step before it. "Small
  // over large" tests the replaced design and not the new text, so it has to follow the large
  // import directly.
  const Step steps[] = {{"small over none", kSquare, false},
                        {"large over small", large, true},
                        {"small over large", kSquare, true},
                        {"small over small", kSquare, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // No real share is negative, so -1 still standing after the import means that the parsing hook
    // never ran.
    double share = -1;
    // The share is measured inside the parse, because the memory is to be given back while the
    // import runs and not after it has ended.
    backend->whileParsing = [&share] { share = testing::residentAfterFreeingOnAWorker([] {}).first; };
    coordinator->importSvg("square.svg", step.text).then([](const DesignImportResult&) {});
    settle();
    ASSERT_TRUE(coordinator->document().geometry());
    ASSERT_GE(share, 0.0);
    if (step.givesBack) {
      // The two limits lie far apart, under 2% still resident against over 90%, so ordinary noise
      // in the measurement cannot turn one outcome into the other.
      EXPECT_LT(share, 0.02);
    } else {
      EXPECT_GT(share, 0.9);
    }
  }
  // The hook refers to a local of the loop body that no longer exists, so it must not stay
  // installed.
  backend->whileParsing = nullptr;
#endif
}

TEST_F(CoordinatorTest, GenerationPublishesResultGcodeAndSession) {
  loadSquare();
  GeneratorSettings s = coordinator->document().settings();
  // The depth appears again in the expected program as Z-2.000000, which shows that the edited
  // settings reached the G-code step.
  s.engraveDepth = 2;
  coordinator->updateSettings(s);
  auto run = coordinator->generateToolpathAndGCode();
  // Nothing has pumped the event loop since the call, so the flag and the overlay's title must be
  // set before the run first waits.
  EXPECT_TRUE(coordinator->activity().isGenerating());
  EXPECT_EQ(coordinator->activity().loadingTitle(), "G-Code Generation Engine");
  settle();
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  // The import and the settings edit brought no new toolpath, so the run's own result is the one
  // publication.
  EXPECT_EQ(publications, 1);
  EXPECT_EQ(*result->gcode, "G1 Z-2.000000\n");
  EXPECT_DOUBLE_EQ(result->baselineRapidLength, 30);
  EXPECT_EQ(result->metrics.rapidHops, 1);
  EXPECT_FALSE(result->diagnostics);  // diagnostics are off by default
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  EXPECT_FALSE(coordinator->generation().isGenerating());
  EXPECT_FALSE(error());
}

// The engine's notes reach the result as they came, and a written program
// too large to be read back again adds its own; the program is kept.
TEST_F(CoordinatorTest, TheJobsNotesAreTheEnginesAndTheWrittenPrograms) {
  loadSquare();
  backend->routeNotes = {JobNote{"Open path at x 1, y 2 mm: entered by a ramp.", 1, 2, 3, 2}};
  // 50 x 1024 x 1024 spaces and the 6 characters of the last line make 52,428,806 bytes. Counted
  // in units of 1024 x 1024 that is 50.0 MB, and the single newline makes it one line, as the
  // expected note says.
  backend->gcodeText = std::string(std::size_t{50} * 1024 * 1024, ' ') + "G0 X0\n";
  coordinator->generateToolpathAndGCode().then([] {});
  settle();
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  EXPECT_FALSE(error());
  EXPECT_EQ(result->gcode->size(), backend->gcodeText->size());
  // The engine's note comes first and the one about the program's size after it.
  ASSERT_EQ(result->notes.size(), 2u);
  EXPECT_EQ(result->notes[0], backend->routeNotes[0]);
  EXPECT_TRUE(result->notes[1].message.starts_with("The program is 50.0 MB in 1 line: ")) << result->notes[1].message;

  // A second run with no engine notes and a short program must end with an empty list, so notes do
  // not carry over from the result before.
  backend->routeNotes.clear();
  backend->gcodeText.reset();
  GeneratorSettings s = coordinator->document().settings();
  s.engraveDepth = 2;
  coordinator->updateSettings(s);
  coordinator->generateToolpathAndGCode().then([] {});
  settle();
  ASSERT_TRUE(coordinator->generation().result());
  EXPECT_TRUE(coordinator->generation().result()->notes.empty());
}

// A run takes a new request token when it really starts. An unchanged token therefore proves that
// the guard refused it earlier, before it could overtake anything.
TEST_F(CoordinatorTest, GuardsStopBeforeTakingAToken) {
  struct Guard {
    const char* name;
    std::function<void(DocumentController&)> arrange;
    std::optional<std::string> shown;
  };
  const std::vector<Guard> guards = {
      {"pending tool field", [](DocumentController& d) { d.setToolFieldPending("diameter", true); },
       "Complete the invalid tool fields before generating."},
      {"five flutes",
       [](DocumentController& d) {
         // Five and zero are the nearest values outside the allowed one to four flutes, so both
         // ends of the range are tested.
         ToolSetup setup;
         setup.flutes = 5;
         d.updateToolSetup("primary", setup);
       },
       "Select 1\u20134 flutes."},
      {"zero flutes",
       [](DocumentController& d) {
         ToolSetup setup;
         setup.flutes = 0;
         d.updateToolSetup("primary", setup);
       },
       "Select 1\u20134 flutes."},
  };
  for (const Guard& guard : guards) {
    SCOPED_TRACE(guard.name);
    // A new coordinator for each guard, so that a pending field or a bad flute count from one case
    // cannot stop the next.
    auto fresh = DashboardCoordinator::create(backend, clock);
    fresh->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
    settle();
    guard.arrange(fresh->document());
    // Read after the case is arranged, so that whatever the edits themselves do to the token does
    // not count.
    const std::int64_t token = fresh->generation().requestToken();
    auto run = fresh->generateToolpathAndGCode();
    settle();
    EXPECT_EQ(fresh->generation().requestToken(), token);
    EXPECT_EQ(fresh->activity().errorMessage(), guard.shown);
    EXPECT_FALSE(fresh->generation().result());
    fresh->dispose();
  }
}

TEST_F(CoordinatorTest, BlockingPreflightShowsItsCorrectionAndAdvisoryDoesNot) {
  loadSquare();
  // This issue has the same code as the blocking one further down; only the severity differs, so
  // severity alone decides whether the run stops.
  backend->preflight.issues = {SetupIssue{IssueCode::invalidPassDepth, IssueSeverity::advisory, "Just saying.", {}}};
  auto run = coordinator->generateToolpathAndGCode();
  settle();
  EXPECT_TRUE(coordinator->generation().result());
  EXPECT_FALSE(error());

  ParamChange change;
  change.param = SettingParam::passDepth;
  // The bounds run from just above 0.1 to 3.0. The 1.0 sent later lies inside them, so its refusal
  // can come only from the settings having changed.
  change.minimum = 0.1;
  change.minimumExclusive = true;
  change.maximum = 3.0;
  backend->preflight.issues = {SetupIssue{
      IssueCode::invalidPassDepth, IssueSeverity::blocking, "Pass too deep.", {Remedy{"Shallower", {change}}}}};
  // The advisory run has already taken a token, so the comparison needs the value as it is now.
  const std::int64_t token = coordinator->generation().requestToken();
  auto blocked = coordinator->generateToolpathAndGCode();
  settle();
  EXPECT_EQ(error(), "Pass too deep.");
  ASSERT_TRUE(coordinator->activity().correction());
  EXPECT_EQ(coordinator->generation().requestToken(), token);

  // The settings move on while the form is open: the correction is stale.
  auto correction = coordinator->activity().correction();
  // Any settings edit will do here; the depth has nothing to do with the pass depth that the
  // correction is about.
  GeneratorSettings s = coordinator->document().settings();
  s.engraveDepth += 1;
  coordinator->updateSettings(s);
  (void)app::testing::wait(coordinator->applyGenerationCorrection(
      correction, {CorrectionValue{CutterSlot::primary, SettingParam::passDepth, 1.0}}));
  EXPECT_EQ(error(), "Settings changed while this dialog was open. Generate again to check the current values.");
  // The stale correction is dropped as well, so the form cannot be sent a second time with
  // outdated bounds.
  EXPECT_FALSE(coordinator->activity().correction());
}

TEST_F(CoordinatorTest, AcceptedCorrectionIsWrittenAndRegenerates) {
  loadSquare();
  ParamChange change;
  change.param = SettingParam::passDepth;
  // Accepted values lie between 0.1 and 3.0: the test first sends 7.0, which is refused, and then
  // 1.5.
  change.minimum = 0.1;
  change.maximum = 3.0;
  backend->preflight.issues = {SetupIssue{
      IssueCode::invalidPassDepth, IssueSeverity::blocking, "Pass too deep.", {Remedy{"Shallower", {change}}}}};
  auto blocked = coordinator->generateToolpathAndGCode();
  settle();
  auto correction = coordinator->activity().correction();
  ASSERT_TRUE(correction);
  // A value outside every change's bounds changes nothing.
  (void)app::testing::wait(coordinator->applyGenerationCorrection(
      correction, {CorrectionValue{CutterSlot::primary, SettingParam::passDepth, 7.0}}));
  EXPECT_NE(coordinator->document().settings().maxDepthPerPass, 7.0);
  // Accepting a correction starts a run by itself, and that run asks the preflight again. The
  // planted issue has to go first or it would block the new run too.
  backend->preflight.issues.clear();
  // The correction from before the refused value is used again: a value out of bounds leaves the
  // settings alone, so the correction has not gone stale.
  auto applying = coordinator->applyGenerationCorrection(
      correction, {CorrectionValue{CutterSlot::primary, SettingParam::passDepth, 1.5}});
  settle();
  EXPECT_EQ(coordinator->document().settings().maxDepthPerPass, 1.5);
  // The test never calls generate after the correction, so this result comes from the run that the
  // correction started.
  EXPECT_TRUE(coordinator->generation().result());
  EXPECT_FALSE(error());
}

// A 6 mm flat from the catalogue with its material, as a user leaves it.
void startTool(DocumentController& doc) {
  GeneratorSettings s = doc.settings();
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.shaftDiameter = 6;
  // 2.4 mm is 0.4 of the 6 mm diameter.
  s.tool.stepover = 2.4;
  s.tool.maxCutDiameter = 6;
  doc.updateSettings(s);
  ToolSetup setup;
  setup.presetId = ToolCatalog::defaultPresetForType(ToolType::flat).id();
  setup.material = "WOOD";
  doc.updateToolSetup("primary", setup);
}

// The correction form and the tool card write a cutter field through the
// same edit, so the document ends the same whichever the user used.
TEST_F(CoordinatorTest, ACorrectedCutterFieldEndsAsTheToolCardsEditDoes) {
  // Names one cutter field twice, as the correction form knows it and as the tool card knows it,
  // with the value to write through both.
  struct Case {
    const char* name;
    SettingParam param;
    sidebar::ToolOperationField field;
    double value;
  };
  const Case cases[] = {
      {"diameter", SettingParam::diameter, sidebar::ToolOperationField::diameter, 3},
      {"feed", SettingParam::feedRate, sidebar::ToolOperationField::feedRate, 2000},
      {"flute length", SettingParam::fluteLength, sidebar::ToolOperationField::fluteLength, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two coordinators with the same design and the same starting tool. One is edited through the
    // correction form and the other through the tool card, and then their documents are compared.
    auto corrected = DashboardCoordinator::create(backend, clock);
    auto typed = DashboardCoordinator::create(backend, clock);
    for (auto* d : {corrected.get(), typed.get()}) {
      d->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
      settle();
      startTool(d->document());
    }
    ParamChange change;
    // The range of 0 to 10000 is wide enough to hold all three values, 3, 2000 and 20, so none of
    // them is refused by its bounds.
    change.param = c.param;
    change.minimum = 0;
    change.maximum = 10000;
    backend->preflight.issues = {SetupIssue{
        IssueCode::invalidToolValue, IssueSeverity::blocking, "Fix the cutter.", {Remedy{"Enter", {change}}}}};
    auto blocked = corrected->generateToolpathAndGCode();
    settle();
    auto correction = corrected->activity().correction();
    ASSERT_TRUE(correction);
    backend->preflight.issues.clear();
    auto applying =
        corrected->applyGenerationCorrection(correction, {CorrectionValue{CutterSlot::primary, c.param, c.value}});
    settle();
    // This side never generates. The documents must therefore agree although the corrected one has
    // also been through a run.
    sidebar::ToolSettingsModel(typed->document()).updateField(c.field, c.value);

    EXPECT_EQ(corrected->document().settings(), typed->document().settings());
    // The tool setups are kept apart from the settings, so they need a comparison of their own; an
    // edit that altered the preset on one side alone would show up here.
    EXPECT_EQ(corrected->document().toolSetupsJson().dump(), typed->document().toolSetupsJson().dump());
    corrected->dispose();
    typed->dispose();
  }
}

// A stepover the form names is the user's number, not one derived from the
// diameter corrected beside it.
TEST_F(CoordinatorTest, ACorrectedStepoverBesideADiameterIsKeptAsGiven) {
  loadSquare();
  startTool(coordinator->document());
  ParamChange diameter;
  diameter.param = SettingParam::diameter;
  diameter.maximum = 100;
  ParamChange stepover;
  stepover.param = SettingParam::roughingStepover;
  stepover.maximum = 100;
  // The stepover is listed before the diameter, both here and in the values sent. Writing the
  // diameter second must not replace the stepover just given.
  backend->preflight.issues = {SetupIssue{IssueCode::invalidToolValue,
                                          IssueSeverity::blocking,
                                          "Fix the cutter.",
                                          {Remedy{"Enter", {stepover, diameter}}}}};
  auto blocked = coordinator->generateToolpathAndGCode();
  settle();
  auto correction = coordinator->activity().correction();
  ASSERT_TRUE(correction);
  backend->preflight.issues.clear();
  // The tool starts at 6 mm with a stepover of 2.4, a ratio of 0.4. Keeping that ratio at 4 mm
  // would give 1.6, so a final 1.2 shows that the user's number was kept.
  auto applying = coordinator->applyGenerationCorrection(
      correction, {CorrectionValue{CutterSlot::primary, SettingParam::roughingStepover, 1.2},
                   CorrectionValue{CutterSlot::primary, SettingParam::diameter, 4}});
  settle();
  EXPECT_EQ(coordinator->document().settings().tool.diameter, 4);
  EXPECT_EQ(coordinator->document().settings().tool.stepover, 1.2);
}

// Every door that edits a setting asks for a run, the cards' own writes as
// much as the dashboard's, even when nothing has been generated yet.
TEST_F(CoordinatorTest, EverySettingsDoorMarksTheJobPending) {
  // One way of changing a setting, with a function that makes the edit through it.
  struct Door {
    const char* name;
    std::function<void(DashboardCoordinator&)> edit;
  };
  const Door doors[] = {
      {"dashboard",
       [](DashboardCoordinator& c) {
         GeneratorSettings s = c.document().settings();
         s.engraveDepth += 0.5;
         c.updateSettings(s);
       }},
      {"document",
       [](DashboardCoordinator& c) {
         GeneratorSettings s = c.document().settings();
         s.engraveDepth += 0.5;
         // Goes straight to the document and past the coordinator's own updateSettings, so the
         // coordinator has to learn of the change from the document.
         c.document().updateSettings(s);
       }},
      {"tool card",
       [](DashboardCoordinator& c) {
         sidebar::ToolSettingsModel(c.document()).updateField(sidebar::ToolOperationField::feedRate, 900);
       }},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    auto fresh = DashboardCoordinator::create(backend, clock);
    fresh->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
    settle();
    // Clearing leaves nothing pending, so the flag checked after the edit can have been raised
    // only by that edit.
    fresh->clearToolpathAndGCode();
    ASSERT_FALSE(fresh->generation().hasPendingChanges());
    door.edit(*fresh);
    // No event loop runs between the edit and this check, so the flag must be raised during the
    // edit itself.
    EXPECT_TRUE(fresh->generation().hasPendingChanges());
    fresh->dispose();
  }
}

TEST_F(CoordinatorTest, EngineErrorIsShownOnceAndKeepsTheOldResult) {
  loadSquare();
  auto first = coordinator->generateToolpathAndGCode();
  settle();
  ASSERT_TRUE(coordinator->generation().result());
  // Kept so that the test can tell the old session from a new one, and not merely see that some
  // session exists.
  const auto oldSession = coordinator->simulation().session();
  backend->routeError = "No closed paths to pocket.";
  GeneratorSettings s = coordinator->document().settings();
  // The failing run works on changed settings. The old result has to outlive both the edit and the
  // failure.
  s.engraveDepth += 0.5;
  coordinator->updateSettings(s);
  auto second = coordinator->generateToolpathAndGCode();
  settle();
  EXPECT_EQ(error(), "Generation failed: No closed paths to pocket.");
  EXPECT_TRUE(coordinator->generation().result());
  EXPECT_EQ(coordinator->simulation().session(), oldSession);
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
}

// Cancel during the session build stops the engine's work: the build was
// begun under the run's cancel, and Cancel fires it.
TEST_F(CoordinatorTest, CancelFiresTheCancelOfTheSessionBuild) {
  loadSquare();
  backend->gates->hold("session");
  auto run = coordinator->generateToolpathAndGCode();
  // Passes the run's timed waits and stops at the held session call, since a gate does not open by
  // time.
  settle();
  ASSERT_EQ(backend->gates->waiting("session"), 1u);
  ASSERT_EQ(backend->sessionCancels.size(), 1u);
  // Shares ownership, so the cancel can still be examined after the run has let go of it.
  const std::shared_ptr<calls::CallCancel> cancel = backend->sessionCancels.back();
  ASSERT_TRUE(cancel);
  EXPECT_FALSE(cancel->isCancelled());
  coordinator->cancelGeneration();
  // Checked straight after the call, with no spin: the engine's work is told to stop at once and
  // not when the run next wakes.
  EXPECT_TRUE(cancel->isCancelled());
  EXPECT_FALSE(coordinator->generation().isGenerating());
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  // Nothing of it is bound any more: the next run's calls begin under their own.
  EXPECT_FALSE(calls::CallCancel::current());
  // The held reply is still delivered, so that the cancelled run resumes and ends; even then it
  // must publish nothing and show no error.
  backend->gates->pass("session");
  while (backend->gates->release("session")) spin();
  settle();
  EXPECT_EQ(publications, 0);
  EXPECT_FALSE(error());
}

// At each wait of a run, something overtakes it; the old run must publish
// nothing, show nothing and leave the overlay to whoever owns it now.
TEST_F(CoordinatorTest, OvertakenAtEveryWaitPublishesNothing) {
  // The waits in the order a run meets them. "route", "gcode" and "session" are engine calls that
  // a gate can hold; "first" and "third" are pauses that end when the clock moves.
  const std::vector<std::string> waits = {"first", "route", "third", "gcode", "session"};
  const std::vector<std::string> intrusions = {"generate", "settings", "import", "cancel"};
  for (const std::string& wait : waits) {
    for (const std::string& intrusion : intrusions) {
      SCOPED_TRACE(wait + " / " + intrusion);
      // Each of the 20 combinations gets its own gates, backend and coordinator, so a held call or
      // a late reply from one cannot disturb the next.
      auto gates = std::make_shared<testing::Gates>();
      auto fake = std::make_shared<FakeBackend>(gates);
      auto c = DashboardCoordinator::create(fake, clock);
      c->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
      settle();
      const void* before = nullptr;
      int published = 0;
      // The fixture watches its own coordinator only, so the same check is repeated here for this
      // one. The count must stay with this combination, because the expected number depends on the
      // intrusion.
      QObject::connect(&c->generation(), &BatchedChangeNotifier::changed, [&] {
        const auto& r = c->generation().result();
        if (r && r->toolpath.get() != before) {
          before = r->toolpath.get();
          ++published;
          EXPECT_EQ(r->generationRevision, c->document().generationRevision());
          EXPECT_EQ(r->settings, c->document().settings());
          EXPECT_TRUE(c->simulation().session());
        }
      });
      // The two timed pauses need no gate: the fake clock stands still until the test moves it.
      if (wait != "first" && wait != "third") gates->hold(wait);
      auto run = c->generateToolpathAndGCode();
      // A plain spin and not settle(), which would move the clock and carry the run past the wait
      // under test.
      spin();
      // Walk the run's own waits up to the one under test.
      const int walks = wait == "first" ? 0 : (wait == "route" || wait == "third") ? 1 : 2;
      // For "route" one advance ends the first pause and the gate then holds the call. For "third"
      // the same advance is enough, because the route call passes and the run stops at the next
      // pause. "gcode" and "session" need a second advance to end that pause, and then their gate
      // holds.
      for (int i = 0; i < walks; ++i) {
        clock->advance(150);
        spin();
      }
      // The run now waits at `wait`.
      if (wait == "first") {
        ASSERT_EQ(c->activity().stepIndex(), 0);
      } else if (wait == "third") {
        ASSERT_EQ(c->activity().stepIndex(), 2);
      } else {
        ASSERT_EQ(gates->waiting(wait), 1u);
      }
      if (intrusion == "generate") {
        // The gate is opened to later calls before the second run starts, so that only the old run
        // is left waiting there.
        gates->pass(wait);
        auto second = c->generateToolpathAndGCode();
        (void)second;
      } else if (intrusion == "settings") {
        GeneratorSettings s = c->document().settings();
        s.engraveDepth += 1;
        // Written to the document directly, so that the run is overtaken by the document's change
        // and not by a call on the coordinator.
        c->document().updateSettings(s);
      } else if (intrusion == "import") {
        c->importSvg("other.svg", kSquare).then([](const DesignImportResult&) {});
      } else {
        c->cancelGeneration();
      }
      // Lets the old run's reply arrive after the intrusion, which is the moment when a run that
      // did not notice it would publish.
      gates->pass(wait);
      while (gates->release(wait)) spin();
      settle();
      // Of the four intrusions only "generate" starts a run of its own, and that run's result is
      // the one expected. The others must leave none.
      EXPECT_EQ(published, intrusion == "generate" ? 1 : 0);
      EXPECT_FALSE(c->activity().errorMessage());
      EXPECT_FALSE(c->activity().isLoadingVisible());
      EXPECT_FALSE(c->generation().isGenerating());
      c->dispose();
    }
  }
}

TEST_F(CoordinatorTest, RepliesInReverseOrderStillDropTheOlderRun) {
  loadSquare();
  backend->gates->hold("route");
  auto first = coordinator->generateToolpathAndGCode();
  // Brings the first run as far as the route call before the second one starts, so that both wait
  // at the same gate.
  clock->advance(150);
  spin();
  auto second = coordinator->generateToolpathAndGCode();
  clock->advance(150);
  spin();
  ASSERT_EQ(backend->gates->waiting("route"), 2u);
  backend->gates->pass("route");
  // The newer run is answered first and publishes while the older one is still waiting.
  backend->gates->release("route", /*newest=*/true);
  settle();
  ASSERT_EQ(publications, 1);
  const void* published = coordinator->generation().result()->toolpath.get();
  // Now the older reply arrives. It must not replace the newer result, even though that run is
  // already complete.
  backend->gates->release("route");
  settle();
  EXPECT_EQ(publications, 1);
  EXPECT_EQ(coordinator->generation().result()->toolpath.get(), published);
}

TEST_F(CoordinatorTest, DisposeMidRunTouchesNothing) {
  loadSquare();
  backend->gates->hold("route");
  auto run = coordinator->generateToolpathAndGCode();
  clock->advance(150);
  spin();
  coordinator->dispose();
  std::weak_ptr<DashboardCoordinator> weak = coordinator;
  // Gives up the fixture's own reference, so what keeps the object alive from here on is the
  // suspended run.
  coordinator.reset();
  EXPECT_FALSE(weak.expired());  // the waiting run keeps it alive
  // Letting the reply through resumes the run so that it can end and release the coordinator; the
  // expired weak pointer then proves that nothing else held on to it.
  backend->gates->pass("route");
  backend->gates->release("route");
  settle();
  EXPECT_TRUE(weak.expired());
  // The fixture's destructor disposes through this pointer, so it must not be left null.
  coordinator = DashboardCoordinator::create(backend, clock);
}

TEST_F(CoordinatorTest, OfTwoQuickImportsOnlyTheSecondCommits) {
  // An empty optional means that the import has not ended, which keeps a task that never finishes
  // apart from one that reports a failure.
  std::optional<DesignImportResult> first, second;
  auto a = app::testing::detail::store(coordinator->importSvg("a.svg", kSquare), &first);
  auto b = app::testing::detail::store(coordinator->importSvg("b.svg", kSquare), &second);
  settle();
  ASSERT_TRUE(first && second);
  // The overtaken import still ends with a status of its own, so its caller is not left waiting
  // and can tell being replaced from having failed.
  EXPECT_EQ(first->status, DesignImportStatus::superseded);
  EXPECT_EQ(second->status, DesignImportStatus::success);
  EXPECT_EQ(coordinator->document().svgFilename(), "b.svg");
}

TEST_F(CoordinatorTest, ImportFailuresShowOneMessageAndKeepTheDocument) {
  loadSquare();
  // Taken before the two bad imports and compared after both, so a failure that cleared or rebuilt
  // the geometry would be noticed.
  const auto geometry = coordinator->document().geometry();
  std::optional<DesignImportResult> broken, studio;
  auto a = app::testing::detail::store(coordinator->importSvg("bad.svg", "not svg"), &broken);
  settle();
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, DesignImportStatus::failure);
  EXPECT_EQ(broken->message, "Failed to parse SVG: not an SVG document");
  EXPECT_EQ(error(), broken->message);
  SvgImportOptions options;
  options.sourceType = "studio";
  auto b = app::testing::detail::store(coordinator->importSvg("s.svg", "<svg one-point/>", options), &studio);
  settle();
  ASSERT_TRUE(studio);
  EXPECT_EQ(studio->message, "Failed to parse SVG: FormatException: Design must contain finite, non-empty geometry.");
  EXPECT_EQ(coordinator->document().geometry(), geometry);
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
}

TEST_F(CoordinatorTest, DxfImportShowsItsOverlayThenCommitsAsSvg) {
  // Both steps are held, because each has its own overlay title and would otherwise go by before
  // the test could read it.
  backend->gates->hold("dxf");
  backend->gates->hold("parse");
  auto run = coordinator->importDxf("plate.dxf", {'0'}, {"0"}, 1.0);
  spin();
  EXPECT_EQ(coordinator->activity().loadingTitle(), "DXF Vector Processing");
  EXPECT_TRUE(coordinator->activity().isImporting());
  // Asserting on the release also proves that the call was waiting at its gate.
  ASSERT_TRUE(backend->gates->release("dxf"));
  // The converted drawing goes on into the ordinary SVG import, which now stops at the parse gate.
  settle();
  EXPECT_EQ(coordinator->activity().loadingTitle(), "SVG Vector Processing");
  ASSERT_TRUE(backend->gates->release("parse"));
  settle();
  EXPECT_FALSE(error());
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  // The document keeps the name of the DXF file although the content it stores is the converted
  // SVG.
  EXPECT_EQ(coordinator->document().svgFilename(), "plate.dxf");
  ASSERT_TRUE(coordinator->document().svgContent());
  EXPECT_NE(coordinator->document().svgContent()->find("40"), std::string::npos);
  EXPECT_TRUE(coordinator->document().geometry());
}

TEST_F(CoordinatorTest, DxfErrorIsPrefixedAndKeepsTheDocument) {
  loadSquare();
  const auto geometry = coordinator->document().geometry();
  // The empty list of layers is what makes the conversion fail.
  auto run = coordinator->importDxf("plate.dxf", {'0'}, {}, 1.0);
  settle();
  EXPECT_EQ(error(), "Failed to import DXF: Select at least one DXF layer");
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  EXPECT_EQ(coordinator->document().geometry(), geometry);
  EXPECT_EQ(coordinator->document().svgFilename(), "square.svg");
  // The one parse is that of loadSquare(); the failed conversion never reached the SVG import.
  EXPECT_EQ(backend->gates->count("parse"), 1u);
}

TEST_F(CoordinatorTest, OvertakenDxfImportChangesNothing) {
  for (const bool dispose : {false, true}) {
    SCOPED_TRACE(dispose ? "disposed" : "newer import");
    // The second round needs a new coordinator, because the first round left a document and a
    // finished import behind.
    if (dispose) {
      coordinator->dispose();
      coordinator = DashboardCoordinator::create(backend, clock);
    }
    backend->gates->hold("dxf");
    // No layers are selected, so the conversion ends in an error once released. That makes the
    // test stricter: the overtaken import has a message it could wrongly show.
    auto run = coordinator->importDxf("plate.dxf", {'0'}, {}, 1.0);
    spin();
    if (dispose) {
      coordinator->dispose();
    } else {
      coordinator->importSvg("b.svg", kSquare).then([](const DesignImportResult&) {});
      // The newer import runs to its end while the conversion is still held, so the late reply
      // meets a finished document.
      settle();
    }
    ASSERT_TRUE(backend->gates->release("dxf"));
    settle();
    // The held parse fails; an overtaken import must not show it.
    EXPECT_FALSE(error());
    if (!dispose) {
      EXPECT_EQ(coordinator->document().svgFilename(), "b.svg");
    }
    // Opens the gate again, so that the hold of this round does not last into the next.
    backend->gates->pass("dxf");
  }
}

// A relief with its own finishing section runs as the engine's roughing and
// finishing operations: one toolpath of both, the roughing program as the
// G-code, and each operation's spindle start-up in the time estimate.
TEST_F(CoordinatorTest, ReliefWithFinishingPublishesItsOperations) {
  app::testing::useRecordedScallop(coordinator->document());
  std::optional<DesignImportResult> loaded;
  auto import = app::testing::detail::store(
      coordinator->loadGeneratedDesign("relief.svg", kSquare,
                                       app::testing::reliefHint(app::testing::designJson("scallop", 100, 100, 5, 0)),
                                       "studio"),
      &loaded);
  settle();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
  ASSERT_TRUE(coordinator->document().relief().isRelief());
  // Turning this on is what makes the job a pair of operations, roughing and finishing.
  coordinator->document().relief().setSeparateReliefFinishing(true);
  ASSERT_TRUE(coordinator->document().relief().reliefMachining()->finishing);

  ReliefOperation roughing{"roughing", {}, coordinator->document().settings(), "(roughing)\n"};
  roughing.toolpath.moves = {Move::rapid(0, 0), Move::linear(0, 0, -2, 300), Move::linear(50, 0, -2, 300)};
  // Two seconds here and two in the finishing operation, 4 s in all, which the time estimate has
  // to include.
  roughing.settings.tool.spindleDelay = 2;
  ReliefOperation finishing{"finishing", {}, coordinator->document().settings(), "(finishing)\n"};
  finishing.toolpath.moves = {Move::rapid(0, 10), Move::linear(0, 10, -3, 200), Move::linear(0, 60, -3, 200)};
  finishing.settings.tool.spindleDelay = 2;
  backend->reliefOps = {roughing, finishing};

  auto run = coordinator->generateToolpathAndGCode();
  settle();
  ASSERT_FALSE(error()) << *error();
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  EXPECT_EQ(publications, 1);
  ASSERT_EQ(result->operationList().size(), 2u);
  // The expected toolpath is the roughing moves followed by the finishing moves, with nothing
  // added between them.
  std::vector<Move> both = roughing.toolpath.moves;
  both.insert(both.end(), finishing.toolpath.moves.begin(), finishing.toolpath.moves.end());
  EXPECT_EQ(result->toolpath->moves, both);
  EXPECT_EQ(*result->gcode, "(roughing)\n");
  EXPECT_EQ(result->baselineRapidLength, 0.0);
  const double safeZ = result->settings.material.safeZ;
  // The metrics of the same moves are computed again with a delay of 0, so the difference is the
  // start-ups alone: 2 s + 2 s = 4 s, or 4/60 of a minute.
  EXPECT_NEAR(result->metrics.estTimeMins - ToolpathMetrics::calculate(both, safeZ, 0).estTimeMins, 4.0 / 60, 1e-12);
  // A relief job is answered by this one call. The separate route and G-code calls of an ordinary
  // job must not be made as well.
  EXPECT_EQ(backend->gates->count("reliefOperations"), 1u);
  EXPECT_EQ(backend->gates->count("gcode"), 0u);
  EXPECT_EQ(backend->gates->count("route"), 0u);
  EXPECT_TRUE(coordinator->simulation().session());
}

TEST_F(CoordinatorTest, ImportDuringGenerationDropsTheRun) {
  loadSquare();
  auto run = coordinator->generateToolpathAndGCode();
  // The clock has not moved, so the run is still in its first pause when the import begins.
  spin();
  coordinator->importSvg("b.svg", kSquare).then([](const DesignImportResult&) {});
  settle();
  EXPECT_EQ(publications, 0);
  EXPECT_EQ(coordinator->document().svgFilename(), "b.svg");
}

TEST_F(CoordinatorTest, RegionReplacementIsNamedAfterTheDesign) {
  // "-selection" goes before the extension. In ".hidden" the leading dot does not begin an
  // extension, so the whole name is kept and ".svg" is added after it.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"logo.svg", "logo-selection.svg"}, {".hidden", ".hidden-selection.svg"}}) {
    SCOPED_TRACE(from);
    coordinator->importSvg(from, kSquare).then([](const DesignImportResult&) {});
    settle();
    coordinator->enterRegionSelectionMode();
    // The rectangle reaches 10,000 units to each side of the origin, so the 10 mm square lies well
    // inside it.
    coordinator->selection().startRegionSelection({-1e4, -1e4});
    coordinator->selection().updateRegionSelection({1e4, 1e4});
    ASSERT_FALSE(coordinator->selection().regionSelectedPathIndices().empty());
    coordinator->useRegionSelectionAsMainSvg();
    EXPECT_EQ(coordinator->document().svgFilename(), to);
  }
}

TEST_F(CoordinatorTest, SettingsChangeKeepsOrDropsTheResult) {
  loadSquare();
  auto run = coordinator->generateToolpathAndGCode();
  settle();
  ASSERT_TRUE(coordinator->generation().result());
  GeneratorSettings s = coordinator->document().settings();
  // A new diameter leaves the old result on view but marks it as out of date.
  s.tool.diameter += 1;
  coordinator->updateSettings(s);
  EXPECT_TRUE(coordinator->generation().result());
  EXPECT_TRUE(coordinator->generation().hasPendingChanges());
  // The copy still holds the new diameter, so the profile type is the one thing that changes here.
  // That change drops the result and its simulation.
  s.profileType = ProfileType::pocket;
  coordinator->updateSettings(s);
  EXPECT_FALSE(coordinator->generation().result());
  EXPECT_FALSE(coordinator->simulation().session());
}

// A program with a single feed move from the origin to X10 Z-1 lasting 2 s. The extents and the
// total duration agree with that move, so the two variants differ in the valid flag alone.
ImportedProgram feedProgram(bool valid) {
  ImportedProgram p;
  ProgramMotion m;
  m.kind = ProgramMotionKind::feed;
  m.from = {0, 0, 0};
  m.to = {10, 0, -1};
  m.duration = 2;
  m.line = 3;
  p.motions = {m};
  p.valid = valid;
  p.totalDuration = 2;
  p.minExtent = {0, 0, -1};
  p.maxExtent = {10, 0, 0};
  return p;
}

TEST_F(CoordinatorTest, OpenedProgramIsSimulatedOnlyWhenResolved) {
  for (bool valid : {true, false}) {
    SCOPED_TRACE(valid);
    auto c = DashboardCoordinator::create(backend, clock);
    backend->program = feedProgram(valid);
    std::optional<bool> opened;
    // The first line of the text names the stock as 300 x 200 x 18, which is where the width of
    // 300 checked below comes from.
    auto task = app::testing::detail::store(
        c->importGcode(ImportedGcode{"job.nc", "; Material: 300 x 200 x 18\nG1 X10 Z-1\n", std::nullopt, {}, true}),
        &opened);
    settle();
    ASSERT_TRUE(opened);
    // Opening succeeds in both cases. A program that is not valid is still taken in with its stock
    // size, but gets no simulation.
    EXPECT_TRUE(*opened);
    EXPECT_EQ(c->document().settings().material.width, 300);
    EXPECT_EQ(static_cast<bool>(c->simulation().session()), valid);
    EXPECT_FALSE(c->activity().isLoadingVisible());
    // Generate does nothing for an opened program.
    const std::int64_t token = c->generation().requestToken();
    auto run = c->generateToolpathAndGCode();
    EXPECT_EQ(c->generation().requestToken(), token);
    c->dispose();
  }
}

}  // namespace
}  // namespace carvolane::app

// ---- Clearing the output ----

namespace carvolane::app {
namespace {

TEST_F(CoordinatorTest, ClearingDropsAPublishedResultWithoutMarkingItPending) {
  loadSquare();
  auto run = coordinator->generateToolpathAndGCode();
  settle();
  ASSERT_TRUE(coordinator->generation().result());
  ASSERT_TRUE(coordinator->simulation().session());
  // Clearing acts at once: the checks after it run with no settling in between.
  coordinator->clearToolpathAndGCode();
  EXPECT_FALSE(coordinator->generation().result());
  // No setting was changed, so clearing must not ask for a new run.
  EXPECT_FALSE(coordinator->generation().hasPendingChanges());
  EXPECT_FALSE(coordinator->simulation().session());
  EXPECT_FALSE(error());
}

// Cleared while the G-code is being written: the run can no longer publish,
// and the generating flag and its overlay go at once, not when it ends.
TEST_F(CoordinatorTest, ClearingDuringARunStopsItAndClosesItsOverlay) {
  loadSquare();
  backend->gates->hold("gcode");
  auto run = coordinator->generateToolpathAndGCode();
  // Carries the run through its pauses and the route call up to the held G-code call, with the
  // overlay still open.
  settle();
  ASSERT_EQ(backend->gates->waiting("gcode"), 1u);
  ASSERT_TRUE(coordinator->activity().isLoadingVisible());
  coordinator->clearToolpathAndGCode();
  EXPECT_FALSE(coordinator->generation().isGenerating());
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  // The late reply resumes the stopped run, and the checks that follow must find the state just as
  // clearing left it.
  backend->gates->release("gcode");
  settle();
  EXPECT_EQ(publications, 0);
  EXPECT_FALSE(coordinator->generation().result());
  EXPECT_FALSE(coordinator->generation().hasPendingChanges());
  EXPECT_FALSE(coordinator->simulation().session());
  EXPECT_FALSE(coordinator->activity().isLoadingVisible());
  EXPECT_FALSE(error());
}

// ---- Relief preview after a stock resize ----

class ReliefPreviewTest : public CoordinatorTest {
 protected:
  // Record of one preview computation, shared between the test and the suspended function so that
  // the test can set the answer while the function waits.
  struct Call {
    double width = 0;
    // Null unless the call was made while holdCalls was set.
    std::shared_ptr<machine::Completion> gate;
    EngineResult<ReliefPreview> answer;
  };

  // Replaces the preview computation with one that records its calls and answers when the test
  // lets it.
  ReliefPreviewTest() {
    coordinator->setReliefPreviewFunction(
        [this](ReliefDesign design, ReliefMachining) -> QCoro::Task<EngineResult<ReliefPreview>> {
          auto call = std::make_shared<Call>();
          call->width = design.width();
          call->answer = ReliefPreview{2, 1, {0.5, -1.0}};
          if (holdCalls) call->gate = std::make_shared<machine::Completion>();
          // Recorded before the wait, so a test can count computations that have begun but not
          // ended.
          calls.push_back(call);
          if (call->gate) co_await machine::waitUntilDone(*call->gate);
          // The answer is read after the wait, so what the test stored in the meantime is what the
          // coordinator gets. The record is owned by this call too, so clearing the list cannot
          // take it away.
          co_return call->answer;
        });
  }

  void loadRelief() {
    app::testing::useRecordedScallop(coordinator->document());
    std::optional<DesignImportResult> loaded;
    auto import = app::testing::detail::store(
        coordinator->loadGeneratedDesign("relief.svg", kSquare,
                                         app::testing::reliefHint(app::testing::designJson("scallop", 100, 100, 5, 0)),
                                         "studio"),
        &loaded);
    settle();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
    ASSERT_TRUE(coordinator->document().relief().isRelief());
    // Fitting the stock to the loaded relief may already have previewed it.
    ASSERT_FALSE(coordinator->document().relief().reliefPreviewPending());
    // Tests count and index their own calls from zero, so any preview made while loading is
    // forgotten.
    calls.clear();
  }

  void resize(double width, double height) {
    GeneratorSettings s = coordinator->document().settings();
    s.material.width = width;
    s.material.height = height;
    // Changes the stock through the document, so the coordinator must notice the new size by
    // itself.
    coordinator->document().updateSettings(s);
  }

  // Lets a held call end with `answer`.
  void answer(std::size_t i, EngineResult<ReliefPreview> result) {
    // The call must exist and must have been held, or there is no gate to complete. The answer is
    // stored first, because completing the gate lets the call go on and read it.
    calls[i]->answer = std::move(result);
    calls[i]->gate->complete();
    spin();
  }

  bool holdCalls = false;
  std::vector<std::shared_ptr<Call>> calls;
};

TEST_F(ReliefPreviewTest, TwoResizesWithinTheDelayArePreviewedOnceAtTheLastSize) {
  loadRelief();
  GenerationResult old;
  old.toolpath = std::make_shared<const Toolpath>();
  lastSeen = old.toolpath.get();  // planted, not published by a run
  coordinator->generation().setGenerationResult(old);

  resize(200, 100);
  // The output cut from the old size goes at once and is marked pending.
  EXPECT_FALSE(coordinator->generation().result());
  EXPECT_TRUE(coordinator->generation().hasPendingChanges());
  // The second resize comes 60 ms after the first and starts the delay anew. One millisecond short
  // of the full delay after it, the first resize's own delay is long past, so an empty list proves
  // that the restart happened.
  clock->advance(60);
  resize(180, 90);
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs - 1);
  spin();
  EXPECT_TRUE(calls.empty());
  clock->advance(1);
  spin();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]->width, 180);
  EXPECT_FALSE(coordinator->document().relief().reliefPreviewPending());
  ASSERT_TRUE(coordinator->document().relief().reliefPreview());
  EXPECT_EQ(*coordinator->document().relief().reliefPreview(), (ReliefPreview{2, 1, {0.5, -1.0}}));
  // Four more seconds pass without a second computation, so the first resize left no timer behind.
  settle();
  EXPECT_EQ(calls.size(), 1u);
}

// Answers arrive out of order: the one for an older size, failed or not,
// changes nothing; the current size's failure is shown and its success
// clears that message.
TEST_F(ReliefPreviewTest, OnlyTheCurrentSizesAnswerIsShown) {
  loadRelief();
  // Set after loading, since a preview made while the relief loads would otherwise be held and
  // never finish.
  holdCalls = true;
  resize(200, 100);
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs);
  spin();
  // The first computation is still running at this point. The resize does not stop it, so two
  // calls are open for two different sizes.
  resize(150, 100);
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs);
  spin();
  ASSERT_EQ(calls.size(), 2u);

  answer(0, engineError("old size failed"));
  EXPECT_FALSE(error());
  // The old answer does not end the waiting either, as the current size has none yet.
  EXPECT_TRUE(coordinator->document().relief().reliefPreviewPending());
  answer(1, engineError("out of memory"));
  EXPECT_EQ(error(), "Could not update relief preview: out of memory");
  // A failure leaves the preview pending, because there is still none that fits the stock.
  EXPECT_TRUE(coordinator->document().relief().reliefPreviewPending());

  resize(120, 100);
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs);
  spin();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2]->width, 120);
  answer(2, ReliefPreview{1, 1, {0.25}});
  EXPECT_FALSE(error());
  EXPECT_FALSE(coordinator->document().relief().reliefPreviewPending());
}

TEST_F(ReliefPreviewTest, DisposingBeforeTheDelayComputesNothing) {
  loadRelief();
  resize(200, 100);
  coordinator->dispose();
  // Twice the delay, so a timer that had survived the disposal would have fired.
  clock->advance(qint64{DashboardCoordinator::kReliefPreviewDelayMs} * 2);
  spin();
  EXPECT_TRUE(calls.empty());
}

TEST_F(ReliefPreviewTest, DisposingDuringTheComputationDropsItsAnswer) {
  loadRelief();
  holdCalls = true;
  resize(200, 100);
  clock->advance(DashboardCoordinator::kReliefPreviewDelayMs);
  spin();
  ASSERT_EQ(calls.size(), 1u);
  coordinator->dispose();
  // The computation ends after the disposal, and with an error, so that there would be a message
  // to see if its answer were still used.
  answer(0, engineError("late"));
  EXPECT_FALSE(error());
}

}  // namespace
}  // namespace carvolane::app
