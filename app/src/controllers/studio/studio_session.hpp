#pragma once

// The model of one open studio screen: one draft per catalogue item the user
// visited or that was restored, the selected item, undo and redo of whole
// workspace snapshots, the fields whose typed text is invalid, and the latest
// build. Every accepted edit bumps the revision, keeps one background build
// loop going (the newest state wins, staleness is decided by revision), and
// saves all drafts 350 ms after the last change. Nothing thrown by a
// collaborator leaves the session: failures become its texts.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "controllers/studio/studio_builder.hpp"
#include "controllers/studio/studio_store.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "domain/studio/studio_draft.hpp"
#include "domain/studio/studio_workspace.hpp"

namespace carvolane::app {

// The session's one pending shot; tests step it by hand.
class StudioSessionTimer {
 public:
  virtual ~StudioSessionTimer() = default;
  // Replaces a pending shot.
  virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};
// A single-shot QTimer.
std::unique_ptr<StudioSessionTimer> makeStudioSessionTimer();

class StudioSession : public QObject {
  Q_OBJECT

 public:
  using ApplyDesign = std::function<QCoro::Task<DesignImportResult>(StudioDraft draft,
                                                                    std::shared_ptr<const StudioBuildResult> result)>;
  using Build = std::function<QCoro::Task<StudioBuildOutcome>(StudioDraft draft, std::int64_t revision)>;
  using DefaultRepeat = std::function<StudioRepeat()>;

  static constexpr std::chrono::milliseconds kSaveDelay{350};
  static constexpr std::size_t kUndoLimit = 100;

  struct Collaborators {
    // Hands a finished design to the document (applyStudioDesign bound to
    // the coordinator); none: apply fails with its message.
    ApplyDesign applyDesign;
    // A builder's build; none: a StudioBuilder of the session's own.
    Build build;
    StudioOutput output = StudioOutput::vector;
    // The constructor defaults sized to the document's stock; none: the
    // constructor defaults.
    DefaultRepeat defaultRepeat;
    // None: nothing is loaded or saved.
    std::shared_ptr<StudioStore> store;
    // None: a QTimer.
    std::unique_ptr<StudioSessionTimer> saveTimer;
  };

  // Holds the first catalogue item of the output with a new draft; does not
  // notify. initialize() must follow once.
  explicit StudioSession(Collaborators collaborators, QObject* parent = nullptr);
  ~StudioSession() override;

  // Merges the stored workspace; `kind` picks the first item of that kind
  // (lattices with repeat on, the others off), `reopen` a document's own
  // draft of this output.
  QCoro::Task<> initialize(std::optional<StudioItemKind> kind = std::nullopt,
                           std::optional<StudioDraft> reopen = std::nullopt);

  // ---- State ----
  StudioOutput output() const { return output_; }
  const std::map<std::string, StudioDraft>& drafts() const { return drafts_; }
  const std::string& selectedId() const { return selectedId_; }
  const StudioDraft& draft() const { return drafts_.at(selectedId_); }
  // The catalogue's item, or the item of an imported height map.
  StudioCatalogItem item() const;
  // The drafts, with every output's selection.
  StudioWorkspace workspace() const;
  const std::map<StudioOutput, std::string>& otherSelections() const { return otherSelections_; }
  const std::set<std::string>& pendingInputs() const { return pendingInputs_; }
  bool hasPendingInputs() const { return !pendingInputs_.empty(); }
  std::int64_t revision() const { return revision_; }
  // Bumped when the inspectors must drop typed texts and show the model.
  std::int64_t inputEpoch() const { return inputEpoch_; }
  std::size_t undoDepth() const { return undoStack_.size(); }
  std::size_t redoDepth() const { return redoStack_.size(); }
  bool canUndo() const { return !undoStack_.empty() && !applying_; }
  bool canRedo() const { return !redoStack_.empty() && !applying_; }
  // A finished build of the current revision, nothing in the way.
  bool canApply() const;
  bool isInitializing() const { return initializing_; }
  bool isBuilding() const { return building_; }
  bool isApplying() const { return applying_; }
  bool isDisposed() const { return disposed_; }
  bool isEditing() const { return editing_; }
  // A build or apply failure.
  const std::optional<std::string>& error() const { return error_; }
  // A restore or save failure.
  const std::optional<std::string>& persistenceError() const { return persistenceError_; }
  // The latest build shown; may be of an earlier revision of the same item.
  const std::shared_ptr<const StudioBuildResult>& result() const { return result_; }
  // The compiled components of the selected motif's default design while
  // the draft itself does not compile and no build of it was ever shown
  // (a stored draft that fails from the start); empty otherwise. Their
  // descriptors let the inspector show the fields that mend the draft.
  std::vector<json::Json> defaultComponents() const;
  const DefaultRepeat& defaultRepeat() const { return defaultRepeat_; }

