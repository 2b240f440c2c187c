#pragma once

// The dashboard's modal activity cards: the loading card of an import or a
// generation (title, steps, progress, and a cancel for generations) and the
// error card (a message, and the correction form when a preflight failure
// can be fixed). Both follow the activity controller; the page under them is
// shown blurred from one still taken as a card opens.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "controllers/activity_controller.hpp"
#include "services/generation_correction.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace carvolane::app {

// Filled share of the progress bar: (index + the share of the current step
// done) / count, 0 without steps.
double loadingFraction(int stepIndex, int stepCount, double withinStep = 0.0);
enum class LoadingStepState { done, current, waiting };
LoadingStepState loadingStepState(int step, int stepIndex);

enum class ActivityErrorKind { preflight, error };
// Preflight only when the correction has an issue with a remedy.
ActivityErrorKind activityErrorKind(const std::shared_ptr<const GenerationCorrection>& correction);

// The correction form inside the error card. `apply` gets the accepted
// values; `cancel` closes the card. Empty: the shared GenerationCorrectionForm.
using CorrectionFormFactory = std::function<QWidget*(std::shared_ptr<const GenerationCorrection> correction,
                                                     std::function<void(std::vector<CorrectionValue>)> apply,
                                                     std::function<void()> cancel, QWidget* parent)>;

// A full-cover layer that draws a blurred, dimmed still of its parent.
class DimmedBackdrop : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kBlurSigma = 8.0;
  explicit DimmedBackdrop(QWidget* parent);
  // Takes the still (without this layer) and covers the parent.
  void cover();

 protected:
  void paintEvent(QPaintEvent* event) override;
  QImage still_;
};

class LoadingOverlay : public DimmedBackdrop {
  Q_OBJECT
 public:
  LoadingOverlay(DashboardActivityController& activity, std::function<void()> cancelGeneration, QWidget* parent);
  QWidget* card() const { return card_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The step rows' labels, in order.
  std::vector<QLabel*> stepLabels() const { return stepLabels_; }
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPointer<DashboardActivityController> activity_;
  QWidget* card_;
  QLabel* icon_;
  QLabel* title_;
  QProgressBar* progress_;
  QVBoxLayout* steps_;
  std::vector<QLabel*> stepLabels_;
  QPushButton* cancel_;
};

class ErrorOverlay : public DimmedBackdrop {
  Q_OBJECT
 public:
  static constexpr int kMaxCardWidth = 520;
  ErrorOverlay(DashboardActivityController& activity, CorrectionFormFactory makeForm,
               std::function<void(std::shared_ptr<const GenerationCorrection>, std::vector<CorrectionValue>)> apply,
               QWidget* parent);
  QWidget* card() const { return card_; }
  QLabel* title() const { return title_; }
  QLabel* message() const { return message_; }
  QToolButton* dismissButton() const { return dismiss_; }
  QPushButton* okButton() const { return ok_; }
  QWidget* form() const { return form_; }
  // What Return presses: OK, or the correction form's own default button.
  QPushButton* defaultButton() const;
  void refresh();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeCard();
  void focusDefault();
  QPointer<DashboardActivityController> activity_;
  CorrectionFormFactory makeForm_;
  std::function<void(std::shared_ptr<const GenerationCorrection>, std::vector<CorrectionValue>)> apply_;
  QWidget* card_;
  QLabel* icon_;
  QLabel* title_;
  QToolButton* dismiss_;
  QLabel* message_;
  QVBoxLayout* body_;
  QWidget* bodyContent_ = nullptr;
  QWidget* form_ = nullptr;
  const GenerationCorrection* formFor_ = nullptr;
  QPushButton* ok_;
  QPointer<QWidget> returnFocus_;
};

// Both cards over the dashboard: the loading card while an import or a
// generation runs, the error card above it while an error is set.
class DashboardActivityOverlays : public QObject {
  Q_OBJECT
 public:
  DashboardActivityOverlays(
      DashboardActivityController& activity, std::function<void()> cancelGeneration, CorrectionFormFactory makeForm,
      std::function<void(std::shared_ptr<const GenerationCorrection>, std::vector<CorrectionValue>)> apply,
      QWidget* host);
  bool busy() const { return busy_; }
  bool failed() const { return failed_; }
  LoadingOverlay* loading() const { return loading_; }
  ErrorOverlay* error() const { return error_; }
  // Keeps both layers over the host after a resize.
  void cover();

 private:
  void refresh();
  QPointer<DashboardActivityController> activity_;
  QWidget* host_;
  LoadingOverlay* loading_;
  ErrorOverlay* error_;
  bool busy_ = false;
  bool failed_ = false;
};

}  // namespace carvolane::app
