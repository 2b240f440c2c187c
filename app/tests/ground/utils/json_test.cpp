/*
 * Checks the JSON reader and writer: parse turns text into a Json, view() gives typed access to
 * it, and set, push and dump build one and write it out. The reading tests cover key order, the
 * kinds of values and the wording of errors, which name the path of the value at fault. Two
 * tables, one of rejected texts and one of texts read in two ways that must agree, run as
 * parameterised tests whose row names become the test names. One of the writing tests parses its
 * own output to show that the kinds survive.
 */
#include "ground/utils/json.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace carvolane::app::json {
namespace {

// ASSERT macros need a function returning void, so a failed parse is recorded with EXPECT and a
// default Json is returned in place of the document.
Json parsed(std::string_view text) {
  auto document = parse(text);
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error());
  return document.ok() ? std::move(document).value() : Json();
}

TEST(JsonRead, KeepsDocumentOrder) {
  // The keys are out of alphabetical order at both levels, so a container that sorts its keys
  // would fail here.
  Json document = parsed(R"({"z": 1, "a": 2, "m": {"y": 0, "b": 0}})");
  auto top = document.view().asObject();
  ASSERT_TRUE(top.ok());
  std::vector<std::string> keys;
  for (const auto& [key, value] : top->members()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  auto inner = top->object("m");
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->members().at(0).first, "y");
  // A member's view carries its full path from the root, which the error messages later quote.
  EXPECT_EQ(inner->members().at(1).second.path(), "m.b");
}

// A repeated key keeps its first place and takes its last value, at any
// depth, and the whole tree reads back as written.
TEST(JsonRead, RepeatedKeysTakeTheLastValueInTheFirstPlace) {
  Json document = parsed(R"({"a": 1, "b": [{"x": 1, "y": 2, "x": [3]}], "a": {"c": "d"}, "e": null})");
  EXPECT_EQ(document.dump(), R"({"a":{"c":"d"},"b":[{"x":[3],"y":2}],"e":null})");
}

// The members of an object are found by hash: an object of many keys reads
// in a time that grows with the keys, not with their square (200,000 keys
// took 38 seconds).
TEST(JsonRead, AnObjectOfManyKeysReadsInLinearTime) {
  std::string text = "{";
  for (int i = 0; i < 400000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  // The key k7 already exists from the loop, so the count stays at 400000 and the member keeps
  // index 7 while its value changes from 0 to 1.
  text += ",\"k7\":1}";
  // std::clock counts the processor time of this process, so a busy machine disturbs the limit
  // less than wall time would.
  const std::clock_t start = std::clock();
  Json document = parsed(text);
  EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
  const auto top = document.view().asObject();
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->size(), 400000u);
  EXPECT_EQ(*top->integer("k7"), 1);
  EXPECT_EQ(top->members().at(7).first, "k7");
}

