// The builder with the real engine library: every catalogue motif compiled
// by the engine, a relief previewed by it, and finished builds handed to a
// real dashboard coordinator.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <cmath>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/studio/studio_builder.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "domain/studio/studio_motif_fit.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/json.hpp"
#include "support/engine_ready.hpp"
#include "support/qcoro_wait.hpp"
#include "support/spin_until.hpp"

namespace carvolane::app {
namespace {

using testing::spinUntil;

using testing::wait;

// Makes the engine ready before each test and supplies catalogue drafts by id. Tests that also
// need a coordinator build on it through HandOver.
class BuilderEngine : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureEngine(); }

  static StudioDraft defaultDraft(const char* id) {
    const StudioCatalogItem* item = StudioCatalog::find(id);
    EXPECT_NE(item, nullptr) << id;
    auto draft = item->defaultDraft();
    EXPECT_TRUE(draft.ok()) << id << ": " << draft.error();
    return std::move(draft).value();
  }
};

TEST_F(BuilderEngine, EveryCatalogueMotifCompiles) {
  StudioBuilder builder;
  int motifs = 0;
  for (const auto& item : StudioCatalog::of(StudioOutput::vector)) {
    // The vector output also covers items that are not procedural motifs, such as plain shapes,
    // and these are passed over.
    if (item.kind() != StudioItemKind::proceduralMotif) continue;
    ++motifs;
    const auto outcome = wait(builder.build(item.defaultDraft().value(), 0));
    ASSERT_TRUE(outcome.ok()) << item.id() << ": " << outcome.error().message;
    const VectorBuildResult& result = *outcome.result()->vector();
    EXPECT_EQ(result.itemId(), item.id());
    EXPECT_EQ(result.width(), 120.0) << item.id();
    EXPECT_EQ(result.height(), 120.0) << item.id();
    EXPECT_EQ(result.svg().rfind("<svg", 0), 0u) << item.id();
    // The size is looked for as written text, with its decimal, so a width of 120 without the .0
    // would not match.
    EXPECT_NE(result.svg().find("width=\"120.0\""), std::string::npos) << item.id() << ": " << result.svg();
    // One compiled component per template component, in template order.
    const auto document = item.source()->motif()->document().value();
    const auto components = document.view().asObject()->array("components").value();
    // The sizes must agree before the loop runs, because it indexes both lists with the same
    // counter.
    ASSERT_EQ(result.components().size(), components.size()) << item.id();
    for (std::size_t i = 0; i < components.size(); ++i) {
      EXPECT_EQ(result.components()[i].view().asObject()->string("id").value(),
                components.at(i).asObject()->string("id").value())
          << item.id();
    }
  }
  // Without this count the test would pass even if the filter above matched no item.
  EXPECT_EQ(motifs, 15);

  // Repeated, the same compile is placed in every cell.
  const StudioDraft star = defaultDraft("motif_star");
  // Only the canvas is set and the other repeat fields keep their defaults. On 300 by 130 the
  // motif of 120 by 120 is placed twice.
  StudioRepeat repeat;
  repeat.width = 300;
  repeat.height = 130;
  const auto repeated = wait(builder.build(star.copyWith(std::nullopt, true, repeat), 1));
  ASSERT_TRUE(repeated.ok()) << repeated.error().message;
  EXPECT_EQ(repeated.result()->vector()->instanceCount(), 2);
}

