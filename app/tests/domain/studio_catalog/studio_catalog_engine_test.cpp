// The catalogue's relief items against the real engine library: each default
// source comes from the engine, survives its own stored form and is accepted
// back by the engine's preview.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <string>

#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/json.hpp"
#include "support/engine_ready.hpp"

namespace carvolane::app {
namespace {

class CatalogEngine : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureEngine(); }
};

TEST_F(CatalogEngine, EveryReliefDefaultRoundTripsAndPreviews) {
  const auto reliefs = StudioCatalog::of(StudioOutput::surface);
  ASSERT_EQ(reliefs.size(), 19u);
  for (const auto& item : reliefs) {
    auto draft = item.defaultDraft();
    ASSERT_TRUE(draft.ok()) << item.id() << ": " << draft.error();
    EXPECT_EQ(draft->itemId(), item.id());
    const ReliefDesign& design = draft->source().relief()->design();
    EXPECT_FALSE(design.heightmap().has_value()) << item.id();
    EXPECT_EQ(design.text(), ReliefSchemas::defaultDesign(std::string(reliefPatternName(design.pattern())))->text());

    // The stored draft reads back equal, and so does the design alone.
    auto reread = StudioDraft::fromText(draft->text());
    ASSERT_TRUE(reread.ok()) << item.id() << ": " << reread.error();
    EXPECT_TRUE(*reread == *draft) << item.id();
    EXPECT_EQ(ReliefDesign::fromText(design.text())->text(), design.text()) << item.id();

    auto definition = ReliefSchemas::withDefaultMachining(design);
    ASSERT_TRUE(definition.ok()) << item.id() << ": " << definition.error();
    auto preview = previewRelief(definition->text());
    ASSERT_TRUE(preview.ok()) << item.id() << ": " << preview.text();
    EXPECT_GT(preview->columns, 1u) << item.id();
    EXPECT_EQ(preview->heights.size(), std::size_t{preview->columns} * preview->rows) << item.id();
  }
}

TEST_F(CatalogEngine, TheSourceIsBuiltOnceAndShared) {
  const StudioCatalogItem* waves = StudioCatalog::find("relief_waves");
  ASSERT_NE(waves, nullptr);
  auto first = waves->source();
  ASSERT_TRUE(first.ok()) << first.error();
  // A copy of the item shares the built source.
  const StudioCatalogItem copy = *waves;
  EXPECT_EQ(copy.source()->relief()->design().imagelessText(), first->relief()->design().imagelessText());
  EXPECT_EQ(&copy.source()->relief()->design().imagelessText(), &first->relief()->design().imagelessText());
}

}  // namespace
}  // namespace carvolane::app
