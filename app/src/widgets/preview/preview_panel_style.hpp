#pragma once

// The look shared by the panels that float over and around the preview:
// their colours in both themes, the frame they sit in, the icons they draw,
// the monospace type of their figures, and the one place that decides whether
// they animate. Every colour of these panels is named here.

#include <functional>

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSize>

class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace carvolane::app::panels {

// ---- Theme ----

// Dark when the application's window colour is dark.
bool isDarkTheme();

struct PanelPalette {
  QColor primary;
  QColor onPrimary;
  QColor surface;
  QColor onSurface;
  QColor onSurfaceVariant;
  QColor outlineVariant;
  QColor surfaceContainerLow;
  QColor secondaryContainer;
  QColor onSecondaryContainer;
};
PanelPalette panelPalette(bool dark);
inline PanelPalette panelPalette() { return panelPalette(isDarkTheme()); }
using PanelColor = QColor PanelPalette::*;

// ---- Following the theme ----
//
// A style sheet, icon or colour taken from the palette when a panel is built
// would keep the old theme's look after the user switches between light and
// dark while the panel is shown: a widget with a sheet of its own is not
// restyled by the application's palette. Every panel colour set outside a
// paint event goes through these.

// Calls `restyle` after every turn of the application's theme from light to
// dark or back, for as long as `owner` lives.
void followTheme(QObject* owner, std::function<void()> restyle);
// Applies make(panelPalette()) to `widget` now and again after every turn;
// replaces an earlier sheet set through here.
void setThemedStyleSheet(QWidget* widget, std::function<QString(const PanelPalette&)> make);
// The usual sheet of a text label: `role` as its colour at `opacity`, no fill.
void setThemedTextColor(QWidget* widget, PanelColor role, double opacity = 1.0);

// ---- Fixed colours (ARGB words as the Parts give them) ----

inline constexpr QRgb kFeedLight = 0xFFD32F2F, kFeedDark = 0xFFFF5252;
inline constexpr QRgb kMotionLight = 0xFF0097A7, kMotionDark = 0xFF18FFFF;
inline constexpr QRgb kBudgetGood = 0xFF4CAF50, kBudgetWarn = 0xFFFF9800, kBudgetBad = 0xFFF44336;
inline constexpr QRgb kCutAccent = 0xFF69F0AE, kRapidAccent = 0xFFFFAB40, kHopAccent = 0xFFE040FB;

// ---- Motion ----

// Off while CARVOLANE_REDUCED_MOTION is set in the environment.
bool animationsEnabled();
inline constexpr int kCollapseMs = 200;

// ---- Type ----

QFont monospaceFont(double pointSize, bool bold = false);

// ---- Icons ----

enum class PanelIcon {
  selectAll,
  close,
  focusStrong,
  focusWeak,
  add,
  remove,
  fullscreenExit,
  settings,
  settingsOutlined,
  analytics,
  arrowRight,
  arrowLeft,
  legend,
  play,
  pause,
  layers,
  clock,
  scissors,
  flightTakeoff,
  unfold,
  route,
  machine
};
QIcon panelIcon(PanelIcon icon, const QColor& color, int size = 20);
// The icon in a palette colour, on a button or as a label's picture, kept in
// the current theme's colour.
void setThemedIcon(QAbstractButton* button, PanelIcon icon, PanelColor role, int size = 20);
// For refreshes that run on every simulation frame: a style sheet set again
// re-polishes the widget and lays its parent out anew, an icon is drawn
// again; both only when they differ from what the widget shows.
void setStyleSheetIfChanged(QWidget* widget, const QString& sheet);
void setIconIfChanged(QAbstractButton* button, PanelIcon icon, const QColor& color, int size = 20);
void setThemedPixmap(QLabel* label, PanelIcon icon, PanelColor role, int size = 20);

// ---- Frame ----

// The rounded, translucent box of a floating panel. Its size can move to a
// new size over kCollapseMs, or at once when animations are off.
class PanelFrame : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize)

 public:
  explicit PanelFrame(QWidget* parent = nullptr);

  QSize frameSize() const { return size(); }
  void setFrameSize(const QSize& size);
  // Moves to the layout's preferred size; animated unless `immediately`.
  void resizeToContents(bool immediately = false);
  void setSurfaceOpacity(double opacity) {
    surfaceOpacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press on the panel is its own, so the release comes back to it.
  void mousePressEvent(QMouseEvent* event) override;
  // Outside an animation the frame follows its content's size: texts are
  // measured only once the panel is polished and shown.
  bool event(QEvent* event) override;

 private:
  double surfaceOpacity_ = 0.85;
  QPointer<QPropertyAnimation> animation_;
  bool measuring_ = false;
};

// The two faces of a panel that folds to a tab, laid out in `panel`: the tab
// (icon, bold title, chevron) and the open view (small bold title and collapse
// button above what the panel adds to `column`). The titles are left for the
// panel to fill; `collapseName` is the collapse button's object name.
struct FoldingPanelParts {
  QWidget* collapsed = nullptr;
  QLabel* collapsedTitle = nullptr;
  QWidget* expanded = nullptr;
  QVBoxLayout* column = nullptr;
  QLabel* expandedTitle = nullptr;
  QToolButton* collapseButton = nullptr;
};
FoldingPanelParts buildFoldingPanel(PanelFrame* panel, PanelIcon icon, int columnSpacing, const QString& collapseName);

}  // namespace carvolane::app::panels
