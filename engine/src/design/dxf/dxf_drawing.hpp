#pragma once

// The drawing model of a DXF file: the header values the import needs, the
// model- and paper-space entities and the block definitions, with every name
// already decoded to UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace carvolane::dxf {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

// ATTDEF and ATTRIB are texts of a block; they never become geometry.
enum class EntityKind {
  line,
  arc,
  circle,
  ellipse,
  lwpolyline,
  polyline,
  insert,
  attribute_definition,
  attribute,
  other
};

struct Vertex {
  double x = 0;
  double y = 0;
  double z = 0;
  double bulge = 0;
};

// Placement of a block reference; kept beside the entities, since few are inserts.
struct Insert {
  std::string block;
  double x_scale = 1;
  double y_scale = 1;
  double rotation = 0;  // degrees
  std::int64_t columns = 1;
  std::int64_t rows = 1;
  double column_spacing = 0;
  double row_spacing = 0;
};

// One entity with the fields of every supported type; each type reads its
// own. Kept small: a 64 MiB file holds a million of them.
struct Entity {
  EntityKind kind = EntityKind::other;
  bool paper_space = false;
  bool has_handle = false;
  std::uint32_t layer = 0;   // into Drawing::layers
  std::uint32_t type = 0;    // into Drawing::types: the type name as written
  std::uint64_t handle = 0;  // group 5, when has_handle
  std::uint32_t insert = 0;  // INSERT: into Drawing::inserts
  double elevation = 0;      // group 38
  double thickness = 0;      // group 39
  Vec3 extrusion{0, 0, 1};   // groups 210, 220, 230

  // LINE start; ARC, CIRCLE and ELLIPSE centre; POLYLINE location; INSERT point.
  Vec3 point;
  Vec3 end;                // LINE end; ELLIPSE major axis (from the centre)
  double radius = 0;       // ARC, CIRCLE; ELLIPSE minor-to-major ratio
  double start = 0;        // ARC degrees, ELLIPSE radians
  double finish = 0;       // ARC degrees, ELLIPSE radians
  std::int64_t flags = 0;  // LWPOLYLINE, POLYLINE group 70
  std::vector<Vertex> vertices;
};

struct Block {
  std::string name;
  Vec3 base;
  std::int64_t flags = 0;              // bit value 4: external reference
  std::optional<std::uint32_t> layer;  // the BLOCK record's own group 8
  bool paper_space = false;            // the BLOCK record's group 67
  std::vector<Entity> entities;
};

struct Drawing {
  std::optional<std::int64_t> insunits;  // $INSUNITS
  // Layer names, each once; entities refer to them by index. Index 0 is "0",
  // the layer of an entity that names none.
  std::vector<std::string> layers{"0"};
  // Entity type names, each once.
  std::vector<std::string> types;
  std::vector<Insert> inserts;
  std::string acadver;           // $ACADVER, empty when absent
  std::vector<Entity> entities;  // the ENTITIES section, in file order
  std::vector<Block> blocks;     // in file order
  // The first definition of each name.
  std::unordered_map<std::string, std::size_t> block_index;

  const Block* find_block(const std::string& name) const;
  const std::string& layer_of(const Entity& e) const { return layers[e.layer]; }
  const std::string& type_of(const Entity& e) const { return types[e.type]; }
};

// Reads the bytes (ASCII or binary DXF). Failures read "Invalid DXF: " and
// what is wrong, with the line or byte offset.
Result<Drawing> read_drawing(std::string_view bytes);

}  // namespace carvolane::dxf
