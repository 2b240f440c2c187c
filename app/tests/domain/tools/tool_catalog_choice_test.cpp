/*
 * Checks how the default tool of each kind is chosen once a user catalogue is loaded over the
 * built-in tools. The suite writes a small JSON catalogue to a temporary directory and loads it
 * once, before the tests run. The loaded entries become shared static state of ToolCatalog, which
 * the later lookups by type and size hint read without being handed a catalogue. The order of the
 * entries in the JSON is part of the test data, because equally good candidates are settled by it.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "../../support/qcoro_wait.hpp"
#include "domain/tools/tool_catalog.hpp"

namespace carvolane::app {
namespace {

// Builds one catalogue entry, with the id used again as the sku. The extra text is spliced into
// the geometry object after the flutes, so it must begin with a comma.
std::string bit(const char* id, const char* type, double tip, double shank, const char* extra = "") {
  return std::string(R"({"id": ")") + id + R"(", "vendor": "V", "sku": ")" + id +
         R"(", "name": "N", "source": "test", "type": ")" + type + R"(", "geometry": {"diameter_mm": )" +
         std::to_string(tip) + R"(, "shank_mm": )" + std::to_string(shank) + R"(, "flute_length_mm": 20, "flutes": 2)" +
         extra + R"(}, "presets": {"MDF": {"rpm": 16000, "feed_xy_mm_min": 2000, "plunge_z_mm_min": 400}}})";
}

// A catalogue with several bits per kind, one of which takes over a built-in
// id and one the bull-nose template's id.
class ToolCatalogChoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Being static, the directory outlives this function and is removed when the process ends.
    static QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    const std::string text = R"({"schema_version": 1, "tools": [)" + bit("ball-3", "ball_nose", 3.0, 6.0) + "," +
                             bit("ball-1", "ball_nose", 1.0, 3.0) + "," + bit("ball-6", "ball_nose", 6.0, 6.0) + "," +
                             bit("78de4c3b25ac9581c7ea", "ball_nose", 6.35, 6.35) + "," +
                             bit("tbn-0.5", "tapered_ball_nose", 0.5, 6.0, R"(, "taper_angle_deg": 5)") + "," +
                             bit("tbn-1.5", "tapered_ball_nose", 1.5, 6.0, R"(, "taper_angle_deg": 10)") + "," +
                             bit("generic-bull-nose-6.35", "bull_nose", 8.0, 8.0, R"(, "corner_radius_mm": 1)") + "]}";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    // Closing flushes the text to disk, so the load below reads the complete file.
    file.close();
    auto loaded = testing::wait(ToolCatalog::load(path));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
  }
};

TEST_F(ToolCatalogChoice, PicksByTipShankAndLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A preferred tip picks the nearest bit: 2.0 is 1 mm from both ball-3 and ball-1, and ball-3 is
  // listed first. With only a limit, bits at or above it drop out and the aim is half of it, or
  // 6.35 when the limit is larger than that. So 6.0 aims at 3, while 7 aims at 6.35. Tapered bits
  // aim at 1 mm, which 0.5 and 1.5 miss equally. A matching shank outranks the tip, so ball-1 wins
  // although ball-3 is nearer to 2.8.
  struct Row {
    const char* name;
    ToolType type;
    ToolSizeHint hint;
    const char* id;
  } rows[] = {
      {"nearest to the preferred tip", ToolType::ballNose, {.preferredDiameter = 2.8}, "ball-3"},
      {"a fitting shank comes first", ToolType::ballNose, {.preferredDiameter = 2.8, .preferredShank = 3}, "ball-1"},
      {"ties keep catalogue order", ToolType::ballNose, {.preferredDiameter = 2.0}, "ball-3"},
      {"strictly below the limit, aiming at half", ToolType::ballNose, {.maxDiameter = 6.0}, "ball-3"},
      {"over 6.35 aims at 6.35", ToolType::ballNose, {.maxDiameter = 20}, "78de4c3b25ac9581c7ea"},
      {"nothing under the limit keeps all", ToolType::ballNose, {.maxDiameter = 0.5}, "ball-1"},
      {"a NaN limit is no limit", ToolType::ballNose, {.maxDiameter = nan, .preferredDiameter = 5.9}, "ball-6"},
      {"a NaN preference falls back to the limit",
       ToolType::ballNose,
       {.maxDiameter = 7, .preferredDiameter = nan},
       "78de4c3b25ac9581c7ea"},
      {"tapered aims at 1 mm", ToolType::taperedBallNose, {.maxDiameter = 4}, "tbn-0.5"},
      {"tapered preferred", ToolType::taperedBallNose, {.preferredDiameter = 1.4}, "tbn-1.5"},
      {"no hint takes the built-in id", ToolType::ballNose, {}, "78de4c3b25ac9581c7ea"},
      {"only NaN hints take the built-in id", ToolType::ballNose, {.preferredDiameter = nan}, "78de4c3b25ac9581c7ea"},
      {"the catalogue overrides the template", ToolType::bullNose, {}, "generic-bull-nose-6.35"},
      {"kinds the catalogue lacks stay built in", ToolType::vBit, {}, "b8bab7d606d66c140313"},
  };
  for (const auto& row : rows) {
    // Names the row in a failure message, since all rows share the one check below.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToolCatalog::defaultPresetForType(row.type, row.hint).id(), row.id);
  }
  // The overriding entries carry the catalogue's data, not the built-in one.
  EXPECT_EQ(ToolCatalog::defaultToolForType(ToolType::ballNose, std::nullopt).spindleSpeed, 16000);
  // The id suggests 6.35, but the entry written above has a diameter of 8. Getting 8 shows that
  // the lookup returned the loaded data under the template's id.
  EXPECT_EQ(ToolCatalog::defaultToolForType(ToolType::bullNose, std::nullopt).diameter, 8.0);
}

}  // namespace
}  // namespace carvolane::app
