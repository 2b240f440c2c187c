// Messages quote at most a short excerpt of any value taken from input.

#include "common/excerpt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "cam/relief/schema.hpp"
#include "cam/relief/spec.hpp"
#include "common/unicode.hpp"
#include "design/dxf/dxf_import.hpp"
#include "measured_run.hpp"

namespace carvolane {
namespace {

// One row of the excerpt table: `value` goes into `text::excerpt` and the result must equal
// `shown` exactly. `name` becomes the suffix of the generated test's name, so it must be unique
// and hold only letters, digits and underscores.
struct ExcerptCase {
  std::string name;
  std::string value;
  std::string shown;
};

class Excerpt : public testing::TestWithParam<ExcerptCase> {};

// Comparing the whole string checks the cut position, the ellipsis and the repair of bad bytes at
// once.
TEST_P(Excerpt, KeepsShortValuesAndCutsLongOnesOnACharacter) {
  EXPECT_EQ(text::excerpt(GetParam().value), GetParam().shown);
}

// The limit is 120 characters and the ellipsis comes on top of it: 121 letters give 120 plus the
// ellipsis, while exactly 120 come back unchanged. The malformed literal is split before "b"
// because a hex escape would otherwise take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(Values, Excerpt,
                         testing::Values(ExcerptCase{"empty", "", ""}, ExcerptCase{"short", "Layer 1", "Layer 1"},
                                         ExcerptCase{"exactly_the_limit", std::string(120, 'a'), std::string(120, 'a')},
                                         ExcerptCase{"one_over", std::string(121, 'a'),
                                                     std::string(120, 'a') + "\u2026"},
                                         // Characters, not bytes, count; none is split.
                                         ExcerptCase{"two_byte_characters",
                                                     [] {
                                                       // These 200 characters take 400 bytes in UTF-8. A
                                                       // limit counted in bytes would keep 60 of them, not
                                                       // the 120 expected below.
                                                       std::string s;
                                                       for (int i = 0; i < 200; ++i) s += "\u00e9";
                                                       return s;
                                                     }(),
                                                     [] {
                                                       std::string s;
                                                       for (int i = 0; i < 120; ++i) s += "\u00e9";
                                                       return s + "\u2026";
                                                     }()},
                                         ExcerptCase{"malformed_bytes",
                                                     "a\xff"
                                                     "b",
                                                     "a\ufffd"
                                                     "b"}),
                         [](const auto& param_info) { return param_info.param.name; });

// A message that quotes a value of many megabytes from a hostile file.
struct MessageCase {
  std::string name;
  // Puts the huge value into some input, runs a reader on it and returns the error text.
  std::function<std::string(const std::string& huge)> message;
  // Ends with the first letters of the value, which shows that the quote opens where the message
  // names it.
  std::string starts_with;
};

class HostileValue : public testing::TestWithParam<MessageCase> {};

TEST_P(HostileValue, IsQuotedShortInTheMessage) {
  // 16 MiB of one letter, so the length of an unbroken run tells how much of the value was quoted.
  const std::string huge(16u << 20, 'x');
  // Processor time of this thread, so waiting for a busy machine does not count. Building the
  // input inside the callback does.
  const double start = testing_support::thread_cpu_seconds();
  const std::string message = GetParam().message(huge);
  const double seconds = testing_support::thread_cpu_seconds() - start;
  EXPECT_TRUE(message.starts_with(GetParam().starts_with)) << message;
  // The value shows as its excerpt; the rest is the message's own text
  // (the longest, a DXF sentence with its advice, has under 200 characters).
  EXPECT_NE(message.find(std::string(120, 'x') + "\u2026"), std::string::npos) << message;
  // With the check above, this fixes the quoted run at exactly 120 letters, and it also catches a
  // second, uncut copy elsewhere in the message.
  EXPECT_EQ(message.find(std::string(121, 'x')), std::string::npos);
  EXPECT_LE(unicode::scalar_count(message), 120u + 400u) << message.substr(0, 600);
  EXPECT_LT(seconds, 5.0);
}

// DXF is read as pairs of lines, a group code and then its value; code 8 carries the layer. A line
// break in `layer` would shift the pairs after it.
std::string dxf_with_layer(const std::string& layer) {
  return "0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n" + layer + "\n10\n0\n20\n0\n1\nhi\n0\nENDSEC\n0\nEOF\n";
}

// The pattern is inserted without JSON escaping, so it must hold no quotes, backslashes or control
// characters.
std::string relief_with(const std::string& pattern) {
  return R"({"version":1,"pattern":")" + pattern +
         R"(","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,)"
         R"("direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel",)"
         R"("cross_finish":false,"parameters":{}})";
}

// A success becomes "accepted", which matches none of the expected prefixes, so a reader that
// takes the huge value fails the test with a readable message.
template <typename T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("accepted") : r.error();
}

// The value arrives in turn as a layer name, an enum value inside JSON, a direct argument, a field
// name and a string where another type is expected, since each position has its own error message.
INSTANTIATE_TEST_SUITE_P(
    Readers, HostileValue,
    testing::Values(
        MessageCase{"dxf_layer_name",
                    [](const std::string& huge) { return error_of(parse_dxf(dxf_with_layer(huge), 1, {huge})); },
                    "Unsupported DXF entity TEXT on layer 'xxx"},
        MessageCase{"relief_pattern_name",
                    [](const std::string& huge) { return error_of(read_relief_spec_json(relief_with(huge))); },
                    "unknown variant `xxx"},
        MessageCase{"relief_default_pattern_name",
                    [](const std::string& huge) { return error_of(relief_default_definition(huge)); },
                    "unknown variant `xxx"},
        MessageCase{"json_field_name",
                    [](const std::string& huge) { return error_of(read_relief_spec_json(R"({")" + huge + R"(":1})")); },
                    "unknown field `xxx"},
        MessageCase{
            "json_string_of_the_wrong_type",
            [](const std::string& huge) { return error_of(read_relief_spec_json(R"({"version":")" + huge + R"("})")); },
            "invalid type: string \"xxx"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace carvolane
