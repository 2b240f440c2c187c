#pragma once

// The choice of drawing units and model-space layers before a DXF drawing is
// imported. The dialog reads no file: it is given what the engine found in
// it and returns the user's choice, or nothing.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QDialog>
#include <QString>

#include "types/design.hpp"

#include "domain/models/dxf_import_options.hpp"

class QAbstractButton;
class QLabel;
class QListView;
class QPushButton;
class QFrame;

namespace carvolane::app {

namespace sidebar {

struct DxfUnitEntry {
  double scale;
  QString label;
};

// The dialog's state and rules, apart from its widgets.
class DxfImportModel {
 public:
  explicit DxfImportModel(DxfInfo info);

  const DxfInfo& info() const { return info_; }
  // The five units, then the file's own scale when it is none of them.
  const std::vector<DxfUnitEntry>& units() const { return units_; }
  std::optional<std::size_t> chosenUnit() const;
  std::optional<double> scale() const { return scale_; }
  void chooseUnit(std::size_t index);
  QString unitNote() const;

  bool isTicked(std::size_t layer) const;
  void toggleLayer(std::size_t layer);
  bool allTicked() const;
  std::size_t tickedCount() const { return ticked_.size(); }
  QString toggleAllLabel() const;
  void toggleAll();
  QString countText() const;
  // One line per layer and kind of what the import passes over ("3
  // zero-length lines skipped on Inside"); empty when nothing is.
  QString skippedText() const;
  // What the import refuses on one layer ("SPLINE x2, TEXT"); empty when
  // nothing is.
  QString refusedText(std::size_t layer) const;
  // Which ticked layers make the import fail and how to go on; empty when
  // none does.
  QString refusedWarning() const;
  // Nothing to import whatever is ticked: no layers, or layers named only by
  // tables and block records.
  bool holdsNoDrawing() const { return info_.layers.empty() || info_.modelSpaceEmpty; }
  bool showsNoneTickedError() const;
  bool canImport() const;
  std::optional<DxfImportOptions> result() const;

 private:
  DxfInfo info_;
  std::vector<DxfUnitEntry> units_;
  std::optional<double> scale_;
  std::unordered_set<std::size_t> ticked_;
};

class DxfImportDialog : public QDialog {
 public:
  explicit DxfImportDialog(DxfInfo info, QWidget* parent = nullptr);

  DxfImportModel& model() { return model_; }
  std::optional<DxfImportOptions> options() const { return options_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* toggleAllButton() const { return toggleAll_; }
  QLabel* countLabel() const { return count_; }
  QLabel* noneTickedLabel() const { return noneTicked_; }
  QLabel* skippedLabel() const { return skipped_; }
  QLabel* refusedLabel() const { return refused_; }
  // Shown for a file whose model space holds nothing to import.
  QLabel* emptyFileLabel() const { return empty_; }
  QFrame* layerFrame() const { return frame_; }
  QListView* layerList() const { return list_; }
  class SidebarDropdownField* unitsDropdown() const {
    return units_;
  }
  QLabel* unitNoteLabel() const { return note_; }
  void refresh();

 private:
  DxfImportModel model_;
  std::optional<DxfImportOptions> options_;
  class SidebarDropdownField* units_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* toggleAll_ = nullptr;
  QLabel* count_ = nullptr;
  QFrame* frame_ = nullptr;
  QListView* list_ = nullptr;
  class DxfLayerListModel* layers_ = nullptr;
  QLabel* noLayers_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* noneTicked_ = nullptr;
  QLabel* skipped_ = nullptr;
  QLabel* refused_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* import_ = nullptr;
};

}  // namespace sidebar

// Shows the dialog modally over `parent`; the options on "Import", nothing on
// "Cancel" or when the dialog is closed from outside.
std::optional<DxfImportOptions> showDxfImportDialog(QWidget* parent, const DxfInfo& info);

}  // namespace carvolane::app
