#pragma once

// The card of the job the controller holds: what is loaded, what validation
// found, how far it ran, and the controls that start, pause, resume, stop
// and restart it. Starts pass through the preflight dialog only.

#include "domain/machine/job_models.hpp"
#include "widgets/machine/job_dialogs.hpp"
#include "widgets/machine/machine_screen_services.hpp"
#include "widgets/machine/one_page_stack.hpp"
#include "widgets/machine/panel_card.hpp"

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace carvolane::app::machine_screen {

class JobCard : public PanelCard {
  Q_OBJECT
 public:
  JobCard(machine::MachineController& controller, MachineScreenServices services, QWidget* parent = nullptr);

  bool runFromControllerStorage() const { return runFromControllerStorage_; }

  // The card's flows; each completes when its last wait has.
  QCoro::Task<> importJob();
  QCoro::Task<> importFile(QString path);
  QCoro::Task<> abortJob();
  QCoro::Task<> showPreflight(std::optional<RestartCheckpoint> restart = std::nullopt);
  QCoro::Task<> chooseRestart();

 private:
  void refresh();
  void refillIssues();
  QWidget* buildEmpty();
  QWidget* buildJob();

  machine::MachineController& controller_;
  MachineScreenServices services_;
  bool runFromControllerStorage_ = false;
  // The job whose issues are listed; held, so a new load is never mistaken for it.
  std::shared_ptr<const machine::CncJob> issuesOf_;
  // The firmware issues shown with them, which change with the link.
  std::vector<machine::ValidationIssue> firmwareIssuesShown_;

  QPushButton* loadNew_ = nullptr;
  OnePageStack* pages_ = nullptr;
  QLabel* emptyIcon_ = nullptr;
  QLabel* emptyHeading_ = nullptr;
  QLabel* emptyLine_ = nullptr;
  QProgressBar* validating_ = nullptr;
  QPushButton* upload_ = nullptr;

  QLabel* name_ = nullptr;
  QLabel* blocks_ = nullptr;
  QLabel* badge_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* line_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QWidget* issues_ = nullptr;
  QWidget* issueLines_ = nullptr;
  QCheckBox* storage_ = nullptr;
  QWidget* storageBox_ = nullptr;
  QWidget* checkpoints_ = nullptr;
  QLabel* checkpointText_ = nullptr;
  QPushButton* restart_ = nullptr;
  QWidget* previewLimit_ = nullptr;
  QLabel* previewLimitText_ = nullptr;
  QWidget* door_ = nullptr;
  QLabel* doorText_ = nullptr;
  QPushButton* start_ = nullptr;
  QToolButton* pauseResume_ = nullptr;
  QToolButton* safetyDoor_ = nullptr;
  QToolButton* abort_ = nullptr;
};

}  // namespace carvolane::app::machine_screen
