/*
 * Takes a design or program from a picked file to the coordinator, and takes the current program
 * from the coordinator to the machine. An import picks a path, reads its bytes on a worker,
 * chooses a route by file name, and then either inspects the bytes as a drawing or decodes them as
 * UTF-8 text for the program and SVG routes. A send copies the program text first, checks it,
 * settles any unfinished job and only then starts a new one. Both run as coroutines, so after a
 * wait they test a guard before using the object again, and many refusals end the run without a
 * message.
 */
#include "views/dashboard_actions.hpp"

#include "common/number_text.hpp"
#include "common/unicode.hpp"
#include "ground/utils/regular_file.hpp"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "controllers/dashboard_coordinator.hpp"
#include "domain/models/imported_gcode.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/utils/gcode_file_names.hpp"
#include "services/gcode_import.hpp"
#include "services/last_used_folder.hpp"

namespace carvolane::app {

// ---- Plain rules ----

ImportRoute importRouteFor(const QString& fileName) {
  // The name alone decides the route, never the content: "Part.DXF" goes to dxf, and a name with
  // no known ending, such as "notes.txt", falls through to svg.
  const QString lower = fileName.toLower();
  if (lower.endsWith(QStringLiteral(".dxf"))) return ImportRoute::dxf;
  return isGcodeFileName(fileName) ? ImportRoute::gcode : ImportRoute::svg;
}

// For example, "C:\jobs\Sign.v2.svg" with the operation "Rough Pass" loses its folders, then
// ".svg", and gains "_rough_pass", giving "Sign.v2_rough_pass.nc".
QString exportFileName(const std::optional<std::string>& designFileName,
                       const std::optional<std::string>& activeOperationName) {
  QString name = designFileName ? QString::fromStdString(*designFileName) : QStringLiteral("toolpath.svg");
  // Only the base name: a project can carry a name with folders in it.
  const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // Both separators count, because a stored name may come from another platform. With neither
  // present the larger index is -1 and the name stays whole.
  if (slash >= 0) name = name.mid(slash + 1);
  static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]+$"));
  name.remove(lastExtension);
  // A name that is all extension, such as ".svg", has nothing left after the removal and would
  // otherwise export as a bare ".nc".
  if (name.isEmpty()) name = QStringLiteral("toolpath");
  if (activeOperationName) {
    // Only the operation's part is put in lower case; the design's part keeps the case it came
    // with.
    QString operation = QString::fromStdString(*activeOperationName).toLower();
    operation.replace(QLatin1Char(' '), QLatin1Char('_'));
    name += QLatin1Char('_') + operation;
  }
  return name + QStringLiteral(".nc");
}

namespace {

// A binary file under a text name ("photo.svg") said for what it is.
QString binaryKindOf(const QByteArray& bytes) {
  struct Signature {
    QByteArray magic;
    const char* kind;
  };
  const Signature signatures[] = {
      {QByteArray("\x89PNG\r\n\x1a\n", 8), "a PNG image"},
      {QByteArray("\xFF\xD8\xFF", 3), "a JPEG image"},
      {QByteArray("GIF8"), "a GIF image"},
      {QByteArray("%PDF-"), "a PDF document"},
      {QByteArray("PK\x03\x04", 4), "a ZIP archive"},
  };
  // Compares leading bytes only, and an empty answer means no known kind. The caller then leaves
  // the extra sentence out.
  for (const Signature& s : signatures) {
    if (bytes.startsWith(s.magic)) return QString::fromLatin1(s.kind);
  }
  return {};
}

}  // namespace

