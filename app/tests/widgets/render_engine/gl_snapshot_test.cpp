// Screens of a real pocket: a potrace drawing routed and simulated to the end
// by the engine library, drawn in the 2D, 3D and render views.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "domain/render_engine/frame_upload.hpp"
#include "domain/render_engine/scene.hpp"
#include "gl_fixture.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/test_data.hpp"
#include "widgets/render_gl/pocket_snapshot.hpp"

namespace carvolane::render::gl {
namespace {

using app::testing::readData;

// Where the pictures go: CARVOLANE_SNAPSHOT_DIR to keep them.
QString pictureDir() {
  const QString chosen = qEnvironmentVariable("CARVOLANE_SNAPSHOT_DIR");
  QString dir = chosen.isEmpty() ? QDir::tempPath() + "/carvolane-gl-snapshots" : chosen;
  QDir().mkpath(dir);
  return dir;
}

int grey(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

class PocketScreens : public testing::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    app::EngineLib::setLocations({{CARVOLANE_ENGINE_PATH}});
    if (!app::EngineLib::instance().isInitialized()) {
      const app::EngineStatus ready = QCoro::waitFor(app::EngineLib::instance().init());
      ASSERT_TRUE(ready.ok()) << ready.text();
    }
    auto made = QCoro::waitFor(simulatePocket(readData("jsdc.svg"), pocketSettings(120, 90)));
    ASSERT_TRUE(made.ok()) << made.text();
    pocket_ = std::move(made).value();
    ASSERT_FALSE(pocket_.finalFrame.tiles.empty());
    widget_->resize(800, 600);
    QTest::qWait(50);
  }

  QImage shoot(app::ViewMode mode, bool simulated, bool toolVisible, const char* name) {
    auto scene = pocketScene(pocket_, mode, widget_.get());
    if (simulated) {
      const Status uploaded = testing::finish(awaitUpload(scene->updateFrame(shownFrame())));
      EXPECT_TRUE(uploaded.ok()) << uploaded.error();
    }
    widget_->setScene(scene, mode);
    widget_->setToolVisible(toolVisible);
    QImage image = widget_->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    image.save(pictureDir() + "/" + name + ".png");
    return image;
  }

  // The tool's reach around every cut move, grown by 2 mm, at the stock top
  // and at the pocket floor, in screen pixels of the widget's camera.
  QImage cutMask(QSize size) {
    Projector projector;
    projector.update(widget_->camera());
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    const double width = (pocket_.settings.tool.diameter / 2 + 2) * 2 * widget_->camera().zoom();
    painter.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto& moves = pocket_.toolpath.moves;
    for (double z : {0.0, -pocket_.settings.engraveDepth}) {
      for (std::size_t i = 1; i < moves.size(); ++i) {
        if (moves[i].is_rapid() || moves[i].z >= 0) continue;
        const Vec2 a = projector.projectPoint(moves[i - 1].x, moves[i - 1].y, z);
        const Vec2 b = projector.projectPoint(moves[i].x, moves[i].y, z);
        painter.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
      }
    }
    return mask;
  }

  // The end of the simulation with the tool put back on the pocket floor
  // (the program ends with the tool parked out of sight).
  FrameData shownFrame() const {
    FrameData frame = pocket_.finalFrame;
    const Move& m = midCut();
    frame.toolX = m.x;
    frame.toolY = m.y;
    frame.toolZ = m.z;
    return frame;
  }
  // The cut move nearest the middle of the picture (the camera is fitted by
  // the first shot).
  const Move& midCut() const {
    Projector projector;
    projector.update(widget_->camera());
    const auto& moves = pocket_.toolpath.moves;
    std::size_t best = moves.size() - 1;
    double bestDistance = 1e300;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (moves[i].is_rapid() || moves[i].z >= 0) continue;
      const Vec2 s = projector.projectPoint(moves[i].x, moves[i].y, moves[i].z);
      const double d = std::hypot(s.x - widget_->width() / 2.0, s.y - widget_->height() * 0.6);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return moves[best];
  }

