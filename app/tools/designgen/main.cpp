// carvolane-designgen: one design request as JSON on stdin, the generated SVG
// on stdout (or a one-line summary with --summary), or the rule's sentence on
// stderr and exit 1. It calls the generators the studio uses and adds nothing.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "request.hpp"

namespace {

// Stdin is untrusted: at most this much is read.
constexpr std::size_t kMaxInput = 64u * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  bool summary = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--summary") {
      summary = true;
    } else {
      std::cerr << "Usage: carvolane-designgen [--summary] < request.json\n";
      return 2;
    }
  }
  std::string input;
  char buffer[65536];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin)) {
    if (input.size() + got > kMaxInput) {
      std::cerr << "The request is larger than 64 MB.\n";
      return 1;
    }
    input.append(buffer, got);
  }
  return carvolane::app::designgen::runRequest(input, summary);
}
