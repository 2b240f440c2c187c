// The tool-reach overlay over the dashboard viewport's real 3D drawing under
// Xvfb: a wavy relief whose deep valleys the answer marks, drawn amber to red
// once the switch is on. PNGs go to CARVOLANE_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <cmath>

#include "common/number_text.hpp"
#include "controllers/activity_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "relief_support_widgets.hpp"
#include "support/bare_viewport.hpp"
#include "support/spin_until.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"
#include "widgets/render_gl/render_engine_view.hpp"
#include "widgets/studio/relief_reach_preview.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

namespace carvolane::app {
namespace {

using testing::spinUntil;

// Pixels of the highlight: strongly red or amber, with little blue.
int tintedPixels(const QImage& image, const QRect& skip) {
  int n = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  // Sampling every second pixel both ways looks at a quarter of the image, so the limits in the
  // test count samples: 500 of them stand for roughly 2000 tinted pixels.
  for (int y = 0; y < rgb.height(); y += 2) {
    for (int x = 0; x < rgb.width(); x += 2) {
      if (skip.contains(x, y)) continue;
      const QColor c = rgb.pixelColor(x, y);
      // The red-green gap keeps out greys, whites and yellows. An amber of (255, 190, 0) has a gap
      // of 65 and counts, while a yellow of (255, 230, 0) has 25 and does not.
      if (c.red() > 180 && c.blue() < 90 && c.red() - c.green() > 50) ++n;
    }
  }
  return n;
}

constexpr std::uint32_t kSide = 120;

// Heights are pushed row by row with the column running fastest. The product of sine and cosine
// stays within -1 to 1, so they lie between -3 and 0.
ReliefPreview waves() {
  ReliefPreview p;
  p.columns = kSide;
  p.rows = kSide;
  for (std::uint32_t r = 0; r < kSide; ++r) {
    for (std::uint32_t c = 0; c < kSide; ++c) {
      p.heights.push_back(-1.5 - 1.5 * std::sin(c * 0.21) * std::cos(r * 0.13));
    }
  }
  return p;
}

TEST(ViewportReachScreens, TheHighlightOverTheThreeDRelief) {
  if (QGuiApplication::platformName() != "xcb") {
    GTEST_SKIP() << "no display for OpenGL (platform " << QGuiApplication::platformName().toStdString()
                 << "); install xvfb and xauth";
  }
  testing::BareViewport bare;
  DocumentController& doc = bare.document;
  PreviewController& preview = bare.preview;
  ASSERT_TRUE(testing::commitRelief(doc, testing::designJson("scallop", 150, 150, 3, 0)).ok());
  ASSERT_FALSE(doc.relief().reliefPreviewPending());

  auto grid = std::make_shared<const ReliefPreview>(waves());
  ReliefReach reach;
  reach.columns = kSide;
  reach.rows = kSide;
  // Stock is left only where the relief is deeper than 2.3: a valley at -3 gets (3 - 2.3) * 1.2 =
  // 0.84, and a point at -2 gets 0. With the threshold of 0.2, the highlight starts at a depth of
  // about 2.47.
  for (double h : grid->heights) reach.stockLeft.push_back(std::max(0.0, -h - 2.3) * 1.2);
  reach.stockLeftThreshold = 0.2;
  reach.maximumStockLeft = *std::max_element(reach.stockLeft.begin(), reach.stockLeft.end());
  // 120 samples across 150 mm have 119 gaps between them, which gives about 1.26 mm.
  reach.sampleSpacing = 150.0 / (kSide - 1);
  reach.tool = doc.settings().tool;

  DashboardViewport viewport(bare.controllers());
  // The arguments are ignored, so every request gets the grid built above. The coroutine has no
  // co_await, so the answer is ready as soon as it is called.
  viewport.setReliefReachAnalyzer([reach](ReliefDefinition, Tool) -> QCoro::Task<EngineResult<ReliefReach>> {
    EngineResult<ReliefReach> out = reach;
    co_return out;
  });
  DashboardViewportInputs in;
  in.material = doc.settings().material;
  in.settings = doc.settings();
  in.reliefPreview = grid;
  viewport.resize(1000, 700);
  viewport.setInputs(in);
  viewport.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
  // The context is asked for only after the window is exposed, because a Qt OpenGL widget sets it
  // up when it is first shown.
  if (!viewport.renderView().hasCoreContext()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  preview.setViewMode(ViewMode::view3D);
  viewport.state().switchToViewMode(ViewMode::view3D);
  QTest::qWait(300);
  // The camera moves before the first picture, so the pictures with the switch off and on share
  // one angle and differ by the highlight.
  viewport.state().camera().orbit(0.3, 0.2);
  QTest::qWait(300);
  ReliefReachPreview* overlay = viewport.reachOverlay();
  ASSERT_TRUE(overlay);
  // The overlay's card may hold warm colours of its own, so it is left out of the count with a 20
  // px margin.
  const QRect card = overlay->card()->geometry().adjusted(-20, -20, 20, 20);
  const QImage off = viewport.grab().toImage();
  testing::saveScreenshot(viewport, QStringLiteral("viewport_reach_off"));

  overlay->overlaySwitch()->click();
  ASSERT_TRUE(spinUntil([&] { return viewport.state().inputs().reliefReach != nullptr; }));
  // The inputs only prove that the answer arrived; the extra wait gives the view time to draw a
  // frame with it.
  QTest::qWait(500);
  const QImage on = viewport.grab().toImage();
  testing::saveScreenshot(viewport, QStringLiteral("viewport_reach_on"));
  EXPECT_EQ(overlay->figuresLabel()->text(), QStringLiteral("Estimated stock left > 0.20 mm\nMaximum: ") +
                                                 QString::fromStdString(text::fixed(reach.maximumStockLeft, 2)) +
                                                 QStringLiteral(" mm"));
  // The valleys turn amber to red, beside the card as well as under it.
  EXPECT_LT(tintedPixels(off, card), 20);
  EXPECT_GT(tintedPixels(on, card), 500);

  overlay->overlaySwitch()->click();
  ASSERT_TRUE(spinUntil([&] { return viewport.state().inputs().reliefReach == nullptr; }));
  QTest::qWait(400);
  // The count must fall back under the same limit as before the first click, which shows that the
  // tint leaves the drawing and not just the inputs.
  EXPECT_LT(tintedPixels(viewport.grab().toImage(), card), 20);
}

}  // namespace
}  // namespace carvolane::app
