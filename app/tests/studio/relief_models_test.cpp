/*
 * Checks how relief definitions are read from flat JSON, written back and changed. Small helpers
 * put the JSON text together from pieces, so that a case can break one rule while the rest of the
 * text stays valid. A parameterized test feeds each text to the reader and compares its error with
 * the expected message. The tests after it cover the heightmap's size limit, the round trip
 * through text, the ties between finishing values and the ranges of the machining parameters.
 */
#include "studio/relief/relief_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "utils/json.hpp"

namespace carvolane::app {
namespace {

// A complete 2 by 2 heightmap object. It starts with its brace, so a case can cut that off with
// substr(1) and put a key of its own in front.
const std::string kImage =
    R"({"png":"iVBORw0KGgo=","name":"h.png","columns":2,"rows":2,"invert":false,"rotation":0,)"
    R"("flip_x":false,"flip_y":false,"lock_aspect":true})";

// `overrides` is added after the last key and replaces nothing, so it must be empty or start with
// a comma. For example `,"extra":1` gives a text ending in `"parameters":{},"extra":1}`. To change
// a value that is already there, use designWith.
std::string design(const std::string& overrides, const std::string& pattern = "scallop") {
  return R"({"version":1,"pattern":")" + pattern +
         R"(","width":50,"height":40,"depth":3,"scale":1,"distortion":0,"direction":0,"seed":7,"border":2,"parameters":{})" +
         overrides + "}";
}

// Gives each finishing key the value 1, except the key named by `drop`. `extra` goes before the
// closing brace and needs its own leading comma.
std::string finishing(const std::string& drop = "", const std::string& extra = "") {
  std::string out = "{";
  bool first = true;
  for (std::string_view key : ReliefFinishing::kKeys) {
    // Skipping before `first` is cleared keeps the commas right even when the dropped key is the
    // first one.
    if (key == drop) continue;
    out += std::string(first ? "" : ",") + "\"" + std::string(key) + "\":1";
    first = false;
  }
  return out + extra + "}";
}

struct ReaderCase {
  const char* name;
  std::string text;
  std::string message;  // empty: reads
};

class ReliefDefinitionReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReliefDefinitionReader, FailsWithTheFirstBrokenRule) {
  auto parsed = json::parse(GetParam().text);
  // A text that is not JSON stops here, so a slip in a case's literal cannot pass for a rule of
  // the reader.
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto definition = ReliefDefinition::fromJson(parsed->view());
  if (GetParam().message.empty()) {
    EXPECT_TRUE(definition.ok()) << definition.error();
  } else {
    ASSERT_FALSE(definition.ok());
    EXPECT_EQ(definition.error(), GetParam().message);
  }
}

const std::string kMachining = R"(,"strategy":"pattern","cross_finish":false,"resolution":0.5)";

// Design and machining keys end up side by side in one object, which is the flat form the reader
// takes.
std::string flat(const std::string& designExtra, const std::string& machining = kMachining,
                 const std::string& pattern = "scallop") {
  std::string d = design(designExtra, pattern);
  // Takes off the closing brace that design() puts last, so the machining keys can follow.
  d.pop_back();
  return d + machining + "}";
}

// `value` goes in as raw JSON, so a string must bring its own quotes: width with "\"50\"" gives
// `"width":"50"`. The other numbers become 1 and `parameters` becomes an empty object.
std::string designWith(const std::string& key, const std::string& value) {
  // Rebuild the design with one key's value replaced.
  std::string text = R"({"version":1,"pattern":"scallop")";
  for (const char* k : {"width", "height", "depth", "scale", "distortion", "direction", "seed", "border"}) {
    text += std::string(",\"") + k + "\":" + (key == k ? value : "1");
  }
  text += std::string(R"(,"parameters":)") + (key == "parameters" ? value : "{}");
  return text + kMachining + "}";
}

