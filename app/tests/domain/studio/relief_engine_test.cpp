// The relief records against the real engine library: its defaults read and
// written back unchanged, and definitions written here previewed by it.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>

#include <cmath>
#include <string>

#include "common/number_text.hpp"
#include "domain/studio/relief/relief_edits.hpp"
#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/studio_draft.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/json.hpp"
#include "support/engine_ready.hpp"

namespace carvolane::app {
namespace {

// Tests in this fixture run only once the engine is ready. The helpers supply the two inputs that
// the engine's defaults do not give: a stored image and a finishing tool.
class ReliefEngine : public ::testing::Test {
 protected:
  // A fatal failure inside a helper only returns from that helper. The wrapper passes it on, and
  // googletest then skips the test body instead of calling an engine that is not there.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing::ensureEngine()); }

  static std::string fixture(const char* name) {
    // ASSERT needs a function returning void, so a missing file is recorded with EXPECT and the
    // caller goes on with empty bytes.
    QFile file(QString::fromUtf8(CARVOLANE_RELIEF_DATA) + "/" + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
  }

  static ReliefFinishing finishingTool() {
    json::Json values = json::Json::object();
    // The numbers are matched to ReliefFinishing::kKeys by position, so this array must have as
    // many entries as kKeys, in the same order. Reordering the keys would give each value a
    // different meaning without a compile error.
    const double numbers[13] = {6, 0, 1.5, 3, 20, 1200, 400, 18000, 2, 0.4, 1, 0, 0.2};
    for (std::size_t i = 0; i < ReliefFinishing::kKeys.size(); ++i) values.set(ReliefFinishing::kKeys[i], numbers[i]);
    return ReliefFinishing::fromJson(values.view()).value();
  }
};

// Patterns are reached by casting 1 to 19, so adding one means changing the loop bound and the
// final count together. The engine's default text goes through this application's reader and
// writer, and the rewritten text is what the engine previews.
TEST_F(ReliefEngine, EveryTextureDefaultReadsWritesAndPreviews) {
  int textures = 0;
  for (int i = 1; i < 20; ++i) {
    const std::string name(reliefPatternName(static_cast<ReliefPattern>(i)));
    auto engineText = reliefDefaultDefinition(name);
    ASSERT_TRUE(engineText.ok()) << name << ": " << engineText.text();
    auto definition = ReliefDefinition::fromText(*engineText);
    ASSERT_TRUE(definition.ok()) << name << ": " << definition.error();
    // The engine was asked by name, so this catches a name and an enum value that no longer belong
    // together.
    EXPECT_EQ(definition->definition().pattern(), static_cast<ReliefPattern>(i));
    // Written in this application's key order, read back the same.
    EXPECT_EQ(ReliefDefinition::fromText(definition->text())->text(), definition->text()) << name;
    // Fourteen is eleven design keys, from version to parameters, plus strategy, cross_finish and
    // resolution.
    EXPECT_EQ(definition->toJson().view().asObject()->size(), 14u) << name;
    auto preview = previewRelief(definition->text());
    EXPECT_TRUE(preview.ok()) << name << ": " << preview.text();
    ++textures;
  }
  EXPECT_EQ(textures, 19);
  // A heightmap needs an image, so there is no default definition to hand out.
  EXPECT_EQ(ReliefSchemas::defaultDefinition("heightmap").ok(), false);
}

TEST_F(ReliefEngine, FlatDefinitionsWrittenHerePassTheEngine) {
  const auto image = HeightmapSource::fromPng(fixture("grey8.png"), "grey8.png");
  ASSERT_TRUE(image.ok()) << image.error();
  const auto imageDesign = ReliefSchemas::heightmapDesign(*image);
  ASSERT_TRUE(imageDesign.ok()) << imageDesign.error();
  const auto scallop = ReliefSchemas::defaultDesign("scallop").value();
  const auto machining = ReliefSchemas::defaultMachining().value();

  // The key count starts at 14 for a plain texture. An image adds one key and a finishing tool
  // adds one, so the row with both expects 16.
  struct Row {
    const char* name;
    ReliefDesign design;
    bool withFinishing;
    std::size_t keys;
  } rows[] = {{"texture", scallop.withField("depth", 2.5).value(), false, 14},
              {"textureWithTool", scallop, true, 15},
              {"image", *imageDesign, false, 15},
              {"imageWithTool", *imageDesign, true, 16}};
  for (const Row& row : rows) {
    // All rows use the parallel strategy because the reader refuses a heightmap cut by pattern.
    // The copy is made anew for each row, so a finishing tool set for one does not reach the next.
    auto rowMachining = machining.copyWith(ReliefStrategy::parallel);
    if (row.withFinishing) rowMachining = rowMachining.withFinishing(finishingTool());
    auto definition = ReliefDefinition::create(row.design, rowMachining);
    ASSERT_TRUE(definition.ok()) << row.name << ": " << definition.error();
    EXPECT_EQ(definition->toJson().view().asObject()->size(), row.keys) << row.name;
    auto preview = previewRelief(definition->text());
    EXPECT_TRUE(preview.ok()) << row.name << ": " << preview.text();
    // Reading the text back must give the row's own design, so machining keys stored in the same
    // flat object must not disturb it.
    EXPECT_TRUE(ReliefDefinition::fromText(definition->text())->definition() == row.design) << row.name;
  }
}

TEST_F(ReliefEngine, HeightmapDesignGivesTheLongerSideTheDefaultWidth) {
  const auto width = ReliefSchemas::control(ReliefPattern::heightmap, "width");
  ASSERT_TRUE(width.has_value());
  // The expected sizes derive from the engine's own default width, so the test holds when that
  // default changes.
  const double d = width->defaultValue;
  // Builds just enough of a PNG for its size to be read: the signature, the IHDR length and name,
  // then both sides as four bytes each, highest first. For example 600 becomes 0, 0, 2, 88. There
  // is no pixel data, so these sources suit size checks and not previews.
  auto header = [](std::uint32_t columns, std::uint32_t rows) {
    std::string bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t value : {columns, rows}) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    // Zero bytes bring the file to 64, because fromPng refuses a file that is too short, such as
    // one of 32 bytes.
    bytes.resize(64, '\0');
    return HeightmapSource::fromPng(bytes, "h.png").value();
  };
  struct Row {
    std::uint32_t columns, rows;
    int rotation;
    double width, height;
  } rows[] = {{600, 300, 0, d, d / 2}, {300, 600, 0, d / 2, d}, {600, 300, 1, d / 2, d}};
  for (const Row& row : rows) {
    auto source = header(row.columns, row.rows);
    // The header carries no turn, so it is set after reading. One quarter turn makes 600 x 300
    // upright, and the default width d then goes to the height, leaving d / 2 for the width.
    source.rotation = row.rotation;
    const auto design = ReliefSchemas::heightmapDesign(source);
    ASSERT_TRUE(design.ok()) << design.error();
    EXPECT_DOUBLE_EQ(design->width(), row.width) << row.columns << "x" << row.rows << " r" << row.rotation;
    EXPECT_DOUBLE_EQ(design->height(), row.height) << row.columns << "x" << row.rows << " r" << row.rotation;
    EXPECT_EQ(design->pattern(), ReliefPattern::heightmap);
  }
  // So narrow that the short side falls under the width control's minimum.
  const auto narrow = ReliefSchemas::heightmapDesign(header(8000, 2));
  // At 8000 x 2 the long side takes d and the short side would get d * 2 / 8000, which is d /
  // 4000.
  ASSERT_FALSE(narrow.ok());
  EXPECT_EQ(narrow.error(), "Image aspect ratio is too extreme for a " + text::fixed(std::round(d), 0) + " mm panel");

