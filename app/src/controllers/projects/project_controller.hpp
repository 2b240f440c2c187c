#pragma once

// The current project: its identity, name and file, and whether the document
// changed since it was last saved or opened; and the project commands (new,
// open, save, save as, rename). Questions go through the project dialogs,
// files through the chooser, and reports through short notices that the
// shell draws. Every command takes the view it acts for and shows nothing
// once that view is gone.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "controllers/batched_change_notifier.hpp"
#include "controllers/projects/project_dialogs.hpp"
#include "domain/projects/project_document.hpp"
#include "ground/utils/completion.hpp"
#include "services/projects/project_storage.hpp"
#include "types/design.hpp"

class QWidget;

namespace carvolane::app {

class DashboardCoordinator;

// The bridge to the dashboard: a snapshot of the document out, a document in.
class ProjectSessionAdapter {
 public:
  explicit ProjectSessionAdapter(std::shared_ptr<DashboardCoordinator> coordinator);

  std::int64_t documentRevision() const;
  // Emits changed() on every document change.
  BatchedChangeNotifier* documentRevisionListenable() const;
  std::string svgFilename() const;
  // The bundled sample, untouched since it arrived.
  bool showsUntouchedSample() const;

  // Makes on a worker what a snapshot of the current design would otherwise
  // make on the calling thread: its fingerprint, which reads every point
  // (seconds for millions of them).
  QCoro::Task<> prepareSnapshot();
  ProjectDocument createProjectSnapshot(const ProjectTime& createdAt, const std::string& projectId,
                                        const std::string& projectName) const;
  // True when the document was installed; false when the restore failed (it
  // has shown why) or was overtaken.
  QCoro::Task<bool> restoreProjectSnapshot(ProjectDocument document);

 private:
  std::shared_ptr<DashboardCoordinator> coordinator_;
  // The fingerprint prepared for a design; the design itself is not kept alive.
  std::weak_ptr<const SvgGeometry> fingerprinted_;
  std::string fingerprint_;
};

struct ProjectNotice {
  std::string message;
  bool failure = false;
  int width = 400;  // logical pixels
  int durationMs = 4000;
  bool operator==(const ProjectNotice&) const = default;
};

// A floating transient notice over a view.
class ProjectNotices {
 public:
  virtual ~ProjectNotices() = default;
  virtual void showNotice(QWidget* view, const ProjectNotice& notice) = 0;
};

class ProjectController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    std::shared_ptr<ProjectDialogs> dialogs;      // required: the window gives its dialogs
    std::shared_ptr<ProjectFileChooser> chooser;  // required: the window gives its file dialogs
    std::shared_ptr<ProjectNotices> notices;      // none: notices are dropped
  };

  ProjectController(std::shared_ptr<ProjectSessionAdapter> adapter, Services services, QObject* parent = nullptr);
  ~ProjectController() override;

  QCoro::Task<bool> newProject(QWidget* view);
  QCoro::Task<bool> openProject(QWidget* view);
  QCoro::Task<bool> saveProject(QWidget* view);
  QCoro::Task<bool> saveProjectAs(QWidget* view);
  QCoro::Task<bool> promptSetProjectName(QWidget* view);
  void setProjectName(const std::string& name);
  // True when the caller may go on (nothing unsaved, saved, or discarded).
  QCoro::Task<bool> promptUnsavedChangesIfNecessary(QWidget* view);

  bool isDirty() const;
  const std::string& projectName() const { return projectName_; }
  const std::string& projectId() const { return projectId_; }
  const ProjectTime& createdAt() const { return createdAt_; }
  const std::optional<LocalFileStorageTarget>& currentTarget() const { return currentTarget_; }
  bool isNamed() const { return isNamed_; }
  bool isSaving() const { return saveInFlight_ != nullptr; }

  // Stops listening to the document; the controller stays silent after.
  void dispose();

  // The design file name without its last extension; none for "None" or "".
  static std::optional<std::string> suggestedProjectName(const std::string& svgFilename);

 signals:
  void changed();

 private:
  static Services withDefaults(Services services);
  QCoro::Task<bool> save(QPointer<QWidget> view, bool saveAs);
  QCoro::Task<bool> runSave(QPointer<QWidget> view, bool saveAs);
  void showMessage(const QPointer<QWidget>& view, const std::string& message, bool failure, int width = 400);
  void notify();

  std::shared_ptr<ProjectSessionAdapter> adapter_;
  Services services_;
  LocalProjectStorageService storage_;
  DefaultProjectFilePickerService picker_;
  std::string projectName_ = kDefaultProjectName;
  std::string projectId_;
  ProjectTime createdAt_;
  std::optional<LocalFileStorageTarget> currentTarget_;
  std::int64_t savedRevision_ = 0;
  std::string lastSavedName_ = kDefaultProjectName;
  bool isNamed_ = false;
  std::shared_ptr<machine::Completion> saveInFlight_;
  QMetaObject::Connection documentListener_;
  bool disposed_ = false;
  // Commands still waiting test this after every wait, so a controller
  // destroyed meanwhile is never touched.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace carvolane::app
