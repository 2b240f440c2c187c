/*
 * Carries one paint from queued commands to the backend. A paint binds a canvas with begin, passes
 * put commands into the renderer's single buffer, and flushCommandBuffer receives the
 * RenderContext and the scene's ResourceMap that go with them. Commands refer to resources by id,
 * so they share no ownership with the scene. The backend is an abstract interface: uploads and
 * detail patches are coroutines, while drawing and clearing return directly.
 */
#pragma once

// The drawing surface of one paint: layers draw lines, circles, quads, paths
// and meshes through AppRenderer; the simulated stock goes through a render
// graph of passes that queue commands for the scene's backend.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "domain/render_engine/appearance.hpp"
#include "domain/render_engine/atlas.hpp"
#include "domain/render_engine/canvas.hpp"

namespace carvolane::render {

class Scene;

struct ResourceId {
  std::int64_t value = 0;
  std::string text() const { return "ResourceId(" + std::to_string(value) + ")"; }
  bool operator==(const ResourceId&) const = default;
};
// Hashes the same single field that the defaulted equality compares, which an unordered_map key
// needs: equal ids must give equal hashes.
struct ResourceIdHash {
  std::size_t operator()(const ResourceId& id) const { return std::hash<std::int64_t>{}(id.value); }
};
// The scene's resource map must hold an entry under this id, or Scene::uploadFrame skips sending
// tiles to the backend.
inline constexpr ResourceId kStockResource{1};

struct RenderRepresentation {
  virtual ~RenderRepresentation() = default;
  ResourceId id;
};
// The constructor sets the id to the key under which SceneBuilder stores the object, so key and id
// agree without the caller's help.
struct StockRenderRepresentation : RenderRepresentation {
  StockRenderRepresentation() { id = kStockResource; }
};
using ResourceMap = std::unordered_map<ResourceId, std::shared_ptr<RenderRepresentation>, ResourceIdHash>;

// The virtual destructor lets the buffer delete a derived command through a base pointer.
struct RenderCommand {
  virtual ~RenderCommand() = default;
};
struct DrawHeightfieldCommand : RenderCommand {
  explicit DrawHeightfieldCommand(ResourceId r) : resource(r) {}
  ResourceId resource;
};

// Owns the queued commands and keeps them in the order of submission. The reference from
// commands() lends them out; a later add or clear changes what it shows.
class RenderCommandBuffer {
 public:
  void add(std::unique_ptr<RenderCommand> c) { commands_.push_back(std::move(c)); }
  void clear() { commands_.clear(); }
  const std::vector<std::unique_ptr<RenderCommand>>& commands() const { return commands_; }

