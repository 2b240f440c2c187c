#include "gcode_import/block_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvolane {
namespace {

std::string words_text(const std::vector<GcodeWord>& words) {
  std::string s;
  for (const auto& w : words) {
    if (!s.empty()) s += ' ';
    s += w.letter;
    s += std::to_string(w.value);
  }
  return s;
}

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
const std::string kParameter = syntax_refusal("#1=5");
const std::string kExpression = syntax_refusal("[1+2]");
const std::string kControl = syntax_refusal("?");  // a control character, shown as "?"

INSTANTIATE_TEST_SUITE_P(
    Table, ParseBlock,
    ::testing::Values(
        ParseCase{"packed", "G01X10", "G1.000000 X10.000000", nullptr},
        ParseCase{"spaced_lower_case", "g1 x 10", "G1.000000 X10.000000", nullptr},
        ParseCase{"plus_sign_and_trailing_point", "G1 X+10.", "G1.000000 X10.000000", nullptr},
        ParseCase{"leading_point", "X-.5", "X-0.500000", nullptr},
        ParseCase{"semicolon_inside_parenthesis", "X1 (a;b) Y2", "X1.000000 Y2.000000", nullptr},
        ParseCase{"parenthesis_after_semicolon", "X1 ; (", "X1.000000", nullptr},
        ParseCase{"percent", "%", "", nullptr},
        ParseCase{"blank", " \t\r", "", nullptr},
        ParseCase{"comment_only", "(header)", "", nullptr},
        ParseCase{"non_ascii_in_comment", "(caf\xc3\xa9) G0 X1", "G0.000000 X1.000000", nullptr},
        ParseCase{"repeated_sequence_and_g", "N10 N20 G0 G90 X1", "N10.000000 N20.000000 G0.000000 G90.000000 X1.000000", nullptr},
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
        ParseCase{"duplicate_axis", "G0 X1 X2", nullptr, "Duplicate X word."},
        ParseCase{"duplicate_feed", "F1 F2", nullptr, "Duplicate F word."}));

TEST(ParseBlock, OverflowingNumberIsNonFinite) {
  const std::string line = "X1" + std::string(400, '0');
  auto r = parse_gcode_block(line);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Non-finite value.");
}

TEST(ParseBlock, UnderflowingNumberReadsAsTinyNotNonFinite) {
  const std::string line = "X0." + std::string(400, '0') + "1";
  auto r = parse_gcode_block(line);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].value, 0.0);
}

}  // namespace
}  // namespace carvolane