  EXPECT_FALSE(ReliefSchemas::control(ReliefPattern::scallop, "no_such_key").has_value());
  // A source's parameter falls back to the pattern control's default.
  const auto waves = ReliefSchemas::controls(ReliefPattern::waves).value();
  const auto source = ReliefSource::defaults("waves").value();
  for (const ReliefControl& entry : waves) {
    // Only parameters the design does not store itself are of interest; for those the source has
    // to answer with the control's default.
    if (entry.target != ReliefControlTarget::parameter || source.design().parameter(entry.key)) continue;
    EXPECT_EQ(source.parameter(entry.key).value(), entry.defaultValue) << entry.key;
  }
  // The fallback covers known keys only; an unknown key is an error and not a zero.
  EXPECT_EQ(source.parameter("no_such_key").error(), "Not a waves parameter");
  EXPECT_TRUE(ReliefSchemas::controls(ReliefPattern::waves).ok());
}

TEST_F(ReliefEngine, EditsKeepThePanelTiedToTheImage) {
  // Bytes 16 to 23 hold the sides: 1 * 256 + 144 = 400 columns and 200 rows. The casts are needed
  // because 144 and 200 do not fit a signed char, and braces forbid narrowing.
  std::string bytes = {'\x89', 'P',  'N',    'G',
                       '\r',   '\n', '\x1a', '\n',
                       0,      0,    0,      13,
                       'I',    'H',  'D',    'R',
                       0,      0,    1,      static_cast<char>(144),
                       0,      0,    0,      static_cast<char>(200)};
  bytes.resize(64, '\0');
  const auto source = HeightmapSource::fromPng(bytes, "h.png").value();  // 400 x 200
  const auto design = ReliefSchemas::heightmapDesign(source).value();
  const auto limits = ReliefSchemas::control(ReliefPattern::heightmap, "width").value();

  // An edit has three outcomes: an error, success with an empty optional when the edit is turned
  // down, or a new design. With the aspect locked at 400 : 200, a width of 100 brings the height
  // to 50.
  const auto wide = ReliefEdits::field(design, "width", 100).value();
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->width(), 100);
  EXPECT_EQ(wide->height(), 50);
  // The quarter turn swaps the edited 100 x 50 to 50 x 100; it does not go back to the default
  // size.
  const auto turned = ReliefEdits::heightmap(*wide, "rotation", std::int64_t{1}).value();
  ASSERT_TRUE(turned.has_value());
  EXPECT_EQ(turned->width(), 50);
  EXPECT_EQ(turned->height(), 100);
  EXPECT_TRUE(turned->heightmap()->png.sharesWith(source.png));

  // The derived height would fall under the limit: refused, nothing raised.
  const auto refused = ReliefEdits::field(design, "width", limits.min * 1.5);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_FALSE(refused->has_value());
  // Unlocked, the sides move apart; the reader's own checks still raise.
  const auto unlocked = ReliefEdits::heightmap(design, "lock_aspect", false).value().value();
  EXPECT_EQ(ReliefEdits::field(unlocked, "width", 100)->value().height(), design.height());
  EXPECT_EQ(ReliefEdits::heightmap(design, "background_threshold", 0.6).error(),
            "Background threshold must be between 0 and 0.5");
  // A texture has no image to invert, so the edit succeeds with an empty optional and is not an
  // error.
  EXPECT_FALSE(ReliefEdits::heightmap(ReliefSchemas::defaultDesign("waves").value(), "invert", true)->has_value());

  // The edited design differs from the first in both size and rotation, so equality here shows
  // that the reset restores both.
  const auto reset = ReliefEdits::resetHeightmap(*turned).value();
  EXPECT_TRUE(reset == design);
}

}  // namespace
}  // namespace carvolane::app
