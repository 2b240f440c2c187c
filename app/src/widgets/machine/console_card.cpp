/*
 * Shows the controller's log and sends typed or preset commands to the controller. The constructor
 * builds the widgets once; after that refresh, run on each changed signal, updates the count, the
 * visible page and the enabled states, and has refillLog rebuild the text when the entries differ.
 * Return, the send button and the quick buttons all end in sendConsole, which reads the command
 * line, awaits the controller and empties the line on success. The log itself stays with the
 * controller; the card keeps only logKey_, a mark of what it last drew.
 */
#include "widgets/machine/console_card.hpp"

#include <QPointer>
#include <memory>

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvolane::app::machine_screen {

// The controller is kept by reference, so it must outlive the card.
ConsoleCard::ConsoleCard(machine::MachineController& controller, int logHeight, const std::function<void()>& onMinimize,
                         QWidget* parent)
    : PanelCard(QStringLiteral("Diagnostics Console"), QStringLiteral(">_"), parent), controller_(controller) {
  setObjectName(QStringLiteral("consoleCard"));
  const MachineColors& c = machineColors();
  lines_ = new QLabel;
  lines_->setObjectName(QStringLiteral("consoleLines"));
  lines_->setFont(monospaceFont(0.8));
  lines_->setStyleSheet(
      QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 1px 5px;").arg(css(c.border)));
  addTrailing(lines_);
  if (onMinimize) {
    auto* minimize = new QToolButton;
    minimize->setObjectName(QStringLiteral("minimizeConsole"));
    minimize->setText(QStringLiteral("\u2304"));
    minimize->setToolTip(QStringLiteral("Minimize console"));
    // Captured by copy: onMinimize refers to the caller's function, which may be gone by the time
    // of a click.
    connect(minimize, &QToolButton::clicked, this, [onMinimize] { onMinimize(); });
    addTrailing(minimize);
  }

  log_ = new QStackedWidget;
  log_->setObjectName(QStringLiteral("consoleLog"));
  // Set on the stack, so the log box keeps its height when refresh swaps the waiting page for the
  // text.
  log_->setFixedHeight(logHeight);
  log_->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(css(c.consoleBackground)));
  auto* waiting = new QLabel(QStringLiteral("Waiting for controller serial/websocket telemetry\u2026"));
  waiting->setObjectName(QStringLiteral("consoleWaiting"));
  waiting->setAlignment(Qt::AlignCenter);
  waiting->setFont(monospaceFont(0.9));
  waiting->setStyleSheet(QStringLiteral("color: #8b949e;"));
  // Added first, so it is page 0. refresh picks pages by number, 0 for an empty log and 1 for the
  // text, so the order of the two addWidget calls must hold.
  log_->addWidget(waiting);
  logText_ = new QTextEdit;
  logText_->setObjectName(QStringLiteral("consoleText"));
  logText_->setReadOnly(true);
  // setReadOnly sets the interaction flags anew, so this call goes after it; the other way round,
  // selection by keyboard would be lost.
  logText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // One row per entry: a long line is cut at the box's edge, never wrapped.
  logText_->setLineWrapMode(QTextEdit::NoWrap);
  logText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  logText_->setFont(monospaceFont(0.9));
  logText_->setFrameShape(QFrame::NoFrame);
  logText_->setStyleSheet(QStringLiteral("background: %1;").arg(css(c.consoleBackground)));
  log_->addWidget(logText_);
  body()->addWidget(log_);

  auto* quickRow = new QHBoxLayout;
  quickRow->addWidget(captionLabel(QStringLiteral("MDI QUICK:")));
  auto* chipRow = new QWidget;
  auto* chipLayout = new QHBoxLayout(chipRow);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  for (const QuickCommand& quick : kQuickCommands) {
    auto* chip = new QPushButton(QString::fromLatin1(quick.label));
    chip->setObjectName(QStringLiteral("quick ") + QString::fromLatin1(quick.command));
    chip->setFont(monospaceFont(0.85));
    const QString command = QString::fromLatin1(quick.command);
    connect(chip, &QPushButton::clicked, this, [this, command] { quickCommand(command); });
    chipLayout->addWidget(chip);
    chips_.push_back(chip);
  }
  chipLayout->addStretch(1);
  quickRow->addWidget(new HorizontalStrip(chipRow), 1);
  body()->addLayout(quickRow);

  auto* commandRow = new QHBoxLayout;
  input_ = new QLineEdit;
  input_->setObjectName(QStringLiteral("commandInput"));
  input_->setFont(monospaceFont());
  input_->setPlaceholderText(QStringLiteral("Enter G-code or $ command..."));
  connect(input_, &QLineEdit::returnPressed, this, [this] { sendConsole(); });
  commandRow->addWidget(input_, 1);
  send_ = new QToolButton;
  send_->setObjectName(QStringLiteral("sendCommand"));
  send_->setText(QStringLiteral("\u27a4"));
  send_->setToolTip(QStringLiteral("Send command"));
  connect(send_, &QToolButton::clicked, this, [this] { sendConsole(); });
  commandRow->addWidget(send_);
  clear_ = new QToolButton;
  clear_->setObjectName(QStringLiteral("clearConsole"));
  clear_->setText(QStringLiteral("\u2716"));
  clear_->setToolTip(QStringLiteral("Clear console log"));
  // Only the controller's log is cleared here; the card redraws from refresh, on the changed
  // signal.
  connect(clear_, &QToolButton::clicked, this, [this] { controller_.clearConsole(); });
  commandRow->addWidget(clear_);
  body()->addLayout(commandRow);

  connect(&controller_, &machine::MachineController::changed, this, &ConsoleCard::refresh);
  refresh();
}

// Copies the text at the start, so the test at the end compares with what was sent. The click
// handlers drop the returned task; a QCoro task starts at once and runs on without its handle.
QCoro::Task<> ConsoleCard::sendConsole() {
  const QString text = input_->text();
  QPointer<ConsoleCard> self(this);
  // A refused line stays in the input to be mended and sent again; an
  // accepted one is cleared unless the user has typed on meanwhile.
  auto sent = std::make_shared<bool>(false);
  // Passes the status through unchanged and notes success in ok, because the result of the await
  // below is not used. It captures nothing: task and ok are parameters, so the coroutine frame
  // holds them across the wait.
  auto sending = [](QCoro::Task<machine::MachineStatus> task,
                    std::shared_ptr<bool> ok) -> QCoro::Task<machine::MachineStatus> {
    machine::MachineStatus status = co_await std::move(task);
    *ok = static_cast<bool>(status);
    co_return status;
  };
  auto task = noticeOnFailure(this, QString(), sending(controller_.sendConsoleCommand(text), sent));
  co_await std::move(task);
  // self is tested first, as the card may be destroyed during the wait. If "G0 X1" was sent and
  // the user has since made it "G0 X10", the texts differ and the line is kept.
  if (self && *sent && self->input_->text() == text) self->input_->clear();
}

// Sends by way of the input, so a refused quick command stays there to be edited, and text typed
// before is overwritten. command is read only before the first wait, so the reference need not
// last longer.
QCoro::Task<> ConsoleCard::quickCommand(const QString& command) {
  input_->setText(command);
  auto task = sendConsole();
  co_await std::move(task);
}

void ConsoleCard::refillLog() {
  const auto& entries = controller_.console();
  // Size alone would miss an append that also drops an old entry, say 500 entries before and
  // after; the appended count tells these apart. An unchanged key returns early, which also leaves
  // the user's scroll position alone.
  const std::pair<qint64, qsizetype> key{controller_.consoleAppendedCount(), entries.size()};
  if (key == logKey_) return;
  logKey_ = key;
  const MachineColors& c = machineColors();
  QString html;
  html.reserve(entries.size() * 48);
  for (const machine::ConsoleEntry& entry : entries) {
    html += QStringLiteral("<div style=\"white-space: pre; color: %1;\">")
                .arg(css(entry.outgoing ? c.consoleOutgoing : c.consoleIncoming));
    // Escaped so that angle brackets and ampersands in a row show as text and are not read as
    // HTML.
    html += consoleRowText(entry).toHtmlEscaped();
    html += QStringLiteral("</div>");
  }
  logText_->setHtml(html);
  // Opens at the newest entry; the user scrolls up into older ones.
  logText_->verticalScrollBar()->setValue(logText_->verticalScrollBar()->maximum());
}

void ConsoleCard::refresh() {
  const bool allowed = controller_.canSendConsoleCommand();
  input_->setEnabled(allowed);
  send_->setEnabled(allowed);
  for (QPushButton* chip : chips_) chip->setEnabled(allowed);
  clear_->setEnabled(true);
  const qsizetype count = controller_.console().size();
  lines_->setText(consoleLinesTag(count));
  log_->setCurrentIndex(count == 0 ? 0 : 1);
  // With no entries the old text stays on the hidden page, and resetting the key makes the next
  // entry force a rebuild. Real counts are not negative, so -1 matches none.
  if (count > 0) refillLog();
  else logKey_ = {-1, -1};
}

}  // namespace carvolane::app::machine_screen
