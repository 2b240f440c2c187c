#pragma once

// The wire encoding of every value type of the call interface, both ways.
// Records are listed member by member in wire order; the rules for reading and
// writing them are in codec_core.hpp.
//
//   decode<T>(reader) / encode(writer, value)   one value at the cursor
//   decode_exact<T>(bytes)                      one value filling the buffer
//   encode_to_bytes(value)                      one value into a new buffer
//
// Reading throws WireError with the panic text on a malformed buffer.

#include <cstdint>
#include <tuple>

#include "types/types.hpp"
#include "wire/codec_core.hpp"

namespace carvolane::wire {

#define CARVOLANE_WIRE_RECORD(Type, ...)                          \
  template <>                                                     \
  struct RecordFields<Type> {                                     \
    using R = Type;                                               \
    static constexpr auto members = std::make_tuple(__VA_ARGS__); \
  }

// ---- Job settings ----
// The material stands inline inside the settings: as a record of its fields it
// takes exactly those bytes.
CARVOLANE_WIRE_RECORD(Material, &R::name, &R::width, &R::height, &R::thickness, &R::safeZ);
CARVOLANE_WIRE_RECORD(Tool, &R::name, &R::toolType, &R::diameter, &R::stepover, &R::feedRate, &R::plungeRate, &R::angle,
                      &R::flatDiameter, &R::cornerRadius, &R::fluteLength, &R::shaftDiameter, &R::maxCutDiameter,
                      &R::spindleSpeed, &R::spindleDelay, &R::spindleReverse);
CARVOLANE_WIRE_RECORD(GeneratorSettings, &R::tool, &R::material, &R::engraveDepth, &R::maxDepthPerPass,
                      &R::depthPassOrder, &R::scaleFactor, &R::originCenter, &R::profileType, &R::useTabs, &R::tabWidth,
                      &R::tabHeight, &R::tabCount, &R::useLeadIn, &R::leadInLength, &R::finishPass,
                      &R::finishStockAllowance, &R::finishFloorAllowance, &R::finishFeedRate, &R::finishSpringPasses,
                      &R::pocketStepover, &R::pocketStrategy, &R::pocketDirection, &R::pocketEntry,
                      &R::pocketStockAllowance, &R::pocketFloorAllowance, &R::pocketFinishPass, &R::pocketClimbMilling,
                      &R::pocketRasterAngle, &R::pocketRasterBidirectional, &R::pocketPreviousToolDiameter,
                      &R::inlayClearance, &R::coolant, &R::postProcessor, &R::selectedPocketIndices);
CARVOLANE_WIRE_RECORD(GeometrySettings, &R::scaleFactor, &R::originCenter, &R::materialWidth, &R::materialHeight,
                      &R::isInlayPlug);

// ---- Design and toolpath ----
CARVOLANE_WIRE_RECORD(Point2D, &R::x, &R::y);
CARVOLANE_WIRE_RECORD(SvgPath, &R::points, &R::closed);
CARVOLANE_WIRE_RECORD(SvgGeometry, &R::paths, &R::width, &R::height);
CARVOLANE_WIRE_RECORD(DxfSkipCount, &R::layer, &R::what, &R::count);
CARVOLANE_WIRE_RECORD(DxfRefusedCount, &R::layer, &R::type, &R::count);
CARVOLANE_WIRE_RECORD(DxfInfo, &R::unitScale, &R::layers, &R::skipped, &R::modelSpaceEmpty, &R::refused);
CARVOLANE_WIRE_RECORD(Toolpath, &R::moves);
CARVOLANE_WIRE_RECORD(JobNote, &R::message, &R::minX, &R::minY, &R::maxX, &R::maxY);

// A routed toolpath is always a whole reply, so its notes can be a trailing
// field: written only when there are any, read only when bytes are left. A
// reply from an engine that writes none, and every reply without notes, keeps
// the four fields' layout.
template <>
struct Codec<RoutedToolpath> {
  static constexpr std::size_t min_size = Codec<Toolpath>::min_size + 8 + 8 + 4;
  static constexpr bool fixed = false;
  static std::size_t size(const RoutedToolpath& v) {
    std::size_t total =
        Codec<Toolpath>::size(v.toolpath) + 8 + 8 + Codec<std::vector<std::uint32_t>>::size(v.curveOrder);
    if (!v.notes.empty()) total += Codec<std::vector<JobNote>>::size(v.notes);
    return total;
  }
  static RoutedToolpath read(WireReader& r) {
    RoutedToolpath v;
    v.toolpath = Codec<Toolpath>::read(r);
    v.rapidLength = r.read_f64();
    v.baselineRapidLength = r.read_f64();
    v.curveOrder = Codec<std::vector<std::uint32_t>>::read(r);
    if (r.remaining() > 0) {
      v.notes = Codec<std::vector<JobNote>>::read(r);
      // The field is written only with a note in it: an empty one would read
      // back as a reply that encodes to other bytes.
      if (v.notes.empty()) throw WireError("a routed toolpath's notes field is present but empty");
    }
    return v;
  }
  template <class W>
  static void write(W& w, const RoutedToolpath& v) {
    Codec<Toolpath>::write(w, v.toolpath);
    w.write_f64(v.rapidLength);
    w.write_f64(v.baselineRapidLength);
    Codec<std::vector<std::uint32_t>>::write(w, v.curveOrder);
    if (!v.notes.empty()) Codec<std::vector<JobNote>>::write(w, v.notes);
  }
};
CARVOLANE_WIRE_RECORD(PathRouting, &R::mode, &R::curveOrder, &R::firstCurve);

// The one tagged union: tag 0 carries only the rapid's end point, tag 1 the
// linear move's fields; a rapid's z, feed and flags never travel.
template <>
struct Codec<Move> {
  static constexpr std::size_t min_size = 4 + 16;
  static constexpr bool fixed = false;
  static std::size_t size(const Move& m) { return m.is_rapid() ? min_size : 4 + 32 + 2; }
  static Move read(WireReader& r) {
    const std::int32_t tag = r.read_i32();
    if (tag == 0) {
      const double x = r.read_f64();
      const double y = r.read_f64();
      return Move::rapid(x, y);
    }
    if (tag == 1) {
      Move m;
      m.kind = MoveKind::linear;
      m.x = r.read_f64();
      m.y = r.read_f64();
      m.z = r.read_f64();
      m.feed = r.read_f64();
      m.isTab = r.read_bool();
      m.isLead = r.read_bool();
      return m;
    }
    throw WireError(kBadMoveTagText);
  }
  template <class W>
  static void write(W& w, const Move& m) {
    if (m.is_rapid()) {
      w.write_i32(0);
      w.write_f64(m.x);
      w.write_f64(m.y);
      return;
    }
    w.write_i32(1);
    w.write_f64(m.x);
    w.write_f64(m.y);
    w.write_f64(m.z);
    w.write_f64(m.feed);
    w.write_bool(m.isTab);
    w.write_bool(m.isLead);
  }
};

// ---- Program import ----
CARVOLANE_WIRE_RECORD(ProgramPoint, &R::x, &R::y, &R::z);
CARVOLANE_WIRE_RECORD(ProgramMotion, &R::from, &R::to, &R::kind, &R::feedRate, &R::spindleSpeed, &R::coolantOn,
                      &R::duration, &R::line);
CARVOLANE_WIRE_RECORD(ProgramDiagnostic, &R::line, &R::message, &R::isError);
CARVOLANE_WIRE_RECORD(ImportedProgram, &R::motions, &R::diagnostics, &R::valid, &R::totalDuration, &R::minExtent,
                      &R::maxExtent);
CARVOLANE_WIRE_RECORD(ProgramSetup, &R::stockWidth, &R::stockHeight, &R::stockThickness, &R::stockOrigin, &R::safeZ,
                      &R::tool);

// ---- Preflight report ----
CARVOLANE_WIRE_RECORD(ParamChange, &R::slot, &R::param, &R::currentValue, &R::suggestedValue, &R::minimum, &R::maximum,
                      &R::minimumExclusive, &R::isPhysicalDimension);
CARVOLANE_WIRE_RECORD(Remedy, &R::label, &R::changes);
CARVOLANE_WIRE_RECORD(SetupIssue, &R::code, &R::severity, &R::message, &R::remedies);
CARVOLANE_WIRE_RECORD(PreflightReport, &R::issues);

// ---- Relief ----
CARVOLANE_WIRE_RECORD(ReliefOperation, &R::name, &R::toolpath, &R::settings, &R::gcode);
CARVOLANE_WIRE_RECORD(ReliefPreview, &R::columns, &R::rows, &R::heights);
CARVOLANE_WIRE_RECORD(ReliefReach, &R::columns, &R::rows, &R::stockLeft, &R::maximumStockLeft, &R::sampleSpacing,
                      &R::stockLeftThreshold, &R::tool);
CARVOLANE_WIRE_RECORD(ReliefRecommendation, &R::roughingStepover, &R::roughingPassDepth, &R::finishingStepover,
                      &R::finishingPassDepth, &R::finishingAllowance, &R::scallopEstimate);
CARVOLANE_WIRE_RECORD(ReliefControlChoice, &R::value, &R::label);
CARVOLANE_WIRE_RECORD(ReliefControl, &R::key, &R::label, &R::target, &R::min, &R::max, &R::step, &R::defaultValue,
                      &R::integer, &R::unit, &R::choices);
CARVOLANE_WIRE_RECORD(ReliefTextureSchema, &R::texture, &R::controls);

// ---- Simulation ----
CARVOLANE_WIRE_RECORD(SimulationScene, &R::stockWidth, &R::stockHeight, &R::stockThickness, &R::safeZ, &R::toolDiameter,
                      &R::toolName, &R::tilesAcross, &R::tilesDown, &R::tileResolution);
CARVOLANE_WIRE_RECORD(TileUpdate, &R::tileIndex, &R::width, &R::height, &R::heights);
CARVOLANE_WIRE_RECORD(FrameData, &R::toolX, &R::toolY, &R::toolZ, &R::spindleSpeed, &R::feed, &R::spindleOn, &R::time,
                      &R::moveIndex, &R::removedVolume, &R::maxCutDepth, &R::tiles);
CARVOLANE_WIRE_RECORD(TimingStats, &R::last, &R::mean, &R::max);
CARVOLANE_WIRE_RECORD(CounterStats, &R::last, &R::mean, &R::max);
CARVOLANE_WIRE_RECORD(SimulationStats, &R::stepTime, &R::restoreTime, &R::tilesPerFrame, &R::tileIndices);
CARVOLANE_WIRE_RECORD(SimulationUpdate, &R::frame, &R::stats);
CARVOLANE_WIRE_RECORD(DetailPatch, &R::originX, &R::originY, &R::texelSize, &R::columns, &R::rows, &R::moveIndex,
                      &R::heights);

// ---- Geometry diagnostics ----
CARVOLANE_WIRE_RECORD(Contour, &R::points);
CARVOLANE_WIRE_RECORD(DiagnosticRegion, &R::outline, &R::holes);
CARVOLANE_WIRE_RECORD(DiagnosticEdge, &R::from, &R::to);
CARVOLANE_WIRE_RECORD(DiagnosticNode, &R::position, &R::kind, &R::distanceToBoundary, &R::depth, &R::depthCap,
                      &R::limitingFactor);
CARVOLANE_WIRE_RECORD(KernelStats, &R::rawVertexCount, &R::cleanVertexCount, &R::regionCount, &R::holeCount,
                      &R::bvhNodeCount, &R::buildTimeMs, &R::cacheKey);
CARVOLANE_WIRE_RECORD(GeometryDiagnostics, &R::cleanContours, &R::regions, &R::nodes, &R::skeletonEdges,
                      &R::operationContours, &R::triangulationEdges, &R::boundingBoxes, &R::offsetLoops,
                      &R::kernelStats);

// ---- Session handles ----
// In a result a handle carries a size hint for the application's memory
// accounting; in an argument it is the bare id.
inline constexpr std::int32_t kSimulationSessionSizeHint = 576;
inline constexpr std::int32_t kImportedSimulationSizeHint = 672;

struct HandleReply {
  std::uint64_t id = 0;
  std::int32_t sizeHint = 0;
  bool operator==(const HandleReply&) const = default;
};
CARVOLANE_WIRE_RECORD(HandleReply, &R::id, &R::sizeHint);

#undef CARVOLANE_WIRE_RECORD

inline std::uint64_t decode_handle_argument(WireReader& r) { return r.read_u64(); }
inline void encode_handle_argument(WireWriter& w, std::uint64_t id) { w.write_u64(id); }

// ---- The codecs that the call interface names ----
inline Tool decode_tool(WireReader& r) { return decode<Tool>(r); }
inline void encode_tool(WireWriter& w, const Tool& v) { encode(w, v); }
inline GeneratorSettings decode_generator_settings(WireReader& r) { return decode<GeneratorSettings>(r); }
inline void encode_generator_settings(WireWriter& w, const GeneratorSettings& v) { encode(w, v); }
inline Move decode_move(WireReader& r) { return decode<Move>(r); }
inline void encode_move(WireWriter& w, const Move& v) { encode(w, v); }

}  // namespace carvolane::wire