TEST(JsonRead, KeepsIntegerTokensApartFromReals) {
  // The last number is 2^64 - 1, about twice the largest signed 64-bit integer,
  // 9223372036854775807.
  Json document = parsed(R"({"int": 2, "neg": -7, "real": 2.0, "exp": 2e0, "huge": 18446744073709551615})");
  auto top = *document.view().asObject();
  EXPECT_TRUE(top.get("int")->isIntegerToken());
  EXPECT_EQ(*top.integer("int"), 2);
  EXPECT_EQ(*top.integer("neg"), -7);
  // Either a decimal point or an exponent makes the token a real, even where the value is whole.
  // Reading it as an integer is refused, not rounded.
  for (const char* key : {"real", "exp"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(top.get(key)->isIntegerToken());
    EXPECT_EQ(*top.real(key), 2.0);
    auto asInteger = top.integer(key);
    ASSERT_FALSE(asInteger.ok());
    std::string want = "\"";
    want += key;
    EXPECT_EQ(asInteger.error(), want + "\" must be an integer, not a real number");
  }
  // An integer token beyond 64 signed bits is still an integer token; it
  // reads as a real but never wraps into a small integer.
  EXPECT_TRUE(top.get("huge")->isIntegerToken());
  EXPECT_EQ(*top.real("huge"), 18446744073709551615.0);
  ASSERT_FALSE(top.integer("huge").ok());
  EXPECT_EQ(top.integer("huge").error(), "\"huge\" is too large");
}

TEST(JsonRead, WrongKindAndMissingKeysNameTheirPath) {
  // The shank is a string of digits on purpose: text is not converted to a number.
  Json document = parsed(R"({"tools": [{"geometry": {"shank_mm": "6.35"}}], "flag": 1})");
  auto top = *document.view().asObject();
  auto tool = top.array("tools")->at(0).asObject();
  ASSERT_TRUE(tool.ok());
  auto geometry = *tool->object("geometry");
  EXPECT_EQ(geometry.real("shank_mm").error(), "\"tools[0].geometry.shank_mm\" must be a number, not a string");
  EXPECT_EQ(geometry.real("flutes").error(), "\"tools[0].geometry.flutes\" is missing");
  EXPECT_EQ(top.boolean("flag").error(), "\"flag\" must be a boolean, not an integer");
  EXPECT_EQ(top.string("tools").error(), "\"tools\" must be a string, not an array");
  // The root has no path to quote, so its message speaks of the document instead.
  EXPECT_EQ(document.view().asArray().error(), "The document must be an array, not an object");
}

TEST(JsonRead, OptionalMembersTreatNullAndAbsenceAlike) {
  Json document = parsed(R"({"name": null, "count": 3, "on": "yes"})");
  auto top = *document.view().asObject();
  EXPECT_EQ(*top.optionalString("name"), std::nullopt);
  EXPECT_EQ(*top.optionalString("absent"), std::nullopt);
  EXPECT_EQ(*top.optionalInteger("count"), 3);
  // An integer token may be read as a real, though a real may not be read as an integer.
  EXPECT_EQ(*top.optionalReal("count"), 3.0);
  // Optional covers a null or absent member only; a value of the wrong kind is still an error.
  ASSERT_FALSE(top.optionalBoolean("on").ok());
  EXPECT_EQ(top.optionalBoolean("on").error(), "\"on\" must be a boolean, not a string");
}

struct BadText {
  // Becomes the suffix of the test's name, so it has to be unique in the table and made of letters
  // and digits.
  const char* name;
  std::string text;
  // A fragment is enough, which keeps most rows independent of the library's exact wording.
  const char* contains;
};

class JsonParseRejects : public ::testing::TestWithParam<BadText> {};

TEST_P(JsonParseRejects, WithASentence) {
  auto document = parse(GetParam().text);
  ASSERT_FALSE(document.ok());
  EXPECT_NE(document.error().find(GetParam().contains), std::string::npos) << document.error();
  // The library starts its own messages with this tag, which must not reach the reader of the
  // sentence.
  EXPECT_EQ(document.error().find("[json.exception"), std::string::npos) << document.error();
}

// The truncated text has 11 characters, so the error stands at column 12, one past its end. The
// row that is too deep closes every bracket it opens, which leaves the depth as its only fault.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonParseRejects,
    ::testing::Values(BadText{"Truncated", R"({"a": [1, 2)", "Malformed JSON: parse error at line 1, column 12"},
                      BadText{"TrailingComma", "{\"a\": 1,}", "Malformed JSON"},
                      BadText{"Overflow", R"({"a": 1e400})", "number overflow"},
                      BadText{"BadUtf8", "{\"a\": \"\xff\"}", "Malformed JSON"}, BadText{"Empty", "", "Malformed JSON"},
                      BadText{"TooDeep", std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
                              "nested deeper than 512 levels"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JsonParse, AcceptsNestingUpToTheLimitAndBracketsInsideStrings) {
  EXPECT_TRUE(parse(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).ok());
  // Two runs of 2000 brackets go well past the nesting limit, but they are text. The escaped quote
  // between them must not be taken for the end of the string, or the second run would count as
  // nesting.
  const std::string brackets(2000, '[');
  auto document = parse("{\"text\": \"" + brackets + "\\\"" + brackets + "\"}");
  ASSERT_TRUE(document.ok()) << document.error();
}

// Reading a text that is the caller's to spend lifts its long strings out
// before the library reads them: the tree, the message and its position are
// those of the plain reading, and a text that fails to read is given back as
// it was. LONG stands for a string of more than a megabyte.
struct SpentCase {
  const char* name;
  const char* text;
};

class JsonSpentText : public ::testing::TestWithParam<SpentCase> {};

TEST_P(JsonSpentText, ReadsAsThePlainReading) {
  const std::string filler(std::size_t{1} << 20, 'x');
  std::string text = GetParam().text;
  // Each search resumes after the filler just inserted, so a megabyte of x is not scanned again
  // for every further LONG.
  for (std::size_t at = text.find("LONG"); at != std::string::npos; at = text.find("LONG", at + filler.size())) {
    text.replace(at, 4, filler);
  }
  const Result<Json> plain = parseInProportion(text, kMaxTextBytes);
  // The spending call may change its argument, so it gets a copy and the original stays for the
  // comparison below.
  std::string spent = text;
  const Result<Json> lifted = parseInProportionSpending(spent, kMaxTextBytes);
  ASSERT_EQ(lifted.ok(), plain.ok()) << (plain.ok() ? lifted.error() : plain.error()).substr(0, 300);
  if (plain.ok()) {
    // A plain comparison under EXPECT_TRUE keeps a failure from printing megabytes of text, as
    // EXPECT_EQ would.
    EXPECT_TRUE(lifted->dump() == plain->dump());
  } else {
    EXPECT_EQ(lifted.error(), plain.error());
    EXPECT_TRUE(spent == text) << "the text is given back as it was";
  }
}

// Rows in raw literals hand their backslashes to the parser as written. The rows for bad UTF-8,
// the overlong form and the control character use ordinary literals, where the compiler turns the
// escapes into the bytes themselves; c0 af is a two-byte form of the slash, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonSpentText,
    ::testing::Values(
        SpentCase{"Root", R"("LONG")"}, SpentCase{"ArrayElement", R"([1, "LONG", true, "LONG"])"},
        SpentCase{"Members", R"({"a": "LONG", "b": [null, {"c": "LONG"}], "d": "short"})"},
        SpentCase{"RepeatedKeyReplacesALongValue", R"({"a": "LONG", "b": 1, "a": 2})"},
        SpentCase{"RepeatedKeyTakesALongValue", R"({"a": 1, "a": "LONG"})"}, SpentCase{"LongKey", R"({"LONG": 1})"},
        SpentCase{"Escapes", R"({"a": "LONG\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00LONG"})"},
        SpentCase{"NulEscape", R"(["LONG\u0000"])"}, SpentCase{"FaultRightAfter", R"({"a": "LONG" x})"},
        SpentCase{"FaultLater", R"({"a": "LONG", "b": tru})"}, SpentCase{"LiteralAfter", R"(["LONG", nul])"},
        SpentCase{"Unterminated", R"({"a": "LONG)"}, SpentCase{"UnknownEscape", R"({"a": "LONG\q"})"},
        SpentCase{"LoneLowSurrogate", R"({"a": "LONG\udc00"})"},
        SpentCase{"HighSurrogateAlone", R"({"a": "LONG\ud83dx"})"}, SpentCase{"BadHexDigits", R"({"a": "LONG\u12g4"})"},
        SpentCase{"BadUtf8", "{\"a\": \"LONG\xff\"}"}, SpentCase{"Overlong", "[\"LONG\xc0\xaf\"]"},
        SpentCase{"ControlCharacter", "[\"LONG\x01\"]"}, SpentCase{"NoSeparator", R"(["a" "LONG"])"},
        SpentCase{"AfterTheDocument", R"({} "LONG")"}, SpentCase{"WhereAKeyGoes", R"({"a": 1, "LONG"})"},
        SpentCase{"BadNumberBefore", R"([01, "LONG"])"}, SpentCase{"NumbersBefore", R"([-0.5e+3, 12, "LONG"])"},
        SpentCase{"TooLargeANumberAfter", R"(["LONG", 1e999])"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(JsonWrite, BuildsInOrderAndWritesNothingAsNull) {
  Json out = Json::object();
  // An empty optional still creates its member, as null, so b holds the first place. The value
  // 90.0 keeps its decimal point in the output, and that is what makes it read back as a real.
  out.set("b", std::optional<std::string>()).set("a", 2).set("r", 2.5).set("whole", 90.0);
  out.set("b", "text");  // replaced where it stands
  Json list = Json::array();
  list.push(true).push(Json()).push(std::optional<double>(0.1));
  out.set("list", std::move(list));
  EXPECT_EQ(out.dump(), R"({"b":"text","a":2,"r":2.5,"whole":90.0,"list":[true,null,0.1]})");

  // What is written reads back with the same kinds.
  auto back = parse(out.dump());
  ASSERT_TRUE(back.ok());
  auto top = *back->view().asObject();
  EXPECT_TRUE(top.get("a")->isIntegerToken());
  EXPECT_FALSE(top.get("whole")->isIntegerToken());
}

TEST(JsonWrite, ReplacesBytesThatAreNotUtf8) {
  Json out = Json::object();
  // A lone ff byte cannot occur in UTF-8. It is written as the three bytes of U+FFFD, so the
  // output stays valid and dump does not fail.
  out.set("name", std::string("bit \xff"));
  EXPECT_EQ(out.dump(), "{\"name\":\"bit \xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace carvolane::app::json
