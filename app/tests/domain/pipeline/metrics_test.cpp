#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "domain/models/generation_result.hpp"

namespace carvolane::app {
namespace {

struct MetricsCase {
  const char* name;
  std::vector<Move> moves;
  double safeZ;
  double delay;
  ToolpathMetrics expected;
};

class MetricsTest : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(MetricsTest, Figures) {
  const MetricsCase& c = GetParam();
  const ToolpathMetrics got = ToolpathMetrics::calculate(c.moves, c.safeZ, c.delay);
  EXPECT_NEAR(got.estTimeMins, c.expected.estTimeMins, 1e-12);
  EXPECT_NEAR(got.totalCutLength, c.expected.totalCutLength, 1e-12);
  EXPECT_NEAR(got.totalRapidLength, c.expected.totalRapidLength, 1e-12);
  EXPECT_EQ(got.rapidHops, c.expected.rapidHops);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsTest,
    ::testing::Values(MetricsCase{"EmptyAddsNoSpindleDelay", {}, 5, 30, {0, 0, 0, 0}},
                      MetricsCase{"OneRapidFromStart", {Move::rapid(30, 40)}, 5, 6, {6.0 / 60 + 50.0 / 2500, 0, 50, 1}},
                      // 8 mm down, 3 of them below the top; the way back up cuts nothing.
                      MetricsCase{"PlungeCountsOnlyBelowTop",
                                  {Move::linear(0, 0, -3, 100), Move::linear(0, 0, 5, 100)},
                                  5,
                                  0,
                                  {16.0 / 100, 3, 0, 0}},
                      // The program's closing retract from Z -1 to safe Z is a 6 mm rapid.
                      MetricsCase{"HorizontalBelowTopCountsWhole",
                                  {Move::linear(0, 0, -1, 100), Move::linear(10, 0, -1, 200)},
                                  5,
                                  0,
                                  {6.0 / 100 + 10.0 / 200 + 6.0 / 2500, 1 + 10, 0, 0}},
                      MetricsCase{"NegativeDelayAddsNothing", {Move::rapid(3, 4)}, 0, -10, {5.0 / 2500, 0, 5, 1}},
                      // A rapid after a cut lifts 6 mm to safe Z before its 10 mm.
                      MetricsCase{"RapidAfterCutLifts",
                                  {Move::linear(0, 0, -1, 60), Move::rapid(10, 0)},
                                  5,
                                  0,
                                  {6.0 / 60 + (10.0 + 6.0) / 2500, 1, 10, 1}},
                      MetricsCase{"ZeroLengthAddsNoTime", {Move::linear(0, 0, 5, 0)}, 5, 0, {0, 0, 0, 0}},
                      // Two rapids with no cut between them are one repositioning.
                      MetricsCase{
                          "RapidsInARowAreOneHop",
                          {Move::rapid(10, 0), Move::rapid(10, 10), Move::linear(10, 10, -1, 100), Move::rapid(20, 10)},
                          5,
                          0,
                          {20.0 / 2500 + 6.0 / 100 + (6.0 + 10.0) / 2500, 1, 30, 2}},
                      // Lifting out and plunging again at the same place repositions nothing.
                      MetricsCase{"RapidInPlaceIsNoHop",
                                  {Move::linear(0, 0, -1, 60), Move::linear(0, 0, 5, 60), Move::rapid(0, 0),
                                   Move::linear(0, 0, -1, 60)},
                                  5,
                                  0,
                                  {3 * 6.0 / 60 + 6.0 / 2500, 2, 0, 0}}),
    [](const ::testing::TestParamInfo<MetricsCase>& row) { return std::string(row.param.name); });

TEST(MetricsTest, ZeroFeedGivesInfiniteTimeNotACrash) {
  const ToolpathMetrics got = ToolpathMetrics::calculate({Move::linear(1, 0, 5, 0)}, 5, 0);
  EXPECT_TRUE(std::isinf(got.estTimeMins));
}

TEST(GenerationResultTest, RapidDistanceSavedNeverNegative) {
  GenerationResult result;
  result.baselineRapidLength = 100;
  result.metrics.totalRapidLength = 40;
  EXPECT_DOUBLE_EQ(result.rapidDistanceSaved(), 60);
  result.metrics.totalRapidLength = 140;
  EXPECT_DOUBLE_EQ(result.rapidDistanceSaved(), 0);
}

// The limits a written program is read back with (Open, the machine screen):
// at them no note, past either one a note with the program's size; the lines
// are counted as the reader counts them, a last line without its newline too.
TEST(WrittenProgramNote, TellsWhenTheProgramPassesWhatCanBeReadBack) {
  const std::string line = "G1X1\n";
  auto lines = [&](std::size_t n) {
    std::string out;
    out.reserve(n * line.size());
    for (std::size_t i = 0; i < n; ++i) out += line;
    return out;
  };
  std::string unended = lines(1'000'000) + "G1X1";
  std::string atBytes(std::size_t{50} * 1024 * 1024, ' ');
  atBytes.back() = '\n';
  std::string pastBytes = atBytes + " ";
  struct Case {
    const char* name;
    const std::string* program;
    std::optional<std::string> message;
  };
  const std::string atLines = lines(1'000'000), pastLines = lines(1'000'001), small = lines(3);
  const std::string tail =
      ": a program of more than 50 MB or 1,000,000 lines cannot be opened again or sent from the machine screen. "
      "Save it for another sender, or cut the design in several jobs.";
  const Case cases[] = {
      {"small", &small, std::nullopt},
      {"at the line limit", &atLines, std::nullopt},
      {"one line past it", &pastLines, "The program is 4.8 MB in 1,000,001 lines" + tail},
      {"a last line without newline past it", &unended, "The program is 4.8 MB in 1,000,001 lines" + tail},
      {"at the byte limit", &atBytes, std::nullopt},
      {"one byte past it", &pastBytes, "The program is 50.0 MB in 2 lines" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<JobNote> note = writtenProgramNote(*c.program);
    ASSERT_EQ(note.has_value(), c.message.has_value());
    if (!note) continue;
    EXPECT_EQ(note->message, *c.message);
    EXPECT_EQ(note->minX, note->maxX);  // about the whole job: no place to show
  }
}

}  // namespace
}  // namespace carvolane::app
