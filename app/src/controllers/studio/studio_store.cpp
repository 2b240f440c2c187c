#include "controllers/studio/studio_store.hpp"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "controllers/studio/studio_controller.hpp"

namespace carvolane::app {

ControllerStudioStore::ControllerStudioStore(StudioController& controller) : controller_(controller) {}

QCoro::Task<StudioStoreLoad> ControllerStudioStore::load() {
  StudioStoreLoad out;
  // A load still waiting when the application closes finds it gone.
  QPointer<StudioController> controller(&controller_);
  QCoro::Task<std::shared_ptr<const std::string>> restoring = controller->restoreWorkspace();
  const std::shared_ptr<const std::string> text = co_await restoring;
  if (!controller) co_return out;
  // Whatever did not read and has not been told yet is told by the studio.
  out.problem = controller->takeStorageNotice().value_or(std::string());
  if (!text) co_return out;
  if (const auto& held = controller->workspaceValue()) {
    out.workspace = *held;
    co_return out;
  }
  // Tens of megabytes with a height map: read off the user-interface thread.
  QFuture<Result<StudioWorkspace::Read>> reading =
      QtConcurrent::run([text] { return StudioWorkspace::fromText(*text); });
  Result<StudioWorkspace::Read> read = co_await reading;
  if (read) {
    out.workspace = read->workspace;
  } else if (out.problem.empty() && controller->persistenceError().empty()) {
    out.problem = "Could not restore drafts: " + read.error();
  }
  co_return out;
}

QCoro::Task<Status> ControllerStudioStore::save(StudioWorkspace workspace) {
  QCoro::Task<Status> saving = controller_.saveWorkspace(workspace);
  Status saved = co_await saving;
  co_return saved;
}

}  // namespace carvolane::app
