/*
 * Turns a plain description of menus into a menu bar and keeps the two in step. setMenus() stores
 * the new description, builds menus and actions only if the structure differs, then copies labels
 * and states onto the actions. specs_ and actions_ share their indices, which apply(), trigger()
 * and the click handlers rely on.
 */
#include "widgets/dashboard/native_platform_menu_bar.hpp"

#include <QAction>
#include <QMenu>

namespace carvolane::app {

QString menuItemText(const MenuItemSpec& item) {
  // A label's "&" is text ("Rate & Review…"), not a mnemonic marker.
  QString label = item.label;
  // "Rate & Review" becomes "Rate && Review", which the menu shows with a single "&".
  label.replace(QLatin1Char('&'), QStringLiteral("&&"));
  if (item.hint.isEmpty()) return label;
  return label + QLatin1Char('\t') + item.hint.toString(QKeySequence::NativeText);
}

NativePlatformMenuBar::NativePlatformMenuBar(QWidget* parent) : QMenuBar(parent) {
  setObjectName(QStringLiteral("dashboardMenuBar"));
  // In the window on every platform: the tree is the same everywhere and a
  // global menu would hide it on some desktops.
  setNativeMenuBar(false);
}

// Compares only what build() fixes: titles, item counts, separators and checkability. Labels,
// hints, enabling, checks and commands may differ, as they are taken over without a rebuild.
bool NativePlatformMenuBar::sameShape(const std::vector<MenuSpec>& menus) const {
  if (menus.size() != specs_.size()) return false;
  for (std::size_t m = 0; m < menus.size(); ++m) {
    if (menus[m].title != specs_[m].title || menus[m].items.size() != specs_[m].items.size()) return false;
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      if (menus[m].items[i].separatorBefore != specs_[m].items[i].separatorBefore ||
          menus[m].items[i].checkable != specs_[m].items[i].checkable) {
        return false;
      }
    }
  }
  return true;
}

void NativePlatformMenuBar::setMenus(std::vector<MenuSpec> menus) {
  // The comparison needs the old description, so it comes before specs_ is replaced.
  const bool rebuild = actions_.empty() || !sameShape(menus);
  specs_ = std::move(menus);
  if (rebuild) build();
  apply();
}

void NativePlatformMenuBar::build() {
  clear();
  actions_.clear();
  for (std::size_t m = 0; m < specs_.size(); ++m) {
    QMenu* menu = addMenu(specs_[m].title);
    menu->setObjectName(QStringLiteral("menu.") + specs_[m].title);
    std::vector<QAction*> row;
    for (std::size_t i = 0; i < specs_[m].items.size(); ++i) {
      if (specs_[m].items[i].separatorBefore) menu->addSeparator();
      QAction* action = menu->addAction(QString());
      // Looked up at trigger time, so the latest description's command runs.
      connect(action, &QAction::triggered, this, [this, m, i] {
        if (m < specs_.size() && i < specs_[m].items.size() && specs_[m].items[i].run) {
          // Runs a copy, because the command may itself call setMenus() and replace the function
          // stored in specs_ while it is running.
          const auto run = specs_[m].items[i].run;
          run();
        }
      });
      row.push_back(action);
    }
    actions_.push_back(std::move(row));
  }
}

void NativePlatformMenuBar::apply() {
  for (std::size_t m = 0; m < specs_.size(); ++m) {
    for (std::size_t i = 0; i < specs_[m].items.size(); ++i) {
      const MenuItemSpec& item = specs_[m].items[i];
      QAction* action = actions_[m][i];
      action->setText(menuItemText(item));
      action->setEnabled(item.enabled);
      action->setCheckable(item.checkable);
      // setChecked() doesn't emit triggered, so taking over a check never runs the item's command.
      if (item.checkable) action->setChecked(item.checked);
    }
  }
}

QAction* NativePlatformMenuBar::itemAction(std::size_t menu, std::size_t item) const {
  if (menu >= actions_.size() || item >= actions_[menu].size()) return nullptr;
  return actions_[menu][item];
}

// Matches the label as described, without doubled "&" or hint. The first match decides: if it is
// disabled, the result is false, as it is when nothing matches.
bool NativePlatformMenuBar::trigger(const QString& menuTitle, const QString& itemLabel) {
  for (std::size_t m = 0; m < specs_.size(); ++m) {
    if (specs_[m].title != menuTitle) continue;
    for (std::size_t i = 0; i < specs_[m].items.size(); ++i) {
      if (specs_[m].items[i].label != itemLabel) continue;
      QAction* action = actions_[m][i];
      if (!action->isEnabled()) return false;
      action->trigger();
      return true;
    }
  }
  return false;
}

}  // namespace carvolane::app
