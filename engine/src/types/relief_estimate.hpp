#pragma once

// The record of the relief estimate, apart from the other relief records so
// that only its users see it.

#include <cstdint>
#include <string>
#include <vector>

namespace carvolane {

// What a relief job will come to, known before generating: per operation
// ("01 Roughing", "02 Finishing", or the one toolpath "Relief") its moves
// (one program line each), its cutting length below Z 0, its XY rapid length
// and its time at the programmed feeds with 2500 mm/min rapids, the spindle
// delay included, as the statistics of a generated program count them.
struct ReliefOperationEstimate {
  std::string name;
  std::uint64_t moves = 0;
  double cutLength = 0;
  double rapidLength = 0;
  double minutes = 0;
  bool operator==(const ReliefOperationEstimate&) const = default;
};

struct ReliefEstimate {
  std::vector<ReliefOperationEstimate> operations;
  std::uint64_t moves = 0;
  double minutes = 0;
  bool operator==(const ReliefEstimate&) const = default;
};

}  // namespace carvolane
