// A new relief job on the default 150 mm scallop panel through the
// coordinator and the real engine. Its faults show only where that panel
// meets the engine's fixed generation budget, which a smaller panel never
// reaches, so these run on the optimised build, one case to a test.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document/relief_support.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/projects/project_restore.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "domain/tools/tool_validation.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_api.hpp"
#include "support/engine_ready.hpp"
#include "support/spin_until.hpp"
#include "widgets/pipeline/studio_relief.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

namespace carvolane::app {
namespace {

using testing::spinUntil;

class DefaultReliefJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
    coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
    coordinator->setProjectRestoreServices(applicationRestoreServices(studio, coordinator->engine()));
    const std::string design = testing::scallopDesign(150, 150, 3, 30, 8);
    std::optional<DesignImportResult> loaded;
    testing::handOverStudioRelief(*coordinator, design, 150, 150, loaded);
    ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }, [&] { clock->advance(1); }));
    ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
    ASSERT_TRUE(coordinator->document().relief().isRelief());
  }
  void TearDown() override {
    if (coordinator) coordinator->dispose();
  }

  // The claims are about generation: the coarsest stock the render panel
  // offers keeps the session build after it short.
  void coarseSimulation() { coordinator->setSimTileRes(64); }

  // Runs Generate to its end. The engine's workers need the cores: the wait
  // lets a millisecond pass between turns instead of spinning.
  bool generateToTheEnd() {
    bool ended = false;
    coordinator->generateToolpathAndGCode().then([&] { ended = true; });
    return spinUntil([&] { return ended; }, 180000,
                     [&] {
                       clock->advance(10);
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     });
  }

  // The run that just ended published a result for the document as it
  // stands, without a correction or an error.
  const GenerationResult* published() {
    const auto& correction = coordinator->activity().correction();
    EXPECT_FALSE(correction) << correction->message();
    const auto& error = coordinator->activity().errorMessage();
    EXPECT_FALSE(error) << *error;
    const auto& result = coordinator->generation().result();
    EXPECT_TRUE(result);
    if (correction || error || !result) return nullptr;
    EXPECT_EQ(result->generationRevision, coordinator->document().generationRevision());
    EXPECT_FALSE(result->gcode->empty());
    return &*result;
  }

  std::shared_ptr<machine::testing::FakeMachineClock> clock = std::make_shared<machine::testing::FakeMachineClock>();
  QTemporaryDir dir;
  // The studio the shell hands the restore; these jobs restore no sheets.
  StudioController studio{
      [path = dir.filePath("studio.ini")] { return std::make_unique<QSettings>(path, QSettings::IniFormat); }};
  std::shared_ptr<DashboardCoordinator> coordinator;
};

struct JobCase {
  const char* name;
  ReliefStrategy strategy;
  bool separateFinishing;
  bool defaultSimulation;  // the session built at the render panel's default stock
};

// The job at the defaults the document sets up, one tool or with the
// separate finishing tool the sidebar adds, in either finishing strategy,
// through preflight and the real engine, generates without a correction;
// with two tools the roughing rows lie the stepover the sidebar shows apart.
class DefaultReliefJobGenerates : public DefaultReliefJob, public ::testing::WithParamInterface<JobCase> {};

