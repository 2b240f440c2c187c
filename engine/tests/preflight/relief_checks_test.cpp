// The relief machining, size and budget checks at the edges of their ranges,
// and the reader's failure reaching the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "preflight/preflight.hpp"
#include "preflight/relief_checks.hpp"
#include "preflight_cases.hpp"

namespace carvolane {
namespace {

using namespace preflight_test;
using C = IssueCode;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ReliefPreflight, EdgesOfTheMachiningAndBudgetChecks) {
  for (const ReliefEdgeCase& c : relief_edge_cases()) {
    SCOPED_TRACE(c.name);
    Job job = valid_relief_job();
    c.adjust(job);
    const std::vector<SetupIssue> issues = run(job);
    for (const SetupIssue& i : issues) {
      for (const std::string& prefix : c.absent) EXPECT_FALSE(starts_with(i.message, prefix)) << i.message;
    }
    if (!c.expected) continue;
    const auto same_code_and_text = [&](const SetupIssue& i) {
      return i.code == c.expected->code && i.message == c.expected->message;
    };
    ASSERT_EQ(std::count_if(issues.begin(), issues.end(), same_code_and_text), 1);
    EXPECT_EQ(*std::find_if(issues.begin(), issues.end(), same_code_and_text), *c.expected);
  }
}

// A stepover or pass depth a recommendation computed is shown as a user
// would type it, not to the last bit of the double.
TEST(ReliefPreflight, NumbersInMessagesAreRoundedAsAUserTypesThem) {
  Job pattern = valid_relief_job();
  pattern.relief->strategy = ReliefStrategy::pattern;
  pattern.settings.pocketStepover = 0.7116178749862878;
  Job passes = valid_relief_job();
  passes.relief->depth = 10;
  passes.settings.maxDepthPerPass = 0.0123456789;
  const std::vector<std::pair<Job, std::string>> cases{
      {pattern, "Pattern finishing at 0.712 mm stepover is too detailed for this 300 x 200 mm relief."},
      {passes, "Relief pass depth of 0.0123 mm needs more than 500 depth passes."},
  };
  for (const auto& row : cases) {
    // Named, not bound: a lambda cannot capture a structured binding in clang 14.
    const std::string& prefix = row.second;
    SCOPED_TRACE(prefix);
    const std::vector<SetupIssue> issues = run(row.first);
    EXPECT_EQ(std::count_if(issues.begin(), issues.end(),
                            [&](const SetupIssue& i) { return starts_with(i.message, prefix); }),
              1);
  }
}

// The reader's own words, with the position, reach the user.
TEST(ReliefPreflight, UnreadableDefinitionCarriesTheReadersPosition) {
  const std::string text = "{\"version\": 1,\n  \"width\": }";
  const Result<ReliefSpec> read = read_relief_spec_json(text);
  ASSERT_FALSE(read);
  const PreflightReport report = preflight_job(valid_relief_job().settings, text);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], issue(C::invalidReliefDefinition, "The relief definition could not be read: " +
                                                                    read.error() + ". Re-open it in Studio."));
  EXPECT_NE(read.error().find("line 2"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace carvolane
