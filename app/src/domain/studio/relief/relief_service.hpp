#pragma once

// The relief engine functions, each on a background worker of the bindings
// with its own initialised engine library.

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "domain/studio/relief/relief_models.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/design.hpp"
#include "types/relief.hpp"
#include "types/relief_estimate.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

class EngineCamBackend;

class ReliefService {
 public:
  // `backend` outlives the service and the calls it starts.
  explicit ReliefService(const EngineCamBackend& backend) : backend_(backend) {}

  // The height grid of a design cut with `machining`, the default "scallop"
  // machining the caller supplies. A height map not cut parallel fails before
  // any engine call ("Heightmaps require parallel finishing").
  QCoro::Task<EngineResult<ReliefPreview>> preview(ReliefDesign design, ReliefMachining machining) const;
  QCoro::Task<EngineResult<RoutedToolpath>> generate(const ReliefDefinition& definition,
                                                     GeneratorSettings settings) const;
  // One operation per machining step, in the engine's order.
  QCoro::Task<EngineResult<std::vector<ReliefOperation>>> generateOperations(const ReliefDefinition& definition,
                                                                             GeneratorSettings settings) const;
  // Where `tool` (or the definition's own finishing tool) cannot reach the
  // surface, and how much stock it leaves there.
  QCoro::Task<EngineResult<ReliefReach>> analyzeReach(const ReliefDefinition& definition, Tool tool) const;
  // Stepovers, pass depths and the stock to leave for `quality` ("fast",
  // "balanced" or "fine"; the engine refuses any other text).
  QCoro::Task<EngineResult<ReliefRecommendation>> recommend(const ReliefDefinition& definition,
                                                            GeneratorSettings settings, std::string quality) const;

  // What generating `definition` with `settings` will come to, or the
  // sentence generation would refuse it with.
  QCoro::Task<EngineResult<ReliefEstimate>> estimate(const ReliefDefinition& definition,
                                                     GeneratorSettings settings) const;

 private:
  const EngineCamBackend& backend_;
};

}  // namespace carvolane::app
