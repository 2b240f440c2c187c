/*
 * Turns a frame, an opened program or plain progress into the tool readout for one viewport build.
 * resolve() first settles a move index within range, then picks a path: an opened program with its
 * setup, a frame over generated moves, or the move list alone. The first two can also set the
 * stock-coordinate override, while the last leaves it empty.
 */
#include "widgets/preview/viewport_tool_state.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::app {

ViewportToolState ViewportToolState::resolve(const FrameData* frame, const ImportedProgram* program,
                                             const ProgramSetup* setup, const Material& material,
                                             const std::vector<Move>& moves, const GeneratorSettings& settings,
                                             double progress) {
  const std::size_t n = program ? program->motions.size() : moves.size();
  std::int64_t index = 0;
  if (n > 0) {
    const auto last = static_cast<std::int64_t>(n - 1);
    if (frame) {
      index = frame->moveIndex;
    } else {
      // A NaN or infinite progress (a broken clock) must not become an
      // undefined integer conversion.
      const double wanted =
          std::round(std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0) * static_cast<double>(last));
      // With 5 moves the last index is 4, so a progress of 0.6 gives 2.4 and rounds to move 2.
      index = static_cast<std::int64_t>(wanted);
    }
    // A frame's index may lie past the end of the list; it is pulled back to the last entry here.
    index = std::clamp<std::int64_t>(index, 0, last);
  }
  if (program && setup) return resolveImported(frame, material, program->motions, setup->stockOrigin, index);
  if (frame) return resolveFromFrame(*frame, material, moves, settings, index);

  ViewportToolState s;
  s.moveIndex = index;
  if (moves.empty()) {
    s.stateText = "RAPID";
    s.z = material.safeZ;
    return s;
  }
  const Move& m = moves[static_cast<std::size_t>(index)];
  s.x = m.x;
  s.y = m.y;
  if (m.is_rapid()) {
    s.stateText = "RAPID G0";
    s.z = material.safeZ;
  } else {
    s.stateText = "FEED G1";
    s.z = m.z;
  }
  return s;
}

ViewportToolState ViewportToolState::resolveFromFrame(const FrameData& frame, const Material& material,
                                                      const std::vector<Move>& moves, const GeneratorSettings& settings,
                                                      std::int64_t index) {
  // With a centred origin on stock 200 wide, a toolX of 100 reads as x = 0, while overrideX stays
  // 100.
  const double offsetX = settings.originCenter ? material.width / 2 : 0;
  const double offsetY = settings.originCenter ? material.height / 2 : 0;
  // Tests the frame's own index, not the clamped one, so a frame past the last move yields no move
  // and reads "IDLE".
  const Move* move = frame.moveIndex < moves.size() ? &moves[frame.moveIndex] : nullptr;
  ViewportToolState s;
  // Checked before the move, so a spinning tool without feed reads as a dwell whatever the move
  // is. The negated test also catches a NaN feed.
  if (frame.spindleOn && !(frame.feed > 0)) {
    s.stateText = "DWELL G4";
  } else if (!move) {
    s.stateText = "IDLE";
  } else {
    s.stateText = move->is_rapid() ? "RAPID G0" : "FEED G1";
  }
  s.x = frame.toolX - offsetX;
  s.y = frame.toolY - offsetY;
  s.z = frame.toolZ;
  s.overrideX = frame.toolX;
  s.overrideY = frame.toolY;
  s.overrideZ = frame.toolZ;
  s.moveIndex = index;
  return s;
}

ViewportToolState ViewportToolState::resolveImported(const FrameData* frame, const Material& material,
                                                     const std::vector<ProgramMotion>& motions,
                                                     const ProgramPoint& origin, std::int64_t index) {
  // The index is valid here because resolve() clamped it against this same motion list.
  const ProgramMotion* motion = motions.empty() ? nullptr : &motions[static_cast<std::size_t>(index)];
  ViewportToolState s;
  s.moveIndex = index;
  if (!motion) {
    s.stateText = "IDLE";
  } else {
    switch (motion->kind) {
      case ProgramMotionKind::rapid: s.stateText = "RAPID G0"; break;
      case ProgramMotionKind::feed: s.stateText = "FEED G1"; break;
      case ProgramMotionKind::dwell: s.stateText = "DWELL G4"; break;
      case ProgramMotionKind::state: s.stateText = "STATE"; break;
    }
  }
  if (frame) {
    // Frame positions are relative to the stock, so the origin is added for the readout: origin 10
    // and toolX 5 show 15, with 5 as the override.
    s.x = origin.x + frame->toolX;
    s.y = origin.y + frame->toolY;
    s.z = origin.z + frame->toolZ;
    s.overrideX = frame->toolX;
    s.overrideY = frame->toolY;
    s.overrideZ = frame->toolZ;
  } else if (motion) {
    // Without a frame the tool stands at the start of the motion. Motions are in program
    // coordinates, so here the origin is subtracted for the override instead.
    s.x = motion->from.x;
    s.y = motion->from.y;
    s.z = motion->from.z;
    s.overrideX = motion->from.x - origin.x;
    s.overrideY = motion->from.y - origin.y;
    s.overrideZ = motion->from.z - origin.z;
  } else {
    // Neither frame nor motion: the readout rests over the stock origin at safe height and the
    // override stays empty.
    s.x = origin.x;
    s.y = origin.y;
    s.z = material.safeZ;
  }
  return s;
}

}  // namespace carvolane::app
