#pragma once

// Everything fallible of a project restore that needs no waiting, done over
// the re-parsed geometry before anything is installed: the fit, the check of
// the saved curve selection against the geometry, the studio sheets, the
// render material and the settings. A refused plan changes nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "domain/projects/project_document.hpp"
#include "ground/bindings/engine_result.hpp"

namespace carvolane::app {

inline constexpr const char* kSelectionMismatch =
    "Saved curve selection does not match the loaded vector geometry. Reselect curves before generating toolpaths.";

struct ProjectRestorePlan {
  // All but the relief preview, which the restore computes when asked.
  RestoredProject project;
  std::optional<TextStudioState> textState;
  std::optional<SketchStudioState> sketchState;
  // The relief design of a studio relief draft, to preview.
  std::optional<ReliefDesign> reliefToPreview;
};

// What the restore uses beyond the dashboard: the studio whose sheets a text
// or sketch design restores (none: the sheets stay), and the relief preview
// of a studio relief (none: restored without a preview).
struct ProjectRestoreServices {
  StudioController* studio = nullptr;
  std::function<QCoro::Task<EngineResult<ReliefPreview>>(ReliefDesign, ReliefMachining)> reliefPreview;
};

class EngineCamBackend;

// The studio's sheets and the relief preview on `engine`'s workers.
ProjectRestoreServices applicationRestoreServices(StudioController& studio,
                                                  std::shared_ptr<const EngineCamBackend> engine);

// The saved selection when it provably belongs to `geometry`; else an empty
// selection and the mismatch sentence in `validationError`. Absent stays
// absent (every path), empty stays empty.
std::optional<std::vector<std::uint32_t>> verifiedSelection(const ProjectSelection& selection,
                                                            const SvgGeometry& geometry,
                                                            std::optional<std::string>& validationError);

// Fails with the text shown after "Failed to restore project: ".
Result<ProjectRestorePlan> planProjectRestore(const ProjectDocument& project, GeometryPtr geometry);

}  // namespace carvolane::app
