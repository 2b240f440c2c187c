#include "widgets/inputs/palette_change_hub.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace carvolane::app::inputs {

namespace {

constexpr const char* kHubName = "paletteChangeHub";

}  // namespace

PaletteChangeHub::PaletteChangeHub(QCoreApplication& app) : QObject(&app) {
  setObjectName(QLatin1String(kHubName));
  app.installEventFilter(this);
}

PaletteChangeHub& PaletteChangeHub::of(QCoreApplication& app) {
  // Found among the application's children rather than kept in a static:
  // a process that makes a second application gets a hub of its own.
  if (auto* hub = app.findChild<QObject*>(QLatin1String(kHubName), Qt::FindDirectChildrenOnly)) {
    return *static_cast<PaletteChangeHub*>(hub);
  }
  return *new PaletteChangeHub(app);
}

void PaletteChangeHub::add(QObject* follower, std::function<void()> changed) {
  followers_.push_back(Follower{follower, std::move(changed)});
}

bool PaletteChangeHub::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange) {
    std::erase_if(followers_, [](const Follower& f) { return f.object.isNull(); });
    // A restyle may build or drop widgets and with them followers.
    const std::vector<Follower> current = followers_;
    for (const Follower& follower : current) {
      if (follower.object) follower.changed();
    }
  }
  return false;
}

}  // namespace carvolane::app::inputs
