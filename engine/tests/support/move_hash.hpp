#pragma once

// One number for a whole move list, to pin an operation's output down to the
// last bit and to compare runs, builds and worker counts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "types/design.hpp"

namespace carvolane::testing_support {

// FNV-1a over the bits of every move's kind, flags, coordinates and feed.
inline std::uint64_t move_hash(const std::vector<Move>& moves) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  for (const Move& m : moves) {
    mix(&m.kind, sizeof m.kind);
    mix(&m.isTab, sizeof m.isTab);
    mix(&m.isLead, sizeof m.isLead);
    mix(&m.x, sizeof m.x);
    mix(&m.y, sizeof m.y);
    mix(&m.z, sizeof m.z);
    mix(&m.feed, sizeof m.feed);
  }
  return h;
}

}  // namespace carvolane::testing_support
