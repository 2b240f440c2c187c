/*
 * Reads a relief definition from JSON text into a ReliefSpec. Each record is described by a field
 * table, and the reader calls back with the index of the field it has met, so tables and switches
 * must list the fields in the same order. Nested records, optional values and the parameter map
 * have helpers that share the one reader and pass a false result upward, which ends the read with
 * the reader's error. Values are checked for kind here, not for range.
 */
#include <array>
#include <optional>
#include <string>

#include "cam/relief/schema.hpp"
#include "cam/relief/spec.hpp"
#include "json/reader.hpp"

namespace carvolane {

namespace {

using json::Field;
using json::Presence;

// Entry positions are the case numbers in read_relief_spec_json: inserting a field in the middle
// shifts the later cases, and the last entry, finishing, is taken by the default case.
constexpr std::array kSpecFields = {
    Field{"version"},
    Field{"pattern"},
    Field{"width"},
    Field{"height"},
    Field{"depth"},
    Field{"scale"},
    Field{"distortion"},
    Field{"direction"},
    Field{"seed"},
    Field{"border"},
    Field{"resolution"},
    Field{"strategy"},
    Field{"cross_finish"},
    Field{"parameters"},
    Field{"heightmap", Presence::optional},
    Field{"finishing", Presence::optional},
};
constexpr std::array kHeightmapFields = {
    Field{"png"},         Field{"name"},
    Field{"columns"},     Field{"rows"},
    Field{"invert"},      Field{"rotation"},
    Field{"flip_x"},      Field{"flip_y"},
    Field{"lock_aspect"}, Field{"background_threshold", Presence::optional},
};
constexpr std::array kFinishingFields = {
    Field{"diameter"},      Field{"shank_diameter", Presence::optional},
    Field{"taper_angle"},   Field{"tip_radius"},
    Field{"flute_length"},  Field{"feed_rate"},
    Field{"plunge_rate"},   Field{"spindle_speed"},
    Field{"spindle_delay"}, Field{"stepover"},
    Field{"pass_depth"},    Field{"angle"},
    Field{"allowance"},
};
// Same order as ReliefStrategy, since the matched index is cast straight to the enum.
constexpr std::array<std::string_view, 2> kStrategyNames = {"pattern", "parallel"};

bool read_optional_f64(json::Reader& r, std::optional<double>& out) {
  bool present = false;
  double value = 0;
  if (!r.read_optional(present, [&] { return r.read_f64(value); })) return false;
  // An absent value clears the output, so nothing held there before remains.
  out = present ? std::optional<double>(value) : std::nullopt;
  return true;
}

bool read_heightmap(json::Reader& r, Heightmap& h) {
  return r.read_record({"Heightmap", kHeightmapFields}, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_string(h.png);
      case 1: return r.read_string(h.name);
      case 2: return r.read_integer(h.columns);
      case 3: return r.read_integer(h.rows);
      case 4: return r.read_bool(h.invert);
      case 5: return r.read_integer(h.rotation);
      case 6: return r.read_bool(h.flip_x);
      case 7: return r.read_bool(h.flip_y);
      case 8: return r.read_bool(h.lock_aspect);
      default: return read_optional_f64(r, h.background_threshold);
    }
  });
}

bool read_finishing(json::Reader& r, FinishingSpec& f) {
  // Targets by field index. Slot 1 is null to keep the later slots aligned with kFinishingFields;
  // the shank diameter is optional and is handled before this table is dereferenced.
  double* const plain[] = {&f.diameter,   nullptr,        &f.taper_angle,   &f.tip_radius,    &f.flute_length,
                           &f.feed_rate,  &f.plunge_rate, &f.spindle_speed, &f.spindle_delay, &f.stepover,
                           &f.pass_depth, &f.angle,       &f.allowance};
  return r.read_record({"FinishingSpec", kFinishingFields}, [&](std::size_t field) {
    if (field == 1) return read_optional_f64(r, f.shank_diameter);
    return r.read_f64(*plain[field]);
  });
}

template <class T, class ReadInner>
bool read_optional_record(json::Reader& r, std::optional<T>& out, ReadInner read_inner) {
  bool present = false;
  // Filled apart from the output, so a record that fails halfway leaves out untouched.
  T value;
  if (!r.read_optional(present, [&] { return read_inner(r, value); })) return false;
  if (present) {
    out = std::move(value);
  } else {
    out.reset();
  }
  return true;
}

// The pattern-parameter checks walk the keys in order and fail at the first
// key the registry does not hold, naming only that key: the registry's keys
// and the first unknown one are all they can read. Only those are kept, so a
// definition of millions of unknown keys is not held as a map many times
// the size of its text. A key given twice keeps the value given last.
bool read_parameters(json::Reader& r, ReliefParameters& out) {
  out.clear();
  std::optional<std::string> first_unknown;
  return r.read_map([&](std::string key) {
    double value = 0;
    // The value is read before the key is judged, so even a key that is then dropped must carry a
    // number, and the reader moves past it.
    if (!r.read_f64(value)) return false;
    if (relief_control_registry(key) == nullptr) {
      // If zeta, alpha and beta are all unknown and come in that order, zeta is stored, alpha
      // sorts lower and replaces it, and beta is skipped. A repeat of the kept key matches neither
      // test and overwrites its value.
      if (first_unknown && key > *first_unknown) return true;
      if (first_unknown && key < *first_unknown) out.erase(*first_unknown);
      first_unknown = key;
    }
    out.insert_or_assign(std::move(key), value);
    return true;
  });
}

}  // namespace

Result<ReliefSpec> read_relief_spec_json(std::string_view text) {
  json::Reader r(text);
  ReliefSpec s;
  const bool ok = r.read_record({"ReliefSpec", kSpecFields}, [&](std::size_t field) {
    std::size_t index = 0;
    switch (field) {
      case 0: return r.read_integer(s.version);
      case 1:
        if (!r.read_variant(relief_pattern_names(), index)) return false;
        s.pattern = static_cast<ReliefPattern>(index);
        return true;
      case 2: return r.read_f64(s.width);
      case 3: return r.read_f64(s.height);
      case 4: return r.read_f64(s.depth);
      case 5: return r.read_f64(s.scale);
      case 6: return r.read_f64(s.distortion);
      case 7: return r.read_f64(s.direction);
      case 8: return r.read_integer(s.seed);
      case 9: return r.read_f64(s.border);
      case 10: return r.read_f64(s.resolution);
      case 11:
        if (!r.read_variant(kStrategyNames, index)) return false;
        s.strategy = static_cast<ReliefStrategy>(index);
        return true;
      case 12: return r.read_bool(s.cross_finish);
      case 13: return read_parameters(r, s.parameters);
      case 14: return read_optional_record(r, s.heightmap, read_heightmap);
      default: return read_optional_record(r, s.finishing, read_finishing);
    }
  });
  // finish runs only once the whole record has been read; a failure of either is reported from the
  // same reader error.
  if (!ok || !r.finish()) return fail(r.error().text());
  return s;
}

}  // namespace carvolane