 private:
  std::vector<std::unique_ptr<RenderCommand>> commands_;
};

struct GpuResource {
  virtual ~GpuResource() = default;
  virtual void dispose() = 0;
};

class RenderResourceManager {
 public:
  std::unordered_map<ResourceId, std::shared_ptr<GpuResource>, ResourceIdHash> resources;
  void dispose();
};

// ---- Per-paint shader inputs ----

using Vec3 = std::array<double, 3>;

struct ViewportState {
  double width = 0, height = 0;
};
// The vectors start at zero, so a default camera has no direction until the caller fills it in.
struct CameraState {
  Vec3 eye{}, forward{}, down{}, right{};
  double worldPerPixel = 1;
};
struct LightingState {
  Vec3 lightPosition{};
};
struct MaterialState {
  Argb baseColor = 0, darkColor = 0, lightColor = 0;
  GrainType grain = GrainType::none;
  double grainScale = 0;
  double shadingParam1 = 0, shadingParam2 = 0, shadingParam3 = 0, shadingParam4 = 0;
  static MaterialState from(const MaterialAppearance& a);
};
struct ToolRenderState {
  Vec3 tipPosition{};
  int toolTypeIndex = 0;
  double toolDiameter = 0, tipAngleDeg = 0, tipFlatDiameter = 0, tipCornerRadius = 0;
  double shankDiameter = 0, cutLength = 0, holderRadius = 0, visibleLength = 0;
  double spindleAngle = 0;
};
struct DebugRenderState {
  bool wireframe = false, normals = false, heightmap = false, stepHeatmap = false, depthMap = false;
};
// Gathers the inputs of one paint by value. An empty toolState means that there is no tool state,
// which a default ToolRenderState at the origin could not express.
struct RenderContext {
  ViewportState viewportState;
  CameraState cameraState;
  LightingState lightingState;
  MaterialState materialState;
  bool darkMode = false;
  double stepBudget = 128;
  std::optional<ToolRenderState> toolState;
  DebugRenderState debugState;
  // A frame of a motion under way (a drag, a scrub): the stock may be drawn
  // at a coarser grain, and is drawn in full at the first draw without it.
  bool inMotion = false;
};

// ---- Backend ----

// The simulated stock's images and shader draws. The GL backend is the real
// one; every asynchronous step reports a failure as a sentence.
class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual const StockAtlasLayout& layout() const = 0;
  // The Scene constructor calls this before any frame can be queued, with maxX and maxY as width
  // and height.
  virtual void initialize(double stockWidth, double stockHeight, double stockThickness) = 0;
  // Takes the update by value because the coroutine may suspend; the shared pointers in its tiles
  // keep the heights alive meanwhile.
  virtual QCoro::Task<Status> synchronizeRepresentation(StockTextureUpdate update) = 0;
  // On false, Scene::applyDetailPatch reports failure and leaves the detail revision as it was.
  virtual QCoro::Task<bool> setDetailPatch(DetailRegion region, std::vector<std::uint16_t> heights) = 0;
  virtual void clearDetailPatch() = 0;
  // An empty result tells Scene::clearDetailPatch that there is nothing to clear.
  virtual std::optional<DetailRegion> detailRegion() const = 0;
  virtual void bindCanvas(RenderCanvas* canvas) = 0;
  virtual void drawRepresentation(const RenderContext& context) = 0;
  virtual void dispose() = 0;
};

using BackendFactory = std::function<std::unique_ptr<RenderBackend>(const StockAtlasLayout&)>;

// ---- Renderer ----

class AppRenderer {
 public:
  // Borrows the backend through a raw pointer, so the backend must outlive its use here.
  explicit AppRenderer(RenderBackend* backend) : backend_(backend) {}

  void begin(RenderCanvas* canvas);
  // Drops whatever is still queued, so that an earlier frame's commands are not mixed with the new
  // ones.
  void beginFrame() { commandBuffer_.clear(); }
  void end();
  RenderCanvas* canvas() const { return canvas_; }

  void submitCommand(std::unique_ptr<RenderCommand> c) { commandBuffer_.add(std::move(c)); }
  const RenderCommandBuffer& commandBuffer() const { return commandBuffer_; }
  void flushCommandBuffer(const RenderContext& context, const ResourceMap& resources);

  void drawLine(Vec2 from, Vec2 to, Argb color, double width);
  void drawLines(std::span<const float> segments, Argb color, double width);
  // An absent colour is distinct from colour 0, which is itself a valid Argb value.
  void drawCircle(Vec2 centre, double radius, std::optional<Argb> fill, std::optional<Argb> stroke = std::nullopt,
                  double strokeWidth = 1);
  void drawQuad(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Argb fill, Argb stroke);
  void drawPath(const CanvasPath& path, std::optional<Argb> fill, std::optional<Argb> stroke = std::nullopt,
                double strokeWidth = 1);
  void drawLineMesh(const TriangleMesh& mesh);

  RenderResourceManager resources;

 private:
  void setFill(Argb color);
  void setStroke(Argb color, double width);

  RenderBackend* backend_;
  // Null until begin, so canvas() may return null before the first paint.
  RenderCanvas* canvas_ = nullptr;
  RenderCommandBuffer commandBuffer_;
  Paint paint_;
  Paint meshPaint_;
  CanvasPath path_;
};

// A pass is handed the renderer alone; scene and context go to RenderGraph::execute instead.
class RenderPass {
 public:
  virtual ~RenderPass() = default;
  virtual void record(AppRenderer& renderer) = 0;
};

class MaterialPass : public RenderPass {
 public:
  void record(AppRenderer& renderer) override;
};

class RenderGraph {
 public:
  std::vector<std::unique_ptr<RenderPass>> passes;
  void execute(AppRenderer& renderer, const Scene& scene, const RenderContext& context);
};

}  // namespace carvolane::render
