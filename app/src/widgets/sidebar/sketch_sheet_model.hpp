#pragma once

// What the sketch sheet holds and decides, apart from its widgets: the
// strokes being drawn, the size texts and the simplification, the preview
// of each redraw, and the state kept in the studio controller between
// openings.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "controllers/studio/studio_controller.hpp"
#include "domain/design/sketch_svg_spec.hpp"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

namespace carvolane::app::sidebar {

// The preview of one redraw.
struct SketchPreview {
  bool valid = false;
  QString error;    // when not valid
  std::string svg;  // the output document, when valid
  std::size_t vectorPoints = 0;
  double width = 0;  // as the line under the preview shows them
  double height = 0;
  double aspectRatio = 1;  // of the preview box
  // "N vector points  |  W × H mm"
  QString summary() const;
};

// What "USE SVG" hands to the coordinator.
struct SketchDesign {
  std::string filename;
  std::string svg;
  SketchStudioState state;
};

class SketchSheetModel : public QObject {
  Q_OBJECT

 public:
  static constexpr double kMinAppendDistanceSquared = 1e-5;

  explicit SketchSheetModel(StudioController& studio, QObject* parent = nullptr);

  // ---- The state ----
  const QString& widthText() const { return widthText_; }
  const QString& heightText() const { return heightText_; }
  double simplification() const { return simplification_; }
  const std::vector<SketchStroke>& strokes() const { return strokes_; }
  const std::optional<SketchStroke>& activeStroke() const { return activeStroke_; }
  // The finished strokes, then the active one.
  std::vector<SketchStroke> displayStrokes() const;
  bool hasStrokes() const { return !strokes_.empty() || activeStroke_.has_value(); }
  bool isLoaded() const { return loaded_; }

  // ---- Edits (each syncs where the sheet syncs, and notifies) ----
  // The user's edit of a size text.
  void setWidthText(const QString& text);
  void setHeightText(const QString& text);
  void setSimplification(double value);
  // Pointer positions in canvas pixels; the canvas size at that moment.
  void startStroke(QPointF position, QSizeF canvas);
  void extendStroke(QPointF position, QSizeF canvas);
  void finishStroke();
  void undo();
  void clear();
  void resetToDefaults();

  // Takes the studio's state once (later calls do nothing).
  void loadFromStudio();
  // The sheet closes: the last sync.
  void close();

  // ---- Derived ----
  SketchStudioState toStudioState() const;
  // The SketchSvgSpec of the current values; a size text that is not a number is the
  // field's sentence.
  Result<SketchSvgSpec> sketchSpec() const;
  // A redraw's preview; the output is SketchSvgSpec's own, taken from cached
  // simplifications of the finished strokes.
  SketchPreview preview();
  // The design to hand over, after the last sync.
  Result<SketchDesign> useSketch();

  // The preview's document drawn in `accent` with a line that shows at
  // preview size.
  static std::string themedSvg(const std::string& svg, double width, double height, QColor accent);
  static SketchPoint normalizedPoint(QPointF position, QSizeF canvas);
  // A stored state is outside input: more strokes or points than a sketch
  // may hold give the default state, with one console line.
  static SketchStudioState guardedState(const SketchStudioState& stored);
  // The field form: whole numbers without a point, else the shortest text.
  static QString formatNumber(double value);
  // The sheet's own number form: whole, else two decimals trimmed.
  static QString sheetNumber(double value);

 signals:
  void changed();

 private:
  void loadFromState(const SketchStudioState& state);
  void sync();

  StudioController& studio_;
  QString widthText_ = QStringLiteral("120");
  QString heightText_ = QStringLiteral("120");
  std::vector<SketchStroke> strokes_;
  std::optional<SketchStroke> activeStroke_;
  double simplification_ = 0.35;
  bool loaded_ = false;
  SketchSimplificationCache cache_;
};

}  // namespace carvolane::app::sidebar
