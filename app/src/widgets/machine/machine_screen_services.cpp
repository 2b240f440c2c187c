/*
 * Builds the desktop versions of the screen's services. withDefaults leaves a service the caller
 * has set untouched and fills three of the empty ones. The two that reach the dashboard hold it
 * weakly, so storing them doesn't prolong its life.
 */
#include "widgets/machine/machine_screen_services.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "ground/utils/gcode_file_names.hpp"
#include "services/gcode_import.hpp"
#include "widgets/file_dialog_choice.hpp"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace carvolane::app::machine_screen {

QCoro::Task<std::optional<QString>> chooseGcodeFileWithDialog(QWidget* over) {
  // A child of `over`, so it can be destroyed while the coroutine waits; the QPointer then reads
  // null rather than dangling.
  QPointer<QFileDialog> dialog = new QFileDialog(over, QStringLiteral("Open G-code"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QStringLiteral("G-code (%1)").arg(gcodeFilePatterns()));
  co_return co_await chooseFileWith(dialog);
}

namespace {

// A free coroutine, so that its frame holds its own copies and not the
// captures of a lambda that may be gone before it ends.
QCoro::Task<bool> importThrough(std::weak_ptr<DashboardCoordinator> weak, ImportedGcode file) {
  // This strong reference lives in the coroutine frame, keeping the coordinator alive until the
  // awaited import ends.
  std::shared_ptr<DashboardCoordinator> held = weak.lock();
  if (!held) co_return false;
  auto task = held->importGcode(std::move(file));
  const bool opened = co_await std::move(task);
  co_return bool(opened);
}

}  // namespace

MachineScreenServices withDefaults(MachineScreenServices services, std::shared_ptr<DashboardCoordinator> coordinator) {
  if (!services.chooseGcodeFile) services.chooseGcodeFile = chooseGcodeFileWithDialog;
  // Without a coordinator an unset importGcode stays empty, and calling an empty std::function
  // throws.
  if (!services.importGcode && coordinator) {
    std::weak_ptr<DashboardCoordinator> weak = coordinator;
    services.importGcode = [weak](ImportedGcode file) { return importThrough(weak, std::move(file)); };
  }
  if (!services.previewLimit && coordinator) {
    std::weak_ptr<DashboardCoordinator> weak = coordinator;
    // None has three causes: the coordinator is gone, no program is held, or programStopText
    // reports no stop.
    services.previewLimit = [weak]() -> std::optional<QString> {
      const std::shared_ptr<DashboardCoordinator> held = weak.lock();
      if (!held) return std::nullopt;
      const std::optional<ImportedProgram>& program = held->document().importedProgram();
      if (!program) return std::nullopt;
      const std::optional<std::string> stop = programStopText(*program);
      return stop ? std::optional<QString>(QString::fromStdString(*stop)) : std::nullopt;
    };
  }
  return services;
}

}  // namespace carvolane::app::machine_screen
