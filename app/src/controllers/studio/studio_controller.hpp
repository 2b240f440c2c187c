#pragma once

// The studio's state that outlives a visit: the text and sketch sheets' last
// values and the studio workspace, kept in the preferences store. The
// workspace is held as its stored JSON text; only the studio session reads it.

#include <QSettings>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "controllers/batched_change_notifier.hpp"
#include "domain/models/studio_cache_models.hpp"
#include "domain/studio/relief/relief_models.hpp"
#include "ground/utils/json.hpp"
#include "services/studio_cache_service.hpp"

namespace carvolane::app {

class StudioWorkspace;

class StudioController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  using StoreFactory = StudioCacheService::StoreFactory;
  // The default store is the application's preferences. The workspace, which
  // with a height map runs to tens of megabytes, has a settings file of its
  // own so it is not rewritten with every preference; a test that gives only
  // `store` keeps both in it.
  explicit StudioController(StoreFactory store = {}, QObject* parent = nullptr, StoreFactory workspaceStore = {});
  ~StudioController() override;

  // Reads the three cached values on the calling thread; a sheet state that
  // fails to read is reported on the console and the held one stays; a value
  // updated since the restore began is kept. Never fails; notifies unless
  // disposed.
  void restoreStudioCache();
  // The same, with the workspace read behind every queued save, and then the
  // held workspace: what a studio visit starts from.
  QCoro::Task<std::shared_ptr<const std::string>> restoreWorkspace();
  // Holds the workspace at once and queues its write behind the earlier
  // ones (whose failures do not matter to it); fails with "Could not save
  // studio drafts." when the store does not write.
  QCoro::Task<Status> saveWorkspace(std::string workspaceJson);
  QCoro::Task<Status> saveWorkspace(const StudioWorkspace& workspace);
  void updateTextStudioState(TextStudioState state, bool notify = false);
  void updateSketchStudioState(SketchStudioState state, bool notify = false);

  const TextStudioState& textState() const { return textState_; }
  const SketchStudioState& sketchState() const { return sketchState_; }
  // A copy of the held text; heldWorkspace() shares it.
  std::optional<std::string> workspace() const {
    return workspace_ ? std::optional<std::string>(*workspace_) : std::nullopt;
  }
  const std::shared_ptr<const std::string>& heldWorkspace() const { return workspace_; }
  // The held workspace as the value it was saved or restored as, when the
  // controller has one; else read it from workspace().
  const std::shared_ptr<const StudioWorkspace>& workspaceValue() const { return workspaceValue_; }
  // "Could not restore drafts: <reason>" after a restore that had to leave
  // stored drafts out; empty otherwise.
  const std::string& persistenceError() const { return persistenceError_; }

  // What the user has not been told yet of stored states that did not read
  // (each kept aside, each sentence saying where); none when there is
  // nothing new. Until it is taken no save writes over the damaged store:
  // the states are held and written once it has been taken.
  std::optional<std::string> takeStorageNotice();
  bool hasUntoldStorageNotice() const { return !untold_.empty(); }
  // The held workspace is not in the store: its save failed, or is queued
  // or running. No restore replaces it then.
  bool workspaceUnsaved() const { return workspaceUnsaved_ || savesInFlight_ > 0; }
  bool workspaceSavePending() const { return savesInFlight_ > 0; }

  StudioCacheService& cache() { return cache_; }

 private:
  struct Marks {
    std::int64_t restore, workspace, text, sketch;
  };
  Marks restoreSheets();
  // The stored workspace replaces the held one only when no newer restore or
  // save came since `marks` and the held one is in the store.
  void takeStoredWorkspace(const Marks& marks, StudioCacheService::StoredWorkspace stored);
  QCoro::Task<Status> queueSave(std::shared_ptr<const std::string> text);
  void noteStorageProblem(const std::string& problem);

  StudioCacheService cache_;
  std::string persistenceError_;
  std::vector<std::string> untold_;
  std::vector<std::string> told_;
  // Writes held while the user has not been told of a damaged store.
  bool textHeld_ = false;
  bool sketchHeld_ = false;
  std::shared_ptr<const std::string> workspaceHeld_;
  bool workspaceUnsaved_ = false;
  int savesInFlight_ = 0;
  TextStudioState textState_;
  SketchStudioState sketchState_;
  std::shared_ptr<const std::string> workspace_;
  std::shared_ptr<const StudioWorkspace> workspaceValue_;
  std::int64_t workspaceGeneration_ = 0;
  std::int64_t textGeneration_ = 0;
  std::int64_t sketchGeneration_ = 0;
  std::int64_t restoreGeneration_ = 0;
  // Cleared on destruction so continuations of queued saves that resume
  // later touch nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace carvolane::app
