#pragma once

// Turns a studio draft into what the studio shows and hands to the document:
// the design's SVG with its size in millimetres and, by source, the relief's
// preview grid or the compiled motif components. The session builds every
// revision with its own builder, the thumbnail cache with another.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "domain/studio/studio_draft.hpp"
#include "ground/utils/json.hpp"
#include "types/relief.hpp"

namespace carvolane::app {

class DashboardCoordinator;
struct DesignImportResult;
class VectorBuildResult;
class SurfaceBuildResult;

class StudioBuildResult {
 public:
  StudioBuildResult(std::string svg, std::string itemId, double width, double height, std::int64_t revision)
      : svg_(std::move(svg)), itemId_(std::move(itemId)), width_(width), height_(height), revision_(revision) {}
  virtual ~StudioBuildResult() = default;

  const std::string& svg() const { return svg_; }
  const std::string& itemId() const { return itemId_; }
  // The whole output: the design, the repeat canvas, or the relief panel (mm).
  double width() const { return width_; }
  double height() const { return height_; }
  // The session revision the build was made for; 0 for thumbnails.
  std::int64_t revision() const { return revision_; }

  // The derived result, or null.
  virtual const VectorBuildResult* vector() const { return nullptr; }
  virtual const SurfaceBuildResult* surface() const { return nullptr; }

 private:
  std::string svg_;
  std::string itemId_;
  double width_;
  double height_;
  std::int64_t revision_;
};

class VectorBuildResult final : public StudioBuildResult {
 public:
  VectorBuildResult(std::string svg, std::string itemId, double width, double height, std::int64_t revision,
                    double eachWidth, double eachHeight, double scale, std::int64_t instanceCount,
                    std::vector<json::Json> components, std::optional<double> drawnWidth = std::nullopt,
                    std::optional<double> drawnHeight = std::nullopt)
      : StudioBuildResult(std::move(svg), std::move(itemId), width, height, revision),
        eachWidth_(eachWidth),
        eachHeight_(eachHeight),
        scale_(scale),
        instanceCount_(instanceCount),
        components_(std::move(components)),
        drawnWidth_(drawnWidth),
        drawnHeight_(drawnHeight) {}

  // One placed design: its size times the scale.
  double eachWidth() const { return eachWidth_; }
  double eachHeight() const { return eachHeight_; }
  // What one placed design's outlines span, times the scale: smaller than
  // its size where the layout box is not filled (a hexagon 100 across its
  // corners is 86.6 wide). The size itself when nothing could be measured.
  double drawnWidth() const { return drawnWidth_.value_or(eachWidth_); }
  double drawnHeight() const { return drawnHeight_.value_or(eachHeight_); }
  // 1 unless the design is fitted to its repeat cell.
  double scale() const { return scale_; }
  // 1 when not repeated, else the complete repeat cells.
  std::int64_t instanceCount() const { return instanceCount_; }
  // The compiled motif components, empty for other sources.
  const std::vector<json::Json>& components() const { return components_; }
  const VectorBuildResult* vector() const override { return this; }

 private:
  double eachWidth_;
  double eachHeight_;
  double scale_;
  std::int64_t instanceCount_;
  std::vector<json::Json> components_;
  std::optional<double> drawnWidth_;
  std::optional<double> drawnHeight_;
};

class SurfaceBuildResult final : public StudioBuildResult {
 public:
  SurfaceBuildResult(std::string svg, std::string itemId, double width, double height, std::int64_t revision,
                     ReliefPreview preview, double depth)
      : StudioBuildResult(std::move(svg), std::move(itemId), width, height, revision),
        preview_(std::move(preview)),
        depth_(depth) {}

  const ReliefPreview& preview() const { return preview_; }
  double depth() const { return depth_; }
  const SurfaceBuildResult* surface() const override { return this; }

 private:
  ReliefPreview preview_;
  double depth_;
};

// Why a build failed. An argument error is the draft's own fault and its
// message is shown alone; any other failure (the engine, reading its reply)
// is shown after "Could not build design: ".
struct StudioBuildError {
  std::string message;
  bool argument = false;
  // For a motif that would not compile: the components of its item's own
  // default design, whose parameter descriptors let the studio still show
  // the fields that mend it. Null otherwise.
  std::shared_ptr<const std::vector<json::Json>> defaultComponents;
  bool operator==(const StudioBuildError&) const = default;
};

class StudioBuildOutcome {
 public:
  StudioBuildOutcome(std::shared_ptr<const StudioBuildResult> result) : state_(std::move(result)) {}  // NOLINT
  StudioBuildOutcome(StudioBuildError error) : state_(std::move(error)) {}                            // NOLINT
  StudioBuildOutcome() : state_(StudioBuildError{"The build produced no result", false}) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const std::shared_ptr<const StudioBuildResult>& result() const { return std::get<0>(state_); }
  const StudioBuildError& error() const { return std::get<1>(state_); }

 private:
  std::variant<std::shared_ptr<const StudioBuildResult>, StudioBuildError> state_;
};

// A motif's sketch design as the engine compiled it.
struct CompiledSketchDesign {
  std::string svg;
  // One object per design component: "id", "label", "kind", "parameters"
  // and "paths" as the engine reports them.
  std::vector<json::Json> components;

  // The engine's sketch compiler, on its worker pool; its failure text is
  // passed on unchanged.
  static QCoro::Task<Result<CompiledSketchDesign>> compile(json::Json document);
  // Reads the compiler's reply.
  static Result<CompiledSketchDesign> fromReply(std::string_view reply);
};

// Reals written into SVG text: the shortest text that reads back, whole
// values with ".0" (150.0, 12.5).
std::string studioNumberText(double value);

class EngineCamBackend;

class StudioBuilder {
 public:
  using CompileFunction = std::function<QCoro::Task<Result<CompiledSketchDesign>>(json::Json document)>;
  using PreviewFunction = std::function<QCoro::Task<Result<ReliefPreview>>(ReliefDesign design)>;

  // Without functions: the engine's sketch compiler, and the relief
  // service's preview with the default machining on a pool of its own.
  explicit StudioBuilder(CompileFunction compile = {}, PreviewFunction preview = {});

  // The relief service's preview with the default machining on `engine`'s workers.
  static PreviewFunction enginePreview(std::shared_ptr<const EngineCamBackend> engine);

  // Runs on the UI thread; only the engine calls wait.
  QCoro::Task<StudioBuildOutcome> build(const StudioDraft& draft, std::int64_t revision);

 private:
  // The last motif compiled, by its source's JSON text, so repeat edits of a
  // motif draft need no second compile. Shared with a build in flight, which
  // may finish after the builder is gone.
  struct Memo;
  CompileFunction compile_;
  PreviewFunction preview_;
  std::shared_ptr<Memo> memo_;
};

// The panel outline a relief hands to the document.
std::string reliefOutlineSvg(double width, double height);

// "repeat-" for a repeated draft, then the item id, then ".svg".
std::string studioDesignFileName(const StudioDraft& draft, const StudioBuildResult& result);

// Hands a finished build to the document as a generated "studio" design.
// The stock takes the result's size for a relief or a repeat; a single
// vector design keeps the current stock.
QCoro::Task<DesignImportResult> applyStudioDesign(DashboardCoordinator& coordinator, const StudioDraft& draft,
                                                  std::shared_ptr<const StudioBuildResult> result);

}  // namespace carvolane::app
