/*
 * Builds a studio draft into a result of SVG, size and extras, by one of four routes: relief,
 * shape, lattice or motif. Shapes and lattices are drawn at once and pass straight to
 * finishVector, which checks the size and lays out any repeat. Reliefs wait for a preview, and
 * motifs for a sketch compile whose SVG is then read for its view box before it reaches
 * finishVector too. The builder's memo keeps the last compiled motif, so a build with the same
 * source skips the compile. Failures travel inside the outcome, marked as the draft's fault or
 * not. The last function hands a finished result to the document.
 */
#include "controllers/studio/studio_builder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

#include "common/number_text.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "domain/design/repeat_pattern.hpp"
#include "domain/shapes/cnc_shape_svg_generator.hpp"
#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/utils/svg_extent.hpp"

namespace carvolane::app {

struct StudioBuilder::Memo {
  // Set together with the design after a successful compile, so the text always describes the
  // design beside it.
  std::optional<std::string> source;
  std::optional<CompiledSketchDesign> design;
  // The components of each template's default design, compiled once.
  std::map<std::string, std::shared_ptr<const std::vector<json::Json>>> defaults;
};

namespace {

// A built design before any repeat: its SVG, size and view-box origin.
struct Design {
  std::string svg;
  double width = 0;
  double height = 0;
  double originX = 0;
  double originY = 0;
  // Filled for motifs alone; shapes and lattices leave it empty, and their origin at 0, 0.
  std::vector<json::Json> components;
};

// The build steps after the design itself, from plain values only: GCC 12
// mishandles coroutine frames holding the studio's records across an await,
// so the coroutines below carry nothing of the draft but this.
struct VectorJob {
  std::string itemId;
  bool lattice = false;
  // Read only when lattice is true; until then the value is a mere default.
  RepeatPatternMotif motif = RepeatPatternMotif::diamondLattice;
  bool repeated = false;
  StudioRepeat repeat;
  std::int64_t revision = 0;
  // The motif document's own size, for an SVG without a usable view box.
  double documentWidth = std::nan("");
  // NaN means the document gave no size. If the view box gives none either, the NaN reaches
  // finishVector, whose finite check refuses the build.
  double documentHeight = std::nan("");
};

StudioBuildError argumentError(std::string message) { return StudioBuildError{std::move(message), true}; }
StudioBuildError otherError(std::string message) { return StudioBuildError{std::move(message), false}; }

// Wraps an outcome that is already known in a task, so that build can stay an ordinary function
// and still return one type on every path.
QCoro::Task<StudioBuildOutcome> ready(StudioBuildOutcome outcome) { co_return StudioBuildOutcome(outcome); }

bool finite(double value) { return std::isfinite(value); }

StudioBuildOutcome finishVector(const VectorJob& job, Design* designPtr);

// Splits on runs of white space and commas; every piece must read as a
// number. Only the first four are kept: any other count means "not a view
// box of four", which is all the caller needs to know.
struct ViewBoxNumbers {
  // Goes on counting past four, so a list of five numbers is told apart from a proper view box
  // although its fifth value is not stored.
  std::size_t count = 0;
  double values[4] = {0, 0, 0, 0};
};

// "0, 0 +100 50" gives a count of 4 with 0, 0, 100 and 50. Empty text gives a count of 0, which is
// no failure; a piece that is not a number fails the whole list.
Result<ViewBoxNumbers> viewBoxNumbers(std::string_view text) {
  ViewBoxNumbers numbers;
  const auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ',';
  };
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && separator(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    // Reached when only separators were left: the skip above ran to the end of the text, so there
    // is no further piece to read.
    if (end == at) break;
    const std::string_view piece = text.substr(at, end - at);
    // from_chars takes no leading '+', which SVG numbers may carry.
    std::string_view digits = piece;
    // A lone "+" keeps its sign and so fails below as a piece without digits.
    if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pointer check refuses a number with something after it, such as "100px", which
    // from_chars alone would read as 100. The error code covers pieces with no number and values
    // out of range.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
      return fail("Invalid viewBox number: " + std::string(piece));
    }
    if (numbers.count < 4) numbers.values[numbers.count] = value;
    ++numbers.count;
    at = end;
  }
  return numbers;
}

