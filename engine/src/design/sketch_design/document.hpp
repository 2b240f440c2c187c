#pragma once

// The sketch design document: a canvas and its ornament components, read from
// the JSON text the application's motif designer writes.

#include "common/result.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace carvolane::sketch {

struct Component {
  std::string id;
  std::string label;                         // named in the user's messages
  std::string kind;                          // a kind of the component schema
  std::map<std::string, double> parameters;  // keys left out take the schema default
  std::vector<std::string> paths;            // path data, accents only
};

struct Design {
  std::uint8_t version = 0;
  double width = 0;   // mm
  double height = 0;  // mm
  std::vector<Component> components;
};

// Reads the document; the failure is the reader's message with its position.
Result<Design> parse_design_document(std::string_view text);

}  // namespace carvolane::sketch
