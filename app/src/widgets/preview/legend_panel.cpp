/*
 * Builds a foldable key for the preview's line colours and keeps it in step with the current
 * inputs and theme. Free functions turn the inputs into plain data (which page to show, colours,
 * labels, heights), and the panel's widgets only paint what they are given. All pages are created
 * once in build(); after that each change of inputs, fold state or theme goes through refresh(),
 * which refills the pages, picks the one to show and fixes its size. The panel is resized only
 * after refresh(), since that size is settled there.
 */
#include "widgets/preview/legend_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/number_text.hpp"
#include "controllers/document_controller.hpp"
#include "domain/render_engine/color.hpp"
#include "domain/render_engine/scene_builder.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvolane::app {

// The engrave depth comes from the settings even for an opened program; it only feeds the labels
// of the V-carve bar, a page such a program does not reach.
LegendInputs legendInputsFor(ViewMode viewMode, const DocumentController& document, std::vector<double> zLevels) {
  LegendInputs inputs;
  inputs.viewMode = viewMode;
  inputs.zLevels = std::move(zLevels);
  inputs.profileType = document.importedProgram() ? ProfileType::onPath : document.settings().profileType;
  inputs.engraveDepth = document.settings().engraveDepth;
  return inputs;
}

// The order of the tests matters: a V-carve seen in 2D still gets the 2D key, and a V-carve in 3D
// gets its bar even when there are no levels. Only the other profile types depend on the level
// count.
LegendContent legendContent(ViewMode viewMode, ProfileType profileType, std::size_t levelCount) {
  if (viewMode != ViewMode::view3D) return LegendContent::twoD;
  if (profileType == ProfileType::vCarve) return LegendContent::vCarveBar;
  return levelCount > 0 ? LegendContent::layerList : LegendContent::noLevels;
}

int legendListHeight(std::size_t levelCount) {
  // The count is capped before the cast to int, so a huge list cannot overflow the product: the
  // largest is 20 x 180 + 10 = 3610, which then drops to 180. Three levels give 70 px, eight give
  // 170, and from nine on the list stays at 180 and scrolls.
  const std::size_t capped = std::min<std::size_t>(levelCount, kLegendListMaxHeight);
  return std::min(kLegendRowHeight * static_cast<int>(capped) + 10, kLegendListMaxHeight);
}

namespace {

// fromRgba keeps the alpha channel, which the QColor constructor taking a QRgb would drop;
// translucent scene colours need it.
QColor fromArgb(render::Argb c) { return QColor::fromRgba(c); }

}  // namespace

// The key shows the scene's own colours, so the two cannot drift apart.
QColor zLevelColor(std::size_t index, std::size_t count, bool dark) {
  return fromArgb(render::levelColor(static_cast<std::int64_t>(index), count, dark));
}

std::string zLevelText(double level) { return text::fixed(level, 2) + " mm"; }

// The stop count is independent of the program's levels, so the bar looks the same for any engrave
// depth; only its labels change.
std::vector<QColor> vCarveStops(bool dark) {
  std::vector<QColor> stops;
  // The scene colours a V-carve in ten steps of its engrave depth.
  for (std::size_t k = 0; k < 10; ++k) stops.push_back(zLevelColor(k, 10, dark));
  return stops;
}

std::vector<std::string> vCarveLabels(double engraveDepth) {
  // The sign of the setting is dropped and a minus is written by hand, so 3 and -3 both read "0.00
  // mm", "-1.50 mm", "-3.00 mm (Max)".
  const double d = std::fabs(engraveDepth);
  // Appended rather than added to a literal: GCC 12 at -O3 warns falsely on
  // "literal" + std::string.
  std::string half = "-";
  half += text::fixed(d / 2, 2);
  half += " mm";
  std::string full = "-";
  full += text::fixed(d, 2);
  full += " mm (Max)";
  return {"0.00 mm", half, full};
}

// Rows are matched to the samples by position, and build() takes the label texts only once. The
// number, order and wording of the rows must therefore not depend on the theme; only the colours
// may.
std::vector<LegendRow> legend2DRows(bool dark) {
  return {
      // The rapid's hue at full strength: the scene draws it translucent.
      {{fromArgb(render::withAlpha(render::rapidColor(dark, false), 1.0))}, true, "G0 Travel (Rapids)"},
      {{fromArgb(render::getDepthColor(false, dark, 0, 1)), fromArgb(render::getDepthColor(false, dark, 1, 1))},
       false,
       "Future Cuts (Shallow \u2192 Deep)"},
      {{fromArgb(render::getDepthColor(true, dark, 0, 1)), fromArgb(render::getDepthColor(true, dark, 1, 1))},
       false,
       "Completed Cuts (Shallow \u2192 Deep)"},
      {{QColor::fromRgba(dark ? 0x3DFFFFFF : 0x42000000)}, false, "Original SVG"},
      {{fromArgb(render::toolColor(dark))}, false, "Tool position (Active)"},
  };
}

