#pragma once

// The strip above the playback controls of a relief job made of several
// operations: it names the tool of the operation being simulated and warns
// that tool changes are not timed.

#include <cstdint>
#include <optional>
#include <string>

#include "types/settings.hpp"

#include <QFrame>

class QLabel;

namespace carvolane::app {

class DashboardCoordinator;
class GenerationController;
class SimulationController;

// The tool name of the settings (or "Active Tool") and the warning.
std::string sequentialBannerText(const std::optional<GeneratorSettings>& settings);
// The move index of the latest frame; 0 before the first frame.
std::int64_t currentMoveIndex(const SimulationController& simulation);

class SequentialSimulationBanner : public QFrame {
  Q_OBJECT

 public:
  // With `hideWithoutOperations` the banner shows itself only while the
  // result holds relief operations (its place in the dashboard's slot).
  SequentialSimulationBanner(SimulationController& simulation, GenerationController& generation,
                             QWidget* parent = nullptr, bool hideWithoutOperations = false);

  QString text() const;
  // How often the text was recomputed (only when the move index or the
  // result changes).
  int recomputations() const { return recomputations_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  void onSimulationChanged();
  void recompute();

  SimulationController& simulation_;
  GenerationController& generation_;
  QLabel* text_ = nullptr;
  std::int64_t moveIndex_ = -1;
  int recomputations_ = 0;
  bool hideWithoutOperations_ = false;
  bool hiddenForNoOperations_ = false;
};

// The dashboard's slot: the banner over the coordinator's controllers. It
// hides itself while the result holds no relief operations.
QWidget* createSequentialSimulationBanner(DashboardCoordinator& coordinator, QWidget* parent);

}  // namespace carvolane::app
