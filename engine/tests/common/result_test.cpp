/*
 * Checks that a Result holds either a value or an error sentence, and that a false invariant
 * throws.
 */
#include "common/result.hpp"

#include <gtest/gtest.h>

namespace carvolane {
namespace {

Result<int> halve(int v) {
  // Both returns convert to Result<int>: 3 leaves with the sentence, 4 with 2.
  if (v % 2 != 0) return fail("Odd values cannot be halved");
  return v / 2;
}

TEST(Result, CarriesTheValueOrTheSentence) {
  auto a = halve(4);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 2);
  auto b = halve(3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "Odd values cannot be halved");
}

TEST(Invariant, ThrowsInvariantError) {
  EXPECT_THROW(CARVOLANE_INVARIANT(1 + 1 == 3), InvariantError);
  EXPECT_NO_THROW(CARVOLANE_INVARIANT(1 + 1 == 2));
}

}  // namespace
}  // namespace carvolane
