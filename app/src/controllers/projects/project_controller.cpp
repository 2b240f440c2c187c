/*
 * Runs the project commands as coroutines over the one open document. New and open first pass the
 * unsaved-changes question, which may itself save; then a document goes in through the session
 * adapter. Saving takes a snapshot out through the same adapter and hands it to the storage. Name,
 * id, file and saved revision change only after the step that could fail has succeeded, and
 * isDirty compares the document with them. Because the controller or the window can vanish during
 * a wait, commands that use members afterwards first copy the alive flag, and hold the view in a
 * guarded pointer.
 */
#include "controllers/projects/project_controller.hpp"

#include <qcoro/qcorofuture.h>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>

#include "common/unicode.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "domain/models/material_type.hpp"
#include "domain/projects/geometry_fingerprint.hpp"
#include "domain/projects/project_mapper.hpp"
#include "ground/bindings/reply_memory.hpp"

namespace carvolane::app {

namespace {

// Replaces the default width of 400 for failures while picking or reading a project.
constexpr int kOpenFailureWidth = 450;

}  // namespace

// ---- Session adapter ----

ProjectSessionAdapter::ProjectSessionAdapter(std::shared_ptr<DashboardCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {
  CARVOLANE_INVARIANT(coordinator_ != nullptr);
}

std::int64_t ProjectSessionAdapter::documentRevision() const { return coordinator_->document().documentRevision(); }

BatchedChangeNotifier* ProjectSessionAdapter::documentRevisionListenable() const { return &coordinator_->document(); }

bool ProjectSessionAdapter::showsUntouchedSample() const { return coordinator_->showsUntouchedSample(); }

std::string ProjectSessionAdapter::svgFilename() const { return coordinator_->document().svgFilename(); }

// Fills the cache that createProjectSnapshot reads. Without geometry, or with the cache already
// made for it, there is nothing to wait for; a failed computation leaves the earlier entry in
// place.
QCoro::Task<> ProjectSessionAdapter::prepareSnapshot() {
  const GeometryPtr raw = coordinator_->document().rawGeometry();
  // The object counts, not its contents, so an equal design parsed again is fingerprinted again.
  // The weak pointer of a freed design locks to null and cannot match a new design at the same
  // address.
  if (!raw || (!fingerprinted_.expired() && fingerprinted_.lock() == raw)) co_return;
  // The geometry is shared and never changed, so the worker may read it.
  // Held in a variable before it is awaited: this compiler destroys a
  // temporary's captures in a co_await twice.
  QFuture<std::optional<std::string>> making = QtConcurrent::run([raw]() -> std::optional<std::string> {
    try {
      return GeometryFingerprint::compute(*raw);
    } catch (const std::exception&) {
      return std::nullopt;  // the snapshot makes it itself, and says why it cannot
    }
  });
  std::optional<std::string> made = co_await making;
  if (!made) co_return;
  // Stored under the geometry that was read, not the current one: if the design was replaced
  // during the wait, the snapshot finds no match and computes its own. These writes follow a wait,
  // so the caller must keep the adapter alive, as runSave does with its shared_ptr.
  fingerprinted_ = raw;
  fingerprint_ = std::move(*made);
}

// Collects the whole document without a wait, so its parts belong to one moment. The caller
// decides the id and the creation time; the last time stamp is taken here.
ProjectDocument ProjectSessionAdapter::createProjectSnapshot(const ProjectTime& createdAt, const std::string& projectId,
                                                             const std::string& projectName) const {
  const DocumentController& doc = coordinator_->document();
  const GeneratorSettings& settings = doc.settings();
  ProjectDocument out;
  out.identity = ProjectIdentity{projectId, kProjectSchemaVersion, projectName, createdAt, ProjectTime::nowUtc()};

  out.design.svgFilename = doc.svgFilename();
  out.design.svgContent = doc.svgContent().value_or("");
  // Without a recorded source type the lowercased file name decides: "PART.DXF" gives "dxf", while
  // any other ending, or a name under four characters, gives "svg".
  if (doc.sourceType()) {
    out.design.sourceType = *doc.sourceType();
  } else {
    std::string lower = doc.svgFilename();
    // std::tolower is undefined for negative values other than EOF, which the bytes of a non-ASCII
    // name are where char is signed; hence the cast to unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.design.sourceType = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".dxf") == 0 ? "dxf" : "svg";
  }
  out.design.sourceHint = doc.sourceHint();

  ProjectToolSetups setups;
  // The setups leave as JSON beside their slot names, in the order the document lists them.
  for (const auto& [slot, setup] : doc.toolSetups()) setups.emplace_back(slot, setup.toJson());
  out.machining =
      ProjectMapper::fromGeneratorSettings(settings).copyWith(doc.relief().reliefMachining(), std::move(setups));
  // The scale kept here is the one planProjectRestore later hands to the fit calculator.
  out.placement = ProjectMapper::fromPlacement(doc.fitMode(), settings.originCenter, doc.preserveAspectRatio(),
                                               doc.margin(), settings.scaleFactor);
  out.parsing.closureThreshold = doc.closureThreshold();

  // Absent and empty are kept apart, since verifiedSelection reads an absent selection as every
  // path and an empty one as none.
  if (settings.selectedPocketIndices) {
    out.selection.selectedPocketIndices.emplace(settings.selectedPocketIndices->begin(),
                                                settings.selectedPocketIndices->end());
  }
  // The geometry as parsed: the fit's stretch is placement, not design.
  if (const GeometryPtr& raw = doc.rawGeometry()) {
    std::int64_t points = 0;
    for (const SvgPath& path : raw->paths) points += static_cast<std::int64_t>(path.points.size());
    // True only if the cache was made for this very geometry object. Otherwise the fingerprint is
    // computed on the calling thread, and an exception from it leaves this method; during a save,
    // save() catches and reports it.
    const bool prepared = !fingerprinted_.expired() && fingerprinted_.lock() == raw;
    out.selection.geometryFingerprint = prepared ? fingerprint_ : GeometryFingerprint::compute(*raw);
    out.selection.pathCount = static_cast<std::int64_t>(raw->paths.size());
    out.selection.pointCount = points;
  }
  out.workspace.renderMaterialType = std::string(materialTypeName(doc.renderMaterialType()));
  out.importedGcode = doc.importedGcode();
  return out;
}

QCoro::Task<bool> ProjectSessionAdapter::restoreProjectSnapshot(ProjectDocument document) {
  // The coroutine's own reference keeps the coordinator alive through the wait, even if the
  // adapter is destroyed meanwhile.
  std::shared_ptr<DashboardCoordinator> coordinator = coordinator_;
  QCoro::Task<bool> restoring = coordinator->restoreProjectSnapshot(std::move(document));
  const bool restored = co_await std::move(restoring);
  co_return restored;
}

// ---- Controller ----

ProjectController::Services ProjectController::withDefaults(Services services) {
  // Runs in the constructor's initializer list ahead of storage_ and picker_, so neither is built
  // over a null chooser. Notices may be missing, as showMessage tests for them.
  if (!services.dialogs) throw std::invalid_argument("ProjectController needs its dialogs");
  if (!services.chooser) throw std::invalid_argument("ProjectController needs its file chooser");
  return services;
}

// Members initialize in the order they are declared, so services_ must stay declared before
// storage_ and picker_, which read the chooser out of it.
ProjectController::ProjectController(std::shared_ptr<ProjectSessionAdapter> adapter, Services services, QObject* parent)
    : QObject(parent),
      adapter_(std::move(adapter)),
      services_(withDefaults(std::move(services))),
      storage_(services_.chooser),
      picker_(services_.chooser),
      projectId_(ProjectDocument::generateUuidV4()),
      createdAt_(ProjectTime::nowUtc()) {
  CARVOLANE_INVARIANT(adapter_ != nullptr);
  // The document as found counts as saved. With both names still at the default, a new controller
  // therefore starts out not dirty.
  savedRevision_ = adapter_->documentRevision();
  // Only redraws: whatever shows isDirty re-reads it on every document change.
  documentListener_ =
      connect(adapter_->documentRevisionListenable(), &BatchedChangeNotifier::changed, this, [this] { notify(); });
}

// A waiting command shares ownership of the flag, so it can still read it after the controller is
// gone and then return.
ProjectController::~ProjectController() {
  *alive_ = false;
  disconnect(documentListener_);
}

// Leaves the alive flag set, unlike the destructor: a command still waiting runs to its end and
// updates the fields, but notify() emits nothing more. The destructor's second disconnect then has
// no effect.
void ProjectController::dispose() {
  disconnect(documentListener_);
  disposed_ = true;
}

void ProjectController::notify() {
  if (!disposed_) emit changed();
}

// The sample exception covers only the revision. A changed name makes the project dirty on its
// own: renaming "A" to "B" does so even when the document was not touched.
bool ProjectController::isDirty() const {
  if (savedRevision_ != adapter_->documentRevision() && !adapter_->showsUntouchedSample()) return true;
  return lastSavedName_ != projectName_;
}

// Cuts at the last dot only, so "part.v2.svg" gives "part.v2". A name without a dot, or ending in
// one, comes back whole.
std::optional<std::string> ProjectController::suggestedProjectName(const std::string& svgFilename) {
  if (svgFilename.empty() || svgFilename == "None") return std::nullopt;
  const std::size_t dot = svgFilename.rfind('.');
  if (dot == std::string::npos || dot + 1 == svgFilename.size()) return svgFilename;
  return svgFilename.substr(0, dot);
}

void ProjectController::showMessage(const QPointer<QWidget>& view, const std::string& message, bool failure,
                                    int width) {
  // A QPointer turns null when its widget is destroyed, so a late message for a closed window ends
  // here.
  if (!view || !services_.notices) return;
  services_.notices->showNotice(view.data(), ProjectNotice{message, failure, width, 4000});
}

// A blank name is ignored. Accepting the default name unchanged still passes the second test,
// because isNamed_ has to become true for runSave to stop asking. lastSavedName_ is left alone, so
// a new name stays unsaved until the next save.
void ProjectController::setProjectName(const std::string& name) {
  const std::string trimmed(unicode::trim_white_space(name));
  if (trimmed.empty()) return;
  if (trimmed == projectName_ && isNamed_) return;
  projectName_ = trimmed;
  isNamed_ = true;
  notify();
}

QCoro::Task<bool> ProjectController::promptSetProjectName(QWidget* rawView) {
  QPointer<QWidget> view = rawView;
  std::shared_ptr<bool> alive = alive_;
  if (!view) co_return false;
  std::optional<std::string> suggestion = suggestedProjectName(adapter_->svgFilename());
  // A named project offers its own name. An unnamed one offers the design's, "bracket" for
  // "bracket.svg", or the default name when the design has none to suggest.
  const std::string initial = isNamed_ ? projectName_ : suggestion.value_or(projectName_);
  // Held locally so that the dialogs outlive the wait even if the controller and its services do
  // not.
  std::shared_ptr<ProjectDialogs> dialogs = services_.dialogs;
  QCoro::Task<std::optional<std::string>> asking = dialogs->showProjectNameDialog(view.data(), initial, suggestion);
  std::optional<std::string> entered = co_await std::move(asking);
  if (!*alive || !entered) co_return false;
  setProjectName(*entered);
  co_return true;
}

QCoro::Task<bool> ProjectController::promptUnsavedChangesIfNecessary(QWidget* rawView) {
  QPointer<QWidget> view = rawView;
  std::shared_ptr<bool> alive = alive_;
  // With nothing unsaved the answer is yes even without a view. With unsaved changes and no window
  // to ask in it is no, so they are not dropped unasked.
  if (!isDirty()) co_return true;
  if (!view) co_return false;
  std::shared_ptr<ProjectDialogs> dialogs = services_.dialogs;
  QCoro::Task<UnsavedChangesAction> asking = dialogs->showUnsavedChangesDialog(view.data(), projectName_);
  const UnsavedChangesAction action = co_await std::move(asking);
  if (!*alive) co_return false;
  switch (action) {
    case UnsavedChangesAction::save: {
      if (!view) co_return false;
      // The save's result is the answer: a failed or cancelled save also stops the new or open
      // command that asked.
      QCoro::Task<bool> saving = save(view, false);
      const bool saved = co_await std::move(saving);
      co_return saved;
    }
    case UnsavedChangesAction::discard: co_return true;
    case UnsavedChangesAction::cancel: co_return false;
  }
  // Reached only by a value outside the enum, which counts as a refusal.
  co_return false;
}

QCoro::Task<bool> ProjectController::newProject(QWidget* rawView) {
  QPointer<QWidget> view = rawView;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ProjectSessionAdapter> adapter = adapter_;
  QCoro::Task<bool> asking = promptUnsavedChangesIfNecessary(rawView);
  const bool mayGoOn = co_await std::move(asking);
  if (!*alive || !mayGoOn) co_return false;
  ProjectDocument fresh = ProjectDocument::createDefault();
  // Copied now, because the document is moved into the restore below. The controller takes the
  // identity over only once the restore succeeded; until then the old project keeps its name and
  // file.
  const ProjectIdentity identity = fresh.identity;
  QCoro::Task<bool> restoring = adapter->restoreProjectSnapshot(std::move(fresh));
  const bool restored = co_await std::move(restoring);
  if (!*alive || !restored) co_return false;
  currentTarget_.reset();
  projectName_ = identity.name;
  lastSavedName_ = identity.name;
  // Unnamed and without a target, so the next save asks for a name and writes a new file.
  isNamed_ = false;
  projectId_ = identity.id;
  createdAt_ = identity.createdAt;
  // Read after the restore, so whatever revision it left behind counts as the saved one.
  savedRevision_ = adapter->documentRevision();
  showMessage(view, "New project created.", false);
  notify();
  co_return true;
}

QCoro::Task<bool> ProjectController::openProject(QWidget* rawView) {
  QPointer<QWidget> view = rawView;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ProjectSessionAdapter> adapter = adapter_;
  QCoro::Task<bool> asking = promptUnsavedChangesIfNecessary(rawView);
  const bool mayGoOn = co_await std::move(asking);
  if (!*alive || !mayGoOn || !view) co_return false;

  // Captures this and the view by reference, so it may be called only after the alive check that
  // follows a wait.
  auto readFailure = [&](const ProjectError& error) {
    showMessage(view, error.isCodecError() ? error.message : "Failed to read project: " + error.text(), true,
                kOpenFailureWidth);
  };
  QCoro::Task<ProjectResult<std::optional<LocalFileStorageTarget>>> picking = picker_.pickOpenTarget(view.data());
  ProjectResult<std::optional<LocalFileStorageTarget>> picked = co_await std::move(picking);
  if (!*alive) co_return false;
  if (!picked) {
    readFailure(picked.error());
    co_return false;
  }
  // An empty pick is no error, so it ends without a message.
  if (!picked->has_value()) co_return false;
  // The file's bytes go to the reader alone, not copied: a copy left here
  // would lie beside the text and the tree while a large file is decoded.
  LocalFileStorageTarget target = *std::move(picked).value();
  // The bytes were read on a worker thread and are freed once decoded; the
  // reader's and the restore's copies follow. None of it is reused soon.
  std::optional<ReleaseAsFreed> releasing;
  // Engaged only for imports of at least kLargeImportBytes. It lives in the coroutine's frame, so
  // it covers the read and the restore and ends when the command returns.
  if (target.bytes && target.bytes->size() >= kLargeImportBytes) releasing.emplace();
  LocalFileStorageTarget handed{target.path, target.fileName, std::move(target.bytes)};
  // Moving out of an optional leaves it engaged with an emptied value, so it is reset explicitly.
  // The path and file name stay in target for the steps below.
  target.bytes.reset();
  QCoro::Task<ProjectResult<ProjectDocument>> reading = storage_.read(std::move(handed));
  ProjectResult<ProjectDocument> document = co_await std::move(reading);
  if (!*alive) co_return false;
  if (!document) {
    readFailure(document.error());
    co_return false;
  }
  const ProjectIdentity identity = document->identity;
  QCoro::Task<bool> restoring = adapter->restoreProjectSnapshot(std::move(document).value());
  const bool restored = co_await std::move(restoring);
  if (!*alive || !restored) co_return false;

  const std::string trimmed(unicode::trim_white_space(identity.name));
  const std::string name = !trimmed.empty() ? trimmed : projectNameForTarget(target, identity.name);
  // The bytes were only needed for this read.
  currentTarget_ = LocalFileStorageTarget{target.path, target.fileName, std::nullopt};
  projectName_ = name;
  lastSavedName_ = name;
  // An opened project counts as named, so saving it writes to currentTarget_ without a question.
  isNamed_ = true;
  projectId_ = identity.id;
  createdAt_ = identity.createdAt;
  savedRevision_ = adapter->documentRevision();
  showMessage(view, "Project loaded: " + name, false);
  notify();
  co_return true;
}

QCoro::Task<bool> ProjectController::saveProject(QWidget* view) {
  QCoro::Task<bool> saving = save(QPointer<QWidget>(view), false);
  const bool saved = co_await std::move(saving);
  co_return saved;
}

QCoro::Task<bool> ProjectController::saveProjectAs(QWidget* view) {
  QCoro::Task<bool> saving = save(QPointer<QWidget>(view), true);
  const bool saved = co_await std::move(saving);
  co_return saved;
}

// Turns an exception from runSave into a notice and a false result, so callers see only true or
// false.
QCoro::Task<bool> ProjectController::save(QPointer<QWidget> view, bool saveAs) {
  std::shared_ptr<bool> alive = alive_;
  // One save at a time; a waiting save runs with the state the one before
  // it left (its new file, its identity).
  while (saveInFlight_) {
    std::shared_ptr<machine::Completion> running = saveInFlight_;
    co_await machine::waitUntilDone(*running);
    if (!*alive) co_return false;
  }
  // No wait lies between the loop's last test and this line, so two saves on the same thread
  // cannot both get through.
  saveInFlight_ = std::make_shared<machine::Completion>();
  bool result = false;
  try {
    QCoro::Task<bool> running = runSave(view, saveAs);
    result = co_await std::move(running);
  } catch (const std::exception& e) {
    if (!*alive) co_return false;
    result = false;
    // A notice that throws must not skip the cleanup below, or saveInFlight_ would stay set and
    // later saves would wait for a completion that does not come.
    try {
      showMessage(view, std::string("Failed to save project: ") + e.what(), true);
    } catch (...) {
    }
  }
  if (!*alive) co_return result;
  // Cleared before completing, so the waiter it wakes finds the way free.
  std::shared_ptr<machine::Completion> finished = std::move(saveInFlight_);
  saveInFlight_.reset();
  finished->complete();
  co_return result;
}

QCoro::Task<bool> ProjectController::runSave(QPointer<QWidget> view, bool saveAs) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ProjectSessionAdapter> adapter = adapter_;
  if (!view) co_return false;
  if (!isNamed_) {
    QCoro::Task<bool> naming = promptSetProjectName(view.data());
    const bool named = co_await std::move(naming);
    if (!*alive || !named) co_return false;
  }
  // Taken before the snapshot: a change made while the file is written
  // leaves the project dirty.
  const std::int64_t revision = adapter->documentRevision();
  // A new file makes a new project with its own id and creation time, so Save As does not leave
  // two files sharing one id. Saving over the current file keeps both.
  const bool newFile = saveAs || !currentTarget_;
  const std::string id = newFile ? ProjectDocument::generateUuidV4() : projectId_;
  const ProjectTime created = newFile ? ProjectTime::nowUtc() : createdAt_;
  QCoro::Task<> preparing = adapter->prepareSnapshot();
  co_await std::move(preparing);
  if (!*alive || !view) co_return false;
  // The name is read after the preparation, so a rename during that wait is still saved. The
  // fields below take it from the snapshot's identity, not from projectName_, which may have
  // changed again while the file was written.
  ProjectDocument snapshot = adapter->createProjectSnapshot(created, id, projectName_);
  const ProjectIdentity identity = snapshot.identity;
  // A new file starts without a path, only with a file name made from the project name; the target
  // that write returns is the one kept.
  const LocalFileStorageTarget target =
      newFile ? LocalFileStorageTarget{std::nullopt, projectFileName(identity.name), std::nullopt} : *currentTarget_;
  if (!view) co_return false;
  QCoro::Task<ProjectResult<ProjectSaveResult>> writing = storage_.write(std::move(snapshot), target, view.data());
  ProjectResult<ProjectSaveResult> written = co_await std::move(writing);
  if (!*alive) co_return false;
  // There are two ways to fail: an error, shown with the prefix, and a result whose success is
  // false, shown with its own message further down. Both leave the identity and the saved revision
  // as they were.
  if (!written) {
    showMessage(view, "Failed to save project: " + written.error().text(), true);
    co_return false;
  }
  if (written->success) {
    currentTarget_ = written->target;
    projectId_ = identity.id;
    createdAt_ = identity.createdAt;
    // If the revision was 12 at the start and 13 after an edit during the write, 12 is stored and
    // isDirty stays true.
    savedRevision_ = revision;
    lastSavedName_ = identity.name;
    notify();
  }
  showMessage(view, written->message, !written->success);
  co_return written->success;
}

}  // namespace carvolane::app
