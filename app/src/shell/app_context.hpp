#pragma once

// The long-lived objects of one running application, made once by the root
// and handed by reference to the screens that use them. The coordinator, the
// theme, the studio's kept states, the update check and the desktop's
// services exist from the start;
// the project and machine controllers are made when first asked for (the
// machine controller opens serial ports and the desktop's services, which a
// run that never sends a job should not pay for) and go first, newest first.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app {

class AppUpdateController;
class DashboardCoordinator;
class DesktopServices;
class ProjectController;
class StudioController;
class ThemeViewModel;

// One count for every type, so that objects of different types compare.
inline std::uint64_t firstUseSequence = 0;

// An object made by its factory on the first get() and kept until reset().
template <class T>
class MadeOnFirstUse {
 public:
  using Make = std::function<std::unique_ptr<T>()>;
  explicit MadeOnFirstUse(Make make = {}) : make_(std::move(make)) {}

  // nullptr only when there is no factory.
  T* get() {
    if (!made_ && make_) {
      made_ = std::exchange(make_, {})();
      madeAt_ = ++firstUseSequence;
    }
    return made_.get();
  }
  bool isMade() const { return made_ != nullptr; }
  // Larger for what was made later.
  std::uint64_t madeAt() const { return madeAt_; }
  void reset() { made_.reset(); }

 private:
  Make make_;
  std::unique_ptr<T> made_;
  std::uint64_t madeAt_ = 0;
};

class AppContext {
 public:
  struct Parts {
    std::shared_ptr<DashboardCoordinator> coordinator;
    std::unique_ptr<ThemeViewModel> theme;
    std::unique_ptr<StudioController> studio;
    std::unique_ptr<AppUpdateController> updates;
    // Shared with start-up, which starts the notifications before the
    // context exists.
    std::shared_ptr<DesktopServices> desktop;
    // Empty in an application without the project screen.
    MadeOnFirstUse<ProjectController>::Make makeProjects;
    MadeOnFirstUse<machine::MachineController>::Make makeMachine;
  };

  // Every member of `parts` but makeProjects is required.
  explicit AppContext(Parts parts);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  DashboardCoordinator& coordinator() const { return *coordinator_; }
  const std::shared_ptr<DashboardCoordinator>& sharedCoordinator() const { return coordinator_; }
  ThemeViewModel& theme() const { return *theme_; }
  StudioController& studio() const { return *studio_; }
  AppUpdateController& updates() const { return *updates_; }
  DesktopServices& desktop() const { return *desktop_; }
  // nullptr in an application without the project screen.
  ProjectController* projects();
  machine::MachineController& machine();
  bool isMachineMade() const { return machine_.isMade(); }

  // What was made on first use, newest first, then the update check and the
  // studio; the theme and the desktop's services stay until the context
  // goes, the coordinator until its last holder lets go.
  void release();

 private:
  std::shared_ptr<DashboardCoordinator> coordinator_;
  std::shared_ptr<DesktopServices> desktop_;
  std::unique_ptr<ThemeViewModel> theme_;
  std::unique_ptr<StudioController> studio_;
  std::unique_ptr<AppUpdateController> updates_;
  MadeOnFirstUse<ProjectController> projects_;
  MadeOnFirstUse<machine::MachineController> machine_;
};

}  // namespace carvolane::app