// Walks the bytes once and stops at the first malformed sequence. Empty input succeeds as empty
// text, and ASCII control bytes pass, NUL included, since the length comes from the array and not
// from a terminator.
Result<std::string> decodeStrictUtf8(const QByteArray& bytes) {
  const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One-byte characters skip the full decoder, which keeps the scan short for programs that are
    // nearly all ASCII.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t scalar = 0;
    const std::size_t length = unicode::scalar_at(text, pos, scalar);
    if (length == 0) {
      std::string message = "The file is not UTF-8 text: the bytes at offset " +
                            text::fixed(static_cast<double>(pos), 0) + " are not a valid character.";
      // The kind is looked up only after a bad sequence is found. A PNG fails on its first byte,
      // 0x89, so the message names offset 0 and ends with "It is a PNG image."
      if (const QString kind = binaryKindOf(bytes); !kind.isEmpty()) message += " It is " + kind.toStdString() + ".";
      return fail(message);
    }
    pos += length;
  }
  return std::string(text);
}

// The path is taken by value because the coroutine can outlive the caller's string; the worker
// gets a copy of its own as well.
QCoro::Task<Result<QByteArray>> readFileOnWorker(QString path, qint64 maxBytes) {
  QFuture<Result<QByteArray>> reading = QtConcurrent::run([path, maxBytes] { return readOpenedFile(path, maxBytes); });
  Result<QByteArray> read = co_await reading;
  co_return read;
}

QCoro::Task<Result<std::string>> decodeStrictUtf8OnWorker(QByteArray bytes) {
  // The text is moved out, not copied out of the future: the future's own
  // copy of a file near the size limit would stay until the import is over.
  auto out = std::make_shared<std::optional<Result<std::string>>>();
  // The worker shares ownership of the result slot, so it still has somewhere valid to write if
  // the waiting coroutine is destroyed first. Standard exceptions, such as running out of memory
  // on a large file, become an ordinary failure here.
  QFuture<void> decoding = QtConcurrent::run([bytes = std::move(bytes), out] {
    try {
      out->emplace(decodeStrictUtf8(bytes));
    } catch (const std::exception& e) {
      out->emplace(fail(std::string("The file could not be read as text: ") + e.what()));
    }
  });
  co_await decoding;
  // An empty slot means the worker ended without storing either text or an error; dereferencing it
  // below would be undefined.
  if (!out->has_value()) co_return fail(std::string("The file could not be read as text."));
  co_return std::move(**out);
}

namespace {

// The dialog runs its own event loop and returns before this function goes on, so nothing is
// awaited here. It is a coroutine to fit the chooseFile signature.
QCoro::Task<Result<std::optional<QString>>> chooseWithDialog(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(
      parent, QStringLiteral("Open a design or G-code program"), lastUsedFolder(QStringLiteral("import")),
      QStringLiteral("Designs and programs (*.svg *.dxf *.SVG *.DXF %1)").arg(gcodeFilePatterns()));
  // Cancelling is a success that holds no path, which lets pickFile end quietly instead of showing
  // an error. The remembered folder is left as it was.
  if (path.isEmpty()) co_return Result<std::optional<QString>>(std::optional<QString>{});
  rememberUsedFolder(QStringLiteral("import"), path);
  co_return Result<std::optional<QString>>(std::optional<QString>(path));
}

Bytes toBytes(const QByteArray& bytes) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
}

}  // namespace

// Fills only what needs no screen. The members left empty are tested before they are called,
// whereas importChosen calls readFile and decodeText untested, so a replacement set must supply
// both. The engine must not be null; the lambdas share ownership of it.
DashboardServices defaultDashboardServices(std::shared_ptr<const EngineCamBackend> engine) {
  DashboardServices services;
  services.chooseFile = chooseWithDialog;
  // The lambda supplies the default size limit, which a plain function pointer to readFileOnWorker
  // would not carry.
  services.readFile = [](QString path) { return readFileOnWorker(std::move(path)); };
  services.decodeText = decodeStrictUtf8OnWorker;
  services.inspectDxf = [engine](QByteArray bytes) { return engine->inspectDxf(toBytes(bytes)); };
  services.validateImported = [engine](ImportedProgram program, ProgramSetup setup) {
    return engine->validateImported(std::move(program), std::move(setup));
  };
  return services;
}

