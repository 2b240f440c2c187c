/*
 * Turns the bytes of a DXF file into a Drawing in one forward pass over its tags. A Parser loads
 * the first tag, then picks a routine by section name; each routine starts on the first tag after
 * the name and stops on ENDSEC without consuming it, so the main loop can check that the section
 * was closed. Layer and type names are interned as they turn up, and entities hold only indices
 * into the drawing's tables. The encoding set by $ACADVER applies to names decoded after it, so
 * file order matters. The first failed read ends the parse and is passed up to the caller.
 */
#include "design/dxf/dxf_drawing.hpp"

#include <charconv>
#include <numbers>

#include "common/excerpt.hpp"
#include "design/dxf/dxf_tags.hpp"
#include "design/dxf/dxf_text.hpp"

namespace carvolane::dxf {

// The result points into `blocks`, so it holds only while the drawing lives and that vector does
// not change. An unknown name gives null, which callers must test.
const Block* Drawing::find_block(const std::string& name) const {
  const auto it = block_index.find(name);
  return it == block_index.end() ? nullptr : &blocks[it->second];
}

namespace {

// Returns a view into the same bytes, so it must not outlive them. A carriage return is removed at
// the end only: "  LINE\r" becomes "LINE".
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The match is exact and case-sensitive. A name not listed becomes `other`, and the entity is
// still kept so that it can be reported by its type.
EntityKind kind_of(std::string_view type) {
  if (type == "LINE") return EntityKind::line;
  if (type == "ARC") return EntityKind::arc;
  if (type == "CIRCLE") return EntityKind::circle;
  if (type == "ELLIPSE") return EntityKind::ellipse;
  if (type == "LWPOLYLINE") return EntityKind::lwpolyline;
  if (type == "POLYLINE") return EntityKind::polyline;
  if (type == "INSERT") return EntityKind::insert;
  if (type == "ATTDEF") return EntityKind::attribute_definition;
  if (type == "ATTRIB") return EntityKind::attribute;
  return EntityKind::other;
}

// Walks the tags with one tag of look-ahead: `tag` is the current one and
// `more` says whether it exists.
class Parser {
 public:
  explicit Parser(std::string_view bytes) : reader_(bytes) {}

  Result<Drawing> run();

 private:
  // Overwrites tag_, so anything needed from the current tag must be read or copied first.
  // Reaching the end is no failure: it only clears more_, which loops test before they look at
  // tag_.
  Status advance() {
    auto r = reader_.next(tag_);
    if (!r.ok()) return r.failure();
    more_ = r.value();
    return ok_status();
  }
  bool at_zero() const { return more_ && tag_.code == 0; }
  // False at the end of the input too, so a loop waiting for a type also has to test more_ or it
  // would not stop.
  bool at(std::string_view type) const { return at_zero() && trimmed(tag_.text) == type; }
  // Passes the text on untrimmed, unlike section and entity type names, which are trimmed before
  // they are compared.
  std::string name() const { return decode_text(tag_.text, encoding_); }

  Status header();
  Status header_variable();
  Status skip_section();
  Status entities(std::vector<Entity>& out, std::string_view stop);
  Status blocks();
  Result<Entity> entity();
  Status group(Entity& e);
  Status vertex(Entity& polyline);

  TagReader reader_;
  Tag tag_;
  bool more_ = false;
  // In force until $ACADVER has been read; names decoded before that are not decoded again.
  TextEncoding encoding_ = TextEncoding::windows1252;
  std::uint32_t intern_layer(std::string name);
  std::uint32_t intern_type(std::string_view type);

