/*
 * Shows the studio catalog of one output as a searchable list that can be narrowed by category,
 * and hands a clicked item to a callback. New inputs, typed text and chip clicks all end in
 * refilter, which copies the matching items from items_ into listed_. The list model and the row
 * delegate keep no rows of their own: both read listed_ and inputs_ through their owner, so
 * listed_ must be filled before the model is reset. A row is highlighted because its id equals the
 * selected id in the inputs, so a click changes nothing here until the owner passes new inputs.
 */
#include "widgets/studio/studio_library.hpp"
#include "widgets/inputs/chip_flow.hpp"
#include "widgets/studio/studio_colors.hpp"
#include "widgets/studio/studio_icons.hpp"
#include "widgets/studio/studio_thumbnails.hpp"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvolane::app {
namespace {

constexpr int kRowHeight = 60;
constexpr int kIconSize = 24;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The category must match exactly, while the query is a case-insensitive substring of name,
// category and description joined by spaces. A query may therefore span two parts: "leaf nat"
// finds an item named "Oak Leaf" in "Nature". An empty query matches every item of the category.
bool studioLibraryAccepts(const StudioCatalogItem& item, const QString& category, const QString& query) {
  if (category != QStringLiteral("All") && qs(item.category()) != category) return false;
  const QString text =
      qs(item.name()) + QLatin1Char(' ') + qs(item.category()) + QLatin1Char(' ') + qs(item.description());
  return text.toLower().contains(query.toLower());
}

QString studioLibraryCountText(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// A flat view onto the owner's listed_. Since it caches nothing, it must be reset after each
// change of that list.
class StudioLibrary::Model : public QAbstractListModel {
 public:
  explicit Model(StudioLibrary* owner) : QAbstractListModel(owner), owner_(owner) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(owner_->listed_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    // The upper bound keeps an index taken before the list shrank from reading past its end.
    if (!index.isValid() || index.row() >= int(owner_->listed_.size())) return {};
    const StudioCatalogItem& item = owner_->listed_[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qs(item.name());
    if (role == Qt::ToolTipRole) return qs(item.description());
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return owner_->inputs_.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
  // Makes the view forget its rows and read them again. It also repaints them, which is how a new
  // selected id or enabled state reaches the screen.
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  StudioLibrary* owner_;
};

// Paints a row: the thumbnail box, name and category, and the check of the
// selected item. Only visible rows are painted, so thumbnails are asked for
// (and built) as rows scroll into view.
class StudioLibrary::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(StudioLibrary* owner) : QStyledItemDelegate(owner), owner_(owner) {}

  // The height is the same for every row, as the view's uniform item sizes require: it measures
  // one row and applies the result to the rest.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.row() >= int(owner_->listed_.size())) return;
    const StudioCatalogItem& item = owner_->listed_[std::size_t(index.row())];
    const StudioColors c = studioColors();
    const bool selected = item.id() == owner_->inputs_.selectedId;
    const bool enabled = owner_->inputs_.enabled;
    const qreal dpr = owner_->devicePixelRatioF();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The highlight is inset by 6 at the sides and 2 above and below, so in a row of 60 it is 56
    // high and neighbouring highlights stay 4 apart.
    const QRectF row = QRectF(option.rect).adjusted(6, 2, -6, -2);
    if (selected) {
      p->setPen(Qt::NoPen);
      p->setBrush(c.selectedRow);
      p->drawRoundedRect(row, 10, 10);
    } else if (option.state & QStyle::State_MouseOver && enabled) {
      // Hover uses the selection colour at half its alpha, so it stays weaker than the selected
      // row.
      QColor hover = c.selectedRow;
      hover.setAlphaF(hover.alphaF() * 0.5f);
      p->setPen(Qt::NoPen);
      p->setBrush(hover);
      p->drawRoundedRect(row, 10, 10);
    }
    // Set after the row fill, so the fill of a selected row keeps its strength while thumbnail,
    // text and check fade. The restore at the end undoes it for the next row.
    if (!enabled) p->setOpacity(0.55);

    const int side = kThumbnailSize;
    const QRectF box(row.left() + 8, row.center().y() - side / 2.0, side, side);
    p->setPen(QPen(selected ? c.primary : c.fieldBorder, selected ? 1.5 : 1));
    p->setBrush(c.thumbnailFill);
    // The half-unit inset puts a one-unit outline inside the box instead of across its edge.
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    drawThumbnail(*p, item, box, selected, dpr, c);

    // A selected row gives up 30 at the right for the check, which starts 28 from the edge and is
    // 20 wide, leaving a gap of 2 after the text. Other rows keep a margin of 8.
    const QRectF text(box.right() + 12, row.top(), row.right() - box.right() - 12 - (selected ? 30 : 8), row.height());
    QFont title = option.font;
    title.setWeight(QFont::DemiBold);
    QFont subtitle = option.font;
    subtitle.setPointSizeF(subtitle.pointSizeF() * 0.88);
    const QFontMetrics tm(title), sm(subtitle);
    // Centres the two lines and the gap of 2 between them as one block. With line heights of 17
    // and 14 the block is 33 high and starts 16.5 above the row's centre.
    const double top = row.center().y() - (tm.height() + sm.height() + 2) / 2.0;
    p->setFont(title);
    p->setPen(selected ? c.primary : c.text);
    p->drawText(QRectF(text.left(), top, text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(qs(item.name()), Qt::ElideRight, int(text.width())));
    p->setFont(subtitle);
    p->setPen(c.mutedText);
    p->drawText(QRectF(text.left(), top + tm.height() + 2, text.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(qs(item.category()), Qt::ElideRight, int(text.width())));
    if (selected)
      p->drawPixmap(QPointF(row.right() - 28, row.center().y() - 10),
                    studioGlyph(StudioGlyph::check, 20, c.primary, dpr));
    p->restore();
  }

 private:
  // Draws the finished vector or surface image, or the item's icon when there is no thumbnail
  // source, the entry is not ready or the image comes back null. Vector images are tinted to
  // follow the selection; surface images keep their own colours.
  void drawThumbnail(QPainter& p, const StudioCatalogItem& item, const QRectF& box, bool selected, qreal dpr,
                     const StudioColors& c) const {
    StudioThumbnails* thumbnails = owner_->inputs_.thumbnails.get();
    const StudioThumbnail* entry = thumbnails ? &thumbnails->get(item) : nullptr;
    // Device pixels, after a margin of 2 on each side: a box of 44 at a ratio of 2 asks for 80 by
    // 80.
    const QSize pixels = (box.size().toSize() - QSize(4, 4)) * dpr;
    QImage image;
    if (entry && entry->state == StudioThumbnail::State::ready) {
      if (entry->svg) {
        QColor tint = selected ? c.primary : c.onSurface;
        if (!selected) tint.setAlphaF(0.85f);
        image = thumbnails->svgImage(item.id(), pixels, tint);
      } else if (entry->surface) {
        image = thumbnails->surfaceImage(item.id(), pixels);
      }
    }
    if (!image.isNull()) {
      // With the ratio set, the painter shows the image at its logical size, so 80 pixels at a
      // ratio of 2 cover 40 units. Centring has to use that size too.
      image.setDevicePixelRatio(dpr);
      const QSizeF shown = QSizeF(image.size()) / dpr;
      p.drawImage(QPointF(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2), image);
      return;
    }
    const QPixmap icon = studioItemIcon(item.icon(), kIconSize, selected ? c.primary : c.mutedText, dpr);
    p.drawPixmap(QPointF(box.center().x() - kIconSize / 2.0, box.center().y() - kIconSize / 2.0), icon);
  }

  StudioLibrary* owner_;
};

StudioLibrary::StudioLibrary(StudioLibraryInputs inputs, QWidget* parent) : QWidget(parent) {
  const StudioColors c = studioColors();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 0);
  layout->setSpacing(10);

  // The field and its clear button drawn as one filled field.
  auto* field = new QWidget(this);
  // The style sheet selects by this name, so the fill and border do not spread to the icon, line
  // edit and button inside.
  field->setObjectName(QStringLiteral("studioLibrarySearch"));
  field->setAttribute(Qt::WA_StyledBackground);
  field->setStyleSheet(
      QStringLiteral("#studioLibrarySearch { background: %1; border: 1px solid %2; border-radius: 10px; }")
          .arg(inputs::css(c.fieldFill), inputs::css(c.fieldBorder)));
  auto* fieldRow = new QHBoxLayout(field);
  fieldRow->setContentsMargins(10, 2, 4, 2);
  fieldRow->setSpacing(6);
  auto* searchIcon = new QLabel(field);
  searchIcon->setPixmap(studioGlyph(StudioGlyph::search, 18, c.mutedText, devicePixelRatioF()));
  search_ = new QLineEdit(field);
  search_->setFrame(false);
  search_->setPlaceholderText(QStringLiteral("Search library"));
  search_->setAccessibleName(QStringLiteral("Search library"));
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 6px 0; }"));
  clear_ = new QToolButton(field);
  clear_->setToolTip(QStringLiteral("Clear search"));
  clear_->setAccessibleName(QStringLiteral("Clear search"));
  clear_->setText(QStringLiteral("✕"));
  clear_->setAutoRaise(true);
  clear_->hide();
  fieldRow->addWidget(searchIcon);
  fieldRow->addWidget(search_, 1);
  fieldRow->addWidget(clear_);
  layout->addWidget(field);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
  connect(clear_, &QToolButton::clicked, this, &StudioLibrary::clearSearch);

  // The chips wrap rather than scroll: the library is a narrow column in
  // which a scrolling row shows two chips whole and cuts the third.
  chips_ = new QWidget(this);
  // Becomes the layout of chips_, which rebuildChips fetches again through layout().
  new inputs::ChipFlow(chips_, 6);
  layout->addWidget(chips_);

  auto* header = new QHBoxLayout;
  auto* catalog = new QLabel(QStringLiteral("CATALOG"), this);
  QFont small = catalog->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  small.setWeight(QFont::DemiBold);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  catalog->setFont(small);
  catalog->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.mutedText)));
  count_ = new QLabel(this);
  count_->setFont(small);
  count_->setStyleSheet(catalog->styleSheet());
  header->addWidget(catalog);
  header->addStretch(1);
  header->addWidget(count_);
  layout->addLayout(header);

  model_ = new Model(this);
  list_ = new QListView(this);
  list_->setModel(model_);
  list_->setItemDelegate(new Delegate(this));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  // The view's own selection is off because the delegate marks the selected row from the inputs;
  // two sources could disagree.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
  layout->addWidget(list_, 1);

  empty_ = new QWidget(this);
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* emptyIcon = new QLabel(empty_);
  emptyIcon->setPixmap(studioGlyph(StudioGlyph::searchOff, 32, c.mutedText, devicePixelRatioF()));
  emptyIcon->setAlignment(Qt::AlignHCenter);
  auto* emptyText = new QLabel(QStringLiteral("No matching designs"), empty_);
  emptyText->setAlignment(Qt::AlignHCenter);
  emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.mutedText)));
  auto* emptyClear = new QPushButton(QStringLiteral("Clear search"), empty_);
  emptyClear->setFlat(true);
  emptyClear_ = emptyClear;
  emptyLayout->addSpacing(24);
  emptyLayout->addWidget(emptyIcon);
  emptyLayout->addWidget(emptyText);
  emptyLayout->addWidget(emptyClear, 0, Qt::AlignHCenter);
  connect(emptyClear, &QPushButton::clicked, this, &StudioLibrary::clearSearch);
  // Has the same stretch as the list. refilter shows one of the two at a time, so the message
  // takes the list's place.
  layout->addWidget(empty_, 1);
  empty_->hide();

  // Must come last: it fills the chips, list, count and empty state created above.
  setInputs(std::move(inputs));
}

