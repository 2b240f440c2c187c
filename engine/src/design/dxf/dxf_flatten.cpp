/*
 * Turns drawing entities into polylines in millimetres, following block inserts down to the
 * geometry they place. flatten_dxf_entities is the way in for each entity: it applies the limits,
 * the layer choice and the skip rules, then hands over to flatten_one, which checks the entity and
 * builds its curve. finish maps that curve, flattens it and appends it to the output, while an
 * insert instead calls flatten_dxf_entities again for each entity of its block with a combined
 * transform. The context is shared by the whole recursion, so visits and points add up over the
 * import. A failure stops everything and travels up with the entity it concerns named in the text.
 */
#include "design/dxf/dxf_flatten.hpp"

#include <2geom/transforms.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_set>

#include "common/excerpt.hpp"
#include "design/dxf/dxf_curves.hpp"

namespace carvolane::dxf {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180;

#define DXF_TRY(expr)                                    \
  do {                                                   \
    if (auto s_ = (expr); !s_.ok()) return s_.failure(); \
  } while (false)

// Declares two names in the enclosing scope, so it needs braces around a case that uses it and
// cannot be the body of an unbraced if.
#define DXF_LET(name, expr)                                \
  auto name##_result = (expr);                             \
  if (!name##_result.ok()) return name##_result.failure(); \
  const auto name = name##_result.value()  // NOLINT(bugprone-macro-parentheses): a declared name, not a value

// What a refusal says of the entity it refuses: its type as written, its
// layer and its handle, so the user can find it in the drawing.
std::string entity_named(const FlattenContext& c, const Entity& e, const std::string& layer) {
  std::string out = text::excerpt(c.drawing.type_of(e)) + " on layer '" + text::excerpt(layer) + "'";
  if (e.has_handle) {
    // A 64-bit handle has at most 16 hex digits, so these 20 bytes hold it and the terminator.
    char hex[20];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(e.handle));
    out += std::string(" (handle ") + hex + ")";
  }
  return out;
}

// fmod keeps the sign of its argument, so a negative remainder is moved up by one turn. An arc
// from 350 to 10 degrees has a difference of -340, which becomes a sweep of 20. A difference of
// exactly one turn becomes 0.
double positive_angle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0) r += kTwoPi;
  return r;
}

// Steps 1 to 7 of a built path: map, bound, split at extrema, flatten,
// close, drop repeated points, keep.
Status finish(FlattenContext& c, const CurvePath& local, const Geom::Affine& to_mm, bool closed) {
  const CurvePath mapped = map_path(local, to_mm);
  for (const PathElement& e : mapped) {
    if (e.kind == PathElement::Kind::close) continue;
    const bool cubic = e.kind == PathElement::Kind::cubic;
    // A cubic lies within the hull of its end and control points, so bounding those bounds the
    // whole curve. For other elements the end point stands in for the missing controls. Finiteness
    // is tested first because a NaN would pass the size comparison.
    for (const Geom::Point& p : {e.p, cubic ? e.c1 : e.p, cubic ? e.c2 : e.p}) {
      if (!std::isfinite(p[Geom::X]) || !std::isfinite(p[Geom::Y]) || std::fabs(p[Geom::X]) > kCoordinateLimit ||
          std::fabs(p[Geom::Y]) > kCoordinateLimit) {
        return fail("Invalid or oversized transformed DXF geometry");
      }
    }
  }
  // Splitting first makes the outermost points of a curve into vertices, so that chords do not cut
  // them off and shrink the extent. c.points passes in the number of points already kept by
  // earlier paths.
  Flattened flat = flatten_dxf_path(split_at_extrema(mapped), c.points);
  if (flat.overflow) return fail("DXF geometry exceeds coordinate or point limits");
  std::vector<Point2D>& pts = flat.points;
  // Compared exactly, so a path that already returns to its first point does not get that point
  // twice.
  if (closed && !pts.empty() && (pts.back().x != pts.front().x || pts.back().y != pts.front().y)) {
    pts.push_back(pts.front());
  }
  // Removes neighbouring repeats only, so a closed path keeps its last point equal to its first:
  // A, A, B, A becomes A, B, A.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  // Distinct drawing points that round to one point in millimetres: as
  // little to cut as a zero-length entity, and passed over the same way.
  if (pts.size() < 2) return ok_status();
  // Counts kept points only, and has to read the size before the vector is moved into the output.
  c.points += pts.size();
  c.output.push_back(SvgPath{std::move(pts), closed});
  return ok_status();
}

