#pragma once

// What the dashboard does on the user's behalf, apart from drawing: open a
// design or program file and hand it to the coordinator, name exported
// programs, and send the current program to the machine. Every outside
// facility (file chooser, file reading, DXF inspection and its dialog,
// program validation, the machine, notices, navigation) comes in through
// DashboardServices, so tests answer each one. Every wait is followed by a
// check that the dashboard still exists.

#include "types/design.hpp"
#include "types/program.hpp"

#include "domain/machine/machine_result.hpp"
#include "domain/models/dxf_import_options.hpp"
#include "domain/models/notice_kind.hpp"
#include "ground/utils/regular_file.hpp"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "ground/bindings/engine_result.hpp"

class QWidget;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app {

class DashboardCoordinator;
class EngineCamBackend;

enum class ImportRoute { dxf, gcode, svg };
// ".dxf" in any case is a drawing; nc, gcode, tap, cnc after the last dot a
// program; everything else SVG ("part.dxf.svg" is SVG).
ImportRoute importRouteFor(const QString& fileName);

// The default name of the exported program: the design's base name without
// its last extension (folders dropped: a stored name never steers the save
// dialog elsewhere), "_" and the active relief operation's name in lower case
// with spaces as "_", then ".nc". No design name gives "toolpath.nc".
QString exportFileName(const std::optional<std::string>& designFileName,
                       const std::optional<std::string>& activeOperationName);

// The bytes as text when they are well-formed UTF-8; otherwise the sentence
// naming the first bad byte.
Result<std::string> decodeStrictUtf8(const QByteArray& bytes);

// Reads a whole file on a worker, refusing one over `maxBytes` first.
QCoro::Task<Result<QByteArray>> readFileOnWorker(QString path, qint64 maxBytes = kMaxOpenedFileBytes);
// Checks UTF-8 on a worker, so a large program does not stall the screen.
QCoro::Task<Result<std::string>> decodeStrictUtf8OnWorker(QByteArray bytes);

enum class PendingJobChoice { currentJob, newJob };

// The machine controller as the dashboard's send uses it.
class MachineJobs {
 public:
  virtual ~MachineJobs() = default;
  virtual bool hasUnfinishedJob() const = 0;
  virtual bool canResume() const = 0;
  virtual bool isRunningOrHolding() const = 0;
  // Each is refused with the reason when the controller could not be told.
  virtual QCoro::Task<machine::MachineStatus> resume() = 0;
  virtual QCoro::Task<machine::MachineStatus> holdForAbort() = 0;
  virtual QCoro::Task<machine::MachineStatus> confirmAbort() = 0;
  // Started, not awaited: the machine screen shows the validation.
  virtual void startGeneratedJob(QString text, QString name) = 0;
  // previewLimit: where the dashboard's preview stopped reading the program.
  virtual void startImportedJob(QByteArray bytes, QString name, std::optional<QString> previewLimit) = 0;
  // The controller behind these jobs, for the question about a pending job.
  virtual machine::MachineController& controller() = 0;
};

struct DashboardServices {
  // The chosen file's path; none when the user chose nothing.
  std::function<QCoro::Task<Result<std::optional<QString>>>(QWidget* parent)> chooseFile;
  std::function<QCoro::Task<Result<QByteArray>>(QString path)> readFile;
  std::function<QCoro::Task<Result<std::string>>(QByteArray bytes)> decodeText;
  std::function<QCoro::Task<EngineResult<DxfInfo>>(QByteArray bytes)> inspectDxf;
  std::function<QCoro::Task<std::optional<DxfImportOptions>>(QWidget* parent, DxfInfo info)> showDxfImportDialog;
  std::function<QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>>(ImportedProgram, ProgramSetup)>
      validateImported;
  std::function<QCoro::Task<std::optional<PendingJobChoice>>(QWidget* parent, MachineJobs& machine)>
      showPendingJobDialog;
  // The machine, made on this first lookup; nullptr when there is none.
  std::function<MachineJobs*()> machine;
  std::function<void(const QString& location)> navigate;
  std::function<void(const QString& text, NoticeKind kind)> notice;
  // What the user has not been told yet of design states kept aside because
  // their stored text did not read; none when there is nothing new.
  std::function<std::optional<QString>()> takeStoredStateNotice;
};

// The real facilities: a QFileDialog, worker reads, the engine's DXF
// inspection and validation. The DXF layer and pending job dialogs belong to
// the screens that own them (addBuiltInScreens); without them an import or
// send that needs one stops there. The engine calls run on `engine`'s workers.
DashboardServices defaultDashboardServices(std::shared_ptr<const EngineCamBackend> engine);

class DashboardActions : public QObject {
  Q_OBJECT
 public:
  DashboardActions(std::shared_ptr<DashboardCoordinator> coordinator, DashboardServices services,
                   QWidget* dialogParent = nullptr, QObject* parent = nullptr);

  // The file import of the dashboard, the command scope and the sidebar.
  QCoro::Task<> pickFile();
  // The G-code console's send.
  QCoro::Task<> sendToMachine();
  QString currentExportFileName() const;

  DashboardServices& services() { return services_; }

 private:
  QCoro::Task<> importChosen(QString path);
  void showError(const QString& text);

  std::shared_ptr<DashboardCoordinator> coordinator_;
  DashboardServices services_;
  QWidget* dialogParent_;
};

}  // namespace carvolane::app