TEST_P(DefaultReliefJobGenerates, WithoutACorrection) {
  const JobCase& job = GetParam();
  DocumentController& doc = coordinator->document();
  if (!job.defaultSimulation) coarseSimulation();
  doc.relief().updateReliefStrategy(job.strategy);
  ASSERT_EQ((*doc.relief().reliefSurface())->machining().strategy, job.strategy);
  if (job.separateFinishing) {
    doc.relief().setSeparateReliefFinishing(true);
    ASSERT_TRUE(doc.relief().reliefMachining()->finishing);
  }
  ASSERT_TRUE(generateToTheEnd());
  const GenerationResult* result = published();
  ASSERT_TRUE(result);
  if (!job.separateFinishing) {
    EXPECT_TRUE(result->operationList().empty());
    return;
  }
  const auto& ops = result->operationList();
  ASSERT_EQ(ops.size(), 2u);

  // Roughing rasters along X at the pass angle 0: the gaps between its rows.
  std::vector<double> rows;
  const std::vector<Move>& roughing = ops[0].toolpath.moves;
  for (std::size_t n = 1; n < roughing.size(); ++n) {
    const Move& a = roughing[n - 1];
    const Move& b = roughing[n];
    if (!b.is_rapid() && std::fabs(b.y - a.y) < 1e-9 && std::fabs(b.x - a.x) > 1) rows.push_back(b.y);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end(), [](double a, double b) { return b - a < 1e-6; }), rows.end());
  ASSERT_GT(rows.size(), 10u);
  std::vector<double> gaps;
  for (std::size_t n = 1; n < rows.size(); ++n) gaps.push_back(rows[n] - rows[n - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double shown = doc.settings().pocketStepover;
  EXPECT_EQ(doc.settings().tool.stepover, shown) << "the sidebar's stepover is the roughing stepover";
  EXPECT_LE(gaps[gaps.size() / 2], shown + 1e-9);
  EXPECT_GE(gaps[gaps.size() / 2], 0.9 * shown);
}

INSTANTIATE_TEST_SUITE_P(Jobs, DefaultReliefJobGenerates,
                         ::testing::Values(JobCase{"parallelOneTool", ReliefStrategy::parallel, false, true},
                                           JobCase{"parallelTwoTools", ReliefStrategy::parallel, true, false},
                                           JobCase{"patternOneTool", ReliefStrategy::pattern, false, false},
                                           JobCase{"patternTwoTools", ReliefStrategy::pattern, true, false}),
                         [](const ::testing::TestParamInfo<JobCase>& job) { return std::string(job.param.name); });

// The finisher the sidebar adds has no chip-load warning at its own feeds,
// as the finishing tool's card checks it, and passes the reach overlay's
// analysis of the definition as it stands.
TEST_F(DefaultReliefJob, TheAddedFinisherHasNoChipLoadWarningAndPassesTheReachAnalysis) {
  DocumentController& doc = coordinator->document();
  doc.relief().updateReliefStrategy(ReliefStrategy::pattern);
  doc.relief().setSeparateReliefFinishing(true);
  ASSERT_TRUE(doc.relief().reliefMachining()->finishing);
  const ToolSetup setup = doc.toolSetup("finishing");
  const Tool finisher = sidebar::FinishingToolModel(doc).tool();
  const ToolValidation check = ToolValidation::check(finisher, setup.flutes);
  for (const std::string& warning : check.warnings) {
    EXPECT_EQ(warning.find("chipload"), std::string::npos) << warning;
  }
  EXPECT_TRUE(check.errors.empty());
  const auto surface = doc.relief().reliefSurface();
  ASSERT_TRUE(surface && *surface);
  const EngineResult<ReliefReach> reach = analyzeReliefReach((*surface)->text(), doc.settings().tool);
  ASSERT_TRUE(reach.ok()) << reach.text();
  EXPECT_EQ(reach->tool.diameter, finisher.diameter);
}

struct RecommendationCase {
  ReliefStrategy strategy;
  const char* quality;
};

// The default two-tool job takes the recommendation of each quality as the
// dialog applies it and generates without a correction, from either
// finishing strategy: the values written are the ones cut.
class EachRecommendationApplied : public DefaultReliefJob, public ::testing::WithParamInterface<RecommendationCase> {};

TEST_P(EachRecommendationApplied, ToTheDefaultJobGenerates) {
  const RecommendationCase& row = GetParam();
  DocumentController& doc = coordinator->document();
  coarseSimulation();
  doc.relief().setSeparateReliefFinishing(true);
  ASSERT_TRUE(doc.relief().reliefMachining()->finishing);
  const auto defaultFinishing = doc.relief().reliefMachining()->finishing;
  // As a user switches the strategy of the new two-tool job.
  doc.relief().setSeparateReliefFinishing(false);
  doc.relief().updateReliefStrategy(row.strategy);
  doc.relief().setSeparateReliefFinishing(true);
  ASSERT_EQ(doc.relief().reliefMachining()->strategy, row.strategy);
  ASSERT_TRUE(doc.relief().reliefMachining()->finishing);
  EXPECT_EQ(*doc.relief().reliefMachining()->finishing, *defaultFinishing);
  std::optional<EngineResult<ReliefRecommendation>> answer;
  ReliefService(*coordinator->engine())
      .recommend(**doc.relief().reliefSurface(), doc.settings(), row.quality)
      .then([&](EngineResult<ReliefRecommendation> r) { answer = std::move(r); });
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->ok()) << answer->text();
  const ReliefRecommendation proposal = answer->value();
  ASSERT_TRUE(doc.relief().applyReliefRecommendation(proposal, doc.generationRevision()));
  EXPECT_EQ(doc.relief().reliefMachining()->strategy, ReliefStrategy::parallel);

  ASSERT_TRUE(generateToTheEnd());
  const GenerationResult* result = published();
  ASSERT_TRUE(result);
  const auto& ops = result->operationList();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].settings.pocketStepover, proposal.roughingStepover);
  EXPECT_EQ(ops[0].settings.maxDepthPerPass, proposal.roughingPassDepth);
  EXPECT_EQ(ops[1].settings.pocketStepover, proposal.finishingStepover);
  EXPECT_EQ(ops[1].settings.maxDepthPerPass, proposal.finishingPassDepth);
  std::printf(
      "%s: roughing %.3f mm x %.3f mm, finishing %.3f mm x %.3f mm, allowance %.3f, scallop %.4f mm; "
      "%zu + %zu moves\n",
      row.quality, proposal.roughingStepover, proposal.roughingPassDepth, proposal.finishingStepover,
      proposal.finishingPassDepth, proposal.finishingAllowance, proposal.scallopEstimate, ops[0].toolpath.moves.size(),
      ops[1].toolpath.moves.size());
}

INSTANTIATE_TEST_SUITE_P(Qualities, EachRecommendationApplied,
                         ::testing::Values(RecommendationCase{ReliefStrategy::pattern, "fast"},
                                           RecommendationCase{ReliefStrategy::parallel, "balanced"},
                                           RecommendationCase{ReliefStrategy::pattern, "fine"}),
                         [](const ::testing::TestParamInfo<RecommendationCase>& row) {
                           return std::string(row.param.quality);
                         });

}  // namespace
}  // namespace carvolane::app
