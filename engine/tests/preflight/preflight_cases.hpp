#pragma once

// Jobs shared by the preflight tests: a valid vector and relief job, and a table
// of jobs with one adjustment each and the exact issues they must report.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "preflight/preflight_run.hpp"

namespace carvolane::preflight_test {

struct Job {
  GeneratorSettings settings;
  std::optional<ReliefFacts> relief;
};

Job valid_vector_job();
Job valid_relief_job();
std::vector<SetupIssue> run(const Job& job);

struct PreflightCase {
  const char* name;
  bool relief;
  std::function<void(Job&)> adjust;
  std::vector<SetupIssue> expected;
};

// Jobs that pass, each a valid job with one value at the edge of its range.
const std::vector<PreflightCase>& passing_cases();
// Jobs that fail, with every issue of their report.
const std::vector<PreflightCase>& failing_cases();

Job make_job(const PreflightCase& c);

// A relief job at the edge of a machining, size or budget check: the one issue
// its change must bring, exactly once, and the issues it must not bring.
struct ReliefEdgeCase {
  const char* name;
  std::function<void(Job&)> adjust;
  std::optional<SetupIssue> expected;
  std::vector<std::string> absent;  // no message starts with these
};
const std::vector<ReliefEdgeCase>& relief_edge_cases();

// ---- Expected values ----

struct Change {
  SettingParam param;
  std::optional<double> current;
  std::optional<double> suggested;
  double minimum;
  bool exclusive;
  std::optional<double> maximum;
  bool physical;
  CutterSlot slot = CutterSlot::primary;
};

Remedy remedy(std::string label, const Change& c);
SetupIssue issue(IssueCode code, std::string message, std::vector<Remedy> remedies = {});

}  // namespace carvolane::preflight_test

namespace carvolane {
// Readable failure output for the report records.
void PrintTo(const ParamChange& change, std::ostream* out);
void PrintTo(const SetupIssue& issue, std::ostream* out);
}  // namespace carvolane
