#pragma once

// A studio screen over fake builds, a fake store and a document that takes
// every design.

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "controllers/studio_session/session_fakes.hpp"
#include "support/engine_ready.hpp"
#include "views/studio_view.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"
#include "widgets/studio/heightmap_chooser.hpp"
#include "widgets/studio/studio_thumbnails.hpp"

namespace carvolane::app::testing {

// A screen over fake builds, a fake store and a fake document answer.
struct Screen {
  // The coordinator and the studio controller the screen is made over; the
  // fakes stand in for what the session does with them.
  std::shared_ptr<DashboardCoordinator> coordinator = DashboardCoordinator::create(std::make_shared<FakeBackend>());
  QTemporaryDir studioFolder;
  StudioController studio{[path = studioFolder.filePath(QStringLiteral("studio.ini"))] {
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
  }};
  FakeBuilds builds;
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  int applied = 0;
  int left = 0;
  std::unique_ptr<StudioView> view;

  explicit Screen(StudioOutput output = StudioOutput::vector, std::optional<StudioItemKind> kind = std::nullopt,
                  int width = 1280) {
    if (output == StudioOutput::surface) ensureEngine();
    builds.immediate = true;
    StudioView::Parts parts;
    parts.chooser = dialogHeightmapChooser();
    parts.collaboratorsForTests = [this] {
      StudioSession::Collaborators c;
      c.build = builds.function();
      c.store = store;
      c.saveTimer = std::make_unique<ManualTimer>(clock);
      c.applyDesign = [this](StudioDraft, std::shared_ptr<const StudioBuildResult>) {
        ++applied;
        return accepted();
      };
      return c;
    };
    // Thumbnails stay icons: their builds fail at once.
    parts.thumbnails =
        std::make_shared<StudioThumbnails>([](StudioDraft, std::int64_t) -> QCoro::Task<StudioBuildOutcome> {
          co_return StudioBuildOutcome(StudioBuildError{"no thumbnails here", false});
        });
    parts.leave = [this] { ++left; };
    view = std::make_unique<StudioView>(output, kind, *coordinator, studio, std::move(parts));
    view->resize(width, 800);
    view->show();
    settle();
  }
  ~Screen() {
    view.reset();
    coordinator->dispose();
  }
  static QCoro::Task<DesignImportResult> accepted() { co_return DesignImportResult{}; }

  template <typename T>
  T* find(const char* name) const {
    return view->findChild<T*>(QString::fromLatin1(name));
  }
  // The visible one of the two apply buttons.
  QPushButton* applyButton() const {
    for (QPushButton* button : view->findChildren<QPushButton*>(QStringLiteral("studio-use-in-project-btn"))) {
      if (button->isVisibleTo(view.get())) return button;
    }
    return nullptr;
  }
  // A line edit inside the screen, focused, as an inspector field would be.
  QLineEdit* focusedField() {
    auto* field = new QLineEdit(find<QWidget>("studioInspector"));
    field->setText(QStringLiteral("12"));
    field->show();
    view->activateWindow();
    field->setFocus();
    settle();
    return field;
  }
};

}  // namespace carvolane::app::testing
