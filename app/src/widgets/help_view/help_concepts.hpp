#pragma once

// The glossary of the help sheet: fixed text compiled into the application,
// its categories, and the filter the search field and the chips apply.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvolane::app {

struct HelpConcept {
  std::string_view title;
  std::string_view body;
  std::string_view category;  // "setup", "tooling", "operations" or "gcode"
  std::optional<std::string_view> example;
};

struct HelpCategory {
  std::string_view id;
  std::string_view label;
};

// In display order.
const std::vector<HelpConcept>& helpConcepts();
// In chip order; "all" first, which is no concept's category.
const std::vector<HelpCategory>& helpCategories();

// The search text as the filter uses it: trimmed and in lower case.
std::string normalizeHelpQuery(std::string_view text);

// Indices into helpConcepts(), in their order: the concepts of `category`
// ("all": every one) whose lower-case title, body or example holds `query`
// (already normalised; empty matches everything).
std::vector<std::size_t> filterHelpConcepts(const std::string& query, std::string_view category);

// Above 700 px the shown concepts stand in two columns: even positions of
// the filtered list on the left, odd on the right.
inline constexpr int kHelpTwoColumnWidth = 700;
struct HelpColumns {
  std::vector<std::size_t> left;
  std::vector<std::size_t> right;
};
HelpColumns splitHelpColumns(const std::vector<std::size_t>& shown, int availableWidth);

}  // namespace carvolane::app
