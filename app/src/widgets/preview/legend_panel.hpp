#pragma once

// The collapsible key of the preview's line colours: the 2D key, the
// continuous-depth bar of a V-carve in 3D, or the list of Z levels in 3D.
// Its colours are the render engine's toolpath colour rules, so every colour
// in the key is one the drawing uses. The level list is a model-backed view
// with uniform rows: an opened surfacing program can hold 10^5 levels.

#include <optional>
#include <string>
#include <vector>

#include "domain/models/view_mode.hpp"
#include "types/settings.hpp"

#include <QAbstractListModel>
#include <QColor>

#include "widgets/preview/preview_panel_style.hpp"

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace carvolane::app {

struct LegendInputs {
  ViewMode viewMode = ViewMode::view2D;
  std::vector<double> zLevels;  // below 0, shallowest first
  ProfileType profileType = ProfileType::onPath;
  double engraveDepth = 0;
  bool operator==(const LegendInputs&) const = default;
};

class DocumentController;

// The key's inputs for the document on show: an opened program is keyed as
// an on-path cut, so it never gets the V-carve bar, whatever the settings say.
LegendInputs legendInputsFor(ViewMode viewMode, const DocumentController& document, std::vector<double> zLevels);

enum class LegendContent { twoD, vCarveBar, layerList, noLevels };
LegendContent legendContent(ViewMode viewMode, ProfileType profileType, std::size_t levelCount);

inline constexpr int kLegendRowHeight = 20;
inline constexpr int kLegendListMaxHeight = 180;
// min(20 n + 10, 180) px.
int legendListHeight(std::size_t levelCount);

// The colour of level i of n: hue 0 for fewer than two levels, else
// i x 270 / (n - 1); saturation 0.85, lightness 0.6 dark or 0.45 light.
QColor zLevelColor(std::size_t index, std::size_t count, bool dark);
// "-1.50 mm".
std::string zLevelText(double level);
// The ten depth bands of a V-carve, shallowest first.
std::vector<QColor> vCarveStops(bool dark);
// "0.00 mm", "-D/2 mm", "-D mm (Max)" with D = |engraveDepth|.
std::vector<std::string> vCarveLabels(double engraveDepth);

struct LegendRow {
  std::vector<QColor> colors;  // one for a line, two for a gradient
  bool dashed = false;
  std::string label;
};
std::vector<LegendRow> legend2DRows(bool dark);

// "Z-Depth Layers" / "Z-DEPTH LAYERS" in 3D, else "Legend" / "LEGEND".
std::string legendTitle(ViewMode viewMode, bool expanded);

// The line sample's dashes over a width: [start, end) pairs.
std::vector<std::pair<double, double>> legendDashes(double width);

// The levels as rows of the list view.
class ZLevelListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kColorRole = Qt::UserRole + 1;
  explicit ZLevelListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void setLevels(std::vector<double> levels, bool dark);
  const std::vector<double>& levels() const { return levels_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<double> levels_;
  bool dark_ = false;
};

class LegendPanel : public panels::PanelFrame {
  Q_OBJECT

 public:
  explicit LegendPanel(LegendInputs inputs = {}, QWidget* parent = nullptr);

  void setInputs(LegendInputs inputs);
  const LegendInputs& inputs() const { return inputs_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  LegendContent content() const;
  QString titleText() const;
  QListView* levelView() const { return levelView_; }
  ZLevelListModel* levelModel() const { return levelModel_; }
  QStringList vCarveLabelTexts() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void build();
  void refresh();

  LegendInputs inputs_;
  bool expanded_ = false;
  bool builtDark_ = false;
  QWidget* collapsed_ = nullptr;
  QLabel* collapsedTitle_ = nullptr;
  QWidget* expandedView_ = nullptr;
  QLabel* expandedTitle_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* twoDPage_ = nullptr;
  std::vector<QWidget*> samples_;
  QWidget* barPage_ = nullptr;
  QWidget* barGradient_ = nullptr;
  std::vector<QLabel*> barLabels_;
  QListView* levelView_ = nullptr;
  ZLevelListModel* levelModel_ = nullptr;
  QLabel* noLevels_ = nullptr;
};

}  // namespace carvolane::app