std::string legendTitle(ViewMode viewMode, bool expanded) {
  if (viewMode == ViewMode::view3D) return expanded ? "Z-DEPTH LAYERS" : "Z-Depth Layers";
  return expanded ? "LEGEND" : "Legend";
}

std::vector<std::pair<double, double>> legendDashes(double width) {
  std::vector<std::pair<double, double>> dashes;
  // A 3 px dash starts every 5 px, leaving a 2 px gap. A width of 20 gives 0-3, 5-8, 10-13 and
  // 15-18; at a width of 12 the last dash is cut to 10-12. A width of zero or less gives no
  // dashes.
  for (double x = 0; x < width; x += 5) dashes.emplace_back(x, std::min(x + 3, width));
  return dashes;
}

// ---- Model ----

void ZLevelListModel::setLevels(std::vector<double> levels, bool dark) {
  // A full reset rather than row inserts: a level's colour depends on the total count and the
  // theme, so a change can recolour every row.
  beginResetModel();
  levels_ = std::move(levels);
  dark_ = dark;
  endResetModel();
}

int ZLevelListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, meaning a row, has no children.
  if (parent.isValid()) return 0;
  // Qt counts rows in int, so the size is clamped before it is narrowed.
  return static_cast<int>(std::min<std::size_t>(levels_.size(), static_cast<std::size_t>(INT32_MAX)));
}

QVariant ZLevelListModel::data(const QModelIndex& index, int role) const {
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= levels_.size()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(zLevelText(levels_[row]));
  // Colours are computed when a row asks for one, not stored, so a long list costs nothing for
  // rows that are not drawn.
  if (role == kColorRole) return zLevelColor(row, levels_.size(), dark_);
  return {};
}

namespace {

// A 20 x 10 line sample, solid or dashed, or a left-to-right gradient swatch.
class LegendSample : public QWidget {
 public:
  explicit LegendSample(QWidget* parent) : QWidget(parent) { setFixedSize(20, 10); }
  void setSample(std::vector<QColor> colors, bool dashed) {
    colors_ = std::move(colors);
    dashed_ = dashed;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (colors_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), mid = height() / 2.0;
    // The number of colours picks the form: two or more make a gradient and one makes a line.
    // Having at least two here also keeps the divisor below from being zero.
    if (colors_.size() > 1) {
      QLinearGradient gradient(0, 0, w, 0);
      for (std::size_t i = 0; i < colors_.size(); ++i) {
        gradient.setColorAt(static_cast<double>(i) / static_cast<double>(colors_.size() - 1), colors_[i]);
      }
      p.setPen(Qt::NoPen);
      p.setBrush(gradient);
      p.drawRoundedRect(QRectF(0, 1, w, height() - 2), 2, 2);
      return;
    }
    // Flat caps end each dash exactly at its coordinates. Square caps on this 2 px pen would add 1
    // px at both ends and close the 2 px gaps.
    p.setPen(QPen(colors_.front(), 2, Qt::SolidLine, Qt::FlatCap));
    if (!dashed_) {
      p.drawLine(QPointF(0, mid), QPointF(w, mid));
      return;
    }
    for (const auto& [from, to] : legendDashes(w)) p.drawLine(QPointF(from, mid), QPointF(to, mid));
  }

 private:
  std::vector<QColor> colors_;
  bool dashed_ = false;
};

// The V-carve bar: ten stops from top (shallow) to bottom (deep).
class DepthBar : public QWidget {
 public:
  explicit DepthBar(QWidget* parent) : QWidget(parent) { setFixedWidth(12); }
  void setStops(std::vector<QColor> stops) {
    stops_ = std::move(stops);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A gradient needs two ends, and with one stop the position below would divide by zero.
    if (stops_.size() < 2) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    for (std::size_t k = 0; k < stops_.size(); ++k) {
      // Stops are spread evenly with the first at 0 and the last at 1; with ten stops, the one at
      // k = 3 sits a third of the way down.
      gradient.setColorAt(static_cast<double>(k) / static_cast<double>(stops_.size() - 1), stops_[k]);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
  }

 private:
  std::vector<QColor> stops_;
};

// One level row: a filled circle in the level's colour and its depth.
class LevelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The fixed height must match the one legendListHeight() counts with, or the list's box would
  // not fit its rows.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kLegendRowHeight);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The view uses one painter for all its rows, so pen, brush, font and hints are restored
    // afterwards. The base paint is not called, so no selection or hover background is drawn.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    p->setPen(Qt::NoPen);
    p->setBrush(index.data(ZLevelListModel::kColorRole).value<QColor>());
    p->drawEllipse(QPointF(r.left() + 8, r.center().y() + 0.5), 5, 5);
    p->setPen(panels::panelPalette().onSurface);
    p->setFont(panels::monospaceFont(9, true));
    p->drawText(r.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    p->restore();
  }
};

}  // namespace

