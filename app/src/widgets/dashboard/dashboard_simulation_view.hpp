#pragma once

// The dashboard's simulation area: the viewport over the banner of
// sequentially simulated operations and the playback panel. It has no inputs
// of its own: it reads the dashboard controllers and builds again whenever the
// document, the generation result or the simulation changes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "widgets/dashboard/dashboard_slots.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"

class QVBoxLayout;

namespace carvolane::app {

class DashboardCoordinator;

// The pieces of the column made by the preview panels; each may be empty.
struct DashboardSimulationParts {
  std::function<QWidget*(QWidget* parent)> banner;         // when the result has operations
  std::function<QWidget*(QWidget* parent)> playbackPanel;  // when there is something to play
  std::function<QWidget*(QWidget* parent)> statsBar;       // likewise, inside the viewport
  DashboardViewportPanels viewportPanels;
};

// Keeps one shared copy of a value the document holds by value, made again
// only when the value changes, so the viewport can compare it by identity.
template <class T>
class SharedSnapshot {
 public:
  // `revision` moves with every document change; the value is compared only
  // then, never per frame.
  using Revision = std::array<std::int64_t, 3>;
  std::shared_ptr<const T> take(const T* value, Revision revision) {
    if (!value) {
      held_.reset();
      revision_ = revision;
      return held_;
    }
    if (held_ && revision == revision_) return held_;
    revision_ = revision;
    if (!held_ || !(*held_ == *value)) held_ = std::make_shared<const T>(*value);
    return held_;
  }

 private:
  std::shared_ptr<const T> held_;
  Revision revision_{-1, -1, -1};
};

class DashboardSimulationView : public QWidget {
  Q_OBJECT

 public:
  // Holds the coordinator (made by DashboardCoordinator::create) for its life.
  explicit DashboardSimulationView(DashboardCoordinator& coordinator, QWidget* parent = nullptr,
                                   DashboardSimulationParts parts = {});
  ~DashboardSimulationView() override;

  DashboardViewport& viewport() { return *viewport_; }
  QWidget* banner() const { return banner_; }
  QWidget* playbackPanel() const { return playback_; }
  QWidget* statsBar() const { return stats_; }
  // Builds now (normally queued after a controller notifies).
  void rebuild();

 private:
  void scheduleRebuild();

  const std::shared_ptr<DashboardCoordinator> coordinator_;
  DashboardSimulationParts parts_;
  std::unique_ptr<ViewportSimulation> simulation_;
  DashboardViewport* viewport_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* playback_ = nullptr;
  QWidget* stats_ = nullptr;
  bool queued_ = false;
  SharedSnapshot<ImportedProgram> program_;
  SharedSnapshot<ReliefPreview> relief_;
};

// The dashboard's simulation slot.
QWidget* createDashboardSimulationView(DashboardCoordinator& coordinator, QWidget* parent);

}  // namespace carvolane::app
