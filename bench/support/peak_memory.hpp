#pragma once

// The peak resident memory of this process (Linux counts it per process;
// writing 5 to clear_refs starts it afresh from the current size).

#include <cstdio>
#include <fstream>
#include <string>

namespace carvolane::bench {

inline void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// In MiB; 0 where the system does not tell.
inline double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace carvolane::bench