// The compiled SVG's size from its view box (or the document's), written
// back onto its root element.
Result<Design> motifDesignFrom(const CompiledSketchDesign& compiled, double documentWidth, double documentHeight) {
  // Works on a parsed copy and leaves the compiled design as it is, since the memo passes the same
  // one in again for later builds.
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(compiled.svg.data(), compiled.svg.size());
  if (!parsed) return fail(std::string("Invalid motif SVG: ") + parsed.description());
  pugi::xml_node root = document.document_element();
  if (!root) return fail("Invalid motif SVG: no root element");

  Design design;
  design.width = documentWidth;
  design.height = documentHeight;
  // Four numbers replace the document's size and set the origin. With no view box, or with another
  // count, the document's size stands and the origin is 0, 0; an unreadable number fails the
  // build.
  if (const pugi::xml_attribute viewBox = root.attribute("viewBox")) {
    auto numbers = viewBoxNumbers(viewBox.value());
    if (!numbers) return numbers.failure();
    if (numbers->count == 4) {
      design.originX = numbers->values[0];
      design.originY = numbers->values[1];
      design.width = numbers->values[2];
      design.height = numbers->values[3];
    }
  }
  // Overwrites an attribute the root already has and appends it otherwise, so neither width nor
  // height appears twice.
  const auto setAttribute = [&](const char* key, double value) {
    pugi::xml_attribute attribute = root.attribute(key);
    if (!attribute) attribute = root.append_attribute(key);
    attribute.set_value(studioNumberText(value).c_str());
  };
  setAttribute("width", design.width);
  setAttribute("height", design.height);
  std::ostringstream out;
  // Prints the root element alone, with no indentation or line breaks added.
  root.print(out, "", pugi::format_raw);
  design.svg = out.str();
  design.components = compiled.components;
  return design;
}

// The common last step of every vector source. It moves the SVG and components out of the design,
// so the caller must not use the design afterwards.
StudioBuildOutcome finishVector(const VectorJob& job, Design* designPtr) {
  Design& design = *designPtr;
  // NaN compares false with everything, so the "<= 0" tests alone would let it through. The sizes
  // are also divisors in the fit below, so they must be above zero.
  if (!finite(design.width) || !finite(design.height) || design.width <= 0 || design.height <= 0 ||
      !finite(design.originX) || !finite(design.originY)) {
    return argumentError("Design dimensions must be finite and greater than zero.");
  }
  // Measured on the single design before its SVG is moved away below, and never on the repeated
  // output.
  const std::optional<QRectF> drawn = svgDrawnExtent(design.svg);
  const auto drawnSize = [&](double scale) -> std::pair<std::optional<double>, std::optional<double>> {
    // With nothing measured both values stay empty, and the result then reports the size of one
    // placed design instead.
    if (!drawn) return {};
    return {drawn->width() * scale, drawn->height() * scale};
  };
  if (!job.repeated) {
    auto [drawnWidth, drawnHeight] = drawnSize(1.0);
    return std::shared_ptr<const StudioBuildResult>(std::make_shared<VectorBuildResult>(
        std::move(design.svg), job.itemId, design.width, design.height, job.revision, design.width, design.height, 1.0,
        1, std::move(design.components), drawnWidth, drawnHeight));
  }
  const StudioRepeat& repeat = job.repeat;
  // A lattice has no dimensions of its own to preserve: its tile size comes from the repeat
  // settings, so it always takes the cell branch below.
  const bool preserve = !job.lattice && repeat.sizing == StudioSizing::preserveDimensions;
  // Checked for every repeat, even where the chosen sizing makes no use of the spacing.
  if (!finite(repeat.spacingX) || !finite(repeat.spacingY) || repeat.spacingX < 0 || repeat.spacingY < 0) {
    return argumentError("Spacing must be finite and non-negative.");
  }
  RepeatPatternSpec spec;
  spec.motif = job.lattice ? job.motif : RepeatPatternMotif::diamondLattice;
  spec.mode = repeat.mode;
  spec.width = repeat.width;
  spec.height = repeat.height;
  // When dimensions are preserved the cell grows around the design: one 40 wide with a spacing of
  // 5 gives cells 45 wide. The spacing is then the whole gap, so the percentage below is set to 0.
  spec.tileWidth = preserve ? design.width + repeat.spacingX : repeat.tileWidth;
  spec.tileHeight = preserve ? design.height + repeat.spacingY : repeat.tileHeight;
  spec.gapPercent = preserve ? 0.0 : repeat.gapPercent;
  spec.includeBorder = repeat.border;
  // A spec that cannot be counted and one in which no cell fits are both refused here, before any
  // SVG is drawn.
  auto cells = spec.placedTileCount();
  if (!cells) return argumentError(cells.error());
  if (*cells == 0) return argumentError("No complete repeat cells fit in the output.");

  double scale = 1.0;
  // The gap is taken off the cell and the tighter direction decides, which keeps the proportions.
  // In a 50 by 50 cell with a 10 percent gap, 45 by 45 is left; a design of 90 by 30 gets min(0.5,
  // 1.5) = 0.5 and is placed at 45 by 15.
  if (!job.lattice && repeat.sizing == StudioSizing::fitToCell) {
    const double keep = 1.0 - spec.gapPercent / 100.0;
    scale = std::min(spec.tileWidth * keep / design.width, spec.tileHeight * keep / design.height);
  }
  auto svg = job.lattice
                 ? spec.toSvg()
                 : spec.toCustomSvg(design.svg, design.width, design.height, design.originX, design.originY, preserve);
  if (!svg) return argumentError(svg.error());
  auto [drawnWidth, drawnHeight] = drawnSize(scale);
  // The size reported is the repeat's canvas, while the "each" and drawn sizes describe one placed
  // design after scaling.
  return std::shared_ptr<const StudioBuildResult>(std::make_shared<VectorBuildResult>(
      std::move(svg).value(), job.itemId, repeat.width, repeat.height, job.revision, design.width * scale,
      design.height * scale, scale, static_cast<std::int64_t>(*cells), std::move(design.components), drawnWidth,
      drawnHeight));
}

