#pragma once

// The machine screen (route "/machine"): the app bar with its telemetry
// strip, bell and state pill, and the cards in a wide or a single-column
// layout. It owns no controller; the cards observe the one machine
// controller themselves.

#include "widgets/machine/machine_screen_rules.hpp"
#include "widgets/machine/machine_screen_services.hpp"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app {

class DashboardCoordinator;
class DesktopServices;

namespace machine_screen {
class AccessoryCard;
class ConsoleCard;
class DroCard;
class JogCard;
class JobCard;
class OverrideCard;
class RecoveryCard;
class StatusIndicator;
}  // namespace machine_screen

class MachineView : public QWidget {
  Q_OBJECT
 public:
  enum class DeckTab { accessories, overrides };

  MachineView(machine::MachineController& controller, machine_screen::MachineScreenServices services,
              QWidget* parent = nullptr);
  ~MachineView() override;

  machine_screen::ScreenLayout screenLayout() const { return layout_; }
  DeckTab deckTab() const { return deckTab_; }
  bool consoleExpanded() const { return consoleExpanded_; }
  bool droJogSideBySide() const { return droJogSideBySide_; }
  int bodyRebuilds() const { return bodyRebuilds_; }
  int telemetryRedraws() const { return telemetryRedraws_; }

  void selectDeckTab(DeckTab tab);
  void setConsoleExpanded(bool expanded);
  void goBack();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildAppBar();
  void rebuildBody();
  void buildWide(QVBoxLayout* into);
  void buildSingle(QVBoxLayout* into);
  QWidget* buildErrorBanner();
  QWidget* buildDeck();
  QWidget* buildCollapsedConsole();
  QWidget* buildDroJog();
  void placeDeckCard();
  void placeConsole();
  void arrangeDroJog();
  void onControllerChanged();
  void refreshWatched(bool force);
  void refreshTelemetry(bool force);
  void refreshCollapsedConsole();
  void refreshDeckTabs();

  // The shell takes the screens down before the controllers they show.
  machine::MachineController& controller_;
  machine_screen::MachineScreenServices services_;

  machine_screen::ScreenLayout layout_ = machine_screen::ScreenLayout::singleColumn;
  bool built_ = false;
  DeckTab deckTab_ = DeckTab::accessories;
  bool consoleExpanded_ = true;
  bool droJogSideBySide_ = false;
  int bodyRebuilds_ = 0;
  int telemetryRedraws_ = 0;

  // What the body watches: recovery shown, the error text.
  std::optional<std::pair<bool, std::optional<QString>>> watched_;
  std::optional<std::tuple<bool, double, double, machine_screen::SpindleState>> telemetry_;

  QVBoxLayout* root_ = nullptr;
  QWidget* appBar_ = nullptr;
  QWidget* telemetryStrip_ = nullptr;
  QLabel* feedIcon_ = nullptr;
  QLabel* feedChip_ = nullptr;
  QLabel* spindleIcon_ = nullptr;
  QLabel* spindleChip_ = nullptr;
  QWidget* body_ = nullptr;
  machine_screen::RecoveryCard* recovery_ = nullptr;
  QWidget* errorBanner_ = nullptr;
  QLabel* errorText_ = nullptr;
  QWidget* deckHost_ = nullptr;
  QVBoxLayout* deckSlot_ = nullptr;
  QWidget* deckCard_ = nullptr;
  std::array<QToolButton*, 2> deckTabs_{};
  QVBoxLayout* consoleSlot_ = nullptr;
  QWidget* consoleWidget_ = nullptr;
  QLabel* collapsedText_ = nullptr;
  QBoxLayout* droJog_ = nullptr;
  QWidget* droJogHost_ = nullptr;
};

// The route's screen over the machine controller; its G-code import goes to
// the coordinator's document, its bell to the desktop's notification
// settings and its links open routes through `navigate`.
QWidget* createMachineView(machine::MachineController& controller, std::shared_ptr<DashboardCoordinator> coordinator,
                           DesktopServices& desktop, std::function<void(const char* path)> navigate, QWidget* parent);

}  // namespace carvolane::app
