// What the dashboard's viewport shows on the screen, read back from the X
// server under Xvfb, after what a user does around it: a card opened over it
// and closed, a switch of theme, an import. A picture taken for a blurred
// backdrop or a cross-fade must not leave the view blank, and the view must
// follow the theme and the new design without a wheel notch.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/note_layer.hpp"
#include "domain/render_engine/scene_builder.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/screenshot_checks.hpp"
#include "widgets/dashboard/dashboard_activity_overlays.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/preview/dro_panel.hpp"
#include "widgets/preview/legend_panel.hpp"
#include "widgets/preview/viewport_overlay.hpp"
#include "widgets/preview/viewport_style.hpp"
#include "widgets/preview/zoom_controls.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

#include "gl_view_support.hpp"

namespace carvolane::app {
namespace {

using viewport_testing::readData;
using viewport_testing::spinUntil;

using viewport_testing::themePalette;

// The widget's pixels as the X server holds them for its window: what the
// user sees, not a fresh paint made for the picture.
QImage onScreen(QWidget& widget) {
  QWidget* window = widget.window();
  const QPoint at = widget.mapTo(window, QPoint(0, 0));
  QScreen* screen = window->windowHandle()->screen();
  return screen->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Lets queued paints and the backing store's flush run.
void settle() {
  QTest::qWait(400);
  QCoreApplication::processEvents();
}

double blackShare(const QImage& image) {
  long black = 0, all = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      const QRgb c = image.pixel(x, y);
      black += qRed(c) < 10 && qGreen(c) < 10 && qBlue(c) < 10;
      ++all;
    }
  }
  return all ? double(black) / double(all) : 1.0;
}

// The most frequent colour of a band of rows along the top of the image,
// above the stock the fitted camera leaves room around.
QColor topBandColour(const QImage& image, int rows) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < std::min(rows, image.height()); ++y) {
    for (int x = 0; x < image.width(); x += 3) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  QRgb best = 0;
  int most = -1;
  for (const auto& [colour, n] : counts) {
    if (n > most) {
      most = n;
      best = colour;
    }
  }
  return QColor::fromRgb(best);
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& c) { return c.name().toStdString(); }

// Share of pixels whose colour differs from the other picture by more than a
// little in any channel.
double differingShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  long differ = 0, all = 0;
  for (int y = 0; y < a.height(); y += 2) {
    for (int x = 0; x < a.width(); x += 2) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      differ +=
          std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8;
      ++all;
    }
  }
  return all ? double(differ) / double(all) : 1.0;
}

class ViewportRedraw : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("CARVOLANE_REDUCED_MOTION", "1");
    testing::ensureGlDisplayAndEngine();
    if (IsSkipped() || HasFatalFailure()) return;
    coordinator_ = DashboardCoordinator::create(enginePipelineBackend());
    ASSERT_NO_FATAL_FAILURE(viewport_testing::importDesign(*coordinator_, "jsdc.svg", readData("jsdc.svg")));

    QApplication::setPalette(themePalette(false));
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* slot = createDashboardSimulationView(*coordinator_, window_.get());
    view_ = qobject_cast<DashboardSimulationView*>(slot);
    ASSERT_NE(view_, nullptr);
    layout->addWidget(slot);
    window_->resize(1280, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(spinUntil([&] { return view_->viewport().renderView().paints() > 0; }));
    if (!view_->viewport().renderView().hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context";
    settle();
  }

  void TearDown() override {
    window_.reset();
    if (coordinator_) coordinator_->dispose();
    QApplication::setPalette(QPalette());
    qunsetenv("CARVOLANE_REDUCED_MOTION");
  }

  render::RenderEngineView& glView() { return view_->viewport().renderView(); }

  // The view on the screen now, with the checks every state must pass: drawn
  // (not one flat or black picture) over the theme's background.
  QImage expectDrawnOnScreen(bool dark, const QString& name) {
    QImage shot = onScreen(glView());
    testing::keepScreenshot(shot, name);
    EXPECT_GE(testing::distinctColours(shot), testing::kDrawnColours) << name.toStdString() << ": blank view";
    EXPECT_LT(blackShare(shot), 0.05) << name.toStdString() << ": the view is black";
    const QColor band = topBandColour(shot, 8);
    EXPECT_TRUE(near(band, viewport_style::background(dark)))
        << name.toStdString() << ": background " << describe(band) << ", the theme's is "
        << describe(viewport_style::background(dark));
    return shot;
  }

  std::shared_ptr<DashboardCoordinator> coordinator_;
  std::unique_ptr<QWidget> window_;
  DashboardSimulationView* view_ = nullptr;
};