QCoro::Task<StudioBuildOutcome> awaitRelief(QCoro::Task<Result<ReliefPreview>> previewing, std::string itemId,
                                            double width, double height, double depth, std::int64_t revision) {
  // The item id and the sizes were passed by value because they are needed after this wait, when
  // the draft may be gone.
  Result<ReliefPreview> preview = co_await std::move(previewing);
  if (!preview) co_return StudioBuildOutcome(otherError(preview.error()));
  std::shared_ptr<const StudioBuildResult> result = std::make_shared<SurfaceBuildResult>(
      reliefOutlineSvg(width, height), itemId, width, height, revision, std::move(preview).value(), depth);
  co_return StudioBuildOutcome(result);
}

// The compiler calls the motif's area its canvas; in the studio that word
// belongs to the repeat, while the motif's area is its "design area", whose
// fields are the way out. The refusal names it, with its size.
std::string inStudioWords(std::string message, double documentWidth, double documentHeight) {
  // Must match the end of the compiler's message to the letter. "Circle" followed by this text
  // becomes "Circle extends beyond the 120.5 × 80.5 mm design area." and the same advice; any
  // other message passes unchanged.
  static constexpr std::string_view kCanvas = " extends beyond the canvas. Reduce size or adjust its position.";
  // The length test comes first because the subtraction after it is unsigned and would wrap around
  // for a shorter message.
  if (message.size() < kCanvas.size() ||
      message.compare(message.size() - kCanvas.size(), kCanvas.size(), kCanvas) != 0 || !finite(documentWidth) ||
      !finite(documentHeight)) {
    return message;
  }
  message.resize(message.size() - kCanvas.size());
  return message + " extends beyond the " + text::shortest(documentWidth) + " \u00d7 " +
         text::shortest(documentHeight) + " mm design area. Reduce size or adjust its position.";
}

// A failed compile leaves the memo as it was, but for the components of the
// item's default design, which it learns once (see StudioBuildError).
template <class Memo>
QCoro::Task<StudioBuildOutcome> awaitMotif(QCoro::Task<Result<CompiledSketchDesign>> compiling,
                                           std::shared_ptr<Memo> memo, std::string sourceText, VectorJob job,
                                           StudioBuilder::CompileFunction compile,
                                           std::optional<json::Json> defaultDocument) {
  // The memo and the compile function are held by value in this coroutine, so both outlast a
  // builder destroyed during the wait. The memo's type is a template parameter because its name is
  // private to the builder.
  Result<CompiledSketchDesign> compiled = co_await std::move(compiling);
  if (!compiled) {
    StudioBuildError error = otherError(inStudioWords(compiled.error(), job.documentWidth, job.documentHeight));
    // Tests for an entry, not for components: a null entry records a default design that failed,
    // and it stops another attempt.
    if (const auto known = memo->defaults.find(job.itemId); known != memo->defaults.end()) {
      error.defaultComponents = known->second;
    } else if (defaultDocument && compile) {
      // A second engine call, made only after the draft's own compile has failed and nothing is
      // recorded for this item.
      Result<CompiledSketchDesign> defaults = co_await compile(std::move(*defaultDocument));
      // Kept either way: a default design that fails is not tried again.
      std::shared_ptr<const std::vector<json::Json>> components;
      if (defaults) components = std::make_shared<const std::vector<json::Json>>(std::move(defaults->components));
      memo->defaults[job.itemId] = components;
      error.defaultComponents = std::move(components);
    }
    co_return StudioBuildOutcome(std::move(error));
  }
  // Stored before the SVG is read, with no wait between the two assignments. A design whose SVG
  // cannot be read is therefore kept too, and the same source then fails again without a new
  // compile.
  memo->source = sourceText;
  memo->design = *compiled;
  auto design = motifDesignFrom(*compiled, job.documentWidth, job.documentHeight);
  if (!design) co_return StudioBuildOutcome(otherError(design.error()));
  co_return finishVector(job, &design.value());
}