// ---- Panel ----

LegendPanel::LegendPanel(LegendInputs inputs, QWidget* parent)
    : panels::PanelFrame(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("legendPanel"));
  // build() must run first, as refresh() uses the widgets it creates without checking them.
  build();
  refresh();
  // The samples, the depth bar and the level colours are set per refresh.
  panels::followTheme(this, [this] {
    refresh();
    // The delegate reads the text colour from the palette while painting, so visible rows need a
    // repaint even if refresh() left the model alone.
    levelView_->viewport()->update();
  });
  resizeToContents(true);
}

// Creates every page up front and leaves colours, depth labels and the choice of page to
// refresh(). To be called once, since it appends to the sample and label lists.
void LegendPanel::build() {
  const panels::FoldingPanelParts parts =
      panels::buildFoldingPanel(this, panels::PanelIcon::legend, 6, QStringLiteral("legendCollapse"));
  collapsed_ = parts.collapsed;
  collapsedTitle_ = parts.collapsedTitle;
  expandedView_ = parts.expanded;
  expandedTitle_ = parts.expandedTitle;
  QVBoxLayout* column = parts.column;
  connect(parts.collapseButton, &QToolButton::clicked, this, [this] { setExpanded(false); });

  pages_ = new QStackedWidget(expandedView_);
  twoDPage_ = new QWidget(pages_);
  auto* rows = new QVBoxLayout(twoDPage_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  // Only the label texts are used here; the samples stay empty, and paint nothing, until refresh()
  // hands them their colours.
  for (const LegendRow& row : legend2DRows(panels::isDarkTheme())) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* sample = new LegendSample(twoDPage_);
    sample->setObjectName(QStringLiteral("legendSample"));
    samples_.push_back(sample);
    auto* label = new QLabel(QString::fromStdString(row.label), twoDPage_);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    panels::setThemedTextColor(label, &panels::PanelPalette::onSurfaceVariant);
    line->addWidget(sample);
    line->addWidget(label, 1);
    rows->addLayout(line);
  }
  pages_->addWidget(twoDPage_);

  barPage_ = new QWidget(pages_);
  auto* barColumn = new QVBoxLayout(barPage_);
  barColumn->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("V-Carve Continuous Depth"), barPage_);
  panels::setThemedTextColor(caption, &panels::PanelPalette::onSurfaceVariant);
  barColumn->addWidget(caption);
  auto* block = new QWidget(barPage_);
  block->setFixedHeight(180);
  auto* blockRow = new QHBoxLayout(block);
  blockRow->setContentsMargins(0, 0, 0, 0);
  blockRow->setSpacing(8);
  auto* bar = new DepthBar(block);
  // Held as a plain QWidget because DepthBar is local to this source file; refresh() casts it
  // back, so nothing else may be stored here. The same holds for the samples.
  barGradient_ = bar;
  auto* labels = new QVBoxLayout;
  labels->setContentsMargins(0, 0, 0, 0);
  // One label for each text from vCarveLabels(). The stretches between them push the first to the
  // top, the last to the bottom and the half depth to the middle of the bar.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) labels->addStretch(1);
    auto* label = new QLabel(block);
    label->setFont(panels::monospaceFont(8));
    panels::setThemedTextColor(label, &panels::PanelPalette::onSurfaceVariant);
    labels->addWidget(label);
    barLabels_.push_back(label);
  }
  blockRow->addWidget(bar);
  blockRow->addLayout(labels, 1);
  barColumn->addWidget(block);
  pages_->addWidget(barPage_);

  // The view does not take ownership of its model or delegate, so each is given a parent that
  // deletes it.
  levelModel_ = new ZLevelListModel(this);
  levelView_ = new QListView(pages_);
  levelView_->setObjectName(QStringLiteral("zLevelList"));
  levelView_->setModel(levelModel_);
  // Lets the view measure one row instead of asking for the size of each, which matters for very
  // long lists.
  levelView_->setUniformItemSizes(true);
  levelView_->setItemDelegate(new LevelDelegate(levelView_));
  levelView_->setFrameShape(QFrame::NoFrame);
  levelView_->setSelectionMode(QAbstractItemView::NoSelection);
  levelView_->setFocusPolicy(Qt::NoFocus);
  levelView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  levelView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  levelView_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
  levelView_->viewport()->setAutoFillBackground(false);
  // refresh() reads this width back when it sizes the stack for the list page.
  levelView_->setFixedWidth(150);
  pages_->addWidget(levelView_);

  noLevels_ = new QLabel(QStringLiteral("No Z depth passes detected"), pages_);
  panels::setThemedTextColor(noLevels_, &panels::PanelPalette::onSurfaceVariant);
  pages_->addWidget(noLevels_);
  column->addWidget(pages_);
}

