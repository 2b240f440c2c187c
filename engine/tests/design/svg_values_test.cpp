/*
 * Checks the parsers for SVG attribute values: transform lists, lengths and view boxes. Transforms
 * and lengths run from tables in which an empty expected value means the text must be refused, so
 * a row covers either a result or a rejection. Lengths pass through two steps, parsing and then
 * resolving against a reference of 200.
 */
#include "design/svg/svg_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace carvolane::svg {
namespace {

struct TransformCase {
  // Becomes the gtest parameter name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  std::string name;
  std::string text;
  std::optional<Geom::Affine> expected;
};

class TransformList : public testing::TestWithParam<TransformCase> {};

TEST_P(TransformList, ParsesLikeSvg) {
  const auto& c = GetParam();
  const auto m = parse_transform(c.text);
  // Compares success first, so the early return below is reached only when refusal was expected,
  // and both optionals hold a value after it.
  ASSERT_EQ(m.has_value(), c.expected.has_value());
  if (!m) return;
  for (int i = 0; i < 6; ++i) EXPECT_NEAR((*m)[i], (*c.expected)[i], 1e-12) << i;
}

// A point maps to (ax + cy + e, bx + dy + f). For rotate(90,10,10) that is (20 - y, x), which
// leaves the centre (10,10) in place.
INSTANTIATE_TEST_SUITE_P(
    Values, TransformList,
    testing::Values(TransformCase{"matrix", "matrix(1 2 3 4 5 6)", Geom::Affine(1, 2, 3, 4, 5, 6)},
                    TransformCase{"translate_x_only", "translate(7)", Geom::Affine(1, 0, 0, 1, 7, 0)},
                    TransformCase{"scale_without_y", "scale(3)", Geom::Affine(3, 0, 0, 3, 0, 0)},
                    // translate(10,20) scale(2): p -> 2p + (10,20)
                    TransformCase{"list_acts_right_to_left", " translate(10,20)  ,scale(2) ",
                                  Geom::Affine(2, 0, 0, 2, 10, 20)},
                    TransformCase{"rotate_about_point", "rotate(90,10,10)", Geom::Affine(0, 1, -1, 0, 20, 0)},
                    TransformCase{"skew_x", "skewX(45)", Geom::Affine(1, 0, 1, 1, 0, 0)},
                    TransformCase{"empty_is_identity", "", Geom::identity()},
                    TransformCase{"unknown_function", "spin(3)", std::nullopt},
                    TransformCase{"wrong_argument_count", "matrix(1 2 3)", std::nullopt},
                    TransformCase{"unclosed", "scale(2", std::nullopt}),
    [](const auto& param_info) { return param_info.param.name; });

struct LengthCase {
  std::string name;
  std::string text;
  std::optional<double> user_units;  // with a reference of 200 for percentages
};

class Lengths : public testing::TestWithParam<LengthCase> {};

// At 96 units per inch, 25.4mm and 72pt both give 96. An em counts as 16, and 25% of the reference
// 200 is 50.
TEST_P(Lengths, ConvertAt96PerInch) {
  const auto& c = GetParam();
  const auto l = parse_length(c.text);
  ASSERT_EQ(l.has_value(), c.user_units.has_value());
  if (l) {
    EXPECT_NEAR(resolve(*l, 200), *c.user_units, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, Lengths,
                         testing::Values(LengthCase{"plain", "12.5", 12.5}, LengthCase{"px", " 3px ", 3},
                                         LengthCase{"mm", "25.4mm", 96}, LengthCase{"cm", "2.54cm", 96},
                                         LengthCase{"pt", "72pt", 96}, LengthCase{"pc", "1pc", 16},
                                         LengthCase{"em_not_exponent", "2em", 32}, LengthCase{"exponent", "1e2", 100},
                                         LengthCase{"percent", "25%", 50}, LengthCase{"leading_point", "-.5", -0.5},
                                         LengthCase{"unknown_unit", "3furlong", std::nullopt},
                                         LengthCase{"empty", "", std::nullopt},
                                         LengthCase{"auto", "auto", std::nullopt}),
                         [](const auto& param_info) { return param_info.param.name; });

// A width of zero or below is refused, and so are three numbers. Commas separate as well as
// spaces, and a negative origin is fine.
TEST(ViewBox, RejectsNonPositiveSizes) {
  EXPECT_TRUE(parse_view_box("0 0 10 20"));
  EXPECT_TRUE(parse_view_box("-5,-5,10,20"));
  EXPECT_FALSE(parse_view_box("0 0 0 20"));
  EXPECT_FALSE(parse_view_box("0 0 -1 20"));
  EXPECT_FALSE(parse_view_box("0 0 10"));
}

}  // namespace
}  // namespace carvolane::svg
