#pragma once

// The application's main screen. It lays the screens of its slots out in a
// desktop row (from 900 px) or a compact column with a side drawer for the
// sidebar, and puts the activity cards and the first-run guide card over
// them. What the screen does for the user (imports, export names, sending)
// is DashboardActions'.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "domain/models/dashboard_mobile_tab.hpp"
#include "views/dashboard_actions.hpp"
#include "widgets/dashboard/dashboard_activity_overlays.hpp"
#include "widgets/dashboard/dashboard_slots.hpp"

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace carvolane::app {

class DashboardCoordinator;
class DashboardMobileTabSelector;
class FirstRunGuideOverlay;

class DashboardView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDesktopMinWidth = 900;
  static constexpr int kSidebarWidth = 350;
  static constexpr int kConsoleWidth = 296;
  static constexpr int kDrawerWidth = 320;
  static constexpr int kNoticeWidth = 400;
  static constexpr int kNoticeMs = 4000;

  struct Parts {
    // The shell's navigate and settings dialog; the dashboard adds its own
    // import, send and export before it makes the slots' screens.
    DashboardSlotCommands commands;
    DashboardSlots slotFactories;
    DashboardServices services;
    CorrectionFormFactory correctionForm;  // empty: the shared correction form
  };
  DashboardView(DashboardCoordinator& coordinator, Parts parts, QWidget* parent = nullptr);

  bool isCompact() const { return compact_; }
  bool isDrawerOpen() const;
  void openDrawer();
  void closeDrawer();
  DashboardMobileTab mobileTab() const { return mobileTab_; }
  void selectMobileTab(DashboardMobileTab tab);

  DashboardActions& actions() { return *actions_; }
  DashboardActivityOverlays* activityOverlays() const { return overlays_; }
  FirstRunGuideOverlay* guideCard() const { return guide_; }
  // The slot widgets, or nullptr for an empty slot.
  QWidget* sidebar() const { return sidebar_; }
  QWidget* console() const { return console_; }
  QWidget* simulationView() const { return simulation_; }
  QWidget* topBar() const { return topBar_; }
  QWidget* banner() const { return banner_; }
  // The compact layout's tab selector; nullptr in the desktop layout.
  DashboardMobileTabSelector* tabSelector() const { return tabs_; }
  // The notice on screen, or nullptr.
  QLabel* currentNotice() const;
  void showNotice(const QString& text, NoticeKind kind);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyLayout(bool compact);
  void placeOverlays();
  // Below the menu bar when the command scope is one.
  QRect contentRect() const;
  // Where the first-run guide's card sits: under the top bar.
  QRect guideArea() const;
  QWidget* makeSlot(const DashboardSlotScreen& factory, const char* name);

  Parts parts_;
  std::unique_ptr<DashboardActions> actions_;
  bool compact_ = false;
  bool layoutMade_ = false;
  bool drawerOpenedOnce_ = false;
  DashboardMobileTab mobileTab_ = DashboardMobileTab::simulation;

  QWidget* sidebar_ = nullptr;
  QWidget* topBar_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* simulation_ = nullptr;
  QWidget* console_ = nullptr;
  QWidget* commandScope_ = nullptr;

  QWidget* content_ = nullptr;  // the current layout's root
  QWidget* sidebarHolder_ = nullptr;
  QWidget* consoleHolder_ = nullptr;
  DashboardMobileTabSelector* tabs_ = nullptr;
  QStackedWidget* compactPages_ = nullptr;
  QWidget* scrim_ = nullptr;
  QWidget* drawer_ = nullptr;

  DashboardActivityOverlays* overlays_ = nullptr;
  FirstRunGuideOverlay* guide_ = nullptr;
  QPointer<QLabel> notice_;
  QTimer* noticeTimer_ = nullptr;
  std::int64_t announcedToolSwap_ = 0;
};

}  // namespace carvolane::app
