#pragma once

// The tool library: the button at the top of a tool section that names the
// slot's catalogue bit, and the sheet it opens, with search, five filters and
// the sorted result list. The picker writes nothing; the button hands the
// chosen bit to its owner as a new tool and setup.
//
// The sheet's header (search, filters, count) stays above the list instead of
// scrolling away with it, so keeping the header in view while scrolling to a
// row is a plain clamped scroll.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QDialog>
#include <QWidget>

#include "widgets/sidebar/tool_picker_model.hpp"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace carvolane::app::inputs {
class AdaptiveDropdown;
}

namespace carvolane::app::sidebar {

class ToolPickerListModel;

class ToolPickerSheet : public QDialog {
 public:
  ToolPickerSheet(std::vector<ToolPreset> catalogue, std::optional<std::set<std::string>> allowedTypes,
                  std::optional<std::string> highlightId, QWidget* parent = nullptr);
  ~ToolPickerSheet() override;

  ToolPickerModel& model() { return model_; }
  // Set when a row was tapped.
  const std::optional<ToolPickerResult>& pickedResult() const { return picked_; }
  // What a tap on row `row` of the shown results does.
  void pickRow(int row);
  // Redraws filters, count and list from the model.
  void refresh();

  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  QLabel* countLabel() const { return count_; }
  QLabel* emptyLabel() const { return empty_; }
  QPushButton* resetButton() const { return reset_; }
  // The filter controls by caption ("Type", "Shank size", "Manufacturer",
  // "Material preset", "Dimension"); null while not offered.
  inputs::AdaptiveDropdown* filter(const QString& which) const;

 private:
  void rebuildFilters();
  void jumpToTop();
  void scrollKeepingHeaderVisible(double offset);

  ToolPickerModel model_;
  std::optional<ToolPickerResult> picked_;
  std::vector<const ToolPreset*> shown_;
  int jumpsSeen_ = 0;
  QLineEdit* search_ = nullptr;
  QToolButton* clear_ = nullptr;
  QWidget* filters_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* reset_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* empty_ = nullptr;
  std::unique_ptr<ToolPickerListModel> listModel_;
  std::map<QString, inputs::AdaptiveDropdown*> dropdowns_;
  QString filterKey_;
};

// The catalogue as the button sees it: loading, loaded, or failed.
struct ToolLibraryState {
  bool loaded = false;
  bool failed = false;
  std::vector<ToolPreset> presets;
};

class ToolActivePresetButton : public QWidget {
 public:
  using OnChanged = std::function<void(const Tool&, const ToolSetup&)>;
  // Starts loading the catalogue when it is not loaded yet.
  explicit ToolActivePresetButton(QWidget* parent = nullptr);

  void setSlot(const Tool& tool, const ToolSetup& setup, std::optional<std::set<std::string>> allowedTypes,
               OnChanged onChanged);
  // Replaces the catalogue for good; a load still running is then ignored.
  void setLibrary(ToolLibraryState library);

  // Opens the sheet over this button's window; a picked row calls the change
  // callback once.
  void select();
  ToolPickerSheet* openSheet() const { return sheet_; }

  QPushButton* selectButton() const { return select_; }
  QPushButton* card() const { return card_; }
  QLabel* cardTitle() const { return cardTitle_; }
  QLabel* cardSubtitle() const { return cardSubtitle_; }

 private:
  void redraw();
  const ToolPreset* activePreset() const;

  ToolLibraryState library_;
  bool explicitLibrary_ = false;
  Tool tool_;
  ToolSetup setup_;
  std::optional<std::set<std::string>> allowed_;
  OnChanged onChanged_;
  QPushButton* select_ = nullptr;
  QPushButton* card_ = nullptr;
  QLabel* cardTitle_ = nullptr;
  QLabel* cardSubtitle_ = nullptr;
  ToolPickerSheet* sheet_ = nullptr;
};

}  // namespace carvolane::app::sidebar