// The studio's judgement of what kumiko count fits agrees with the
// compiler's, count by count, under each shape, turn, mirror, scale,
// position and area.
TEST_F(BuilderEngine, TheKumikoFitAgreesWithTheCompiler) {
  // One layout to try. The values override the defaults below, and the key names the count that
  // runs from 1 to 10 while the other count stays fixed.
  struct Row {
    const char* name;
    double width, height;
    const char* key;  // the count that grows
    std::map<std::string, double> values;
  } rows[] = {
      {"defaults", 120, 120, "rows", {}},
      {"defaultsColumns", 120, 120, "columns", {}},
      {"hexagons", 120, 120, "rows", {{"style", 1}, {"size", 0.2}}},
      {"stars", 120, 120, "columns", {{"style", 2}, {"size", 0.15}, {"spacing", 0.12}}},
      {"turned", 120, 120, "rows", {{"rotation", 30}}},
      {"turnedScaled", 120, 120, "columns", {{"rotation", -45}, {"scale", 1.3}, {"spacing", 0.1}}},
      {"mirroredOffCentre", 120, 120, "columns", {{"mirror", 1}, {"x", 0.3}, {"rotation", 10}}},
      {"low", 120, 120, "rows", {{"y", 0.7}, {"spacing", 0.08}}},
      {"wideArea", 200, 80, "columns", {{"spacing", 0.3}}},
      {"tallArea", 80, 200, "rows", {{"spacing", 0.3}, {"size", 0.1}}},
  };
  const std::map<std::string, double> defaults{{"columns", 4}, {"mirror", 0},  {"rotation", 0},   {"rows", 4},
                                               {"scale", 1},   {"size", 0.08}, {"spacing", 0.16}, {"style", 0},
                                               {"x", 0.5},     {"y", 0.5}};
  StudioBuilder builder;
  for (const Row& row : rows) {
    // Starts from a fresh copy for each row, so a rotation or scale set by one row does not reach
    // the next.
    std::map<std::string, double> values = defaults;
    for (const auto& [k, v] : row.values) values[k] = v;
    // Stays empty if no count compiles, which is then also the answer expected from the studio's
    // search.
    std::optional<int> largestCompiled;
    for (int count = 1; count <= 10; ++count) {
      values[row.key] = count;
      nlohmann::json parameters = nlohmann::json::object();
      // Whole values as JSON integers, as the catalogue writes its counts.
      for (const auto& [k, v] : values) {
        if (v == std::floor(v)) parameters[k] = static_cast<int>(v);
        else parameters[k] = v;
      }
      // nlohmann turns a list of pairs that start with a string into an object. The extra braces
      // around the component make an array with one object in it, as the document needs.
      const nlohmann::json document = {{"version", 2},
                                       {"width", row.width},
                                       {"height", row.height},
                                       {"components",
                                        {{{"id", "kumiko_motif"},
                                          {"label", "Kumiko"},
                                          {"kind", "kumiko"},
                                          {"parameters", parameters},
                                          {"paths", nlohmann::json::array()}}}}};
      const nlohmann::json source = {{"kind", "motif"}, {"template", "kumiko"}, {"document", document}};
      // The document is built with one JSON library and read with another, so it crosses over as
      // text and passes through the same source reader as a stored draft.
      const StudioDraft draft(StudioSource::fromJson(json::parse(source.dump())->view()).value());
      const auto outcome = wait(builder.build(draft, count));
      // Reads the map by reference and so sees the count just set. A key that is not in the map
      // throws instead of giving a made-up value.
      const StudioMotifValues lookup = [&](std::string_view k) { return values.at(std::string(k)); };
      // Compares the two verdicts instead of demanding success, so the test fails both when the
      // studio allows a count the compiler refuses and when it refuses one that compiles.
      EXPECT_EQ(outcome.ok(), studioKumikoFits(lookup, row.width, row.height))
          << row.name << " with " << count << ": " << (outcome.ok() ? "" : outcome.error().message);
      if (outcome.ok()) largestCompiled = count;
    }
    // The loop leaves the count at 10. It is put back to the default of 4 so that the search
    // starts from an ordinary layout, and it covers the same range of 1 to 10.
    values[row.key] = 4;
    const StudioMotifValues lookup = [&](std::string_view k) { return values.at(std::string(k)); };
    EXPECT_EQ(studioLargestFittingCount("kumiko", row.key, lookup, row.width, row.height, 1, 10), largestCompiled)
        << row.name;
  }
}

TEST_F(BuilderEngine, AReliefIsPreviewedByTheEngine) {
  StudioBuilder builder;
  const StudioDraft waves = defaultDraft("relief_waves");
  const auto deeper = waves.source().relief()->design().withField("depth", 2.5).value();
  const auto outcome = wait(builder.build(StudioDraft(StudioSource(ReliefSource(deeper))), 4));
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  const SurfaceBuildResult& result = *outcome.result()->surface();
  EXPECT_EQ(result.depth(), 2.5);
  EXPECT_EQ(result.width(), deeper.width());
  // The SVG of a relief is only the outline of its area; the shape of the surface is in the
  // preview heights.
  EXPECT_EQ(result.svg(), reliefOutlineSvg(deeper.width(), deeper.height()));
  ASSERT_GT(result.preview().columns, 1u);
  EXPECT_EQ(result.preview().heights.size(), std::size_t{result.preview().columns} * result.preview().rows);
  // Heights are measured down from zero. Starting at 0 means the result is below zero only if some
  // point is really cut, and the lower bound lets it reach the chosen depth of 2.5 with a tiny
  // allowance for rounding.
  double lowest = 0;
  for (double z : result.preview().heights) lowest = std::min(lowest, z);
  EXPECT_LT(lowest, 0.0);
  EXPECT_GE(lowest, -2.5 - 1e-9);
}

// Adds a real coordinator, run by the engine and a fake clock, and a stock of 250 by 200. That
// size differs from the 120 square motifs and the 180 by 120 repeat, so a test can tell whether an
// import changed the stock.
class HandOver : public BuilderEngine {
 protected:
  void SetUp() override {
    // The engine has to be ready before a coordinator is created on its backend.
    BuilderEngine::SetUp();
    clock = std::make_shared<machine::testing::FakeMachineClock>();
    coordinator = DashboardCoordinator::create(enginePipelineBackend(), clock);
    GeneratorSettings settings = coordinator->document().settings();
    settings.material.width = 250;
    settings.material.height = 200;
    coordinator->updateSettings(settings);
  }
  void TearDown() override {
    // The pointer is still null if the setup stopped before creating the coordinator, and
    // googletest runs the teardown even then.
    if (coordinator) coordinator->dispose();
  }

