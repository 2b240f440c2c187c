#pragma once

// The relief half of the open document: recognising a relief source, its
// design and machining values, the preview that follows the stock size, the
// choice of its tools and every edit of its machining. The document owns it
// and hands it only the few of its parts a relief edit reads or changes
// (ReliefDocumentAccess); every relief edit goes out as a change of the
// document, so the document's listeners see exactly what they saw before, and
// changed() here follows each change of the document.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "controllers/batched_change_notifier.hpp"
#include "domain/studio/relief/relief_models.hpp"
#include "domain/tools/tool_setup.hpp"
#include "ground/utils/json.hpp"
#include "types/design.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

class DocumentController;
class ToolPreset;

using GeometryPtr = std::shared_ptr<const SvgGeometry>;

// What a relief edit may read and change of its document.
class ReliefDocumentAccess {
 public:
  virtual ~ReliefDocumentAccess() = default;

  virtual const std::optional<std::string>& sourceType() const = 0;
  virtual const std::optional<json::Json>& sourceHint() const = 0;
  virtual const GeneratorSettings& settings() const = 0;
  virtual std::int64_t generationRevision() const = 0;
  virtual ToolSetup toolSetup(const std::string& slot) const = 0;

  // Through the document's settings rules, notifying once.
  virtual void updateSettings(const GeneratorSettings& settings) = 0;
  // Settings the relief rules made, installed as they are: no settings rule,
  // revision or notification.
  virtual void replaceSettings(GeneratorSettings settings) = 0;
  virtual void storeToolSetup(const std::string& slot, const ToolSetup& setup) = 0;
  virtual void removeToolSetup(const std::string& slot) = 0;
  virtual void clearPendingToolFields() = 0;
  // The resized relief's hint and the stock-sized rectangle that stands for
  // its drawing.
  virtual void replaceSource(json::Json sourceHint, GeometryPtr geometry, std::string svgContent) = 0;
  // documentRevision and generationRevision, or generationRevision alone.
  virtual void advanceBoth() = 0;
  virtual void advanceGeneration() = 0;
  // The document's change signal, its notification and its batches.
  virtual BatchedChangeNotifier& notifier() = 0;
};

class ReliefDocumentController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  // The machining of the engine's default "scallop" relief, used when a relief
  // arrives without machining values of its own.
  using DefaultReliefMachining = std::function<Result<ReliefMachining>()>;

  explicit ReliefDocumentController(ReliefDocumentAccess& document, QObject* parent = nullptr);

  // Replaces the engine query behind relief defaults (tests, and until the
  // relief engine answers).
  void setDefaultReliefMachiningProvider(DefaultReliefMachining provider);

  // ---- Reading ----

  // A studio source whose hint names a relief.
  static bool isReliefSource(const std::optional<std::string>& sourceType, const std::optional<json::Json>& sourceHint);
  bool isRelief() const;
  // Decoded from the source hint on every read; a broken design is the
  // decoder's failure.
  Result<std::optional<ReliefDesign>> reliefDesign() const;
  // None unless the document is a relief.
  const std::optional<ReliefMachining>& reliefMachining() const;
  const std::optional<ReliefPreview>& reliefPreview() const;
  // The design with its machining; fails for a height map not cut parallel.
  Result<std::optional<ReliefDefinition>> reliefSurface() const;
  const std::set<std::string>& pendingReliefFinishingFields() const { return pendingFinishingFields_; }
  bool hasPendingReliefFinishing() const;
  // Moves each time the relief's size changes or a source is installed: a
  // preview computed for an older one is dropped.
  std::int64_t reliefSizeRevision() const { return sizeRevision_; }
  bool reliefPreviewPending() const { return previewPending_; }

  // ---- Operations ----

  void configureRelief();
  void completeReliefPreview(std::int64_t sizeRevision, ReliefPreview preview);
  // False (and nothing changed) unless the values are safe for the current
  // relief and were computed at `generationRevision`.
  bool applyReliefRecommendation(const ReliefRecommendation& recommendation, std::int64_t generationRevision);
  void updateReliefMachining(ReliefMachiningParameter parameter, double value);
  void updateReliefStrategy(ReliefStrategy strategy);
  void updateReliefCrossFinish(bool crossFinish);
  void updateReliefFinishing(const std::string& key, double value);
  void setReliefFinishingPending(const std::string& key, bool pending);
  void applyFinishingMaterial(const ToolPreset& preset, const std::string& materialKey);
  void applyFinishingTool(const Tool& tool, const ToolSetup& setup);
  void setSeparateReliefFinishing(bool on);

 private:
  // The document's own steps: checking a source before it is installed,
  // installing it, and following its stock size.
  friend class DocumentController;

  // The machining a newly installed source keeps; none unless it is a relief.
  Result<std::optional<ReliefMachining>> machiningFor(const std::optional<std::string>& sourceType,
                                                      const std::optional<json::Json>& sourceHint,
                                                      const std::optional<ReliefMachining>& given) const;
  // The relief values of a newly installed source (none for a program).
  void install(std::optional<ReliefMachining> machining, std::optional<ReliefPreview> preview);
  // A changed stock size or cut depth resizes the relief; its preview is
  // then pending.
  void followStockSize(double width, double height, double depth);

  static Result<std::optional<ReliefDesign>> designOf(const std::optional<std::string>& sourceType,
                                                      const std::optional<json::Json>& sourceHint);
  // Stores the edited machining and notifies only when its JSON changed.
  bool editReliefMachining(const std::function<std::optional<ReliefMachining>(const ReliefMachining&)>& edit);
  bool editReliefFinishing(const std::vector<std::pair<std::string, double>>& values);

  ReliefDocumentAccess& document_;
  DefaultReliefMachining defaultReliefMachining_;
  std::optional<ReliefMachining> machining_;
  std::optional<ReliefPreview> preview_;
  std::set<std::string> pendingFinishingFields_;
  std::int64_t sizeRevision_ = 0;
  bool previewPending_ = false;
};

}  // namespace carvolane::app
