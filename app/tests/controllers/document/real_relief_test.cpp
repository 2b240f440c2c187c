// The document's relief half against the real engine library: its default
// machining, and designs the document writes, previewed by the engine.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "relief_support.hpp"
#include "support/engine_ready.hpp"
#include "support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

// Runs the relief half against the real engine. Designs come from ReliefSchemas, enter the
// document through commitEngineScallop, and the surface the document then offers goes back to the
// engine through preview.
class RealRelief : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without the engine.
  // The engine_ member is constructed with the fixture, before this check.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing::ensureEngine()); }
  EngineCamBackend engine_{2};

  static ReliefDefinition engineScallop() {
    auto definition = ReliefSchemas::defaultDefinition("scallop");
    EXPECT_TRUE(definition.ok()) << definition.error();
    return std::move(definition).value();
  }

  // Commits the engine's own default scallop design the way the studio hands
  // a new relief to the document; the machining is left to the document.
  static Status commitEngineScallop(DocumentController& doc) {
    LoadedDesign loaded;
    loaded.actualSize = true;
    loaded.filename = "relief.svg";
    loaded.svgContent = "<svg/>";
    loaded.sourceType = "studio";
    // Only the design part of the definition goes into the hint. Leaving the machining out is what
    // forces the document to fetch its default.
    loaded.sourceHint = testing::reliefHint(engineScallop().definition().text());
    auto g = std::make_shared<SvgGeometry>();
    g->paths.push_back(SvgPath{{{0, 0}, {150, 0}, {150, 150}, {0, 150}, {0, 0}}, true});
    loaded.geometry = g;
    return doc.commitLoadedGeometry(loaded);
  }

  // The service is a temporary that lives until the end of the full expression, so the wait has to
  // finish the coroutine inside it. On failure the error is recorded and an empty preview is
  // returned, letting the caller go on.
  ReliefPreview preview(const ReliefDefinition& surface) const {
    auto result = testing::wait(ReliefService(engine_).preview(surface.definition(), surface.machining()));
    EXPECT_TRUE(result.ok()) << result.text();
    return result.ok() ? std::move(result).value() : ReliefPreview{};
  }
};

// Guards the recorded text that other tests use in place of the engine: if the engine's default
// changes, this fails first. The raw text is compared, then the parsed form.
TEST_F(RealRelief, TheRecordedScallopIsWhatTheEngineAnswers) {
  auto text = reliefDefaultDefinition("scallop");
  ASSERT_TRUE(text.ok()) << text.text();
  EXPECT_EQ(*text, testing::kScallopDefinition);
  auto recorded = ReliefDefinition::fromText(testing::kScallopDefinition);
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  EXPECT_EQ(engineScallop().text(), recorded->text());

  // A heightmap has no default to offer, because it needs an imported image, so the request fails
  // with a message.
  const auto refused = ReliefSchemas::defaultDefinition("heightmap");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Heightmap reliefs are created by importing an image");
}

TEST_F(RealRelief, DefaultMachiningComesFromTheEngine) {
  DocumentController doc;
  ASSERT_TRUE(commitEngineScallop(doc).ok());
  ASSERT_TRUE(doc.relief().isRelief());
  ASSERT_TRUE(doc.relief().reliefMachining());
  EXPECT_EQ(*doc.relief().reliefMachining(), engineScallop().machining());
  EXPECT_EQ(doc.relief().reliefDesign().value()->text(), engineScallop().definition().text());
}

// A resize rewrites the design the document keeps in its source hint; the
// engine must accept that design and preview it at the new size.
TEST_F(RealRelief, AResizedDesignPreviewsAtTheNewSize) {
  DocumentController doc;
  ASSERT_TRUE(commitEngineScallop(doc).ok());
  auto first = doc.relief().reliefSurface();
  ASSERT_TRUE(first.ok() && *first) << first.error();
  const ReliefPreview square = preview(**first);
  EXPECT_EQ(square.columns, square.rows);

  GeneratorSettings s = doc.settings();
  s.material.width = 200;
  s.material.height = 100;
  // The engrave depth is changed with the stock size to show that the design follows both in a
  // single settings update.
  s.engraveDepth = 2.5;
  doc.updateSettings(s);
  ASSERT_TRUE(doc.relief().reliefPreviewPending());
  const auto sizeRevision = doc.relief().reliefSizeRevision();
  auto resized = doc.relief().reliefSurface();
  ASSERT_TRUE(resized.ok() && *resized) << resized.error();
  EXPECT_EQ((*resized)->definition().width(), 200);
  EXPECT_EQ((*resized)->definition().depth(), 2.5);
  // The border of 8 is unchanged, being well below the limit of half the shorter side, 100 / 2 =
  // 50.
  EXPECT_EQ((*resized)->definition().border(), 8);

  ReliefPreview wide = preview(**resized);
  ASSERT_GT(wide.rows, 1u);
  // One height per grid cell. The column count is widened before multiplying, so the product is
  // computed as std::size_t.
  EXPECT_EQ(wide.heights.size(), std::size_t{wide.columns} * wide.rows);
  EXPECT_GT(wide.columns, wide.rows);
  EXPECT_TRUE(std::all_of(wide.heights.begin(), wide.heights.end(), [](double h) { return std::isfinite(h); }));

  // The square preview carries the revision before the resize, so it is ignored and the document
  // goes on waiting for the wide one.
  doc.relief().completeReliefPreview(sizeRevision - 1, square);
  EXPECT_TRUE(doc.relief().reliefPreviewPending());
  doc.relief().completeReliefPreview(sizeRevision, wide);
  EXPECT_FALSE(doc.relief().reliefPreviewPending());
  ASSERT_TRUE(doc.relief().reliefPreview());
  EXPECT_EQ(*doc.relief().reliefPreview(), wide);
}

// The smallest usable case for the border: on 12 by 12 the default 8 is cut to 12 / 2 = 6. The two
// borders then meet in the middle, 12 - 2 × 6 = 0, and the engine must still return a full grid of
// heights.
TEST_F(RealRelief, AStockTooSmallForTheBorderStillPreviews) {
  DocumentController doc;
  ASSERT_TRUE(commitEngineScallop(doc).ok());
  GeneratorSettings s = doc.settings();
  s.material.width = 12;
  s.material.height = 12;
  doc.updateSettings(s);
  auto surface = doc.relief().reliefSurface();
  ASSERT_TRUE(surface.ok() && *surface) << surface.error();
  EXPECT_EQ((*surface)->definition().border(), 6);
  const ReliefPreview small = preview(**surface);
  EXPECT_EQ(small.heights.size(), std::size_t{small.columns} * small.rows);
}

}  // namespace
}  // namespace carvolane::app