StudioLibrary::~StudioLibrary() { disconnect(thumbnailsConnection_); }

// Compares with the old inputs before they are overwritten. The catalog and chips are reloaded
// only when the output changes or nothing is loaded yet, which covers the first call even if its
// output equals the initial value. The query survives in either case.
void StudioLibrary::setInputs(StudioLibraryInputs inputs) {
  const bool outputChanged = items_.empty() || inputs.output != inputs_.output;
  if (inputs.thumbnails != inputs_.thumbnails) {
    disconnect(thumbnailsConnection_);
    if (inputs.thumbnails)
      thumbnailsConnection_ =
          connect(inputs.thumbnails.get(), &StudioThumbnails::changed, this, &StudioLibrary::onThumbnailsChanged);
  }
  inputs_ = std::move(inputs);
  if (outputChanged) {
    items_ = StudioCatalog::of(inputs_.output);
    rebuildChips();
  }
  // Only the list is disabled; search and chips keep working.
  list_->setEnabled(inputs_.enabled);
  refilter();
}

// The search field is the source of truth. With an empty field, setQuery("oak") only sets the text
// and returns; textChanged then calls back with the same text, and that second call stores it and
// filters once.
void StudioLibrary::setQuery(const QString& query) {
  if (search_->text() != query) {
    search_->setText(query);  // comes back through textChanged
    return;
  }
  query_ = query;
  clear_->setVisible(!query_.isEmpty());
  refilter();
}

