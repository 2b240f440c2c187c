#pragma once

// The steps of the tests that drive a coordinator over the real engine:
// import a design, generate the job. Each waits with the event loop turning;
// `between` runs after every turn, to move a fake clock on.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "controllers/dashboard_coordinator.hpp"
#include "support/spin_until.hpp"

namespace carvolane::app::testing {

// Imports `svg` under `name` and waits until it is read.
inline void importDesign(DashboardCoordinator& coordinator, const std::string& name, const std::string& svg,
                         const std::function<void()>& between = {}) {
  std::optional<DesignImportResult> imported;
  coordinator.importSvg(name, svg).then([&](DesignImportResult r) { imported = r; });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }, 180000, between));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");
}

// Generates the job and waits for it to end without an error.
inline void generateJob(DashboardCoordinator& coordinator, const std::function<void()>& between = {}) {
  bool ended = false;
  coordinator.generateToolpathAndGCode().then([&] { ended = true; });
  ASSERT_TRUE(spinUntil([&] { return ended; }, 180000, between));
  ASSERT_FALSE(coordinator.activity().errorMessage()) << *coordinator.activity().errorMessage();
}

}  // namespace carvolane::app::testing
