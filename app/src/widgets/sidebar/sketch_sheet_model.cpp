/*
 * Turns pointer positions and typed size texts into strokes and numbers, and derives from them the
 * preview, the finished design and the state kept in the studio controller. Starting and extending
 * a stroke only emit changed; the other edits first push the whole state to the controller, so a
 * listener to changed finds it already up to date. The size is held as text and parsed again at
 * each use, which lets a half-typed number stay in the field while the preview reports it. Preview
 * and design both go through sketchSpec, so they reject the same texts.
 */
#include "widgets/sidebar/sketch_sheet_model.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "widgets/sidebar/field_text.hpp"

#include <QtGlobal>

namespace carvolane::app::sidebar {

namespace {

// Gives no value for text the field check rejects and for infinity or NaN, so each caller picks
// its own fallback or error.
std::optional<double> parseNumber(const QString& text) {
  const FieldCheck check = checkFieldText(text);
  if (!check.valid || !std::isfinite(check.value)) return std::nullopt;
  return check.value;
}

QString qText(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString SketchPreview::summary() const {
  return QString::number(static_cast<qulonglong>(vectorPoints)) + QStringLiteral(" vector points  |  ") +
         SketchSheetModel::sheetNumber(width) + QStringLiteral(" × ") + SketchSheetModel::sheetNumber(height) +
         QStringLiteral(" mm");
}

SketchSheetModel::SketchSheetModel(StudioController& studio, QObject* parent) : QObject(parent), studio_(studio) {}

std::vector<SketchStroke> SketchSheetModel::displayStrokes() const {
  std::vector<SketchStroke> out = strokes_;
  if (activeStroke_) out.push_back(*activeStroke_);
  return out;
}

// ---- Edits ----

void SketchSheetModel::setWidthText(const QString& text) {
  widthText_ = text;
  sync();
  emit changed();
}

void SketchSheetModel::setHeightText(const QString& text) {
  heightText_ = text;
  sync();
  emit changed();
}

void SketchSheetModel::setSimplification(double value) {
  simplification_ = std::clamp(value, 0.0, 1.0);
  sync();
  emit changed();
}

void SketchSheetModel::startStroke(QPointF position, QSizeF canvas) {
  // Replaces a stroke still in progress. Nothing is synced here because the stored state holds
  // finished strokes only.
  activeStroke_ = SketchStroke{normalizedPoint(position, canvas)};
  emit changed();
}

void SketchSheetModel::extendStroke(QPointF position, QSizeF canvas) {
  if (!activeStroke_) return;
  const SketchPoint p = normalizedPoint(position, canvas);
  const SketchPoint& last = activeStroke_->back();
  const double dx = p.x - last.x, dy = p.y - last.y;
  // The distance is measured in canvas fractions, not pixels: the root of 1e-5 is about 0.0032, so
  // on a canvas 480 wide a purely horizontal move under about 1.5 pixels adds no point.
  if (dx * dx + dy * dy < kMinAppendDistanceSquared) return;
  activeStroke_->push_back(p);
  emit changed();
}

void SketchSheetModel::finishStroke() {
  // A press without a recorded move has one point and is dropped. The reset below is still needed
  // after the move, since the optional would otherwise hold an emptied stroke.
  if (activeStroke_ && activeStroke_->size() >= 2) strokes_.push_back(std::move(*activeStroke_));
  activeStroke_.reset();
  sync();
  emit changed();
}

void SketchSheetModel::undo() {
  // While a stroke is being drawn, undo discards just that one and keeps the finished strokes.
  if (activeStroke_) {
    activeStroke_.reset();
  } else if (!strokes_.empty()) {
    strokes_.pop_back();
  }
  sync();
  emit changed();
}

void SketchSheetModel::clear() {
  strokes_.clear();
  activeStroke_.reset();
  sync();
  emit changed();
}

void SketchSheetModel::resetToDefaults() {
  loadFromState(SketchStudioState{});
  sync();
  emit changed();
}

void SketchSheetModel::loadFromStudio() {
  if (loaded_) return;
  // Set before loading, so a second call cannot overwrite edits made since the first.
  loaded_ = true;
  loadFromState(guardedState(studio_.sketchState()));
  emit changed();
}

void SketchSheetModel::close() { sync(); }

// Loading sets the texts without the fields' listener, so the controller
// never hears the new size paired with the strokes held before the load.
void SketchSheetModel::loadFromState(const SketchStudioState& state) {
  widthText_ = formatNumber(state.width);
  heightText_ = formatNumber(state.height);
  simplification_ = state.simplification;
  strokes_ = state.strokes;
}

void SketchSheetModel::sync() { studio_.updateSketchStudioState(toStudioState()); }

// ---- Derived ----

SketchStudioState SketchSheetModel::toStudioState() const {
  SketchStudioState state;
  state.strokes = strokes_;
  // The controller needs a number even when the text has none: "abc" is stored as 120 while the
  // field keeps "abc" and sketchSpec fails.
  state.width = parseNumber(widthText_).value_or(120);
  state.height = parseNumber(heightText_).value_or(120);
  state.simplification = simplification_;
  return state;
}

Result<SketchSvgSpec> SketchSheetModel::sketchSpec() const {
  // Width is checked first, so with two bad texts the width message is the one shown.
  const auto width = parseNumber(widthText_);
  if (!width) return fail("Width must be a number.");
  const auto height = parseNumber(heightText_);
  if (!height) return fail("Height must be a number.");
  return SketchSvgSpec{displayStrokes(), *width, *height, simplification_};
}

SketchPreview SketchSheetModel::preview() {
  SketchPreview out;
  // These values stay in the result when a later step fails; an unreadable size then shows as 0.
  out.width = parseNumber(widthText_).value_or(0);
  out.height = parseNumber(heightText_).value_or(0);
  const auto spec = sketchSpec();
  if (!spec) {
    out.error = qText(spec.error());
    return out;
  }
  // The spec lists the finished strokes first and the active one last, so this count tells the
  // cache where the finished ones end.
  const auto built = cache_.build(*spec, strokes_.size());
  if (!built) {
    out.error = qText(built.error());
    return out;
  }
  out.valid = true;
  out.svg = built->svg;
  out.vectorPoints = built->outputPointCount;
  out.width = spec->width;
  out.height = spec->height;
  // Limits the box's shape, not the document's: 120 by 40 gives 3, which becomes 1.8.
  out.aspectRatio = std::clamp(spec->width / spec->height, 0.6, 1.8);
  return out;
}

Result<SketchDesign> SketchSheetModel::useSketch() {
  const auto spec = sketchSpec();
  if (!spec) return spec.failure();
  auto svg = spec->toSvg();
  if (!svg) return svg.failure();
  // Reached only once the SVG exists, so a failed attempt leaves the controller as it was.
  sync();
  return SketchDesign{spec->filename(), std::move(svg).value(), toStudioState()};
}

std::string SketchSheetModel::themedSvg(const std::string& svg, double width, double height, QColor accent) {
  // Must match the generated attributes character for character; if it doesn't, the document is
  // returned unchanged.
  const std::string plain = "stroke=\"#000\" stroke-width=\"0.1\"";
  const auto at = svg.find(plain);
  if (at == std::string::npos) return svg;
  // The line is 1.5% of the longer side but at least 0.5: 120 by 80 gives 1.8, while 20 by 20
  // gives 0.3 and is raised to 0.5.
  const double line = std::max(0.015 * std::max(width, height), 0.5);
  const std::string themed = "stroke=\"" + accent.name(QColor::HexRgb).toLower().toStdString() + "\" stroke-width=\"" +
                             text::shortest(line) + "\"";
  std::string out = svg;
  out.replace(at, plain.size(), themed);
  return out;
}

SketchPoint SketchSheetModel::normalizedPoint(QPointF position, QSizeF canvas) {
  // An empty canvas counts as one pixel to avoid dividing by zero.
  const double w = canvas.width() > 0 ? canvas.width() : 1;
  const double h = canvas.height() > 0 ? canvas.height() : 1;
  // Positions outside the canvas land on its edge, so a drag beyond it keeps coordinates within 0
  // to 1.
  return SketchPoint{std::clamp(position.x() / w, 0.0, 1.0), std::clamp(position.y() / h, 0.0, 1.0)};
}

SketchStudioState SketchSheetModel::guardedState(const SketchStudioState& stored) {
  if (stored.strokes.size() > SketchSvgSpec::maxStrokes) {
    qWarning("Ignoring the stored sketch: it holds %zu strokes, more than %zu.", stored.strokes.size(),
             SketchSvgSpec::maxStrokes);
    return SketchStudioState{};
  }
  // The point limit covers all strokes together. Exactly the limit passes; one more discards the
  // whole state, size included.
  std::size_t points = 0;
  for (const SketchStroke& stroke : stored.strokes) points += stroke.size();
  if (points > SketchSvgSpec::maxPoints) {
    qWarning("Ignoring the stored sketch: it holds %zu points, more than %zu.", points, SketchSvgSpec::maxPoints);
    return SketchStudioState{};
  }
  return stored;
}

QString SketchSheetModel::formatNumber(double value) { return qText(text::shortest(value)); }

QString SketchSheetModel::sheetNumber(double value) {
  if (!std::isfinite(value)) return qText(text::shortest(value));
  const double whole = std::round(value);
  // Rounding a tiny negative value gives minus zero, which is replaced so that no sign is printed.
  if (std::fabs(value - whole) < 1e-9) return qText(text::fixed(whole == 0 ? 0.0 : whole, 0));
  return qText(text::fixed_trimmed(value, 2));
}

}  // namespace carvolane::app::sidebar
