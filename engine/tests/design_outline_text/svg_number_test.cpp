/*
 * Checks how doubles become text and how UTF-8 strings are trimmed and counted. Tables of value
 * and expected text run through several formatters, which differ in digit count, in the sign kept
 * for tiny negatives and in the use of exponents. Results are compared as whole strings, so a
 * trailing zero or a lost minus sign fails its row.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/number_text.hpp"
#include "common/unicode.hpp"

namespace carvolane {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

TEST(SvgNumber, WritesIntegersPlainAndFourTrimmedDecimalsOtherwise) {
  const NumberCase cases[] = {
      {12, "12"},
      {-3, "-3"},
      {2.5, "2.5"},
      {2.50000, "2.5"},
      {0.12346, "0.1235"},
      {1.99996, "2"},
      {0.00001, "0"},
      {-0.00001, "-0"},
      {-0.0, "-0"},
      {-1e-10, "-0"},
      {3.0000000001, "3"},
      {0.1, "0.1"},
      // Exact binary halves at the fourth decimal go away from zero...
      {0.03125, "0.0313"},
      {-0.03125, "-0.0313"},
      {1.00005 + 0.0, "1.0001"},
      {0.96875, "0.9688"},
      {9.99995, "10"},
      // ...while a value just below a decimal half stays below it.
      {0.00015, "0.0001"},
      {1e15 + 0.5, "1000000000000000.5"},
      {-2.5, "-2.5"},
      {123456.78125, "123456.7813"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::format_svg_number(c.value), c.text) << c.value;
  }
}

TEST(SvgNumber, CarriesThroughNinesWhenAHalfRoundsUp) {
  // 0.99995 is not a binary half; 0.999950000000000027... rounds up anyway.
  EXPECT_EQ(text::format_svg_number(0.99995), "1");
  // Scaled by 10,000 this is -999999.6875, which rounds to -1000000, so the carry adds an integer
  // digit and the zero decimals are trimmed.
  EXPECT_EQ(text::format_svg_number(-99.99996875), "-100");
  EXPECT_EQ(text::format_svg_number(-9.99996875), "-10");
}

TEST(Unicode, TrimsWhiteSpaceByScalarValue) {
  EXPECT_EQ(unicode::trim_white_space("  AB\t\r\n"), "AB");
  EXPECT_EQ(unicode::trim_white_space("\u3000\u00A0A B\u2029"), "A B");
  EXPECT_EQ(unicode::trim_white_space(" \u2002 "), "");
  EXPECT_EQ(unicode::trim_white_space("\u200B"), "\u200B");  // zero width space is not White_Space
}

TEST(Unicode, CountsMalformedBytesOneEach) {
  EXPECT_EQ(unicode::scalar_count("h\u00E9\u4E2D\U0001F600"), 4u);
  EXPECT_EQ(unicode::scalar_count("\xC3"), 1u);              // truncated
  EXPECT_EQ(unicode::scalar_count("\xE0\x80\x80"), 3u);      // overlong
  EXPECT_EQ(unicode::scalar_count("\xED\xA0\x80"), 3u);      // surrogate
  EXPECT_EQ(unicode::scalar_count("\xF4\x90\x80\x80"), 4u);  // beyond U+10FFFF
}

}  // namespace
}  // namespace carvolane

namespace carvolane {
namespace {

TEST(GeneratorNumbers, SixDecimalsFourDecimalsAndScales) {
  const NumberCase six[] = {
      {100, "100"},       {1.0 / 3, "0.333333"},           {2.0000004, "2"}, {0.0078125, "0.007813"}, {12.5, "12.5"},
      {-0.0000001, "-0"}, {93.30127018922193, "93.30127"},
  };
  for (const auto& c : six) EXPECT_EQ(text::fixed_ties_away_trimmed(c.value, 6), c.text) << c.value;
  // generator_number drops the sign of -1e-10 but keeps it for -0.00001, where format_svg_number
  // gives -0 for both.
  const NumberCase four[] = {
      {0.03125, "0.0313"}, {2.00001, "2"}, {-0.00001, "-0"},    {7.200000000000006, "7.2"},
      {-1e-10, "0"},       {35, "35"},     {1.0 / 3, "0.3333"},
  };
  for (const auto& c : four) EXPECT_EQ(text::generator_number(c.value), c.text) << c.value;
  // Exponents start below 0.000001 and from 1e21, as in ECMAScript number text. In between, the
  // shortest digits that read back to the same double are written, hence 17 digits for 0.1 + 0.2.
  const NumberCase scales[] = {
      {0.5, "0.5"},        {1e-7, "1e-7"},         {-1, "-1"},
      {1.5e21, "1.5e+21"}, {0.000001, "0.000001"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : scales) EXPECT_EQ(text::ecmascript_number(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace carvolane
