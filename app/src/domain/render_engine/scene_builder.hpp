#pragma once

// Builds the scene of one view mode from the open document: stock, grid,
// relief preview, design outlines, the toolpath in coloured chunks and the
// tool. Stateless; every call makes new objects.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "domain/models/view_mode.hpp"
#include "domain/render_engine/atlas.hpp"
#include "domain/render_engine/scene.hpp"
#include "types/design.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

namespace carvolane::render {

struct SvgOutlineLayers;
class SvgLayer;

struct SceneInputs {
  StockAtlasLayout layout;
  const SvgGeometry* geometry = nullptr;  // may be absent
  bool darkTheme = false;
  Material material;  // the settings' material
  const ReliefPreview* reliefPreview = nullptr;
  const ReliefReach* reach = nullptr;
  GeneratorSettings settings;
  bool pendingChanges = false;  // settings changed since the toolpath was made
  const Toolpath* toolpath = nullptr;
  app::ViewMode viewMode = app::ViewMode::view2D;
  // Outline layers made beforehand (on a worker, for a large design); the
  // geometry's own outlines are then not built again. May be absent.
  const SvgOutlineLayers* outlines = nullptr;
};

// The depth ramp from the surface colour to the full-depth colour.
Argb getDepthColor(bool isCompleted, bool darkTheme, double depth, double fullDepth);
// The ramp in 25 steps over |fullDepth| (1 mm when that is 0).
Argb quantizedDepthColor(bool isCompleted, bool darkTheme, double z, double fullDepth);
// The colour of rapid dashes.
Argb rapidColor(bool darkTheme, bool is3D);
// The colour of the Z level at `index` of `count` levels; the fallback orange
// for -1.
Argb levelColor(std::int64_t index, std::size_t count, bool darkTheme);
Argb toolColor(bool darkTheme);

// The kinds of design outline, each drawn in a layer of its own colour.
enum class OutlineKind : std::size_t { faint, dim, active };
inline constexpr std::size_t kOutlineKinds = 3;

// The design outline layers: background (faint, dim) and foreground (active).
struct SvgOutlineLayers {
  LayerList background, foreground;
  // The same layers by kind, each absent where no path is of that kind.
  std::array<std::shared_ptr<SvgLayer>, kOutlineKinds> byKind;
};

struct SceneBuilder {
  static std::shared_ptr<Scene> build(const SceneInputs& in, const BackendFactory& makeBackend);
  // Settings that draw the same scene (a feed rate or tab count may differ).
  static bool sameRenderSettings(const GeneratorSettings& a, const GeneratorSettings& b);

  // The chunking step alone, for benchmarks and tests of the chunk rules.
  struct Chunks {
    ChunkList cuts, rapids;
    Positions positions;
  };
  static Chunks buildToolpathChunks(const Toolpath& toolpath, const GeneratorSettings& settings, bool darkTheme,
                                    bool is3D);
  // The most segments the outline layers of one design keep for drawing.
  static constexpr std::size_t kOutlineSegmentBudget = std::size_t{1} << 20;
  // The outline's drawn length allowed, in diagonals of the stock: what a
  // frame costs is the length it draws, and a drawing of random points draws
  // each segment across the whole design.
  static constexpr double kOutlineLengthBudget = 2048;
  using SvgLayers = SvgOutlineLayers;
  // A raised `stop` ends the build early with no layers: its result is no
  // longer wanted.
  static SvgLayers buildSvgLayers(const SvgGeometry& geometry, const GeneratorSettings& settings,
                                  const Material& material, bool darkTheme, bool is2D,
                                  const std::atomic<bool>* stop = nullptr);
  // The layers `built` for the settings `builtWith` as they are for `now`,
  // without building them again, where the two differ only in the selection
  // and it moves all the paths of each layer into one layer (every path
  // selected or none, say): each layer's floats are then exactly what a new
  // build would lay out, drawn in another colour. Absent otherwise.
  static std::optional<SvgLayers> recolouredSvgLayers(const SvgLayers& built, const SvgGeometry& geometry,
                                                      const GeneratorSettings& builtWith, const GeneratorSettings& now,
                                                      bool darkTheme, bool is2D);
  // One set of up to 8192 segments, or per-cell sets of a 16 x 16 grid, the
  // cells in the order their first segment comes and each in input order.
  // The cells are laid out in one buffer of the segments' size, their only
  // copy: an outline at its budget is some 24 MB.
  static std::shared_ptr<SvgLayer> svgLayer(std::vector<float> segments, const Material& material, Argb color);
  static std::shared_ptr<SceneLayer> buildGridLayer(const Material& material, const GeneratorSettings& settings,
                                                    bool darkTheme);
};

}  // namespace carvolane::render
