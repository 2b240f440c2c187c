/*
 * Checks how number texts are read, as decimals and as whole numbers. A table drives the decimal
 * reader through accepted and refused forms, and separate tests cover whole numbers, Unicode
 * spaces and very long input. Both readers answer with an optional, so a refused text gives
 * nullopt and not a zero or a partly read number. They are called with plain string views as well
 * as with Qt strings.
 */
#include "ground/utils/decimal_text.hpp"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace carvolane::app {
namespace {

struct DecimalCase {
  const char* name;
  std::string text;
  // Empty means that the text must be refused.
  std::optional<double> expected;
};

class DecimalReader : public testing::TestWithParam<DecimalCase> {};

// Compares for exact equality, so the reader must give the same double as the literal in the row.
TEST_P(DecimalReader, ReadsOnlyTheCLocaleForm) {
  const DecimalCase& c = GetParam();
  EXPECT_EQ(readDecimal(std::string_view(c.text)), c.expected) << c.text;
}

// Blanks around a number are ignored, but everything between them must belong to it: 2mm is not
// read as 2. A comma is refused in both roles, so 1,000 gives neither 1 nor 1000. 1e999 is beyond
// the range of a double and is refused, not turned into infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalReader,
    testing::Values(DecimalCase{"Plain", "12.5", 12.5}, DecimalCase{"Blanks", " 7.5 ", 7.5},
                    DecimalCase{"LeadingPlus", "+3", 3.0}, DecimalCase{"Negative", "-3.1", -3.1},
                    DecimalCase{"BarePointStart", ".5", 0.5}, DecimalCase{"BarePointEnd", "5.", 5.0},
                    DecimalCase{"Exponent", "1.5e2", 150.0}, DecimalCase{"NegativeExponent", "25E-1", 2.5},
                    DecimalCase{"Comma", "1,5", std::nullopt}, DecimalCase{"Thousands", "1,000", std::nullopt},
                    DecimalCase{"Empty", "", std::nullopt}, DecimalCase{"OnlyBlanks", "   ", std::nullopt},
                    DecimalCase{"NaN", "NaN", std::nullopt}, DecimalCase{"nan", "nan", std::nullopt},
                    DecimalCase{"Infinity", "inf", std::nullopt}, DecimalCase{"Hex", "0x10", std::nullopt},
                    DecimalCase{"Overflow", "1e999", std::nullopt}, DecimalCase{"Letters", "abc", std::nullopt},
                    DecimalCase{"TrailingGarbage", "2mm", std::nullopt}, DecimalCase{"TwoSigns", "+-2", std::nullopt},
                    DecimalCase{"SignOnly", "-", std::nullopt}, DecimalCase{"PointOnly", ".", std::nullopt},
                    DecimalCase{"ExponentWithoutDigits", "1e", std::nullopt},
                    DecimalCase{"InnerBlank", "1 5", std::nullopt}),
    [](const testing::TestParamInfo<DecimalCase>& row) { return std::string(row.param.name); });

// 1e2 is refused although its value is whole, and the row of twenty nines exceeds the 64-bit range
// and must not wrap or be clamped.
TEST(WholeNumberReader, RefusesFractionsExponentsAndOverflow) {
  EXPECT_EQ(readWholeNumber(std::string_view(" 11 ")), 11);
  EXPECT_EQ(readWholeNumber(std::string_view("-1")), -1);
  EXPECT_EQ(readWholeNumber(std::string_view("+4")), 4);
  EXPECT_EQ(readWholeNumber(std::string_view("3.5")), std::nullopt);
  EXPECT_EQ(readWholeNumber(std::string_view("1e2")), std::nullopt);
  EXPECT_EQ(readWholeNumber(std::string_view("99999999999999999999")), std::nullopt);
  EXPECT_EQ(readWholeNumber(std::string_view("")), std::nullopt);
}

// A field's text as Qt holds it, pasted from a page or a spreadsheet: the
// sidebar cards and the correction form read it alike.
TEST(DecimalReader, FieldTextsIgnoreUnicodeSpacesAroundTheNumber) {
  struct Case {
    const char* name;
    const char* utf8;
    std::optional<double> expected;
  };
  // The escape takes exactly four hex digits, so the last text is 1, a no-break space and 000: a
  // grouped thousand, which is refused because the space is inside the number.
  const Case cases[] = {
      {"no-break spaces", "\u00a01.5\u00a0", 1.5},
      {"em space before", "\u20032", 2.0},
      {"ideographic space after", "3\u3000", 3.0},
      {"no-break space inside", "1\u00a0000", std::nullopt},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.utf8);
    EXPECT_EQ(readDecimal(text), c.expected) << c.name;
  }
  EXPECT_EQ(readWholeNumber(QString::fromUtf8("\u00a012\u00a0")), 12);
}

TEST(DecimalReader, RefusesATextTooLongToBeTyped) {
  // The temporary string lives until the end of the full expression, so the view stays valid
  // during the call.
  EXPECT_EQ(readDecimal(std::string_view(std::string(5000, '1'))), std::nullopt);
  EXPECT_EQ(readWholeNumber(std::string_view(std::string(5000, '1'))), std::nullopt);
}

}  // namespace
}  // namespace carvolane::app
