#pragma once

// What a studio screen produces and the kinds of its catalogue items: named
// by the routes that open the studio as well as by the studio itself.

namespace carvolane::app {

enum class StudioOutput { vector, surface };
enum class StudioItemKind { cncShape, proceduralMotif, geometricLattice, relief };

}  // namespace carvolane::app
