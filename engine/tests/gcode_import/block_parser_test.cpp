/*
 * Checks how one line of G-code becomes a list of letter and value words, or an error text when it
 * is refused. A table of lines drives one parameterised test, which flattens the words to text so
 * that each row can state its result as a string. Separate tests cover numbers outside the range
 * of a double, and a long seeded run compares the parsed values with std::from_chars.
 */
#include "gcode_import/block_parser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace carvolane {
namespace {

// std::to_string writes six decimals, so G01 and G1 both come out as G1.000000 and smaller
// differences do not show. No words give an empty string.
std::string words_text(const std::vector<GcodeWord>& words) {
  std::string s;
  for (const auto& w : words) {
    if (!s.empty()) s += ' ';
    s += w.letter;
    s += std::to_string(w.value);
  }
  return s;
}

// words and message are exclusive. An empty words string still means success with nothing read, as
// for a blank line or a lone %; only nullptr selects the refusal branch.
struct ParseCase {
  const char* name;
  const char* line;
  const char* words;  // expected words, or nullptr when a message is expected
  const char* message;
};

class ParseBlock : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseBlock, ReadsWordsOrRefuses) {
  const ParseCase& c = GetParam();
  auto r = parse_gcode_block(c.line);
  if (c.words) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(words_text(*r), c.words);
  } else {
    ASSERT_FALSE(r.ok()) << words_text(*r);
    EXPECT_EQ(r.error(), c.message);
  }
}

// The refused text, then the subset the reader does take.
std::string syntax_refusal(const char* text) {
  return std::string("Unsupported syntax '") + text + "' (macros, wrappers and expressions are not supported). " +
         kGcodeSubset;
}
// The table rows keep only c_str() pointers into these strings, so they have to be objects that
// outlive the test run, not temporaries.
const std::string kParameter = syntax_refusal("#1=5");
const std::string kExpression = syntax_refusal("[1+2]");
const std::string kControl = syntax_refusal("?");  // a control character, shown as "?"
std::string o_word_refusal(const char* text) {
  return std::string("Unsupported O word '") + text + "' (subroutines and control flow are not supported). " +
         kGcodeSubset;
}
// The refused text is quoted in upper case with its blanks removed: "o100 sub" comes back as
// O100SUB.
const std::string kSub = o_word_refusal("O100SUB");
const std::string kIf = o_word_refusal("O101IF[#1GT2]");
const std::string kCall = o_word_refusal("O100CALL");

// A semicolon inside parentheses is comment text, while one outside ends the code, so a later
// parenthesis is not checked. Repeated N and G words pass here, and clashing G codes are left to
// the interpreter; a second X or F is refused at once.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBlock,
    ::testing::Values(ParseCase{"packed", "G01X10", "G1.000000 X10.000000", nullptr},
                      ParseCase{"spaced_lower_case", "g1 x 10", "G1.000000 X10.000000", nullptr},
                      ParseCase{"plus_sign_and_trailing_point", "G1 X+10.", "G1.000000 X10.000000", nullptr},
                      ParseCase{"leading_point", "X-.5", "X-0.500000", nullptr},
                      ParseCase{"semicolon_inside_parenthesis", "X1 (a;b) Y2", "X1.000000 Y2.000000", nullptr},
                      ParseCase{"parenthesis_after_semicolon", "X1 ; (", "X1.000000", nullptr},
                      ParseCase{"percent", "%", "", nullptr}, ParseCase{"blank", " \t\r", "", nullptr},
                      ParseCase{"comment_only", "(header)", "", nullptr},
                      ParseCase{"non_ascii_in_comment", "(caf\xc3\xa9) G0 X1", "G0.000000 X1.000000", nullptr},
                      ParseCase{"repeated_sequence_and_g", "N10 N20 G0 G90 X1",
                                "N10.000000 N20.000000 G0.000000 G90.000000 X1.000000", nullptr},
                      ParseCase{"nested_parenthesis", "(a (b))", nullptr, "Malformed parenthesis comment."},
                      ParseCase{"stray_close", "X1 )", nullptr, "Malformed parenthesis comment."},
                      ParseCase{"unclosed", "X1 (open", nullptr, "Unclosed comment."},
                      ParseCase{"non_ascii_command", "X1 \xc3\xa9", nullptr, "Non-ASCII command character."},
                      ParseCase{"parameter", "#1=5", nullptr, kParameter.c_str()},
                      ParseCase{"expression", "[1+2]", nullptr, kExpression.c_str()},
                      ParseCase{"expression_after_letter", "X[1+2]", nullptr, "Invalid X word."},
                      ParseCase{"control_character", "X1\x01", nullptr, kControl.c_str()},
                      ParseCase{"letter_without_number", "G1 X", nullptr, "Invalid X word."},
                      ParseCase{"lone_sign", "X-", nullptr, "Invalid X word."},
                      ParseCase{"two_points", "X1.2.3", nullptr, "Invalid X word."},
                      ParseCase{"lone_point", "Y.", nullptr, "Invalid Y word."},
                      ParseCase{"program_number", "O1000", "O1000.000000", nullptr},
                      ParseCase{"o_word_subroutine", "o100 sub", nullptr, kSub.c_str()},
                      ParseCase{"o_word_condition", "O101 if [#1 GT 2]", nullptr, kIf.c_str()},
                      ParseCase{"o_word_call", "o100 call", nullptr, kCall.c_str()},
                      ParseCase{"duplicate_axis", "G0 X1 X2", nullptr, "Duplicate X word."},
                      ParseCase{"duplicate_feed", "F1 F2", nullptr, "Duplicate F word."}));

