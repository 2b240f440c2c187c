#pragma once

// The simulation cuts with the geometry kernel's cutter model.
#include "geometry/cutter.hpp"
#include "geometry/tool_checks.hpp"
