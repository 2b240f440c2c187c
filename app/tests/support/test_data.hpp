#pragma once

// The bytes of a test's data file, read whole; empty when the file is
// missing, which the test's own checks then report.

#include <fstream>
#include <sstream>
#include <string>

namespace carvolane::app::testing {

inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#ifdef CARVOLANE_TEST_DATA_DIR
// A file of the folder the test's build names as its data.
inline std::string readData(const std::string& name) {
  return readFileBytes(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + name);
}
#endif

}  // namespace carvolane::app::testing
