#pragma once

// The drawing files the repository's tests read, for checks that must hold on
// every real drawing and not only on the few a test was written for.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace carvolane::testing {

inline std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file under a "data" folder below one of `roots` whose
// extension is one of `extensions` (".svg"), in path order. A file whose bytes
// an earlier one already has is left out, so a copy kept by two suites is
// judged once.
inline std::vector<std::filesystem::path> distinct_data_files(std::initializer_list<std::string> roots,
                                                              std::initializer_list<std::string_view> extensions) {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  for (const std::string& root : roots) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root))) {
      if (!entry.is_regular_file()) continue;
      const fs::path& p = entry.path();
      const std::string ext = p.extension().string();
      if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
      if (p.string().find("/data/") == std::string::npos) continue;
      found.push_back(p);
    }
  }
  std::sort(found.begin(), found.end());
  std::set<std::string> seen;
  std::vector<fs::path> distinct;
  for (const fs::path& p : found) {
    if (seen.insert(read_file_bytes(p)).second) distinct.push_back(p);
  }
  return distinct;
}

}  // namespace carvolane::testing
