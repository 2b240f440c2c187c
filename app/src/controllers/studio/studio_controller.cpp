#include "controllers/studio/studio_controller.hpp"

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "domain/studio/studio_workspace.hpp"

namespace carvolane::app {

StudioController::StudioController(StoreFactory store, QObject* parent, StoreFactory workspaceStore)
    : BatchedChangeNotifier(parent), cache_(std::move(store), std::move(workspaceStore)) {}

StudioController::~StudioController() { *alive_ = false; }

StudioController::Marks StudioController::restoreSheets() {
  const Marks marks{++restoreGeneration_, workspaceGeneration_, textGeneration_, sketchGeneration_};
  auto text = cache_.loadTextState();
  noteStorageProblem(text.problem);
  // A state held back from a damaged store is newer than anything in it.
  if (text.state && !textHeld_ && !isDisposed() && marks.restore == restoreGeneration_ &&
      marks.text == textGeneration_) {
    textState_ = std::move(*text.state);
  }
  auto sketch = cache_.loadSketchState();
  noteStorageProblem(sketch.problem);
  if (sketch.state && !sketchHeld_ && !isDisposed() && marks.restore == restoreGeneration_ &&
      marks.sketch == sketchGeneration_) {
    sketchState_ = std::move(*sketch.state);
  }
  return marks;
}

void StudioController::noteStorageProblem(const std::string& problem) {
  // Told once: the same damage read again (the studio opening, a second
  // sheet) is not news.
  if (problem.empty() || std::ranges::find(told_, problem) != told_.end() ||
      std::ranges::find(untold_, problem) != untold_.end()) {
    return;
  }
  untold_.push_back(problem);
}

std::optional<std::string> StudioController::takeStorageNotice() {
  if (untold_.empty()) return std::nullopt;
  std::string notice;
  for (const std::string& problem : untold_) {
    if (!notice.empty()) notice += "\n";
    notice += problem;
    if (!problem.empty() && problem.back() != '.') notice += '.';
  }
  told_.insert(told_.end(), untold_.begin(), untold_.end());
  untold_.clear();
  // The user knows where the damaged store is kept: what was held goes out.
  if (std::exchange(textHeld_, false)) cache_.saveTextState(textState_);
  if (std::exchange(sketchHeld_, false)) cache_.saveSketchState(sketchState_);
  if (auto held = std::exchange(workspaceHeld_, nullptr)) {
    QCoro::connect(queueSave(std::move(held)), this, [](const Status&) {});
  }
  return notice;
}

void StudioController::takeStoredWorkspace(const Marks& marks, StudioCacheService::StoredWorkspace stored) {
  // A held workspace whose save failed or has not landed yet is newer than
  // anything stored: the stored text must not replace it.
  const bool current =
      marks.restore == restoreGeneration_ && marks.workspace == workspaceGeneration_ && !workspaceUnsaved();
  if (!current) return;
  persistenceError_ = stored.problem.empty() ? std::string() : "Could not restore drafts: " + stored.problem;
  noteStorageProblem(persistenceError_);
  if (!stored.stored) {
    workspace_.reset();
    workspaceValue_.reset();
  } else if (stored.text) {
    // The drafts that read are restored; a workspace whose frame does not
    // read leaves the held one as it was.
    workspace_ = std::make_shared<const std::string>(std::move(*stored.text));
    workspaceValue_.reset();
  }
}

void StudioController::restoreStudioCache() {
  const Marks marks = restoreSheets();
  if (isDisposed()) return;
  takeStoredWorkspace(marks, cache_.loadWorkspace());
  notifyListeners();
}

QCoro::Task<std::shared_ptr<const std::string>> StudioController::restoreWorkspace() {
  const Marks marks = restoreSheets();
  if (isDisposed()) co_return std::shared_ptr<const std::string>(workspace_);
  const std::shared_ptr<bool> alive = alive_;
  QCoro::Task<StudioCacheService::StoredWorkspace> loading = cache_.loadWorkspaceAfterSaves();
  StudioCacheService::StoredWorkspace stored = co_await loading;
  if (!*alive) co_return std::shared_ptr<const std::string>();
  if (isDisposed()) co_return std::shared_ptr<const std::string>(workspace_);
  takeStoredWorkspace(marks, std::move(stored));
  notifyListeners();
  co_return std::shared_ptr<const std::string>(workspace_);
}

QCoro::Task<Status> StudioController::queueSave(std::shared_ptr<const std::string> text) {
  ++workspaceGeneration_;
  if (!untold_.empty()) {
    // Held, not lost: written as soon as the user has been told.
    workspaceHeld_ = std::move(text);
    workspaceUnsaved_ = true;
    co_return ok_status();
  }
  ++savesInFlight_;
  const std::shared_ptr<bool> alive = alive_;
  QCoro::Task<Status> writing = cache_.saveWorkspace(std::move(text));
  Status written = co_await writing;
  if (*alive) {
    --savesInFlight_;
    // Saves end in the order they were queued, so the last one to end says
    // whether the held workspace is the stored one.
    workspaceUnsaved_ = !written.ok();
  }
  co_return written;
}

QCoro::Task<Status> StudioController::saveWorkspace(std::string workspaceJson) {
  auto text = std::make_shared<const std::string>(std::move(workspaceJson));
  workspace_ = text;
  workspaceValue_.reset();
  return queueSave(std::move(text));
}

QCoro::Task<Status> StudioController::saveWorkspace(const StudioWorkspace& workspace) {
  auto text = std::make_shared<const std::string>(workspace.text());
  workspace_ = text;
  workspaceValue_ = std::make_shared<const StudioWorkspace>(workspace);
  return queueSave(std::move(text));
}

void StudioController::updateTextStudioState(TextStudioState state, bool notify) {
  ++textGeneration_;
  textState_ = std::move(state);
  if (!untold_.empty()) textHeld_ = true;
  else cache_.saveTextState(textState_);
  if (notify) notifyListeners();
}

void StudioController::updateSketchStudioState(SketchStudioState state, bool notify) {
  ++sketchGeneration_;
  sketchState_ = std::move(state);
  if (!untold_.empty()) sketchHeld_ = true;
  else cache_.saveSketchState(sketchState_);
  if (notify) notifyListeners();
}

}  // namespace carvolane::app