// The insert's own checks; the refusals of its block's entities come from
// those entities.
Status place_insert(FlattenContext& c, const Entity& entity, const Geom::Affine& parent, std::uint32_t layer, int depth,
                    bool& own_failure) {
  // Stays true while the insert itself is being checked and turns false before its children are
  // visited. insert() uses it to decide whether the failure still needs a name.
  own_failure = true;
  const Insert& e = c.drawing.inserts[entity.insert];
  const Block* block = c.drawing.find_block(e.block);
  if (block == nullptr) return fail("Missing DXF block " + text::excerpt(e.block));
  if ((block->flags & 4) != 0) return fail("External DXF block references are unsupported");
  DXF_LET(at, check_dxf_elevation(entity.point));
  DXF_LET(base, check_dxf_elevation(block->base));
  for (double v : {e.x_scale, e.y_scale, e.rotation, e.column_spacing, e.row_spacing}) {
    if (!std::isfinite(v)) return fail("Invalid DXF block transform");
  }
  // A zero scale would flatten the block to a line or a point. Negative scales pass and mirror it.
  if (e.x_scale == 0 || e.y_scale == 0) return fail("Invalid DXF block transform");
  DXF_LET(plane, check_dxf_extrusion(entity.extrusion));
  // A count of 0, 1 or less means a single copy, not an empty array.
  const std::int64_t rows = e.rows < 2 ? 1 : e.rows;
  const std::int64_t columns = e.columns < 2 ? 1 : e.columns;
  // Each count is tested alone before the product, so the multiplication cannot overflow. 100 by
  // 100 just passes; 101 by 100 is refused.
  if (rows > kMaxArrayCells || columns > kMaxArrayCells || rows * columns > kMaxArrayCells) {
    return fail("DXF block array exceeds import limit");
  }
  own_failure = false;
  // Geom composes left to right: the leftmost map applies first.
  const Geom::Affine placed = Geom::Rotate(e.rotation * kDegree) * Geom::Translate(at) * plane * parent;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t col = 0; col < columns; ++col) {
      // A point is moved so that the block's base is the origin, scaled, shifted to its array
      // cell, then rotated and placed. The shift follows the scale, so the spacing is not scaled,
      // but precedes the rotation, so the grid turns with the insert. With base (1,0), scale 2,
      // column 1 at spacing 10 and 90 degrees, (3,0) goes to (2,0), (4,0), (14,0) and then (0,14),
      // before the insertion point is added.
      const Geom::Affine cell =
          Geom::Translate(-base) * Geom::Scale(e.x_scale, e.y_scale) *
          Geom::Translate(static_cast<double>(col) * e.column_spacing, static_cast<double>(r) * e.row_spacing) * placed;
      for (const Entity& child : block->entities) {
        // The insert's resolved layer is passed down for children on layer "0". Each cell visits
        // the whole block again: three plain entities in a 10 by 10 array cost 300 visits.
        DXF_TRY(flatten_dxf_entities(c, child, cell, layer, depth + 1));
      }
    }
  }
  return ok_status();
}

Status insert(FlattenContext& c, const Entity& entity, const Geom::Affine& parent, std::uint32_t layer, int depth) {
  bool own = false;
  Status s = place_insert(c, entity, parent, layer, depth, own);
  // A child's failure already names the child, so it is passed on unchanged; adding the insert as
  // well would blur which entity is at fault.
  if (s.ok() || !own) return s;
  return fail(s.error() + ": " + entity_named(c, entity, c.drawing.layers[layer]));
}

// Z is checked only on request: POLYLINE vertices carry one, while the parser reads none for
// LWPOLYLINE.
Status finite_vertices(const std::vector<Vertex>& vertices, bool check_z) {
  for (const Vertex& v : vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || (check_z && !(std::isfinite(v.z) && std::fabs(v.z) <= 1e-9))) {
      return fail("Only finite XY-plane DXF geometry at Z=0 is supported");
    }
  }
  return ok_status();
}

}  // namespace

// Gives one flag per layer, in the order of Drawing::layers. A wanted name that the drawing lacks
// has no effect here.
std::vector<char> select_layers(const Drawing& drawing, const std::vector<std::string>& names) {
  const std::unordered_set<std::string> wanted(names.begin(), names.end());
  std::vector<char> selected(drawing.layers.size(), 0);
  for (std::size_t i = 0; i < drawing.layers.size(); ++i) {
    selected[i] = wanted.count(drawing.layers[i]) != 0 ? 1 : 0;
  }
  return selected;
}

