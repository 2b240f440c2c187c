// The OpenGL backend against a real context: uniforms as the programs see
// them, both upload paths read back from the textures, detail patches, the
// driver's size limit, shader failures, context lifetimes and the
// process-wide draw and raster signals.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <thread>

#include <qcoro/qcorotask.h>
#include <QOffscreenSurface>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QPainterPath>

#include "domain/render_engine/render_fakes.hpp"
#include "gl_fixture.hpp"
#include "widgets/render_gl/gl_canvas.hpp"
#include "widgets/render_gl/gl_shared.hpp"
#include "widgets/render_gl/uniforms.hpp"

namespace carvolane::render::gl {
namespace {

using testing::GlTest;

std::vector<float> readUniforms(QOpenGLFunctions_3_3_Core* f, GLuint program) {
  std::vector<float> out;
  for (int i = 0; i < 17; ++i) {
    const std::string name = "u[" + std::to_string(i) + "]";
    const GLint location = f->glGetUniformLocation(program, name.c_str());
    float v[4] = {-999, -999, -999, -999};
    if (location >= 0) f->glGetUniformfv(program, location, v);
    out.insert(out.end(), v, v + 4);
  }
  return out;
}

RenderContext sampleContext() {
  RenderContext c;
  c.viewportState = {320, 240};
  c.cameraState = {{60, 45, 200}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, 0.5};
  c.lightingState.lightPosition = {24, 13.5, 168};
  c.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("Oak"));
  c.darkMode = true;
  c.stepBudget = 192;
  c.debugState = {false, true, false, true, false};
  return c;
}

// The uniform block as the shaders lay it out, worked by hand for sampleContext
// on a 120 x 90 x 10 stock with an 8 x 8 @ 128 atlas.
std::vector<float> expectedBlock(const std::optional<ToolRenderState>& tool, bool detail) {
  std::vector<float> e(68, 0);
  e[0] = 320, e[1] = 240, e[2] = 120, e[3] = 90, e[4] = 10;
  e[5] = 60, e[6] = 45, e[7] = 200, e[8] = 0, e[9] = 0, e[10] = -1;
  e[11] = 0, e[12] = -1, e[13] = 0, e[14] = 1, e[15] = 0, e[16] = 0, e[17] = 0.5f, e[18] = 1;
  e[19] = 24, e[20] = 13.5f, e[21] = 168, e[22] = 1, e[23] = 0, e[24] = 1, e[25] = 0, e[26] = 192;
  // Oak: 0xFFC29A6B, 0xFF8A6238, 0xFFD8B786, linear grain 6.0, 0.7, 0.2, 0.0, 0.6.
  const float rgb[9] = {0xC2, 0x9A, 0x6B, 0x8A, 0x62, 0x38, 0xD8, 0xB7, 0x86};
  for (int i = 0; i < 9; ++i) e[27 + i] = rgb[i] / 255.0f;
  e[36] = 1, e[37] = 6, e[38] = 0.7f, e[39] = 0.2f;
  if (tool) {
    e[40] = 1, e[41] = 10, e[42] = 20, e[43] = -1.5f, e[44] = 4, e[45] = 6.35f, e[46] = 60;
    e[47] = 0.5f, e[48] = 1.25f, e[49] = 6.0f, e[50] = 1.5f, e[53] = 19, e[54] = 10.2f, e[55] = 42;
  } else {
    e[45] = 3.175f, e[46] = 90, e[53] = 10, e[54] = 10, e[55] = 30;
  }
  e[51] = 1, e[52] = 0, e[56] = 0, e[57] = 0.6f;
  e[58] = 0;  // filled in by the caller: depends on the wood maps having arrived
  e[59] = 1 / 1024.0f, e[60] = 1 / 1024.0f;
  if (detail) {
    e[61] = 1, e[62] = 12.5f, e[63] = 40, e[64] = 100 * 0.05f, e[65] = 50 * 0.05f, e[66] = 0.01f, e[67] = 0.02f;
  } else {
    e[61] = 0, e[62] = 0, e[63] = 0, e[64] = 1, e[65] = 1, e[66] = 1, e[67] = 1;
  }
  return e;
}

struct UniformCase {
  const char* name;
  bool tool;
  bool detail;
};

class Uniforms : public GlTest, public ::testing::WithParamInterface<UniformCase> {};

TEST_P(Uniforms, ReadBackFromBothProgramsAsTheTableLists) {
  const UniformCase& p = GetParam();
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  if (p.detail) {
    ASSERT_TRUE(
        QCoro::waitFor(backend.setDetailPatch({12.5, 40, 0.05, 100, 50}, std::vector<std::uint16_t>(5000, 40000))));
  }
  widget_->makeCurrent();
  ASSERT_TRUE(CanvasBackend::prepareForRender()) << CanvasBackend::lastShaderFailure();
  RenderContext context = sampleContext();
  if (p.tool) {
    ToolRenderState t;
    t.tipPosition = {10, 20, -1.5};
    t.toolTypeIndex = 4;
    t.toolDiameter = 6.35;
    t.tipAngleDeg = 60;
    t.tipFlatDiameter = 0.5;
    t.tipCornerRadius = 1.25;
    t.shankDiameter = 6;
    t.cutLength = 19;
    t.holderRadius = 10.2;
    t.visibleLength = 42;
    t.spindleAngle = 1.5;
    context.toolState = t;
  }
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);
  backend.drawRepresentation(context);
  backend.bindCanvas(nullptr);

