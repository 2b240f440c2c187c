#pragma once

// Where the simulation gets its cutter model from. The geometry kernel owns
// the cutter; until its header is part of this tree the simulation builds
// against a stand-in with the same interface.

#if __has_include("geometry/cutter.hpp")
#include "geometry/cutter.hpp"
#include "geometry/tool_checks.hpp"
#else
#include "simulation/cutter_standin.hpp"
#endif
