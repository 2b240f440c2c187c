#pragma once

// The engine's entry for one machining operation of a vector design: checks
// the tool and the operation, builds the operation's contours, lets the
// operation's generator order and link them, and refuses any result that
// holds a non-finite number.

#include "common/result.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The refusal of a toolpath holding a NaN or infinite coordinate or feed.
inline constexpr const char* kNonFiniteToolpath =
    "Toolpath generation produced a non-finite coordinate or feed; refusing to plan motion";

// The operation's routed toolpath with its curve order and rapid lengths.
// The design is taken by value so that it is freed as the routing ends,
// before the caller writes its reply.
Result<RoutedToolpath> generate_routed_toolpath(SvgGeometry design, const GeneratorSettings& settings,
                                                const PathRouting& routing);

// The same with the default routing, moves only. A failure is returned as
// such rather than as an empty toolpath, so callers cannot mistake it for a
// design with nothing to cut.
Result<Toolpath> generate_toolpath(SvgGeometry design, const GeneratorSettings& settings);

// The first move holding a non-finite value that a consumer reads, if any.
Status check_toolpath_finite(const std::vector<Move>& moves);

}  // namespace carvolane