  std::vector<float> expected = expectedBlock(context.toolState, p.detail);
  GLint woodReady = 0;
  const std::vector<float> tool = readUniforms(f_, CanvasBackend::toolProgramId());
  expected[58] = tool[58];  // 1 only once the wood maps arrived; either way the grain is linear
  EXPECT_TRUE(tool[58] == 0 || tool[58] == 1);
  (void)woodReady;
  for (int i = 0; i < 68; ++i) EXPECT_FLOAT_EQ(tool[i], expected[i]) << "tool program, value " << i;
  const std::vector<float> render = readUniforms(f_, CanvasBackend::renderProgramId());
  for (int i = 0; i < 68; ++i) EXPECT_FLOAT_EQ(render[i], expected[i]) << "stock program, value " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Uniforms,
                         ::testing::Values(UniformCase{"NoTool", false, false}, UniformCase{"Tool", true, false},
                                           UniformCase{"ToolAndDetail", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Tile `index` of a 128-texel layout, heights telling index, row and column apart.
TileUpdate tile(std::uint32_t index, std::uint16_t salt, std::uint32_t size = 128, std::size_t count = 128 * 128) {
  auto heights = std::make_shared<std::vector<std::uint16_t>>(count);
  for (std::size_t i = 0; i < count; ++i) {
    (*heights)[i] = static_cast<std::uint16_t>((index * 977 + i * 31 + salt) % 65536);
  }
  return {index, size, size, heights};
}

// The atlas the tiles describe, built without the mirror.
std::vector<std::uint16_t> atlasOf(const std::vector<TileUpdate>& tiles, std::vector<std::uint16_t> atlas) {
  for (const TileUpdate& t : tiles) {
    const std::size_t ox = (t.index % 8) * 128, oy = (t.index / 8) * 128;
    for (std::size_t r = 0; r < 128; ++r) {
      for (std::size_t c = 0; c < 128; ++c) atlas[(oy + r) * 1024 + ox + c] = (*t.heights)[r * 128 + c];
    }
  }
  return atlas;
}

TEST_F(GlTest, WholeAtlasAndPerTilePathsReadBackAsTheCpuPacking) {
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  // A texture must exist for the per-tile path to composite over.
  StockTextureUpdate first;
  first.tiles.push_back(tile(0, 1));
  ASSERT_TRUE(backend.uploadNow(first).ok());

  StockTextureUpdate all;
  for (std::uint32_t i = 0; i < 64; ++i) all.tiles.push_back(tile(i, 7));
  ASSERT_TRUE(backend.uploadNow(all).ok());
  EXPECT_EQ(backend.lastUploadPath(), "whole");
  std::vector<std::uint16_t> atlas = atlasOf(all.tiles, std::vector<std::uint16_t>(1024 * 1024, kUncutHeight));
  ASSERT_TRUE(std::equal(atlas.begin(), atlas.end(), backend.mirror().heights().begin()));
  EXPECT_EQ(readTexture(backend.masterTexture()), packHeights(atlas));

  StockTextureUpdate most;
  for (std::uint32_t i = 0; i < 64; ++i) {
    if (i != 37) most.tiles.push_back(tile(i, 5000));
  }
  ASSERT_TRUE(backend.uploadNow(most).ok());
  EXPECT_EQ(backend.lastUploadPath(), "tiles");
  atlas = atlasOf(most.tiles, atlas);
  EXPECT_EQ(readTexture(backend.masterTexture()), packHeights(atlas));
  const TextureInfo bounds = backend.boundsTexture();
  EXPECT_EQ(bounds.width, 64);
  EXPECT_EQ(bounds.height, 64);
  EXPECT_EQ(readTexture(bounds), packHeights(backend.mirror().bounds()));
}

struct BadTileCase {
  const char* name;
  TileUpdate tile;
  const char* message;
};

TEST_F(GlTest, InvalidTilesAreRejectedBeforeAnyImageWork) {
  const BadTileCase cases[] = {
      {"width 64", tile(3, 0, 64, 64 * 64), "Invalid heightmap tile 3"},
      {"index 64", tile(64, 0), "Invalid heightmap tile 64"},
      {"16383 heights", tile(5, 0, 128, 16383), "Invalid heightmap tile 5"},
  };
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  StockTextureUpdate good;
  good.tiles.push_back(tile(1, 9));
  ASSERT_TRUE(backend.uploadNow(good).ok());
  const std::vector<std::uint8_t> before = readTexture(backend.masterTexture());
  const std::vector<std::uint16_t> mirrorBefore(backend.mirror().heights().begin(), backend.mirror().heights().end());
  for (const BadTileCase& c : cases) {
    SCOPED_TRACE(c.name);
    StockTextureUpdate update;
    update.tiles.push_back(tile(2, 11));  // a good tile first: nothing of it may land either
    update.tiles.push_back(c.tile);
    const Status result = testing::finish(backend.synchronizeRepresentation(update));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(readTexture(backend.masterTexture()), before);
    EXPECT_TRUE(std::equal(mirrorBefore.begin(), mirrorBefore.end(), backend.mirror().heights().begin()));
  }
}

TEST_F(GlTest, DetailPatchesBuildBothImagesOrAnswerFalse) {
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  std::vector<std::uint16_t> heights(5000);
  std::iota(heights.begin(), heights.end(), std::uint16_t{60000});
  const DetailRegion region{12.5, 40, 0.05, 100, 50};
  ASSERT_TRUE(QCoro::waitFor(backend.setDetailPatch(region, heights)));
  EXPECT_EQ(backend.detailRegion(), region);
  const TextureInfo detail = backend.detailTexture(), cells = backend.detailBoundsTexture();
  EXPECT_EQ(std::pair(detail.width, detail.height), std::pair(100, 50));
  EXPECT_EQ(std::pair(cells.width, cells.height), std::pair(7, 4));
  EXPECT_EQ(readTexture(detail), packHeights(heights));

  // Short by one: refused before anything is allocated; the installed patch stays.
  EXPECT_FALSE(QCoro::waitFor(backend.setDetailPatch(region, std::vector<std::uint16_t>(4999))));
  EXPECT_EQ(backend.detailRegion(), region);
  // Sizes whose 32-bit product wraps to the height count.
  EXPECT_FALSE(QCoro::waitFor(backend.setDetailPatch({0, 0, 1, 65536, 65536}, std::vector<std::uint16_t>(0))));

  QCoro::Task<bool> building = backend.setDetailPatch({0, 0, 0.1, 100, 50}, heights);
  backend.clearDetailPatch();
  EXPECT_FALSE(QCoro::waitFor(building));
  EXPECT_EQ(backend.detailRegion(), std::nullopt);
  EXPECT_EQ(backend.detailTexture().id, 0u);
}

TEST_F(GlTest, AnAtlasBeyondTheDriverLimitFailsWithItsSize) {
  GLint limit = 0;
  f_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  if (limit >= 33792) GTEST_SKIP() << "this driver takes textures of " << limit << " texels";
  CanvasBackend backend({33, 1, 1024}, widget_.get());
  backend.initialize(3300, 100, 10);
  StockTextureUpdate update;
  update.tiles.push_back({0, 1024, 1024, std::make_shared<std::vector<std::uint16_t>>(1024 * 1024, 100)});
  const Status result = backend.uploadNow(update);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "The stock height image of 33792 x 1024 texels is larger than this graphics driver "
            "allows (" +
                std::to_string(limit) + " x " + std::to_string(limit) + ")");
  // Drawing afterwards draws nothing and does not fail.
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);
  backend.drawRepresentation(sampleContext());
  EXPECT_EQ(f_->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlTest, ABrokenShaderGivesTheLoadLineAndNoProgram) {
  struct Case {
    const char* fragment;
    const char* mentions;
  } cases[] = {{"test_shaders/broken.frag", "error"}, {"test_shaders/absent.frag", "cannot open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    std::string error;
    QOpenGLShaderProgram* program = buildProgram("shaders/fullscreen.vert", c.fragment, error);
    EXPECT_EQ(program, nullptr);
    const std::string line = CanvasBackend::lastShaderFailure();
    const std::string head = std::string("[ShaderLoad] ❌ FAILED loading shader: ") + c.fragment + " after ";
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_NE(line.find(" ms: "), std::string::npos);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

TEST_F(GlTest, DisposeOutsideAPaintDeletesTheTexturesInTheWidgetsContext) {
  auto backend = std::make_unique<CanvasBackend>(StockAtlasLayout{8, 8, 128}, widget_.get());
  backend->initialize(120, 90, 10);
  StockTextureUpdate update;
  update.tiles.push_back(tile(4, 2));
  ASSERT_TRUE(backend->uploadNow(update).ok());
  const GLuint master = backend->masterTexture().id;
  ASSERT_TRUE(f_->glIsTexture(master));
  widget_->doneCurrent();  // as in an event handler: nothing current
  backend->dispose();
  backend->dispose();
  widget_->makeCurrent();
  EXPECT_FALSE(f_->glIsTexture(master));
  EXPECT_EQ(backend->masterTexture().id, 0u);
}

TEST_F(GlTest, TheWidgetGoingAwayReleasesEverythingAndLaterUploadsStillLand) {
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  StockTextureUpdate update;
  update.tiles.push_back(tile(4, 2));
  ASSERT_TRUE(backend.uploadNow(update).ok());
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);
  backend.drawRepresentation(sampleContext());  // ties the backend to this context
  backend.bindCanvas(nullptr);
  widget_.reset();
  EXPECT_EQ(backend.masterTexture().id, 0u);
  update.tiles = {tile(5, 3)};
  EXPECT_TRUE(backend.uploadNow(update).ok());
  EXPECT_EQ(backend.mirror().heights()[128 * 5], (*update.tiles[0].heights)[0]);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(GlTest, NextShaderDrawIsSharedByEveryCallerAndCompletesOnlyAtADraw) {
  CanvasBackend idle({8, 8, 128}, widget_.get());  // never draws
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);

  QCoro::Task<void> first = CanvasBackend::nextShaderDraw();
  QCoro::Task<void> second = CanvasBackend::nextShaderDraw();
  idle.initialize(120, 90, 10);
  idle.drawRepresentation(sampleContext());  // no canvas bound: not a draw
  backend.dispose();
  backend.drawRepresentation(sampleContext());  // disposed: not a draw
  QCoreApplication::processEvents();
  EXPECT_FALSE(first.isReady());
  EXPECT_FALSE(second.isReady());

  backend.initialize(120, 90, 10);
  backend.bindCanvas(&canvas);
  widget_->makeCurrent();
  backend.drawRepresentation(sampleContext());
  QCoro::waitFor(std::move(first));
  QCoro::waitFor(std::move(second));

  // A request after the draw waits for the one after it.
  QCoro::Task<void> third = CanvasBackend::nextShaderDraw();
  QCoreApplication::processEvents();
  EXPECT_FALSE(third.isReady());
  widget_->makeCurrent();
  backend.drawRepresentation(sampleContext());
  QCoro::waitFor(std::move(third));
}

TEST_F(GlTest, WaitForRasterIdleCompletesWithNoBackendsAndWithOneWhoseWidgetIsGone) {
  QCoro::waitFor(CanvasBackend::waitForRasterIdle());  // no backend at all

  auto gone = std::make_unique<PreviewGlWidget>();
  gone->resize(64, 64);
  gone->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(gone.get()));
  CanvasBackend orphan({8, 8, 128}, gone.get());
  gone.reset();  // the backend outlives its widget

  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  StockTextureUpdate update;
  update.tiles.push_back(tile(4, 2));
  widget_->makeCurrent();
  ASSERT_TRUE(backend.uploadNow(update).ok());
  QCoro::waitFor(CanvasBackend::waitForRasterIdle());
  EXPECT_EQ(readTexture(backend.masterTexture()), packHeights(backend.mirror().heights()));
}

TEST_F(GlTest, AFailedProgramMeansNoBackendEverDrawsAndTheFailureIsNotRetried) {
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);
  QCoro::Task<void> next = CanvasBackend::nextShaderDraw();

  reloadSharedGlForTesting("test_shaders/broken.frag");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CanvasBackend::prepareForRender());
  for (int frame = 0; frame < 3; ++frame) backend.drawRepresentation(sampleContext());
  EXPECT_FALSE(CanvasBackend::prepareForRender());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(printed, "[ShaderLoad] ❌ FAILED loading shader: test_shaders/broken.frag"), 1u) << printed;
  EXPECT_EQ(CanvasBackend::renderProgramId(), 0u);
  EXPECT_EQ(backend.masterTexture().id, 0u);  // the draw stopped before any texture work
  EXPECT_EQ(f_->glGetError(), GLenum(GL_NO_ERROR));
  QCoreApplication::processEvents();
  EXPECT_FALSE(next.isReady());

