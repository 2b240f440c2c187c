// The dashboard's keys and menus against a real coordinator: which command a
// key runs, when it does nothing, who keeps a key, and what the menus show.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "console_fakes.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "widgets/dashboard/dashboard_command_scope.hpp"
#include "widgets/dashboard/project_commands.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"

namespace carvolane::app {
namespace {

// Each command leaves one word in `calls` and does nothing else. Tests compare the whole vector,
// so a command that runs twice, or a second one that runs beside it, fails as surely as one that
// is missing.
class FakeProjects final : public ProjectCommands {
 public:
  std::vector<std::string> calls;
  std::string name = "Untitled Project";
  bool dirty = false;
  std::string projectName() const override { return name; }
  bool isDirty() const override { return dirty; }
  void newProject(QWidget*) override { calls.emplace_back("new"); }
  void openProject(QWidget*) override { calls.emplace_back("open"); }
  void saveProject(QWidget*) override { calls.emplace_back("save"); }
  void saveProjectAs(QWidget*) override { calls.emplace_back("saveAs"); }
  void promptSetProjectName(QWidget*) override { calls.emplace_back("rename"); }
};

// A control that claims Escape for itself, as an editor with an open
// completion list does.
class EscapeKeeper final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  int escapes = 0;

 protected:
  // Qt offers a key to the focused widget as a ShortcutOverride before it looks for a matching
  // shortcut. Accepting that event makes Qt skip the shortcuts and deliver the key as an ordinary
  // press, which then reaches keyPressEvent(). Keys other than Escape get QLineEdit's own answer.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      e->accept();
      return true;
    }
    return QLineEdit::event(e);
  }
  // Escape arrives here as a key press once event() has claimed it, so `escapes` counts the
  // presses that the shortcuts did not take.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) ++escapes;
    QLineEdit::keyPressEvent(e);
  }
};

// The smallest design the tests need: a 10 by 10 outline from four corners, the first not
// repeated. Width and height are set by hand and have to match the points.
std::shared_ptr<const SvgGeometry> square() {
  auto g = std::make_shared<SvgGeometry>();
  g->paths.push_back(SvgPath{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true});
  g->width = 10;
  g->height = 10;
  return g;
}

// Puts the command scope's menu bar on a plain widget with three controls that can hold the focus.
// Hooks raise counters and project commands go to `projects`, so a test acts through a key or a
// menu and then reads the members. The hooks capture `this` and look at the members when they are
// called, not when they are set.
class CommandScopeTest : public ::testing::Test {
 protected:
  CommandScopeTest() : coordinator(DashboardCoordinator::create(std::make_shared<testing::FakeBackend>())) {
    hooks.projects = [this] { return &projects; };
    hooks.importFile = [this] { ++imports; };
    hooks.exportGcode = [this] { ++exports; };
    hooks.quit = [this] { ++quits; };
    hooks.openHelp = [this] { ++helps; };
    hooks.openMachine = [this] { ++machineOpens; };
    hooks.checkForUpdates = [this] { ++updateChecks; };
    // The answer follows `updateIdle` at the time of the call. A test that flips the flag calls
    // scope()->refresh() afterwards to bring the menus up to date.
    hooks.canCheckForUpdates = [this] { return updateIdle; };
    auto* layout = new QVBoxLayout(&dashboard);
    // static_cast makes no check at run time, so the factory has to go on returning a
    // NativePlatformMenuBar for this to hold. The hooks are filled in above because they are
    // handed over here.
    bar = static_cast<NativePlatformMenuBar*>(createDashboardCommandScope(*coordinator, &dashboard, hooks));
    layout->setMenuBar(bar);
    field = new EscapeKeeper(&dashboard);
    combo = new QComboBox(&dashboard);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    other = new QLineEdit(&dashboard);
    layout->addWidget(field);
    layout->addWidget(combo);
    layout->addWidget(other);
    dashboard.resize(640, 240);
  }
  // The body runs before the members are destroyed, so the coordinator is disposed while the
  // dashboard and its menu bar still exist. Members then go in reverse order of declaration: the
  // dashboard with its children first, the coordinator last.
  ~CommandScopeTest() override { coordinator->dispose(); }

