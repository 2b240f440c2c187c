#pragma once

// What the viewport's display tests share: their data files, a wait that
// keeps the event loop turning while the engine and the GL view work, and
// the generated job they draw.

#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QPalette>

#include <gtest/gtest.h>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/simulation_controller.hpp"
#include "support/engine_ready.hpp"
#include "support/pipeline_steps.hpp"
#include "support/spin_until.hpp"
#include "support/test_data.hpp"

namespace carvolane::app::viewport_testing {

using testing::readData;

inline bool spinUntil(const std::function<bool()>& done, int ms = 60000) { return testing::spinUntil(done, ms); }

using testing::generateJob;
using testing::importDesign;

// Moves the simulation to `progress` and waits for its frame there.
inline void showSimulationAt(DashboardCoordinator& coordinator, double progress) {
  SimulationController& sim = coordinator.simulation();
  ASSERT_TRUE(sim.session());
  sim.setSimProgress(progress);
  ASSERT_TRUE(spinUntil([&] { return sim.currentUpdate() != nullptr && !sim.isPlaying(); }));
}

// The dark palette the display tests draw in; the default for light.
inline QPalette themePalette(bool dark) {
  if (!dark) return QPalette();
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1E, 0x1F, 0x22));
  p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Base, QColor(0x2B, 0x2D, 0x31));
  p.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Button, QColor(0x3A, 0x3C, 0x40));
  p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE6, 0xE6));
  return p;
}

// jsdc.svg pocketed 2 mm deep in 1 mm passes, generated and played to half
// way: the job the display tests draw.
inline void generateHalfPlayedPocket(DashboardCoordinator& coordinator) {
  ASSERT_NO_FATAL_FAILURE(importDesign(coordinator, "jsdc.svg", readData("jsdc.svg")));
  GeneratorSettings settings = coordinator.document().settings();
  settings.profileType = ProfileType::pocket;
  settings.engraveDepth = 2;
  settings.maxDepthPerPass = 1;
  coordinator.updateSettings(settings);
  ASSERT_NO_FATAL_FAILURE(generateJob(coordinator));
  ASSERT_NO_FATAL_FAILURE(showSimulationAt(coordinator, 0.5));
}

}  // namespace carvolane::app::viewport_testing
