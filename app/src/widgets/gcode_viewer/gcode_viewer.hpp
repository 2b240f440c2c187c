#pragma once

// The dashboard's G-code console: the current program line by line with the
// line the simulation has reached, its line count and distances, the chooser
// between the programs of a job of several operations, and the actions that
// take the program out of the application (copy, export, send to machine).
// It keeps no document state: what it shows comes from setInputs() and from
// the two values it observes itself, the preview's selected line and the
// simulation's frame, which repaint only the rows that change.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "types/types.hpp"
#include "widgets/gcode_viewer/gcode_listing.hpp"

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace carvolane::app {

class ConsoleServices;
class FirstRunGuideController;
class GcodeListModel;
class PreviewController;
class SimulationController;

struct GcodeViewerInputs {
  // Shared, so a program of a million lines is never copied per rebuild.
  std::shared_ptr<const std::string> gcode;  // null: no program
  std::shared_ptr<const Toolpath> toolpath;  // the shown program's moves
  double safeZ = 5.0;                        // where the writer retracts before each rapid
  bool isImportedProgram = false;
  // The relief operations of the current result; null or empty when none.
  std::shared_ptr<const std::vector<ReliefOperation>> operations;
  int selectedOperationIndex = 0;
  std::function<void(int)> onOperationSelected;
  std::function<void(std::int64_t)> onLineTap;  // opened programs only
  bool hasPendingChanges = false;
  std::function<void()> onSendToMachine;  // none: no send button
  std::string exportFileName;
};

class GCodeViewer : public QWidget {
  Q_OBJECT

 public:
  // Borrowed: each outlives the viewer (the console binding holds their owner).
  GCodeViewer(ConsoleServices& services, PreviewController& preview, SimulationController& simulation,
              FirstRunGuideController& guide, QWidget* parent = nullptr);
  ~GCodeViewer() override;

  void setInputs(GcodeViewerInputs inputs);
  const GcodeViewerInputs& inputs() const { return inputs_; }

  // ---- Actions (the buttons call these) ----
  QCoro::Task<> copyGCode();
  QCoro::Task<> exportGCode();
  void sendToMachine();

  // ---- What is shown ----
  std::size_t totalLines() const;
  const ConsoleDistances& distances() const { return distances_; }
  std::optional<std::int64_t> activeLine() const;
  const std::vector<std::uint32_t>& moveLineNumbers() const;
  // How often the text was split and the distances summed: once per new text
  // or toolpath, never per rebuild or frame.
  int listingBuilds() const { return listingBuilds_; }
  QListView* listView() const { return list_; }
  GcodeListModel* listModel() const { return model_; }
  // Re-reads the observed values; the controllers' changed() signals call it.
  void refreshActiveLine();
  // Jumps so that `line` shows a quarter below the top unless it is already
  // well inside the viewport.
  void scrollToLine(std::int64_t line);

 private:
  // The console's own colours, again after every turn of the theme.
  void restyle();
  QCoro::Task<bool> confirmIfStale(std::string action);
  void updateListingIfNeeded();
  void rebuildOperationField();
  void retireOperationField();
  void updateStatsBox();
  void updateButtons();
  void syncActiveLineScroll(std::optional<std::int64_t> line);
  void repaintLine(std::optional<std::int64_t> line);
  ActiveLineQuery activeLineQuery() const;
  void onRowClicked(int row);

  ConsoleServices& services_;
  PreviewController& preview_;
  SimulationController& simulation_;
  FirstRunGuideController& guide_;
  GcodeViewerInputs inputs_;

  // The pair the listing was built from.
  std::shared_ptr<const GcodeListing> listing_;
  std::shared_ptr<const Toolpath> statsToolpath_;
  double statsSafeZ_ = 0;
  bool statsImported_ = false;
  ConsoleDistances distances_;
  int listingBuilds_ = 0;

  std::shared_ptr<const std::vector<ReliefOperation>> fieldOperations_;
  int fieldSelectedIndex_ = -1;
  bool fieldBuilt_ = false;

  std::optional<std::int64_t> lastActiveLine_;
  std::optional<std::int64_t> tappedLine_;

  QVBoxLayout* layout_ = nullptr;
  QWidget* operationBox_ = nullptr;
  QWidget* operationField_ = nullptr;
  QLabel* totalLinesValue_ = nullptr;
  QWidget* distanceRows_ = nullptr;
  QLabel* cutValue_ = nullptr;
  QLabel* rapidValue_ = nullptr;
  QStackedWidget* listingStack_ = nullptr;
  QListView* list_ = nullptr;
  GcodeListModel* model_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QWidget* exportRow_ = nullptr;
};

}  // namespace carvolane::app