// Shared by the inspection and the import, so what is reported as skipped matches what is left
// out.
std::optional<DxfSkipped> skipped_dxf_entity(const Entity& e) {
  // Exact comparison with no tolerance. A NaN equals nothing, so an entity with one is not passed
  // over here and goes on to the later checks.
  const auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  switch (e.kind) {
    case EntityKind::line:
      if (same(e.point, e.end)) return DxfSkipped::zeroLengthLine;
      break;
    case EntityKind::arc:
      // The sweep as the arc itself takes it: an end angle equal to the
      // start angle is no full circle.
      if (e.radius <= 0 || positive_angle((e.finish - e.start) * kDegree) < 1e-12) {
        return DxfSkipped::zeroLengthArc;
      }
      break;
    case EntityKind::circle:
      // A negative radius draws nothing either; refusing the whole drawing
      // for it would lose every good entity beside it.
      if (e.radius <= 0) return DxfSkipped::zeroLengthCircle;
      break;
    case EntityKind::ellipse:
      if (same(e.end, Vec3{0, 0, 0})) return DxfSkipped::zeroLengthEllipse;
      break;
    case EntityKind::lwpolyline:
    case EntityKind::polyline: {
      const auto& v = e.vertices;
      // True for an empty list as well, so a polyline without vertices is skipped; the lambda does
      // not run then, and front() is not called on an empty vector.
      const bool one_point = std::all_of(v.begin(), v.end(), [&](const Vertex& p) {
        return p.x == v.front().x && p.y == v.front().y && p.z == v.front().z;
      });
      if (one_point) return DxfSkipped::zeroLengthPolyline;
      break;
    }
    case EntityKind::attribute_definition: return DxfSkipped::attributeDefinition;
    case EntityKind::attribute: return DxfSkipped::attribute;
    case EntityKind::insert:
    case EntityKind::other: break;
  }
  return std::nullopt;
}

