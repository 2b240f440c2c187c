/*
 * Hands the lines of one shared listing to a list view as rows and paints them. Row r stands for
 * line r + 1, and the conversion is made here in both directions. The view asks data() for a row's
 * text and highlight flag, and the delegate draws from those two roles, so it needs no link to the
 * model class beyond ActiveRole. Row checks go through rowCount(), which is 0 until a listing is
 * set.
 */
#include "widgets/gcode_viewer/gcode_list_model.hpp"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <limits>

#include "widgets/gcode_viewer/console_colors.hpp"

namespace carvolane::app {

GcodeListModel::GcodeListModel(QObject* parent) : QAbstractListModel(parent) {}

// The reset makes views drop their old indexes, since the row count and every text may differ. The
// highlighted line is left as it was, so the caller settles it afterwards; the console does so at
// the end of setInputs.
void GcodeListModel::setListing(std::shared_ptr<const GcodeListing> listing, bool numbered) {
  beginResetModel();
  listing_ = std::move(listing);
  numbered_ = numbered;
  endResetModel();
}

void GcodeListModel::setActiveLine(std::optional<std::int64_t> line, bool notify) {
  if (line == activeLine_) return;
  const auto old = activeLine_;
  activeLine_ = line;
  if (!notify) return;
  touchLine(old);
  touchLine(line);
}

void GcodeListModel::touchLine(std::optional<std::int64_t> line) {
  // A line kept from a longer, earlier listing may lie past the end and is skipped.
  if (!line || *line < 1 || *line > rowCount()) return;
  const QModelIndex at = index(static_cast<int>(*line - 1));
  emit dataChanged(at, at, {ActiveRole});
}

int GcodeListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !listing_) return 0;
  const std::size_t count = listing_->lineCount();
  // Qt counts rows in int, so a larger listing is cut to the highest int instead of wrapping to a
  // negative count.
  return count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                           : static_cast<int>(count);
}

QString GcodeListModel::rowText(int row) const {
  if (!listing_ || row < 0) return {};
  const std::string_view line = listing_->line(static_cast<std::size_t>(row));
  QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  if (numbered_) text = QString::number(row + 1) + QLatin1String("  ") + text;
  return text;
}

QVariant GcodeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return rowText(index.row());
  if (role == ActiveRole) return activeLine_ && *activeLine_ == index.row() + 1;
  return {};
}

namespace {
// Shared by painting and the tooltip test, so a row counts as cut at the same width at which it is
// elided.
QRect rowTextRect(const QRect& row) { return row.adjusted(8, 0, -6, 0); }
}  // namespace

void GcodeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool dark = console_colors::isDarkTheme();
  painter->save();
  if (index.data(GcodeListModel::ActiveRole).toBool()) painter->fillRect(option.rect, console_colors::activeRow(dark));
  painter->setFont(option.font);
  painter->setPen(console_colors::listingText(dark));
  const QRect textRect = rowTextRect(option.rect);
  const QString text = index.data(Qt::DisplayRole).toString();
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

// The row is cut to the console's width; its whole text is one rest of the
// pointer away, and only for a row that was cut.
bool GcodeRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  // The text fits: a tooltip still open from another row is taken down, and true tells the view
  // that the event is handled.
  if (option.fontMetrics.horizontalAdvance(text) <= rowTextRect(option.rect).width()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
  return true;
}

QSize GcodeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The height is the constant scrollTargetForLine multiplies by; a different height here would
  // make jumps land on the wrong line.
  return {option.rect.width(), kConsoleRowHeight};
}

}  // namespace carvolane::app