  // Builds the draft, hands the result to the coordinator and waits for its answer. A failed build
  // is returned as a failed import with the build's message, so the caller's status check shows
  // the cause.
  DesignImportResult apply(const StudioDraft& draft) {
    StudioBuilder builder;
    const auto outcome = wait(builder.build(draft, 1));
    EXPECT_TRUE(outcome.ok()) << outcome.error().message;
    if (!outcome.ok()) return {DesignImportStatus::failure, outcome.error().message};
    // Declared before the task, which writes into it through the pointer, so that it is destroyed
    // after the task.
    std::optional<DesignImportResult> imported;
    auto task = testing::detail::store(applyStudioDesign(*coordinator, draft, outcome.result()), &imported);
    // The fake clock is moved on while waiting, so work in the coordinator that depends on time
    // can proceed. If no answer comes, the fallback below turns that into a failure instead of
    // reading an empty optional.
    EXPECT_TRUE(spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(5); }));
    return imported.value_or(DesignImportResult{DesignImportStatus::failure, "no answer"});
  }

  const Material& stock() const { return coordinator->document().settings().material; }

  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
};

TEST_F(HandOver, ASingleShapeKeepsTheStock) {
  const StudioDraft star = defaultDraft("shape_star");
  const auto imported = apply(star);
  ASSERT_EQ(imported.status, DesignImportStatus::success) << imported.message.value_or("");
  EXPECT_EQ(coordinator->document().svgFilename(), "shape_star.svg");
  EXPECT_EQ(coordinator->document().sourceType(), "studio");
  EXPECT_EQ(stock().width, 250);
  EXPECT_EQ(stock().height, 200);
  ASSERT_TRUE(coordinator->document().sourceHint());
  // The hint is compared as text, so the document must carry the whole draft, with its members in
  // the order the draft writes them.
  EXPECT_EQ(coordinator->document().sourceHint()->dump(), star.text());
}

// The rewritten motif SVG is read back by the engine's SVG reader at its
// written size.
TEST_F(HandOver, ACompiledMotifImportsAtItsSize) {
  const auto imported = apply(defaultDraft("motif_framed_star"));
  ASSERT_EQ(imported.status, DesignImportStatus::success) << imported.message.value_or("");
  EXPECT_EQ(coordinator->document().svgFilename(), "motif_framed_star.svg");
  ASSERT_TRUE(coordinator->document().geometry());
  // A small tolerance is allowed because the size has been through the SVG text and the engine's
  // reader. The stock, which a single motif leaves alone, is compared exactly.
  EXPECT_NEAR(coordinator->document().geometry()->width, 120.0, 1e-6);
  EXPECT_NEAR(coordinator->document().geometry()->height, 120.0, 1e-6);
  EXPECT_EQ(stock().width, 250);
}

TEST_F(HandOver, ARepeatTakesItsCanvasAsTheStock) {
  StudioRepeat repeat;
  repeat.width = 180;
  repeat.height = 120;
  const StudioDraft tiled = defaultDraft("shape_star").copyWith(std::nullopt, true, repeat);
  const auto imported = apply(tiled);
  ASSERT_EQ(imported.status, DesignImportStatus::success) << imported.message.value_or("");
  // The prefix sets a repeated design apart from the single shape, whose file is named
  // shape_star.svg.
  EXPECT_EQ(coordinator->document().svgFilename(), "repeat-shape_star.svg");
  EXPECT_EQ(stock().width, 180);
  EXPECT_EQ(stock().height, 120);
}

TEST_F(HandOver, AReliefOfTheChosenDepthBecomesTheDocument) {
  const StudioDraft waves = defaultDraft("relief_waves");
  const auto design = waves.source().relief()->design().withField("depth", 2.5).value();
  // Replaces only the source, so the repeat settings of the catalogue draft stay and the
  // comparison at the end covers them too.
  const StudioDraft deeper = waves.copyWith(StudioSource(ReliefSource(design)));
  const auto imported = apply(deeper);
  ASSERT_EQ(imported.status, DesignImportStatus::success) << imported.message.value_or("");
  const DocumentController& document = coordinator->document();
  EXPECT_EQ(document.svgFilename(), "relief_waves.svg");
  EXPECT_EQ(stock().width, design.width());
  EXPECT_EQ(stock().height, design.height());
  EXPECT_TRUE(document.relief().reliefPreview().has_value());
  auto surface = document.relief().reliefSurface();
  ASSERT_TRUE(surface.ok()) << surface.error();
  // The result can succeed and still hold no surface, so both are checked before it is read.
  ASSERT_TRUE(surface->has_value());
  EXPECT_EQ((*surface)->definition().depth(), 2.5);
  // The chosen depth has to reach the engraving settings as well as the relief definition.
  EXPECT_EQ(document.settings().engraveDepth, 2.5);
  // The hint reads back as the draft that was applied.
  auto hint = StudioDraft::fromJson(document.sourceHint()->view());
  ASSERT_TRUE(hint.ok()) << hint.error();
  EXPECT_TRUE(*hint == deeper);
}

}  // namespace
}  // namespace carvolane::app
