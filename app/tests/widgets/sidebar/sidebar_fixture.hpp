/*
 * Lets sidebar tests fill a document and wait for the event loop. Paths made by square go through
 * designOf into loadDesign, which commits them; CoordinatorFixture supplies the document and
 * disposes of its coordinator at the end.
 */
#pragma once

// A coordinator over the in-memory pipeline, and a design of given paths, for
// the sidebar's tests.

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <vector>

#include "controllers/dashboard_coordinator.hpp"
#include "fake_pipeline.hpp"

namespace carvolane::app::sidebar::test {

// Five rounds of events and waiting: the default 30 gives 5 × 7 = 35 ms, so follow-up events get a
// turn too.
inline void settle(int ms = 30) {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTest::qWait(ms / 5 + 1);
  }
}

inline GeometryPtr designOf(std::vector<SvgPath> paths) {
  auto g = std::make_shared<SvgGeometry>();
  g->paths = std::move(paths);
  g->width = 100;
  g->height = 100;
  return g;
}

inline SvgPath square(double x, double y, double size, bool closed = true) {
  return SvgPath{{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, closed};
}

inline void loadDesign(DocumentController& doc, GeometryPtr geometry) {
  LoadedDesign design;
  design.actualSize = true;
  design.filename = "design.svg";
  design.geometry = std::move(geometry);
  ASSERT_TRUE(doc.commitLoadedGeometry(design).ok());
}

// The backend is declared first because the coordinator is created from it.
struct CoordinatorFixture {
  CoordinatorFixture()
      : backend(std::make_shared<app::testing::FakeBackend>()), coordinator(DashboardCoordinator::create(backend)) {}
  ~CoordinatorFixture() { coordinator->dispose(); }
  std::shared_ptr<app::testing::FakeBackend> backend;
  std::shared_ptr<DashboardCoordinator> coordinator;
};

}  // namespace carvolane::app::sidebar::test
