#pragma once

// The console's listing as an item model over one GcodeListing: a row per
// line, its text made only when the view asks for a visible row, and a delegate
// that paints every row exactly one fixed height, so the view never measures
// rows and the position of any line is known without layout.

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <optional>

#include "widgets/gcode_viewer/gcode_listing.hpp"

namespace carvolane::app {

class GcodeListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ActiveRole = Qt::UserRole + 1 };

  explicit GcodeListModel(QObject* parent = nullptr);

  // `numbered`: rows read "<line number>  <text>" (opened programs).
  void setListing(std::shared_ptr<const GcodeListing> listing, bool numbered);
  const std::shared_ptr<const GcodeListing>& listing() const { return listing_; }
  bool numbered() const { return numbered_; }
  // Reports only the rows that gain or lose the highlight; without
  // `notify` it reports nothing and the view repaints those rows itself.
  void setActiveLine(std::optional<std::int64_t> line, bool notify = true);
  std::optional<std::int64_t> activeLine() const { return activeLine_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QString rowText(int row) const;

 private:
  void touchLine(std::optional<std::int64_t> line);

  std::shared_ptr<const GcodeListing> listing_;
  bool numbered_ = false;
  std::optional<std::int64_t> activeLine_;
};

class GcodeRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace carvolane::app