  // Shortcuts work in the active window, so this waits for activation and then lets the event loop
  // run for a moment. ASSERT_TRUE returns from this helper alone: on failure the test is marked as
  // failed, but its body carries on.
  void showDashboard() {
    dashboard.show();
    dashboard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    QTest::qWait(10);
  }
  // Sends the key where a real one would go, to the widget with the focus, and falls back to the
  // dashboard when nothing has it. That is what lets a focused control claim a key before the
  // scope sees it.
  void press(int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dashboard;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }
  // Commits the geometry straight to the document, with no file or import dialog involved. Tests
  // call it before or after showDashboard().
  void loadDesign() {
    LoadedDesign design;
    design.filename = "square.svg";
    design.geometry = square();
    ASSERT_TRUE(coordinator->document().commitLoadedGeometry(design).ok());
  }
  DashboardCommandScope* scope() { return bar->findChild<DashboardCommandScope*>(); }
  // Finds a menu by title and an item by its position from 0. Separators are a flag on the item
  // that follows them, so they take no position. An unknown title or a position past the end
  // throws, which fails the test instead of reading a wrong item. Call it again after a change
  // rather than keeping the reference.
  const MenuItemSpec& item(const char* menu, std::size_t index) {
    for (const MenuSpec& m : bar->menuSpecs()) {
      if (m.title == QLatin1String(menu)) return m.items.at(index);
    }
    throw std::out_of_range(menu);
  }
  bool regionSelecting() { return coordinator->selection().regionSelectionActive(); }

  std::shared_ptr<DashboardCoordinator> coordinator;
  DashboardCommandHooks hooks;
  FakeProjects projects;
  int imports = 0;
  int exports = 0;
  int quits = 0;
  int helps = 0;
  int machineOpens = 0;
  int updateChecks = 0;
  bool updateIdle = false;
  QWidget dashboard;
  NativePlatformMenuBar* bar = nullptr;
  EscapeKeeper* field = nullptr;
  QComboBox* combo = nullptr;
  QLineEdit* other = nullptr;
};

// The last two rows add a modifier to a known chord and expect an empty list: Ctrl+Alt+S must not
// save and Ctrl+Shift+N must not start a new project.
TEST_F(CommandScopeTest, ProjectKeysRunExactlyTheirCommand) {
  showDashboard();
  EXPECT_TRUE(dashboard.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &dashboard)
      << "the scope takes the focus when first shown";
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {Qt::Key_S, Qt::ControlModifier, {"save"}},
      {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {"saveAs"}},
      {Qt::Key_O, Qt::ControlModifier, {"open"}},
      {Qt::Key_N, Qt::ControlModifier, {"new"}},
      {Qt::Key_F2, {}, {"rename"}},
      {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, {}},
      {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, {}},
  };
  for (const Case& c : cases) {
    // Without this, the calls of the row before would still be in the list and the comparison
    // would fail.
    projects.calls.clear();
    press(c.key, c.modifiers);
    EXPECT_EQ(projects.calls, c.calls) << QKeySequence(c.key | c.modifiers.toInt()).toString().toStdString();
  }
}