namespace {

// Expects an entity that passed the filters of flatten_dxf_entities. The path is built in the
// entity's own plane and `local` takes it from there to the parent's coordinates, so the path must
// not be mapped before finish does it.
Status flatten_one(FlattenContext& c, const Entity& e, const Geom::Affine& parent, std::uint32_t layer_index,
                   int depth) {
  const std::string& layer = c.drawing.layers[layer_index];
  // Tested ahead of the type, so it applies to inserts and unsupported entities too.
  if (!std::isfinite(e.elevation) || std::fabs(e.elevation) > 1e-9) {
    return fail("Nonzero elevation on DXF layer " + text::excerpt(layer));
  }

  CurvePath path;
  Geom::Affine local = Geom::Affine::identity();
  bool closed = false;
  switch (e.kind) {
    // DXF gives the ends of a LINE in world coordinates, so the extrusion is not consulted and
    // `local` stays the identity.
    case EntityKind::line: {
      if (e.thickness != 0) return fail("3D LINE thickness is unsupported");
      DXF_LET(a, check_dxf_elevation(e.point));
      DXF_LET(b, check_dxf_elevation(e.end));
      path.push_back({PathElement::Kind::move, {}, {}, a});
      path.push_back({PathElement::Kind::line, {}, {}, b});
      break;
    }
    case EntityKind::arc: {
      if (e.thickness != 0) return fail("3D ARC thickness is unsupported");
      // Centre and angles are given in the plane set by the extrusion, so that plane has to be
      // applied before the parent transform.
      DXF_LET(plane, check_dxf_extrusion(e.extrusion));
      local = plane;
      // A zero sweep was passed over as a zero-length arc.
      const double sweep = positive_angle((e.finish - e.start) * kDegree);
      DXF_LET(centre, check_dxf_elevation(e.point));
      DXF_TRY(dxf_arc_points(path, centre[Geom::X], centre[Geom::Y], e.radius, e.radius, e.start * kDegree, sweep, 0,
                             local * parent));
      break;
    }
    case EntityKind::circle: {
      if (e.thickness != 0) return fail("3D CIRCLE thickness is unsupported");
      DXF_LET(plane, check_dxf_extrusion(e.extrusion));
      local = plane;
      DXF_LET(centre, check_dxf_elevation(e.point));
      DXF_TRY(dxf_arc_points(path, centre[Geom::X], centre[Geom::Y], e.radius, e.radius, 0, kTwoPi, 0, local * parent));
      closed = true;
      break;
    }
    case EntityKind::ellipse: {
      DXF_LET(plane, check_dxf_extrusion(e.extrusion));
      // DXF gives the centre and axis of an ELLIPSE in world coordinates, so the plane is not
      // applied to them. It only tells the direction of turning: when mirrored, a quarter from 0
      // to pi/2 runs from 0 to -pi/2 instead.
      const double mirror = plane[0] < 0 ? -1.0 : 1.0;
      DXF_LET(axis, check_dxf_elevation(e.end));
      DXF_LET(centre, check_dxf_elevation(e.point));
      double sweep = positive_angle(e.finish - e.start);
      // A zero sweep means a full ellipse here, the opposite of an arc. The usual 0 to 2 pi folds
      // to 0, and so does the parser's default end.
      closed = !(sweep >= 1e-9);
      if (closed) sweep = kTwoPi;
      // The axis vector gives both size and direction. For (3,4) with ratio 0.5 the major radius
      // is 5, the minor 2.5, and the rotation atan2(4,3).
      const double major = Geom::L2(axis);
      DXF_TRY(dxf_arc_points(path, centre[Geom::X], centre[Geom::Y], major, e.radius * major, mirror * e.start,
                             mirror * sweep, std::atan2(axis[Geom::Y], axis[Geom::X]), parent));
      break;
    }
    case EntityKind::lwpolyline: {
      if (e.thickness != 0) return fail("3D polyline thickness is unsupported");
      DXF_LET(plane, check_dxf_extrusion(e.extrusion));
      local = plane;
      DXF_TRY(finite_vertices(e.vertices, false));
      closed = (e.flags & 1) != 0;
      DXF_LET(built, dxf_polyline_points(e.vertices, closed, local * parent));
      path = built;
      break;
    }
    case EntityKind::polyline: {
      // The mask covers the fitted, 3D and mesh forms. Flags of 129 pass and mean closed through
      // bit 1, while 9 is refused because of bit 8.
      if ((e.flags & (2 | 4 | 8 | 16 | 64)) != 0 || e.thickness != 0) {
        return fail("3D, mesh, or fitted DXF polylines are unsupported; export 2D polylines");
      }
      // Only the verdict is used; the location is not added to the vertices.
      DXF_TRY(check_dxf_elevation(e.point));
      DXF_LET(plane, check_dxf_extrusion(e.extrusion));
      local = plane;
      DXF_TRY(finite_vertices(e.vertices, true));
      closed = (e.flags & 1) != 0;
      DXF_LET(built, dxf_polyline_points(e.vertices, closed, local * parent));
      path = built;
      break;
    }
    // Returns directly, since the block's entities each go through finish on their own and the
    // insert has no path.
    case EntityKind::insert: return insert(c, e, parent, layer_index, depth);
    case EntityKind::attribute_definition:
    case EntityKind::attribute: return ok_status();  // skipped before; never reached
    case EntityKind::other:
      return fail("Unsupported DXF entity " + entity_named(c, e, layer) +
                  ". Export selected geometry as 2D lines, arcs, circles, ellipses or polylines "
                  "(text, dimensions, hatches, splines and solids are not supported).");
  }
  return finish(c, path, local * parent, closed);
}

}  // namespace

Status flatten_dxf_entities(FlattenContext& c, const Entity& e, const Geom::Affine& parent, std::int64_t inherited,
                            int depth) {
  // Counted before any filter, so entities that are then ignored use up the limit too. The depth
  // test is also what ends a block that inserts itself, directly or through others: depth 16 is
  // accepted and 17 fails.
  c.visits += 1;
  if (depth > kMaxNesting || c.visits > kMaxEntityVisits) {
    return fail("DXF block nesting or entity limit exceeded");
  }
  // For an insert this drops its whole block, as the children are not visited.
  if (e.paper_space) return ok_status();
  // Layer 0 is index 0 (Drawing::layers).
  const std::uint32_t layer = (e.layer == 0 && inherited >= 0) ? static_cast<std::uint32_t>(inherited) : e.layer;
  // Inserts pass whatever their layer, because their block may hold entities on selected ones.
  // With an insert on layer 3, a child on layer "0" counts as 3 and a child on layer 5 stays on 5.
  // Anything else on an unselected layer leaves here, before it could cause a refusal.
  if (e.kind != EntityKind::insert && !c.selected[layer]) return ok_status();
  // Nothing to cut whatever else the entity says: no refusal for it.
  if (skipped_dxf_entity(e)) return ok_status();
  Status s = flatten_one(c, e, parent, layer, depth);
  // An insert names itself in its own refusals (the ones of its block's
  // entities name those); an unsupported entity's sentence names it already.
  if (s.ok() || e.kind == EntityKind::insert || e.kind == EntityKind::other) return s;
  return fail(s.error() + ": " + entity_named(c, e, c.drawing.layers[layer]));
}

}  // namespace carvolane::dxf
