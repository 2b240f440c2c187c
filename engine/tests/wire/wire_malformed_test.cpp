// Malformed argument buffers: each fails with the text the application reads
// from the panic reply, never with a crash or a huge allocation.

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

// The bytes and the decoder are chosen separately, since a buffer is only malformed with respect
// to the type it is read as.
struct MalformedCase {
  std::string name;
  ByteVec bytes;
  std::function<void(const ByteVec&)> decode;
  std::string text;  // the panic text, or a part of it when `exact` is false
  bool exact = true;
};

template <class T>
std::function<void(const ByteVec&)> decoder() {
  // The decoded value is dropped because these cases are about the exception alone.
  return [](const ByteVec& b) { (void)decode_exact<T>(b); };
}

// Overwrites four bytes in otherwise valid settings, so the enumerator is the only thing wrong.
// The offset must be the start of an enumerator field and leave four bytes before the end.
ByteVec settings_with(std::size_t offset, std::int32_t index) {
  ByteVec b = encode_to_bytes(generator_settings_default());
  const ByteVec i = Bytes().i32(index);
  std::copy(i.begin(), i.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
  return b;
}

// Offsets inside settings with empty names and no optional tool values.
constexpr std::size_t kToolTypeOffset = 4;
// Sums what precedes the field: the tool (63), an empty material name (4), four doubles (32), two
// depths (8 + 8), the pass order (4), the scale (8) and the origin flag (1), which gives 128. A
// field added earlier in the record shifts it.
constexpr std::size_t kProfileTypeOffset = 63 + 4 + 32 + 8 + 8 + 4 + 8 + 1;

// The part shared by the enumerator failures; a case appends the enumeration's name and the
// rejected number.
const std::string kUnreachable = "internal error: entered unreachable code: Invalid variant for ";
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

std::vector<MalformedCase> malformed_cases() {
  std::vector<MalformedCase> c;
  c.push_back({"EmptyBufferForAnF64", {}, decoder<double>(), kShortReadText});
  // A point needs 16 bytes and gets eight, so the first coordinate reads well and the second one
  // fails.
  c.push_back({"EndsInsideAnF64", Bytes().f64(1).zeros(0).get(), decoder<Point2D>(), kShortReadText});
  c.push_back({"TextLongerThanBuffer", Bytes().i32(5).raw({'a', 'b'}), decoder<std::string>(), kShortReadText});
  c.push_back({"BytesLongerThanBuffer", Bytes().i32(3).raw({1}), decoder<ByteVec>(), kShortReadText});
  // Reserving room for 2147483647 points of 16 bytes would ask for about 32 GiB. The count has to
  // be checked against the ten bytes left before memory is set aside.
  c.push_back({"HugeListCountWithTenBytesLeft", Bytes().i32(kMaxCount).zeros(10), decoder<std::vector<Point2D>>(),
               kShortReadText});
  c.push_back({"HugeHeightCountWithTenBytesLeft", Bytes().i32(kMaxCount).zeros(10),
               decoder<std::vector<std::uint16_t>>(), kShortReadText});
  c.push_back({"HugeMoveCountWithTenBytesLeft", Bytes().i32(kMaxCount).zeros(10), decoder<Toolpath>(), kShortReadText});
  c.push_back(
      {"HugeTextCountWithTenBytesLeft", Bytes().i32(kMaxCount).zeros(10), decoder<std::string>(), kShortReadText});
  c.push_back({"NegativeListCount", Bytes().i32(-1), decoder<std::vector<std::uint32_t>>(), kNegativeCountText});
  c.push_back({"NegativeTextCount", Bytes().i32(-1), decoder<std::string>(), kNegativeCountText});
  // The smallest 32-bit integer has no positive counterpart, so a check that negated the count
  // would overflow on it.
  c.push_back({"NegativeByteCount", Bytes().i32(std::numeric_limits<std::int32_t>::min()), decoder<ByteVec>(),
               kNegativeCountText});
  c.push_back(
      {"ToolTypeNine", settings_with(kToolTypeOffset, 9), decoder<GeneratorSettings>(), kUnreachable + "ToolType: 9"});
  c.push_back({"ToolTypeMinusOne", settings_with(kToolTypeOffset, -1), decoder<GeneratorSettings>(),
               kUnreachable + "ToolType: -1"});
  c.push_back({"ProfileTypeNine", settings_with(kProfileTypeOffset, 9), decoder<GeneratorSettings>(),
               kUnreachable + "ProfileType: 9"});
  c.push_back(
      {"PathOrderModeThree", Bytes().i32(3).i32(0).u8(0), decoder<PathRouting>(), kUnreachable + "PathOrderMode: 3"});
  // The 48 bytes before and the 29 after the kind complete a motion of 81 bytes, so the kind fails
  // and not the length.
  c.push_back({"MotionKindFour", Bytes().zeros(48).i32(4).zeros(29), decoder<ProgramMotion>(),
               kUnreachable + "ProgramMotionKind: 4"});
  c.push_back({"ToolTypeInsideReliefOperation",
               [] {
                 // A relief operation is a name, a toolpath, settings and a closing text. Tool
                 // type 6 is one past the last valid index, and its message must come out of the
                 // nested record unchanged.
                 ByteVec b = Bytes().text("op").i32(0);
                 const ByteVec s = settings_with(kToolTypeOffset, 6);
                 b.insert(b.end(), s.begin(), s.end());
                 const ByteVec g = Bytes().text("");
                 b.insert(b.end(), g.begin(), g.end());
                 return b;
               }(),
               decoder<ReliefOperation>(), kUnreachable + "ToolType: 6"});
  // The move has the full 20 bytes of the shortest form, so the tag is rejected for its value and
  // not for want of data.
  c.push_back({"MoveTagTwo", Bytes().i32(1).i32(2).f64(0).f64(0), decoder<Toolpath>(), kBadMoveTagText});
  // Only the tag is present here, which shows that it is judged before the coordinates are read.
  c.push_back({"MoveTagMinusOne", Bytes().i32(-1), decoder<Move>(), kBadMoveTagText});
  c.push_back({"LoneContinuationByte", Bytes().i32(1).raw({0x80}), decoder<std::string>(),
               "invalid utf-8 sequence of 1 bytes from index 0"});
  // 0xC0 0xAF would be a two-byte spelling of the slash, which already has a one-byte form. 0xC0
  // cannot begin a valid sequence, so one byte is reported, at index 1 after the letter.
  c.push_back({"OverlongSlash", Bytes().i32(3).raw({'a', 0xC0, 0xAF}), decoder<std::string>(),
               "invalid utf-8 sequence of 1 bytes from index 1"});
  // These bytes would spell U+D800. After 0xED the second byte may go no higher than 0x9F, so the
  // sequence is broken after its first byte.
  c.push_back({"EncodedSurrogate", Bytes().i32(3).raw({0xED, 0xA0, 0x80}), decoder<std::string>(),
               "invalid utf-8 sequence of 1 bytes from index 0"});
  // These bytes would spell U+110000, one past the last code point; after 0xF4 the second byte may
  // go no higher than 0x8F.
  c.push_back({"AboveLastCodePoint", Bytes().i32(4).raw({0xF4, 0x90, 0x80, 0x80}), decoder<std::string>(),
               "invalid utf-8 sequence of 1 bytes from index 0"});
  // 0xE2 0x82 is a valid beginning that the letter interrupts, so the reported length is 2. When
  // the text ends after the same two bytes, as in the next case, the message says incomplete
  // instead.
  c.push_back({"BrokenThreeByteSequence", Bytes().i32(3).raw({0xE2, 0x82, 'x'}), decoder<std::string>(),
               "invalid utf-8 sequence of 2 bytes from index 0"});
  c.push_back({"TruncatedSequence", Bytes().i32(4).raw({'a', 'b', 0xE2, 0x82}), decoder<std::string>(),
               "incomplete utf-8 byte sequence from index 2"});
  // Past a run of ASCII longer than one eight-byte step, and a sequence
  // that starts inside what would be the next step.
  c.push_back({"BadByteAfterLongAscii", Bytes().i32(20).raw({'G', '1', ' ', 'X',  '1', '.', '5', ' ', 'Y', '2',
                                                             '.', '2', '5', 0xFF, 'Z', '0', ' ', 'F', '9', '9'}),
               decoder<std::string>(), "invalid utf-8 sequence of 1 bytes from index 13"});
  c.push_back({"TruncatedAfterLongAscii",
               Bytes().i32(18).raw(
                   {'G', '0', ' ', 'X', '1', ' ', 'Y', '1', ' ', 'Z', '5', ' ', 0xC3, 0xA9, ' ', ' ', 0xE2, 0x82}),
               decoder<std::string>(), "incomplete utf-8 byte sequence from index 16"});
  // Only a part of the text is compared, so the case does not fix which position is reported for a
  // text inside a record.
  c.push_back({"InvalidMessageInDiagnostic", Bytes().u32(1).i32(1).raw({0xFF}).u8(1), decoder<ProgramDiagnostic>(),
               "invalid utf-8", false});
  // A routing without curves takes nine bytes. In the message, left is the length of the data and
  // right is where reading stopped.
  c.push_back({"TrailingByte", Bytes().zeros(10), decoder<PathRouting>(),
               "assertion `left == right` failed\n  left: 10\n right: 9"});
  // Bytes after the four fields are notes, never ignored: a cut-short note
  // list fails like any other short read.
  c.push_back({"RoutedToolpathNoteCutShort", Bytes().i32(0).f64(0).f64(0).i32(0).u32(1).text("a").f64(1),
               decoder<RoutedToolpath>(), kShortReadText});
  // A present but empty note list would read as a reply without notes, which
  // encodes to fewer bytes: refused, so each reply has one encoding.
  c.push_back({"RoutedToolpathEmptyNotes", Bytes().i32(0).f64(0).f64(0).i32(0).u32(0), decoder<RoutedToolpath>(),
               "a routed toolpath's notes field is present but empty"});
  // One byte short of the 65 that an empty program needs, so the failure comes at the very end of
  // the record.
  c.push_back({"ProgramCutShort", ByteVec(64, 0), decoder<ImportedProgram>(), kShortReadText});
  return c;
}

class WireMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Only WireError is caught. Another exception, such as a failed allocation, escapes the handler
// and fails the test.
TEST_P(WireMalformed, FailsWithItsText) {
  const MalformedCase& c = GetParam();
  try {
    c.decode(c.bytes);
    ADD_FAILURE() << "decoded without failing";
  } catch (const WireError& e) {
    if (c.exact) {
      EXPECT_EQ(std::string(e.what()), c.text);
    } else {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WireMalformed, ::testing::ValuesIn(malformed_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// The capacity bounds the reads, the data length is only compared at the end.
TEST(WireReaderBounds, ReadsUpToCapacityAndComparesTheDataLength) {
  const ByteVec b = Bytes().i32(7).i32(8);
  {
    // The arguments are the start, the capacity and the data length. Both reads succeed past the
    // length of 4 because the capacity is 8.
    WireReader r(b.data(), b.size(), 4);  // data length smaller than what is read
    EXPECT_EQ(r.read_i32(), 7);
    EXPECT_EQ(r.read_i32(), 8);
    try {
      r.finish();
      ADD_FAILURE() << "finish accepted a cursor past the data length";
    } catch (const WireError& e) {
      EXPECT_STREQ(e.what(), "assertion `left == right` failed\n  left: 4\n right: 8");
    }
  }
  {
    // After the first value two bytes of capacity remain. The larger data length of 8 does not let
    // the second read go further.
    WireReader r(b.data(), 6, 8);  // capacity ends inside the second value
    EXPECT_EQ(r.read_i32(), 7);
    EXPECT_THROW(r.read_i32(), WireError);
    EXPECT_EQ(r.position(), 6u);  // a failed read moves the cursor to the end
  }
  {
    // With no capacity the null pointer must not be followed: finishing compares 0 with 0, and a
    // read fails on the bound first.
    WireReader r(nullptr, 0, 0);
    EXPECT_NO_THROW(r.finish());
    EXPECT_THROW(r.read_bool(), WireError);
  }
}

TEST(WireUtf8, AcceptsEveryWellFormedLength) {
  // Holds sequences of one, two, three and four bytes and ends with U+10FFFF, the highest code
  // point there is.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  EXPECT_EQ(decode_exact<std::string>(encode_to_bytes(text)), text);
}

}  // namespace
}  // namespace carvolane::wire
