// GCC 12 reports a free of a non-heap object inside the inlined result
// destructor of compute<ReliefPreview>; the object is the vector's heap
// buffer, and the same code in other instantiations draws no warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

#include "domain/studio/relief/relief_service.hpp"

#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"

namespace carvolane::app {

// Plain functions handing back the backend's task rather than coroutines of
// their own: GCC 12 miscompiles frames that hold these records across a
// co_await.

QCoro::Task<EngineResult<ReliefPreview>> ReliefService::preview(ReliefDesign design, ReliefMachining machining) const {
  auto definition = ReliefDefinition::create(std::move(design), machining);
  if (!definition) {
    const std::string& message = definition.error();
    return backend_.compute<ReliefPreview>(
        [message]() -> EngineResult<ReliefPreview> { return decodeFailure(message); });
  }
  return backend_.compute<ReliefPreview>([text = definition->text()] { return previewRelief(text); });
}

QCoro::Task<EngineResult<RoutedToolpath>> ReliefService::generate(const ReliefDefinition& definition,
                                                                  GeneratorSettings settings) const {
  return backend_.compute<RoutedToolpath>(
      [text = definition.text(), settings = std::move(settings)] { return generateReliefToolpath(text, settings); });
}

QCoro::Task<EngineResult<std::vector<ReliefOperation>>> ReliefService::generateOperations(
    const ReliefDefinition& definition, GeneratorSettings settings) const {
  return backend_.compute<std::vector<ReliefOperation>>(
      [text = definition.text(), settings = std::move(settings)] { return generateReliefOperations(text, settings); });
}

QCoro::Task<EngineResult<ReliefReach>> ReliefService::analyzeReach(const ReliefDefinition& definition,
                                                                   Tool tool) const {
  return backend_.compute<ReliefReach>(
      [text = definition.text(), tool = std::move(tool)] { return analyzeReliefReach(text, tool); });
}

QCoro::Task<EngineResult<ReliefRecommendation>> ReliefService::recommend(const ReliefDefinition& definition,
                                                                         GeneratorSettings settings,
                                                                         std::string quality) const {
  return backend_.compute<ReliefRecommendation>(
      [text = definition.text(), settings = std::move(settings), quality = std::move(quality)] {
        return recommendReliefSettings(text, settings, quality);
      });
}

QCoro::Task<EngineResult<ReliefEstimate>> ReliefService::estimate(const ReliefDefinition& definition,
                                                                  GeneratorSettings settings) const {
  return backend_.compute<ReliefEstimate>(
      [text = definition.text(), settings = std::move(settings)] { return validateReliefJob(text, settings); });
}

}  // namespace carvolane::app
