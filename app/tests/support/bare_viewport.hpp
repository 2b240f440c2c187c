#pragma once

// The controllers a dashboard viewport borrows, each made on its own with no
// coordinator over them: the drawing as its tests and benchmarks see it. The
// simulation controller never gets a session, so every view draws without
// simulated stock, as the dashboard does before its first generation.

#include <memory>

#include "controllers/activity_controller.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "ground/utils/machine_clock.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport_state.hpp"

namespace carvolane::app::testing {

struct BareViewport {
  DocumentController document;
  SelectionController selection{document};
  GenerationController generation;
  PreviewController preview;
  FirstRunGuideController guide;
  SimulationController simulation{enginePipelineBackend(), machine::systemMachineClock()};
  std::unique_ptr<ViewportSimulation> simulationView = viewportSimulation(simulation);

  ViewportControllers controllers() {
    return {.document = document,
            .selection = selection,
            .generation = generation,
            .preview = preview,
            .firstRunGuide = guide,
            .simulation = *simulationView};
  }
};

}  // namespace carvolane::app::testing