void LegendPanel::setInputs(LegendInputs inputs) {
  // Equal inputs stop here, so a caller may pass them repeatedly without a rebuild or a resize.
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  refresh();
  resizeToContents();
}

void LegendPanel::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  refresh();
  resizeToContents();
}

LegendContent LegendPanel::content() const {
  return legendContent(inputs_.viewMode, inputs_.profileType, inputs_.zLevels.size());
}

QString LegendPanel::titleText() const { return expanded_ ? expandedTitle_->text() : collapsedTitle_->text(); }

// The texts are kept current on each refresh, so they can be read even while another page is on
// show.
QStringList LegendPanel::vCarveLabelTexts() const {
  QStringList out;
  for (const QLabel* label : barLabels_) out << label->text();
  return out;
}

// Refills all pages, shown or not, so unfolding or switching view never reveals stale content.
// Repeating it with nothing changed does not reset the list.
void LegendPanel::refresh() {
  const bool dark = panels::isDarkTheme();
  collapsed_->setVisible(!expanded_);
  expandedView_->setVisible(expanded_);
  collapsedTitle_->setText(QString::fromStdString(legendTitle(inputs_.viewMode, false)));
  expandedTitle_->setText(QString::fromStdString(legendTitle(inputs_.viewMode, true)));
  // The hand cursor marks the folded panel as clickable as a whole, see mouseReleaseEvent().
  setCursor(expanded_ ? Qt::ArrowCursor : Qt::PointingHandCursor);

  const std::vector<LegendRow> rows = legend2DRows(dark);
  for (std::size_t i = 0; i < samples_.size() && i < rows.size(); ++i) {
    static_cast<LegendSample*>(samples_[i])->setSample(rows[i].colors, rows[i].dashed);
  }
  static_cast<DepthBar*>(barGradient_)->setStops(vCarveStops(dark));
  const std::vector<std::string> labels = vCarveLabels(inputs_.engraveDepth);
  // Indexes the texts by label, so vCarveLabels() must return at least as many entries as build()
  // made labels.
  for (std::size_t i = 0; i < barLabels_.size(); ++i) barLabels_[i]->setText(QString::fromStdString(labels[i]));

  // The model keeps its own copy; it is rebuilt only when the levels or the
  // theme change, never per frame.
  if (levelModel_->levels() != inputs_.zLevels || builtDark_ != dark) {
    levelModel_->setLevels(inputs_.zLevels, dark);
    builtDark_ = dark;
  }
  levelView_->setFixedHeight(legendListHeight(inputs_.zLevels.size()));

  switch (content()) {
    case LegendContent::twoD: pages_->setCurrentWidget(twoDPage_); break;
    case LegendContent::vCarveBar: pages_->setCurrentWidget(barPage_); break;
    case LegendContent::layerList: pages_->setCurrentWidget(levelView_); break;
    case LegendContent::noLevels: pages_->setCurrentWidget(noLevels_); break;
  }
  // The stack takes the size of the page on show, not of its largest page;
  // the list's own size hint is a scroll area's default, so its box is used.
  QWidget* page = pages_->currentWidget();
  // With three levels the list page is 150 x 70 px; with fifty it is 150 x 180 and scrolls.
  pages_->setFixedSize(page == levelView_ ? QSize(levelView_->width(), legendListHeight(inputs_.zLevels.size()))
                                          : page->sizeHint());
}

void LegendPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release inside the folded panel opens it, so dragging off before letting go
  // cancels the click. Once open, releases go to the base class and folding is left to the
  // collapse button.
  if (!expanded_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    setExpanded(true);
    return;
  }
  panels::PanelFrame::mouseReleaseEvent(event);
}

}  // namespace carvolane::app
