#pragma once

// A malformed argument buffer: the application broke the call contract. The
// call entry turns this into a panic reply carrying what() unchanged.

#include <stdexcept>
#include <string>

namespace carvolane::wire {

class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Texts shared with the application side, which matches on them.
inline constexpr const char* kShortReadText = "failed to fill whole buffer";
inline constexpr const char* kNegativeCountText = "capacity overflow";
inline constexpr const char* kBadMoveTagText = "not implemented: ";

}  // namespace carvolane::wire
