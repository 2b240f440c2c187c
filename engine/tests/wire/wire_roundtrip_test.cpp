// Values that must survive the wire unchanged: every f64 bit pattern, the
// difference between an absent and an empty selection, and full records.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "byte_builder.hpp"
#include "wire/codec.hpp"

namespace carvolane::wire {
namespace {

using testing::Bytes;
using ByteVec = std::vector<std::uint8_t>;

// Comparing patterns instead of values is needed here: NaN is unequal to itself, and -0 equals 0,
// so a plain comparison would fail on the one and miss a change of the other.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Kept as integers, so the expected patterns do not themselves pass through floating-point
// handling.
const std::uint64_t kOddDoubles[] = {
    0x7FF8000000000000ull,  // quiet NaN
    0xFFF8000000000001ull,  // negative NaN with a payload
    0x7FF0000000000001ull,  // signalling NaN
    0x7FF0000000000000ull,  // +inf
    0xFFF0000000000000ull,  // -inf
    0x8000000000000000ull,  // -0
    0x0000000000000001ull,  // smallest subnormal
};

TEST(WireRoundTrip, KeepsEveryDoubleBitForBit) {
  for (std::uint64_t pattern : kOddDoubles) {
    SCOPED_TRACE(pattern);
    const double v = std::bit_cast<double>(pattern);

    // The value is checked in the first and the last double of a linear move, after the tag and
    // before the two flags.
    Move m = Move::linear(v, v, v, v);
    const Move back = decode_exact<Move>(encode_to_bytes(m));
    EXPECT_EQ(bits(back.x), pattern);
    EXPECT_EQ(bits(back.feed), pattern);

    Tool t;
    t.diameter = v;
    t.angle = v;
    const Tool tool_back = decode_exact<Tool>(encode_to_bytes(t));
    EXPECT_EQ(bits(tool_back.diameter), pattern);
    // Stops the test here, because reading an absent optional on the next line would be undefined.
    ASSERT_TRUE(tool_back.angle.has_value());
    EXPECT_EQ(bits(*tool_back.angle), pattern);

    ReliefPreview p{1, 1, {v}};
    EXPECT_EQ(bits(decode_exact<ReliefPreview>(encode_to_bytes(p)).heights[0]), pattern);
  }
}

TEST(WireRoundTrip, KeepsAbsentSelectionApartFromEmpty) {
  GeneratorSettings absent = generator_settings_default();
  GeneratorSettings empty = absent;
  empty.selectedPocketIndices = std::vector<std::uint32_t>{};
  GeneratorSettings some = absent;
  // The indices are out of order and include the largest 32-bit value, so sorting or narrowing
  // them would show up in the comparison.
  some.selectedPocketIndices = std::vector<std::uint32_t>{3, 0, 4294967295u};

  const ByteVec absent_bytes = encode_to_bytes(absent);
  const ByteVec empty_bytes = encode_to_bytes(empty);
  // The selection is the last field, so the difference lies at the end of the buffer. Absent is a
  // single 0 byte; empty is a 1 and a zero count, five bytes. The size is asserted first because
  // the last five bytes are taken from it below.
  ASSERT_EQ(empty_bytes.size(), absent_bytes.size() + 4);
  EXPECT_EQ(absent_bytes.back(), 0);
  EXPECT_EQ(ByteVec(empty_bytes.end() - 5, empty_bytes.end()), Bytes().u8(1).i32(0).get());

  EXPECT_FALSE(decode_exact<GeneratorSettings>(absent_bytes).selectedPocketIndices.has_value());
  const auto empty_back = decode_exact<GeneratorSettings>(empty_bytes).selectedPocketIndices;
  ASSERT_TRUE(empty_back.has_value());
  EXPECT_TRUE(empty_back->empty());
  EXPECT_EQ(decode_exact<GeneratorSettings>(encode_to_bytes(some)), some);
}

// Reading accepts any non-zero byte as true / present; writing gives 1.
TEST(WireRoundTrip, NormalisesTruthBytesToOne) {
  const ByteVec sent = Bytes().u32(5).i32(0).u8(255);  // ProgramDiagnostic, isError byte 255
  const auto diag = decode_exact<ProgramDiagnostic>(sent);
  EXPECT_TRUE(diag.isError);
  // The value is the same after decoding, but its bytes are not: 255 went in and 1 comes out.
  // Bytes can be compared only after both sides have been through the encoder.
  EXPECT_EQ(encode_to_bytes(diag), Bytes().u32(5).i32(0).u8(1).get());

  const ByteVec presence_two = Bytes().u8(2).f64(1.5);
  const auto opt = decode_exact<std::optional<double>>(presence_two);
  ASSERT_TRUE(opt.has_value());
  EXPECT_EQ(*opt, 1.5);
  EXPECT_EQ(encode_to_bytes(opt), Bytes().u8(1).f64(1.5).get());
}

// These are the highest valid indices. Together with the malformed cases, which reject the next
// number up, they pin the upper end of each of these four enumerations.
TEST(WireRoundTrip, EnumerationBoundariesDecode) {
  EXPECT_EQ(decode_exact<ProfileType>(Bytes().i32(8).get()), ProfileType::trochoidalPocket);
  EXPECT_EQ(decode_exact<ToolType>(Bytes().i32(5).get()), ToolType::taperedBallNose);
  EXPECT_EQ(decode_exact<ProgramMotionKind>(Bytes().i32(3).get()), ProgramMotionKind::state);
  EXPECT_EQ(decode_exact<PathOrderMode>(Bytes().i32(2).get()), PathOrderMode::manualOrder);
}

// Fills lists, optional values and nested records with content, where the examples with fixed
// bytes mostly leave them empty. The comparison rests on each type's own equality operator.
TEST(WireRoundTrip, FullRecordsComeBackEqual) {
  GeneratorSettings settings = generator_settings_default();
  // The name has 15 characters but 18 bytes in UTF-8, so a count of characters in front of it
  // would cut the text short.
  settings.tool.name = "6 mm V-bit ∠60°";
  settings.tool.toolType = ToolType::vBit;
  settings.tool.angle = 60;
  settings.tool.maxCutDiameter = 6;
  settings.material.name = "Oak";
  settings.selectedPocketIndices = std::vector<std::uint32_t>{1, 2};

  ReliefOperation op{"Roughing", Toolpath{{Move::rapid(0, 0), Move::linear(1, 2, -1, 500, false, true)}}, settings,
                     "G21\nG90\n"};
  // Two operations in a row show that reading the first stops exactly where the second begins.
  const std::vector<ReliefOperation> ops{op, op};
  EXPECT_EQ(decode_exact<std::vector<ReliefOperation>>(encode_to_bytes(ops)), ops);

  ImportedProgram program;
  program.motions.push_back(ProgramMotion{{0, 0, 5}, {10, 0, -1}, ProgramMotionKind::feed, 600, 12000, true, 1.25, 14});
  program.diagnostics.push_back(ProgramDiagnostic{3, "Unsupported G-code: G2", true});
  // A new program is valid, so only false proves that the flag was carried over.
  program.valid = false;
  program.totalDuration = 1.25;
  program.maxExtent = {10, 0, 5};
  EXPECT_EQ(decode_exact<ImportedProgram>(encode_to_bytes(program)), program);

  ProgramSetup setup{600, 400, 18, {0, 0, 0}, 5, settings.tool};
  EXPECT_EQ(decode_exact<ProgramSetup>(encode_to_bytes(setup)), setup);

  SvgGeometry design{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}, SvgPath{}}, 210, 297};
  EXPECT_EQ(decode_exact<SvgGeometry>(encode_to_bytes(design)), design);

