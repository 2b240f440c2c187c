// The C header is what a client outside this tree is written from: its list
// of functions must say exactly what the dispatch table answers, so that a
// function added, renamed or given another mode on one side alone fails here.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/function_table.hpp"

namespace carvolane::api {
namespace {

// Both markers are compared with a whole line, so a trailing blank or a leftover carriage return
// keeps them from matching. The end marker also closes the C comment, so the list has to come last
// in its block.
constexpr std::string_view kListStart = " * ---- Functions ----";
constexpr std::string_view kListEnd = " * ---- End of functions ---- */";

// The mode stays text, so a misspelt one shows up as a difference from the table.
struct ListedFunction {
  int id = 0;
  std::string name;
  std::string mode;
  std::string signature;  // the lines under the entry, joined
};

// A header that cannot be opened gives an empty string; both tests assert on that before they
// trust the comparison.
std::string read_header() {
  std::ifstream in(CARVOLANE_ENGINE_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The entries of the header's list, or the sentence saying why it cannot be read.
struct ParsedList {
  std::vector<ListedFunction> functions;
  std::vector<std::string> problems;
};

// Walks the header once, ignoring lines up to the start marker and stopping at the end marker. A
// numbered line it cannot read becomes a problem and is not added to the functions, so the entries
// after it move up one place.
ParsedList parse_list(const std::string& header) {
  ParsedList out;
  std::istringstream lines(header);
  std::string line;
  bool inside = false, ended = false;
  int line_number = 0;
  // One or two blanks before the id leave room to right-align single digits; signature lines have
  // four, so they cannot match.
  const std::regex entry(R"(^ \* {1,2}([0-9]+) ([A-Za-z_][A-Za-z0-9_]*) +(\S+)$)");
  // Looser than the pattern above, to catch damaged entries. It takes any number of blanks, so a
  // signature line starting with a number and a blank is reported too.
  const std::regex looks_like_entry(R"(^ \* +[0-9]+ )");
  while (std::getline(lines, line)) {
    ++line_number;
    if (!inside) {
      inside = line == kListStart;
      continue;
    }
    if (line == kListEnd) {
      ended = true;
      break;
    }
    std::smatch m;
    if (std::regex_match(line, m, entry)) {
      out.functions.push_back({std::stoi(m[1]), m[2], m[3], ""});
    } else if (std::regex_search(line, looks_like_entry)) {
      out.problems.push_back("line " + std::to_string(line_number) + " is not \"id name mode\": " + line);
    } else if (!out.functions.empty() && line.starts_with(" *    ")) {
      // The prefix is six characters long. Each piece gets a blank after it, so a signature
      // wrapped over two lines reads as one text.
      out.functions.back().signature += line.substr(6) + " ";
    }
  }
  // Without the start marker nothing was read, so a missing end marker is reported only once the
  // list has begun.
  if (!inside) out.problems.push_back("no line \"" + std::string(kListStart) + "\"");
  if (inside && !ended) out.problems.push_back("no line \"" + std::string(kListEnd) + "\"");
  return out;
}

std::string mode_name(CallMode mode) { return mode == CallMode::sync ? "sync" : "async"; }

std::string describe(int id, std::string_view name, std::string_view mode) {
  return std::to_string(id) + " " + std::string(name) + " " + std::string(mode);
}

// Every way the header's list and the table disagree, one sentence each.
std::vector<std::string> differences(const std::string& header) {
  ParsedList listed = parse_list(header);
  // Reading problems go first because the edit cases look only at the first sentence.
  std::vector<std::string> out = listed.problems;
  const auto& table = function_table();
  // Entries are paired by position, not by id, so the order must agree as well. One entry missing
  // in the middle makes each later pair differ. Running to the longer length leaves at most one of
  // the two pointers null.
  const std::size_t n = std::max(listed.functions.size(), table.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ListedFunction* l = i < listed.functions.size() ? &listed.functions[i] : nullptr;
    const FunctionEntry* t = i < table.size() ? &table[i] : nullptr;
    if (l == nullptr) {
      out.push_back("the header lists no " + describe(t->id, t->name, mode_name(t->mode)));
    } else if (t == nullptr) {
      out.push_back("the table has no " + describe(l->id, l->name, l->mode));
    } else if (l->id != t->id || l->name != t->name || l->mode != mode_name(t->mode)) {
      out.push_back("the header lists " + describe(l->id, l->name, l->mode) + " where the table has " +
                    describe(t->id, t->name, mode_name(t->mode)));
    } else if (l->signature.find("->") == std::string::npos) {
      // Reached only when id, name and mode agree. The signature is checked for an arrow, not
      // against the table's types.
      out.push_back("the header gives no \"arguments -> reply\" for " + describe(l->id, l->name, l->mode));
    }
  }
  return out;
}

TEST(HeaderFunctionList, SaysWhatTheTableAnswers) {
  const std::string header = read_header();
  ASSERT_FALSE(header.empty()) << CARVOLANE_ENGINE_HEADER;
  const std::vector<std::string> found = differences(header);
  std::string all;
  for (const std::string& d : found) all += d + "\n";
  EXPECT_TRUE(found.empty()) << all;
}

// The same header changed the way a forgotten edit leaves it: each change is
// named, so the check above does fail when only one side moves.
struct HeaderEdit {
  const char* what;
  std::string from;
  std::string to;
  std::string expected;  // part of the first sentence the check gives
};

// Each case edits a copy of the header in memory; the file itself is left alone.
class HeaderFunctionListEdits : public testing::TestWithParam<HeaderEdit> {};

TEST_P(HeaderFunctionListEdits, AreNamed) {
  const HeaderEdit& edit = GetParam();
  std::string header = read_header();
  // Only the first occurrence is replaced, so the text must be specific enough to hit the intended
  // entry first.
  const std::size_t at = header.find(edit.from);
  ASSERT_NE(at, std::string::npos) << edit.from;
  header.replace(at, edit.from.size(), edit.to);
  const std::vector<std::string> found = differences(header);
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found.front().find(edit.expected), std::string::npos) << found.front();
}

// Must match the header's last entry exactly, and that entry must also be last in the table.
// Removing it then leaves the table one longer, and adding 53 after it leaves the list one longer.
// If another function followed, both cases would report a mismatched pair instead.
const std::string kLastEntry =
    " * 52 validate_relief_job                                  sync\n"
    " *    text relief definition (JSON), GeneratorSettings -> ReliefEstimate,\n"
    " *    or error\n";

// In the "unreadable" case the comma after the name breaks the strict pattern but not the loose
// one, so the line is quoted as a problem. The quoted line starts with its own blank, hence two
// blanks after the colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFunctionListEdits,
    testing::Values(HeaderEdit{"mode", " * 19 generate_gcode                                       sync\n",
                               " * 19 generate_gcode                                       async\n",
                               "the header lists 19 generate_gcode async where the table has 19 generate_gcode sync"},
                    HeaderEdit{"name", " * 31 greet ", " * 31 greeting ",
                               "the header lists 31 greeting sync where the table has 31 greet sync"},
                    HeaderEdit{"missing", kLastEntry, "", "the header lists no 52 validate_relief_job sync"},
                    HeaderEdit{"added", kLastEntry,
                               kLastEntry + " * 53 zeta                                                 async\n"
                                            " *    nothing -> nothing\n",
                               "the table has no 53 zeta async"},
                    HeaderEdit{"unreadable", " * 48 tool_flat_tip_radius ", " * 48 tool_flat_tip_radius, ",
                               "is not \"id name mode\":  * 48 tool_flat_tip_radius, "},
                    HeaderEdit{"no signature", " *    Tool -> f64 mm\n", " *    Tool\n",
                               "the header gives no \"arguments -> reply\" for 48 tool_flat_tip_radius async"}),
    [](const testing::TestParamInfo<HeaderEdit>& edit) {
      std::string name = edit.param.what;
      // GoogleTest accepts only letters, digits and underscores in these names, so "no signature"
      // becomes "no_signature". Other punctuation in a case's name would be refused, and names
      // must be unique.
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

}  // namespace
}  // namespace carvolane::api
