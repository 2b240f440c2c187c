/*
 * Reads and edits the relief side of a document. The design is decoded from the document's source
 * hint at each reading, while the machining, the preview and the finishing fields still being
 * typed are held here. Machining edits go through one helper that works on a copy, stores it only
 * if it differs, then advances the document's revisions and notifies. Previews arrive later and
 * are matched by a size revision, so one computed for an earlier design or size is dropped. Tool
 * setups and generator settings stay in the document, and the methods here keep them in step with
 * the machining.
 */
#include "controllers/relief_document_controller.hpp"

#include <algorithm>
#include <cmath>

#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "domain/tools/tool_preset.hpp"
#include "ground/utils/svg_serializer.hpp"
#include "types/relief_budget.hpp"

namespace carvolane::app {

namespace {

constexpr const char* kReliefPrimarySlot = "primary";
constexpr const char* kReliefFinishingSlot = "finishing";
// Used when the finishing preset names no default material.
constexpr const char* kFallbackFinishingMaterial = "WOOD/MDF/SIGN-FOAM";

// Infinity would pass the comparison alone, hence the finiteness test.
bool positiveFiniteValue(double v) { return std::isfinite(v) && v > 0; }

// A default stepover of a new relief job, widened where needed to the
// nearest one whose operation fits the engine's generation budget (the
// planners' own estimate, with the pattern's grid as well, so that either
// finishing strategy generates). Kept as wanted when nothing up to the cap
// fits: preflight then names the setting that would.
double fittedStepover(const ReliefDesign& design, double resolution, std::uint64_t levels, double wanted, double cap,
                      bool pattern) {
  const std::optional<double> fitted =
      relief_fitting_spacing(levels, design.width(), design.height(), resolution, wanted, cap, pattern);
  return fitted ? *fitted : wanted;
}

// The spacing of a ball's passes at which it leaves a cusp of `scallop` mm on
// a flat, never wider than its radius.
double stepoverForScallop(double radius, double scallop) {
  // Half the spacing is a leg of a right triangle in the ball: r² - (r - u)² = 2ru - u². Limiting
  // u to the radius keeps the root's argument from turning negative. A radius of 1.5 with a cusp
  // of 0.02 gives 2·sqrt(0.0596), about 0.488.
  const double u = std::min(scallop, radius);
  return std::min(2 * std::sqrt(2 * radius * u - u * u), radius);
}

// The "source" map of a studio hint, when there is one.
std::optional<json::Object> sourceMapOf(const json::Json& hint) {
  auto root = hint.view().asObject();
  if (!root) return std::nullopt;
  auto source = root->find("source");
  if (!source || source->kind() != json::Kind::object) return std::nullopt;
  return *source->asObject();
}

}  // namespace

// The document is kept by reference and must outlive this controller. The built-in provider takes
// its machining from the "scallop" definition, and runs only when machiningFor is given none.
ReliefDocumentController::ReliefDocumentController(ReliefDocumentAccess& document, QObject* parent)
    : BatchedChangeNotifier(parent), document_(document), defaultReliefMachining_([]() -> Result<ReliefMachining> {
        auto definition = ReliefSchemas::defaultDefinition("scallop");
        if (!definition) return definition.failure();
        return definition->machining();
      }) {
  // Every relief reading depends on the document's source and settings.
  connect(&document_.notifier(), &BatchedChangeNotifier::changed, this, &BatchedChangeNotifier::notifyListeners);
}

void ReliefDocumentController::setDefaultReliefMachiningProvider(DefaultReliefMachining provider) {
  defaultReliefMachining_ = std::move(provider);
}

// Looks only at the hint's "kind", not at the definition. A source can therefore count as a relief
// although its definition does not decode; designOf reports that case.
bool ReliefDocumentController::isReliefSource(const std::optional<std::string>& sourceType,
                                              const std::optional<json::Json>& sourceHint) {
  if (sourceType != "studio" || !sourceHint) return false;
  auto source = sourceMapOf(*sourceHint);
  if (!source) return false;
  auto kind = source->find("kind");
  return kind && kind->kind() == json::Kind::string && *kind->asString() == "relief";
}

bool ReliefDocumentController::isRelief() const {
  return isReliefSource(document_.sourceType(), document_.sourceHint());
}

// Tells three cases apart: an empty value for a source that is no relief, a failure for a relief
// whose definition is damaged, and the design itself.
Result<std::optional<ReliefDesign>> ReliefDocumentController::designOf(const std::optional<std::string>& sourceType,
                                                                       const std::optional<json::Json>& sourceHint) {
  if (!isReliefSource(sourceType, sourceHint)) return std::optional<ReliefDesign>{};
  // Has a value here, because isReliefSource has just found the same map.
  auto source = sourceMapOf(*sourceHint);
  auto definition = source->get("definition");
  if (!definition) return definition.failure();
  auto design = ReliefDesign::fromJson(*definition);
  if (!design) return design.failure();
  return std::optional<ReliefDesign>(std::move(design).value());
}

Result<std::optional<ReliefDesign>> ReliefDocumentController::reliefDesign() const {
  return designOf(document_.sourceType(), document_.sourceHint());
}

// Hides the stored machining while the document shows something other than a relief. The reference
// follows later edits, so callers that go on to change the machining copy it first.
const std::optional<ReliefMachining>& ReliefDocumentController::reliefMachining() const {
  static const std::optional<ReliefMachining> none;
  return isRelief() ? machining_ : none;
}

const std::optional<ReliefPreview>& ReliefDocumentController::reliefPreview() const {
  static const std::optional<ReliefPreview> none;
  return isRelief() ? preview_ : none;
}

Result<std::optional<ReliefDefinition>> ReliefDocumentController::reliefSurface() const {
  auto design = reliefDesign();
  if (!design) return design.failure();
  const auto machining = reliefMachining();
  // Empty means that there is no relief or no machining; a failure means that the two could not be
  // decoded or combined.
  if (!*design || !machining) return std::optional<ReliefDefinition>{};
  auto definition = ReliefDefinition::create(**design, *machining);
  if (!definition) return definition.failure();
  return std::optional<ReliefDefinition>(std::move(definition).value());
}

// A pending field counts only while there is a finishing tool. Until it is cleared,
// applyReliefRecommendation refuses to run.
bool ReliefDocumentController::hasPendingReliefFinishing() const {
  if (!isRelief() || pendingFinishingFields_.empty()) return false;
  const auto machining = reliefMachining();
  return machining && machining->finishing.has_value();
}

// Works from its arguments, not from the open document, so it can settle the machining of a source
// that is not installed. Given machining wins over the provider's default.
Result<std::optional<ReliefMachining>> ReliefDocumentController::machiningFor(
    const std::optional<std::string>& sourceType, const std::optional<json::Json>& sourceHint,
    const std::optional<ReliefMachining>& given) const {
  auto design = designOf(sourceType, sourceHint);
  if (!design) return design.failure();
  if (!*design) return std::optional<ReliefMachining>{};
  ReliefMachining machining;
  if (given) {
    machining = *given;
  } else {
    if (!defaultReliefMachining_) return fail("No default relief machining is available");
    auto fallback = defaultReliefMachining_();
    if (!fallback) return fallback.failure();
    machining = std::move(fallback).value();
  }
  // Applies to given machining as well: a height map stored with another strategy is changed to
  // parallel.
  if ((*design)->pattern() == ReliefPattern::heightmap) machining.strategy = ReliefStrategy::parallel;
  return std::optional<ReliefMachining>(machining);
}

// Replaces the relief state as a whole. It neither notifies nor advances a document revision
// itself.
void ReliefDocumentController::install(std::optional<ReliefMachining> machining, std::optional<ReliefPreview> preview) {
  pendingFinishingFields_.clear();
  machining_ = machining;
  preview_ = std::move(preview);
  // A preview still being computed for the former design carries the old number, so
  // completeReliefPreview drops it.
  ++sizeRevision_;
  previewPending_ = false;
}

// Rebuilds the relief source for a new stock size. All that can be refused comes before
// replaceSource, so an unusable size or design leaves the document as it was.
void ReliefDocumentController::followStockSize(double width, double height, double depth) {
  if (!positiveFiniteValue(width) || !positiveFiniteValue(height) || !positiveFiniteValue(depth)) return;
  auto design = reliefDesign();
  if (!design || !*design) return;
  const ReliefDesign& old = **design;
  // An unchanged size stops here, which also keeps the present preview.
  if (old.width() == width && old.height() == height && old.depth() == depth) return;
  json::Json designJson = old.toJson();
  designJson.set("width", width).set("height", height).set("depth", depth);
  // A border can take up at most half the shorter side: on a panel of 100 by 60, a border of 40
  // becomes 30.
  designJson.set("border", std::clamp(old.border(), 0.0, std::min(width, height) / 2));
  auto resized = ReliefDesign::fromJson(designJson.view());
  if (!resized) return;

  // New maps throughout: the old hint may be shared with a project snapshot.
  json::Json hint = json::Json::object();
  for (const auto& [key, member] : document_.sourceHint()->view().asObject()->members()) {
    if (key != "source") {
      hint.set(key, json::Json::copyOf(member));
      continue;
    }
    json::Json source = json::Json::object();
    // Only the definition is swapped; the other members of the source are copied over.
    for (const auto& [sourceKey, sourceMember] : member.asObject()->members()) {
      source.set(sourceKey, sourceKey == "definition" ? resized->toJson() : json::Json::copyOf(sourceMember));
    }
    if (!member.asObject()->contains("definition")) source.set("definition", resized->toJson());
    hint.set(key, std::move(source));
  }

  auto rectangle = std::make_shared<SvgGeometry>();
  // The geometry of a relief is the outline of its panel, closed by repeating the first corner.
  // The SVG text is made from the same rectangle, so the two agree.
  rectangle->paths.push_back(SvgPath{{{0, 0}, {width, 0}, {width, height}, {0, height}, {0, 0}}, true});
  rectangle->width = width;
  rectangle->height = height;
  std::string svg = SvgSerializer::serialize(*rectangle);
  document_.replaceSource(std::move(hint), std::move(rectangle), std::move(svg));
  // The old preview shows the former size. Raising the revision below also turns away one still
  // being computed.
  preview_.reset();
  previewPending_ = true;
  ++sizeRevision_;
}

void ReliefDocumentController::configureRelief() {
  auto surface = reliefSurface();
  if (!surface || !*surface) return;
  const ReliefDesign& design = (*surface)->definition();
  const bool separateFinishing = (*surface)->machining().finishing.has_value();
  GeneratorSettings next = document_.settings();
  next.engraveDepth = design.depth();
  const double w = design.width();
  const double h = design.height();
  const Tool& tool = next.tool;
  // A ball or tapered ball can finish the surface itself. A flat tool is kept only when a separate
  // tool does the finishing.
  const bool keepKind = tool.toolType == ToolType::ballNose || tool.toolType == ToolType::taperedBallNose ||
                        (tool.toolType == ToolType::flat && separateFinishing);
  // The tool must also be narrower than both sides of the panel, or a preset replaces it.
  const bool keep = keepKind && positiveFiniteValue(tool.diameter) && tool.diameter < w && tool.diameter < h;
  if (!keep) {
    ToolSizeHint hint;
    hint.preferredDiameter = design.pattern() == ReliefPattern::guilloche ? 3.175 : 6.35;
    hint.maxDiameter = std::min(w, h);
    const ToolPreset& preset = ToolCatalog::defaultPresetForType(ToolType::ballNose, hint);
    next.tool = preset.apply(std::nullopt, preset.defaultMaterial());
    // The tool has just been replaced, so half-typed values for the old one no longer apply.
    document_.clearPendingToolFields();
    ToolSetup setup;
    setup.presetId = preset.id();
    setup.material = preset.defaultMaterial();
    setup.flutes = preset.flutes();
    document_.storeToolSetup(kReliefPrimarySlot, setup);
    // The preset's stepover is a tenth of its tip, a finishing spacing; as
    // the roughing stepover, which no field of a one-tool relief shows, it
    // roughed at a third of the finishing spacing. The engine's automatic
    // share instead (a project keeps only a positive tool stepover).
    next.tool.stepover = std::round(0.375 * next.tool.diameter * 1000) / 1000;
  }
  // A spacing above the tool's radius drops to half the radius: for a diameter of 6.35, a stepover
  // of 4 becomes 1.5875.
  if (next.pocketStepover > next.tool.diameter / 2) next.pocketStepover = next.tool.diameter / 4;
  // Only a one-tool relief is fitted to the budget here; setSeparateReliefFinishing fits both
  // spacings when a second tool is turned on.
  if (!separateFinishing && positiveFiniteValue(next.maxDepthPerPass)) {
    // The one-tool plan counts its finishing pass as one more level.
    const std::uint64_t levels = relief_saturating_add(relief_level_count(design.depth(), next.maxDepthPerPass), 1);
    next.pocketStepover = fittedStepover(design, (*surface)->machining().resolution, levels, next.pocketStepover,
                                         std::min(next.tool.diameter / 2, 10.0), true);
  }
  // The settings and both revisions are in place before the notification, so listeners read the
  // finished state.
  document_.replaceSettings(std::move(next));
  document_.advanceBoth();
  document_.notifier().notifyListeners();
}

// A preview begun at size revision 4 is ignored once a resize has made it 5. previewPending_ then
// stays true, as the preview for the new size is still to come.
void ReliefDocumentController::completeReliefPreview(std::int64_t sizeRevision, ReliefPreview preview) {
  if (sizeRevision != sizeRevision_ || !isRelief()) return;
  preview_ = std::move(preview);
  previewPending_ = false;
  document_.notifier().notifyListeners();
}

// The common way to change the machining. The edit returns a changed copy, or nothing to refuse.
// Equal text counts as no change, so revisions and listeners are left alone, and the result is
// true only if something was stored.
bool ReliefDocumentController::editReliefMachining(
    const std::function<std::optional<ReliefMachining>(const ReliefMachining&)>& edit) {
  const std::optional<ReliefMachining> current = reliefMachining();
  if (!current) return false;
  const auto next = edit(*current);
  if (!next || next->text() == current->text()) return false;
  machining_ = *next;
  document_.advanceBoth();
  document_.notifier().notifyListeners();
  return true;
}

// The values stand or fall together: if withValues refuses the list, none of them is stored.
bool ReliefDocumentController::editReliefFinishing(const std::vector<std::pair<std::string, double>>& values) {
  return editReliefMachining([&](const ReliefMachining& m) -> std::optional<ReliefMachining> {
    if (!m.finishing) return std::nullopt;
    auto finishing = m.finishing->withValues(values);
    if (!finishing) return std::nullopt;
    return m.withFinishing(std::move(finishing).value());
  });
}

// Four of the parameters live in the generator settings and reach updateSettings at the end.
void ReliefDocumentController::updateReliefMachining(ReliefMachiningParameter parameter, double value) {
  if (!isRelief() || !reliefMachiningParameterAccepts(parameter, value)) return;
  GeneratorSettings next = document_.settings();
  switch (parameter) {
    case ReliefMachiningParameter::stepover:
      next.pocketStepover = value;
      // With a separate finishing tool, which has a stepover of its own, the
      // sidebar's stepover is the roughing stepover: the one cut.
      if (reliefMachining() && reliefMachining()->finishing) next.tool.stepover = value;
      break;
    case ReliefMachiningParameter::roughingStepover: next.tool.stepover = value; break;
    case ReliefMachiningParameter::angle: next.pocketRasterAngle = value; break;
    case ReliefMachiningParameter::finishAllowance: next.finishFloorAllowance = value; break;
    // The resolution belongs to the relief machining, so this case returns instead of breaking:
    // the settings copy is unchanged and need not be stored.
    case ReliefMachiningParameter::resolution:
      editReliefMachining(
          [&](const ReliefMachining& m) { return std::optional(m.copyWith(std::nullopt, std::nullopt, value)); });
      return;
  }
  document_.updateSettings(next);
}

void ReliefDocumentController::updateReliefStrategy(ReliefStrategy strategy) {
  auto design = reliefDesign();
  const bool heightmap = design && *design && (*design)->pattern() == ReliefPattern::heightmap;
  // A height map is only ever cut with parallel passes.
  if (heightmap && strategy != ReliefStrategy::parallel) return;
  editReliefMachining([&](const ReliefMachining& m) { return std::optional(m.copyWith(strategy)); });
}

void ReliefDocumentController::updateReliefCrossFinish(bool crossFinish) {
  editReliefMachining([&](const ReliefMachining& m) { return std::optional(m.copyWith(std::nullopt, crossFinish)); });
}

void ReliefDocumentController::updateReliefFinishing(const std::string& key, double value) {
  if (!std::isfinite(value) || !ReliefFinishing::isKey(key)) return;
  const auto machining = reliefMachining();
  if (!machining || !machining->finishing) return;
  // Computed before the tool slot is touched, so a refused value changes nothing.
  auto next = machining->finishing->withValue(key, value);
  if (!next) return;
  if (key == "diameter" || key == "shank_diameter" || key == "flute_length" || key == "taper_angle" ||
      key == "tip_radius") {
    // A changed shape no longer matches the catalogue preset. A slot with a preset is marked
    // unlocked, and one without a preset is removed.
    ToolSetup finishing = document_.toolSetup(kReliefFinishingSlot);
    if (!finishing.presetId) {
      document_.removeToolSetup(kReliefFinishingSlot);
    } else {
      finishing.unlocked = true;
      document_.storeToolSetup(kReliefFinishingSlot, finishing);
    }
  } else if (key == "feed_rate" || key == "plunge_rate" || key == "spindle_speed") {
    ToolSetup finishing = document_.toolSetup(kReliefFinishingSlot);
    // A rate entered by hand no longer comes from the material's table, so the slot forgets the
    // material but keeps the rest.
    finishing.material.reset();
    document_.storeToolSetup(kReliefFinishingSlot, finishing);
  }
  // With no taper the tip radius is not used, as half the diameter takes its place, so unfinished
  // input in either field must not keep the finishing pending.
  if (key == "taper_angle" && value == 0) {
    pendingFinishingFields_.erase("taper_angle");
    pendingFinishingFields_.erase("tip_radius");
  }
  editReliefMachining([&](const ReliefMachining& m) { return std::optional(m.withFinishing(*next)); });
}

void ReliefDocumentController::setReliefFinishingPending(const std::string& key, bool pending) {
  // Both calls tell whether the set really changed, so repeating the same state advances no
  // revision and wakes no listener.
  const bool changed = pending ? pendingFinishingFields_.insert(key).second : pendingFinishingFields_.erase(key) > 0;
  if (!changed) return;
  // No machining value has changed yet, so only the generation is advanced, not both revisions as
  // after an edit.
  document_.advanceGeneration();
  document_.notifier().notifyListeners();
}

void ReliefDocumentController::applyFinishingMaterial(const ToolPreset& preset, const std::string& materialKey) {
  const auto machining = reliefMachining();
  if (!machining || !machining->finishing) return;
  const NumberMap* data = preset.materialData(materialKey);
  if (!data) return;
  // The material's rates replace what was being typed in these three fields; other pending fields
  // stay.
  for (const char* key : {"feed_rate", "plunge_rate", "spindle_speed"}) pendingFinishingFields_.erase(key);
  ToolSetup finishing = document_.toolSetup(kReliefFinishingSlot);
  finishing.material = materialKey;
  document_.storeToolSetup(kReliefFinishingSlot, finishing);
  std::vector<std::pair<std::string, double>> values;
  // A rate missing from the material's table is skipped, so the finishing tool keeps the one it
  // has.
  if (auto v = lookup(*data, "feed_xy_mm_min")) values.emplace_back("feed_rate", *v);
  if (auto v = lookup(*data, "plunge_z_mm_min")) values.emplace_back("plunge_rate", *v);
  if (auto v = lookup(*data, "rpm")) values.emplace_back("spindle_speed", *v);
  // Comes last because it notifies: listeners then find the slot's material and the rates in
  // agreement.
  editReliefFinishing(values);
}

void ReliefDocumentController::applyFinishingTool(const Tool& tool, const ToolSetup& setup) {
  const auto machining = reliefMachining();
  if (!machining || !machining->finishing) return;
  // Stands in for sizes the tool lacks: at a diameter of 3, a missing shaft gives a shank of 3 and
  // a missing corner radius a tip radius of 1.5. Pass depth and allowance are not in the list, so
  // the finishing keeps its own.
  const double diameter = tool.diameter;
  // Decoded before anything is stored, so a tool with a non-finite value
  // leaves both the slot and the finishing values as they were. A tool
  // without a flute length takes the cut depth, as a new finishing tool does.
  auto next = machining->finishing->withValues({
      {"diameter", diameter},
      {"shank_diameter", tool.shaftDiameter.value_or(diameter)},
      {"flute_length", tool.fluteLength.value_or(document_.settings().engraveDepth)},
      {"taper_angle", tool.toolType == ToolType::taperedBallNose ? tool.angle.value_or(0.0) : 0.0},
      {"tip_radius", tool.cornerRadius.value_or(diameter / 2)},
      {"feed_rate", tool.feedRate},
      {"plunge_rate", tool.plungeRate},
      {"spindle_speed", tool.spindleSpeed},
      {"stepover", tool.stepover},
  });
  if (!next) return;
  pendingFinishingFields_.clear();
  document_.storeToolSetup(kReliefFinishingSlot, setup);
  editReliefMachining([&](const ReliefMachining& m) { return std::optional(m.withFinishing(*next)); });
}

// Turning it off drops the slot and the finishing values together. Turning it on picks a tool,
// fits both stepovers to the budget and then stores everything.
void ReliefDocumentController::setSeparateReliefFinishing(bool on) {
  if (!isRelief()) return;
  pendingFinishingFields_.clear();
  if (!on) {
    document_.removeToolSetup(kReliefFinishingSlot);
    editReliefMachining([](const ReliefMachining& m) { return std::optional(m.withFinishing(std::nullopt)); });
    return;
  }
  const GeneratorSettings& settings = document_.settings();
  const Tool& primary = settings.tool;
  ToolSizeHint hint;
  // The roughing tool's diameter is the upper limit for the finishing tool, and its shank the
  // preferred one.
  hint.maxDiameter = primary.diameter;
  hint.preferredShank = primary.shaftDiameter.value_or(primary.diameter);
  // A ball nose: the catalogue's tapered ball has a 0.25 mm tip, which the
  // chip-load check flags at its own vendor feeds and the reach analysis
  // cannot resolve on a panel of ordinary size.
  const ToolPreset& preset = ToolCatalog::defaultPresetForType(ToolType::ballNose, hint);
  const std::string material = preset.defaultMaterial().value_or(kFallbackFinishingMaterial);
  const Tool finishingTool = preset.apply(std::nullopt, material);
  auto finishing = ReliefFinishing::fromTool(finishingTool, settings);
  if (!finishing) return;
  auto design = reliefDesign();
  const auto machining = reliefMachining();
  GeneratorSettings next = document_.settings();
  // Without a readable design, machining or a usable pass depth the fitting is skipped; the
  // finishing tool is still added, with the values fromTool gave it.
  if (design && *design && machining && positiveFiniteValue(next.maxDepthPerPass)) {
    const ReliefDesign& d = **design;
    const double resolution = machining->resolution;
    // The finish at a balanced cusp, and the roughing at the stepover the
    // sidebar showed, each widened only as far as the budget needs.
    const double tip = finishingTool.diameter / 2;
    const double finishPass = finishing->value("pass_depth");
    if (positiveFiniteValue(tip) && positiveFiniteValue(finishPass)) {
      // To thousandths, down, so the cusp stays within the target.
      const double wanted = std::max(std::floor(stepoverForScallop(tip, 0.02) * 1000) / 1000, 0.1);
      // A tip radius of 1.5 gives about 0.4882, cut down to 0.488. The lower limit of 0.1 applies
      // to very small tips, and the budget may widen the result up to the cap.
      const double stepover =
          fittedStepover(d, resolution, relief_level_count(d.depth(), finishPass), wanted, std::min(tip, 10.0), true);
      // If the fitted value is refused, the stepover from fromTool remains.
      if (auto withStepover = finishing->withValue("stepover", stepover)) finishing = std::move(withStepover);
    }
    const double rougher = primary.diameter;
    const double cap = std::min(rougher / 2, 10.0);
    // std::clamp needs a lower bound no greater than the upper one, so a roughing tool whose cap
    // is below 0.1 keeps its stepover.
    if (positiveFiniteValue(rougher) && cap >= 0.1) {
      // For a diameter of 6.35 the cap is 3.175, so a stepover of 4 starts from 3.175.
      const double wanted = std::clamp(next.pocketStepover, 0.1, cap);
      next.tool.stepover =
          fittedStepover(d, resolution, relief_level_count(d.depth(), next.maxDepthPerPass), wanted, cap, false);
      // Both fields hold the roughing stepover once there are two tools, so they are set together.
      next.pocketStepover = next.tool.stepover;
    }
  }
  ToolSetup setup;
  setup.presetId = preset.id();
  setup.material = material;
  setup.flutes = preset.flutes();
  document_.storeToolSetup(kReliefFinishingSlot, setup);
  // One batch for both edits, so that listeners do not act on the new roughing stepover while the
  // finishing tool is still missing.
  batch({&document_.notifier()}, [&] {
    document_.updateSettings(next);
    editReliefMachining([&](const ReliefMachining& m) { return std::optional(m.withFinishing(*finishing)); });
  });
}

// Checks the whole recommendation before storing any of it, so a false result leaves the document
// unchanged. The given revision must still be the current one, which turns away advice worked out
// for an earlier state.
bool ReliefDocumentController::applyReliefRecommendation(const ReliefRecommendation& rec, std::int64_t revision) {
  const auto machining = reliefMachining();
  if (!machining || !machining->finishing || hasPendingReliefFinishing() ||
      revision != document_.generationRevision()) {
    return false;
  }
  const double r = rec.roughingStepover, p = rec.roughingPassDepth, s = rec.finishingStepover,
               f = rec.finishingPassDepth, a = rec.finishingAllowance;
  // Comes before the range tests, because NaN would slip through comparisons such as r > 10.
  for (double v : {r, p, s, f, a}) {
    if (!positiveFiniteValue(v)) return false;
  }
  const GeneratorSettings& settings = document_.settings();
  // The upper limit is the roughing tool's radius or 10, whichever is smaller: a diameter of 6.35
  // allows up to 3.175.
  if (r < 0.1 || r > 10 || r > settings.tool.diameter / 2) return false;
  const ReliefFinishing& finishing = *machining->finishing;
  // With a taper the tip radius is the one that cuts; a straight ball cuts with half its diameter.
  const double tipRadius =
      finishing.value("taper_angle") > 0 ? finishing.value("tip_radius") : finishing.value("diameter") / 2;
  if (s < 0.1 || s > 10 || s > tipRadius) return false;
  // A recommendation may make passes shallower than the present settings, but not deeper.
  if (p > settings.maxDepthPerPass || f > finishing.value("pass_depth")) return false;
  auto design = reliefDesign();
  if (!design || !*design) return false;
  // The allowance must be less than the relief's depth and fit into one pass of either tool: with
  // passes of 1 and 0.5 it may be at most 0.5.
  if (!(a < (*design)->depth()) || a > f || a > p) return false;
  auto nextFinishing = finishing.withValues({{"stepover", s}, {"pass_depth", f}, {"allowance", a}});
  if (!nextFinishing) return false;
  GeneratorSettings next = document_.settings();
  next.tool.stepover = r;
  // The sidebar's stepover is the roughing stepover of a two-tool job.
  next.pocketStepover = r;
  next.maxDepthPerPass = p;
  batch({&document_.notifier()}, [&] {
    document_.updateSettings(next);
    editReliefMachining([&](const ReliefMachining& m) {
      // Accepting a recommendation also switches the strategy to parallel, whichever was chosen
      // before.
      return std::optional(m.copyWith(ReliefStrategy::parallel).withFinishing(*nextFinishing));
    });
  });
  return true;
}

}  // namespace carvolane::app