void StudioLibrary::clearSearch() { setQuery(QString()); }

void StudioLibrary::setCategory(const QString& category) {
  category_ = category;
  // Sets every chip, including the clicked one: clicking the active chip has just toggled it off,
  // and this turns it on again. setChecked does not emit clicked, so there is no loop.
  for (QAbstractButton* b : chips_->findChildren<QAbstractButton*>())
    b->setChecked(b->property("category").toString() == category_);
  refilter();
}

// Does nothing while disabled, for a row outside the list or without a handler.
void StudioLibrary::pick(int row) {
  if (!inputs_.enabled || row < 0 || row >= int(listed_.size()) || !inputs_.onSelected) return;
  // A copy: the handler may rebuild this panel and its list.
  const StudioCatalogItem item = listed_[std::size_t(row)];
  inputs_.onSelected(item);
}

QStringList StudioLibrary::categories() const {
  QStringList out;
  for (const std::string& c : StudioCatalog::categoriesOf(inputs_.output)) out << qs(c);
  return out;
}

QString StudioLibrary::countText() const { return studioLibraryCountText(listed_.size()); }

bool StudioLibrary::showsEmptyState() const { return listed_.empty(); }

// Compares the stored property, not the label, in which "&" is doubled. Null when no chip has that
// category.
QAbstractButton* StudioLibrary::chip(const QString& category) const {
  for (QAbstractButton* b : chips_->findChildren<QAbstractButton*>())
    if (b->property("category").toString() == category) return b;
  return nullptr;
}

