#pragma once

// The closure tolerance, the curve checklist and the curve locator.

#include <QAbstractListModel>

#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/vector_selection_model.hpp"

class QListView;
class QLabel;
class QPushButton;

namespace carvolane::app::sidebar {

// The checklist rows: one per selectable curve, fixed height, drawn on demand.
class CurveListModel : public QAbstractListModel {
 public:
  explicit CurveListModel(VectorSelectionModel& model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void reload();

  static constexpr int kCurveRole = Qt::UserRole + 1;
  static constexpr int kLocatedRole = Qt::UserRole + 2;

 private:
  VectorSelectionModel& model_;
};

class VectorSelectionCard : public SidebarCard {
 public:
  explicit VectorSelectionCard(DashboardCoordinator& coordinator, QWidget* parent = nullptr);

  void refresh();
  // Sets the tolerance text from the document, as when the panel supplies the card anew.
  void resetTolerance();
  VectorSelectionModel& model() { return model_; }

  SidebarField* toleranceField() const { return tolerance_; }
  SidebarField* locatorField() const { return locator_; }
  QLabel* rangeHintLabel() const { return rangeHint_; }
  QLabel* locatorMessageLabel() const { return message_; }
  QWidget* banner() const { return banner_; }
  QLabel* bannerText() const { return bannerText_; }
  QListView* list() const { return list_; }
  QLabel* headingLabel() const { return heading_; }
  QLabel* countsLabel() const { return counts_; }
  QLabel* emptyLabel() const { return empty_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QPushButton* deselectAllButton() const { return deselectAll_; }
  // The locate button of a row, as the user taps it.
  void locateRow(std::size_t row);
  void runJump();

 private:
  VectorSelectionModel model_;
  CurveListModel* rows_ = nullptr;
  SidebarField* tolerance_ = nullptr;
  QWidget* locatorBox_ = nullptr;
  SidebarField* locator_ = nullptr;
  QLabel* rangeHint_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QWidget* checklist_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* selectAll_ = nullptr;
  QPushButton* deselectAll_ = nullptr;
  QListView* list_ = nullptr;
};

}  // namespace carvolane::app::sidebar
