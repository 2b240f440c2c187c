#pragma once

// The digital readout in the preview's top-left corner: the simulated tool
// position, the kind of motion under way and, in the render view, the
// simulation's timings. It reads no controller; the viewport hands it values.
// It starts collapsed to a small tab and keeps its open state across new
// values for as long as it lives.

#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "widgets/preview/preview_panel_style.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace carvolane::app {

class SimulationController;

struct RenderDiagnostics {
  double replayCpuAvgMs = 0;
  double replayCpuMaxMs = 0;
  double restoreCpuAvgMs = 0;
  double restoreCpuMaxMs = 0;
  double gpuUploadAvgMs = 0;
  double gpuUploadMaxMs = 0;
  double budgetUsed = 0;  // fraction of a 1/60 s frame
  double dirtyRegionsAvg = 0;
  double volumeRemoved = 0;  // mm^3
  double maxCutDepth = 0;    // mm
  bool operator==(const RenderDiagnostics&) const = default;
};

// The statistics the simulation reported with its latest update; none
// before the first update.
std::optional<RenderDiagnostics> renderDiagnosticsOf(const SimulationController& simulation);

struct DroInputs {
  double x = 0, y = 0, z = 0;
  std::string stateText = "IDLE";
  std::optional<RenderDiagnostics> diagnostics;
  bool operator==(const DroInputs&) const = default;
};

// An axis value with exactly three decimals (-0.0004 -> "-0.000").
std::string droAxisText(double value);
// Red for a feed, cyan for every other motion state.
QColor droStateColor(const std::string& stateText, bool dark);
// Green below 0.6, orange below 0.9, red from 0.9 on and for a value that is
// not a number.
QRgb budgetColor(double budgetUsed);

struct DroStatRow {
  std::string label;
  std::string value;
  std::optional<QRgb> color;
};
std::vector<DroStatRow> renderDiagnosticRows(const RenderDiagnostics& diagnostics);

class DroPanel : public panels::PanelFrame {
  Q_OBJECT

 public:
  explicit DroPanel(DroInputs inputs = {}, QWidget* parent = nullptr);

  void setInputs(DroInputs inputs);
  const DroInputs& inputs() const { return inputs_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  // Every text on show, top to bottom (tests).
  QStringList visibleTexts() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void build();
  void refresh();

  DroInputs inputs_;
  bool expanded_ = false;
  QWidget* collapsed_ = nullptr;
  QWidget* expandedView_ = nullptr;
  QToolButton* collapseButton_ = nullptr;
  QLabel* axisValues_[3] = {};
  QLabel* stateDot_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QWidget* diagnosticsBlock_ = nullptr;
  std::vector<QLabel*> statValues_;
};

}  // namespace carvolane::app