// Several rows also fix the order of the checks. The badVersion text has no width, yet the version
// is what gets reported; missingBorder has no machining keys, yet the border comes first. A seed
// of 7.0 reads as whole, while 1e300 is refused with the same message as 7.5. A null `finishing`
// reads but a list does not, and an extra key inside `finishing` is no error.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReliefDefinitionReader,
    ::testing::Values(
        ReaderCase{"valid", flat(""), ""},
        ReaderCase{"wholeSeedAsReal", designWith("seed", "7.0"), ""},
        ReaderCase{"unknownDesignKeyGoesToMachining", flat(R"(,"extra":1)"), "Unknown relief machining field: extra"},
        ReaderCase{"badVersion", R"({"version":2,"pattern":"scallop"})" , "Unsupported relief texture or version"},
        ReaderCase{"unknownPattern", flat("", kMachining, "plaid"), "Unsupported relief texture or version"},
        ReaderCase{"textWidth", designWith("width", "\"50\""), "Relief width must be a finite number"},
        ReaderCase{"missingBorder", R"({"version":1,"pattern":"scallop","width":1,"height":1,"depth":1,"scale":1,"distortion":0,"direction":0,"seed":1,"parameters":{}})" + std::string(), "Relief border must be a finite number"},
        ReaderCase{"fractionalSeed", designWith("seed", "7.5"), "Relief seed must be an integer"},
        ReaderCase{"hugeSeed", designWith("seed", "1e300"), "Relief seed must be an integer"},
        ReaderCase{"textParameter", designWith("parameters", R"({"lobes":"six"})"), "Invalid relief pattern parameters"},
        ReaderCase{"textureWithImage", flat(",\"heightmap\":" + kImage), "Heightmap reliefs, and only they, require an image"},
        ReaderCase{"heightmapWithoutImage", flat("", R"(,"strategy":"parallel","cross_finish":false,"resolution":0.5)", "heightmap"), "Heightmap reliefs, and only they, require an image"},
        ReaderCase{"imageNotObject", flat(R"(,"heightmap":[1])", R"(,"strategy":"parallel","cross_finish":false,"resolution":0.5)", "heightmap"), "Invalid heightmap image"},
        ReaderCase{"thresholdTooHigh", flat(R"(,"heightmap":{"background_threshold":0.51,)" + kImage.substr(1), R"(,"strategy":"parallel","cross_finish":false,"resolution":0.5)", "heightmap"), "Background threshold must be between 0 and 0.5"},
        ReaderCase{"heightmapCutByPattern", flat(",\"heightmap\":" + kImage, kMachining, "heightmap"), "Heightmaps require parallel finishing"},
        ReaderCase{"badStrategy", flat("", R"(,"strategy":"spiral","cross_finish":false,"resolution":0.5)"), "Unsupported relief finishing strategy"},
        ReaderCase{"crossFinishNumber", flat("", R"(,"strategy":"pattern","cross_finish":1,"resolution":0.5)"), "Relief cross_finish must be a boolean"},
        ReaderCase{"resolutionText", flat("", R"(,"strategy":"pattern","cross_finish":false,"resolution":"fine")"), "Relief resolution must be a finite number"},
        ReaderCase{"finishingList", flat("", kMachining + R"(,"finishing":[])"), "Invalid relief finishing tool"},
        ReaderCase{"finishingNull", flat("", kMachining + R"(,"finishing":null)"), ""},
        ReaderCase{"finishingWithoutAllowance", flat("", kMachining + R"(,"finishing":)" + finishing("allowance")), "Finishing allowance must be finite"},
        ReaderCase{"finishingExtraKeyDropped", flat("", kMachining + R"(,"finishing":)" + finishing("", R"(,"colour":1)")), ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReliefModels, HeightmapPixelCountIsBounded) {
  // 4096 by 4096 is 16,777,216 pixels and reads; one more column makes 16,781,312 and is refused.
  // The good case passes with "x" as its `png`, so reading does not depend on image data.
  auto parsed = json::parse(R"({"png":"x","name":"n","columns":4097,"rows":4096,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true})");
  EXPECT_EQ(HeightmapSource::fromJson(parsed->view()).error(), "Invalid heightmap dimensions or rotation");
  parsed = json::parse(R"({"png":"x","name":"n","columns":4096,"rows":4096,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true})");
  EXPECT_TRUE(HeightmapSource::fromJson(parsed->view()).ok());
}

TEST(ReliefModels, FlatJsonHasFourteenKeysForATextureWithoutFinishing) {
  auto definition = ReliefDefinition::fromText(flat(""));
  ASSERT_TRUE(definition.ok());
  // Eleven design keys, from `version` to `parameters`, and three machining keys. The absent
  // heightmap and finishing must be left out, since writing them as null would raise the count.
  EXPECT_EQ(definition->toJson().view().asObject()->size(), 14u);
  EXPECT_EQ(definition->definition().seed(), 7);
  // Read back, the text is the same bit for bit.
  EXPECT_EQ(ReliefDefinition::fromText(definition->text())->text(), definition->text());
}

TEST(ReliefModels, FinishingWithValueTiesShankAndCapsPlunge) {
  auto parsed = json::parse(finishing());
  auto base = ReliefFinishing::fromJson(parsed->view()).value();
  // Sets shank equal to diameter and plunge below feed, the starting point for the ties checked
  // below.
  auto six = base.withValues({{"diameter", 6}, {"shank_diameter", 6}, {"feed_rate", 1000}, {"plunge_rate", 800}}).value();
  // The shank follows the diameter while the two are equal, so 6 and 6 become 3 and 3. Once the
  // shank is set apart at 8, a new diameter leaves it alone.
  EXPECT_EQ(six.withValue("diameter", 3)->value("shank_diameter"), 3);
  EXPECT_EQ(six.withValue("shank_diameter", 8)->withValue("diameter", 3)->value("shank_diameter"), 8);
  // Lowering the feed to 500 pulls a plunge of 800 down to 500. A plunge of 300 is already below
  // the new feed and stays.
  EXPECT_EQ(six.withValue("feed_rate", 500)->value("plunge_rate"), 500);
  EXPECT_EQ(six.withValue("plunge_rate", 300)->withValue("feed_rate", 500)->value("plunge_rate"), 300);
  EXPECT_EQ(six.withValue("feed_rate", std::nan("")).error(), "Finishing feed_rate must be finite");
}

TEST(ReliefModels, MachiningParameterRanges) {
  using P = ReliefMachiningParameter;
  // Roughing stepover takes 0 as a value of its own beside the range from 0.1 to 50, so 0.05 is
  // refused though 0 is not. Plain stepover refuses 0. Angle takes both ends, -360 and 360, and
  // values that are not finite are refused.
  struct Row {
    P parameter;
    double value;
    bool accepted;
  } rows[] = {{P::roughingStepover, 0, true},     {P::roughingStepover, 0.1, true}, {P::roughingStepover, 50, true},
              {P::roughingStepover, 0.05, false}, {P::roughingStepover, 50.5, false}, {P::roughingStepover, -1, false},
              {P::stepover, 0, false},            {P::angle, -360, true},          {P::angle, 360, true},
              {P::resolution, std::nan(""), false}, {P::angle, INFINITY, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(reliefMachiningParameterAccepts(row.parameter, row.value), row.accepted)
        << static_cast<int>(row.parameter) << " " << row.value;
  }
}

}  // namespace
}  // namespace carvolane::app