  reloadSharedGlForTesting(nullptr);
  ASSERT_TRUE(CanvasBackend::prepareForRender());
  backend.drawRepresentation(sampleContext());
  QCoro::waitFor(std::move(next));
}

// A start on a 2D view builds only the line mesh program: the 3D programs
// and the wood textures wait for the render view's first draw, and a broken
// 3D program found then still stops every draw in the group.
TEST_F(GlTest, TheLineMeshAloneIsBuiltUntilTheRenderViewDraws) {
  reloadSharedGlForTesting(nullptr);
  SharedGl* lines = sharedGl(GlPrograms::lineMesh);
  ASSERT_NE(lines, nullptr);
  EXPECT_NE(lines->lineMesh, nullptr);
  EXPECT_EQ(lines->render, nullptr);
  EXPECT_EQ(lines->tool, nullptr);
  EXPECT_EQ(lines->picture, nullptr);
  EXPECT_EQ(lines->woodColor, 0u);
  QOpenGLShaderProgram* built = lines->lineMesh;

  SharedGl* all = sharedGl();
  ASSERT_EQ(all, lines);
  EXPECT_EQ(all->lineMesh, built);  // not built again
  EXPECT_NE(all->render, nullptr);
  EXPECT_NE(all->tool, nullptr);
  EXPECT_NE(all->picture, nullptr);
  EXPECT_NE(all->woodColor, 0u);

  reloadSharedGlForTesting("test_shaders/broken.frag");
  ASSERT_NE(sharedGl(GlPrograms::lineMesh), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sharedGl(), nullptr);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(printed, "[ShaderLoad] ❌ FAILED loading shader: test_shaders/broken.frag"), 1u) << printed;
  EXPECT_EQ(sharedGl(GlPrograms::lineMesh), nullptr);
  reloadSharedGlForTesting(nullptr);
  EXPECT_NE(sharedGl(), nullptr);
}