  SimulatedPocket pocket_;
};

TEST_F(PocketScreens, TheRenderViewChangesOnlyOverThePocketAndShowsFloorAndTool) {
  const QImage uncut = shoot(app::ViewMode::view3DRender, false, false, "render_uncut");
  const QImage cut = shoot(app::ViewMode::view3DRender, true, false, "render_cut");
  const QImage withTool = shoot(app::ViewMode::view3DRender, true, true, "render_tool");
  ASSERT_EQ(uncut.size(), cut.size());
  const QImage mask = cutMask(cut.size());

  int inside = 0, outside = 0;
  for (int y = 0; y < cut.height(); ++y) {
    for (int x = 0; x < cut.width(); ++x) {
      if (uncut.pixel(x, y) == cut.pixel(x, y)) continue;
      (qGray(mask.pixel(x, y)) ? inside : outside)++;
    }
  }
  EXPECT_EQ(outside, 0) << "pixels changed away from the pocket";
  EXPECT_GT(inside, 2000);

  // A floor pixel: at full depth, with a changed neighbourhood, against a
  // pixel of the untouched stock top near its corner.
  Projector projector;
  projector.update(widget_->camera());
  // The stock top: away from the pocket and not the light background.
  std::optional<QRgb> stockTop;
  for (int y = cut.height() / 2; y < cut.height() && !stockTop; y += 7) {
    for (int x = 0; x < cut.width() && !stockTop; x += 7) {
      if (qGray(mask.pixel(x, y)) == 0 && cut.pixel(x, y) != qRgb(0xF3, 0xF4, 0xF6)) stockTop = cut.pixel(x, y);
    }
  }
  ASSERT_TRUE(stockTop.has_value()) << "no stock top in sight";
  const QRgb top = *stockTop;
  std::optional<QRgb> floor;
  for (const Move& m : pocket_.toolpath.moves) {
    if (m.is_rapid() || m.z > -pocket_.settings.engraveDepth + 1e-6) continue;
    const Vec2 s = projector.projectPoint(m.x, m.y, m.z);
    const int px = int(s.x), py = int(s.y);
    if (px < 3 || py < 3 || px >= cut.width() - 3 || py >= cut.height() - 3) continue;
    bool allCut = true;
    for (int dy = -3; dy <= 3 && allCut; ++dy) {
      for (int dx = -3; dx <= 3 && allCut; ++dx) {
        allCut = cut.pixel(px + dx, py + dy) != uncut.pixel(px + dx, py + dy);
      }
    }
    if (allCut) {
      floor = cut.pixel(px, py);
      break;
    }
  }
  ASSERT_TRUE(floor.has_value()) << "no pocket floor in sight";
  EXPECT_GE(std::abs(grey(*floor) - grey(top)), 10) << "floor " << grey(*floor) << ", top " << grey(top);

  // The tool stands at the last frame's position.
  const Vec2 tip = projector.projectPoint(midCut().x, midCut().y, midCut().z);
  int toolPixels = 0;
  double sx = 0, sy = 0;
  for (int y = 0; y < cut.height(); ++y) {
    for (int x = 0; x < cut.width(); ++x) {
      if (withTool.pixel(x, y) == cut.pixel(x, y)) continue;
      ++toolPixels;
      sx += x;
      sy += y;
    }
  }
  ASSERT_GT(toolPixels, 200);
  std::printf("changed over the pocket %d, elsewhere %d; floor grey %d, top grey %d; tool pixels %d\n", inside, outside,
              grey(*floor), grey(top), toolPixels);
  // The body rises above the tip: its centre lies over it on screen, within
  // the drawn length.
  const double reach = 50 * widget_->camera().zoom();
  EXPECT_LT(std::hypot(sx / toolPixels - tip.x, sy / toolPixels - tip.y), reach);
}

TEST_F(PocketScreens, The2DAnd3DViewsShowTheSimulatedStock) {
  for (auto [mode, name] : {std::pair{app::ViewMode::view2D, "view_2d"}, std::pair{app::ViewMode::view3D, "view_3d"}}) {
    SCOPED_TRACE(name);
    const QImage before = shoot(mode, false, true, (std::string(name) + "_toolpath").c_str());
    const QImage after = shoot(mode, true, true, name);
    int changed = 0;
    for (int y = 0; y < after.height(); ++y) {
      for (int x = 0; x < after.width(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
    }
    // The shaded stock replaces the plain background and the path lines.
    EXPECT_GT(changed, after.width() * after.height() / 10);
  }
}

}  // namespace
}  // namespace carvolane::render::gl
