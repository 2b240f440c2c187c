/*
 * Turns an imported program into a scene the viewport can draw. One walk over the motions shifts
 * them by the stock origin, records each end point and sorts the geometry into coloured cuts and
 * dashed rapids. The layers and the scene's bounds are then built from that result, depending on
 * the view mode. Motion indices tie the parts together: cut chunks, end positions and the move
 * count all number the motions the same way.
 */
#include "domain/render_engine/imported_scene.hpp"

#include <algorithm>
#include <cmath>

#include "domain/render_engine/chunking.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "domain/render_engine/tool_layer.hpp"

namespace carvolane::render {

namespace {

ZLevels importedLevels(const ImportedProgram& program, const ProgramPoint& o) {
  ZLevels levels;
  for (const ProgramMotion& m : program.motions) {
    // Only feeds count, by the height at which they end; rapids add no level.
    if (m.kind == ProgramMotionKind::feed) levels.add(m.to.z - o.z);
  }
  levels.finish();
  return levels;
}

}  // namespace

std::vector<double> extractImportedZLevels(const ImportedProgram& program, const ProgramPoint& stockOrigin) {
  return importedLevels(program, stockOrigin).values();
}

std::shared_ptr<Scene> buildImportedProgramScene(const ImportedProgram& program, const ProgramSetup& setup,
                                                 app::ViewMode viewMode, bool dark, const StockAtlasLayout& layout,
                                                 const BackendFactory& makeBackend) {
  using app::ViewMode;
  const bool only3D = viewMode == ViewMode::view3D;
  const bool render3D = viewMode == ViewMode::view3DRender;
  const ProgramPoint& o = setup.stockOrigin;
  const std::size_t count = program.motions.size();

  // Dwells and state changes get an entry too, so that a motion's index finds its position without
  // translation.
  auto positions = std::make_shared<std::vector<float>>(3 * count);
  ZLevels levels;
  // Levels are collected before the walk because a feed's colour depends on its rank and on the
  // total number of levels.
  if (only3D) levels = importedLevels(program, o);
  // The floor keeps the depth range from being zero or negative when the program never goes below
  // the stock origin.
  const double maxDepth = std::max(0.0001, o.z - program.minExtent.z);
  ChunkAssembler chunks(rapidColor(dark, only3D));

  for (std::size_t n = 0; n < count; ++n) {
    const auto i = static_cast<std::int64_t>(n);
    const ProgramMotion& m = program.motions[n];
    const double fx = m.from.x - o.x, fy = m.from.y - o.y, fz = m.from.z - o.z;
    const double tx = m.to.x - o.x, ty = m.to.y - o.y, tz = m.to.z - o.z;
    float* out = positions->data() + 3 * n;
    out[0] = static_cast<float>(tx);
    out[1] = static_cast<float>(ty);
    out[2] = static_cast<float>(tz);
    switch (m.kind) {
      case ProgramMotionKind::rapid:
        // A rapid interrupts the run, which must end on the motion before it: feeds 0 to 4, a
        // rapid at 5 and a feed at 6 give one chunk for 0..4 and another starting at 6.
        chunks.closeRun(i - 1);
        chunks.addRapid(fx, fy, fz, tx, ty, tz);
        break;
      case ProgramMotionKind::feed: {
        Argb color, completed;
        if (only3D) {
          // Colour follows the level where the feed ends, so a ramp takes that of its lower or
          // upper end alone. The index is -1 for an end height not in the list.
          color = completed = levelColor(levels.indexOf(tz), levels.values().size(), dark);
        } else {
          color = quantizedDepthColor(false, dark, tz, -maxDepth);
          completed = quantizedDepthColor(true, dark, tz, -maxDepth);
        }
        const float segment[6] = {static_cast<float>(fx), static_cast<float>(fy), static_cast<float>(fz),
                                  static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tz)};
        chunks.addCut(i, segment, color, completed);
        break;
      }
      case ProgramMotionKind::dwell:
      // These draw nothing but still use up an index, so the run has to close to stay consecutive.
      case ProgramMotionKind::state: chunks.closeRun(i - 1); break;
    }
  }
  // Must come before the chunk lists are used, or the last run and dashes would be absent. An
  // empty program passes -1, which is harmless as no run is open.
  chunks.finish(static_cast<std::int64_t>(count) - 1);

