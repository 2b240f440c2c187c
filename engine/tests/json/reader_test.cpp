/*
 * Checks the JSON reader one operation at a time: numbers, strings, records, variants, lists and
 * maps, with the exact error texts and positions. Each check hands a callback to a helper that
 * builds a fresh reader, runs the callback and then requires the end of the text. Callbacks return
 * false on failure and leave the message in the reader, so nested callbacks have to pass false on
 * at once. Values go out through references, which lets the tests also look at what a failed read
 * left behind.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace carvolane::json {
namespace {

// Reads one value with `read` and requires nothing after it; the error text
// or "ok".
template <class F>
std::string run(const std::string& text, F read) {
  Reader r(text);
  // Short-circuits, so trailing text is looked at only after a successful read and cannot hide the
  // first error.
  if (!read(r) || !r.finish()) return r.error().text();
  return "ok";
}

struct IntegerRow {
  const char* text;
  std::string u32;  // result of reading as u32
  std::string i32;
};

class IntegerWidths : public ::testing::TestWithParam<IntegerRow> {};

TEST_P(IntegerWidths, RangeAndKind) {
  const IntegerRow& row = GetParam();
  // The type of the target selects the range and the name in the message, so the same text is read
  // once for each width.
  std::uint32_t u = 0;
  std::int32_t i = 0;
  EXPECT_EQ(run(row.text, [&](Reader& r) { return r.read_integer(u); }), row.u32) << row.text;
  EXPECT_EQ(run(row.text, [&](Reader& r) { return r.read_integer(i); }), row.i32) << row.text;
}

// The rows sit on the edges: 4294967295 is the largest u32, -2147483648 the smallest i32 and
// -9223372036854775808 the smallest signed 64-bit value. An exponent makes a number real even when
// it is whole, as 3e2 shows. A list is refused before its bracket is consumed, hence column 0.
INSTANTIATE_TEST_SUITE_P(
    Reader, IntegerWidths,
    ::testing::Values(
        IntegerRow{"4294967295", "ok", "invalid value: integer `4294967295`, expected i32 at line 1 column 10"},
        IntegerRow{"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10",
                   "invalid value: integer `4294967296`, expected i32 at line 1 column 10"},
        IntegerRow{"-2147483648", "invalid value: integer `-2147483648`, expected u32 at line 1 column 11", "ok"},
        IntegerRow{"-9223372036854775808",
                   "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 20",
                   "invalid value: integer `-9223372036854775808`, expected i32 at line 1 column 20"},
        // Past 64 bits an integer is read as a real.
        IntegerRow{"18446744073709551616",
                   "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 20",
                   "invalid type: floating point `18446744073709552000.0`, expected i32 at line 1 column 20"},
        IntegerRow{"3e2", "invalid type: floating point `300.0`, expected u32 at line 1 column 3",
                   "invalid type: floating point `300.0`, expected i32 at line 1 column 3"},
        IntegerRow{"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3",
                   "invalid type: floating point `1.5`, expected i32 at line 1 column 3"},
        IntegerRow{"[1]", "invalid type: sequence, expected u32 at line 1 column 0",
                   "invalid type: sequence, expected i32 at line 1 column 0"}));

TEST(Reader, RealsFromEveryNumberForm) {
  for (const auto& [text, value] : std::array<std::pair<const char*, double>, 5>{
           {{"0", 0.0}, {"-12", -12.0}, {"2.5e-3", 0.0025}, {"1E2", 100.0}, {"-1e-400", -0.0}}}) {
    // Starts at 1, so a zero result must have been written by the reader.
    double v = 1;
    EXPECT_EQ(run(text, [&](Reader& r) { return r.read_f64(v); }), "ok") << text;
    EXPECT_EQ(v, value) << text;
    // -0.0 == 0.0 holds, so the sign needs its own check; -1e-400 underflows to negative zero.
    EXPECT_EQ(std::signbit(v), std::signbit(value)) << text;
  }
  double v = 0;
  // Too large is an error, unlike the underflow above, which rounds to zero.
  EXPECT_EQ(run("-1e400", [&](Reader& r) { return r.read_f64(v); }), "number out of range at line 1 column 6");
}

TEST(Reader, FoundTextsQuoteControlCharacters) {
  double v = 0;
  EXPECT_EQ(run(R"("a\"b\\c\t\u0001\u007f")", [&](Reader& r) { return r.read_f64(v); }),
            "invalid type: string \"a\\\"b\\\\c\\t\\u{1}\\u{7f}\", expected f64 at line 1 column 23");
}

TEST(Reader, StringsMustBeUtf8) {
  std::string s;
  // The byte C3 opens a two-byte sequence, but the closing quote follows it, at column 4.
  EXPECT_EQ(run("\"a\xC3\"", [&](Reader& r) { return r.read_string(s); }),
            "invalid unicode code point at line 1 column 4");
  // The same character once as raw bytes and once as an escape; both must decode to C3 A9.
  EXPECT_EQ(run("\"\xC3\xA9\\u00e9\"", [&](Reader& r) { return r.read_string(s); }), "ok");
  EXPECT_EQ(s, "\xC3\xA9\xC3\xA9");
}

// A record with an optional and a defaulted field, in the way the relief
// definitions use them.
constexpr std::array kFields = {Field{"a"}, Field{"b", Presence::optional}, Field{"c", Presence::defaulted}};

struct Sample {
  double a = 0;
  std::optional<double> b;
  // Seven is no value used in the cases, so it shows that an omitted `c` leaves the member
  // untouched.
  std::uint32_t c = 7;
};

std::string read_sample(const std::string& text, Sample& s) {
  return run(text, [&](Reader& r) {
    // The callback gets the field's index in kFields, so these numbers must follow that order;
    // index 1 falls through to the optional value.
    return r.read_record({"Sample", kFields}, [&](std::size_t field) {
      if (field == 0) return r.read_f64(s.a);
      if (field == 2) return r.read_integer(s.c);
      bool present = false;
      double v = 0;
      // With null the inner callback's value is not used and `present` stays false, which becomes
      // an empty optional below.
      if (!r.read_optional(present, [&] { return r.read_f64(v); })) return false;
      s.b = present ? std::optional(v) : std::nullopt;
      return true;
    });
  });
}

TEST(Reader, OptionalAndDefaultedFields) {
  struct Case {
    const char* text;
    std::string result;
    std::optional<double> b;
    std::uint32_t c;
  };
  for (const Case& k : {
           Case{R"({"a":1})", "ok", std::nullopt, 7},
           Case{R"({"a":1,"b":null})", "ok", std::nullopt, 7},
           Case{R"({"b":2.5,"a":1,"c":3})", "ok", 2.5, 3},
           Case{R"({"a":null})", "invalid type: null, expected f64 at line 1 column 9", std::nullopt, 7},
           Case{R"({"b":1})", "missing field `a` at line 1 column 7", 1.0, 7},
           Case{R"([1,null])", "ok", std::nullopt, 7},
           // The array form needs the optional value, not the defaulted one.
           Case{R"([1])", "invalid length 1, expected struct Sample with 3 elements at line 1 column 3", std::nullopt,
                7},
           Case{R"({"a":1,"d":1})", "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 10",
                std::nullopt, 7},
       }) {
    // A new sample for each case. The members are compared after failures too: {"b":1} lacks `a`,
    // yet b already holds 1.0.
    Sample s;
    EXPECT_EQ(read_sample(k.text, s), k.result) << k.text;
    EXPECT_EQ(s.b, k.b) << k.text;
    EXPECT_EQ(s.c, k.c) << k.text;
  }
}

TEST(Reader, RecordErrorsArePlacedAfterTheClosingBrace) {
  Sample s;
  // White space before the colon moves an unknown key's position past it.
  EXPECT_EQ(read_sample("{\"d\"  :1}", s), "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 6");
  // The third line is two spaces and the brace, so the position is column 3.
  EXPECT_EQ(read_sample("{\n\"b\":1\n  }", s), "missing field `a` at line 3 column 3");
}

TEST(Reader, Variants) {
  // Two names are joined by "or" in the message, three are listed after "one of".
  constexpr std::array<std::string_view, 2> two = {"pattern", "parallel"};
  constexpr std::array<std::string_view, 3> three = {"a", "b", "c"};
  // Outside both tables, so the first success has to set it.
  std::size_t index = 9;
  EXPECT_EQ(run(R"("parallel")", [&](Reader& r) { return r.read_variant(two, index); }), "ok");
  EXPECT_EQ(index, 1u);
  // A variant may also be an object with its name as the key and null as the content.
  EXPECT_EQ(run(R"({"b":null})", [&](Reader& r) { return r.read_variant(three, index); }), "ok");
  EXPECT_EQ(index, 1u);
  // Names are matched with case.
  EXPECT_EQ(run(R"("Pattern")", [&](Reader& r) { return r.read_variant(two, index); }),
            "unknown variant `Pattern`, expected `pattern` or `parallel` at line 1 column 9");
  EXPECT_EQ(run(R"("d")", [&](Reader& r) { return r.read_variant(three, index); }),
            "unknown variant `d`, expected one of `a`, `b`, `c` at line 1 column 3");
  EXPECT_EQ(run("5", [&](Reader& r) { return r.read_variant(three, index); }), "expected value at line 1 column 1");
}

TEST(Reader, CustomErrorsTakeTheEnclosingPosition) {
  EXPECT_EQ(run("[1, 2 ]",
                [](Reader& r) {
                  return r.read_list([&] {
                    std::uint8_t v = 0;
                    // A failed read keeps its own message. Otherwise 2 is refused, and the error
                    // is placed at the closing bracket in column 7, not at the number.
                    return r.read_integer(v) && (v < 2 || r.fail_custom("too big"));
                  });
                }),
            "too big at line 1 column 7");
}

TEST(Reader, DepthIsBoundedInEveryContainer) {
  // Maps and lists share the counter: 127 open containers read, 128 fail.
  const auto nest = [](int n) {
    std::string s;
    // Even levels open a list, odd levels a map under the key k. The closers run backwards to
    // match.
    for (int k = 0; k < n; ++k) s += k % 2 ? R"({"k":)" : "[";
    for (int k = n - 1; k >= 0; --k) s += k % 2 ? "}" : "]";
    return s;
  };
  const auto read_any = [](Reader& r) {
    // Recursion through std::function: each list element is a map whose values are lists again.
    std::function<bool()> list = [&]() -> bool {
      return r.read_list([&] { return r.read_map([&](const std::string&) { return list(); }); });
    };
    return list();
  };
  EXPECT_EQ(run(nest(127), read_any), "ok");
  // The first 127 levels take 64 + 63 * 5 = 379 bytes, so the brace that goes too deep is at
  // column 380.
  EXPECT_EQ(run(nest(128), read_any), "recursion limit exceeded at line 1 column 380");
}

}  // namespace
}  // namespace carvolane::json
