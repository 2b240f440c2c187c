/*
 * Lets the user choose a catalogue tool for a slot: a button that shows the active preset opens a
 * searchable sheet over the window. Search and filter controls write to the sheet's model, and
 * refresh() then re-reads it into dropdowns, rows and count. A clicked row is looked up in shown_
 * and stored as the result before the dialog is accepted. The button's finished handler applies
 * that result to the slot's tool and passes tool and setup to the owner's callback. The catalogue
 * is loaded asynchronously, and the sheet opens only once library_ is marked loaded.
 */
#include "widgets/sidebar/tool_picker.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include <QCoro/QCoroTask>

#include "domain/tools/tool_catalog.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

// ---- Result rows ----

class ToolPickerListModel : public QAbstractListModel {
 public:
  // Values start just above Qt::UserRole, the range Qt leaves to applications, so they do not
  // clash with the roles a view asks for itself.
  enum Role { titleRole = Qt::UserRole + 1, subtitleRole, badgeRole, highlightedRole };

  // Holds pointers, not copies, so the presets must outlive the rows. Doing the swap inside a
  // model reset makes the view drop its old indexes, which could otherwise point past the end of a
  // shorter list.
  void reset(const std::vector<const ToolPreset*>& rows, const std::optional<std::string>& highlight) {
    beginResetModel();
    rows_ = rows;
    highlight_ = highlight;
    endResetModel();
  }
  // The list is flat: a valid parent is itself a row, and rows have no children.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ToolPreset& p = *rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case titleRole: return toolPickerTitle(p);
      case subtitleRole: return toolPickerSubtitle(p);
      case badgeRole: return QString::fromStdString(p.vendorShortName() + " " + p.sku());
      // False for each row when no highlight is set; the id is compared only if there is one.
      case highlightedRole: return highlight_ && p.id() == *highlight_;
      default: return {};
    }
  }

 private:
  std::vector<const ToolPreset*> rows_;
  std::optional<std::string> highlight_;
};

namespace {

// Draws one result row: a badge at the right, the title in the space left of it and the subtitle
// underneath. The badge is measured first because the title's width depends on it.
class ToolRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The height does not depend on the row, which setUniformItemSizes on the list relies on.
    return {option.rect.width(), static_cast<int>(ToolPickerModel::kRowHeight)};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SidebarColors& c = sidebarColors();
    const bool highlighted = index.data(ToolPickerListModel::highlightedRole).toBool();
    const QRect r = option.rect.adjusted(2, 1, -2, -1);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (highlighted) {
      p->setPen(QPen(c.primary, 1));
      p->setBrush(c.primaryTint);
      // Half a pixel in, so that the 1 px border covers whole pixels instead of being smeared over
      // two by antialiasing.
      p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    } else if (option.state & QStyle::State_MouseOver) {
      QColor hover = c.primaryTint;
      hover.setAlphaF(0.45);
      p->fillRect(r, hover);
    }
    QFont titleFont = option.font;
    titleFont.setBold(highlighted);
    QFont small = option.font;
    // A 10 pt font gives 8.5 pt, an 8 pt one stops at 7. A font sized in pixels reports -1 and
    // ends at 7 as well.
    small.setPointSizeF(std::max(7.0, option.font.pointSizeF() - 1.5));
    const QString badge = index.data(ToolPickerListModel::badgeRole).toString();
    const QFontMetrics sm(small);
    // The text gets 18 px around it but the badge never takes more than half the row. In a 300 px
    // row a 60 px text makes a 78 px badge; a 200 px text is held to 150 px and elided to the 136
    // px inside the padding.
    const int badgeWidth = std::min(sm.horizontalAdvance(badge) + 18, r.width() / 2);
    const QRect badgeRect(r.right() - 10 - badgeWidth, r.top() + 9, badgeWidth, sm.height() + 4);
    p->setPen(Qt::NoPen);
    p->setBrush(c.secondaryContainer);
    p->drawRoundedRect(badgeRect, 6, 6);
    p->setFont(small);
    p->setPen(c.onSecondaryContainer);
    p->drawText(badgeRect.adjusted(7, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft,
                sm.elidedText(badge, Qt::ElideRight, badgeRect.width() - 14));
    int left = r.left() + 12;
    if (highlighted) {
      p->setFont(titleFont);
      p->setPen(c.primary);
      p->drawText(QRect(left, r.top() + 8, 18, QFontMetrics(titleFont).height()), Qt::AlignLeft, QStringLiteral("✓"));
      // The tick takes its room from the title's left side, which moves from 12 to 32 px; the
      // title's right end stays put.
      left += 20;
    }
    p->setFont(titleFont);
    p->setPen(c.text);
    const QFontMetrics tm(titleFont);
    // Ends 8 px short of the badge. The metrics come from the title font itself, since the bold
    // one of a highlighted row is wider and has to be elided sooner.
    const QRect titleRect(left, r.top() + 8, badgeRect.left() - 8 - left, tm.height());
    p->drawText(
        titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        tm.elidedText(index.data(ToolPickerListModel::titleRole).toString(), Qt::ElideRight, titleRect.width()));
    p->setFont(small);
    p->setPen(c.muted);
    const QRect sub(r.left() + 12, titleRect.bottom() + 6, r.width() - 24, sm.height());
    p->drawText(sub, Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(index.data(ToolPickerListModel::subtitleRole).toString(), Qt::ElideRight, sub.width()));
    // A divider separates two rows, so the last row has none.
    if (index.row() + 1 < index.model()->rowCount()) {
      QColor divider = c.outline;
      divider.setAlphaF(0.5);
      p->setPen(QPen(divider, 0.6));
      p->drawLine(QPointF(r.left() + 8, option.rect.bottom() + 0.5),
                  QPointF(r.right() - 8, option.rect.bottom() + 0.5));
    }
    p->restore();
  }
};

