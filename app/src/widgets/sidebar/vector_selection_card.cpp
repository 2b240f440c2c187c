/*
 * Lays out a sidebar card for choosing curves and keeps its widgets in step with a
 * VectorSelectionModel. User actions go to that model, which passes edits on to the document and
 * selection controllers. When either controller signals a change, refresh() makes the model read
 * them again, then copies its answers into the labels, the banner and the list. The list rows hold
 * no data of their own: CurveListModel answers from the same model, and the delegate paints the
 * rows and turns clicks into callbacks. Jumps, whether typed or clicked on a row, all end in
 * runJump(), which also scrolls the list.
 */
#include "widgets/sidebar/vector_selection_card.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

// Pixels kept free at the right end of a row. Painting and hit testing both use it, so the drawn
// mark and its click area stay together.
constexpr int kLocateWidth = 28;

// Draws a row's checkbox, title and locate mark; a press on the mark locates
// the curve, a press elsewhere toggles it.
class CurveRowDelegate : public QStyledItemDelegate {
 public:
  // The two callbacks take different numbers: toggle gets the curve's own number, locate gets the
  // row. They differ as soon as the list leaves a curve out.
  CurveRowDelegate(std::function<void(std::uint32_t)> toggle, std::function<void(int)> locate, QObject* parent)
      : QStyledItemDelegate(parent), toggle_(std::move(toggle)), locate_(std::move(locate)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SidebarColors& c = sidebarColors();
    const bool located = index.data(CurveListModel::kLocatedRole).toBool();
    // The painter is shared by all rows, so the font, pen and antialiasing set below must be
    // undone by the restore() at the end.
    painter->save();
    if (located) painter->fillRect(option.rect, c.primaryTint);
    QStyleOptionButton box;
    box.rect = QRect(option.rect.left() + 6, option.rect.center().y() - 8, 16, 16);
    box.state = QStyle::State_Enabled |
                (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
    QFont font = option.font;
    if (located) font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(located ? c.primary : c.text);
    // For a row from x = 0 to 199 the text runs from 30 to 167, clear of the box (6 to 21) and of
    // the mark, which is centred on 185 and reaches 9 pixels each way.
    const QRect textRect = option.rect.adjusted(30, 0, -kLocateWidth - 4, 0);
    // Measured with the font actually drawn, because the heavier one of a located row needs more
    // width and would otherwise be cut off without an ellipsis.
    const QString title =
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, title);
    // The locate mark: a small cross-hair.
    const QPoint centre(option.rect.right() - kLocateWidth / 2, option.rect.center().y());
    painter->setPen(QPen(located ? c.primary : c.muted, 1.5));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawEllipse(centre, 6, 6);
    painter->drawLine(centre + QPoint(-9, 0), centre + QPoint(-3, 0));
    painter->drawLine(centre + QPoint(3, 0), centre + QPoint(9, 0));
    painter->drawLine(centre + QPoint(0, -9), centre + QPoint(0, -3));
    painter->drawLine(centre + QPoint(0, 3), centre + QPoint(0, 9));
    painter->restore();
  }

  // The height has to be kRowHeight, since scrollTarget() works out a row's pixel position by
  // multiplying its number by that constant.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, VectorSelectionModel::kRowHeight};
  }

  // Handles the click itself and does not call the base class, whose check handling would go
  // through the model's setData(); here the new tick comes from the selection controller instead.
  // Acting on the release alone makes one click count once.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // The mouse position and the row rectangle are both in viewport coordinates. With a right edge
    // of 199, a release at x = 171 or beyond locates and one further left toggles, the checkbox
    // and the title alike.
    if (mouse->position().x() >= option.rect.right() - kLocateWidth) {
      locate_(index.row());
    } else {
      toggle_(index.data(CurveListModel::kCurveRole).toUInt());
    }
    return true;
  }

 private:
  std::function<void(std::uint32_t)> toggle_;
  std::function<void(int)> locate_;
};

QPushButton* smallTextButton(const QString& text, const QColor& color, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; }").arg(cssColor(color)));
  return button;
}

}  // namespace

// Keeps a reference and copies nothing, so the rows show whatever the selection model holds at the
// time of painting.
CurveListModel::CurveListModel(VectorSelectionModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {}

// A valid parent means the view asks for children of a row; a flat list has none.
int CurveListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(model_.entries().size());
}

QVariant CurveListModel::data(const QModelIndex& index, int role) const {
  // The upper test matters because refresh() replaces the entries before reload() tells the view,
  // so an index from the longer list may still come in.
  if (!index.isValid() || index.row() >= static_cast<int>(model_.entries().size())) return {};
  const std::uint32_t curve = model_.entries()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return model_.rowTitle(curve);
    case Qt::CheckStateRole: return model_.isSelected(curve) ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole: return QStringLiteral("Locate curve #") + QString::number(curve);
    case kCurveRole: return curve;
    // An empty optional compares unequal to any number, so no row is marked while nothing is
    // located.
    case kLocatedRole: return model_.locatedCurve() == static_cast<std::int64_t>(curve);
    default: return {};
  }
}

