// The catalogue is cached for the process, so this story has its own program:
// a catalogue whose only ball nose, the kind a new finishing tool takes, lists
// no cutting data.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "../../support/qcoro_wait.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "relief_support.hpp"

namespace carvolane::app {
namespace {

TEST(SeparateReliefFinishing, PresetWithoutMaterialsFallsBackToWoodMdfFoam) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("catalog.json"));
  const std::string text =
      R"({"schema_version": 1, "tools": [{"id": "bn-bare", "vendor": "V", "sku": "B1", "name": "N",)"
      R"( "source": "test", "type": "ball_nose", "geometry": {"diameter_mm": 3.0, "shank_mm": 6.0,)"
      R"( "flute_length_mm": 20, "flutes": 2, "taper_angle_deg": 0}, "presets": {}}]})";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
  file.close();
  auto loaded = testing::wait(ToolCatalog::load(path));
  ASSERT_TRUE(loaded.ok()) << loaded.error();

  DocumentController doc;
  ASSERT_TRUE(testing::commitRelief(doc, testing::designJson("scallop", 100, 100, 5, 0)).ok());
  doc.relief().setSeparateReliefFinishing(true);
  const ToolSetup finishing = doc.toolSetup("finishing");
  EXPECT_EQ(finishing.presetId, "bn-bare");
  EXPECT_EQ(finishing.material, "WOOD/MDF/SIGN-FOAM");
  EXPECT_FALSE(finishing.unlocked);
  ASSERT_TRUE(doc.relief().reliefMachining()->finishing);
  EXPECT_EQ(doc.relief().reliefMachining()->finishing->value("taper_angle"), 0);
  EXPECT_EQ(doc.relief().reliefMachining()->finishing->value("diameter"), 3);
}

}  // namespace
}  // namespace carvolane::app
