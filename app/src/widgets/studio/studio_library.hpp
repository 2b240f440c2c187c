#pragma once

// The studio's catalogue panel: a search field, category chips, a
// "CATALOG" header with the count, and the items of the output that pass the
// filter, each with its thumbnail. Picking an item hands it to the screen;
// the panel keeps only its search text and chosen category.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/studio/studio_catalog.hpp"
#include "domain/studio/studio_kinds.hpp"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace carvolane::app {

class StudioThumbnails;

struct StudioLibraryInputs {
  StudioOutput output = StudioOutput::vector;
  // The selected draft's item id.
  std::string selectedId;
  // Called when the user picks an item.
  std::function<void(const StudioCatalogItem&)> onSelected;
  // The screen's cache; null: every item shows its icon.
  std::shared_ptr<StudioThumbnails> thumbnails;
  // False while typed input is pending, while applying or initialising.
  bool enabled = true;
};

// The filter: the category ("All" for any) must match, and name, category
// and description, lower-cased, must contain the query lower-cased (not
// trimmed; empty matches all).
bool studioLibraryAccepts(const StudioCatalogItem& item, const QString& category, const QString& query);
// "1 item", else n + " items".
QString studioLibraryCountText(std::size_t count);

class StudioLibrary : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThumbnailSize = 44;

  explicit StudioLibrary(StudioLibraryInputs inputs, QWidget* parent = nullptr);
  ~StudioLibrary() override;

  // Search text and category survive.
  void setInputs(StudioLibraryInputs inputs);
  const StudioLibraryInputs& inputs() const { return inputs_; }

  // ---- Actions ----
  void setQuery(const QString& query);  // as typing does
  void clearSearch();
  void setCategory(const QString& category);
  // As a tap on the listed row; nothing while disabled.
  void pick(int row);

  // ---- State ----
  const QString& query() const { return query_; }
  const QString& category() const { return category_; }
  const std::vector<StudioCatalogItem>& listedItems() const { return listed_; }
  QStringList categories() const;
  QString countText() const;
  bool showsEmptyState() const;

  // ---- Parts, for tests and screenshots ----
  QLineEdit* searchField() const { return search_; }
  QToolButton* clearButton() const { return clear_; }
  QWidget* chipRow() const { return chips_; }
  QAbstractButton* chip(const QString& category) const;
  QLabel* countLabel() const { return count_; }
  QListView* list() const { return list_; }
  QWidget* emptyState() const { return empty_; }
  QAbstractButton* emptyClearButton() const { return emptyClear_; }

 private:
  class Model;
  class Delegate;

  void rebuildChips();
  void refilter();
  void onThumbnailsChanged();

  StudioLibraryInputs inputs_;
  QString query_;
  QString category_ = QStringLiteral("All");
  std::vector<StudioCatalogItem> items_;
  std::vector<StudioCatalogItem> listed_;

  QLineEdit* search_ = nullptr;
  QToolButton* clear_ = nullptr;
  QWidget* chips_ = nullptr;
  QLabel* count_ = nullptr;
  QListView* list_ = nullptr;
  Model* model_ = nullptr;
  QWidget* empty_ = nullptr;
  QAbstractButton* emptyClear_ = nullptr;
  QMetaObject::Connection thumbnailsConnection_;
};

}  // namespace carvolane::app
