#pragma once

// A menu tree as plain data, and the in-window menu bar that shows it. The
// tree is described anew whenever what it shows changes; the bar keeps its
// menus and actions and only takes over the new labels, enabling and checks,
// so an action is never deleted while it is being triggered.

#include <QKeySequence>
#include <QMenuBar>
#include <QString>

#include <functional>
#include <vector>

class QAction;

namespace carvolane::app {

struct MenuItemSpec {
  QString label;
  // Shown beside the label only; the keys themselves are bound elsewhere, so
  // a menu never competes with the dashboard's shortcuts for them.
  QKeySequence hint;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool separatorBefore = false;
  std::function<void()> run;
};

struct MenuSpec {
  QString title;
  std::vector<MenuItemSpec> items;
};

// The label as the menu shows it: "Save Project\tCtrl+S".
QString menuItemText(const MenuItemSpec& item);

class NativePlatformMenuBar : public QMenuBar {
  Q_OBJECT

 public:
  explicit NativePlatformMenuBar(QWidget* parent = nullptr);
  void setMenus(std::vector<MenuSpec> menus);
  const std::vector<MenuSpec>& menuSpecs() const { return specs_; }
  // The action of item `item` of menu `menu`, null when there is none.
  QAction* itemAction(std::size_t menu, std::size_t item) const;
  // Runs an item as a click on it would (enabled items only).
  bool trigger(const QString& menuTitle, const QString& itemLabel);

 private:
  void build();
  bool sameShape(const std::vector<MenuSpec>& menus) const;
  void apply();

  std::vector<MenuSpec> specs_;
  std::vector<std::vector<QAction*>> actions_;
};

}  // namespace carvolane::app