// With shared contexts (the application's setting) Qt keeps the widget's
// context across a move to another window; without, the move replaces it.
class Reparenting : public GlTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    GlTest::TearDown();
  }
};

TEST_P(Reparenting, TheStockSurvivesTheMoveToAnotherWindow) {
  const bool shared = GetParam();
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  StockTextureUpdate update;
  update.tiles.push_back(tile(4, 2));
  ASSERT_TRUE(backend.uploadNow(update).ok());
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);
  backend.drawRepresentation(sampleContext());
  const GLuint before = backend.masterTexture().id;
  ASSERT_NE(before, 0u);

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, shared);
  auto window = std::make_unique<QWidget>();
  window->resize(400, 300);
  widget_->doneCurrent();
  widget_->setParent(window.get());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  if (shared) {
    EXPECT_EQ(backend.masterTexture().id, before);
  } else {
    EXPECT_EQ(backend.masterTexture().id, 0u);  // released with the old context
  }
  widget_->grabFramebuffer();  // the widget has its context, new or kept
  widget_->makeCurrent();
  ASSERT_TRUE(widget_->context() && widget_->context()->isValid());
  f_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(widget_->context());

  update.tiles = {tile(5, 3)};  // lands in the mirror and in whichever textures there are
  ASSERT_TRUE(backend.uploadNow(update).ok());
  backend.drawRepresentation(sampleContext());
  EXPECT_EQ(f_->glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(backend.masterTexture().id, 0u);
  EXPECT_EQ(readTexture(backend.masterTexture()), packHeights(backend.mirror().heights()));
  EXPECT_EQ(backend.mirror().heights()[128 * 4], (*tile(4, 2).heights)[0]);

  backend.bindCanvas(nullptr);
  widget_->doneCurrent();
  widget_->setParent(nullptr);  // the fixture owns the widget, not the window
}

INSTANTIATE_TEST_SUITE_P(Contexts, Reparenting, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Shared" : "Unshared"; });

TEST_F(GlTest, WithoutOpenGl33TheMessageComesOnceAndTheCoreContextStillWorks) {
  ::testing::internal::CaptureStderr();
  int groupsTried = 0;
  for (int i = 0; i < 2; ++i) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(2, 0);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;  // its own share group
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface) || !context.isOpenGLES()) continue;
    ++groupsTried;
    EXPECT_EQ(sharedGl(), nullptr);
    EXPECT_FALSE(CanvasBackend::prepareForRender());
    context.doneCurrent();
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  if (groupsTried == 0) GTEST_SKIP() << "this display makes no OpenGL ES context";
  EXPECT_EQ(occurrences(printed, "needs OpenGL 3.3"), 1u) << printed;
  widget_->makeCurrent();
  EXPECT_TRUE(CanvasBackend::prepareForRender());
}