void StudioLibrary::rebuildChips() {
  // Deleted at once rather than later, so that findChildren no longer returns old chips beside the
  // new ones. A chip's click leads to setCategory, which does not come here, so no chip is deleted
  // by its own click.
  for (QAbstractButton* b : chips_->findChildren<QAbstractButton*>()) delete b;
  const QStringList all = categories();
  // A category the new output lacks would filter out every item.
  if (!all.contains(category_)) category_ = QStringLiteral("All");
  const StudioColors c = studioColors();
  const QString style =
      QStringLiteral(
          "QToolButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px; color: %2; background: "
          "transparent; }"
          "QToolButton:checked { background: %3; border-color: %4; color: %4; }")
          .arg(inputs::css(c.fieldBorder), inputs::css(c.text), inputs::css(c.selectedRow), inputs::css(c.primary));
  QLayout* row = chips_->layout();
  for (const QString& category : all) {
    auto* chip = new QToolButton(chips_);
    // A bare "&" would mark a shortcut letter.
    chip->setText(QString(category).replace(QLatin1Char('&'), QStringLiteral("&&")));
    chip->setCheckable(true);
    chip->setChecked(category == category_);
    chip->setProperty("category", category);
    chip->setStyleSheet(style);
    chip->setMinimumHeight(30);
    // Captures the category by value, because the loop's reference does not outlive this call.
    connect(chip, &QToolButton::clicked, this, [this, category] { setCategory(category); });
    row->addWidget(chip);
  }
  row->invalidate();
}

// Keeps catalog order. Every path that changes the items, category or query must end here, or the
// rows, count and empty state drift apart.
void StudioLibrary::refilter() {
  listed_.clear();
  for (const StudioCatalogItem& item : items_)
    if (studioLibraryAccepts(item, category_, query_)) listed_.push_back(item);
  model_->reset();
  count_->setText(countText());
  list_->setVisible(!listed_.empty());
  empty_->setVisible(listed_.empty());
  // When the category alone leaves the list empty there is no search to clear, so the button is
  // hidden.
  emptyClear_->setVisible(!query_.isEmpty());
}

// A repaint is enough, since the rows are unchanged: the delegate asks for the thumbnails again as
// it paints the visible rows.
void StudioLibrary::onThumbnailsChanged() { list_->viewport()->update(); }

}  // namespace carvolane::app