// The dimmed layer over the window that holds the sheet at its bottom edge;
// a press beside the sheet closes it with nothing.
class SheetScrim : public QWidget {
 public:
  explicit SheetScrim(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("toolPickerScrim"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Named, so the dimming does not cascade into the sheet's children.
    setStyleSheet(QStringLiteral("QWidget#toolPickerScrim { background: rgba(0, 0, 0, 110); }"));
    setGeometry(window->rect());
    // The scrim is no part of a layout, so it has to watch the window to learn of a new size.
    window->installEventFilter(this);
  }
  QDialog* sheet = nullptr;

  // Centres the sheet and sets it on the bottom edge. A window of 1000 x 800 gives a sheet of 720
  // x 656 at (140, 144); one of 500 x 700 counts as small and is filled completely. Does nothing
  // until a sheet is set.
  void place() {
    if (!sheet) return;
    const int w = std::min(720, width());
    const bool small = width() < 600 || height() < 600;
    const int h = small ? height() : static_cast<int>(height() * 0.82);
    sheet->setGeometry((width() - w) / 2, height() - h, w, h);
  }

 protected:
  // A press the sheet leaves unhandled travels up to this parent widget too, so the position is
  // checked before the sheet is closed.
  void mousePressEvent(QMouseEvent* event) override {
    if (sheet && !sheet->geometry().contains(event->position().toPoint())) sheet->reject();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) {
      // The scrim takes the new size first, because place() works from its own width and height.
      setGeometry(parentWidget()->rect());
      place();
    }
    // Only watches: the window still has to handle its own events.
    return false;
  }
};

// Turns the empty value of the "All" entry into no filter.
std::optional<QString> optionalText(const QVariant& v) {
  const QString s = v.toString();
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

}  // namespace

// ---- Sheet ----

