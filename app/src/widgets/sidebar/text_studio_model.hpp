#pragma once

// What the text sheet edits and shows, without a widget: the five fields as
// typed, the choices, the outline font, the preview computed on every
// change, and the text state kept in step with the studio controller.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "domain/design/cnc_outline_text.hpp"
#include "domain/design/cnc_text.hpp"

#include <QColor>
#include <QObject>
#include <QString>

namespace carvolane::app {

// A picked font file above this size is refused (32 MiB).
inline constexpr qint64 kOutlineFontMaxFileBytes = 33'554'432;

struct TextSheetPreview {
  std::optional<QString> message;  // shown instead of a drawing
  std::string svg;                 // recoloured for the screen
  std::string exportSvg;           // as handed to the document
  std::string filename;
  double width = 0;
  double height = 0;
  QString sizeText;    // "22.4 × 16 mm"
  QString fittedText;  // "Fitted to 11.2 mm width", or empty
  QString readiness;   // the machining summary line, or empty
  QStringList notes;   // stroke text's legibility notes
  bool hasDrawing() const { return !message && !svg.empty(); }
};

// The decimal text of a number field: sign, fraction and exponent, or the
// words NaN and Infinity, with white space around; none otherwise.
std::optional<double> readTextSheetNumber(const QString& text);
// A size for people: whole within 1e-9, else two decimals, zeros trimmed.
QString textSheetSize(double value);
// A field's text for a stored value: whole numbers without a point, others
// in their shortest round-trip form.
QString textSheetFieldText(double value);
// "#rrggbb".
std::string textSheetColorHex(const QColor& color);
// The stroke SVG drawn in `color`, its line widened to stay visible.
std::string recolourStrokeSvg(const std::string& svg, const std::string& hex, double width, double height);
// Every black fill of an outline SVG in `color`.
std::string recolourOutlineSvg(const std::string& svg, const std::string& hex);

// The picked font file: its size is checked before it is read, and at most
// one byte past the limit is ever read, so a huge or growing file costs no
// more memory than an accepted one.
Result<FontBytes> readOutlineFontFile(const QString& path);

class TextStudioModel : public QObject {
  Q_OBJECT

 public:
  // Hands the finished default font to `done`; `done` is dropped with the
  // model, so a late answer after the sheet closed changes nothing.
  using DefaultFontLoader = std::function<void(QObject* context, std::function<void(FontBytes)> done)>;

  explicit TextStudioModel(StudioController& studio, QObject* parent = nullptr, DefaultFontLoader loader = {},
                           OutlineTextGenerator::Engine engine = {});

  // ---- Fields (a user's edit syncs and rebuilds) ----
  const QString& text() const { return text_; }
  const QString& letterHeightText() const { return height_; }
  const QString& trackingText() const { return tracking_; }
  const QString& lineSpacingText() const { return lineSpacing_; }
  const QString& maxWidthText() const { return maxWidth_; }
  void setText(const QString& value);
  void setLetterHeightText(const QString& value);
  void setTrackingText(const QString& value);
  void setLineSpacingText(const QString& value);
  void setMaxWidthText(const QString& value);

  CncTextFont font() const { return font_; }
  CncTextAlignment alignment() const { return alignment_; }
  CncTextMode mode() const { return mode_; }
  bool fitToWidth() const { return fitToWidth_; }
  void setFont(CncTextFont font);
  void setAlignment(CncTextAlignment alignment);
  void setMode(CncTextMode mode);
  void setFitToWidth(bool on);

  const FontBytes& outlineFontData() const { return fontData_; }
  const QString& outlineFontName() const { return fontName_; }
  // A picked font: its bytes and file name; syncs.
  void setPickedFont(FontBytes bytes, const QString& fileName);

  // ---- State ----
  // Fills every field and choice from `state` without syncing; a state
  // without font bytes keeps a held font, or starts loading the default.
  void loadState(const TextStudioState& state);
  // The fields as a state; a field that does not read is its default.
  TextStudioState currentState() const;
  void sync();
  // The default state, keeping a picked font; syncs and rebuilds.
  void resetToDefaults();

  // ---- Preview ----
  void setPreviewColor(const QColor& color);
  const TextSheetPreview& preview() const { return preview_; }
  Result<CncTextSpec> strokeSpec() const;
  Result<CncOutlineTextSpec> outlineSpec() const;
  int outlineEngineCalls() const { return generator_.engineCalls(); }
  void rebuild();

 Q_SIGNALS:
  void changed();

 private:
  void edited();
  void startDefaultFontLoad();

  StudioController& studio_;
  DefaultFontLoader loader_;
  OutlineTextGenerator generator_;
  QString text_ = QStringLiteral("CARVOLANE");
  QString height_ = QStringLiteral("20");
  QString tracking_ = QStringLiteral("2");
  QString lineSpacing_ = QStringLiteral("8");
  QString maxWidth_ = QStringLiteral("150");
  CncTextFont font_ = CncTextFont::technical;
  CncTextAlignment alignment_ = CncTextAlignment::center;
  CncTextMode mode_ = CncTextMode::stroke;
  bool fitToWidth_ = false;
  FontBytes fontData_;
  QString fontName_ = QString::fromLatin1(kDefaultOutlineFontName);
  bool loadingDefault_ = false;
  QColor previewColor_ = QColor(0x1e, 0x88, 0xe5);
  TextSheetPreview preview_;
};

}  // namespace carvolane::app
