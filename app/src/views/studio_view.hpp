#pragma once

// The full-screen design studio for one output (vector designs or relief
// surfaces). It makes the studio session with the document's collaborators,
// lays out the library, the viewport and the inspector for three window
// widths, and closes only once the drafts are saved (or the user chooses to
// leave without saving).

#include "controllers/studio/studio_session.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QShortcut;
class QToolButton;
class QTimer;

namespace carvolane::app {

class DashboardCoordinator;
class HeightmapChooser;
class StudioLibrary;
class StudioInspector;
class StudioThumbnails;
class StudioViewport;
struct StudioLibraryInputs;
class StudioController;

enum class StudioLayoutClass { compact, medium, wide };

// Compact below 800 pixels, medium below 1200, wide from 1200.
StudioLayoutClass studioLayoutClassFor(int width);

class StudioView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMediumWidth = 800;
  static constexpr int kWideWidth = 1200;
  static constexpr int kLibraryWidth = 280;
  static constexpr int kInspectorWidth = 330;
  static constexpr int kCompactViewportMax = 320;
  static constexpr double kCompactViewportShare = 0.38;
  static constexpr double kSheetHeightShare = 0.85;
  static constexpr int kNoticeMs = 4000;

  struct Parts {
    // Where the relief inspector gets a height map.
    std::shared_ptr<HeightmapChooser> chooser;
    // The library's thumbnail cache.
    std::shared_ptr<StudioThumbnails> thumbnails;
    // Leaves the screen (pops the route, or goes to the dashboard).
    std::function<void()> leave;
    // Test hook: replaces the session's collaborators made over the
    // coordinator and the studio controller; `output` is set by the view.
    std::function<StudioSession::Collaborators()> collaboratorsForTests;
  };

  // The design goes to `coordinator`'s document, whose stock sizes the
  // repeat; the drafts are kept in `studio`. `parts.chooser` and
  // `parts.thumbnails` are required.
  StudioView(StudioOutput output, std::optional<StudioItemKind> initialKind, DashboardCoordinator& coordinator,
             StudioController& studio, Parts parts, QWidget* parent = nullptr);
  ~StudioView() override;

  StudioSession& session() const { return *session_; }
  StudioLayoutClass layoutClass() const { return layoutClass_; }
  bool libraryVisible() const { return libraryVisible_; }
  bool isClosed() const { return closed_; }
  bool isClosing() const { return closing_; }
  // Where the library sits now: the wide column, the drawer, the sheet, or
  // hidden.
  bool libraryShown() const;
  QString noticeText() const;

  // The top bar's actions, as the buttons and keys run them.
  void requestClose();
  void openLibrary();
  void requestApply();
  // Leaves at once; the drafts stay in the store of this run.
  void closeWithoutSaving();

  // The drafts the document holds when it is a studio relief; none otherwise
  // or when the hint does not read.
  static std::optional<StudioDraft> reopenDraftOf(DashboardCoordinator& coordinator);
  // The session's default repeat sized to the document's stock at each call.
  static StudioSession::DefaultRepeat defaultRepeatOf(std::weak_ptr<DashboardCoordinator> coordinator);

 signals:
  void closedChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The router asks before it takes the screen away: refused until the
  // close guard (as the close button runs it) has let the studio close.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<> runClose();
  QCoro::Task<> runApply();
  void refresh();
  void arrange();
  void placeLibraryOverlay();
  void hideLibraryOverlay();
  void showNotice(const QString& text);
  void finishClose();
  void makeInspector();
  // What the inspector offers to reach the library in the current layout.
  std::function<void()> pickFromLibrary();
  StudioLibraryInputs libraryInputs();

  Parts parts_;
  std::weak_ptr<DashboardCoordinator> coordinator_;
  std::unique_ptr<StudioSession> session_;
  std::shared_ptr<StudioThumbnails> thumbnails_;
  StudioLayoutClass layoutClass_ = StudioLayoutClass::wide;
  bool arranged_ = false;
  bool libraryVisible_ = true;
  bool closed_ = false;
  bool closing_ = false;
  // Where the library shows below the wide layout.
  enum class Overlay { none, drawer, sheet };
  Overlay overlay_ = Overlay::none;

  QWidget* topBar_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QToolButton* libraryButton_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QToolButton* undoButton_ = nullptr;
  QToolButton* redoButton_ = nullptr;
  QPushButton* applyTop_ = nullptr;
  QPushButton* applyBar_ = nullptr;
  QWidget* applyBarHost_ = nullptr;
  QWidget* body_ = nullptr;
  StudioLibrary* library_ = nullptr;
  StudioViewport* viewport_ = nullptr;
  QWidget* libraryPanel_ = nullptr;
  QWidget* viewportPanel_ = nullptr;
  StudioInspector* inspectorPanel_ = nullptr;
  QWidget* libraryRule_ = nullptr;
  QWidget* inspectorRule_ = nullptr;
  QWidget* scrim_ = nullptr;
  QWidget* overlayFrame_ = nullptr;
  bool inspectorWide_ = false;
  QLabel* notice_ = nullptr;
  QTimer* noticeTimer_ = nullptr;
};

}  // namespace carvolane::app
