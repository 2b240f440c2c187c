#pragma once

// The design that travels into the engine and the toolpaths that come out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/enum_info.hpp"
#include "types/settings.hpp"

namespace carvolane {

struct Point2D {
  double x = 0;
  double y = 0;
  bool operator==(const Point2D&) const = default;
};

// One path of the design; a closed path's last point joins its first.
struct SvgPath {
  std::vector<Point2D> points;
  bool closed = false;
  bool operator==(const SvgPath&) const = default;
};

// A design: its paths (an index into `paths` is a design path index) and the
// size of the document it came from.
struct SvgGeometry {
  std::vector<SvgPath> paths;
  double width = 0;
  double height = 0;
  bool operator==(const SvgGeometry&) const = default;
};

// Entities an import passes over because they carry nothing to cut.
enum class DxfSkipped : std::int32_t {
  zeroLengthLine,
  zeroLengthArc,        // zero sweep, zero or negative radius
  zeroLengthCircle,     // zero or negative radius
  zeroLengthEllipse,    // zero major axis
  zeroLengthPolyline,   // every vertex at one point
  attributeDefinition,  // ATTDEF
  attribute,            // ATTRIB
};
CARVOLANE_ENUM_INFO(DxfSkipped, 7);

// How many entities of one kind on one layer (as written) are passed over.
struct DxfSkipCount {
  std::string layer;
  DxfSkipped what = DxfSkipped::zeroLengthLine;
  std::uint32_t count = 0;
  bool operator==(const DxfSkipCount&) const = default;
};

// How many entities of one type (as written: "SPLINE", "HATCH") on one layer
// the import refuses: a layer holding any cannot be imported as it is.
struct DxfRefusedCount {
  std::string layer;
  std::string type;
  std::uint32_t count = 0;
  bool operator==(const DxfRefusedCount&) const = default;
};

// What a DXF file declares before it is imported.
struct DxfInfo {
  std::optional<double> unitScale;  // mm per drawing unit; absent when unknown
  std::vector<std::string> layers;
  // By layer (bytes ascending), then by kind; kinds with no entity are left out.
  std::vector<DxfSkipCount> skipped;
  // Model space holds no entity an import reads, whatever the layers: a file
  // of tables and block records alone has nothing to cut on any of them.
  bool modelSpaceEmpty = false;
  // By layer, then by type (bytes ascending): the model space's entities of
  // a type the import does not read.
  std::vector<DxfRefusedCount> refused;
  bool operator==(const DxfInfo&) const = default;
};

enum class MoveKind : std::uint8_t { rapid = 0, linear = 1 };

// One motion. A rapid is a traverse at safe Z to (x, y): its z, feed and flags
// mean nothing and are kept at 0 / false. A linear move goes straight from the
// previous end point to (x, y, z) at `feed`. isTab wins over isLead.
struct Move {
  MoveKind kind = MoveKind::rapid;
  bool isTab = false;
  bool isLead = false;
  double x = 0;
  double y = 0;
  double z = 0;
  double feed = 0;  // mm/min

  static Move rapid(double x, double y) { return Move{MoveKind::rapid, false, false, x, y, 0, 0}; }
  static Move linear(double x, double y, double z, double feed, bool isTab = false, bool isLead = false) {
    return Move{MoveKind::linear, isTab, isLead, x, y, z, feed};
  }
  bool is_rapid() const { return kind == MoveKind::rapid; }
  bool operator==(const Move&) const = default;
};

struct Toolpath {
  std::vector<Move> moves;
  bool operator==(const Toolpath&) const = default;
};

// A place where the job cuts other than its settings ask (a lead left out, a
// region the tool does not fit), told so that the user can look there before
// cutting: the sentence and the box on the stock (mm) the view highlights.
struct JobNote {
  std::string message;
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  bool operator==(const JobNote&) const = default;
};

struct RoutedToolpath {
  Toolpath toolpath;
  double rapidLength = 0;                 // mm, XY length of the rapids
  double baselineRapidLength = 0;         // mm, of the reference ordering
  std::vector<std::uint32_t> curveOrder;  // design path indices in cutting order
  // Travels last and only when there is one, so that a toolpath without notes
  // keeps its bytes and a reply that ends before them reads as no notes.
  std::vector<JobNote> notes;
  bool operator==(const RoutedToolpath&) const = default;
};

// A routing request for one generation call.
struct PathRouting {
  PathOrderMode mode = PathOrderMode::shortestTravel;
  std::vector<std::uint32_t> curveOrder;
  std::optional<std::uint32_t> firstCurve;
  bool operator==(const PathRouting&) const = default;
};

inline PathRouting path_routing_default() { return PathRouting{}; }

// Total XY length of the rapids, measured from (0, 0); every move, rapid or
// not, moves the measuring point.
double rapid_travel_length(const std::vector<Move>& moves);

// The moves as a routed toolpath without curve order, baseline = rapid length.
RoutedToolpath routed_toolpath_from_moves(std::vector<Move> moves);

}  // namespace carvolane
