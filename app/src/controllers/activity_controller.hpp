#pragma once

// What the dashboard's activity overlays show (the loading steps of a
// generation or import, the error banner with an optional correction form),
// and the guided first run over the sample design. Its links open through
// services/link_launcher.hpp.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSettings>

#include "common/result.hpp"
#include "controllers/batched_change_notifier.hpp"
#include "services/link_launcher.hpp"

class QUrl;

namespace carvolane::app {

struct GenerationCorrection;

class DashboardActivityController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  using CorrectionPtr = std::shared_ptr<const GenerationCorrection>;

  explicit DashboardActivityController(QObject* parent = nullptr);

  // Always notifies.
  void startLoading(std::vector<std::string> steps, std::string title, bool isGenerating = false,
                    bool isImporting = false);
  void setStepIndex(int index);
  // How far the current step's engine work got, shown as a whole percentage
  // next to the step; a new step starts without one. Notifies when the
  // shown percentage changes.
  void setStepProgress(std::uint64_t done, std::uint64_t total);
  void clearLoading();
  // Notifies when the text differs or the correction is another object.
  void setError(std::string message, CorrectionPtr correction = nullptr);
  void clearError();

  bool isGenerating() const { return isGenerating_; }
  bool isImporting() const { return isImporting_; }
  const std::vector<std::string>& loadingSteps() const { return loadingSteps_; }
  int stepIndex() const { return stepIndex_; }
  const std::optional<int>& stepPercent() const { return stepPercent_; }
  // The current step's text with its percentage ("Preparing simulation
  // session... 42 %"); a step's text alone when it has none.
  std::string stepText(int index) const;
  const std::string& loadingTitle() const { return loadingTitle_; }
  bool isLoadingVisible() const { return isGenerating_ || isImporting_ || !loadingSteps_.empty(); }
  const CorrectionPtr& correction() const { return correction_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

 private:
  bool isGenerating_ = false;
  bool isImporting_ = false;
  std::vector<std::string> loadingSteps_;
  int stepIndex_ = 0;
  std::optional<int> stepPercent_;
  std::string loadingTitle_;
  CorrectionPtr correction_;
  std::optional<std::string> errorMessage_;
};

enum class FirstRunGuideStep { hidden, generate, inspect3d, render, playback, sendToMachine, done };
std::string firstRunGuideStepText(FirstRunGuideStep step);

inline const QString kFirstRunGuideCompletedKey = QStringLiteral("first_run_sample_guide_completed_v1");

class FirstRunGuideController : public QObject {
  Q_OBJECT

 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  // The default store is the application's preferences.
  explicit FirstRunGuideController(StoreFactory store = {}, QObject* parent = nullptr);

  // Once per run: shows the guide unless an earlier run finished it.
  void startForSample();
  void generated();
  void selected3d();
  void selectedRender();
  void usedPlayback();
  void sentToMachine();
  void dismiss();

  FirstRunGuideStep step() const { return step_; }
  bool started() const { return started_; }
  bool isVisible() const;

 signals:
  void changed();

 private:
  void advance(FirstRunGuideStep from, FirstRunGuideStep to);
  void finish();
  void setStep(FirstRunGuideStep step);

  StoreFactory store_;
  FirstRunGuideStep step_ = FirstRunGuideStep::hidden;
  bool started_ = false;
};

}  // namespace carvolane::app