// ---- The actions ----

DashboardActions::DashboardActions(std::shared_ptr<DashboardCoordinator> coordinator, DashboardServices services,
                                   QWidget* dialogParent, QObject* parent)
    : QObject(parent),
      coordinator_(std::move(coordinator)),
      services_(std::move(services)),
      dialogParent_(dialogParent) {}

void DashboardActions::showError(const QString& text) {
  if (services_.notice) services_.notice(QStringLiteral("Error loading file: ") + text, NoticeKind::error);
}

QCoro::Task<> DashboardActions::pickFile() {
  // The object can be destroyed while the chooser is open. The guard then turns null, and no
  // member may be touched after that.
  QPointer<DashboardActions> guard(this);
  if (!services_.chooseFile) co_return;
  QCoro::Task<Result<std::optional<QString>>> choosing = services_.chooseFile(dialogParent_);
  const Result<std::optional<QString>> chosen = co_await choosing;
  if (!guard) co_return;
  if (!chosen) {
    showError(QString::fromStdString(chosen.error()));
    co_return;
  }
  // There are two layers to unwrap: the outer one tells failure from success, the inner one tells
  // a chosen path from a cancelled dialog.
  if (!chosen->has_value()) co_return;
  QCoro::Task<> importing = importChosen(**chosen);
  co_await importing;
}

QCoro::Task<> DashboardActions::importChosen(QString path) {
  QPointer<DashboardActions> guard(this);
  // Only the base name goes on to the routing, the messages and the coordinator; the full path is
  // used for reading alone.
  const QString name = QFileInfo(path).fileName();
  QCoro::Task<Result<QByteArray>> reading = services_.readFile(path);
  Result<QByteArray> bytes = co_await reading;
  if (!guard) co_return;
  if (!bytes) {
    showError(QString::fromStdString(bytes.error()));
    co_return;
  }
  // A local share keeps the coordinator alive across the waits below, even if this object and its
  // own share go away meanwhile.
  std::shared_ptr<DashboardCoordinator> coordinator = coordinator_;
  const ImportRoute route = importRouteFor(name);
  if (route == ImportRoute::dxf) {
    if (!coordinator || !services_.inspectDxf) co_return;
    // The bytes are kept after the inspection because the import below needs them again, once the
    // user has picked layers and a scale.
    QCoro::Task<EngineResult<DxfInfo>> inspecting = services_.inspectDxf(*bytes);
    const EngineResult<DxfInfo> info = co_await inspecting;
    if (!guard) co_return;
    if (!info) {
      showError(QString::fromStdString(info.text()));
      co_return;
    }
    if (!services_.showDxfImportDialog) co_return;
    QCoro::Task<std::optional<DxfImportOptions>> asking = services_.showDxfImportDialog(dialogParent_, *info);
    const std::optional<DxfImportOptions> options = co_await asking;
    // No options means the dialog was dismissed, so nothing is imported and the current document
    // stays.
    if (!guard || !options) co_return;
    QCoro::Task<> importing =
        coordinator->importDxf(name.toStdString(), toBytes(*bytes), options->layers, options->unitScale);
    co_await importing;
    co_return;
  }
  QCoro::Task<Result<std::string>> decoding = services_.decodeText(*bytes);
  Result<std::string> text = co_await decoding;
  // The text is all that is read from here on; a file near the size limit
  // is not held twice while the engine reads it.
  *bytes = QByteArray();
  // The guard is tested only after the bytes are released, which is fine because they belong to
  // this coroutine and not to the object.
  if (!guard) co_return;
  if (!text) {
    showError(QString::fromStdString(text.error()));
    co_return;
  }
  if (route == ImportRoute::gcode) {
    if (!coordinator) co_return;
    ImportedGcode file;
    file.filename = name.toStdString();
    file.content = std::move(*text);
    file.stockOrigin = ProgramPoint{0, 0, 0};
    // Nobody has confirmed the stock and origin of an opened program yet:
    // validation, simulation and Send wait until the user does.
    file.setupConfirmed = false;
    QCoro::Task<bool> opening = coordinator->importGcode(file);
    const bool opened = co_await opening;
    // A false result ends the import with no notice from here. The document is looked at only
    // after a successful opening, so the stop message below cannot describe an earlier program.
    if (!guard || !opened) co_return;
    // Reading stops at the first word outside the subset; say so where the
    // user looks, not only in the sidebar's issue list.
    const std::optional<ImportedProgram>& program = coordinator->document().importedProgram();
    if (program && services_.notice) {
      if (const std::optional<std::string> stop = programStopText(*program)) {
        services_.notice(
            QStringLiteral("Stopped reading ") + name + QStringLiteral(". ") + QString::fromStdString(*stop),
            NoticeKind::error);
      }
    }
    co_return;
  }
  if (!coordinator) co_return;
  // A file with nothing in it would otherwise close the dialog without a
  // word, and the user would not know whether anything was read.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    // Spaces, tabs and line ends are all that count as empty, so a file of three newlines stops
    // here. Programs have returned by now and do not take this check.
    showError(name + QStringLiteral(" is empty: there is no drawing in it."));
    co_return;
  }
  // Not awaited: a later import supersedes this one through the coordinator.
  QCoro::connect(coordinator->importSvg(name.toStdString(), std::move(*text)), this, [](const DesignImportResult&) {});
}

