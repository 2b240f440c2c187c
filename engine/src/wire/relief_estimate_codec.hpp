#pragma once

// The wire form of the relief estimate, for the engine function that answers
// it and the binding that reads it, apart from the codec's other records so
// that only their users see it.

#include <tuple>

#include "types/relief_estimate.hpp"
#include "wire/codec.hpp"

namespace carvolane::wire {

template <>
struct RecordFields<ReliefOperationEstimate> {
  using R = ReliefOperationEstimate;
  static constexpr auto members = std::make_tuple(&R::name, &R::moves, &R::cutLength, &R::rapidLength, &R::minutes);
};

template <>
struct RecordFields<ReliefEstimate> {
  using R = ReliefEstimate;
  static constexpr auto members = std::make_tuple(&R::operations, &R::moves, &R::minutes);
};

}  // namespace carvolane::wire
