// The byte-exact forms of the interface's values: each encodes to exactly
// these bytes and decodes back to an equal value.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "byte_builder.hpp"
#include "wire/codec.hpp"

namespace carvolane::wire {
namespace {

using testing::Bytes;
using ByteVec = std::vector<std::uint8_t>;

// The value's type is hidden inside the two functions, so one parameterised suite can run texts,
// lists and records alike.
struct ExampleCase {
  std::string name;
  std::function<ByteVec()> encode;
  ByteVec expected;
  std::function<bool(const ByteVec&)> decodes_back_equal;
};

// T needs an equality operator. It is named at the call where deduction would pick something else,
// as for "abc", which would deduce a character pointer instead of a string.
template <class T>
ExampleCase example(std::string name, T value, ByteVec expected) {
  // Both lambdas hold their own copy of the value, because they run long after this function has
  // returned.
  return ExampleCase{std::move(name), [value] { return encode_to_bytes(value); }, std::move(expected),
                     [value](const ByteVec& bytes) { return decode_exact<T>(bytes) == value; }};
}

// Neighbouring doubles hold different values, so exchanging two of them in the codec would change
// the bytes. The names are empty and the optional values absent, which makes this the shortest
// form settings can take.
GeneratorSettings distinctive_settings() {
  GeneratorSettings s;
  s.tool.name = "";
  s.tool.toolType = ToolType::vBit;
  s.tool.diameter = 6;
  s.tool.stepover = 2.4;
  s.tool.feedRate = 1200;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.tool.spindleDelay = 3;
  s.tool.spindleReverse = true;
  s.material = Material{"", 300, 200, 18, 5};
  s.engraveDepth = 3.5;
  s.maxDepthPerPass = 1.25;
  s.depthPassOrder = DepthPassOrder::levelFirst;
  s.scaleFactor = 2;
  s.originCenter = true;
  s.profileType = ProfileType::pocket;
  s.useTabs = true;
  s.tabWidth = 4;
  s.tabHeight = 1.5;
  // The largest 32-bit count, four 0xFF bytes on the wire, shows up a clamp to the signed range.
  s.tabCount = 4294967295u;
  s.useLeadIn = true;
  s.leadInLength = 6;
  s.finishPass = true;
  s.finishStockAllowance = 0.2;
  s.finishFloorAllowance = 0.1;
  s.finishFeedRate = 700;
  s.finishSpringPasses = 2;
  s.pocketStepover = 1.5;
  s.pocketStrategy = PocketStrategy::adaptive;
  s.pocketDirection = PocketDirection::insideOut;
  s.pocketEntry = PocketEntry::helix;
  s.pocketStockAllowance = 0.3;
  s.pocketFloorAllowance = 0.05;
  s.pocketFinishPass = true;
  s.pocketClimbMilling = false;
  s.pocketRasterAngle = 45;
  s.pocketRasterBidirectional = false;
  s.pocketPreviousToolDiameter = 6.35;
  s.inlayClearance = 0.15;
  s.coolant = CoolantType::flood;
  s.postProcessor = PostProcessorType::fanuc;
  s.selectedPocketIndices = std::nullopt;
  return s;
}

// Written out by hand in wire order, so it has to change together with the settings codec. The
// tool takes 63 bytes and the material 36, and the remaining fields bring the total to 263.
ByteVec distinctive_settings_bytes() {
  // The six zero bytes after the plunge rate are the presence bytes of the tool's absent optional
  // values. The last zero byte is the absent pocket selection.
  return Bytes()
      // tool
      .text("")
      .i32(2)
      .f64(6)
      .f64(2.4)
      .f64(1200)
      .f64(300)
      .raw({0, 0, 0, 0, 0, 0})
      .f64(18000)
      .f64(3)
      .u8(1)
      // material, inline
      .text("")
      .f64(300)
      .f64(200)
      .f64(18)
      .f64(5)
      .f64(3.5)
      .f64(1.25)
      .i32(1)
      .f64(2)
      .u8(1)
      .i32(3)
      .u8(1)
      .f64(4)
      .f64(1.5)
      .u32(4294967295u)
      .u8(1)
      .f64(6)
      .u8(1)
      .f64(0.2)
      .f64(0.1)
      .f64(700)
      .u32(2)
      .f64(1.5)
      .i32(4)
      .i32(1)
      .i32(2)
      .f64(0.3)
      .f64(0.05)
      .u8(1)
      .u8(0)
      .f64(45)
      .u8(0)
      .f64(6.35)
      .f64(0.15)
      .i32(2)
      .i32(4)
      .u8(0);
}

// A frame with an empty tile list, so its size is the fixed part plus a four-byte count: 69 + 4 =
// 73. It is shared by the byte example and the size table.
FrameData still_frame() {
  FrameData f;
  f.toolX = 1;
  f.toolY = 2;
  f.toolZ = -3;
  f.spindleSpeed = 12000;
  f.feed = 800;
  f.spindleOn = true;
  f.time = 12.5;
  f.moveIndex = 7;
  f.removedVolume = 1000;
  f.maxCutDepth = 3;
  return f;
}

std::vector<ExampleCase> examples() {
  std::vector<ExampleCase> cases;
  // The count in front of a text is in bytes and takes four bytes itself, so three letters encode
  // to seven bytes.
  cases.push_back(example<std::string>("TextAbc", "abc", Bytes().raw({3, 0, 0, 0, 0x61, 0x62, 0x63})));
  cases.push_back(example<std::string>("EmptyText", "", Bytes().zeros(4)));
  cases.push_back(example<std::vector<std::uint32_t>>("EmptyList", {}, Bytes().zeros(4)));
  cases.push_back(example<std::optional<double>>("PresentOptionalF64", 2.5, Bytes().u8(1).f64(2.5)));
  cases.push_back(example<std::optional<double>>("AbsentOptionalF64", std::nullopt, Bytes().u8(0)));
  cases.push_back(example("SettingsOf263Bytes", distinctive_settings(), distinctive_settings_bytes()));
  // The leading tag selects the layout: tag 0 carries two doubles, 20 bytes in total, and tag 1
  // carries four doubles and two flags, 38 bytes.
  cases.push_back(example("RapidMove", Move::rapid(1, 2), Bytes().i32(0).f64(1).f64(2)));
  cases.push_back(example("LinearMove", Move::linear(1, 2, -3, 600, true, false),
                          Bytes().i32(1).f64(1).f64(2).f64(-3).f64(600).raw({1, 0})));
  cases.push_back(example("EmptyRoutedToolpath", RoutedToolpath{}, Bytes().i32(0).f64(0).f64(0).i32(0)));
  // Notes follow the four fields only when there are any, so the reply of a
  // job without them (above) is what readers before them decode.
  cases.push_back(example("RoutedToolpathWithANote", RoutedToolpath{{}, 0, 0, {}, {JobNote{"a", 1, 2, 3, 4}}},
                          Bytes().i32(0).f64(0).f64(0).i32(0).u32(1).text("a").f64(1).f64(2).f64(3).f64(4)));
  // Nine zero bytes are the mode (4), the count of an empty order (4) and the presence byte of the
  // absent first curve (1).
  cases.push_back(example("DefaultPathRouting", path_routing_default(), Bytes().zeros(9)));
  cases.push_back(example("PathRoutingWithFirstCurve", PathRouting{PathOrderMode::manualOrder, {2, 0}, 2u},
                          Bytes().i32(2).i32(2).u32(2).u32(0).u8(1).u32(2)));
  // The order is the optional unit, the text list, the skipped list, a flag and the refused list.
  // An absent unit shrinks to its presence byte, which moves the rest eight bytes forward.
  cases.push_back(example("DxfInfoWithoutUnit", DxfInfo{std::nullopt, {"a"}, {}},
                          Bytes().u8(0).i32(1).text("a").i32(0).u8(0).i32(0)));
  cases.push_back(
      example("DxfInfoWithUnit", DxfInfo{25.4, {}, {}}, Bytes().u8(1).f64(25.4).i32(0).i32(0).u8(0).i32(0)));
  cases.push_back(example("DxfInfoWithSkippedLines", DxfInfo{1.0, {"In"}, {{"In", DxfSkipped::zeroLengthLine, 3}}},
                          Bytes().u8(1).f64(1.0).i32(1).text("In").i32(1).text("In").i32(0).u32(3).u8(0).i32(0)));
  cases.push_back(example("DxfInfoOfAnEmptyModelSpace", DxfInfo{1.0, {"0"}, {}, true},
                          Bytes().u8(1).f64(1.0).i32(1).text("0").i32(0).u8(1).i32(0)));
  cases.push_back(
      example("DxfInfoWithARefusedSpline", DxfInfo{1.0, {"Curves"}, {}, false, {{"Curves", "SPLINE", 2}}},
              Bytes().u8(1).f64(1.0).i32(1).text("Curves").i32(0).u8(0).i32(1).text("Curves").text("SPLINE").u32(2)));
  // A new program starts out valid, hence the single 1 after the two empty lists. The total is 4 +
  // 4 + 1 + 8 + 48 = 65 bytes.
  cases.push_back(example("EmptyImportedProgram", ImportedProgram{}, Bytes().i32(0).i32(0).u8(1).f64(0).zeros(48)));
  cases.push_back(example("WholeProgramDiagnostic", ProgramDiagnostic{0, "", true}, Bytes().u32(0).i32(0).u8(1)));
  cases.push_back(example("EmptyPreflightReport", PreflightReport{}, Bytes().zeros(4)));
  // The ten raw bytes are two enumerators of four bytes each and two absent optional values. The
  // 0.0 is a plain double without a presence byte, while 44.9 is optional and has one: 10 + 8 + 1
  // + 8 + 2 = 29.
  cases.push_back(example(
      "ParamChangeOf29Bytes",
      ParamChange{CutterSlot::finishing, SettingParam::angle, std::nullopt, std::nullopt, 0.0, 44.9, true, true},
      Bytes().raw({1, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0}).f64(0.0).u8(1).f64(44.9).raw({1, 1})));
  cases.push_back(example("IssueWithoutRemedies",
                          SetupIssue{IssueCode::invalidToolValue, IssueSeverity::blocking, "", {}},
                          Bytes().i32(1).i32(0).i32(0).i32(0)));
  // The heights carry their own count of 6, although 2 times 3 already implies it.
  cases.push_back(example("ReliefPreview2x3", ReliefPreview{2, 3, {0, -0.5, -1, -1.5, -2, -2.5}},
                          Bytes().u32(2).u32(3).i32(6).f64(0).f64(-0.5).f64(-1).f64(-1.5).f64(-2).f64(-2.5)));
  cases.push_back(
      example("ReliefControlWithoutUnitOrChoices",
              ReliefControl{"depth", "Depth", ReliefControlTarget::parameter, 0, 10, 0.5, 2, false, std::nullopt, {}},
              Bytes().text("depth").text("Depth").i32(1).f64(0).f64(10).f64(0.5).f64(2).u8(0).u8(0).zeros(4)));
  cases.push_back(
      example("FrameWithoutTiles", still_frame(),
              Bytes().f64(1).f64(2).f64(-3).f64(12000).f64(800).u8(1).f64(12.5).u32(7).f64(1000).f64(3).i32(0)));
  // The third group mixes widths, a 32-bit count, a double and another 32-bit count, so it takes
  // 16 bytes where the first two take 24 each.
  cases.push_back(example("StatsWithoutTiles", SimulationStats{{1, 2, 3}, {0.5, 0.25, 1}, {4, 2.5, 9}, {}},
                          Bytes().f64(1).f64(2).f64(3).f64(0.5).f64(0.25).f64(1).u32(4).f64(2.5).u32(9).i32(0)));
  cases.push_back(example("AbsentDetailPatch", std::optional<DetailPatch>{}, Bytes().u8(0)));
  cases.push_back(example("EmptyGeometryDiagnostics", GeometryDiagnostics{}, Bytes().zeros(20).raw({0, 0, 0, 0})));
  cases.push_back(example("RegionWithoutHoles", DiagnosticRegion{{{1, 2}}, {}}, Bytes().i32(1).f64(1).f64(2).zeros(4)));
  cases.push_back(example("KernelStatsWithEmptyKey", KernelStats{1, 2, 3, 4, 5, 6.5, ""},
                          Bytes().u64(1).u64(2).u64(3).u64(4).u64(5).f64(6.5).i32(0)));
  // The byte side spells out 576 instead of using the constant, so a change of the constant alone
  // fails here.
  cases.push_back(
      example("SimulationSessionHandle", HandleReply{1, kSimulationSessionSizeHint}, Bytes().u64(1).i32(576)));
  return cases;
}

class WireExample : public ::testing::TestWithParam<ExampleCase> {};

// Decoding starts from the handwritten bytes, not from the encoder's output. An error made the
// same way in both directions therefore cannot cancel itself out.
TEST_P(WireExample, EncodesToExactlyTheseBytesAndBack) {
  const ExampleCase& c = GetParam();
  EXPECT_EQ(c.encode(), c.expected);
  EXPECT_TRUE(c.decodes_back_equal(c.expected));
}

// The case names become test names, so they must be unique and made of letters and digits, without
// spaces.
INSTANTIATE_TEST_SUITE_P(Examples, WireExample, ::testing::ValuesIn(examples()),
                         [](const auto& param_info) { return param_info.param.name; });

// The sizes the interface states, so that a wrong example above cannot hide a
// wrong width.
TEST(WireSizes, MatchTheStatedSizes) {
  struct Size {
    const char* name;
    std::size_t actual;
    std::size_t expected;
  };
  // Most sizes come from default values, whose lists and texts are empty and cost only their
  // counts. The tile is the exception: 64 times 64 gives 4096 heights of two bytes, after 12 bytes
  // of header and a four-byte count.
  const Size sizes[] = {
      {"settings", encode_to_bytes(distinctive_settings()).size(), 263},
      {"settings with an empty selection",
       [] {
         // The presence byte is already part of the 263, so an empty selection adds just its
         // four-byte count.
         GeneratorSettings s = distinctive_settings();
         s.selectedPocketIndices = std::vector<std::uint32_t>{};
         return encode_to_bytes(s).size();
       }(),
       263 + 4},
      {"linear move", encode_to_bytes(Move::linear(0, 0, 0, 0)).size(), 38},
      {"empty program", encode_to_bytes(ImportedProgram{}).size(), 65},
      {"motion", encode_to_bytes(ProgramMotion{}).size(), 81},
      {"param change with a maximum", encode_to_bytes(ParamChange{.maximum = 1.0}).size(), 29},
      {"frame", encode_to_bytes(still_frame()).size(), 73},
      {"stats", encode_to_bytes(SimulationStats{}).size(), 68},
      {"empty diagnostics", encode_to_bytes(GeometryDiagnostics{}).size(), 24},
      {"kernel stats", encode_to_bytes(KernelStats{}).size(), 52},
      {"relief recommendation", encode_to_bytes(ReliefRecommendation{}).size(), 48},
      {"tile of resolution 64", encode_to_bytes(TileUpdate{0, 64, 64, std::vector<std::uint16_t>(4096, 65535)}).size(),
       12 + 4 + 4096 * 2},
      {"diagnostic edge", encode_to_bytes(DiagnosticEdge{}).size(), 32},
      {"scene", encode_to_bytes(SimulationScene{}).size(), 40 + 4 + 12},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.actual, s.expected);
  }
}

// These constants must follow the shortest encoding a type can have. For a move that is the rapid
// form, 4 + 8 + 8 = 20 bytes, and not the 38 of a linear one.
TEST(WireSizes, SmallestSizesAgreeWithTheEmptyEncodings) {
  EXPECT_EQ(Codec<ImportedProgram>::min_size, 65u);
  EXPECT_EQ(Codec<GeometryDiagnostics>::min_size, 24u);
  EXPECT_EQ(Codec<GeneratorSettings>::min_size, 263u);
  EXPECT_EQ(Codec<Move>::min_size, 20u);
}

}  // namespace
}  // namespace carvolane::wire
