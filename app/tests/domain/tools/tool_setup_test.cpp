/*
 * Reads tool setups from JSON text, writes them back and copies them with changes. It fixes the
 * defaults for missing or null members, the exact refusals and the written form.
 */
#include "domain/tools/tool_setup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

// The parsed document ends with this call, so the setup returned must own its strings. Parse
// errors come back through the same result.
Result<ToolSetup> read(const std::string& text) {
  auto document = json::parse(text);
  if (!document) return document.failure();
  return ToolSetup::fromJson(document->view());
}

TEST(ToolSetupJson, EmptyObjectTakesTheDefaults) {
  auto setup = read("{}");
  ASSERT_TRUE(setup.ok()) << setup.error();
  EXPECT_EQ(*setup, (ToolSetup{std::nullopt, std::nullopt, 2, false}));
  auto nulls = read(R"({"presetId": null, "material": null, "flutes": null, "unlocked": null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_EQ(*nulls, *setup);
}

TEST(ToolSetupJson, ReadsEveryField) {
  auto setup = read(R"({"presetId": "abc", "material": "SOFTWOOD", "flutes": 4, "unlocked": true})");
  ASSERT_TRUE(setup.ok()) << setup.error();
  EXPECT_EQ(*setup, (ToolSetup{"abc", "SOFTWOOD", 4, true}));
}

// The long numbers catch silent narrowing: 4294967298 is 2^32 + 2 and would become 2, and
// 18446744073709551617 is 2^64 + 1 and would become 1. Wrong kinds share the range sentence here,
// unlike the other members.
TEST(ToolSetupJson, RefusesFluteCountsThatAreNotWholeOneToFour) {
  for (const char* flutes :
       {"0", "5", "-1", "2.0", "2e0", "\"2\"", "true", "18446744073709551617", "9223372036854775807", "4294967298"}) {
    SCOPED_TRACE(flutes);
    auto setup = read(std::string(R"({"flutes": )") + flutes + "}");
    ASSERT_FALSE(setup.ok());
    EXPECT_EQ(setup.error(), "Tool flutes must be between 1 and 4");
  }
}

TEST(ToolSetupJson, WrongKindsFailWithTheReadersError) {
  auto setup = read(R"({"material": 3})");
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error(), "\"material\" must be a string, not an integer");
  EXPECT_EQ(read(R"({"unlocked": "yes"})").error(), "\"unlocked\" must be a boolean, not a string");
  EXPECT_EQ(read("[]").error(), "The document must be an object, not an array");
}

// The dump is compared whole, so key order counts and empty values are written as null, not left
// out.
TEST(ToolSetupJson, WritesAllFourKeysWithNulls) {
  EXPECT_EQ(ToolSetup({std::nullopt, std::nullopt, 3, false}).toJson().dump(),
            R"({"presetId":null,"material":null,"flutes":3,"unlocked":false})");
  const ToolSetup full{"2f6e", "MDF/Laminate", 1, true};
  auto back = read(full.toJson().dump());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, full);
}

// Two nested optionals separate the cases: an empty outer one keeps the old value, while a filled
// outer one holding nothing clears it.
TEST(ToolSetupCopyWith, OmittedKeepsExplicitNothingClears) {
  const ToolSetup setup{"id", "SOFTWOOD", 2, false};
  EXPECT_EQ(setup.copyWith({}), setup);
  EXPECT_EQ(setup.copyWith({.material = std::optional<std::string>()}), (ToolSetup{"id", std::nullopt, 2, false}));
  EXPECT_EQ(setup.copyWith({.flutes = 3, .presetId = std::optional<std::string>("other"), .unlocked = true}),
            (ToolSetup{"other", "SOFTWOOD", 3, true}));
}

}  // namespace
}  // namespace carvolane::app