// ---- What one draw costs and covers ----

// A 120 x 90 x 10 stock with a round pocket 2 mm deep, every tile uploaded.
StockTextureUpdate roundPocket() {
  StockTextureUpdate update;
  for (std::uint32_t index = 0; index < 64; ++index) {
    auto heights = std::make_shared<std::vector<std::uint16_t>>(128 * 128);
    for (std::uint32_t r = 0; r < 128; ++r) {
      for (std::uint32_t c = 0; c < 128; ++c) {
        const double x = ((index % 8) * 128 + c + 0.5) * 120.0 / 1024;
        // NOLINTNEXTLINE(bugprone-integer-division): the tile's row is the whole quotient
        const double y = ((index / 8) * 128 + r + 0.5) * 90.0 / 1024;
        (*heights)[r * 128 + c] = std::hypot(x - 60, y - 45) < 30 ? std::uint16_t(52428) : std::uint16_t(65535);
      }
    }
    update.tiles.push_back({index, 128, 128, heights});
  }
  return update;
}

struct FootprintCase {
  const char* name;
  double zoomFactor;  // about the middle of the view, after fitting
  double orbitYaw;    // radians, after the default 3D orientation
};

class DrawFootprints : public GlTest, public ::testing::WithParamInterface<FootprintCase> {};

