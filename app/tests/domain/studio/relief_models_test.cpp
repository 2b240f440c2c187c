/*
 * Checks how relief designs, machining settings, finishing tools and heightmap images are read,
 * written, edited and compared, using JSON text and PNG headers built in place. Small text
 * builders do the groundwork: design makes a design object, and flat reopens it to add machining
 * keys, as a full definition keeps both in one object. A table of such texts then pins the message
 * for each broken rule. The later tests work on the records themselves, where an edit returns a
 * new record and may fail with the reader's own messages. Exact message text is part of what is
 * tested, so rewording one means changing it here as well.
 */
#include "domain/studio/relief/relief_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ground/utils/json.hpp"

#include <QByteArray>

namespace carvolane::app {
namespace {

// Other cases cut the opening brace off this text with substr(1) and put a key in front, so it
// must start with the brace and must not hold background_threshold itself.
const std::string kImage = R"({"png":"iVBORw0KGgo=","name":"h.png","columns":2,"rows":2,"invert":false,"rotation":0,)"
                           R"("flip_x":false,"flip_y":false,"lock_aspect":true})";

// The extra text is added after the last key and replaces nothing, so it must be empty or begin
// with a comma. The result has the eleven design keys and no machining, which ReliefDesign accepts
// and a full definition does not.
std::string design(const std::string& overrides, const std::string& pattern = "scallop") {
  return R"({"version":1,"pattern":")" + pattern +
         R"(","width":50,"height":40,"depth":3,"scale":1,"distortion":0,"direction":0,"seed":7,"border":2,"parameters":{})" +
         overrides + "}";
}

// Gives each finishing key the value 1, except the one named in drop; an empty drop leaves none
// out. The extra text follows the last key and needs its own leading comma.
std::string finishing(const std::string& drop = "", const std::string& extra = "") {
  std::string out = "{";
  // The comma depends on what has been written and not on the key's position, so dropping the very
  // first key still gives valid JSON.
  bool first = true;
  for (std::string_view key : ReliefFinishing::kKeys) {
    if (key == drop) continue;
    out += std::string(first ? "" : ",") + "\"" + std::string(key) + "\":1";
    first = false;
  }
  return out + extra + "}";
}

struct ReaderCase {
  // This becomes part of the googletest name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string text;
  std::string message;  // empty: reads
};

class ReliefDefinitionReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReliefDefinitionReader, FailsWithTheFirstBrokenRule) {
  // The text has to be valid JSON before the reader sees it; a typing slip in a row then fails
  // here and is not mistaken for a refusal by the reader.
  auto parsed = json::parse(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto definition = ReliefDefinition::fromJson(parsed->view());
  if (GetParam().message.empty()) {
    EXPECT_TRUE(definition.ok()) << definition.error();
  } else {
    ASSERT_FALSE(definition.ok());
    EXPECT_EQ(definition.error(), GetParam().message);
  }
}

// Starts with a comma because it is appended to an object that already has keys.
const std::string kMachining = R"(,"strategy":"pattern","cross_finish":false,"resolution":0.5)";

// Removing the design's closing brace lets the machining keys join the same object. For design
// text ending in "parameters":{}} the result continues as "parameters":{},"strategy":"pattern" and
// so on, closed by a single brace.
std::string flat(const std::string& designExtra, const std::string& machining = kMachining,
                 const std::string& pattern = "scallop") {
  std::string d = design(designExtra, pattern);
  d.pop_back();
  return d + machining + "}";
}

// The value is raw JSON, so a string has to bring its own quotes. Adding the key through flat
// would leave it in the text twice, which is why the object is built again. A key that is not in
// the list changes nothing and gives a valid definition.
std::string designWith(const std::string& key, const std::string& value) {
  // Rebuild the design with one key's value replaced.
  std::string text = R"({"version":1,"pattern":"scallop")";
  for (const char* k : {"width", "height", "depth", "scale", "distortion", "direction", "seed", "border"}) {
    text += std::string(",\"") + k + "\":" + (key == k ? value : "1");
  }
  text += std::string(R"(,"parameters":)") + (key == "parameters" ? value : "{}");
  return text + kMachining + "}";
}

// Rows also fix the order of checks: version 2 is reported although nearly all other fields are
// missing. A seed may be written 7.0 but not 7.5, and 1e300 is whole yet beyond 4294967295, so it
// fails on range. Unknown keys are treated by place: beside the design they are blamed on
// machining, while inside finishing they are ignored. A null finishing reads as valid, but an
// empty list does not. The function at the end turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReliefDefinitionReader,
    ::testing::Values(
        ReaderCase{"valid", flat(""), ""}, ReaderCase{"wholeSeedAsReal", designWith("seed", "7.0"), ""},
        ReaderCase{"unknownDesignKeyGoesToMachining", flat(R"(,"extra":1)"), "Unknown relief machining field: extra"},
        ReaderCase{"badVersion", R"({"version":2,"pattern":"scallop"})", "Unsupported relief texture or version"},
        ReaderCase{"unknownPattern", flat("", kMachining, "plaid"), "Unsupported relief texture or version"},
        ReaderCase{"textWidth", designWith("width", "\"50\""), "Relief width must be a finite number"},
        ReaderCase{
            "missingBorder",
            R"({"version":1,"pattern":"scallop","width":1,"height":1,"depth":1,"scale":1,"distortion":0,"direction":0,"seed":1,"parameters":{}})" +
                std::string(),
            "Relief border must be a finite number"},
        ReaderCase{"fractionalSeed", designWith("seed", "7.5"), "Relief seed must be an integer"},
        ReaderCase{"hugeSeed", designWith("seed", "1e300"), "Relief seed must be between 0 and 4294967295"},
        ReaderCase{"negativeSeed", designWith("seed", "-8"), "Relief seed must be between 0 and 4294967295"},
        ReaderCase{"largestSeed", designWith("seed", "4294967295"), ""},
        ReaderCase{"seedPastTheLargest", designWith("seed", "4294967296"),
                   "Relief seed must be between 0 and 4294967295"},
        ReaderCase{"emptyParameters", designWith("parameters", "{}"), ""},
        ReaderCase{"textParameter", designWith("parameters", R"({"lobes":"six"})"),
                   "Invalid relief pattern parameters"},
        ReaderCase{"textureWithImage", flat(",\"heightmap\":" + kImage),
                   "Heightmap reliefs, and only they, require an image"},
        ReaderCase{"heightmapWithoutImage",
                   flat("", R"(,"strategy":"parallel","cross_finish":false,"resolution":0.5)", "heightmap"),
                   "Heightmap reliefs, and only they, require an image"},
        ReaderCase{
            "imageNotObject",
            flat(R"(,"heightmap":[1])", R"(,"strategy":"parallel","cross_finish":false,"resolution":0.5)", "heightmap"),
            "Invalid heightmap image"},
        ReaderCase{"thresholdTooHigh",
                   flat(R"(,"heightmap":{"background_threshold":0.51,)" + kImage.substr(1),
                        R"(,"strategy":"parallel","cross_finish":false,"resolution":0.5)", "heightmap"),
                   "Background threshold must be between 0 and 0.5"},
        ReaderCase{"heightmapCutByPattern", flat(",\"heightmap\":" + kImage, kMachining, "heightmap"),
                   "Heightmaps require parallel finishing"},
        ReaderCase{"badStrategy", flat("", R"(,"strategy":"spiral","cross_finish":false,"resolution":0.5)"),
                   "Unsupported relief finishing strategy"},
        ReaderCase{"crossFinishNumber", flat("", R"(,"strategy":"pattern","cross_finish":1,"resolution":0.5)"),
                   "Relief cross_finish must be a boolean"},
        ReaderCase{"resolutionText", flat("", R"(,"strategy":"pattern","cross_finish":false,"resolution":"fine")"),
                   "Relief resolution must be a finite number"},
        ReaderCase{"finishingList", flat("", kMachining + R"(,"finishing":[])"), "Invalid relief finishing tool"},
        ReaderCase{"finishingNull", flat("", kMachining + R"(,"finishing":null)"), ""},
        ReaderCase{"finishingWithoutAllowance", flat("", kMachining + R"(,"finishing":)" + finishing("allowance")),
                   "Finishing allowance must be finite"},
        ReaderCase{"finishingExtraKeyDropped",
                   flat("", kMachining + R"(,"finishing":)" + finishing("", R"(,"colour":1)")), ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Read on its own, a design names the unknown key as a design field. In a flat definition the same
// slip is reported as a machining field, since both sets of keys share one object.
TEST(ReliefModels, DesignReaderRefusesAnUnknownKeyEvenWhenAllElseIsValid) {
  auto parsed = json::parse(design(R"(,"colour":1)"));
  EXPECT_EQ(ReliefDesign::fromJson(parsed->view()).error(), "Unknown relief design field: colour");
  parsed = json::parse(R"({"strategy":"pattern","cross_finish":false,"resolution":0.5,"speed":1})");
  EXPECT_EQ(ReliefMachining::fromJson(parsed->view()).error(), "Unknown relief machining field: speed");
}

// Two million parameters took more than twelve times the text's size as a
// tree before the reader looked at them; reading now stops at a count no
// relief comes near.
TEST(ReliefModels, TextOfMillionsOfValuesIsRefusedWhileItIsRead) {
  std::string parameters;
  for (int i = 0; i < 2000000; ++i) parameters += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":0.5";
  std::string text = design("");
  // The 15 characters replaced are exactly "parameters":{} with its quotes, so the design around
  // them stays valid and only the number of values is out of bounds.
  text.replace(text.find(R"("parameters":{})"), 15, R"("parameters":{)" + parameters + "}");
  EXPECT_EQ(ReliefDesign::fromText(text).error(), "JSON holds more than 10000 values");
  // The text has no machining keys either, yet the count is what gets reported, because parsing
  // stops before the definition's fields are looked at.
  EXPECT_EQ(ReliefDefinition::fromText(text).error(), "JSON holds more than 10000 values");
  // The same design without the added parameters reads, so the refusals above come from the count
  // alone.
  EXPECT_TRUE(ReliefDesign::fromText(design("")).ok());
}

// A PNG file's first bytes: signature, then an IHDR chunk of the given size.
std::string pngHeader(std::uint32_t columns, std::uint32_t rows, std::size_t totalBytes = 64) {
  std::string bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {columns, rows}) {
    // PNG stores sizes with the highest byte first: 600 gives 0, 0, 2, 88, as 2 * 256 + 88 = 600.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  // The signature, chunk start and both sides take 24 bytes. Taking the larger length means a
  // smaller totalBytes cannot cut them off.
  bytes.resize(std::max(totalBytes, bytes.size()), '\0');
  return bytes;
}

TEST(ReliefModels, FromPngChecksSizeSignatureAndPixelCount) {
  // Four bytes and 60 zeros make 64, the length the accepted headers have, so only the signature
  // can be the cause of the refusal.
  const std::string jpeg = "\xff\xd8\xff\xe0" + std::string(60, '\0');
  // The limit of 24 MB means 24 * 1024 * 1024 = 25165824 bytes, still accepted. For pixels it is
  // 4096 * 4096 = 16777216, and one more column is too many. A side of 1 is refused however few
  // pixels there are. Two sides of 0xffffffff would multiply to 1 in 32 bits, so that row fails
  // any check that lets the product wrap.
  struct Row {
    const char* name;
    std::string bytes;
    std::string message;  // empty: reads
  } rows[] = {
      {"largestFile", pngHeader(2, 2, 25165824), ""},
      {"oneByteMore", pngHeader(2, 2, 25165825), "Choose a PNG image up to 24 MB"},
      {"jpeg", jpeg, "Choose a PNG image up to 24 MB"},
      {"headerOnly", pngHeader(2, 2, 32), "Choose a PNG image up to 24 MB"},
      {"oneByFiveHundred", pngHeader(1, 500), "Invalid heightmap dimensions or rotation"},
      {"largestSquare", pngHeader(4096, 4096), ""},
      {"onePixelColumnTooMany", pngHeader(4097, 4096), "Invalid heightmap dimensions or rotation"},
      {"sidesPastThirtyTwoBits", pngHeader(0xffffffffu, 0xffffffffu), "Invalid heightmap dimensions or rotation"},
  };
  for (const Row& row : rows) {
    auto source = HeightmapSource::fromPng(row.bytes, "image.png");
    if (row.message.empty()) {
      ASSERT_TRUE(source.ok()) << row.name << ": " << source.error();
      EXPECT_TRUE(source->lockAspect) << row.name;
      EXPECT_FALSE(source->backgroundThreshold) << row.name;
    } else {
      // An image accepted by mistake is compared as an empty string, so it fails with the row's
      // name and no error is requested from a successful result.
      EXPECT_EQ(source.ok() ? std::string() : source.error(), row.message) << row.name;
    }
  }
  auto small = HeightmapSource::fromPng(pngHeader(600, 300), "wide.png").value();
  EXPECT_EQ(small.columns, 600);
  EXPECT_EQ(small.rows, 300);
  EXPECT_EQ(small.name, "wide.png");
  // The record keeps the whole file as Base64, not just the header it was measured from, so
  // decoding must give back all 64 bytes.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(small.png.str())).toStdString(), pngHeader(600, 300));
  EXPECT_DOUBLE_EQ(small.aspect(), 2.0);
  // The aspect follows the turned image: 600 / 300 = 2 becomes 300 / 600 = 0.5, while columns and
  // rows keep the file's values.
  small.rotation = 1;
  EXPECT_DOUBLE_EQ(small.aspect(), 0.5);
}

TEST(ReliefModels, BackgroundThresholdRange) {
  auto imageWith = [](double threshold) {
    // The threshold is set on the parsed tree and not written into the text, since JSON has no
    // notation for NaN or infinity.
    json::Json object = json::parse(kImage).value();
    object.set("background_threshold", threshold);
    return HeightmapSource::fromJson(object.view());
  };
  EXPECT_TRUE(imageWith(0.5).ok());
  EXPECT_TRUE(imageWith(0).ok());
  // NaN needs its own entry because each ordering comparison with it is false; a check that only
  // asks whether the value is below 0 or above 0.5 would accept it.
  for (double bad : {0.51, -0.01, std::nan(""), static_cast<double>(INFINITY)}) {
    EXPECT_EQ(imageWith(bad).error(), "Background threshold must be between 0 and 0.5") << bad;
  }
}

TEST(ReliefModels, WithFieldRoundsTheSeedAndReadsBack) {
  const auto base = ReliefDesign::fromText(design("")).value();
  // The seed is rounded to the nearest whole number before the range check, with halves going away
  // from zero: 7.5 gives 8 and 7.49 gives 7.
  EXPECT_EQ(base.withField("seed", 7.5)->seed(), 8);
  EXPECT_EQ(base.withField("seed", 7.49)->seed(), 7);
  // Rounded away from zero, then refused by the same reader as a stored -8.
  EXPECT_EQ(base.withField("seed", -7.5).error(), "Relief seed must be between 0 and 4294967295");
  // NaN has to be caught before rounding, as it has no nearest whole number; hence the message
  // about finiteness and not about range.
  EXPECT_EQ(base.withField("seed", std::nan("")).error(), "Relief seed must be a finite number");
  EXPECT_EQ(base.withField("depth", INFINITY).error(), "Relief depth must be a finite number");
  EXPECT_EQ(base.withField("pattern", 1).error(), "Not a relief design field");
  EXPECT_EQ(base.withField("width", 80)->width(), 80);
  EXPECT_EQ(base.withSize(10, 20)->height(), 20);

  // Setting a parameter that exists replaces its value in place. After lobes, twist and lobes
  // again there are two entries, with lobes still first and now 7.
  auto lobes = base.withParameter("lobes", 6).value().withParameter("twist", 1).value();
  lobes = lobes.withParameter("lobes", 7).value();
  ASSERT_EQ(lobes.parameters().size(), 2u);
  EXPECT_EQ(lobes.parameters()[0], (std::pair<std::string, double>("lobes", 7)));
  EXPECT_EQ(lobes.parameter("twist"), 1.0);
  EXPECT_FALSE(lobes.parameter("rings"));
}

TEST(ReliefModels, EqualityAndHashFollowTheJsonText) {
  // Written by another program with its own key order and number style.
  const std::string reordered =
      R"({"parameters": {"b": 2, "a": 1}, "seed": 7, "border": 2, "width": 50, "height": 40, "depth": 3, )"
      R"("scale": 1, "distortion": 0, "direction": 0, "pattern": "scallop", "version": 1})";
  const auto read = ReliefDesign::fromText(reordered);
  ASSERT_TRUE(read.ok()) << read.error();
  // The writer puts the design's keys in its own order and writes measures as reals, so 50 becomes
  // 50.0, while version and seed stay integers. Parameters are the exception in order: b stays
  // before a, as it was read.
  EXPECT_EQ(read->text(), R"({"version":1,"pattern":"scallop","width":50.0,"height":40.0,"depth":3.0,"scale":1.0,)"
                          R"("distortion":0.0,"direction":0.0,"seed":7,"border":2.0,"parameters":{"b":2.0,"a":1.0}})");
  EXPECT_EQ(read->text().find("heightmap"), std::string::npos);

  std::string swappedText = reordered;
  // The 14 characters replaced are the two parameter entries, spaces included, so the two designs
  // differ in nothing but parameter order.
  swappedText.replace(swappedText.find(R"("b": 2, "a": 1)"), 14, R"("a": 1, "b": 2)");
  const auto swapped = ReliefDesign::fromText(swappedText).value();
  // Parameter order is part of the text, so it is part of equality: the same values in another
  // order make another design.
  EXPECT_FALSE(swapped == *read);
  // Writing b its present value must neither move it nor alter the text, otherwise an edit that
  // changes nothing would give a different design.
  const auto same = read->withParameter("b", 2).value();
  EXPECT_TRUE(same == *read);
  EXPECT_EQ(same.hash(), read->hash());
  EXPECT_FALSE(read->withField("depth", 3.5).value() == *read);
}

TEST(ReliefModels, TheImageIsHeldOnceAcrossCopies) {
  const std::string bytes = pngHeader(400, 200, 4096);
  const auto source = HeightmapSource::fromPng(bytes, "h.png").value();
  const std::string text = design(",\"heightmap\":" + source.toJson().dump(), "heightmap");
  const auto read = ReliefDesign::fromText(text).value();
  EXPECT_EQ(read.text(), ReliefDesign::fromText(read.text())->text());
  // A missing threshold is left out of the JSON altogether and not written as null.
  EXPECT_EQ(read.heightmap()->toJson().view().asObject()->contains("background_threshold"), false);

  const auto deeper = read.withField("depth", 5).value();
  // An edit to another field must pass the image on by sharing its storage; with images of up to
  // 24 MB, a copy for each edit would be costly.
  EXPECT_TRUE(deeper.heightmap()->png.sharesWith(read.heightmap()->png));
  EXPECT_EQ(deeper.heightmap()->png.str(), source.png.str());
  // Depth goes from 3 to 5 and back to 3, and the result has to match the first design in
  // equality, hash and text, so nothing of the edit's path remains in the record.
  const auto back = deeper.withField("depth", 3).value();
  EXPECT_TRUE(back == read);
  EXPECT_EQ(back.hash(), read.hash());
  EXPECT_EQ(back.text(), read.text());

  // Another image of the same header and size is another design.
  std::string otherBytes = bytes;
  // The last of 4096 bytes lies far behind the 24 header bytes, so name, size and length all agree
  // and only the image content tells the two apart.
  otherBytes.back() = 'x';
  const auto other = read.withHeightmap(HeightmapSource::fromPng(otherBytes, "h.png").value()).value();
  EXPECT_FALSE(other == read);
  EXPECT_NE(other.text(), read.text());
}

TEST(ReliefModels, HeightmapPixelCountIsBounded) {
  auto parsed = json::parse(
      R"({"png":"x","name":"n","columns":4097,"rows":4096,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true})");
  // 4097 * 4096 is 16781312, above the 16777216 allowed. Here the limit applies to the stated
  // columns and rows, and the accepted twin below has the same one-letter png, so this reader does
  // not apply fromPng's checks on file length and signature.
  EXPECT_EQ(HeightmapSource::fromJson(parsed->view()).error(), "Invalid heightmap dimensions or rotation");
  parsed = json::parse(
      R"({"png":"x","name":"n","columns":4096,"rows":4096,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true})");
  EXPECT_TRUE(HeightmapSource::fromJson(parsed->view()).ok());
}

TEST(ReliefModels, FlatJsonHasFourteenKeysForATextureWithoutFinishing) {
  auto definition = ReliefDefinition::fromText(flat(""));
  ASSERT_TRUE(definition.ok());
  // Eleven design keys and three machining keys; an absent finishing tool or image adds no key,
  // not even a null.
  EXPECT_EQ(definition->toJson().view().asObject()->size(), 14u);
  EXPECT_EQ(definition->definition().seed(), 7);
  // Read back, the text is the same bit for bit.
  EXPECT_EQ(ReliefDefinition::fromText(definition->text())->text(), definition->text());
}

TEST(ReliefModels, FinishingWithValueTiesShankAndCapsPlunge) {
  auto parsed = json::parse(finishing());
  // All thirteen values start at 1, so the batch edit that follows needs to name only the four
  // this test depends on.
  auto base = ReliefFinishing::fromJson(parsed->view()).value();
  auto six =
      base.withValues({{"diameter", 6}, {"shank_diameter", 6}, {"feed_rate", 1000}, {"plunge_rate", 800}}).value();
  // The shank follows the diameter as long as the two are equal: 6 and 6 become 3 and 3. Once the
  // shank has been set to 8, changing the diameter leaves it alone.
  EXPECT_EQ(six.withValue("diameter", 3)->value("shank_diameter"), 3);
  EXPECT_EQ(six.withValue("shank_diameter", 8)->withValue("diameter", 3)->value("shank_diameter"), 8);
  // Lowering the feed also limits the plunge: 800 drops to 500 with the feed, while 300 is already
  // below it and stays.
  EXPECT_EQ(six.withValue("feed_rate", 500)->value("plunge_rate"), 500);
  EXPECT_EQ(six.withValue("plunge_rate", 300)->withValue("feed_rate", 500)->value("plunge_rate"), 300);
  EXPECT_EQ(six.withValue("feed_rate", std::nan("")).error(), "Finishing feed_rate must be finite");
}

TEST(ReliefModels, MachiningParameterRanges) {
  using P = ReliefMachiningParameter;
  // Roughing stepover accepts 0 as a value of its own beside the range 0.1 to 50, so 0.05 is
  // refused although it lies between two accepted numbers. The other stepover has no such
  // exception and refuses 0. The ends of a range belong to it, as 0.1, 50 and both angles of 360
  // show, and values that are not finite fail.
  struct Row {
    P parameter;
    double value;
    bool accepted;
  } rows[] = {{P::roughingStepover, 0, true},
              {P::roughingStepover, 0.1, true},
              {P::roughingStepover, 50, true},
              {P::roughingStepover, 0.05, false},
              {P::roughingStepover, 50.5, false},
              {P::roughingStepover, -1, false},
              {P::stepover, 0, false},
              {P::angle, -360, true},
              {P::angle, 360, true},
              {P::resolution, std::nan(""), false},
              {P::angle, INFINITY, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(reliefMachiningParameterAccepts(row.parameter, row.value), row.accepted)
        << static_cast<int>(row.parameter) << " " << row.value;
  }
}

}  // namespace
}  // namespace carvolane::app