  // ---- Edits (each ignored while applying) ----
  // Ignored for the selected item and while a field holds invalid text.
  void select(const StudioCatalogItem& item);
  // Ignored when equal to the selected draft.
  void update(const StudioDraft& draft, bool refreshInputs = false);
  // Integer parameters are truncated toward zero by the shape reader.
  void updateShape(const std::string& key, double value);
  // No component id: the motif's own member (width, height); else the
  // first component with that id. An unknown component fails.
  Status updateMotif(const std::optional<std::string>& componentId, const std::string& key, double value);
  // Selects the source's item with a new draft of it.
  void replaceSource(const ReliefSource& source);
  void setRepeated(bool repeated);
  void resetDesign();
  void resetRepeat();
  void matchMaterialSize();
  // Notifies only when the set changed.
  void markInput(const std::string& key, bool invalid);
  // Every update between the two is one undo step.
  void beginEdit();
  void endEdit();
  void undo();
  void redo();
  // A new build of the same draft.
  void retry();
  // True when the document took the design.
  QCoro::Task<bool> apply();
  // Saves now; ends when this save has.
  QCoro::Task<> flushPersistence();
  // Stops every later completion from changing state; the last save is
  // still written.
  void dispose();

 signals:
  void changed();

 private:
  struct SaveQueue;
  void notify();
  void remember();
  void travel(std::vector<StudioWorkspace>& from, std::vector<StudioWorkspace>& to);
  void onChanged();
  void onSaveTimer();
  QCoro::Task<> buildLoop();
  void store(const StudioDraft& draft);
  StudioRepeat sizedRepeat() const;
  StudioDraft newDraft(const StudioCatalogItem& item) const;
  void mergeStored(const StudioWorkspace& stored, bool keepUserState);
  static QCoro::Task<> drainSaves(std::shared_ptr<SaveQueue> queue, QPointer<StudioSession> session);
  // For a session disposed while it read the store with an edit made
  // meanwhile: reads the stored drafts again, puts the edited ones over
  // them and saves, needing nothing of the session.
  static QCoro::Task<> saveEditOverStored(std::shared_ptr<SaveQueue> queue, StudioWorkspace edited,
                                          StudioOutput output);

  ApplyDesign applyDesign_;
  Build build_;
  StudioOutput output_;
  DefaultRepeat defaultRepeat_;
  std::unique_ptr<StudioSessionTimer> saveTimer_;
  std::shared_ptr<SaveQueue> saves_;
  // The revision when initialisation began: a later one is an edit made
  // while the stored drafts were read.
  std::int64_t initRevision_ = 0;

  std::map<std::string, StudioDraft> drafts_;
  std::string selectedId_;
  std::map<StudioOutput, std::string> otherSelections_;
  std::vector<StudioWorkspace> undoStack_;
  std::vector<StudioWorkspace> redoStack_;
  std::set<std::string> pendingInputs_;
  std::int64_t revision_ = 0;
  std::int64_t inputEpoch_ = 0;
  bool initializing_ = false;
  bool building_ = false;
  bool applying_ = false;
  bool disposed_ = false;
  bool editing_ = false;
  bool editRemembered_ = false;
  bool buildLoopRunning_ = false;
  // A save asked for while the stored drafts were still being read: it
  // waits for them, so it cannot write over drafts not yet merged.
  bool saveDeferred_ = false;
  std::optional<std::string> error_;
  // The item and the components of the last failed build that brought them.
  std::string defaultComponentsItem_;
  std::shared_ptr<const std::vector<json::Json>> defaultComponents_;
  std::optional<std::string> persistenceError_;
  std::shared_ptr<const StudioBuildResult> result_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace carvolane::app