// The programs run only where they can colour a pixel: the stock's and the
// tool's screen rectangles, not the whole view twice. Nothing they draw
// touches the edge of its rectangle inside the view, so nothing is cut off.
TEST_P(DrawFootprints, ProgramsRunOnlyOverWhatTheyCanDrawAndCutNothingOff) {
  const FootprintCase& p = GetParam();
  CanvasBackend backend({8, 8, 128}, widget_.get());
  backend.initialize(120, 90, 10);
  widget_->makeCurrent();
  ASSERT_TRUE(backend.uploadNow(roundPocket()).ok());
  ASSERT_TRUE(CanvasBackend::prepareForRender()) << CanvasBackend::lastShaderFailure();
  const int w = widget_->width(), h = widget_->height();
  Camera camera;
  camera.setViewport(w, h);
  camera.fitBounds(0, 0, 120, 90, false);
  camera.set3DDefaultOrientation(false);
  camera.orbit(p.orbitYaw, 0);
  camera.zoomAt({w / 2.0, h / 2.0}, p.zoomFactor);
  RenderContext context;
  context.viewportState = {double(w), double(h)};
  context.cameraState = cameraStateFor(camera, 120, 90, 10);
  context.lightingState.lightPosition = {24, 13.5, 168};
  context.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("MDF"));
  context.stepBudget = 128;
  ToolRenderState tool;
  tool.tipPosition = {75, 40, -2};  // on the pocket floor
  tool.toolTypeIndex = 0;
  tool.toolDiameter = 6.35;
  tool.tipAngleDeg = 90;
  tool.shankDiameter = 6.35;
  tool.cutLength = 19.05;
  tool.holderRadius = 10.8;
  tool.visibleLength = 42;

  const double ratio = widget_->devicePixelRatioF();
  const int pw = int(std::ceil(w * ratio)), ph = int(std::ceil(h * ratio));
  ::carvolane::render::testing::RecordingCanvas canvas;
  backend.bindCanvas(&canvas);
  // Draws once onto a transparent view and gives the pixels (bottom row
  // first) with the fragments the programs ran.
  auto draw = [&](const std::optional<ToolRenderState>& shown, GLuint* invocations) {
    context.toolState = shown;
    f_->glBindFramebuffer(GL_FRAMEBUFFER, widget_->defaultFramebufferObject());
    f_->glViewport(0, 0, pw, ph);
    f_->glClearColor(0, 0, 0, 0);
    f_->glClear(GL_COLOR_BUFFER_BIT);
    GLuint query = 0;
    if (invocations) {
      f_->glGenQueries(1, &query);
      f_->glBeginQuery(0x82F4 /* GL_FRAGMENT_SHADER_INVOCATIONS */, query);
    }
    backend.drawRepresentation(context);
    if (invocations) {
      f_->glEndQuery(0x82F4);
      f_->glGetQueryObjectuiv(query, GL_QUERY_RESULT, invocations);
      f_->glDeleteQueries(1, &query);
    }
    std::vector<std::uint32_t> pixels(std::size_t(pw) * ph);
    f_->glReadPixels(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  const bool counts = widget_->context()->hasExtension("GL_ARB_pipeline_statistics_query");
  GLuint fragments = 0;
  const std::vector<std::uint32_t> stock = draw(std::nullopt, nullptr);
  const std::vector<std::uint32_t> withTool = draw(tool, counts ? &fragments : nullptr);
  backend.bindCanvas(nullptr);
  ASSERT_EQ(f_->glGetError(), GLenum(GL_NO_ERROR));

  // The rectangles of both programs, in device pixels with y up as read.
  auto region = [&](const std::function<bool(std::size_t)>& in) {
    int x0 = pw, y0 = ph, x1 = -1, y1 = -1, count = 0;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        if (!in(std::size_t(y) * pw + x)) continue;
        ++count;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    return std::array<int, 5>{x0, y0, x1, y1, count};
  };
  const auto stockPixels = region([&](std::size_t i) { return (stock[i] >> 24) != 0; });
  const auto toolPixels = region([&](std::size_t i) { return withTool[i] != stock[i]; });
  ASSERT_GT(stockPixels[4], 1000) << "no stock in sight";
  ASSERT_GT(toolPixels[4], 50) << "no tool in sight";

  const ProgramFootprints footprints =
      programFootprints(packUniforms(context, BackendUniformInputs{120, 90, 10, 1024, 1024, std::nullopt, false}));
  ASSERT_TRUE(footprints.stock && footprints.tool);
  auto inside = [&](const std::array<int, 5>& drawn, const PixelRect& r, const char* what) {
    // The rectangle's rows and columns, y flipped to the read-back rows.
    const double left = r.x0 * ratio, right = r.x1 * ratio, top = ph - r.y1 * ratio, bottom = ph - r.y0 * ratio;
    if (r.x0 > 0) {
      EXPECT_GT(drawn[0], left) << what << " cut off on the left";
    }
    if (r.x1 < w) {
      EXPECT_LT(drawn[2] + 1, right) << what << " cut off on the right";
    }
    if (r.y1 < h) {
      EXPECT_GT(drawn[1], top) << what << " cut off at the bottom";
    }
    if (r.y0 > 0) {
      EXPECT_LT(drawn[3] + 1, bottom) << what << " cut off at the top";
    }
  };
  inside(stockPixels, *footprints.stock, "the stock");
  inside(toolPixels, *footprints.tool, "the tool");

  // The tool's arrival drew the stock again only where its shadow can fall.
  const auto shadow =
      toolShadowFootprint(packUniforms(context, BackendUniformInputs{120, 90, 10, 1024, 1024, std::nullopt, false}));
  ASSERT_TRUE(shadow.has_value());
  auto area = [&](const PixelRect& r) { return (r.x1 - r.x0) * (r.y1 - r.y0) * ratio * ratio + 2 * (pw + ph); };
  EXPECT_LE(double(backend.lastStockPixels()), area(*shadow));

  if (!counts) GTEST_SKIP() << "no fragment counts on this driver";
  // Two full-view passes ran 2 x pw x ph fragments whatever was in sight;
  // now: the stored stock put back, its shadowed part (cleared and drawn;
  // the rasteriser may count a scissored clear as fragments) and the tool.
  std::printf("%s: %u fragments for %d stock and %d tool pixels of %d\n", p.name, fragments, stockPixels[4],
              toolPixels[4], pw * ph);
  EXPECT_LE(fragments, 1.05 * (area(*footprints.stock) + 2 * area(*shadow) + area(*footprints.tool)));
}

// A paint after a frame of a few tiles, or after the tool moved, draws only
// what can have changed, and shows exactly what a first paint of the same
// stock, tool and camera shows.
TEST_F(GlTest, APaintAfterAFewTilesOrAToolMoveDrawsLittleAndMatchesAFirstPaint) {
  ASSERT_TRUE(CanvasBackend::prepareForRender() || (widget_->makeCurrent(), CanvasBackend::prepareForRender()));
  const int w = widget_->width(), h = widget_->height();
  const double ratio = widget_->devicePixelRatioF();
  const int pw = int(std::ceil(w * ratio)), ph = int(std::ceil(h * ratio));
  Camera camera;
  camera.setViewport(w, h);
  camera.fitBounds(0, 0, 120, 90, false);
  camera.set3DDefaultOrientation(false);
  RenderContext context;
  context.viewportState = {double(w), double(h)};
  context.cameraState = cameraStateFor(camera, 120, 90, 10);
  context.lightingState.lightPosition = {24, 13.5, 168};
  context.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("Oak"));
  context.stepBudget = 128;
  ToolRenderState tool;
  tool.toolTypeIndex = 1;
  tool.toolDiameter = 6.35;
  tool.tipAngleDeg = 90;
  tool.shankDiameter = 6.35;
  tool.cutLength = 19.05;
  tool.holderRadius = 10.8;
  tool.visibleLength = 42;
  ::carvolane::render::testing::RecordingCanvas canvas;
  auto draw = [&](CanvasBackend& backend, Vec3 tip) {
    tool.tipPosition = tip;
    context.toolState = tool;
    widget_->makeCurrent();
    backend.bindCanvas(&canvas);
    f_->glBindFramebuffer(GL_FRAMEBUFFER, widget_->defaultFramebufferObject());
    f_->glViewport(0, 0, pw, ph);
    f_->glClearColor(0.95f, 0.95f, 0.96f, 1);
    f_->glClear(GL_COLOR_BUFFER_BIT);
    backend.drawRepresentation(context);
    backend.bindCanvas(nullptr);
    std::vector<std::uint32_t> pixels(std::size_t(pw) * ph);
    f_->glReadPixels(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  // Four tiles of a groove along the pocket's rim, cut after the pocket.
  StockTextureUpdate groove;
  for (std::uint32_t index : {26u, 27u, 34u, 35u}) {
    auto heights = std::make_shared<std::vector<std::uint16_t>>(128 * 128);
    for (std::uint32_t r = 0; r < 128; ++r) {
      for (std::uint32_t c = 0; c < 128; ++c) {
        const double x = ((index % 8) * 128 + c + 0.5) * 120.0 / 1024;
        // NOLINTNEXTLINE(bugprone-integer-division): the tile's row is the whole quotient
        const double y = ((index / 8) * 128 + r + 0.5) * 90.0 / 1024;
        const double d = std::hypot(x - 60, y - 45);
        (*heights)[r * 128 + c] = d < 30                   ? std::uint16_t(52428)
                                  : std::abs(d - 33) < 1.5 ? std::uint16_t(45000)
                                                           : std::uint16_t(65535);
      }
    }
    groove.tiles.push_back({index, 128, 128, heights});
  }

  const StockTextureUpdate pocket = roundPocket();
  CanvasBackend playing({8, 8, 128}, widget_.get());
  playing.initialize(120, 90, 10);
  widget_->makeCurrent();
  ASSERT_TRUE(playing.uploadNow(pocket).ok());
  draw(playing, {20, 20, 2});
  const std::uint64_t whole = playing.lastStockPixels();
  ASSERT_GT(whole, 10000u);

  struct Step {
    const char* what;
    const StockTextureUpdate* upload;
    const char* path;
    Vec3 tip;
  };
  std::vector<const StockTextureUpdate*> uploads{&pocket};
  // A seek back sends every tile; only the four of the groove differ.
  for (const Step& step :
       {Step{"four tiles cut", &groove, "tiles", {20, 20, 2}}, Step{"the tool moved", nullptr, "", {60, 14, -2}},
        Step{"every tile sent, four changed", &pocket, "whole", {60, 14, -2}}}) {
    SCOPED_TRACE(step.what);
    if (step.upload) {
      widget_->makeCurrent();
      ASSERT_TRUE(playing.uploadNow(*step.upload).ok());
      ASSERT_EQ(playing.lastUploadPath(), step.path);
      uploads.push_back(step.upload);
    }
    const std::vector<std::uint32_t> after = draw(playing, step.tip);
    std::printf("%s: the stock drawn over %llu of %llu pixels\n", step.what,
                (unsigned long long)playing.lastStockPixels(), (unsigned long long)whole);
    EXPECT_LT(playing.lastStockPixels(), whole / 3);

    CanvasBackend fresh({8, 8, 128}, widget_.get());
    fresh.initialize(120, 90, 10);
    widget_->makeCurrent();
    for (const StockTextureUpdate* upload : uploads) ASSERT_TRUE(fresh.uploadNow(*upload).ok());
    const std::vector<std::uint32_t> first = draw(fresh, step.tip);
    EXPECT_EQ(fresh.lastStockPixels(), whole);
    int differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != after[i];
    EXPECT_EQ(differing, 0) << "pixels unlike a first paint";
    fresh.dispose();
  }
  // A camera move draws the whole stock again.
  camera.orbit(0.1, 0);
  context.cameraState = cameraStateFor(camera, 120, 90, 10);
  draw(playing, {60, 14, -2});
  EXPECT_GT(playing.lastStockPixels(), whole / 2);
  playing.dispose();
}

// The draws of a motion (a drag's orbit, a scrub) run the stock program over
// a ninth of the texels, and the first draw at rest shows exactly what a
// first paint of the same stock and camera shows.
TEST_F(GlTest, DrawsOfAMotionAreCoarserAndTheFirstAtRestMatchesAFirstPaint) {
  ASSERT_TRUE(CanvasBackend::prepareForRender() || (widget_->makeCurrent(), CanvasBackend::prepareForRender()));
  const int w = widget_->width(), h = widget_->height();
  const double ratio = widget_->devicePixelRatioF();
  const int pw = int(std::ceil(w * ratio)), ph = int(std::ceil(h * ratio));
  Camera camera;
  camera.setViewport(w, h);
  camera.fitBounds(0, 0, 120, 90, false);
  camera.set3DDefaultOrientation(false);
  RenderContext context;
  context.viewportState = {double(w), double(h)};
  context.lightingState.lightPosition = {24, 13.5, 168};
  context.materialState = MaterialState::from(MaterialAppearance::fromMaterialName("Oak"));
  context.stepBudget = 128;
  ::carvolane::render::testing::RecordingCanvas canvas;
  auto draw = [&](CanvasBackend& backend) {
    context.cameraState = cameraStateFor(camera, 120, 90, 10);
    widget_->makeCurrent();
    backend.bindCanvas(&canvas);
    f_->glBindFramebuffer(GL_FRAMEBUFFER, widget_->defaultFramebufferObject());
    f_->glViewport(0, 0, pw, ph);
    f_->glClearColor(0.95f, 0.95f, 0.96f, 1);
    f_->glClear(GL_COLOR_BUFFER_BIT);
    backend.drawRepresentation(context);
    backend.bindCanvas(nullptr);
    std::vector<std::uint32_t> pixels(std::size_t(pw) * ph);
    f_->glReadPixels(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  const StockTextureUpdate pocket = roundPocket();
  std::uint64_t firstPixels = 0;
  auto firstPaint = [&] {
    CanvasBackend fresh({8, 8, 128}, widget_.get());
    fresh.initialize(120, 90, 10);
    widget_->makeCurrent();
    EXPECT_TRUE(fresh.uploadNow(pocket).ok());
    std::vector<std::uint32_t> pixels = draw(fresh);
    firstPixels = fresh.lastStockPixels();
    fresh.dispose();
    return pixels;
  };

  CanvasBackend turning({8, 8, 128}, widget_.get());
  turning.initialize(120, 90, 10);
  widget_->makeCurrent();
  ASSERT_TRUE(turning.uploadNow(pocket).ok());
  draw(turning);
  const std::uint64_t whole = turning.lastStockPixels();
  ASSERT_GT(whole, 10000u);
  EXPECT_EQ(turning.pictureGrain(), 1);

  // A single change at rest is drawn in full at once.
  camera.orbit(0.05, 0);
  EXPECT_EQ(differing(draw(turning), firstPaint()), 0);
  EXPECT_EQ(turning.pictureGrain(), 1);

  context.inMotion = true;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    camera.orbit(0.05, 0.02);
    const std::vector<std::uint32_t> moving = draw(turning);
    EXPECT_EQ(turning.pictureGrain(), CanvasBackend::kMotionGrain);
    // About one texel in kMotionGrain squared.
    const double share =
        double(turning.lastStockPixels()) / double(whole) * CanvasBackend::kMotionGrain * CanvasBackend::kMotionGrain;
    EXPECT_GT(share, 0.8);
    EXPECT_LT(share, 1.25);
    // Coarser, yet the same stock in the same place: pixels far off only in
    // a band a few pixels wide along the stock's and the pocket's edges.
    context.inMotion = false;
    const std::vector<std::uint32_t> full = firstPaint();
    context.inMotion = true;
    int far = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((moving[i] >> shift) & 0xFF) - int((full[i] >> shift) & 0xFF)) > 48) {
          ++far;
          break;
        }
      }
    }
    EXPECT_LT(far, int(full.size() / 25)) << "the coarse picture strays from the full one";
  }
  // A frame of a few tiles during the motion stays at the coarse grain.
  StockTextureUpdate corner;
  corner.tiles.push_back(pocket.tiles[0]);
  ASSERT_TRUE(turning.uploadNow(corner).ok());
  draw(turning);
  EXPECT_EQ(turning.pictureGrain(), CanvasBackend::kMotionGrain);

  // Kept coarse by frames of a few tiles alone (playback after a scrub), the
  // picture is drawn in full once it is old, though the motion goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(CanvasBackend::kMostCoarseMs + 50));
  ASSERT_TRUE(turning.uploadNow(corner).ok());
  const std::vector<std::uint32_t> aged = draw(turning);
  EXPECT_EQ(turning.pictureGrain(), 1);
  context.inMotion = false;
  EXPECT_EQ(differing(aged, firstPaint()), 0) << "pixels unlike a first paint";
  context.inMotion = true;
  camera.orbit(0.05, 0);
  draw(turning);
  EXPECT_EQ(turning.pictureGrain(), CanvasBackend::kMotionGrain) << "a camera step of the motion";

  // At rest, with nothing else changed: all of it, in full.
  context.inMotion = false;
  const std::vector<std::uint32_t> rested = draw(turning);
  EXPECT_EQ(turning.pictureGrain(), 1);
  EXPECT_EQ(differing(rested, firstPaint()), 0) << "pixels unlike a first paint";
  EXPECT_EQ(turning.lastStockPixels(), firstPixels);
  turning.dispose();
}