  GeometryDiagnostics diagnostics;
  diagnostics.regions.push_back(DiagnosticRegion{{{0, 0}, {1, 0}}, {Contour{{{0.2, 0.2}}}}});
  diagnostics.nodes.push_back(DiagnosticNode{{1, 1}, "leaf", 0.5, 1, 2, "geometry"});
  // Present but empty, which must not come back as absent.
  diagnostics.triangulationEdges = std::vector<DiagnosticEdge>{};
  diagnostics.kernelStats = KernelStats{10, 8, 1, 1, 15, 0.5, "abcdef0123456789"};
  EXPECT_EQ(decode_exact<GeometryDiagnostics>(encode_to_bytes(diagnostics)), diagnostics);

  SimulationUpdate update;
  // The heights include both ends of the 16-bit range, 0 and 65535.
  update.frame.tiles.push_back(TileUpdate{5, 2, 2, {0, 1, 65534, 65535}});
  update.stats.tileIndices = {5};
  EXPECT_EQ(decode_exact<SimulationUpdate>(encode_to_bytes(update)), update);

  const std::optional<DetailPatch> patch = DetailPatch{1, 2, 0.1, 2, 1, 9, {100, 200}};
  EXPECT_EQ(decode_exact<std::optional<DetailPatch>>(encode_to_bytes(patch)), patch);