TEST_F(CommandScopeTest, RegionKeysNeedADesignAndEscapeOnlyCancels) {
  showDashboard();
  // Starts away from the 2D view, so that the later check can show that entering region selection
  // switches to it.
  coordinator->preview().setViewMode(ViewMode::view3D);
  QSignalSpy selectionChanges(&coordinator->selection(), &SelectionController::changed);
  press(Qt::Key_R, Qt::ControlModifier);
  press(Qt::Key_Escape);
  EXPECT_FALSE(regionSelecting());
  EXPECT_EQ(selectionChanges.count(), 0) << "no design: the keys do nothing";

  loadDesign();
  // Loading a design may itself announce a selection change, so the count starts again before
  // Escape is tried.
  selectionChanges.clear();
  press(Qt::Key_Escape);
  EXPECT_EQ(selectionChanges.count(), 0) << "Escape outside region selection does nothing";

  press(Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(regionSelecting());
  EXPECT_EQ(coordinator->preview().viewMode(), ViewMode::view2D);
  // Ctrl+R is a toggle: the second press leaves the mode, the third enters it again so that Escape
  // has something to cancel.
  press(Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(regionSelecting());
  press(Qt::Key_R, Qt::ControlModifier);
  press(Qt::Key_Escape);
  EXPECT_FALSE(regionSelecting());
}

TEST_F(CommandScopeTest, AFocusedControlKeepsTheKeysItClaims) {
  loadDesign();
  showDashboard();
  press(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(regionSelecting());

  field->setFocus();
  press(Qt::Key_Escape);
  // Exactly one: the press reached the field as an ordinary key and was not used up as a shortcut.
  EXPECT_EQ(field->escapes, 1);
  EXPECT_TRUE(regionSelecting()) << "the field claimed Escape";

  // A plain QLineEdit does not claim Escape, so the same key now gets through to the scope and
  // ends the selection.
  other->setFocus();
  QTest::qWait(1);
  press(Qt::Key_Escape);
  EXPECT_FALSE(regionSelecting());
}

// An open list takes Escape to close itself; the region selection behind it
// stays. The next Escape, with no list open, cancels the selection.
TEST_F(CommandScopeTest, EscapeWithAnOpenListClosesOnlyTheList) {
  auto* dropdown = new inputs::AdaptiveDropdown(
      {{QStringLiteral("flat"), QStringLiteral("Flat")}, {QStringLiteral("ball"), QStringLiteral("Ball")}}, &dashboard);
  dashboard.layout()->addWidget(dropdown);
  loadDesign();
  showDashboard();
  press(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(regionSelecting());

  // Both kinds of list go through the same steps. The region selection is entered once, before the
  // loop, and has to survive both rounds.
  const std::vector<std::pair<const char*, std::function<void()>>> lists = {
      {"combo box",
       [this] {
         combo->setFocus();
         combo->showPopup();
       }},
      {"dropdown", [dropdown] { dropdown->openMenu(); }},
  };
  for (const auto& [name, open] : lists) {
    SCOPED_TRACE(name);
    open();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QWidget* popup = QApplication::activePopupWidget();
    // The key goes into the popup itself, to its focused child if there is one. press() would ask
    // for the application's focus widget, which need not be inside the popup.
    QTest::keyClick(popup->focusWidget() != nullptr ? popup->focusWidget() : popup, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000))
        << "Escape closes the list";
    EXPECT_TRUE(regionSelecting()) << "and nothing else";
  }
  // That no popup is active does not show what the dropdown believes, so its own state is checked
  // as well.
  EXPECT_FALSE(dropdown->isMenuOpen());
  // The user's next key comes from the event loop, in the dashboard again
  // (the offscreen platform does not give the window back by itself).
  dashboard.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
  other->setFocus();
  QTest::qWait(1);
  press(Qt::Key_Escape);
  EXPECT_FALSE(regionSelecting());
}

TEST_F(CommandScopeTest, ViewKeysSetTheModeOnce) {
  showDashboard();
  QSignalSpy previewChanges(&coordinator->preview(), &PreviewController::changed);
  press(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(coordinator->preview().viewMode(), ViewMode::view3D);
  press(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(coordinator->preview().viewMode(), ViewMode::view3DRender);
  // Taken when the render view is already set, so the second Ctrl+3 must leave this count as it
  // is.
  const int before = previewChanges.count();
  press(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(previewChanges.count(), before) << "already in the render view: no notification";
  // The number-pad digit with Num Lock on is the same key.
  press(Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(coordinator->preview().viewMode(), ViewMode::view2D);
}

TEST_F(CommandScopeTest, MenusFollowTheObservedValues) {
  // An ASSERT, because the checks below address menus by position: 2 is Select, 3 is View and 4 is
  // Help.
  ASSERT_EQ(bar->menuSpecs().size(), 5u);
  QStringList titles;
  for (const MenuSpec& m : bar->menuSpecs()) titles << m.title;
  EXPECT_EQ(titles, (QStringList{"Carvolane", "File", "Select", "View", "Help"}));
  // The text after the tab is what Qt draws in the shortcut column. It is built from the
  // platform's native form, since the spelling of Ctrl+S differs between platforms.
  EXPECT_EQ(menuItemText(item("File", 2)),
            QStringLiteral("Save Project\t") + QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText));
  EXPECT_TRUE(item("File", 2).separatorBefore);
  EXPECT_EQ(item("File", 5).label, QString::fromUtf8("Import SVG/DXF/G-code\u2026"));

  EXPECT_EQ(item("Select", 0).label, "Select Region");
  EXPECT_FALSE(item("Select", 0).enabled);
  EXPECT_FALSE(item("Select", 1).enabled);
  // The specs say what a menu should hold and itemAction() gives the QAction that Qt shows. Both
  // are checked, because one could change without the other.
  EXPECT_FALSE(bar->itemAction(2, 0)->isEnabled());
  loadDesign();
  EXPECT_TRUE(item("Select", 0).enabled);
  EXPECT_TRUE(item("Select", 2).enabled);
  coordinator->enterRegionSelectionMode();
  EXPECT_EQ(item("Select", 0).label, "Cancel Region Selection");
  // startsWith leaves room for a key hint after the label.
  EXPECT_TRUE(bar->itemAction(2, 0)->text().startsWith("Cancel Region Selection"));

  EXPECT_TRUE(item("View", 0).checked);
  // The mode is changed through the controller and not through the menu, so the check mark has to
  // follow the observed value: it leaves item 0 and appears on item 2.
  coordinator->preview().setViewMode(ViewMode::view3DRender);
  EXPECT_FALSE(item("View", 0).checked);
  EXPECT_TRUE(item("View", 2).checked);
  EXPECT_TRUE(bar->itemAction(3, 2)->isChecked());

  // Both update items follow the update controller, which calls refresh().
  EXPECT_FALSE(item("Carvolane", 0).enabled);
  EXPECT_FALSE(item("Help", 2).enabled);
  updateIdle = true;
  scope()->refresh();
  EXPECT_TRUE(item("Carvolane", 0).enabled);
  EXPECT_TRUE(item("Help", 2).enabled);
  EXPECT_TRUE(bar->trigger("Help", QString::fromUtf8("Check for Updates\u2026")));
  EXPECT_EQ(updateChecks, 1);
  updateIdle = false;
  scope()->refresh();
  // trigger() returns false for a disabled item and does not run it, so the counter stays at 1.
  EXPECT_FALSE(bar->trigger("Carvolane", QString::fromUtf8("Check for Updates\u2026")));
  EXPECT_EQ(updateChecks, 1);

  // Items are triggered by their plain label, without the key hint. Importing goes through a hook
  // of its own, which is why `projects.calls` ends up with nothing but "save".
  EXPECT_TRUE(bar->trigger("File", QStringLiteral("Save Project")));
  EXPECT_TRUE(bar->trigger("File", QString::fromUtf8("Import SVG/DXF/G-code\u2026")));
  EXPECT_TRUE(bar->trigger("Select", QStringLiteral("Deselect All Vectors")));
  EXPECT_TRUE(bar->trigger("View", QStringLiteral("3D")));
  EXPECT_EQ(projects.calls, std::vector<std::string>{"save"});
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(coordinator->preview().viewMode(), ViewMode::view3D);
  EXPECT_FALSE(item("Help", 1).enabled) << "no review hook given";
}

TEST_F(CommandScopeTest, DesktopConventions) {
  // Export sits with the other file commands.
  EXPECT_EQ(item("File", 6).label, QString::fromUtf8("Export G-Code\u2026"));
  EXPECT_TRUE(item("File", 6).enabled);
  EXPECT_TRUE(bar->trigger("File", QString::fromUtf8("Export G-Code\u2026")));
  EXPECT_EQ(exports, 1);

  // The platform's own keys for quitting and for the help, shown in the menus.
  EXPECT_EQ(item("Carvolane", 1).hint, quitKeys());
  EXPECT_FALSE(quitKeys().isEmpty()) << "Ctrl+Q where the platform names no quit key";
  EXPECT_EQ(item("Help", 0).hint, QKeySequence(QKeySequence::HelpContents));
  showDashboard();
  // Types whatever chord the platform has for quitting, so the test does not depend on its being
  // Ctrl+Q.
  QTest::keySequence(QApplication::focusWidget(), quitKeys());
  EXPECT_EQ(quits, 1);
  press(Qt::Key_F1);
  EXPECT_EQ(helps, 1);

  // "&" in a label is text: the action doubles it, so no mnemonic is made and
  // the menu shows "Rate & Review Carvolane…".
  QAction* rate = bar->itemAction(4, 1);
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->text(), QString::fromUtf8("Rate && Review Carvolane\u2026"));
  EXPECT_TRUE(QKeySequence::mnemonic(rate->text()).isEmpty());
  // With no icon text set, Qt derives it from the action's text by taking out the mnemonic marks.
  // "&&" comes back as a single "&", which is the label as the user reads it.
  EXPECT_EQ(rate->iconText(), QString::fromUtf8("Rate & Review Carvolane\u2026"));
}

// Without a program to send, the menu is the way to the machine screen.
TEST_F(CommandScopeTest, TheViewMenuOpensTheMachineScreen) {
  // Position 3 comes right after the three view modes, and the separator sets it apart from them.
  EXPECT_EQ(item("View", 3).label, QStringLiteral("Machine Control"));
  EXPECT_TRUE(item("View", 3).enabled);
  EXPECT_TRUE(item("View", 3).separatorBefore);
  EXPECT_TRUE(bar->trigger("View", QStringLiteral("Machine Control")));
  EXPECT_EQ(machineOpens, 1);
  EXPECT_EQ(coordinator->preview().viewMode(), ViewMode::view2D) << "the view modes are left alone";
}

// Leaves out the fixture and passes no hooks. Items that depend on a missing hook are disabled,
// while New Project stays enabled and has to cope with having no project commands behind it.
TEST(CommandScopeAlone, WithoutHooksNothingHappensAndUpdatesStayOff) {
  auto coordinator = DashboardCoordinator::create(std::make_shared<testing::FakeBackend>());
  QWidget dashboard;
  auto* bar = static_cast<NativePlatformMenuBar*>(createDashboardCommandScope(*coordinator, &dashboard));
  const auto& tree = bar->menuSpecs();
  ASSERT_EQ(tree.size(), 5u);
  EXPECT_FALSE(tree[0].items[0].enabled);
  EXPECT_FALSE(tree[4].items[2].enabled);
  EXPECT_FALSE(tree[2].items[0].enabled);
  EXPECT_FALSE(tree[4].items[0].enabled) << "no help hook: no guide";
  EXPECT_FALSE(tree[3].items[3].enabled) << "no route to the machine screen";
  // True means that the item was found and enabled, not that a project was made.
  EXPECT_TRUE(bar->trigger("File", QStringLiteral("New Project")));  // does nothing, safely
  // Same order as in the fixture: dispose first, with the dashboard still alive. The dashboard is
  // declared after the coordinator and so is destroyed before it.
  coordinator->dispose();
}

// Images are written when the screenshot directory is set in the environment. Without it the test
// still checks that File and View have menus that can be opened.
TEST_F(CommandScopeTest, ScreenshotOfTheMenus) {
  loadDesign();
  showDashboard();
  testing::screenshot(dashboard, "menus_bar.png");
  for (const char* title : {"File", "View"}) {
    QMenu* menu = nullptr;
    for (QAction* a : bar->actions()) {
      if (a->text() == QLatin1String(title)) menu = a->menu();
    }
    ASSERT_NE(menu, nullptr);
    // popup() returns at once, where exec() would block until the menu closed. The short wait
    // gives the menu time to paint before it is grabbed.
    menu->popup(dashboard.mapToGlobal(QPoint(0, bar->height())));
    QTest::qWait(30);
    testing::screenshot(*menu, (std::string("menus_") + title + ".png").c_str());
    // An open popup holds the mouse and keyboard, so it is closed before the next one opens.
    menu->hide();
  }
}

}  // namespace
}  // namespace carvolane::app