QCoro::Task<Result<ReliefPreview>> defaultPreview(std::shared_ptr<const EngineCamBackend> engine, ReliefDesign design) {
  auto machining = ReliefSchemas::defaultMachining();
  if (!machining) {
    co_return Result<ReliefPreview>(machining.failure());
  }
  // The service is a temporary that ends with this statement; the engine behind it is kept alive
  // during the wait by the shared pointer parameter.
  QCoro::Task<EngineResult<ReliefPreview>> previewing = ReliefService(*engine).preview(std::move(design), *machining);
  EngineResult<ReliefPreview> preview = co_await std::move(previewing);
  if (!preview) co_return Result<ReliefPreview>(fail(preview.text()));
  co_return Result<ReliefPreview>(std::move(preview).value());
}

}  // namespace

std::string studioNumberText(double value) { return text::shortest_real(value); }

// For 150 by 12.5 the path reads "M0 0 H150.0 V12.5 H0 Z", a closed rectangle with its corner at
// the origin.
std::string reliefOutlineSvg(double width, double height) {
  const std::string w = studioNumberText(width);
  const std::string h = studioNumberText(height);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " +
         h + "\"><path d=\"M0 0 H" + w + " V" + h + " H0 Z\" fill=\"none\" stroke=\"black\"/></svg>";
}

// ---- Compiled sketch designs ----

Result<CompiledSketchDesign> CompiledSketchDesign::fromReply(std::string_view reply) {
  // All or nothing: a missing "svg" or "components", or one component that is not an object, fails
  // the whole reply.
  auto parsed = json::parse(reply);
  if (!parsed) return parsed.failure();
  auto object = parsed->view().asObject();
  if (!object) return object.failure();
  auto svg = object->string("svg");
  if (!svg) return svg.failure();
  auto list = object->array("components");
  if (!list) return list.failure();
  CompiledSketchDesign design;
  design.svg = std::move(svg).value();
  design.components.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Value component = list->at(i);
    if (auto checked = component.asObject(); !checked) return checked.failure();
    // Copied because the parsed reply they are read from ends with this function.
    design.components.push_back(json::Json::copyOf(component));
  }
  return design;
}

QCoro::Task<Result<CompiledSketchDesign>> CompiledSketchDesign::compile(json::Json document) {
  QCoro::Task<EngineResult<std::string>> compiling = compileSketchDesign(document.dump());
  EngineResult<std::string> reply = co_await std::move(compiling);
  if (!reply) co_return Result<CompiledSketchDesign>(fail(reply.text()));
  co_return fromReply(*reply);
}

// ---- Builder ----

StudioBuilder::StudioBuilder(CompileFunction compile, PreviewFunction preview)
    : compile_(compile ? std::move(compile) : CompileFunction(&CompiledSketchDesign::compile)),
      preview_(preview ? std::move(preview) : enginePreview(std::make_shared<const EngineCamBackend>())),
      memo_(std::make_shared<Memo>()) {}

StudioBuilder::PreviewFunction StudioBuilder::enginePreview(std::shared_ptr<const EngineCamBackend> engine) {
  // Each call hands its own reference to the engine to the coroutine, so a running preview does
  // not depend on this function object staying alive.
  return [engine = std::move(engine)](ReliefDesign design) { return defaultPreview(engine, std::move(design)); };
}

