/*
 * Pins the JSON form of an imported program in both directions. Writing a record must give one
 * exact text, and reading that text back must give an equal record. Bad input goes in as text
 * through a helper that parses first and converts second, so failures of both steps reach the
 * tests as one kind of result.
 */
#include <gtest/gtest.h>

#include "domain/models/imported_gcode_json.hpp"

namespace carvolane::app {
namespace {

Result<ImportedGcode> read(const std::string& text) {
  Result<json::Json> parsed = json::parse(text);
  if (!parsed) return parsed.failure();
  return importedGcodeFromJson(parsed->view());
}

TEST(ImportedGcodeJsonTest, RoundTripKeepsKeysInOrder) {
  const ImportedGcode record{"job.nc", "G0 X1\n", ProgramPoint{1, 2, 3}, ProgramPoint{-45, 0, 0}, true};
  const json::Json written = importedGcodeToJson(record);
  EXPECT_EQ(written.dump(), R"({"filename":"job.nc","content":"G0 X1\n","initial":{"x":1.0,"y":2.0,"z":3.0},)"
                            R"("stockOrigin":{"x":-45.0,"y":0.0,"z":0.0},"setupConfirmed":true})");
  Result<ImportedGcode> back = importedGcodeFromJson(written.view());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, record);
  const ImportedGcode noInitial{"a", "", std::nullopt, {}, false};
  EXPECT_NE(importedGcodeToJson(noInitial).dump().find(R"("initial":null)"), std::string::npos);
}

TEST(ImportedGcodeJsonTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> error;  // none: it reads
  };
  // The two messages separate the level of the fault: a bad number inside a point names the
  // coordinate, while a point that is absent or not an object names the position. Numbers are
  // range-checked too, so 2000000 is refused although it is valid JSON.
  const Case cases[] = {
      {"integers and missing confirmation", R"({"filename":"a","content":"","stockOrigin":{"x":1,"y":2,"z":3}})",
       std::nullopt},
      {"null confirmation", R"({"filename":"a","content":"","stockOrigin":{"x":0,"y":0,"z":0},"setupConfirmed":null})",
       std::nullopt},
      {"two million", R"({"filename":"a","content":"","stockOrigin":{"x":2000000,"y":0,"z":0}})",
       "FormatException: Invalid program coordinate"},
      {"missing coordinate", R"({"filename":"a","content":"","stockOrigin":{"x":0,"y":0}})",
       "FormatException: Invalid program coordinate"},
      {"text coordinate", R"({"filename":"a","content":"","stockOrigin":{"x":"0","y":0,"z":0}})",
       "FormatException: Invalid program coordinate"},
      {"initial not an object", R"({"filename":"a","content":"","initial":[1,2,3],"stockOrigin":{"x":0,"y":0,"z":0}})",
       "FormatException: Invalid program position"},
      {"no origin", R"({"filename":"a","content":""})", "FormatException: Invalid program position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ImportedGcode> got = read(c.text);
    // Must stop the test on a mismatch, because the next check reads the error of a result that
    // has to have failed.
    ASSERT_EQ(got.ok(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(got.error(), *c.error);
    }
  }
  EXPECT_FALSE(read(R"({"filename":3,"content":"","stockOrigin":{"x":0,"y":0,"z":0}})"));
  // 1e400 is beyond the range of a double (about 1.8e308), so only the failure is checked, not its
  // message.
  EXPECT_FALSE(read(R"({"filename":"a","content":"","stockOrigin":{"x":1e400,"y":0,"z":0}})"));
}

}  // namespace
}  // namespace carvolane::app
