#pragma once

// One machinable area: a counter-clockwise outer ring with its clockwise holes,
// every ring explicitly closed.

#include "geometry/topology.hpp"

namespace carvolane {

struct Region {
  Ring outer;
  Rings holes;
  Rings extra_rings;  // region building leaves it empty
  Bounds bounds;      // of `outer`
};

// A region record around the rings, with the outer ring's bounds.
Region make_region(Ring outer, Rings holes);

}  // namespace carvolane