  Drawing drawing_;
  // Seeded to match the "0" that Drawing::layers starts with. The two must agree, or the indices
  // handed out would not fit the table.
  std::unordered_map<std::string, std::uint32_t> layer_index_{{"0", 0}};
  std::unordered_map<std::string, std::uint32_t> type_index_;
  std::string section_;
};

// Evaluates the expression once and leaves the enclosing function on failure. The do-while makes
// it a single statement, so it can stand as the body of an unbraced loop.
#define DXF_TRY(expr)                                    \
  do {                                                   \
    if (auto s_ = (expr); !s_.ok()) return s_.failure(); \
  } while (false)

// Assigns only after a successful read, so a target keeps its earlier value when the number is
// malformed.
#define DXF_READ(target, expr)         \
  do {                                 \
    auto r_ = (expr);                  \
    if (!r_.ok()) return r_.failure(); \
    (target) = r_.value();             \
  } while (false)

// The current table size is offered as the index before the name is appended, which keeps index
// and position equal. The first new layer, say "CUT", gets 1 because "0" holds 0; a second "CUT"
// adds nothing and gets 1 again. The appended text comes from the map key, since `name` may have
// been moved from.
std::uint32_t Parser::intern_layer(std::string name) {
  const auto [it, added] =
      layer_index_.try_emplace(std::move(name), static_cast<std::uint32_t>(drawing_.layers.size()));
  if (added) drawing_.layers.push_back(it->first);
  return it->second;
}

// Looks up the raw bytes but stores the decoded text, so decoding happens only when a spelling is
// first met.
std::uint32_t Parser::intern_type(std::string_view type) {
  const auto found = type_index_.find(std::string(type));
  if (found != type_index_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(drawing_.types.size());
  drawing_.types.push_back(decode_text(type, encoding_));  // it may end up in a message
  type_index_.emplace(std::string(type), index);
  return index;
}

// Each turn of the loop consumes at least one tag, which is what brings it to an end. A tag such
// as EOF outside a section is simply stepped over; only the reader running out stops the loop.
Result<Drawing> Parser::run() {
  DXF_TRY(advance());
  while (more_) {
    if (!at("SECTION")) {
      // A header variable outside any section still counts: some writers
      // close the header early and carry on with its variables (a later
      // value wins, as in the header itself). Other stray groups carry
      // nothing we use.
      if (tag_.code == 9) {
        DXF_TRY(header_variable());
      } else {
        DXF_TRY(advance());
      }
      continue;
    }
    // Copied because advance() overwrites tag_, and the failure should point at the SECTION tag
    // rather than at what follows it.
    const Tag opening = tag_;
    DXF_TRY(advance());
    if (!more_ || tag_.code != 2) {
      return reader_.invalid(opening, "SECTION without a name");
    }
    section_ = decode_text(trimmed(tag_.text), encoding_);  // it may end up in a message
    DXF_TRY(advance());
    if (section_ == "HEADER") {
      DXF_TRY(header());
    } else if (section_ == "ENTITIES") {
      DXF_TRY(entities(drawing_.entities, "ENDSEC"));
    } else if (section_ == "BLOCKS") {
      DXF_TRY(blocks());
    } else {
      DXF_TRY(skip_section());
    }
    // The section routines return either on ENDSEC or when the tags run out, so no current tag
    // here means that ENDSEC did not come.
    if (!more_) {
      return fail("Invalid DXF: the file ends inside the " + text::excerpt(section_) + " section");
    }
    DXF_TRY(advance());  // past ENDSEC
  }
  // A member is not moved implicitly on return; without the move the whole drawing would be
  // copied. The parser is spent afterwards.
  return std::move(drawing_);
}

Status Parser::skip_section() {
  while (more_ && !at("ENDSEC")) DXF_TRY(advance());
  return ok_status();
}

Status Parser::header() {
  while (more_ && !at("ENDSEC")) {
    // Steps over groups before the first variable, and over a structure tag that ended a variable
    // but is not ENDSEC.
    if (tag_.code != 9) {
      DXF_TRY(advance());
      continue;
    }
    DXF_TRY(header_variable());
  }
  return ok_status();
}

// At a group 9: the variable's name and its value groups, up to the next
// variable or structure tag.
Status Parser::header_variable() {
  // An owned copy, because the name is compared again after advance() has replaced the tag it came
  // from.
  const std::string variable(trimmed(tag_.text));
  DXF_TRY(advance());
  while (more_ && tag_.code != 9 && tag_.code != 0) {
    if (variable == "$INSUNITS" && tag_.code == 70) {
      std::int64_t units = 0;
      DXF_READ(units, reader_.integer(tag_));
      drawing_.insunits = units;
    } else if (variable == "$ACADVER" && tag_.code == 1) {
      drawing_.acadver = std::string(trimmed(tag_.text));
      // Takes effect at once, so the layer, block and type names read from here on use the new
      // encoding.
      encoding_ = encoding_for_version(drawing_.acadver);
    }
    DXF_TRY(advance());
  }
  return ok_status();
}

Status Parser::blocks() {
  while (more_ && !at("ENDSEC")) {
    if (!at("BLOCK")) {
      DXF_TRY(advance());
      continue;
    }
    Block block;
    DXF_TRY(advance());
    // The block's own groups run up to the first structure tag, which is either its first entity
    // or its end. Groups that are absent leave the defaults, so a block without group 8 has no
    // layer.
    while (more_ && tag_.code != 0) {
      switch (tag_.code) {
        case 2: block.name = name(); break;
        case 8: block.layer = intern_layer(name()); break;
        case 67: {
          std::int64_t flag = 0;
          DXF_READ(flag, reader_.integer(tag_));
          block.paper_space = flag != 0;
          break;
        }
        case 70: DXF_READ(block.flags, reader_.integer(tag_)); break;
        case 10: DXF_READ(block.base.x, reader_.real(tag_)); break;
        case 20: DXF_READ(block.base.y, reader_.real(tag_)); break;
        case 30: DXF_READ(block.base.z, reader_.real(tag_)); break;
        default: break;
      }
      DXF_TRY(advance());
    }
    // Also returns on ENDSEC or at the end of the input, so a block that lacks its ENDBLK is still
    // stored with the entities read so far.
    DXF_TRY(entities(block.entities, "ENDBLK"));
    if (at("ENDBLK")) {
      // ENDBLK carries groups of its own; they are dropped here so that they are not taken for
      // part of the next block.
      DXF_TRY(advance());
      while (more_ && tag_.code != 0) DXF_TRY(advance());
    }
    // Must come before the push: the size is then the position the block will get, and its name
    // has not been moved away yet. A repeated name leaves the index alone, though the later block
    // is still stored.
    drawing_.block_index.try_emplace(block.name, drawing_.blocks.size());
    drawing_.blocks.push_back(std::move(block));
  }
  return ok_status();
}

// Leaves the stop tag current for the caller. ENDSEC stops it as well, so an unclosed block cannot
// run on into the next section.
Status Parser::entities(std::vector<Entity>& out, std::string_view stop) {
  while (more_ && !at(stop) && !at("ENDSEC")) {
    if (tag_.code != 0) {
      DXF_TRY(advance());
      continue;
    }
    const std::string_view type = trimmed(tag_.text);
    if (type == "SEQEND" || type == "VERTEX") {
      // Parts of a POLYLINE or INSERT whose owner is missing: nothing to draw.
      // An ATTRIB, with or without its INSERT, is read as an entity of its
      // own so that its layer and count are known.
      DXF_TRY(advance());
      while (more_ && tag_.code != 0) DXF_TRY(advance());
      continue;
    }
    auto e = entity();
    if (!e.ok()) return e.failure();
    out.push_back(std::move(e).value());
  }
  return ok_status();
}

// Expects the current tag to be the group 0 that names the type, and ends on the next group 0 that
// is not part of this entity.
Result<Entity> Parser::entity() {
  Entity e;
  e.kind = kind_of(trimmed(tag_.text));
  e.type = intern_type(trimmed(tag_.text));
  // An ellipse that gives no end parameter is a full one, so the default has to be a whole turn
  // rather than zero.
  if (e.kind == EntityKind::ellipse) e.finish = 2 * std::numbers::pi;
  if (e.kind == EntityKind::insert) {
    // The index is taken before the table grows. An index is stored rather than a pointer, since
    // later inserts may move the table's contents.
    e.insert = static_cast<std::uint32_t>(drawing_.inserts.size());
    drawing_.inserts.emplace_back();
  }
  DXF_TRY(advance());
  while (more_ && tag_.code != 0) {
    DXF_TRY(group(e));
    DXF_TRY(advance());
  }
  if (e.kind == EntityKind::polyline) {
    // The vertices of a POLYLINE are separate records after it. Each turn steps past the VERTEX
    // tag, and vertex() then reads up to the next group 0.
    while (at("VERTEX")) {
      DXF_TRY(advance());
      DXF_TRY(vertex(e));
    }
  }
  if (e.kind == EntityKind::polyline) {
    // SEQEND is optional: without it, the polyline ends at the first structure tag that is not a
    // VERTEX.
    if (at("SEQEND")) {
      DXF_TRY(advance());
      while (more_ && tag_.code != 0) DXF_TRY(advance());
    }
  }
  return e;
}

// Starts on the first group after the VERTEX tag. Coordinates that are not given stay 0, and a
// vertex is added even when the record is empty.
Status Parser::vertex(Entity& polyline) {
  Vertex v;
  while (more_ && tag_.code != 0) {
    switch (tag_.code) {
      case 10: DXF_READ(v.x, reader_.real(tag_)); break;
      case 20: DXF_READ(v.y, reader_.real(tag_)); break;
      case 30: DXF_READ(v.z, reader_.real(tag_)); break;
      case 42: DXF_READ(v.bulge, reader_.real(tag_)); break;
      default: break;
    }
    DXF_TRY(advance());
  }
  polyline.vertices.push_back(v);
  return ok_status();
}

// Stores the current tag without moving on; the caller advances. Groups shared by all types are
// handled first and return, so the switch on kind sees only the codes whose meaning depends on the
// type.
Status Parser::group(Entity& e) {
  const int code = tag_.code;
  switch (code) {
    case 8: e.layer = intern_layer(name()); return ok_status();
    case 5: {
      // Up to 16 hex digits; anything else is no handle we could name.
      const std::string_view text = trimmed(tag_.text);
      // The whole trimmed text has to parse: "1A3" gives 419, while "1A3G" stops early and a
      // 17-digit value overflows, and both leave the entity without a handle. Neither fails the
      // import.
      std::uint64_t handle = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), handle, 16);
      e.has_handle = !text.empty() && ec == std::errc{} && end == text.data() + text.size();
      e.handle = e.has_handle ? handle : 0;
      return ok_status();
    }
    case 67: {
      std::int64_t flag = 0;
      DXF_READ(flag, reader_.integer(tag_));
      e.paper_space = flag != 0;
      return ok_status();
    }
    case 38: DXF_READ(e.elevation, reader_.real(tag_)); return ok_status();
    case 39: DXF_READ(e.thickness, reader_.real(tag_)); return ok_status();
    case 210: DXF_READ(e.extrusion.x, reader_.real(tag_)); return ok_status();
    case 220: DXF_READ(e.extrusion.y, reader_.real(tag_)); return ok_status();
    case 230: DXF_READ(e.extrusion.z, reader_.real(tag_)); return ok_status();
    default: break;
  }
  // At most one of these is set for a group, and both stay null for a code the type does not use.
  // Such a group is not parsed as a number, so odd content in it cannot fail the file.
  double* real = nullptr;
  std::int64_t* integer = nullptr;
  switch (e.kind) {
    case EntityKind::line:
      real = code == 10   ? &e.point.x
             : code == 20 ? &e.point.y
             : code == 30 ? &e.point.z
             : code == 11 ? &e.end.x
             : code == 21 ? &e.end.y
             : code == 31 ? &e.end.z
                          : nullptr;
      break;
    case EntityKind::arc:
    case EntityKind::circle:
      real = code == 10   ? &e.point.x
             : code == 20 ? &e.point.y
             : code == 30 ? &e.point.z
             : code == 40 ? &e.radius
             : code == 50 ? &e.start
             : code == 51 ? &e.finish
                          : nullptr;
      break;
    case EntityKind::ellipse:
      real = code == 10   ? &e.point.x
             : code == 20 ? &e.point.y
             : code == 30 ? &e.point.z
             : code == 11 ? &e.end.x
             : code == 21 ? &e.end.y
             : code == 31 ? &e.end.z
             : code == 40 ? &e.radius
             : code == 41 ? &e.start
             : code == 42 ? &e.finish
                          : nullptr;
      break;
    case EntityKind::lwpolyline:
      if (code == 70) {
        integer = &e.flags;
      } else if (code == 10) {
        e.vertices.emplace_back();
        real = &e.vertices.back().x;
      } else if (!e.vertices.empty()) {
        real = code == 20 ? &e.vertices.back().y : code == 42 ? &e.vertices.back().bulge : nullptr;
      }
      break;
    case EntityKind::polyline:
      real = code == 10 ? &e.point.x : code == 20 ? &e.point.y : code == 30 ? &e.point.z : nullptr;
      if (code == 70) integer = &e.flags;
      break;
    case EntityKind::insert: {
      // Looked up again for each group instead of being kept in the entity, so growth of the table
      // between entities does no harm.
      Insert& i = drawing_.inserts[e.insert];
      if (code == 2) {
        i.block = name();
        return ok_status();
      }
      real = code == 10   ? &e.point.x
             : code == 20 ? &e.point.y
             : code == 30 ? &e.point.z
             : code == 41 ? &i.x_scale
             : code == 42 ? &i.y_scale
             : code == 50 ? &i.rotation
             : code == 44 ? &i.column_spacing
             : code == 45 ? &i.row_spacing
                          : nullptr;
      // Counts are stored as written, even zero or negative ones; they are brought to at least 1
      // when the insert is placed.
      integer = code == 70 ? &i.columns : code == 71 ? &i.rows : nullptr;
      break;
    }
    case EntityKind::attribute_definition:
    case EntityKind::attribute:
    // The layer, handle and type name are enough to count or report these, so their other groups
    // are dropped.
    case EntityKind::other: break;
  }
  if (real != nullptr) DXF_READ(*real, reader_.real(tag_));
  if (integer != nullptr) DXF_READ(*integer, reader_.integer(tag_));
  return ok_status();
}

}  // namespace

// Each call has its own Parser, so the encoding and the name indices start afresh for each file.
Result<Drawing> read_drawing(std::string_view bytes) { return Parser(bytes).run(); }

}  // namespace carvolane::dxf
