#pragma once

// The compact layout's two tabs under the top bar, switching its one content
// area between the simulation preview and the G-code console. The selected
// tab belongs to the dashboard; the selector only shows it and reports taps.

#include <QWidget>

#include <array>
#include <functional>

#include <string>
#include "domain/models/dashboard_mobile_tab.hpp"

class QVariantAnimation;

namespace carvolane::app {

inline constexpr std::array<DashboardMobileTab, 2> kDashboardMobileTabs = {DashboardMobileTab::simulation,
                                                                           DashboardMobileTab::gcodeConsole};

// "SIMULATION", "G-CODE CONSOLE".
const char* dashboardMobileTabLabel(DashboardMobileTab tab);
// "DashboardMobileTab.simulation", "DashboardMobileTab.gcodeConsole".
std::string dashboardMobileTabText(DashboardMobileTab tab);
// The index of the content the compact layout shows for the tab.
inline int dashboardMobileTabIndex(DashboardMobileTab tab) { return static_cast<int>(tab); }

// One tab: icon and label centred, the fill fading in and out over 150 ms.
class DashboardTabButton : public QWidget {
  Q_OBJECT
 public:
  DashboardTabButton(DashboardMobileTab tab, bool selected, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  DashboardMobileTab tab() const { return tab_; }
  // 0 plain ... 1 filled; runs toward the selection.
  double fill() const { return fill_; }
  QSize sizeHint() const override;

 signals:
  void tapped(DashboardMobileTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  DashboardMobileTab tab_;
  bool selected_;
  double fill_;
  QVariantAnimation* animation_;
};

class DashboardMobileTabSelector : public QWidget {
  Q_OBJECT
 public:
  DashboardMobileTabSelector(DashboardMobileTab selected, std::function<void(DashboardMobileTab)> onSelected,
                             QWidget* parent = nullptr);
  // The dashboard hands its new selection back after onSelected.
  void setSelected(DashboardMobileTab selected);
  DashboardMobileTab selected() const { return selected_; }
  DashboardTabButton* button(DashboardMobileTab tab) const { return buttons_[static_cast<std::size_t>(tab)]; }

 private:
  DashboardMobileTab selected_;
  std::function<void(DashboardMobileTab)> onSelected_;
  std::array<DashboardTabButton*, 2> buttons_{};
};

}  // namespace carvolane::app
