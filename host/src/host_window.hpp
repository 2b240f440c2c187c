#pragma once

// The one main window. It is made hidden at the creation placement, shown in
// the saved placement once the application's root has been laid out, and
// from then on keeps the placement saved.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QMainWindow>
#include <QRect>
#include <QTimer>

namespace carvolane::app {
class ApplicationRoot;
}

namespace carvolane::host {

// Where the placement is kept; the program uses the preferences store.
class PlacementStore {
 public:
  virtual ~PlacementStore() = default;
  virtual QByteArray read() = 0;
  virtual void write(const QByteArray& value) = 0;
};

class SettingsPlacementStore final : public PlacementStore {
 public:
  QByteArray read() override;
  void write(const QByteArray& value) override;
};

class HostWindow final : public QMainWindow {
  Q_OBJECT
 public:
  // Takes the root as its central widget. `store` outlives the window.
  HostWindow(std::unique_ptr<app::ApplicationRoot> root, PlacementStore& store, QWidget* parent = nullptr);
  ~HostWindow() override;

  // True from the end of the restore on: only then do changes get saved.
  bool tracking() const { return tracking_; }
  app::ApplicationRoot* root() const { return root_; }

  // Writes the current placement (while tracking).
  void savePlacement();

 signals:
  // The window has been shown in its restored placement.
  void placementRestored();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void restorePlacement();
  bool applySaved();
  // Keeps the creation placement's frame inside the screen's available area.
  void fitOnceFramed();
  // False while the window has no frame yet.
  bool fitToFrame();
  void onMoveSettled();

  // What the store holds, as far as this window knows: the show state
  // (1 or 3) and the normal rectangle. A save that would change neither
  // writes nothing, which keeps the window manager's late answers to the
  // restore itself from being written back.
  struct Known {
    int show = 0;
    QRect normal;
    bool operator==(const Known&) const = default;
  };
  std::optional<Known> known_;

  PlacementStore& store_;
  app::ApplicationRoot* root_ = nullptr;
  bool tracking_ = false;
  QTimer moveSettle_;
};

}  // namespace carvolane::host