  const std::vector<ReliefTextureSchema> schemas{{"waves",
                                                  {ReliefControl{"amplitude",
                                                                 "Amplitude",
                                                                 ReliefControlTarget::parameter,
                                                                 0,
                                                                 5,
                                                                 0.1,
                                                                 1,
                                                                 false,
                                                                 std::string("mm"),
                                                                 {{1, "Low"}, {3, "High"}}}}}};
  EXPECT_EQ(decode_exact<std::vector<ReliefTextureSchema>>(encode_to_bytes(schemas)), schemas);

  const ByteVec file{0, 0xFF, 0xC0, 0x80};  // raw bytes skip the UTF-8 check
  EXPECT_EQ(decode_exact<ByteVec>(encode_to_bytes(file)), file);
}

// Replies are written into a buffer sized beforehand; a size rule that
// disagreed with the writer would cut a reply short or leave stale bytes.
TEST(WireExactSize, SizedBufferHoldsTheSameBytesAsTheGrowingOne) {
  // This writer is given no size and grows as it goes, so it serves as the reference for the
  // encoder that works out the size first.
  const auto grown = [](const auto& value) {
    WireWriter w;
    encode(w, value);
    return std::move(w).take();
  };
  ImportedProgram program;
  program.motions.resize(3);
  program.motions[1].kind = ProgramMotionKind::feed;
  program.diagnostics.push_back({7, "Unsupported word Q.", true});
  RoutedToolpath routed;
  // Rapid moves take 20 bytes and linear ones 38, so these three need 20 + 38 + 20 = 78.
  // Multiplying the count by one fixed width would give a wrong size.
  routed.toolpath.moves = {Move::rapid(1, 2), Move::linear(3, 4, -1, 900, true, false), Move::rapid(0, 0)};
  routed.curveOrder = {2, 0, 1};
  routed.notes = {JobNote{"Lead-in left out.", -1, 0, 2.5, 3}};
  GeneratorSettings settings;
  settings.tool.angle = 60.0;
  settings.selectedPocketIndices = std::vector<std::uint32_t>{4, 9};
  SimulationUpdate update;
  update.frame.tiles.push_back(TileUpdate{5, 2, 2, {0, 1, 65534, 65535}});
  update.stats.tileIndices = {5, 6};

  EXPECT_EQ(encode_to_bytes(program), grown(program));
  EXPECT_EQ(encode_to_bytes(routed), grown(routed));
  EXPECT_EQ(encode_to_bytes(settings), grown(settings));
  EXPECT_EQ(encode_to_bytes(update), grown(update));
  // Three characters, five bytes: the size must be counted in bytes here as well.
  EXPECT_EQ(encode_to_bytes(std::string("\xC3\xA9t\xC3\xA9")), grown(std::string("\xC3\xA9t\xC3\xA9")));
}

// The VmFlags of the mapping holding `address`, from /proc/self/smaps; empty
// when none is found.
std::string mapping_flags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    // Only a mapping's header line has the form of two hexadecimal numbers joined by a dash. An
    // attribute line such as "Anonymous" may begin with a hexadecimal letter, but it fails on the
    // second number. The flag therefore stays valid for the attribute lines up to the next header.
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// The kernel lists its modes on one line and puts the active one in brackets, as in "always
// [madvise] never". A file that cannot be read leaves the text empty and counts as not offered.
bool huge_pages_on_request() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(mode, text);
  return !text.empty() && text.find("[never]") == std::string::npos;
}

// A long list is decoded into one block the kernel is asked to back with huge
// pages, so filling it costs a few faults instead of one per 4 KiB page.
TEST(WireRoundTrip, ALongMoveListDecodesWholeIntoHugePageMemory) {
  if (!huge_pages_on_request()) GTEST_SKIP() << "this kernel offers no transparent huge pages";
  Toolpath path;
  // The mix of short and long moves with changing values makes a read that slips by a few bytes
  // show up as a difference.
  for (int i = 0; i < 300000; ++i) {
    path.moves.push_back(i % 7 == 0
                             ? Move::rapid(i * 0.5, -i * 0.25)
                             : Move::linear(i * 0.1, i * 0.2, -1.0 - i % 3, 900 + i % 5, i % 11 == 0, i % 13 == 0));
  }
  const Toolpath back = decode_exact<Toolpath>(encode_to_bytes(path));
  ASSERT_EQ(back, path);
  // Equal capacity and size mean that the list was allocated once for its final length and did not
  // grow step by step.
  EXPECT_EQ(back.moves.capacity(), path.moves.size());
  // Looks at the middle of the block, because advice to the kernel covers whole pages and the ends
  // may lie on pages shared with other data.
  const std::string flags = mapping_flags(back.moves.data() + back.moves.size() / 2);
  ASSERT_FALSE(flags.empty());
  // The flag "hg" records that huge pages were asked for. It does not tell whether the kernel
  // supplied them, which can depend on free memory.
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;

  // A short list keeps the allocator's ordinary pages.
  Toolpath small;
  small.moves.assign(1000, Move::linear(1, 2, -3, 600));
  const Toolpath smallBack = decode_exact<Toolpath>(encode_to_bytes(small));
  EXPECT_EQ(smallBack, small);
}

