/*
 * Drives the preview view and the thumbnail renderer directly, without an event loop or a shown
 * window. Drags and pinches are passed in as plain numbers, and the tests read back the angles,
 * the reported zoom ratios and the count of mesh builds. The view owns its orbit, while zoom
 * belongs to the caller: a pinch only reports a ratio, and the new value comes in through the
 * inputs or setZoom().
 */
#include "widgets/studio/relief_preview_view.hpp"

#include <cmath>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

namespace carvolane::app {
namespace {

// A paraboloid over -1 to 1 in both directions, near 0 in the middle and -6 at the corners. It
// needs at least two columns and two rows, or the division is by zero.
ReliefPreview dome(std::uint32_t columns, std::uint32_t rows) {
  ReliefPreview p;
  p.columns = columns;
  p.rows = rows;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      const double x = 2.0 * c / (columns - 1) - 1, y = 2.0 * r / (rows - 1) - 1;
      p.heights.push_back(-3 * (x * x + y * y));
    }
  }
  return p;
}

// The callback keeps the bare pointer, so the vector must outlive the view. Without one, onZoom
// stays unset.
ReliefPreviewViewInputs inputsFor(ReliefPreview preview, std::vector<double>* zooms = nullptr) {
  ReliefPreviewViewInputs in;
  in.preview = std::move(preview);
  in.width = 120;
  in.height = 80;
  if (zooms) in.onZoom = [zooms](double ratio) { zooms->push_back(ratio); };
  return in;
}

TEST(ReliefPreviewView, DragsTurnAndTiltWithinLimits) {
  ReliefPreviewView view(inputsFor(dome(20, 20)));
  EXPECT_DOUBLE_EQ(view.yaw(), -0.5);
  EXPECT_DOUBLE_EQ(view.pitch(), 0.8);
  view.dragBy(100, 0);
  EXPECT_NEAR(view.yaw(), 0.3, 1e-12);
  view.dragBy(0, 10000);
  EXPECT_DOUBLE_EQ(view.pitch(), 1.4);
  view.dragBy(0, -10000);
  EXPECT_DOUBLE_EQ(view.pitch(), 0.2);
  // The tilt continues from the limit itself, 0.2 + 50 * 0.006 = 0.5; the overshoot of the earlier
  // drag is not remembered.
  view.dragBy(0, 50);
  EXPECT_NEAR(view.pitch(), 0.5, 1e-12);
}

TEST(ReliefPreviewView, PinchesReportTheirChangeAndTrackpadsAreLeftToTheOwner) {
  std::vector<double> zooms;
  ReliefPreviewView view(inputsFor(dome(20, 20), &zooms));
  view.beginScale(false);
  view.updateScale(1.25, 2);
  view.updateScale(1.25, 2);  // no change: nothing reported
  view.updateScale(1.5, 2);
  view.updateScale(0, 2);  // a ratio of 0 is no zoom
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_DOUBLE_EQ(zooms[0], 1.25);
  // Ratios passed in count from the start of the gesture, while each report is the change since
  // the last one: 1.5 / 1.25 = 1.2.
  EXPECT_DOUBLE_EQ(zooms[1], 1.2);
  EXPECT_DOUBLE_EQ(view.inputs().zoom, 1) << "the view never zooms itself";
  // One pointer drags.
  view.updateScale(1, 1, 50, 0);
  EXPECT_NEAR(view.yaw(), -0.1, 1e-12);
  // True marks a trackpad gesture, for which the view neither reports a pinch nor turns on a drag.
  view.beginScale(true);
  view.updateScale(2, 2);
  view.updateScale(1, 1, 50, 0);
  EXPECT_EQ(zooms.size(), 2u);
  EXPECT_NEAR(view.yaw(), -0.1, 1e-12);
}

TEST(ReliefPreviewView, OnlyANewGridSizeOrResolutionRebuildsTheMesh) {
  ReliefPreviewView view(inputsFor(dome(20, 20)));
  EXPECT_EQ(view.meshBuilds(), 1u);
  view.dragBy(40, 0);
  // A separately built grid with equal heights must count as unchanged.
  ReliefPreviewViewInputs zoomed = inputsFor(dome(20, 20));
  zoomed.zoom = 2;
  view.setInputs(zoomed);
  view.setZoom(3);
  EXPECT_EQ(view.meshBuilds(), 1u);
  ReliefPreviewViewInputs deeper = inputsFor(dome(20, 20));
  deeper.preview.heights[7] -= 1;
  view.setInputs(deeper);
  EXPECT_EQ(view.meshBuilds(), 2u);
  ReliefPreviewViewInputs coarse = deeper;
  coarse.resolution = 8;
  view.setInputs(coarse);
  EXPECT_EQ(view.meshBuilds(), 3u);
  // The 20 columns offer 19 cells, which the resolution cuts to 8.
  EXPECT_EQ(view.mesh()->cellsAcross(), 8);
  EXPECT_NEAR(view.yaw(), -0.5 + 0.32, 1e-12) << "the orbit survives a rebuild";
  ReliefPreviewViewInputs broken = coarse;
  broken.preview.heights.pop_back();
  view.setInputs(broken);
  EXPECT_EQ(view.mesh(), nullptr);
}

// Without a display the thumbnails are painted in software; the OpenGL
// path has its own test under Xvfb.
TEST(ReliefThumbnailRenderer, DrawsOnceAndKeepsThePictureByKey) {
  ReliefThumbnailRenderer renderer;
  const ReliefPreview preview = dome(100, 60);
  const QImage first = renderer.thumbnail(QStringLiteral("relief:dome"), preview, 120, 80, QSize(96, 96));
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(96, 96));
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0) << "the corners stay transparent";
  const QRgb centre = first.pixel(48, 48);
  EXPECT_EQ(qAlpha(centre), 255);
  EXPECT_GT(qRed(centre), qBlue(centre)) << "wood, not grey";
  // The key alone decides: a different grid and size under a known key still return the stored
  // picture, so changed content needs a new key.
  const QImage again = renderer.thumbnail(QStringLiteral("relief:dome"), dome(3, 3), 1, 1, QSize(96, 96));
  EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "drawn once";
  EXPECT_EQ(renderer.cachedCount(), 1u);
  EXPECT_TRUE(renderer.thumbnail(QStringLiteral("bad"), ReliefPreview{}, 10, 10, QSize(96, 96)).isNull());
  EXPECT_TRUE(renderer.render(preview, 120, 80, QSize(100000, 100000)).isNull());
  // Neither failed request above left an entry in the cache.
  EXPECT_EQ(renderer.cachedCount(), 1u);
}

}  // namespace
}  // namespace carvolane::app
