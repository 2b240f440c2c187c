/*
 * Checks the preflight report at two levels: table-driven jobs go through run, while whole-report
 * and unreadable-relief checks go through preflight_job. Each table case is built by make_job,
 * run, and compared with its expected issues. Single tests then cover what the tables' equality
 * checks would miss or the entry point adds.
 */
#include "preflight/preflight.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "preflight_cases.hpp"

namespace carvolane {
namespace {

using namespace preflight_test;

TEST(Preflight, PassingJobsGiveAnEmptyReport) {
  for (const PreflightCase& c : passing_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(make_job(c)), std::vector<SetupIssue>{});
  }
}

TEST(Preflight, FailingJobsReportExactlyTheirIssues) {
  for (const PreflightCase& c : failing_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<SetupIssue> issues = run(make_job(c));
    // Stops this test on a count mismatch, since the loop below indexes expected by the position
    // in issues and could read past its end.
    ASSERT_EQ(issues.size(), c.expected.size()) << testing::PrintToString(issues);
    for (std::size_t i = 0; i < issues.size(); ++i) {
      SCOPED_TRACE(issues[i].message);
      // Compared by position, so the order of the reported issues matters too.
      EXPECT_EQ(issues[i], c.expected[i]);
    }
  }
}

TEST(Preflight, VectorJobThroughTheEntryMatchesTheRun) {
  Job job = valid_vector_job();
  EXPECT_EQ(preflight_job(job.settings, std::nullopt), PreflightReport{});
  job.settings.material.safeZ = 0;
  job.settings.tool.feedRate = 0;
  EXPECT_EQ(preflight_job(job.settings, std::nullopt).issues, run(job));
}

TEST(Preflight, MinusZeroSafeZFailsAndKeepsItsFiniteValue) {
  Job job = valid_vector_job();
  // -0.0 == 0.0 is true, so only the signbit check below can tell that the sign survived into
  // currentValue.
  job.settings.material.safeZ = -0.0;
  const std::vector<SetupIssue> issues = run(job);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, IssueCode::invalidSafeZ);
  const ParamChange& change = issues[0].remedies.at(0).changes.at(0);
  ASSERT_TRUE(change.currentValue.has_value());
  EXPECT_TRUE(std::signbit(*change.currentValue));
}

TEST(Preflight, UnreadableReliefDefinitionIsTheOnlyIssue) {
  // Bad job values too: an unreadable definition ends the run before any check.
  Job job = valid_vector_job();
  job.settings.material.safeZ = 0;
  job.settings.tool.diameter = 0;
  // A present string, unlike std::nullopt, makes the entry read a relief definition.
  const PreflightReport report = preflight_job(job.settings, std::string());
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], issue(IssueCode::invalidReliefDefinition,
                                    "The relief definition could not be read: EOF while parsing a value at line 1 "
                                    "column 0. Re-open it in Studio."));
}

TEST(Preflight, ReliefDefinitionNeverPassesUntilItCanBeRead) {
  // Well-formed JSON holding just a width and height must still block the job.
  const PreflightReport report =
      preflight_job(valid_relief_job().settings, std::string(R"({"width":300,"height":200})"));
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].code, IssueCode::invalidReliefDefinition);
  EXPECT_EQ(report.issues[0].severity, IssueSeverity::blocking);
}

}  // namespace
}  // namespace carvolane
