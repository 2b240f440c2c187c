#pragma once

// What a studio session loads its drafts from and saves them to. The
// application's store is the studio controller; tests give their own.

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "domain/studio/studio_workspace.hpp"

namespace carvolane::app {

class StudioController;

struct StudioStoreLoad {
  // None when nothing is stored or nothing of it reads.
  std::optional<StudioWorkspace> workspace;
  // "Could not restore drafts: <reason>" when stored drafts had to be left
  // out (they are kept aside, not lost); empty otherwise.
  std::string problem;
};

class StudioStore {
 public:
  virtual ~StudioStore() = default;
  // Never fails: what cannot be read is named in `problem`.
  virtual QCoro::Task<StudioStoreLoad> load() = 0;
  virtual QCoro::Task<Status> save(StudioWorkspace workspace) = 0;
};

// The studio controller's cached workspace: a load waits for every save
// queued before it and reads what they wrote, or keeps a held workspace
// whose save failed.
class ControllerStudioStore final : public StudioStore {
 public:
  explicit ControllerStudioStore(StudioController& controller);
  QCoro::Task<StudioStoreLoad> load() override;
  QCoro::Task<Status> save(StudioWorkspace workspace) override;

 private:
  // The studio screen's session holds the store, and the context keeps the
  // controller until the screens are gone.
  StudioController& controller_;
};

}  // namespace carvolane::app
