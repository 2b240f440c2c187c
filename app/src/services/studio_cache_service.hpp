#pragma once

// The studio's three cached texts in the preferences store: the workspace of
// drafts and the text and sketch sheets' last states. The workspace, which
// with a height map runs to tens of megabytes, has a settings file of its own
// and is written off the user-interface thread by one writer, so saves land
// in the order they were asked for and a load queued behind them reads what
// they wrote.

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "domain/models/studio_cache_models.hpp"

class QThreadPool;

namespace carvolane::app {

inline const QString kStudioWorkspaceKey = QStringLiteral("carvolane.studio.workspace.v1");
inline const QString kStudioSketchKey = QStringLiteral("carvolane.studio.sketch.v1");
inline const QString kStudioTextKey = QStringLiteral("carvolane.studio.text.v1");
// Stored text of a workspace that could not be read whole, kept once so no
// later save destroys the drafts it holds, for a store that has no file.
inline const QString kStudioUnreadableWorkspaceKey = QStringLiteral("carvolane.studio.workspace.v1.unreadable");

class StudioCacheService {
 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  // The default stores are the application's preferences and the workspace's
  // own settings file; a test that gives only `preferences` keeps both in it.
  // Factories are called on the writer thread too, so each call must open a
  // store of its own.
  explicit StudioCacheService(StoreFactory preferences = {}, StoreFactory workspace = {});
  // Finishes every queued write first: a save asked for is never dropped.
  ~StudioCacheService();
  StudioCacheService(const StudioCacheService&) = delete;
  StudioCacheService& operator=(const StudioCacheService&) = delete;

  // ---- Sheet states: small, on the calling thread ----

  template <class State>
  struct LoadedState {
    // None when nothing is stored or the stored text does not read.
    std::optional<State> state;
    // Why a stored state did not read, and where its bytes are kept aside
    // (made once, named on every read while the damage is there); empty
    // when it read or nothing is stored.
    std::string problem;
  };
  LoadedState<TextStudioState> loadTextState() const;
  LoadedState<SketchStudioState> loadSketchState() const;
  // A store that did not write costs a console line only.
  void saveTextState(const TextStudioState& state) const;
  void saveSketchState(const SketchStudioState& state) const;

  // ---- Workspace ----

  struct StoredWorkspace {
    // Something is stored under the workspace key.
    bool stored = false;
    // The text to hold: the stored text, or the drafts of it that read
    // written anew; none when nothing is stored or its frame does not read.
    std::optional<std::string> text;
    // Why stored drafts were left out, or why none could be read, or that
    // the file is not exactly what was written; empty when all of it reads.
    // The settings file's bytes are then copied beside it (as
    // "<file>.unreadable", then "-2", "-3"…) before any save can replace
    // them, and the problem names the copy, also when an identical copy was
    // made earlier (whether the user was told is the controller's to know).
    // A store without a file keeps the text under the unreadable key
    // instead (once).
    std::string problem;
  };
  // Reads on the calling thread.
  StoredWorkspace loadWorkspace() const;
  // Reads on the writer thread, after every save queued before it.
  QCoro::Task<StoredWorkspace> loadWorkspaceAfterSaves() const;
  // Queued on the writer thread; fails with "Could not save studio drafts."
  // when the store did not write.
  QCoro::Task<Status> saveWorkspace(std::shared_ptr<const std::string> text) const;

 private:
  StoreFactory preferences_;
  StoreFactory workspace_;
  std::unique_ptr<QThreadPool> writer_;
};

}  // namespace carvolane::app
