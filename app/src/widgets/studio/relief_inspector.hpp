#pragma once

// The right-hand panel of the studio for a relief: panel size and depth, the
// pattern's controls as the engine's schemas describe them, and for an
// imported height map its background protection, inversion, rotation and
// mirroring. Every edit goes through the session's relief operations; the
// panel keeps no state and is rebuilt whenever the session notifies.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "common/result.hpp"
#include "controllers/studio/studio_session.hpp"
#include "widgets/studio/heightmap_chooser.hpp"
#include "widgets/studio/studio_panel_parts.hpp"
#include "widgets/studio/studio_timers.hpp"

class QVBoxLayout;
class QPushButton;

namespace carvolane::app {

class StudioNumberField;

// Reads a chosen heightmap file, refusing one that is larger than the relief
// reader takes before reading it; never reads more than the limit.
constexpr qint64 kHeightmapFileLimit = 25'165'825;
Result<std::string> readHeightmapFile(const QString& path);

// What the screen gives both inspectors.
struct StudioInspectorOptions {
  // Given only in the narrow layouts: shows "Pick from Library".
  std::function<void()> onPickFromLibrary;
  // Given by the screen; the status strip offers it when saving fails.
  std::function<void()> onCloseWithoutSaving;
  // None: the platform's file dialog.
  std::shared_ptr<HeightmapChooser> chooser;
  // Shows "Could not import heightmap: …" for 4 s; none: an own label.
  std::function<void(const QString&)> showNotice;
  std::shared_ptr<StudioTimers> timers = realStudioTimers();
};

class ReliefInspector : public QWidget {
  Q_OBJECT

 public:
  // session null: an empty panel.
  explicit ReliefInspector(StudioSession* session, StudioInspectorOptions options = {}, QWidget* parent = nullptr);
  ~ReliefInspector() override;

  // Starts an import as "Import Heightmap PNG" does; importFinished follows
  // once the file was read and handed over (or refused, or cancelled).
  void importHeightmap();
  // The number field with this key (e.g. "width", "param_cells",
  // "background_threshold"), or null.
  StudioNumberField* field(const QString& key) const;
  QPushButton* button(const QString& text) const;
  // The screen's way to its library, or none where the library is in view;
  // the fields and their typing stay.
  void setPickFromLibrary(std::function<void()> pick);
  // The last import failure shown, for the screen and tests.
  const QString& lastNotice() const { return lastNotice_; }

 signals:
  void importFinished();

 private:
  void rebuild();
  void notice(const QString& text);

  QPointer<StudioSession> session_;
  StudioInspectorOptions options_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  StudioFieldPool pool_;
  QString lastNotice_;
  std::shared_ptr<void> noticeTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace carvolane::app
