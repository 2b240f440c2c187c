#pragma once

// The simulated stock and the cutter drawn by our own GLSL programs inside
// the caller's QOpenGLWidget: the height atlas, its cell-maximum level and an
// optional detail patch live in textures; a CPU mirror keeps the heights.
// GL objects are made and deleted only with the widget's context current.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QPointer>

#include "domain/render_engine/observable.hpp"
#include "domain/render_engine/renderer.hpp"
#include "widgets/render_gl/uniforms.hpp"

class QOpenGLWidget;
class QOpenGLContext;

namespace carvolane::render::gl {

// A texture the backend owns, with the size it was given.
struct TextureInfo {
  unsigned id = 0;
  int width = 0, height = 0;
};

class CanvasBackend final : public RenderBackend {
 public:
  // `widget` may be null (no GPU side until bindWidget); the backend never
  // owns it and follows its context's lifetime.
  CanvasBackend(const StockAtlasLayout& layout, QOpenGLWidget* widget);
  ~CanvasBackend() override;
  CanvasBackend(const CanvasBackend&) = delete;
  CanvasBackend& operator=(const CanvasBackend&) = delete;

  const StockAtlasLayout& layout() const override { return layout_; }
  void initialize(double stockWidth, double stockHeight, double stockThickness) override;
  QCoro::Task<Status> synchronizeRepresentation(StockTextureUpdate update) override;
  QCoro::Task<bool> setDetailPatch(DetailRegion region, std::vector<std::uint16_t> heights) override;
  void clearDetailPatch() override;
  std::optional<DetailRegion> detailRegion() const override { return detailRegion_; }
  void bindCanvas(RenderCanvas* canvas) override { canvas_ = canvas; }
  // Call between beginNativePainting and endNativePainting of a paint on the
  // bound widget.
  void drawRepresentation(const RenderContext& context) override;
  void dispose() override;

  // The upload itself, without the yield to the event loop: validation, the
  // whole-atlas or per-tile texture path and the mirror. For benchmarks.
  Status uploadNow(const StockTextureUpdate& update);

  // ---- Process-wide ----
  // Loads the programs in the current context's share group; false (and a
  // message, once) when they cannot be had.
  static bool prepareForRender();
  static ObservableCounter& resourceRevision();
  static bool hasDrawnShaderFrame();
  // Completes at the next shader draw of any backend; every caller before
  // that draw shares it.
  static QCoro::Task<void> nextShaderDraw();
  // Completes once every live backend's context has finished the drawing
  // commands issued so far. As after any await, no context is left current.
  static QCoro::Task<void> waitForRasterIdle();
  // The last shader failure line of this process, empty when none.
  static std::string lastShaderFailure();

  // ---- For tests ----
  double atlasWidth() const { return static_cast<double>(atlasWidth_); }
  double atlasHeight() const { return static_cast<double>(atlasHeight_); }
  const HeightmapEncoding& mirror() const { return *mirror_; }
  TextureInfo masterTexture() const { return master_; }
  TextureInfo boundsTexture() const { return bounds_; }
  TextureInfo detailTexture() const { return detail_; }
  TextureInfo detailBoundsTexture() const { return detailBounds_; }
  // "whole" or "tiles": the path the last successful upload took.
  const std::string& lastUploadPath() const { return lastUploadPath_; }
  // The program ids the draws use (0 before they load), for uniform read-back.
  static unsigned renderProgramId();
  static unsigned toolProgramId();
  // The sentence of the last texture that did not fit the driver's limit.
  const std::string& lastLimitFailure() const { return lastLimitFailure_; }
  // Texels of the stock picture the stock program ran over in the last draw
  // (device pixels when the picture is full): the whole stock after a camera
  // move, only what changed after a frame of a few tiles.
  std::uint64_t lastStockPixels() const { return lastStockPixels_; }
  // Device pixels per texel of the stock picture now kept: 1 when full.
  int pictureGrain() const { return picture_.grain; }
  // During a motion the whole stock is drawn at a ninth of the texels; the
  // first draw at rest draws it in full again.
  static constexpr int kMotionGrain = 3;
  // A coarse picture that only frames of a few tiles kept up to date (playback
  // after a scrub) is drawn in full once it is this old, motion or not.
  static constexpr int kMostCoarseMs = 300;

 private:
  class Gpu;  // the GL side; lives only while the widget's context does

  void watchContext();
  void onContextGone();
  Status ensureMasterTextures();
  Status uploadWholeMirror();
  void releaseTextures();
  void releaseDetailTextures();
  Status checkTextureSize(const char* what, std::uint64_t width, std::uint64_t height);

  // The stock is drawn into a picture of its own and put back every paint;
  // a paint draws only the parts that can have changed since the last one
  // (the tiles uploaded and the tool's shadow) unless anything else moved.
  struct PictureBox {
    int x0, y0, x1, y1;  // device pixels of the viewport, y up
  };
  static constexpr std::size_t kMostTilesRedrawn = 24;
  struct StockPicture {
    bool stale = true;
    std::optional<UniformBlock> key;
    std::array<unsigned, 7> textures{};
    int width = 0, height = 0;
    std::set<std::uint32_t> tiles;  // uploaded since the picture was drawn
    std::array<float, 5> tool{};
    std::optional<PixelRect> shadow;
    // Device pixels per picture texel along each axis: 1, or kMotionGrain
    // when the whole picture was last drawn during a motion.
    int grain = 1;
    int grainWidth = 0, grainHeight = 0;  // the part of the picture in use
    std::chrono::steady_clock::time_point drawnWhole;
  };
  void drawStockPicture(const UniformBlock& block, const unsigned (&textures)[7], const PictureBox& stock,
                        const int (&viewport)[4], const std::function<PictureBox(const PixelRect&)>& device,
                        bool inMotion);

  StockAtlasLayout layout_;
  QPointer<QOpenGLWidget> widget_;
  QOpenGLContext* context_ = nullptr;
  QMetaObject::Connection contextGone_;
  std::unique_ptr<Gpu> gpu_;
  RenderCanvas* canvas_ = nullptr;

  double stockWidth_ = 100, stockHeight_ = 100, stockThickness_ = 10;
  std::uint64_t atlasWidth_ = 1024, atlasHeight_ = 1024;
  std::optional<std::string> layoutFailure_;
  std::unique_ptr<HeightmapEncoding> mirror_;
  bool gpuStale_ = true;  // the textures lag the mirror (no context at upload time)

  TextureInfo master_, bounds_, detail_, detailBounds_;
  std::optional<DetailRegion> detailRegion_;
  std::uint64_t detailGeneration_ = 0;
  std::uint64_t epoch_ = 0;
  bool disposed_ = false;
  std::string lastUploadPath_;
  std::string lastLimitFailure_;
  StockPicture picture_;
  std::uint64_t lastStockPixels_ = 0;
};

// The factory the scene builder takes, for backends drawing into `widget`.
BackendFactory canvasBackendFactory(QOpenGLWidget* widget);

}  // namespace carvolane::render::gl