ToolPickerSheet::ToolPickerSheet(std::vector<ToolPreset> catalogue, std::optional<std::set<std::string>> allowedTypes,
                                 std::optional<std::string> highlightId, QWidget* parent)
    : QDialog(parent),
      model_(std::move(catalogue), std::move(allowedTypes), std::move(highlightId)),
      listModel_(std::make_unique<ToolPickerListModel>()) {
  setObjectName(QStringLiteral("tool-picker-sheet-container"));
  setWindowTitle(QStringLiteral("Tool Library"));
  setModal(true);
  setAttribute(Qt::WA_StyledBackground);
  const SidebarColors& c = sidebarColors();
  setStyleSheet(QStringLiteral("QDialog#tool-picker-sheet-container { background: %1; border-top-left-radius: 20px;"
                               " border-top-right-radius: 20px; }")
                    .arg(cssColor(c.surface)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->setSpacing(8);
  auto* handle = new QFrame(this);
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(c.outline)));
  layout->addWidget(handle, 0, Qt::AlignHCenter);

  auto* titleRow = new QHBoxLayout;
  auto* icon = new QLabel(QStringLiteral("🛠"), this);
  titleRow->addWidget(icon);
  auto* title = new QLabel(QStringLiteral("<b>Tool Library</b>"), this);
  title->setObjectName(QStringLiteral("toolPickerTitle"));
  titleRow->addWidget(title, 1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("toolPickerClose"));
  close->setText(QStringLiteral("✕"));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  titleRow->addWidget(close);
  layout->addLayout(titleRow);

  // Header: search, filters, count.
  auto* searchRow = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("toolPickerSearch"));
  search_->setPlaceholderText(QStringLiteral("Search manufacturer, SKU or diameter"));
  searchRow->addWidget(new QLabel(QStringLiteral("🔍"), this));
  searchRow->addWidget(search_, 1);
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("toolPickerClearSearch"));
  clear_->setText(QStringLiteral("✕"));
  clear_->setToolTip(QStringLiteral("Clear"));
  clear_->setAutoRaise(true);
  searchRow->addWidget(clear_);
  layout->addLayout(searchRow);
  // textEdited reports typing only, not changes made by code. The clear and reset buttons
  // therefore have to update the model themselves after emptying the field.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setSearchText(text);
    refresh();
  });
  connect(clear_, &QToolButton::clicked, this, [this] {
    search_->clear();
    model_.setSearchText(QString());
    refresh();
  });

  filters_ = new QWidget(this);
  new QGridLayout(filters_);
  filters_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(filters_);

  auto* countRow = new QHBoxLayout;
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("toolPickerCount"));
  countRow->addWidget(count_, 1);
  reset_ = new QPushButton(QStringLiteral("⊘ Reset filters"), this);
  reset_->setObjectName(QStringLiteral("toolPickerReset"));
  reset_->setFlat(true);
  reset_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.primary)));
  connect(reset_, &QPushButton::clicked, this, [this] {
    // Emptied by hand, since refresh() does not write the model's search text back into the field.
    search_->clear();
    model_.reset();
    refresh();
  });
  countRow->addWidget(reset_);
  layout->addLayout(countRow);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);

  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("toolPickerList"));
  list_->setModel(listModel_.get());
  list_->setItemDelegate(new ToolRowDelegate(list_));
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A click picks the tool and closes the sheet at once, so there is no selected state to show.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pickRow(index.row()); });
  layout->addWidget(list_, 1);
  empty_ = new QLabel(QStringLiteral("No matching tools"), this);
  empty_->setObjectName(QStringLiteral("toolPickerEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  layout->addWidget(empty_, 1);

  refresh();
  jumpsSeen_ = model_.jumpRevision();
  // After the first layout, bring an active preset low in the list near the top.
  QPointer<ToolPickerSheet> self(this);
  QTimer::singleShot(0, this, [self] {
    // The sheet is still hidden while it is being constructed; by the time this runs it has
    // normally been shown, and if it is closed or gone there is nothing to scroll.
    if (!self || !self->isVisible()) return;
    if (const auto offset = self->model_.initialScrollOffset()) self->scrollKeepingHeaderVisible(*offset);
  });
}

// listModel_ is a member and is destroyed before the child widgets, so the view is detached while
// both still exist.
ToolPickerSheet::~ToolPickerSheet() { list_->setModel(nullptr); }

// Null when that filter is not offered. The pointer goes stale when rebuildFilters() makes the
// dropdowns anew.
inputs::AdaptiveDropdown* ToolPickerSheet::filter(const QString& which) const {
  auto it = dropdowns_.find(which);
  return it == dropdowns_.end() ? nullptr : it->second;
}

void ToolPickerSheet::pickRow(int row) {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  // Stored before accept(), because accept() emits finished and the button's handler reads the
  // result right there.
  picked_ = model_.resultFor(*shown_[static_cast<std::size_t>(row)]);
  accept();
}

// Joins the filter values and the dimension list into one key and makes the dropdowns anew only if
// it differs from the last one. Typing in the search field alone thus leaves them in place, unless
// it changes the dimension list.
void ToolPickerSheet::rebuildFilters() {
  const ToolPickerOptions options = model_.options();
  auto key = [](const auto& v) { return v ? QString(*v) : QString(); };
  const QString typeValue = model_.typeFilter() ? QString::fromStdString(*model_.typeFilter()) : QString();
  // The controls are made anew when a value or an option list changes from
  // outside, like the identities that carry the values.
  QString now = typeValue + QLatin1Char('|') + key(model_.dimensionFilter()) + QLatin1Char('|') +
                key(model_.shankFilter()) + QLatin1Char('|') + key(model_.vendorFilter()) + QLatin1Char('|') +
                key(model_.materialFilter()) + QLatin1Char('|') + options.dimensions.join(QLatin1Char(','));
  if (now == filterKey_ && !dropdowns_.empty()) return;
  filterKey_ = now;
  // A choice in one of these dropdowns is what usually leads here, so the sender is among them and
  // may only be deleted once its signal has returned.
  for (auto& [name, dropdown] : dropdowns_) {
    dropdown->hide();
    dropdown->setParent(nullptr);
    dropdown->deleteLater();
  }
  dropdowns_.clear();
  auto* grid = static_cast<QGridLayout*>(filters_->layout());
  int slot = 0;
  // Adds one dropdown and moves on to the next slot. Slots run two to a row, so slot 3 lands in
  // row 1, column 1; a filter that is not offered uses none and the later ones move up.
  auto add = [&](const QString& name, const QString& caption, std::vector<inputs::DropdownEntry> entries,
                 const QString& value, const QString& identity, std::function<void(const QVariant&)> chosen) {
    // Put in front of the real options; its empty value is what the handlers turn back into no
    // filter.
    entries.insert(entries.begin(), inputs::DropdownEntry{QVariant(QString()), QStringLiteral("All"), true});
    auto* dropdown = new inputs::AdaptiveDropdown(std::move(entries), filters_);
    // The current value is part of the name, so a dropdown made for another value can be told
    // apart from the earlier one.
    dropdown->setObjectName(identity + value);
    dropdown->setLabel(caption);
    dropdown->setDense(true);
    dropdown->setValue(QVariant(value));
    // The filter is stored in the model first, as refresh() reads it back to work out options and
    // results.
    connect(dropdown, &inputs::AdaptiveDropdown::selected, this, [this, chosen = std::move(chosen)](const QVariant& v) {
      chosen(v);
      refresh();
    });
    grid->addWidget(dropdown, slot / 2, slot % 2);
    ++slot;
    dropdowns_[name] = dropdown;
  };
  auto texts = [](const QStringList& list) {
    std::vector<inputs::DropdownEntry> entries;
    for (const QString& s : list) entries.push_back({QVariant(s), s, true});
    return entries;
  };
  // Types are the one filter whose entries show a label but carry a different key as their value.
  if (options.typeOffered) {
    std::vector<inputs::DropdownEntry> entries;
    for (const auto& [k, label] : options.types) entries.push_back({QVariant(QString::fromStdString(k)), label, true});
    add(QStringLiteral("Type"), QStringLiteral("Type"), std::move(entries), typeValue,
        QStringLiteral("tool-filter-Type-"), [this](const QVariant& v) {
          const QString s = v.toString();
          model_.setTypeFilter(s.isEmpty() ? std::nullopt : std::optional<std::string>(s.toStdString()));
        });
  }
  // The caption follows the dimension that is offered, and without one the dropdown is left out.
  if (options.dimension) {
    add(QStringLiteral("Dimension"), dimensionFilterLabel(*options.dimension), texts(options.dimensions),
        key(model_.dimensionFilter()), QStringLiteral("tool-filter-Dimension-") + typeValue + QLatin1Char('-'),
        [this](const QVariant& v) { model_.setDimensionFilter(optionalText(v)); });
  }
  add(QStringLiteral("Shank size"), QStringLiteral("Shank size"), texts(options.shanks), key(model_.shankFilter()),
      QStringLiteral("tool-filter-Shank size-"), [this](const QVariant& v) { model_.setShankFilter(optionalText(v)); });
  add(QStringLiteral("Manufacturer"), QStringLiteral("Manufacturer"), texts(options.vendors),
      key(model_.vendorFilter()), QStringLiteral("tool-filter-Manufacturer-"),
      [this](const QVariant& v) { model_.setVendorFilter(optionalText(v)); });
  add(QStringLiteral("Material preset"), QStringLiteral("Material preset"), texts(options.materials),
      key(model_.materialFilter()), QStringLiteral("tool-filter-Material preset-"),
      [this](const QVariant& v) { model_.setMaterialFilter(optionalText(v)); });
}

// Brings the whole sheet in line with the model. It is called after each change of search text or
// filter, since the model does not announce changes here.
void ToolPickerSheet::refresh() {
  rebuildFilters();
  // The same vector goes to the list model, so a clicked row number is also the index into shown_
  // that pickRow() uses.
  shown_ = model_.results();
  listModel_->reset(shown_, model_.highlightId());
  count_->setText(model_.countText(shown_.size()));
  reset_->setVisible(model_.resetOffered());
  clear_->setVisible(!model_.searchText().isEmpty());
  // List and notice have the same stretch and exactly one of them is visible, so the notice fills
  // the place of an empty list.
  list_->setVisible(!shown_.empty());
  empty_->setVisible(shown_.empty());
  // The model counts up a revision when the list should start from the top again. Comparing it
  // with the last one seen keeps the scroll position on other refreshes.
  if (model_.jumpRevision() != jumpsSeen_) {
    jumpsSeen_ = model_.jumpRevision();
    jumpToTop();
  }
}

void ToolPickerSheet::jumpToTop() { list_->verticalScrollBar()->setValue(0); }

void ToolPickerSheet::scrollKeepingHeaderVisible(double offset) {
  // The list lays its rows out lazily; the range must be known first.
  list_->doItemsLayout();
  QScrollBar* bar = list_->verticalScrollBar();
  // An offset beyond the end stops at the last position: 900 with a maximum of 640 gives 640. The
  // inner max keeps the upper bound from falling below 0, which clamp does not allow.
  bar->setValue(static_cast<int>(std::clamp(offset, 0.0, static_cast<double>(std::max(0, bar->maximum())))));
}

// ---- Button ----

ToolActivePresetButton::ToolActivePresetButton(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("toolActivePresetButton"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const SidebarColors& c = sidebarColors();
  select_ = new QPushButton(this);
  select_->setObjectName(QStringLiteral("toolSelectPresetButton"));
  select_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 7px; }")
                             .arg(cssColor(c.outline)));
  connect(select_, &QPushButton::clicked, this, &ToolActivePresetButton::select);
  layout->addWidget(select_);
  card_ = new QPushButton(this);
  card_->setObjectName(QStringLiteral("toolActivePresetCard"));
  card_->setMinimumHeight(46);
  card_->setStyleSheet(QStringLiteral("QPushButton#toolActivePresetCard { border: 1px solid %1; border-radius: 8px;"
                                      " background: %2; text-align: left; }")
                           .arg(cssColor(c.outline), cssColor(c.surface)));
  auto* cardLayout = new QHBoxLayout(card_);
  cardLayout->setContentsMargins(10, 5, 10, 5);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  cardTitle_ = new QLabel(card_);
  cardTitle_->setObjectName(QStringLiteral("toolPresetTitle"));
  cardTitle_->setStyleSheet(QStringLiteral("font-weight: bold; background: transparent;"));
  // The labels lie on top of the card button; letting the mouse through makes a click on the text
  // count as a click on the card.
  cardTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  cardSubtitle_ = new QLabel(card_);
  cardSubtitle_->setObjectName(QStringLiteral("toolPresetSubtitle"));
  cardSubtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(c.muted)));
  cardSubtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(cardTitle_);
  texts->addWidget(cardSubtitle_);
  cardLayout->addLayout(texts, 1);
  auto* badge = new QLabel(QStringLiteral("Change"), card_);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                           .arg(cssColor(c.primaryTint), cssColor(c.primary)));
  cardLayout->addWidget(badge);
  connect(card_, &QPushButton::clicked, this, &ToolActivePresetButton::select);
  layout->addWidget(card_);

  // A loaded catalogue comes back from its cache at once.
  QPointer<ToolActivePresetButton> self(this);
  QCoro::connect(ToolCatalog::load(), this, [self](const Result<ToolPresetList>& loaded) {
    // A library given through setLibrary() takes precedence, even if the catalogue finishes
    // loading later. The button may also be gone by then.
    if (!self || self->explicitLibrary_) return;
    ToolLibraryState state;
    state.loaded = loaded.ok();
    // A failed load leaves the preset list empty and is shown as an unavailable library.
    state.failed = !loaded.ok();
    if (loaded.ok()) state.presets = loaded.value();
    self->library_ = std::move(state);
    self->redraw();
  });
  // The first drawing does not wait for the catalogue; its arrival draws the button again.
  redraw();
}

