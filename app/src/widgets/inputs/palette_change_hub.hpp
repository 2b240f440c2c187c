#pragma once

// The one event filter on the application that tells the theme-following
// styles of a palette change. A widget with a style sheet of its own is not
// told when the application's palette changes (no PaletteChange, no
// ApplicationPaletteChange reaches it; only the application object and
// top-level windows hear of it), and a filter on the application per
// follower would see every event of the program once per follower.

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

class QCoreApplication;

namespace carvolane::app::inputs {

class PaletteChangeHub : public QObject {
 public:
  // The hub of `app`: a child of the application object, made and
  // installed on the first call, so it goes with that application.
  static PaletteChangeHub& of(QCoreApplication& app);

  // Calls `changed` after each application palette change while `follower`
  // lives, in the order followers were added.
  void add(QObject* follower, std::function<void()> changed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit PaletteChangeHub(QCoreApplication& app);

  struct Follower {
    QPointer<QObject> object;
    std::function<void()> changed;
  };
  std::vector<Follower> followers_;
};

}  // namespace carvolane::app::inputs
