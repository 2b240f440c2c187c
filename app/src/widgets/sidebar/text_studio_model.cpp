/*
 * Keeps the text sheet's fields as the raw text typed and derives numbers, specs and the preview
 * from them on demand. A setter stores its value, sends a parsed state to the studio controller,
 * then recomputes the preview and emits changed(). The numbers are read with two degrees of
 * strictness: the stored state swaps an unreadable number for a default, while the specs behind
 * the preview fail with a message naming the field. loadState does neither step, so its caller has
 * to rebuild afterwards. The default outline font arrives later through a callback.
 */
#include "widgets/sidebar/text_studio_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "ground/utils/regular_file.hpp"
#include "widgets/inputs/decimal_text.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace carvolane::app {

namespace {

const char* const kFontTooLarge = "Use an OpenType font file smaller than 32 MB.";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The words NaN and Infinity read as numbers here, so this checks only the form of the text and
// leaves the range to later steps.
Result<double> fieldNumber(const QString& text, const char* label) {
  const auto value = readTextSheetNumber(text);
  if (!value) return fail(std::string(label) + " must be a number.");
  return *value;
}

double lenient(const QString& text, double fallback) { return readTextSheetNumber(text).value_or(fallback); }

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// matched again. The pattern must not be empty, or it would match at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::optional<double> readTextSheetNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
  if (trimmed == QLatin1String("Infinity") || trimmed == QLatin1String("+Infinity")) {
    return std::numeric_limits<double>::infinity();
  }
  if (trimmed == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
  return inputs::readDecimal(trimmed);
}

QString textSheetSize(double value) {
  // Absorbs rounding noise: 15.9999999999 prints as 16, while 22.404 becomes 22.40 and is trimmed
  // to 22.4.
  const double whole = std::round(value);
  if (std::fabs(value - whole) < 1e-9) return qs(text::fixed_trimmed(whole, 0));
  return qs(text::fixed_trimmed(value, 2));
}

QString textSheetFieldText(double value) { return qs(text::shortest(value)); }

// HexRgb drops the alpha channel, so a translucent colour comes out opaque.
std::string textSheetColorHex(const QColor& color) { return color.name(QColor::HexRgb).toLower().toStdString(); }

std::string recolourStrokeSvg(const std::string& svg, const std::string& hex, double width, double height) {
  // The line is 1.5 percent of the longer side, but at least 0.5: a 100 x 20 drawing gets 1.5, and
  // a 22.4 x 16 one gets 0.5 in place of 0.336.
  const double line = std::max(0.015 * std::max(width, height), 0.5);
  // Both attributes are matched as one exact string, so it has to stay in step with what the
  // stroke SVG writes; other text passes through unchanged.
  return replaceAll(svg, "stroke=\"#000\" stroke-width=\"0.1\"",
                    "stroke=\"" + hex + "\" stroke-width=\"" + text::shortest(line) + "\"");
}

std::string recolourOutlineSvg(const std::string& svg, const std::string& hex) {
  // The closing quote is part of the pattern, which keeps a longer value such as #000000 from
  // matching.
  return replaceAll(svg, "fill=\"#000\"", "fill=\"" + hex + "\"");
}

Result<FontBytes> readOutlineFontFile(const QString& path) {
  const QFileInfo info(path);
  // Refuses a large file before it is opened. A missing file passes this test and fails at the
  // open below, with the other message.
  if (info.exists() && info.size() > kOutlineFontMaxFileBytes) return fail(kFontTooLarge);
  QFile file;
  if (!openRegularFile(file, path)) return fail("Could not load that font.");
  // The file may have grown since its size was read: one byte past the limit
  // is enough to know.
  const QByteArray bytes = file.read(kOutlineFontMaxFileBytes + 1);
  if (bytes.size() > kOutlineFontMaxFileBytes) return fail(kFontTooLarge);
  if (bytes.isEmpty() && file.error() != QFileDevice::NoError) return fail("Could not load that font.");
  return FontBytes(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

TextStudioModel::TextStudioModel(StudioController& studio, QObject* parent, DefaultFontLoader loader,
                                 OutlineTextGenerator::Engine engine)
    : QObject(parent), studio_(studio), loader_(std::move(loader)), generator_(std::move(engine)) {
  if (!loader_) {
    loader_ = [](QObject* context, std::function<void(FontBytes)> done) {
      // The zero timer leaves the read to the event loop, so construction finishes first. Using
      // the model as context cancels the call if the model is destroyed before then.
      QTimer::singleShot(0, context, [done = std::move(done)] { done(readDefaultOutlineFont()); });
    };
  }
  // Needs loader_ in place, because a state without font bytes may start the default load at once.
  loadState(studio_.textState());
  rebuild();
}

// Syncs first, so that listeners of changed() find the controller already up to date.
void TextStudioModel::edited() {
  sync();
  rebuild();
}

void TextStudioModel::setText(const QString& value) {
  // A widget echoing the model's own text back stops here, without another sync or rebuild. The
  // other text setters do the same; the setters for choices do not.
  if (value == text_) return;
  text_ = value;
  edited();
}

void TextStudioModel::setLetterHeightText(const QString& value) {
  if (value == height_) return;
  height_ = value;
  edited();
}

void TextStudioModel::setTrackingText(const QString& value) {
  if (value == tracking_) return;
  tracking_ = value;
  edited();
}

void TextStudioModel::setLineSpacingText(const QString& value) {
  if (value == lineSpacing_) return;
  lineSpacing_ = value;
  edited();
}

void TextStudioModel::setMaxWidthText(const QString& value) {
  if (value == maxWidth_) return;
  maxWidth_ = value;
  edited();
}

void TextStudioModel::setFont(CncTextFont font) {
  font_ = font;
  edited();
}

void TextStudioModel::setAlignment(CncTextAlignment alignment) {
  alignment_ = alignment;
  edited();
}

void TextStudioModel::setMode(CncTextMode mode) {
  mode_ = mode;
  edited();
}

void TextStudioModel::setFitToWidth(bool on) {
  fitToWidth_ = on;
  edited();
}

void TextStudioModel::setPickedFont(FontBytes bytes, const QString& fileName) {
  fontData_ = std::move(bytes);
  fontName_ = fileName;
  edited();
}

void TextStudioModel::startDefaultFontLoad() {
  if (loadingDefault_) return;
  // Set before the call, so a loader that answers immediately clears the flag instead of leaving
  // it set for good.
  loadingDefault_ = true;
  loader_(this, [this](FontBytes bytes) {
    loadingDefault_ = false;
    // A font picked meanwhile wins.
    if (fontData_) return;
    if (bytes) {
      fontData_ = std::move(bytes);
    } else {
      fontName_ = QStringLiteral("Unavailable bundled font");
    }
    // Only the preview is redone; the controller receives these bytes with the next sync.
    rebuild();
  });
}

void TextStudioModel::loadState(const TextStudioState& state) {
  text_ = qs(state.text);
  height_ = textSheetFieldText(state.letterHeight);
  tracking_ = textSheetFieldText(state.tracking);
  lineSpacing_ = textSheetFieldText(state.lineSpacing);
  maxWidth_ = textSheetFieldText(state.maxWidth);
  font_ = state.font;
  alignment_ = state.alignment;
  mode_ = state.mode;
  fitToWidth_ = state.fitToWidth;
  // Bytes and name are taken together, so a state carrying only a name does not relabel the font
  // already held.
  if (state.outlineFontData) {
    fontData_ = state.outlineFontData;
    fontName_ = qs(state.outlineFontName);
  } else if (!fontData_) {
    startDefaultFontLoad();
  }
}

TextStudioState TextStudioModel::currentState() const {
  TextStudioState state;
  state.text = text_.toStdString();
  state.font = font_;
  state.alignment = alignment_;
  state.mode = mode_;
  // The fallbacks equal the initial field texts: 20, 2, 8 and 150. An emptied letter height is
  // thus stored as 20, while the preview reports the field.
  state.letterHeight = lenient(height_, 20);
  state.tracking = lenient(tracking_, 2);
  state.lineSpacing = lenient(lineSpacing_, 8);
  state.fitToWidth = fitToWidth_;
  state.maxWidth = lenient(maxWidth_, 150);
  state.outlineFontName = fontName_.toStdString();
  state.outlineFontData = fontData_;
  return state;
}

void TextStudioModel::sync() { studio_.updateTextStudioState(currentState()); }

void TextStudioModel::resetToDefaults() {
  loadState(TextStudioState{});
  // Has to follow the load, since it reads the fields just filled.
  sync();
  rebuild();
}

void TextStudioModel::setPreviewColor(const QColor& color) {
  if (color == previewColor_) return;
  previewColor_ = color;
  // The colour affects only the screen SVG, so there is nothing to sync.
  rebuild();
}

Result<CncTextSpec> TextStudioModel::strokeSpec() const {
  auto height = fieldNumber(height_, "Letter height");
  if (!height.ok()) return height.failure();
  auto tracking = fieldNumber(tracking_, "Tracking");
  if (!tracking.ok()) return tracking.failure();
  auto lineSpacing = fieldNumber(lineSpacing_, "Line spacing");
  if (!lineSpacing.ok()) return lineSpacing.failure();
  CncTextSpec spec;
  // The maximum width is read only when fitting is on, so unreadable text in the hidden field
  // cannot block the preview.
  if (fitToWidth_) {
    auto width = fieldNumber(maxWidth_, "Maximum width");
    if (!width.ok()) return width.failure();
    spec.maximumWidth = *width;
  }
  spec.text = text_.toStdString();
  spec.font = font_;
  spec.alignment = alignment_;
  spec.letterHeight = *height;
  spec.letterSpacing = *tracking;
  spec.lineSpacing = *lineSpacing;
  return spec;
}

Result<CncOutlineTextSpec> TextStudioModel::outlineSpec() const {
  auto stroke = strokeSpec();
  if (!stroke.ok()) return stroke.failure();
  // Numbers are checked first, so a bad field is reported even while the font is missing. The
  // stroke font choice is not carried over, as the shapes come from these bytes.
  if (!fontData_) return fail("The outline font is still loading.");
  CncOutlineTextSpec spec;
  spec.fontBytes = fontData_;
  spec.text = stroke->text;
  spec.alignment = stroke->alignment;
  spec.letterHeight = stroke->letterHeight;
  spec.letterSpacing = stroke->letterSpacing;
  spec.lineSpacing = stroke->lineSpacing;
  spec.maximumWidth = stroke->maximumWidth;
  return spec;
}

void TextStudioModel::rebuild() {
  // Starts from an empty preview, so nothing of the last drawing survives a failure; changed() is
  // emitted in either case.
  TextSheetPreview p;
  const std::string hex = textSheetColorHex(previewColor_);
  if (mode_ == CncTextMode::stroke) {
    auto spec = strokeSpec();
    Status valid = spec.ok() ? spec->validate() : Status(spec.failure());
    if (!valid.ok()) {
      p.message = qs(valid.error());
    } else {
      // The SVG and the assessment are dereferenced without checks of their own, which rests on
      // validate() having passed.
      const auto svg = spec->toSvg();
      const auto assessment = spec->assess();
      p.width = spec->svgWidth();
      p.height = spec->svgHeight();
      // The document gets the SVG as generated; only the screen copy is recoloured and thickened.
      p.exportSvg = *svg;
      p.svg = recolourStrokeSvg(*svg, hex, p.width, p.height);
      p.filename = spec->filename();
      if (spec->isFitted()) p.fittedText = "Fitted to " + textSheetSize(*spec->maximumWidth) + " mm width";
      p.readiness = QString::number(assessment->strokeCount) + " strokes · " +
                    QString::number(assessment->segmentCount) + " segments · " +
                    textSheetSize(assessment->minimumDetail) + " mm min detail";
      if (spec->isFitted()) p.readiness += " · fitted " + textSheetSize(spec->effectiveLetterHeight()) + " mm";
      for (const auto& note : assessment->notes) p.notes << qs(note);
    }
  } else {
    auto spec = outlineSpec();
    if (!spec.ok()) {
      p.message = qs(spec.error());
    } else {
      const auto result = generator_.generate(*spec);
      if (!result.ok()) {
        p.message = qs(result.text());
      } else {
        p.width = result->width;
        p.height = result->height;
        p.exportSvg = result->svg;
        p.svg = recolourOutlineSvg(result->svg, hex);
        p.filename = spec->filename();
        p.readiness = QString::number(result->pathCount) + " glyph paths · ready for Pocket or Profile";
      }
    }
  }
  if (p.hasDrawing()) p.sizeText = textSheetSize(p.width) + " × " + textSheetSize(p.height) + " mm";
  preview_ = std::move(p);
  Q_EMIT changed();
}

}  // namespace carvolane::app