  LayerList staticLayers, dynamicLayers;
  const Argb ink = dark ? kWhite : kBlack;
  staticLayers.push_back(std::make_shared<StockLayer>(setup.stockWidth, setup.stockHeight, dark ? 0xFF28282E : kWhite,
                                                      withAlpha(ink, 0.1)));
  // The render view gets the stock layer alone; its chunks and positions still go into the scene
  // below.
  if (!render3D) {
    GridLines lines = buildGridLines(setup.stockWidth, setup.stockHeight);
    staticLayers.push_back(std::make_shared<GridLayer>(
        LineSet::fromWorld(std::move(lines.minor)), LineSet::fromWorld(std::move(lines.major)), -o.x, -o.y,
        withAlpha(ink, 0.04), withAlpha(ink, 0.08), withAlpha(dark ? 0xFFFF5252 : 0xFFF44336, 0.5)));
    if (count > 0) {
      staticLayers.push_back(std::make_shared<StaticToolpathLayer>(chunks.cuts, chunks.rapids));
      dynamicLayers.push_back(std::make_shared<ActiveToolpathLayer>(chunks.cuts, only3D));
      dynamicLayers.push_back(std::make_shared<ToolLayer>(positions, withAlpha(toolColor(dark), dark ? 0.2 : 0.15),
                                                          toolColor(dark), setup.tool, app::isThreeD(viewMode), dark));
    }
  }

  SceneParts parts;
  if (render3D) {
    parts.minX = 0;
    parts.minY = 0;
    parts.maxX = setup.stockWidth;
    parts.maxY = setup.stockHeight;
  } else {
    // The bounds cover the stock and any travel beyond it: with a stock 100 wide and a program
    // from -5 to 90, x spans -5 to 100.
    parts.minX = std::min(0.0, program.minExtent.x - o.x);
    parts.minY = std::min(0.0, program.minExtent.y - o.y);
    parts.maxX = std::max(setup.stockWidth, program.maxExtent.x - o.x);
    parts.maxY = std::max(setup.stockHeight, program.maxExtent.y - o.y);
  }
  parts.backend = makeBackend(layout);
  parts.chunks = chunks.cuts;
  parts.dynamicLayers = std::move(dynamicLayers);
  parts.moveCount = count;
  parts.positions = positions;
  parts.thickness = setup.stockThickness;
  parts.resources[kStockResource] = std::make_shared<StockRenderRepresentation>();
  parts.isRenderView = render3D;
  parts.staticLayers = std::move(staticLayers);
  parts.tool = setup.tool;
  return Scene::create(std::move(parts));
}

std::shared_ptr<SvgLayer> importedLineHighlight(const ImportedProgram& program, const ProgramPoint& o,
                                                std::uint32_t line) {
  std::vector<float> world;
  for (const ProgramMotion& m : program.motions) {
    // One source line can produce several motions, and all of them are highlighted, rapids
    // included. Without a match the layer holds an empty line set.
    if (m.line != line) continue;
    // The same origin shift as in the scene keeps the highlight on top of the path.
    world.insert(world.end(), {static_cast<float>(m.from.x - o.x), static_cast<float>(m.from.y - o.y),
                               static_cast<float>(m.from.z - o.z), static_cast<float>(m.to.x - o.x),
                               static_cast<float>(m.to.y - o.y), static_cast<float>(m.to.z - o.z)});
  }
  return std::make_shared<SvgLayer>(0xFFFF4081, LineSet::fromWorld(std::move(world)));
}

}  // namespace carvolane::render
