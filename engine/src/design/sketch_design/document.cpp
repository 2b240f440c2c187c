/*
 * Reads the design JSON straight into the structs: each record is read against a field table, and
 * a callback stores the value of the field whose index it is given. A failed read returns false
 * through the nested callbacks to parse_design_document, which turns the reader's error into the
 * failure. IDs, kinds and canvas limits are left to the caller.
 */
#include "design/sketch_design/document.hpp"

#include "json/reader.hpp"

#include <array>

namespace carvolane::sketch {
namespace {

using json::Field;
using json::Presence;

// The order matters: the switch in the matching callback selects by index in this table.
constexpr std::array kDesignFields = {Field{"version"}, Field{"width"}, Field{"height"}, Field{"components"}};
constexpr std::array kComponentFields = {Field{"id"}, Field{"label"}, Field{"kind"}, Field{"parameters"},
                                         Field{"paths", Presence::defaulted}};

bool read_component(json::Reader& r, Component& c) {
  return r.read_record({"Component", kComponentFields}, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_string(c.id);
      case 1: return r.read_string(c.label);
      case 2: return r.read_string(c.kind);
      case 3: c.parameters.clear(); return r.read_f64_map(c.parameters);
      default: c.paths.clear(); return r.read_list([&] { return r.read_string(c.paths.emplace_back()); });
    }
  });
}

}  // namespace

Result<Design> parse_design_document(std::string_view text) {
  json::Reader r(text);
  Design d;
  const bool ok = r.read_record({"Design", kDesignFields}, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_integer(d.version);
      case 1: return r.read_f64(d.width);
      case 2: return r.read_f64(d.height);
      default: d.components.clear(); return r.read_list([&] { return read_component(r, d.components.emplace_back()); });
    }
  });
  if (!ok || !r.finish()) return fail(r.error().text());
  return d;
}

}  // namespace carvolane::sketch
