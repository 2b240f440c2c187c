#pragma once

// The dashboard's left panel: header, import row, design launchers, the cards
// that edit the document, and the generate and clear buttons. The dashboard
// fills its sidebar slot with createCutSettingsSidebar.

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "widgets/dashboard/dashboard_slots.hpp"
#include "widgets/sidebar/sidebar_panel_model.hpp"

class QLabel;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;
class QMenu;

namespace carvolane::app {

class DashboardCoordinator;
class ProjectController;
class StudioController;

namespace sidebar {

struct SidebarServices {
  std::function<void()> onImport;             // the dashboard's file import
  std::function<void()> openSettings;         // the settings dialog
  std::function<void(const char*)> navigate;  // "/shapes", "/relief"
  std::function<void()> openTextSheet;
  std::function<void()> openSketchSheet;
  SidebarProjectActions projects;
};

class Sidebar : public QWidget {
 public:
  Sidebar(DashboardCoordinator& coordinator, SidebarServices services, QWidget* parent = nullptr);
  ~Sidebar() override;

  void setImportAction(std::function<void()> onImport) { services_.onImport = std::move(onImport); }
  void setProjectActions(SidebarProjectActions projects);
  void refresh();

  // ---- What tests and screenshots look at ----
  SidebarPanelModel& model() { return model_; }
  QPushButton* generateButton() const { return generate_; }
  QPushButton* clearButton() const { return clear_; }
  QWidget* pendingNotice() const { return notice_; }
  QWidget* footer() const { return footer_; }
  QLabel* versionBadge() const { return badge_; }
  QLabel* floatingMessage() const { return floating_; }
  QPushButton* importButton() const { return import_; }
  QToolButton* projectMenuButton() const { return menuButton_; }
  // The project menu as it is built when opened.
  QMenu* buildProjectMenu();
  const std::vector<QWidget*>& cards() const { return cards_; }
  QScrollArea* scrollArea() const { return scroll_; }
  void doubleClickBadge();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The panel's own colours, again after every turn of the theme.
  void restyle();
  void rebuildCards();
  void refreshFooter();

  // Held, not borrowed: the cards and the dialogs they open work on its
  // document for as long as the panel lives.
  std::shared_ptr<DashboardCoordinator> coordinator_;
  SidebarServices services_;
  SidebarPanelModel model_;
  std::optional<bool> cardsImported_;
  QLabel* badge_ = nullptr;
  QLabel* floating_ = nullptr;
  QPushButton* import_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* cardsLayout_ = nullptr;
  std::vector<QWidget*> cards_;
  QWidget* footer_ = nullptr;
  QWidget* notice_ = nullptr;
  QPushButton* generate_ = nullptr;
  QPushButton* clear_ = nullptr;
  QWidget* progress_ = nullptr;
};

// Reads the chosen file and imports it through the coordinator (SVG and
// G-code programs); the stand-in for the dashboard's own import routine.
void importFileWithDialog(DashboardCoordinator& coordinator, QWidget* parent);
// The same for a file already chosen.
void importFileAt(DashboardCoordinator& coordinator, const QString& path);

}  // namespace sidebar

// The dashboard's sidebar slot. `projects` is null in an application made
// without the project screen; the sidebar then has no project menu.
QWidget* createCutSettingsSidebar(DashboardCoordinator& coordinator, StudioController& studio,
                                  ProjectController* projects, const DashboardSlotCommands& commands, QWidget* parent);

}  // namespace carvolane::app