// Keeps its own copies of tool and setup, so the owner has to call this again after each change
// for the card and the next pick to start from current values.
void ToolActivePresetButton::setSlot(const Tool& tool, const ToolSetup& setup,
                                     std::optional<std::set<std::string>> allowedTypes, OnChanged onChanged) {
  tool_ = tool;
  setup_ = setup;
  allowed_ = std::move(allowedTypes);
  onChanged_ = std::move(onChanged);
  redraw();
}

void ToolActivePresetButton::setLibrary(ToolLibraryState library) {
  // From here on the result of the catalogue load is ignored.
  explicitLibrary_ = true;
  library_ = std::move(library);
  redraw();
}

// Null without a preset id and also when the library does not contain it, for instance before it
// has loaded. The pointer leads into library_ and is void once that is replaced.
const ToolPreset* ToolActivePresetButton::activePreset() const {
  if (!setup_.presetId) return nullptr;
  for (const ToolPreset& p : library_.presets) {
    if (p.id() == *setup_.presetId) return &p;
  }
  return nullptr;
}

// Shows either the card or the select button, never both. A slot whose preset cannot be found gets
// the select button like one without a preset.
void ToolActivePresetButton::redraw() {
  const ToolPreset* active = activePreset();
  select_->setVisible(!active);
  card_->setVisible(active != nullptr);
  if (active) {
    const ToolCardText text = toolCardText(*active, tool_, setup_);
    cardTitle_->setText(text.title);
    cardSubtitle_->setText(text.subtitle);
  } else {
    select_->setText(library_.failed ? QStringLiteral("Tool library unavailable")
                                     : QStringLiteral("🔍  Select Preset Tool…"));
    select_->setEnabled(library_.loaded && !library_.failed);
  }
}