TEST_F(ViewportRedraw, TheViewIsOnTheScreenAgainWhenACardOverItCloses) {
  const QImage before = expectDrawnOnScreen(false, "redraw_before_card");

  // The error and loading cards, like the sheets, open over a blurred still
  // of the page taken as they open.
  DimmedBackdrop card(window_.get());
  card.cover();
  card.show();
  card.raise();
  settle();
  card.hide();
  settle();

  const QImage after = expectDrawnOnScreen(false, "redraw_after_card");
  EXPECT_LT(differingShare(before, after), 0.01) << "the view changed under a card that only covered it";
}

TEST_F(ViewportRedraw, TheViewTakesANewThemeAsTheWindowDoes) {
  expectDrawnOnScreen(false, "redraw_light");
  // As the application applies a theme: the application's palette, then the
  // root's own.
  QApplication::setPalette(themePalette(true));
  window_->setPalette(themePalette(true));
  settle();
  expectDrawnOnScreen(true, "redraw_dark");
  QApplication::setPalette(themePalette(false));
  window_->setPalette(themePalette(false));
  settle();
  expectDrawnOnScreen(false, "redraw_light_again");
}

TEST_F(ViewportRedraw, AnImportedProgramIsFittedWithEveryPanelShown) {
  ImportedGcode program;
  program.filename = "jsdc.gcode";
  program.content = readData("jsdc.gcode");
  std::optional<bool> loaded;
  coordinator_->importGcode(program).then([&](bool ok) { loaded = ok; });
  ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }));
  ASSERT_TRUE(*loaded);
  settle();

  DashboardViewport& viewport = view_->viewport();
  const render::Camera& camera = viewport.state().camera();
  EXPECT_TRUE(camera.isFitted());
  EXPECT_NEAR(camera.zoom(), camera.homeZoom(), 1e-9 * camera.homeZoom());
  for (QWidget* panel : std::initializer_list<QWidget*>{
           viewport.findChild<DroPanel*>(), viewport.findChild<ZoomControls*>(), viewport.findChild<LegendPanel*>()}) {
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible()) << panel->metaObject()->className();
  }
  EXPECT_FALSE(viewport.topRow()->isOverlayHidden());
  expectDrawnOnScreen(false, "redraw_after_program_import");
}

// The line in a part of the issue, cut on the path with leads on: the engine
// enters the line by a ramp and notes so over the line's box; the view on the
// screen marks that box in the warning colour, and only there.
TEST_F(ViewportRedraw, AnOpenPathsNoteIsMarkedOnTheScreenOverItsLine) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"80mm\" viewBox=\"0 0 100 80\">"
      "<rect x=\"20\" y=\"20\" width=\"60\" height=\"40\" fill=\"none\" stroke=\"black\"/>"
      "<path d=\"M 40 40 L 60 40\" fill=\"none\" stroke=\"black\"/></svg>";
  ASSERT_NO_FATAL_FAILURE(viewport_testing::importDesign(*coordinator_, "line-in-part.svg", svg));
  GeneratorSettings settings = coordinator_->document().settings();
  settings.profileType = ProfileType::onPath;
  settings.engraveDepth = 1.0;
  settings.tool.diameter = 6;
  settings.useLeadIn = true;
  settings.leadInLength = 5;
  coordinator_->updateSettings(settings);
  ASSERT_NO_FATAL_FAILURE(viewport_testing::generateJob(*coordinator_));
  const auto& result = coordinator_->generation().result();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->notes.size(), 1u);
  const JobNote note = result->notes.front();
  settle();

  const QImage shot = onScreen(glView());
  testing::keepScreenshot(shot, QStringLiteral("note_marker_line_in_part"));
  const render::Camera& camera = view_->viewport().state().camera();
  const double ratio = shot.width() / double(glView().width());
  const render::Vec2 a = camera.worldToScreen({note.minX, note.minY});
  const render::Vec2 b = camera.worldToScreen({note.maxX, note.maxY});
  const QRectF marked = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized().adjusted(-12, -12, 12, 12);
  const QColor ink = QColor::fromRgba(render::NoteLayer::color(false));
  int inside = 0, outside = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb c = shot.pixel(x, y);
      if (std::abs(qRed(c) - ink.red()) > 12 || std::abs(qGreen(c) - ink.green()) > 12 ||
          std::abs(qBlue(c) - ink.blue()) > 12) {
        continue;
      }
      (marked.contains(QPointF(x / ratio, y / ratio)) ? inside : outside) += 1;
    }
  }
  EXPECT_GE(inside, int(2 * (marked.width() - 24) * ratio)) << "no outline round the line's box";
  EXPECT_LT(outside, inside / 20) << "the warning colour away from the note's place";
}

