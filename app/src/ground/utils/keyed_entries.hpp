#pragma once

// Lists of (key, value) entries in insertion order, the form the slot maps of
// documents and project files take.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace carvolane::app {

// Keeps the last entry of each key, in its place among the kept ones, and
// drops the earlier ones: what erasing the key before each append gives, in
// time proportional to the number of entries rather than to its square.
template <class Value>
void keepLastOfEachKey(std::vector<std::pair<std::string, Value>>& entries) {
  std::vector<bool> keep(entries.size());
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (std::size_t i = entries.size(); i-- > 0;) keep[i] = seen.insert(entries[i].first).second;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

}  // namespace carvolane::app