// Leaves out ItemIsSelectable, so a row's only lasting states are its tick and its located mark.
Qt::ItemFlags CurveListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
}

void CurveListModel::reload() {
  beginResetModel();
  endResetModel();
}

VectorSelectionCard::VectorSelectionCard(DashboardCoordinator& coordinator, QWidget* parent)
    : SidebarCard(QStringLiteral("Vector Selection"), false, parent), model_(coordinator) {
  setObjectName(QStringLiteral("vectorSelectionCard"));
  QWidget* body = content();
  const SidebarColors& c = sidebarColors();
  tolerance_ = new SidebarField(
      FieldOptions{QStringLiteral("Curve Closure Tolerance"), QStringLiteral("mm"),
                   QStringLiteral("Maximum endpoint gap distance (in mm) to treat a curve as closed."), false, true},
      body);
  // A starting text until resetTolerance() runs. It is set before onChanged is attached, so it
  // cannot be written to the document as an edit.
  tolerance_->setText(QStringLiteral("0.1"));
  tolerance_->onChanged = [this] { model_.updateClosureThreshold(tolerance_->text()); };
  contentLayout()->addWidget(tolerance_);

  // ---- Locator ----
  locatorBox_ = new QWidget(body);
  auto* locator = new QVBoxLayout(locatorBox_);
  locator->setContentsMargins(0, 0, 0, 0);
  locator_ = new SidebarField(FieldOptions{QStringLiteral("Jump to Curve #"), {}, {}, false, false}, locatorBox_);
  rangeHint_ = new QLabel(locatorBox_);
  rangeHint_->setObjectName(QStringLiteral("curveRangeHint"));
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(rangeHint_->font().pointSizeF() * 0.85);
  rangeHint_->setFont(mono);
  rangeHint_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  locator_->setSuffixWidget(rangeHint_);
  auto* locate = new QToolButton(locatorBox_);
  locate->setText(QStringLiteral("⌖"));
  locate->setToolTip(QStringLiteral("Locate curve in preview"));
  locate->setObjectName(QStringLiteral("locateCurveButton"));
  locator_->setSuffixWidget(locate);
  // Both suffix widgets go right after the text box, the hint first.
  connect(locate, &QToolButton::clicked, this, [this] { runJump(); });
  // The submitted text is ignored because runJump() reads the field itself, which lets the button
  // and the Enter key share one path.
  locator_->onSubmitted = [this](const QString&) { runJump(); };
  // Typing after a failed jump removes the old message. The test spares a full refresh on each
  // keystroke when there is no message to remove.
  locator_->onChanged = [this] {
    if (model_.locatorMessage()) {
      model_.clearLocatorMessage();
      refresh();
    }
  };
  locator->addWidget(locator_);
  message_ = new QLabel(locatorBox_);
  message_->setObjectName(QStringLiteral("locatorMessage"));
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
  locator->addWidget(message_);
  contentLayout()->addWidget(locatorBox_);

  banner_ = new QFrame(body);
  banner_->setObjectName(QStringLiteral("locatedBanner"));
  banner_->setStyleSheet(
      QStringLiteral("QFrame#locatedBanner { background: %1; border-radius: 6px; }").arg(cssColor(c.primaryTint)));
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerText_ = new QLabel(banner_);
  bannerText_->setWordWrap(true);
  bannerRow->addWidget(bannerText_, 1);
  auto* close = new QToolButton(banner_);
  close->setText(QStringLiteral("✕"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Clear curve highlight"));
  close->setObjectName(QStringLiteral("clearHighlightButton"));
  connect(close, &QToolButton::clicked, this, [this] { model_.clearLocated(); });
  bannerRow->addWidget(close);
  contentLayout()->addWidget(banner_);

  // ---- Checklist ----
  checklist_ = new QWidget(body);
  auto* list = new QVBoxLayout(checklist_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(4);
  auto* headRow = new QHBoxLayout;
  heading_ = new QLabel(checklist_);
  heading_->setObjectName(QStringLiteral("checklistHeading"));
  QFont bold = heading_->font();
  bold.setWeight(QFont::DemiBold);
  heading_->setFont(bold);
  heading_->setWordWrap(true);
  headRow->addWidget(heading_, 1);
  selectAll_ = smallTextButton(QStringLiteral("Select All"), c.primary, checklist_);
  deselectAll_ = smallTextButton(QStringLiteral("Deselect All"), c.error, checklist_);
  // These buttons only send the request on; the ticks and counts follow when a controller's
  // changed signal leads to refresh().
  connect(selectAll_, &QPushButton::clicked, this, [this] { model_.selectAll(); });
  connect(deselectAll_, &QPushButton::clicked, this, [this] { model_.clearAll(); });
  headRow->addWidget(selectAll_);
  headRow->addWidget(deselectAll_);
  list->addLayout(headRow);
  counts_ = new QLabel(checklist_);
  counts_->setObjectName(QStringLiteral("checklistCounts"));
  counts_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  list->addWidget(counts_);
  empty_ = new QLabel(QStringLiteral("No curves are compatible with this operation."), checklist_);
  empty_->setWordWrap(true);
  list->addWidget(empty_);
  rows_ = new CurveListModel(model_, this);
  list_ = new QListView(checklist_);
  list_->setObjectName(QStringLiteral("curveChecklist"));
  list_->setModel(rows_);
  // Lets the view measure one row for all, which holds only while sizeHint() returns the same size
  // for each row.
  list_->setUniformItemSizes(true);
  list_->setFixedHeight(180);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Needed by runJump(): per-pixel scrolling makes the bar's value a pixel offset, as
  // scrollTarget() expects. Scrolling per item would make it count rows.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setItemDelegate(new CurveRowDelegate([this](std::uint32_t curve) { model_.toggle(curve); },
                                              [this](int row) { locateRow(static_cast<std::size_t>(row)); }, list_));
  list->addWidget(list_);
  contentLayout()->addWidget(checklist_);

  // Both are needed, as the card shows geometry, settings and tolerance from the document, and the
  // selectable and located curves from the selection.
  for (BatchedChangeNotifier* n :
       std::initializer_list<BatchedChangeNotifier*>{&coordinator.document(), &coordinator.selection()}) {
    connect(n, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  }
  refresh();
  // Runs once the event loop is reached. With the card as context object, the call is dropped if
  // the card is destroyed first.
  QTimer::singleShot(0, this, [this] { resetTolerance(); });
}

// Kept out of refresh() on purpose: typing a tolerance can change the document and so trigger a
// refresh, and rewriting the text then would disturb a half-typed number.
void VectorSelectionCard::resetTolerance() { tolerance_->setText(plainNumberText(model_.tolerance())); }

void VectorSelectionCard::refresh() {
  // Must come first, because the entries, counts and message read below are the model's cached
  // copies.
  model_.refresh();
  const bool hasPaths = model_.pathCount() > 0;
  // Without paths the range hint would read "0–-1", so the whole locator is hidden.
  locatorBox_->setVisible(hasPaths);
  rangeHint_->setText(model_.rangeHint());
  message_->setText(model_.locatorMessage().value_or(QString()));
  message_->setVisible(model_.locatorMessage().has_value());
  const auto located = model_.locatedCurve();
  banner_->setVisible(located.has_value());
  if (located) {
    QString text = QStringLiteral("Showing curve #") + QString::number(*located);
    if (!model_.locatedIsSelectable()) text += QStringLiteral("\nNot compatible with this operation");
    bannerText_->setText(text);
  }
  checklist_->setVisible(hasPaths);
  // Paths may exist while none suits the operation. The checklist then stays visible but shows
  // only the explanation in place of the heading, buttons and rows.
  const bool hasEntries = !model_.entries().empty();
  heading_->setText(model_.heading());
  counts_->setText(model_.countsText());
  for (QWidget* w : std::initializer_list<QWidget*>{heading_, counts_, selectAll_, deselectAll_, list_}) {
    w->setVisible(hasEntries);
  }
  empty_->setVisible(!hasEntries);
  // A model reset makes the view start afresh, so the position is saved and put back; otherwise
  // each toggle could throw the user back to the top.
  const int scroll = list_->verticalScrollBar()->value();
  rows_->reload();
  list_->verticalScrollBar()->setValue(scroll);
  setSummary(model_.summary());
}

// Puts the curve's number, not the row, into the locator and then follows the typed path. With
// entries 2, 5 and 9, row 1 enters "5". A row past the end is ignored.
void VectorSelectionCard::locateRow(std::size_t row) {
  if (row >= model_.entries().size()) return;
  locator_->setText(QString::number(model_.entries()[row]));
  runJump();
}

void VectorSelectionCard::runJump() {
  locator_->editor()->clearFocus();
  const auto outcome = model_.jump(locator_->text());
  // Shows the message or banner of this jump. It has to precede the scrolling below, since it
  // restores the old scroll position.
  refresh();
  // Empty after a failed jump, and also when the curve was located but is not in the checklist, so
  // there is nothing to scroll to.
  if (!outcome.row) return;
  QScrollBar* bar = list_->verticalScrollBar();
  const auto target =
      VectorSelectionModel::scrollTarget(*outcome.row, bar->value(), list_->viewport()->height(), bar->maximum());
  // No target means the row is already fully in view, and the list stays where it is.
  if (target) bar->setValue(static_cast<int>(std::lround(*target)));
}

}  // namespace carvolane::app::sidebar