// A new move repaints the line views, which draw the toolpath and the tool
// at it; the rendered view draws the stock and cutter of the simulation
// frame its scene holds, so a move alone (each step of a scrub brings one
// before its frame) would only paint the same picture once more.
TEST(ViewRepaints, ANewMoveRepaintsTheLineViewsButNotTheRenderedOne) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no display for OpenGL; run under xvfb-run";
  render::Camera camera;
  render::RenderEngineView view(&camera);
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  if (!view.hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context";
  Toolpath toolpath;
  toolpath.moves.push_back(Move::rapid(0, 0));
  // NOLINTNEXTLINE(bugprone-integer-division): a move's row is the whole quotient
  for (int i = 0; i < 400; ++i) toolpath.moves.push_back(Move::linear(10 + i % 80, 10 + i / 80 * 10, -2, 800));
  for (ViewMode mode : {ViewMode::view2D, ViewMode::view3D, ViewMode::view3DRender}) {
    SCOPED_TRACE(viewModeText(mode));
    render::SceneInputs in;
    in.layout = {8, 8, 64};
    in.material = Material{"MDF", 100, 100, 19, 5};
    in.settings.material = in.material;
    in.settings.engraveDepth = 2;
    in.toolpath = &toolpath;
    in.viewMode = mode;
    auto scene = render::SceneBuilder::build(in, view.backendFactory());
    render::RenderEngineViewInputs vin;
    vin.scene = scene;
    vin.viewMode = mode;
    vin.frameState.moveIndex = 10;
    view.setInputs(vin);
    settle();
    // Once more: the wood maps arrive with the first rendered paint of the
    // process and move the key that paint had.
    view.setInputs(vin);
    settle();
    for (int step = 1; step <= 3; ++step) {
      const int paints = view.paints();
      vin.frameState.moveIndex = 10 + 100 * step;
      vin.frameState.toolX = 10.0 + step;
      vin.frameState.toolY = 20.0;
      vin.frameState.toolZ = -2.0;
      view.setInputs(vin);
      QTest::qWait(150);
      if (mode == ViewMode::view3DRender) {
        EXPECT_EQ(view.paints(), paints) << "the same picture painted again";
      } else {
        EXPECT_GT(view.paints(), paints) << "the toolpath and the tool stayed where they were";
      }
    }
    view.setInputs({});
    scene->dispose();
  }
}

// A job note's box of less than a millimetre on a 300 mm stock, fitted into
// the view: its marker is drawn round that place in the warning colour, big
// enough to be seen, and nowhere else.
TEST(NoteMarkers, ANotesMarkerIsDrawnWhereItsBoxIs) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no display for OpenGL; run under xvfb-run";
  render::Camera camera;
  render::RenderEngineView view(&camera);
  view.resize(480, 360);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  if (!view.hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context";
  // The cut runs deep (violet), far from the note's orange.
  Toolpath toolpath;
  toolpath.moves = {Move::rapid(40, 40), Move::linear(40, 40, -2, 800), Move::linear(260, 40, -2, 800),
                    Move::linear(260, 160, -2, 800)};
  render::SceneInputs in;
  in.layout = {8, 8, 64};
  in.material = Material{"MDF", 300, 200, 19, 5};
  in.settings.material = in.material;
  in.settings.engraveDepth = 2;
  in.toolpath = &toolpath;
  in.viewMode = ViewMode::view2D;
  auto scene = render::SceneBuilder::build(in, view.backendFactory());
  const render::Rect box{100, 100, 100.8, 100.7};
  auto layers = std::make_shared<render::LayerList>();
  layers->push_back(
      std::make_shared<render::NoteLayer>(std::vector<std::optional<render::Rect>>{box}, std::nullopt, false));
  render::RenderEngineViewInputs vin;
  vin.scene = scene;
  vin.viewMode = ViewMode::view2D;
  vin.overlayLayers = layers;
  view.setInputs(vin);
  settle();
  ASSERT_GT(view.overlayPaints(), 0);
  const QImage shot = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  testing::keepScreenshot(shot, QStringLiteral("note_marker"));
  const double ratio = shot.width() / double(view.width());
  const render::Vec2 centre = camera.worldToScreen({(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2});
  ASSERT_LT(camera.zoom() * 0.8, 2.0) << "fitted, the box itself is about a pixel";

  const QColor ink = QColor::fromRgba(render::NoteLayer::color(false));
  const auto inked = [&](QRgb c) {
    return std::abs(qRed(c) - ink.red()) <= 40 && std::abs(qGreen(c) - ink.green()) <= 40 &&
           std::abs(qBlue(c) - ink.blue()) <= 40;
  };
  const double half = render::NoteLayer::kMinSidePx / 2 + 3;
  int inside = 0, outside = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (!inked(shot.pixel(x, y))) continue;
      const bool near = std::abs(x / ratio - centre.x) <= half && std::abs(y / ratio - centre.y) <= half;
      (near ? inside : outside) += 1;
    }
  }
  // The outline runs round at least 16 px on each side.
  EXPECT_GE(inside, int(4 * 12 * ratio)) << "no marker at x " << centre.x << ", y " << centre.y;
  EXPECT_EQ(outside, 0) << "the warning colour away from the note's place";
  view.setInputs({});
  scene->dispose();
}

}  // namespace
}  // namespace carvolane::app
