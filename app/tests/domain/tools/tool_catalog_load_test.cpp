#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include "../../support/qcoro_wait.hpp"
#include "domain/tools/tool_catalog.hpp"

namespace carvolane::app {
namespace {

// One story, in order, because the cache it fills lasts for the process.
TEST(ToolCatalogLoad, FailuresLeaveTheCacheEmptyThenTheAssetLoadsOnce) {
  ASSERT_FALSE(ToolCatalog::isLoaded());

  auto missing = testing::wait(ToolCatalog::load(QStringLiteral(":/assets/tools/missing.json")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Cannot read \":/assets/tools/missing.json\": ", 0), 0u) << missing.error();
  EXPECT_FALSE(ToolCatalog::isLoaded());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString rejected = dir.filePath(QStringLiteral("catalog.json"));
  {
    QFile file(rejected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"schema_version": 2, "tools": []})");
  }
  auto wrongVersion = testing::wait(ToolCatalog::load(rejected));
  ASSERT_FALSE(wrongVersion.ok());
  EXPECT_EQ(wrongVersion.error(), "Unknown tool catalog version");
  EXPECT_FALSE(ToolCatalog::isLoaded());
  EXPECT_EQ(ToolCatalog::find(std::string("2f6e2569489a8057d5d2")), nullptr);

  // Two loads in flight at once both finish with the same list.
  auto first = ToolCatalog::load();
  auto second = ToolCatalog::load();
  auto a = testing::wait(std::move(first));
  auto b = testing::wait(std::move(second));
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*a, *b);
  ASSERT_EQ(a->size(), 6u);
  EXPECT_TRUE(ToolCatalog::isLoaded());

  // Once loaded, the cache answers whatever the path.
  auto cached = testing::wait(ToolCatalog::load(rejected));
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(*cached, *a);

  const ToolPreset* flat = ToolCatalog::find(std::string("2f6e2569489a8057d5d2"));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->sku(), "W02005");
  EXPECT_EQ(ToolCatalog::find(std::string("no-such-id")), nullptr);
  EXPECT_EQ(ToolCatalog::find(std::nullopt), nullptr);
  // The defaults now come from the loaded catalogue, the very same preset.
  EXPECT_EQ(&ToolCatalog::defaultPresetForType(ToolType::flat), flat);
  // The catalogue has no bull nose, so the template still serves.
  EXPECT_EQ(&ToolCatalog::defaultPresetForType(ToolType::bullNose), &ToolCatalog::_genericBullNose());
}

}  // namespace
}  // namespace carvolane::app
