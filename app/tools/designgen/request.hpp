#pragma once

// carvolane-designgen's request: the JSON text read from stdin, turned into
// the generated SVG on stdout (or the one-line summary), or the rule's
// sentence on stderr.

#include <string>

namespace carvolane::app::designgen {

// The exit status: 0 with the design written, 1 with the sentence written.
int runRequest(const std::string& input, bool summary);

}  // namespace carvolane::app::designgen