void ToolActivePresetButton::select() {
  // A set sheet_ means a sheet is already open, and a second one is not stacked on it.
  if (!library_.loaded || sheet_) return;
  std::optional<std::string> highlight = setup_.presetId;
  // A tool without a preset id may still match a catalogue entry; the first match is highlighted
  // then.
  if (!highlight) highlight = firstMatchingPreset(library_.presets, tool_);
  QWidget* window = this->window();
  auto* scrim = new SheetScrim(window);
  // The sheet takes the presets by value, so the row pointers it works with lead into its own copy
  // and not into library_.
  sheet_ = new ToolPickerSheet(library_.presets, allowed_, highlight, scrim);
  // Makes the dialog an ordinary child drawn inside the scrim instead of a window of its own.
  // Changing the flags hides a widget, so this comes before show().
  sheet_->setWindowFlags(Qt::Widget);
  scrim->sheet = sheet_;
  scrim->place();
  scrim->show();
  scrim->raise();
  sheet_->show();
  sheet_->searchField()->setFocus();
  QPointer<ToolActivePresetButton> self(this);
  QPointer<SheetScrim> layer(scrim);
  // finished comes for both accept and reject. A closed sheet has no picked result, so it is only
  // cleared away and the slot stays as it was.
  connect(sheet_, &QDialog::finished, scrim, [self, layer] {
    if (!layer || !self) return;
    ToolPickerSheet* sheet = self->sheet_;
    // Cleared before the callback runs, so the button can open a new sheet again.
    self->sheet_ = nullptr;
    std::optional<ToolPickerResult> result = sheet ? sheet->pickedResult() : std::nullopt;
    layer->hide();
    // The sheet is a child of the layer and goes with it. Deletion waits for the event loop
    // because the sheet is still emitting the signal handled here.
    layer->deleteLater();
    if (result && self->onChanged_) {
      // The result is applied to the slot's current tool, not to the one it held when the sheet
      // was opened.
      const auto [tool, setup] = applyPickerResult(*result, self->tool_);
      self->onChanged_(tool, setup);
    }
  });
}

}  // namespace carvolane::app::sidebar
