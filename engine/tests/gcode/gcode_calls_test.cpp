// The three G-code functions reached through the synchronous call entry,
// with their arguments and replies in the wire encoding.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/call_handler.hpp"
#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"
#include "gcode_import/program_check.hpp"

namespace carvolane::api {
namespace {

// Encodes the arguments in the order given, which has to be the order the called function decodes
// them in. The bytes are copied to malloc memory because the writer and its storage end with this
// function. At least one byte is requested, since malloc(0) may return null.
template <class... Args>
ArgumentBuffer arguments(const Args&... args) {
  wire::WireWriter w;
  (wire::encode(w, args), ...);
  const auto& bytes = w.bytes();
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ArgumentBuffer{data, static_cast<std::int32_t>(bytes.size()), static_cast<std::int32_t>(bytes.size())};
}

// The same id picks the function and is passed on to the call, so the two cannot disagree.
Reply call(std::int32_t id, ArgumentBuffer args) { return call_sync(find_function(id), id, args); }

// These values must stay acceptable to generate_gcode, because the test below dereferences its
// result without checking it first.
GeneratorSettings settings() {
  GeneratorSettings s;
  s.tool.diameter = 3;
  s.tool.feedRate = 800;
  s.tool.plungeRate = 200;
  s.tool.spindleSpeed = 12000;
  s.material.width = 100;
  s.material.height = 100;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.engraveDepth = 1;
  return s;
}

TEST(GcodeCalls, GenerateGcodeRepliesWithTheTextOrTheWritersSentence) {
  const Toolpath toolpath{{Move::rapid(1, 1), Move::linear(1, 1, -1, 200)}};
  // The expected reply is made by calling the writer directly, so this checks the decoding of
  // arguments and the wrapping of the result, not the G-code itself.
  EXPECT_EQ(call(19, arguments(toolpath, settings())).bytes,
            success_reply(*generate_gcode(toolpath, settings())).bytes);
  EXPECT_EQ(call(19, arguments(Toolpath{}, settings())).bytes,
            error_reply("Cannot generate G-code: the toolpath is empty").bytes);
}

TEST(GcodeCalls, InterpretAndReviewAlwaysSucceedWithTheirFindings) {
  // The reply is expected to be a success whatever the interpreter makes of the T word, with its
  // findings carried inside the program.
  const std::string text = "G0 X1\nT1\n";
  const std::optional<ProgramPoint> start = ProgramPoint{0, 0, 5};
  const ImportedProgram program = interpret_gcode(text, start);
  EXPECT_EQ(call(34, arguments(text, start)).bytes, success_reply(program).bytes);
  ProgramSetup setup;
  setup.stockWidth = 10;
  setup.stockHeight = 10;
  setup.stockThickness = 5;
  setup.safeZ = 5;
  setup.tool.diameter = 3;
  EXPECT_EQ(call(51, arguments(program, setup)).bytes, success_reply(validate_imported_program(program, setup)).bytes);
}

// FNV-1a over a reply, so that a change to the reader or the encoding that
// moves one bit of a program's reply shows here.
std::uint64_t reply_hash(const EngineBytes& bytes) {
  // Unsigned arithmetic wraps modulo 2^64, so the result is the same on every platform. The
  // starting value and the multiplier are part of each expected hash below; changing either
  // invalidates them all.
  std::uint64_t hash = 1469598103934665603ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// A long program with numbers of every length the writers and hand editors
// produce, from a fixed sequence so that it is the same on every run.
std::string mixed_program() {
  std::string t = "%\r\nG21 G90 G17 (setup)\r\nG0 X0 Y0 Z5\nM3 S12000\nM8\nG1 Z-1 F600\n";
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // The product wraps modulo 2^32 by design. The low eight bits are dropped because they repeat
    // with short periods in a generator of this form, which would show in the small remainders
    // taken below.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // One draw decides digits, decimal places and sign; of scale only the sign is used. For v =
  // 1234503 the digits are 34503 and v % 6 is 3, giving "34.503", or "-34.503" when scale is
  // negative, as v divides by 3.
  auto number = [&](int scale) {
    const std::uint32_t v = next();
    std::string digits = std::to_string(v % 100000);
    // Number of digits after the point. The loop below pads with zeros until one digit is left in
    // front of it: "3" with five places becomes "000003" and then "0.00003".
    const int point = static_cast<int>(v % 6);
    while (static_cast<int>(digits.size()) <= point) digits.insert(digits.begin(), '0');
    if (point > 0) digits.insert(digits.end() - point, '.');
    if (scale < 0 && v % 3 == 0) digits.insert(digits.begin(), '-');
    return digits;
  };
  for (int k = 0; k < 4000; ++k) {
    // Each draw advances the one shared sequence, so adding, removing or reordering a draw in any
    // case changes all lines after it and the expected hash.
    switch (next() % 10) {
      // Each number drawn in a statement of its own: within one expression
      // the order of the draws is the compiler's, and with it the program.
      case 0: {
        const std::string y = number(1);
        const std::string x = number(1);
        t += "G0 X" + x + " Y" + y + "\n";
        break;
      }
      case 1: {
        const std::string f = std::to_string(100 + next() % 900);
        const std::string z = number(-1);
        const std::string x = number(-1);
        t += "g1 x" + x + " z" + z + " f" + f + "\n";
        break;
      }
      // Both arcs are relative half circles, of radius 5 and 4. Each ends by restoring G90 and a
      // straight motion mode, so that a later line with only an axis word does not continue as an
      // arc.
      case 2: t += next() % 2 ? "G91 G2 X10 Y0 I5 J0\nG90 G1\n" : "G91 G3 X0 Y8 R-4\nG90 G0\n"; break;
      case 3: t += "N" + std::to_string(k) + " G1 Y" + number(-1) + " ; trailing\n"; break;
      case 4: t += "G91 G1 X0.5 Y-.25\nG90\n"; break;
      case 5: t += "S" + std::to_string(8000 + next() % 10000) + " M4\n"; break;
      case 6: t += "G4 P0." + std::to_string(next() % 100) + "\n"; break;
      // More digits than a double can hold, and no spaces between the words.
      case 7: t += "G1X1.23456789012345678901Y+2.000000000000000000000001\n"; break;
      default: t += "X" + number(1) + "\t(only an axis)\n"; break;
    }
  }
  t += "G0 Z5\nM9\nM5\nM30\n";
  return t;
}

struct ReplyCase {
  const char* name;
  std::string text;
  std::optional<ProgramPoint> start;
  std::uint64_t hash;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class InterpretReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(InterpretReply, StaysByteForByte) {
  const ReplyCase& c = GetParam();
  const Reply reply = call(34, arguments(c.text, c.start));
  ASSERT_FALSE(reply.bytes.empty());
  // The leading byte is expected to be zero even for programs that stop early, so a faulty program
  // still comes back as a successful call.
  EXPECT_EQ(reply.bytes[0], 0);
  // On a mismatch the actual hash is printed in hex, in the form the table uses.
  EXPECT_EQ(reply_hash(reply.bytes), c.hash) << std::hex << reply_hash(reply.bytes);
}

// Covers half circles by centre and by radius, then a full circle, since "G2 X10 Y0 I-5" ends
// where it starts. A relative helix follows, and then a quarter turn in inches: from (1, 1) around
// (0.5, 1) to (0.5, 1.5), radius 0.5.
const std::string kArcsAndModes =
    "G21 G90 G17\nG0 X0 Y0 Z5\nM3 S18000\nM8\nG1 Z-1 F1200\n"
    "G2 X10 Y0 I5 J0\nG3 X20 Y0 R5\nG3 X10 Y0 R-5\nG2 X10 Y0 I-5\n"
    "G91\nG1 X1 Y1\nG2 X2 Y0 R1.5 Z-0.5\nG90\n"
    "G20\nG1 X1 Y1 F20\nG3 X0.5 Y1.5 I-0.5 J0\nG21\n"
    "G4 P0.25\nM5\nS9000 M4\nG0 Z5\nM9\nM5\nM30\n";

// The first two rows run the same text with and without a start point and expect different
// replies. The impossible arc spans 10 with a radius of 2, whose diameter is only 4. The
// overflowing number has 401 digits, past the largest double, and the underflowing one is far
// below the smallest, so it reads as zero.
INSTANTIATE_TEST_SUITE_P(
    Programs, InterpretReply,
    ::testing::Values(
        ReplyCase{"ArcsAndModalChanges", kArcsAndModes, std::nullopt, 0xdabe2474de4fb268ull},
        ReplyCase{"ArcsFromAStartPoint", kArcsAndModes, ProgramPoint{1, 2, 3}, 0x932a73b8f95913f8ull},
        ReplyCase{"MixedNumbers", mixed_program(), std::nullopt, 0x785b80c0c0451e76ull},
        ReplyCase{"UnsupportedWordStops", "G0 X1 Y1\nG1 X2 F100\nT1 M6\nG1 X3\n", std::nullopt, 0x4a2b5b9581a62feeull},
        ReplyCase{"ImpossibleArcStops", "G0 X0 Y0\nG1 F100\nG2 X10 Y0 R2\n", std::nullopt, 0x3d279a23334d3c8aull},
        ReplyCase{"MalformedCommentStops", "G0 X1 (a (b) c)\nG0 X2\n", std::nullopt, 0x79b4a9e6b1149a04ull},
        ReplyCase{"DuplicateWordStops", "G0 X1 X2\n", std::nullopt, 0x207e8fabac4ba3c8ull},
        ReplyCase{"ConflictingModesStop", "G0 G1 X1\n", std::nullopt, 0xc5ec999c172efb00ull},
        ReplyCase{"OverflowingNumberStops", "G0 X1" + std::string(400, '0') + "\n", std::nullopt,
                  0x68fa39b6389e2b33ull},
        ReplyCase{"UnderflowingNumberIsZero", "G0 X0." + std::string(400, '0') + "1 Y.5 Z5.\nG1 X+1 F1\n", std::nullopt,
                  0x287e727a2a31976eull},
        ReplyCase{"CodeAfterEndStops", "G0 X1\nM30\nG0 X2\n", std::nullopt, 0x8da1988a805f6377ull},
        ReplyCase{"NoMotion", "(nothing)\n%\n", std::nullopt, 0x82effc0d1cdb585dull}),
    [](const ::testing::TestParamInfo<ReplyCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace carvolane::api
