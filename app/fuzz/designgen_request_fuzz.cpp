// Feeds arbitrary bytes as carvolane-designgen's request to the function its
// main() hands stdin to. What the tool writes is thrown away. A refusal is an
// answer; only a crash, a leak, undefined behaviour or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include "request.hpp"

namespace {

// Takes every character and keeps none.
class Discard final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Discard discard;
  std::cout.rdbuf(&discard);
  std::cerr.rdbuf(&discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  (void)carvolane::app::designgen::runRequest(input, size % 2 == 0);
  return 0;
}
