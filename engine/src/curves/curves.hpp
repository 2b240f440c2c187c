#pragma once

// The curve module: Bézier and arc paths of the curve library (lib2geom's
// Geom::PathVector, Geom::Affine, Geom::bounds_exact) and what the engine's
// readers and generators add to them.

#include "curves/flatten.hpp"    // flatten_paths, FlattenSink, FlattenBudget: polylines within a tolerance
#include "curves/outlines.hpp"   // circle, ellipse, rounded rectangle and polyline outlines
#include "curves/path_data.hpp"  // SVG path data read (up to its first error) and written
