#pragma once

// The band at the top of the machine screen: how to reach the controller,
// connect and disconnect, and what is connected.

#include "widgets/machine/machine_screen_rules.hpp"
#include "widgets/machine/one_page_stack.hpp"

#include <QFrame>

#include <utility>

#include <qcoro/qcorotask.h>

class QBoxLayout;
class QComboBox;

namespace carvolane::app::inputs {
class AdaptiveDropdown;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app::machine_screen {

class ConnectionCard : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kOneRowMinWidth = 760;
  static constexpr int kConnectedGroupGap = 16;

  explicit ConnectionCard(machine::MachineController& controller, QWidget* parent = nullptr);

  QString hostText() const;
  QString devicePathText() const;
  bool oneRow() const { return oneRow_; }
  // Whether the connected banner's actions stand on a line of their own.
  bool connectedWrapped() const { return connectedWrapped_; }
  // The connect button's press; completes when the called operation has.
  QCoro::Task<> connectPressed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void refillDevices();
  void arrange(int width);
  void arrangeConnected(int width);
  int identityNaturalWidth() const;
  QWidget* buildSettings();
  QWidget* buildConnected();

  machine::MachineController& controller_;
  OnePageStack* pages_ = nullptr;
  QBoxLayout* settingsLayout_ = nullptr;
  QLabel* settingsTitle_ = nullptr;
  QPushButton* serialMode_ = nullptr;
  QPushButton* networkMode_ = nullptr;
  QStackedWidget* endpoint_ = nullptr;
  QLineEdit* host_ = nullptr;
  inputs::AdaptiveDropdown* devices_ = nullptr;
  QLineEdit* devicePath_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QPushButton* connect_ = nullptr;
  QBoxLayout* connectedLayout_ = nullptr;
  QWidget* identity_ = nullptr;
  QWidget* actions_ = nullptr;
  QLabel* endpointIcon_ = nullptr;
  QLabel* endpointTitle_ = nullptr;
  QLabel* firmware_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* sdReady_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  bool hostSeeded_ = false;
  bool oneRow_ = true;
  bool connectedWrapped_ = false;
  std::pair<qsizetype, QString> deviceKey_{-1, QString()};
};

}  // namespace carvolane::app::machine_screen
