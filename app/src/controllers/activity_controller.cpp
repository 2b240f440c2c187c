/*
 * Holds what the dashboard shows while work runs or after it fails, and drives the guided first
 * run as a one-way sequence of steps. The activity half changes its fields first and then calls
 * notifyListeners, so a batch can hold the announcement back. The guide half ignores a progress
 * event that does not match its current step, and it asks its factory for a store each time it
 * reads or writes the completed flag.
 */
#include "controllers/activity_controller.hpp"

#include <algorithm>
#include <array>

#include "services/business/preferences_store.hpp"

namespace carvolane::app {

// ---- DashboardActivityController ----

DashboardActivityController::DashboardActivityController(QObject* parent) : BatchedChangeNotifier(parent) {}

void DashboardActivityController::startLoading(std::vector<std::string> steps, std::string title, bool isGenerating,
                                               bool isImporting) {
  loadingTitle_ = std::move(title);
  loadingSteps_ = std::move(steps);
  stepIndex_ = 0;
  stepPercent_.reset();
  isGenerating_ = isGenerating;
  isImporting_ = isImporting;
  notifyListeners();
}

void DashboardActivityController::setStepIndex(int index) {
  if (index == stepIndex_) return;
  stepIndex_ = index;
  stepPercent_.reset();
  notifyListeners();
}

void DashboardActivityController::setStepProgress(std::uint64_t done, std::uint64_t total) {
  // The zero test keeps the division below defined, and a report that arrives after clearLoading
  // must not bring a percentage back.
  if (total == 0 || !isLoadingVisible()) return;
  // Rounded down, so 100 % appears only once all the work is done.
  const int percent = static_cast<int>(std::min(done, total) * 100 / total);
  // done is capped at total, so 130 of 120 gives 100. Reports of 421 and 425 out of 1000 both give
  // 42, and the second notifies nobody.
  if (stepPercent_ == percent) return;
  stepPercent_ = percent;
  notifyListeners();
}

std::string DashboardActivityController::stepText(int index) const {
  // An index outside the list gives empty text. A generation has five steps, 0 to 4, and finishes
  // on index 5, where no step carries the percentage any more.
  if (index < 0 || index >= static_cast<int>(loadingSteps_.size())) return {};
  std::string text = loadingSteps_[static_cast<std::size_t>(index)];
  if (index == stepIndex_ && stepPercent_) {
    const std::string figure = std::to_string(*stepPercent_);
    text.append(" ").append(figure).append(" %");
  }
  return text;
}

void DashboardActivityController::clearLoading() {
  if (!isLoadingVisible()) return;
  isGenerating_ = false;
  isImporting_ = false;
  loadingSteps_.clear();
  stepIndex_ = 0;
  stepPercent_.reset();
  loadingTitle_.clear();
  notifyListeners();
}

void DashboardActivityController::setError(std::string message, CorrectionPtr correction) {
  if (errorMessage_ == message && correction_ == correction) return;
  errorMessage_ = std::move(message);
  correction_ = std::move(correction);
  notifyListeners();
}

void DashboardActivityController::clearError() {
  if (!errorMessage_) return;
  errorMessage_.reset();
  correction_.reset();
  notifyListeners();
}

// ---- FirstRunGuideController ----

std::string firstRunGuideStepText(FirstRunGuideStep step) {
  // Indexed by the enumerator's value, so order and count must match FirstRunGuideStep: render has
  // the value 3 and gives "FirstRunGuideStep.render".
  static constexpr std::array<const char*, 7> names = {"hidden",   "generate",      "inspect3d", "render",
                                                       "playback", "sendToMachine", "done"};
  return std::string("FirstRunGuideStep.") + names[static_cast<std::size_t>(step)];
}

// An empty factory is replaced by openPreferencesStore, so store_ can be called later without a
// test.
FirstRunGuideController::FirstRunGuideController(StoreFactory store, QObject* parent)
    : QObject(parent), store_(store ? std::move(store) : StoreFactory(&openPreferencesStore)) {}

bool FirstRunGuideController::isVisible() const {
  return step_ != FirstRunGuideStep::hidden && step_ != FirstRunGuideStep::done;
}

void FirstRunGuideController::setStep(FirstRunGuideStep step) {
  if (step == step_) return;
  step_ = step;
  emit changed();
}

void FirstRunGuideController::startForSample() {
  if (started_ || step_ != FirstRunGuideStep::hidden) return;
  // Set before the store is read, so the completed flag is looked up once per run and a later
  // sample does not ask again.
  started_ = true;
  const auto store = store_();
  if (store->value(kFirstRunGuideCompletedKey, false).toBool()) return;
  setStep(FirstRunGuideStep::generate);
}

void FirstRunGuideController::advance(FirstRunGuideStep from, FirstRunGuideStep to) {
  if (step_ == from) setStep(to);
}

void FirstRunGuideController::generated() { advance(FirstRunGuideStep::generate, FirstRunGuideStep::inspect3d); }
void FirstRunGuideController::selected3d() { advance(FirstRunGuideStep::inspect3d, FirstRunGuideStep::render); }
void FirstRunGuideController::selectedRender() { advance(FirstRunGuideStep::render, FirstRunGuideStep::playback); }
void FirstRunGuideController::usedPlayback() { advance(FirstRunGuideStep::playback, FirstRunGuideStep::sendToMachine); }

void FirstRunGuideController::sentToMachine() {
  if (step_ == FirstRunGuideStep::sendToMachine) finish();
}

void FirstRunGuideController::dismiss() { finish(); }

void FirstRunGuideController::finish() {
  // A guide that is hidden or already done writes nothing, so the flag is stored only for a guide
  // that was on show.
  if (!isVisible()) return;
  setStep(FirstRunGuideStep::done);
  const auto store = store_();
  store->setValue(kFirstRunGuideCompletedKey, true);
}

}  // namespace carvolane::app