INSTANTIATE_TEST_SUITE_P(Cameras, DrawFootprints,
                         ::testing::Values(FootprintCase{"Fitted", 1.0, 0.0}, FootprintCase{"ZoomedOut", 0.5, 0.7},
                                           FootprintCase{"ZoomedIntoTheTool", 2.5, -0.4}),
                         [](const auto& param) { return std::string(param.param.name); });

// A filled stock outline, as the canvas draws it, is the picture the paint
// engine's general path fill gives: pixel for pixel, with and without
// multisampling, opaque and translucent, clockwise or not, in the 2D view and
// turned as the 3D views project it, and for other shapes.
TEST_F(GlTest, FilledPathsLookAsThePaintEngineFillsThem) {
  struct Case {
    const char* name;
    std::vector<Vec2> corners;
    Argb color;
  };
  const std::vector<Case> cases{
      {"stock, opaque", {{20.25, 30.5}, {290.5, 30.5}, {290.5, 210.75}, {20.25, 210.75}}, 0xFFE8D4B0u},
      {"stock, translucent, clockwise", {{0.1, 0.9}, {0.1, 239.3}, {313.7, 239.3}, {313.7, 0.9}}, 0x60A0522Du},
      {"stock from another corner", {{300.6, 17.2}, {300.6, 230.4}, {9.45, 230.4}, {9.45, 17.2}}, 0xFF202020u},
      {"turned stock, translucent", {{160, 12.3}, {301.7, 120}, {160, 228.9}, {18.4, 120}}, 0x80336699u},
      {"clockwise triangle", {{40, 200}, {160, 20}, {280, 200}}, 0xC0FF0000u},
      {"concave arrow", {{30, 30}, {160, 120}, {290, 30}, {160, 220}}, 0xFF00AA00u},
      {"a corner on a straight side", {{30, 30}, {160, 30}, {290, 30}, {290, 200}, {30, 200}}, 0xFF0000FFu},
  };
  const QSize pixels(320, 240);
  for (const int samples : {0, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", samples " + std::to_string(samples));
      CanvasPath path;
      path.moveTo(c.corners[0].x, c.corners[0].y);
      for (std::size_t i = 1; i < c.corners.size(); ++i) path.lineTo(c.corners[i].x, c.corners[i].y);
      path.close();
      Paint paint;
      paint.style = Paint::Style::fill;
      paint.color = c.color;
      const auto draw = [&](const std::function<void(QPainter&)>& fill) {
        widget_->makeCurrent();
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(samples);
        QOpenGLFramebufferObject target(pixels, format);
        QOpenGLFramebufferObject resolved(pixels);
        target.bind();
        f_->glViewport(0, 0, pixels.width(), pixels.height());
        f_->glClearColor(0, 0, 0, 0);
        f_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        {
          QOpenGLPaintDevice device(pixels);
          QPainter painter(&device);
          painter.setRenderHint(QPainter::Antialiasing);
          fill(painter);
        }
        target.release();
        QOpenGLFramebufferObject::blitFramebuffer(&resolved, &target);
        return resolved.toImage(true);
      };
      LineMeshCache meshes;
      const QImage canvas = draw(
          [&](QPainter& painter) { GlCanvas(painter, meshes, pixels.width(), pixels.height()).drawPath(path, paint); });
      const QImage engine = draw([&](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(c.color));
        painter.drawPath(painterPath(path));
      });
      ASSERT_FALSE(canvas.isNull());
      ASSERT_EQ(canvas.size(), engine.size());
      EXPECT_NE(canvas.pixel(160, 150), 0u);
      int differing = 0;
      for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) differing += canvas.pixel(x, y) != engine.pixel(x, y);
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace
}  // namespace carvolane::render::gl