QString DashboardActions::currentExportFileName() const {
  // Gives "toolpath.nc", the same name as a coordinator with neither a design name nor an active
  // operation.
  if (!coordinator_) return exportFileName(std::nullopt, std::nullopt);
  const ReliefOperation* operation = coordinator_->generation().activeOperation();
  return exportFileName(coordinator_->document().svgFilename(),
                        operation ? std::optional<std::string>(operation->name) : std::nullopt);
}

// Settles the text, its checks, the machine and any pending job in that order, so a program that
// fails its checks never disturbs a job already on the machine.
QCoro::Task<> DashboardActions::sendToMachine() {
  QPointer<DashboardActions> guard(this);
  auto navigate = [this](const char* location) {
    if (services_.navigate) services_.navigate(QString::fromLatin1(location));
  };
  auto refuse = [this](const char* text) {
    if (services_.notice) services_.notice(QString::fromUtf8(text), NoticeKind::error);
  };
  std::shared_ptr<DashboardCoordinator> coordinator = coordinator_;
  const DocumentController* document = coordinator ? &coordinator->document() : nullptr;
  const GenerationController* generation = coordinator ? &coordinator->generation() : nullptr;
  const bool opened = document != nullptr && document->importedGcode().has_value();
  // Remembered for the last check before the start: the user may open or change another program
  // while a dialog or the machine keeps this coroutine waiting.
  const std::int64_t revisionAtStart = document ? document->documentRevision() : 0;

  std::optional<std::string> text;
  // Where the preview stopped reading an opened program: GRBL may still run
  // it all, and the machine's own validation decides; the job card says what
  // was not simulated.
  std::optional<QString> previewLimit;
  // The text is copied here, so what is sent later is what was current when the user asked.
  if (opened) text = document->importedGcode()->content;
  else if (generation != nullptr) text = generation->gcode();
  // Without a coordinator the text is still unset and ends here too, so the document and
  // generation pointers are not null below this point.
  if (!text || text->empty()) {
    navigate("/machine");
    co_return;
  }
  // These two checks concern settings that shape generated code; an opened program is instead held
  // to its confirmed setup and validation.
  if (!opened) {
    if (generation->hasPendingChanges()) {
      refuse("Regenerate G-code before sending: settings have changed.");
      co_return;
    }
    if (document->settings().postProcessor != PostProcessorType::grbl) {
      refuse("Machine Control only accepts the GRBL post-processor.");
      co_return;
    }
  } else {
    const std::optional<ImportedProgram>& program = document->importedProgram();
    if (!program || !document->importedGcode()->setupConfirmed) co_return;
    if (!program->valid) {
      // The stock review needs the whole program read; without it the
      // machine's validation is the only check, and the card says so.
      const std::optional<std::string> stop = programStopText(*program);
      previewLimit = QString::fromStdString(stop.value_or("The preview could not read the program."));
    } else {
      const std::optional<ProgramSetup> setup = document->programSetup();
      if (!setup || !services_.validateImported) co_return;
      // Taken right before the wait, so diagnostics for one revision are not applied to a document
      // that changed during validation.
      const std::int64_t revision = document->documentRevision();
      QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> validating =
          services_.validateImported(*program, *setup);
      const EngineResult<std::vector<ProgramDiagnostic>> diagnostics = co_await validating;
      if (!guard || coordinator->isDisposed() || document->documentRevision() != revision) co_return;
      // One diagnostic is enough to stop the send, as is a failed validation; only an empty list
      // goes on.
      if (!diagnostics || !diagnostics->empty()) co_return;
    }
  }

  // Looked up only after the program passes, since the first lookup may create the machine.
  MachineJobs* machine = services_.machine ? services_.machine() : nullptr;
  if (machine == nullptr) {
    navigate("/machine");
    co_return;
  }
  if (machine->hasUnfinishedJob()) {
    if (!services_.showPendingJobDialog) co_return;
    QCoro::Task<std::optional<PendingJobChoice>> asking = services_.showPendingJobDialog(dialogParent_, *machine);
    const std::optional<PendingJobChoice> choice = co_await asking;
    if (!guard || !choice) co_return;
    // The machine screen shows where the job stands after a refusal; no new
    // job goes over one that was not stopped.
    const auto refused = [this, &navigate](const machine::MachineStatus& status) {
      // Returns true when the caller must stop. It uses this object, so each caller tests the
      // guard first and relies on || to skip the call when the object is gone.
      if (status) return false;
      if (services_.notice) services_.notice(status.text(), NoticeKind::error);
      navigate("/machine");
      return true;
    };
    if (*choice == PendingJobChoice::currentJob) {
      // Choosing the current job never sends the new text. A job that cannot resume is just shown
      // on the machine screen.
      if (machine->canResume()) {
        QCoro::Task<machine::MachineStatus> resuming = machine->resume();
        const machine::MachineStatus resumed = co_await resuming;
        if (!guard || refused(resumed)) co_return;
      }
      navigate("/machine");
      co_return;
    }
    // The hold must be accepted before the abort is confirmed, and a refusal of either keeps the
    // new job from starting. An unfinished job that is neither running nor held needs no abort, so
    // the new one starts directly.
    if (machine->isRunningOrHolding()) {
      QCoro::Task<machine::MachineStatus> holding = machine->holdForAbort();
      const machine::MachineStatus held = co_await holding;
      if (!guard || refused(held)) co_return;
      QCoro::Task<machine::MachineStatus> aborting = machine->confirmAbort();
      const machine::MachineStatus aborted = co_await aborting;
      if (!guard || refused(aborted)) co_return;
    }
  }
  // Compares with the revision from the start, so an opened program replaced during the pending
  // job question is not sent under the new document's file name.
  if (opened && (coordinator->isDisposed() || document->documentRevision() != revisionAtStart)) co_return;
  const QString jobName = currentExportFileName();
  navigate("/machine");
  if (opened) {
    machine->startImportedJob(QByteArray::fromStdString(*text),
                              QString::fromStdString(document->importedGcode()->filename), std::move(previewLimit));
  } else {
    machine->startGeneratedJob(QString::fromStdString(*text), jobName);
  }
  // Reached only once a job has been handed over, so the guide does not count a refused or
  // cancelled send.
  if (!coordinator->isDisposed()) coordinator->firstRunGuide().sentToMachine();
}

}  // namespace carvolane::app
