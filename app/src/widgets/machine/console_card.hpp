#pragma once

// The diagnostics console: the controller log, six quick commands, the
// command line and the clear button.

#include "widgets/machine/panel_card.hpp"

#include <functional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;

namespace carvolane::app::machine_screen {

class ConsoleCard : public PanelCard {
  Q_OBJECT
 public:
  // `onMinimize` empty: no minimise button (the single-column layout).
  ConsoleCard(machine::MachineController& controller, int logHeight, const std::function<void()>& onMinimize,
              QWidget* parent = nullptr);

  // Takes the command line's text, clears it, and sends it.
  QCoro::Task<> sendConsole();
  QCoro::Task<> quickCommand(const QString& command);

 private:
  void refresh();
  void refillLog();

  machine::MachineController& controller_;
  QLabel* lines_ = nullptr;
  QStackedWidget* log_ = nullptr;
  QTextEdit* logText_ = nullptr;
  QLineEdit* input_ = nullptr;
  QToolButton* send_ = nullptr;
  QToolButton* clear_ = nullptr;
  std::vector<QPushButton*> chips_;
  std::pair<qint64, qsizetype> logKey_{-1, -1};
};

}  // namespace carvolane::app::machine_screen