// Not a coroutine itself: the draft is read in full before the task is returned, and what the
// waiting steps need is copied or moved into them. The caller may thus change or drop the draft
// while the build runs.
QCoro::Task<StudioBuildOutcome> StudioBuilder::build(const StudioDraft& draft, std::int64_t revision) {
  const StudioSource& source = draft.source();
  VectorJob job;
  job.itemId = draft.itemId();
  job.repeated = draft.repeated();
  job.repeat = draft.repeat();
  job.revision = revision;

  if (const ReliefSource* relief = source.relief()) {
    if (draft.repeated()) {
      return ready(argumentError("Relief textures fill the panel; use feature size to adjust repetition."));
    }
    const ReliefDesign& design = relief->design();
    return awaitRelief(preview_(design), job.itemId, design.width(), design.height(), design.depth(), revision);
  }
  if (const ShapeSource* shape = source.shape()) {
    auto geometry = CncShapeSvgGenerator::generateGeometry(shape->type, shape->parameters);
    if (!geometry) return ready(argumentError(geometry.error()));
    Design design;
    design.svg = std::move(geometry->svg);
    design.width = geometry->width;
    design.height = geometry->height;
    return ready(finishVector(job, &design));
  }
  if (const LatticeSource* lattice = source.lattice()) {
    job.lattice = true;
    job.motif = lattice->motif;
    // One tile drawn as its own output: the canvas equals the tile, so grid mode has a single
    // cell. It is drawn for a repeated lattice as well, since finishVector takes the design size
    // and the drawn extent from it.
    RepeatPatternSpec tile;
    tile.motif = lattice->motif;
    tile.mode = RepeatPatternMode::grid;
    tile.width = tile.tileWidth = draft.repeat().tileWidth;
    tile.height = tile.tileHeight = draft.repeat().tileHeight;
    tile.gapPercent = draft.repeat().gapPercent;
    tile.includeBorder = false;
    auto svg = tile.toSvg();
    if (!svg) return ready(argumentError(svg.error()));
    Design design;
    design.svg = std::move(svg).value();
    design.width = tile.tileWidth;
    design.height = tile.tileHeight;
    return ready(finishVector(job, &design));
  }
  // The three other kinds have returned by now, so the source must be a motif for this dereference
  // to hold.
  const MotifSource& motif = *source.motif();
  // The memo's key covers the source alone. Changes to the repeat or the revision leave it the
  // same, so they reuse the compiled design.
  std::string sourceText = source.toJson().dump();
  auto document = motif.document();
  // A document that cannot be made is not reported yet, as the memo may still answer for this
  // source; the failure is returned once the memo has missed.
  if (document) {
    if (auto object = document->view().asObject()) {
      if (auto width = object->real("width")) job.documentWidth = *width;
      if (auto height = object->real("height")) job.documentHeight = *height;
    }
  }
  if (memo_->source && memo_->design && *memo_->source == sourceText) {
    auto design = motifDesignFrom(*memo_->design, job.documentWidth, job.documentHeight);
    if (!design) return ready(otherError(design.error()));
    return ready(finishVector(job, &design.value()));
  }
  if (!document) return ready(otherError(document.error()));
  // The catalogue item's own design, kept ready in case the draft's motif does not compile. It
  // stays empty for an unknown item, one that is not a motif, or one whose document fails, and the
  // error then carries no new default components.
  std::optional<json::Json> defaultDocument;
  if (const StudioCatalogItem* item = StudioCatalog::find(job.itemId)) {
    if (const Result<StudioSource> own = item->source(); own && own->motif()) {
      if (auto defaults = own->motif()->document()) defaultDocument = std::move(defaults).value();
    }
  }
  return awaitMotif(compile_(std::move(document).value()), memo_, std::move(sourceText), std::move(job), compile_,
                    std::move(defaultDocument));
}

// ---- Hand-over ----

std::string studioDesignFileName(const StudioDraft& draft, const StudioBuildResult& result) {
  return (draft.repeated() ? "repeat-" : "") + result.itemId() + ".svg";
}

QCoro::Task<DesignImportResult> applyStudioDesign(DashboardCoordinator& coordinator, const StudioDraft& draft,
                                                  std::shared_ptr<const StudioBuildResult> result) {
  // Copied out, since the result is shared and const. A preview also marks the design as a relief
  // below, where its size is passed on as it is for a repeat.
  std::optional<ReliefPreview> preview;
  if (const SurfaceBuildResult* surface = result->surface()) preview = surface->preview();
  std::optional<double> width;
  std::optional<double> height;
  if (preview || draft.repeated()) {
    width = result->width();
    height = result->height();
  }
  return coordinator.loadGeneratedDesign(studioDesignFileName(draft, *result), result->svg(), draft.toJson(), "studio",
                                         std::move(preview), width, height);
}

}  // namespace carvolane::app