// The share of the pages wholly inside [data, data + bytes) that are resident.
double resident_share(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down to page boundaries, using a mask that needs a power of
  // two. With 4096-byte pages, 10000 bytes at address 5000 give 8192 to 12288, one whole page.
  // Pages at the edges are left out because neighbouring data can keep them resident.
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  // Without a whole page there is nothing to measure, and the division at the end would be by
  // zero.
  if (last <= first) return 0;
  std::vector<unsigned char> in((last - first) / page);
  auto* const start = const_cast<unsigned char*>(static_cast<const unsigned char*>(data));
  // The call needs a page-aligned start. It is reached by moving the original pointer forward and
  // not by turning the rounded number back into a pointer.
  if (mincore(start + (first - reinterpret_cast<std::uintptr_t>(data)), last - first, in.data()) != 0) return -1;
  std::size_t resident = 0;
  // Only the lowest bit of each entry tells whether the page is resident; the other bits carry no
  // defined meaning.
  for (unsigned char c : in) resident += c & 1;
  return static_cast<double>(resident) / static_cast<double>(in.size());
}

SvgGeometry long_walk(std::size_t points) {
  SvgGeometry g{{}, 600, 400};
  g.paths.push_back(SvgPath{{}, false});
  // A short path after the long one shows that reading and writing continue correctly once the big
  // list is done.
  g.paths.push_back(SvgPath{{{1, 2}, {3, 4}}, true});
  // Taken only after both paths are in place, since adding a path may move the earlier ones and
  // leave the reference dangling.
  std::vector<Point2D>& walk = g.paths[0].points;
  walk.reserve(points);
  for (std::size_t i = 0; i < points; ++i) walk.push_back({i * 0.5, (i % 7) * 0.25 - 1});
  return g;
}

// A design of millions of points is written into its reply while its points
// are given back, and read out of the reply while the reply's pages are: at
// no time are both held whole. The bytes and the value stay exactly the same.
TEST(WireGiveBack, AConsumedValueAndAFreedReplyGiveBackTheirPagesAndKeepTheirBytes) {
  const SvgGeometry design = long_walk(1 << 20);  // 16 MiB of points
  const ByteVec expected = encode_to_bytes(design);

  // Works on a copy, because this way of encoding gives up the value's points and the original is
  // still needed for comparison.
  SvgGeometry consumed = design;
  ByteVec written(expected.size());
  encode_into_giving_back(consumed, written.data(), written.size());
  EXPECT_EQ(written, expected);
  // The list still reports its address and length, but its contents are gone. Only its pages are
  // queried, as reading the points would bring pages back and spoil the measurement.
  const std::vector<Point2D>& source = consumed.paths[0].points;
  // With 4 KiB pages the points cover about 4096 of them, so the limit leaves room for some 80
  // that stay behind.
  EXPECT_LT(resident_share(source.data(), source.size() * sizeof(Point2D)), 0.02);

  // An ordinary encoding leaves its value as it was.
  const std::vector<Point2D>& kept = design.paths[0].points;
  EXPECT_GT(resident_share(kept.data(), kept.size() * sizeof(Point2D)), 0.98);

  ByteVec reply = expected;
  WireReader reader(reply.data(), reply.size());
  // Has to be set before decoding starts, since the pages are released while the reader moves
  // forward. The reply's bytes cannot be used again afterwards, which is why this is a copy of the
  // expected ones.
  reader.give_back_read_pages();
  const SvgGeometry back = decode<SvgGeometry>(reader);
  reader.finish();
  // Compares the decoded value and not the reply, so the reply's pages are not touched again
  // before they are counted.
  EXPECT_EQ(back, design);
  EXPECT_LT(resident_share(reply.data(), reply.size()), 0.02);
}

}  // namespace
}  // namespace carvolane::wire
