// The dialogs that a tap beside them closes: the settings dialog, the update
// dialog and the project-name dialog. Each opens inside the window beneath it
// over a dimmed barrier; a press on the barrier closes it (and reaches
// nothing under it), a press on the dialog does not.

#include <gtest/gtest.h>

#include "controllers/viewmodels/app_update_controller.hpp"
#include "widgets/dialog_barrier.hpp"
#include "widgets/projects/project_dialogs.hpp"
#include "widgets/settings_dialog.hpp"
#include "widgets/update/app_update_button.hpp"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace carvolane::app {
namespace {

template <class T>
T* visibleChild(QWidget& window) {
  for (T* d : window.findChildren<T*>()) {
    if (d->isVisible()) return d;
  }
  return nullptr;
}

struct Opened {
  QDialog* dialog = nullptr;
  std::function<bool()> finished;  // the opening call has completed
};

class DismissibleDialogsTest : public ::testing::Test {
 public:
  void SetUp() override {
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    inner = new QWidget(&window);
    auto* innerLayout = new QVBoxLayout(inner);
    under = new QPushButton(QStringLiteral("under"), inner);
    under->setMinimumSize(880, 680);
    innerLayout->addWidget(under);
    layout->addWidget(inner);
    QObject::connect(under, &QPushButton::clicked, [this] { ++underClicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  QWidget window;
  QWidget* inner = nullptr;
  QPushButton* under = nullptr;
  int underClicks = 0;
  // The update dialog reads a controller; without a service it says up to date.
  AppUpdateController updates{nullptr, AppUpdateEnvironment{"1.4.2", "0", {}, AppUpdateTarget::linuxDesktop}};
  QtProjectDialogs projectDialogs;
  bool done = false;
  std::optional<std::string> name = std::string("unset");
};

TEST_F(DismissibleDialogsTest, APressBesideTheDialogClosesItAndReachesNothingBeneath) {
  struct Case {
    const char* name;
    std::function<Opened(DismissibleDialogsTest&)> open;
  };
  const Case cases[] = {
      {"settings",
       [](DismissibleDialogsTest& t) {
         QCoro::connect(showSettingsDialog(t.inner, ThemeSettingAccess{}), &t.window, [&t] { t.done = true; });
         return Opened{visibleChild<SettingsDialog>(t.window), [&t] { return t.done; }};
       }},
      {"update",
       [](DismissibleDialogsTest& t) {
         QCoro::waitFor(t.updates.initialize());
         return Opened{showAppUpdateDialog(t.inner, t.updates), [] { return true; }};
       }},
      {"project name",
       [](DismissibleDialogsTest& t) {
         QCoro::connect(t.projectDialogs.showProjectNameDialog(t.inner, "Sign", std::nullopt), &t.window,
                        [&t](std::optional<std::string> answer) {
                          t.name = std::move(answer);
                          t.done = true;
                        });
         return Opened{visibleChild<ProjectNameDialog>(t.window), [&t] { return t.done && !t.name; }};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    done = false;
    underClicks = 0;
    const Opened opened = c.open(*this);
    ASSERT_NE(opened.dialog, nullptr);
    QPointer<QDialog> dialog = opened.dialog;
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->window(), &window) << "shown inside the window beneath";
    QWidget* barrier = dialogBarrierOf(dialog);
    ASSERT_NE(barrier, nullptr);
    EXPECT_EQ(barrier->geometry(), window.rect());
    const QRect card = dialog->geometry();
    EXPECT_TRUE(window.rect().contains(card));
    EXPECT_LE(std::abs(card.center().x() - window.rect().center().x()), 1) << "centred";
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "the dialog has the keys";

    // On the dialog (a spot without a control): stays open.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, card.topLeft() + QPoint(2, 2));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(dialog && dialog->isVisible());
    // Beside it: closes, and the button beneath never hears of it.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor(opened.finished, 2000)) << "the opening call completes as cancelled";
    EXPECT_EQ(underClicks, 0);
    EXPECT_EQ(dialogBarrierOf(dialog), nullptr);
    QTest::qWait(1);
    EXPECT_TRUE(window.findChildren<QWidget*>(QStringLiteral("dialogBarrier")).isEmpty()) << "the barrier goes";
    QTest::mouseClick(under, Qt::LeftButton);
    EXPECT_EQ(underClicks, 1) << "the window takes presses again";
  }
}

// A window too small for the dialog would cut it: the dialog gets a window
// of its own there, as before.
TEST_F(DismissibleDialogsTest, AWindowTooSmallForTheDialogGetsItAsAWindowOfItsOwn) {
  QWidget tiny;
  tiny.resize(300, 120);
  tiny.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tiny));
  QCoro::waitFor(updates.initialize());
  QPointer<AppUpdateDialog> dialog = showAppUpdateDialog(&tiny, updates);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isWindow());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialogBarrierOf(dialog), nullptr);
  EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height()) << "never squashed";
  dialog->close();
}

// A name typed into the dialog inside the window still comes back.
TEST_F(DismissibleDialogsTest, TheProjectNameDialogInsideTheWindowStillAnswers) {
  QCoro::connect(projectDialogs.showProjectNameDialog(inner, "Sign", std::nullopt), &window,
                 [this](std::optional<std::string> answer) {
                   name = std::move(answer);
                   done = true;
                 });
  auto* dialog = visibleChild<ProjectNameDialog>(window);
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasFocus());
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("  Walnut sign "));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
  EXPECT_EQ(name, std::optional<std::string>("Walnut sign"));
  // Escape closes it too, with no name.
  done = false;
  QCoro::connect(projectDialogs.showProjectNameDialog(inner, "Sign", std::nullopt), &window,
                 [this](std::optional<std::string> answer) {
                   name = std::move(answer);
                   done = true;
                 });
  dialog = visibleChild<ProjectNameDialog>(window);
  ASSERT_NE(dialog, nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
  EXPECT_EQ(name, std::nullopt);
}

}  // namespace
}  // namespace carvolane::app
