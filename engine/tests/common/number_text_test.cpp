/*
 * Pins the exact text that the number writers give for doubles and 64-bit integers, comparing
 * whole strings so that one changed digit, sign or trailing zero fails. Tables run through
 * parameterised fixtures; loops cover round trips and a dense grid of ties. The groups are best
 * read against each other: fixed() sends exact ties to the even digit, fixed_ties_away() sends
 * them outward, and the trimmed and motion forms drop the sign of a zero that the others keep. The
 * tests share no state.
 */
#include "common/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace carvolane::text {
namespace {

struct Case {
  double value;
  const char* text;
};

class Shortest : public ::testing::TestWithParam<Case> {};

// Comparing text rather than numbers lets NaN be checked like any other value and tells -0 from 0.
TEST_P(Shortest, WritesTheShortestRoundTripWithoutExponent) { EXPECT_EQ(shortest(GetParam().value), GetParam().text); }

// 0.30000000000000004 needs all 17 digits, since "0.3" reads back as a different double. 1e21 and
// 1e-7 are spelled out here, while shortest_real() gives both an exponent.
INSTANTIATE_TEST_SUITE_P(Table, Shortest,
                         ::testing::Values(Case{50, "50"}, Case{0.1, "0.1"}, Case{6.35, "6.35"}, Case{2.5, "2.5"},
                                           Case{-3, "-3"}, Case{0.0001, "0.0001"}, Case{1e-7, "0.0000001"},
                                           Case{-0.0, "-0"}, Case{0, "0"}, Case{1e21, "1000000000000000000000"},
                                           Case{0.30000000000000004, "0.30000000000000004"},
                                           Case{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                           Case{std::numeric_limits<double>::infinity(), "inf"}));

TEST(Shortest, ReadsBackBitForBit) {
  // The last three are the extremes of the format: the smallest subnormal, the largest finite
  // value and the negated smallest normal.
  const double samples[] = {1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308};
  for (double v : samples) {
    std::string s = shortest(v);
    EXPECT_EQ(s.find('e'), std::string::npos) << s;
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
  }
}

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

class Fixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(Fixed, RoundsTheExactValue) { EXPECT_EQ(fixed(GetParam().value, GetParam().decimals), GetParam().text); }

// 0.125 is stored exactly, so it is a true tie and goes to the even 0.12. 2.675 is stored slightly
// below its spelling and rounds down without being a tie. -0.0004 rounds to zero but keeps its
// minus.
INSTANTIATE_TEST_SUITE_P(Table, Fixed,
                         ::testing::Values(FixedCase{1.0, 3, "1.000"}, FixedCase{2.675, 2, "2.67"},
                                           FixedCase{0.125, 2, "0.12"}, FixedCase{-0.0004, 3, "-0.000"},
                                           FixedCase{12345.6789, 0, "12346"}));

TEST(Fixed, WritesHugeValuesInFull) {
  std::string s = fixed(1e22, 1);
  EXPECT_EQ(s, "10000000000000000000000.0");
  // 1e300 has 301 digits before the point; the point and two decimals add 3.
  EXPECT_EQ(fixed(1e300, 2).size(), 301u + 3u);
}

struct TieCase {
  double value;
  int decimals;
  const char* text;
};

class FixedTiesAway : public ::testing::TestWithParam<TieCase> {};

// A negative count of decimals acts as zero: 1.5 at -1 gives "2". 4503599627370495.5 lies just
// under 2^52, the last place where a double can still hold a half.
TEST_P(FixedTiesAway, RoundsExactTiesAwayFromZero) {
  EXPECT_EQ(fixed_ties_away(GetParam().value, GetParam().decimals), GetParam().text);
}

// Ties first (each rounds the other way under fixed()), then values whose
// decimal spelling looks like a tie but whose stored value is not one.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedTiesAway,
    ::testing::Values(TieCase{0.125, 2, "0.13"}, TieCase{-0.125, 2, "-0.13"}, TieCase{0.625, 2, "0.63"},
                      TieCase{2.5, 0, "3"}, TieCase{-2.5, 0, "-3"}, TieCase{0.5, 0, "1"}, TieCase{9.5, 0, "10"},
                      TieCase{-99.5, 0, "-100"}, TieCase{0.25, 1, "0.3"}, TieCase{0.0078125, 6, "0.007813"},
                      TieCase{4503599627370495.5, 0, "4503599627370496"}, TieCase{0.375, 2, "0.38"},
                      TieCase{3.175, 2, "3.17"}, TieCase{2.675, 2, "2.67"}, TieCase{1.005, 2, "1.00"},
                      TieCase{0.15, 1, "0.1"}, TieCase{0.127, 2, "0.13"}, TieCase{0.125, 1, "0.1"},
                      TieCase{0.125, 3, "0.125"}, TieCase{5e-324, 2, "0.00"}, TieCase{-0.0, 2, "-0.00"},
                      TieCase{1.5, -1, "2"}, TieCase{std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
                      TieCase{-std::numeric_limits<double>::infinity(), 1, "-inf"}));

TEST(FixedTiesAway, EveryEighthAgreesWithIntegerRounding) {
  // n/8 is n*125 thousandths exactly; an odd n is a tie at two decimals.
  for (int n = -2000; n <= 2000; ++n) {
    const long long thousandths = std::llabs(n * 125LL);
    // Adding 5 to the magnitude before dividing rounds halves away from zero for both signs: n =
    // -1 gives 125 thousandths, then 13 hundredths, hence "-0.13".
    const long long hundredths = (thousandths + 5) / 10;
    std::string want = n < 0 ? "-" : "";
    want += std::to_string(hundredths / 100);
    // to_string drops a leading zero, so it is put back here: n = 8 gives 100 hundredths,
    // remainder 0, and ".0" with "0" makes "1.00".
    want += hundredths % 100 < 10 ? ".0" : ".";
    want += std::to_string(hundredths % 100);
    EXPECT_EQ(fixed_ties_away(n / 8.0, 2), want) << n;
  }
}

// The point goes with the last zero after it, so 2.0 becomes "2", and a negative value that rounds
// to zero loses its sign too.
TEST(FixedTrimmed, DropsTrailingZerosAndNegativeZero) {
  EXPECT_EQ(fixed_trimmed(1.5, 4), "1.5");
  EXPECT_EQ(fixed_trimmed(2.0, 3), "2");
  EXPECT_EQ(fixed_trimmed(-0.00001, 3), "0");
  EXPECT_EQ(fixed_trimmed(-1.23456, 3), "-1.235");
}

// The sign depends on the rounded text, not on the input: at four decimals -0.00004 becomes zero
// and loses it, while -0.00006 rounds to -0.0001 and keeps it. Trailing zeros stay.
TEST(MotionWord, WritesNearZeroAsPlainZero) {
  const FixedCase cases[] = {{-0.00004, 4, "0.0000"},   {-0.0, 4, "0.0000"}, {0.00004999, 4, "0.0000"},
                             {-0.00006, 4, "-0.0001"},  {5.0, 4, "5.0000"},  {1000, 1, "1000.0"},
                             {-12.34566, 4, "-12.3457"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(motion_word(c.value, c.decimals), c.text);
  }
}

// An exponent is used at 1e-7 but not yet at 0.000001. Text with an exponent gets no ".0" added.
TEST(ShortestReal, KeepsAPointAndUsesExponentsAtTheEnds) {
  EXPECT_EQ(shortest_real(300), "300.0");
  EXPECT_EQ(shortest_real(-0.0), "-0.0");
  EXPECT_EQ(shortest_real(0.25), "0.25");
  EXPECT_EQ(shortest_real(1e21), "1e+21");
  EXPECT_EQ(shortest_real(1e-7), "1e-7");
  EXPECT_EQ(shortest_real(1.5e-7), "1.5e-7");
  EXPECT_EQ(shortest_real(0.000001), "0.000001");
}

// The width is a minimum: 0xABC at width 2 keeps its three digits.
TEST(HexPadded, PadsToTheWidthInLowerCase) {
  EXPECT_EQ(hex_padded(0, 16), "0000000000000000");
  EXPECT_EQ(hex_padded(0x3ff0000000000000ULL, 16), "3ff0000000000000");
  EXPECT_EQ(hex_padded(0xFFFFFFFFFFFFFFFFULL, 16), "ffffffffffffffff");
  EXPECT_EQ(hex_padded(0xABCULL, 2), "abc");
}

}  // namespace
}  // namespace carvolane::text