TEST(ParseBlock, OverflowingNumberIsNonFinite) {
  const std::string line = "X1" + std::string(400, '0');
  auto r = parse_gcode_block(line);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Non-finite value.");
}

TEST(ParseBlock, UnderflowingNumberReadsAsTinyNotNonFinite) {
  // The value is 1e-401, below the smallest subnormal double of about 4.9e-324. std::from_chars
  // reports both this and overflow as result_out_of_range, so that code alone cannot decide the
  // refusal.
  const std::string line = "X0." + std::string(400, '0') + "1";
  auto r = parse_gcode_block(line);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].value, 0.0);
}

// Short decimals take a quicker path than the general reader; every one must
// still read as the nearest double, bit for bit what from_chars gives. The
// digit counts straddle the quick path's limits (15 to 19 digits, 2^53, 22
// places).
TEST(ParseBlock, DecimalsReadExactlyAsTheGeneralReader) {
  // A xorshift generator with a fixed seed repeats the same cases on each run. The seed must not
  // be zero, because a zero state stays zero.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  GcodeBlockBuffers buffers;
  for (int k = 0; k < 200'000; ++k) {
    const std::uint64_t r = next();
    const std::uint64_t limit = r % 3 == 0 ? 10'000'000'000'000'000'000ull : 100'000'000ull;
    std::string digits = std::to_string(next() % limit);
    if (r % 7 == 0) digits = "9007199254740993";  // 2^53 + 1, the first integer a double cannot hold
    // point is the number of decimal places. With digits 1234, 2 gives "12.34", 0 gives "1234."
    // and 4 gives ".1234", while 6 goes beyond the digits and gives ".001234".
    const std::size_t point = (r >> 8) % (digits.size() + 24);
    std::string run = digits;
    if (point <= digits.size()) {
      run.insert(run.size() - point, ".");
    } else {
      run = "." + std::string(point - digits.size(), '0') + digits;
    }
    if ((r >> 16) % 5 == 0) run = "00" + run;
    double expected = 0.0;
    const auto res = std::from_chars(run.data(), run.data() + run.size(), expected, std::chars_format::fixed);
    ASSERT_EQ(res.ptr, run.data() + run.size()) << run;
    ASSERT_TRUE(parse_gcode_block("X-" + run, buffers).ok()) << run;
    // The buffers are reused, so a count of one also shows that words from the previous call were
    // cleared.
    ASSERT_EQ(buffers.words.size(), 1u);
    // Comparing bits also tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(buffers.words[0].value), std::bit_cast<std::uint64_t>(-expected)) << run;
  }
}

}  // namespace
}  // namespace carvolane
