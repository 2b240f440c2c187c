#pragma once

// The questions asked around a job: the preflight before any start, the
// restart checkpoint chooser, the abort question, and the pending job
// question of the dashboard's send-to-machine.

#include "widgets/machine/machine_screen_rules.hpp"

#include <QDialog>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;

namespace carvolane::app::inputs {
class AdaptiveDropdown;
}
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app::machine_screen {

// Every start passes here: the controller state, the travel check, for a
// restart the place it resumes from, and five manual checks.
class PreflightDialog : public QDialog {
  Q_OBJECT
 public:
  PreflightDialog(machine::MachineController& controller, std::optional<RestartCheckpoint> restart,
                  QWidget* parent = nullptr);

  bool startEnabled() const;
  // Ticks or clears a checklist box (0..4) or the travel acknowledgement.
  void setCheck(int index, bool on);
  void setAcknowledged(bool on);
  bool travelDelivered() const { return travel_.has_value(); }
  // The travel check found the job beyond the travel and the user ticked that
  // they checked it: the start goes past the controller's own travel refusal.
  bool travelConfirmed() const { return acknowledged_ && travel_ && travel_->status == BoundsCheckStatus::exceeds; }

 private:
  QCoro::Task<> runTravelCheck();
  void redraw();

  machine::MachineController& controller_;
  std::optional<RestartCheckpoint> restart_;
  std::array<bool, 5> checks_{};
  bool acknowledged_ = false;
  std::optional<BoundsCheckResult> travel_;  // delivered results only
  std::optional<QString> travelError_;

  QLabel* stateLine_ = nullptr;
  QLabel* travelLine_ = nullptr;
  QWidget* exceeds_ = nullptr;
  QVBoxLayout* violations_ = nullptr;
  QCheckBox* acknowledge_ = nullptr;
  std::array<QCheckBox*, 5> boxes_{};
  QPushButton* start_ = nullptr;
};

class RestartCheckpointDialog : public QDialog {
  Q_OBJECT
 public:
  RestartCheckpointDialog(std::vector<RestartCheckpoint> checkpoints, std::optional<std::size_t> initial,
                          QWidget* parent = nullptr);
  const RestartCheckpoint& selected() const { return checkpoints_[selected_]; }
  void select(std::size_t index);

 private:
  void redraw();
  std::vector<RestartCheckpoint> checkpoints_;
  std::size_t selected_ = 0;
  inputs::AdaptiveDropdown* choice_ = nullptr;
  QPlainTextEdit* preamble_ = nullptr;
};

// "Abort this job?": accepted means "ABORT AND RESET".
class AbortDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AbortDialog(QWidget* parent = nullptr);
};

enum class PendingJobChoice { currentJob, newJob };

class PendingJobDialog : public QDialog {
  Q_OBJECT
 public:
  PendingJobDialog(const machine::MachineController& controller, QWidget* parent = nullptr);
  std::optional<PendingJobChoice> choice() const { return choice_; }
  const PendingJobView& view() const { return view_; }

 private:
  PendingJobView view_;
  std::optional<PendingJobChoice> choice_;
};

PendingJobInputs pendingJobInputs(const machine::MachineController& controller);

// Opens the pending job question over `from` (window-modal; a click outside
// does not close it) and completes with the answer, or none for "CANCEL".
// The caller acts on the answer: on currentJob it resumes when `canResume`
// holds and opens "/machine"; on newJob it aborts a running or held job
// (holdForAbort, then confirmAbort) and loads the new program.
QCoro::Task<std::optional<PendingJobChoice>> showPendingJobDialog(QWidget* from,
                                                                  machine::MachineController& controller);

}  // namespace carvolane::app::machine_screen
