/*
 * Shows one of two banners: the settings for making a connection, or the details of the one in
 * force. Both are built once in the constructor, and refresh() picks the page from the
 * controller's connection state and fills it in. User actions call the controller, most of them as
 * tasks wrapped in noticeOnFailure(), and the result comes back through the changed signal. Each
 * banner switches between a row and a column: the settings at a fixed width, the connected one by
 * measuring its current texts.
 */
#include "widgets/machine/connection_card.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace carvolane::app::machine_screen {

namespace {

// The controller's own default endpoint, shown as the host field's hint.
const QString kDefaultHostHint = QStringLiteral("ws://fluidnc.local:80");

// The power sign is drawn, not written: few desktop fonts hold its character,
// and without one it came out as an empty box.
class PowerIcon : public QWidget {
 public:
  explicit PowerIcon(const QColor& color, int size = 16) : color_(color) {
    setObjectName(QStringLiteral("connectionIcon"));
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One ninth of the width, but at least 1.5 pixels so that small icons keep a visible line. At
    // the default size of 16 this gives about 1.78.
    const qreal stroke = std::max<qreal>(1.5, width() / 9.0);
    QPen pen(color_, stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Two strokes are taken off in each direction, 1 + 1 across and 1.5 + 0.5 down, so the ring
    // stays a circle in the square widget while sitting lower to leave room for the bar.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke * 1.5, -stroke, -stroke * 0.5);
    // Qt's angles are in sixteenths of a degree, counter-clockwise from three
    // o'clock: the ring opens 70 degrees about twelve.
    p.drawArc(ring, (90 + 35) * 16, (360 - 70) * 16);
    // The bar runs from near the top edge down to the ring's centre, through the opening the arc
    // leaves between 55 and 125 degrees.
    p.drawLine(QPointF(ring.center().x(), stroke * 0.75), QPointF(ring.center().x(), ring.center().y()));
  }

 private:
  QColor color_;
};

}  // namespace

ConnectionCard::ConnectionCard(machine::MachineController& controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
  setObjectName(QStringLiteral("connectionCard"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new OnePageStack;
  // The order fixes the page numbers refresh() uses: 0 for the settings, 1 for the connected
  // banner.
  pages_->addPage(buildSettings());
  pages_->addPage(buildConnected());
  outer->addWidget(pages_);
  connect(&controller_, &machine::MachineController::changed, this, &ConnectionCard::refresh);
  // Both pages must exist by now, as refresh() writes to whichever one the current state calls
  // for.
  refresh();
  // The list is there when the screen opens, not only after a refresh.
  if (controller_.serialEndpoints().isEmpty() &&
      (controller_.connectionState() == MachineConnectionState::disconnected ||
       controller_.connectionState() == MachineConnectionState::error)) {
    // Reached only when disconnected or after an error, so opening the screen in any other state
    // starts no scan.
    noticeOnFailure(this, QString(), controller_.refreshSerialEndpoints());
  }
}

// Builds page 0 and sets the member pointers that refresh(), arrange() and connectPressed() use.
// The box has no parent until it is added to the stack.
QWidget* ConnectionCard::buildSettings() {
  const MachineColors& c = machineColors();
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("settingsBanner"));
  box->setStyleSheet(QStringLiteral("#settingsBanner { background: %1; border: 1px solid %2; border-radius: 10px; }")
                         .arg(css(c.card), css(c.border)));
  // arrange() acts only when oneRow_ changes, so the direction set here has to agree with that
  // flag's initial value.
  settingsLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, box);
  settingsLayout_->setContentsMargins(12, 10, 12, 10);
  settingsLayout_->setSpacing(10);

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->addWidget(new PowerIcon(c.primary));
  settingsTitle_ = captionLabel(QStringLiteral("CONNECTION"));
  settingsTitle_->setObjectName(QStringLiteral("connectionTitle"));
  headerRow->addWidget(settingsTitle_);
  settingsLayout_->addWidget(header);

  auto* modes = new QWidget;
  modes->setObjectName(QStringLiteral("modeSwitch"));
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(0);
  serialMode_ = new QPushButton(QStringLiteral("\u2301 USB SERIAL"));
  serialMode_->setObjectName(QStringLiteral("serialMode"));
  networkMode_ = new QPushButton(QStringLiteral("\u25e0 FLUIDNC WI-FI"));
  networkMode_->setObjectName(QStringLiteral("networkMode"));
  for (QPushButton* b : {serialMode_, networkMode_}) {
    b->setCheckable(true);
    // The pair is kept exclusive by refresh(), which sets both check marks from networkMode(), and
    // not by Qt's own grouping.
    b->setAutoExclusive(false);
    b->setStyleSheet(choiceChipStyle());
    modeRow->addWidget(b);
  }
  // The click has already toggled the button, so pressing the mode in force would leave it
  // unchecked. The refresh restores the mark even when no mode change is sent.
  connect(serialMode_, &QPushButton::clicked, this, [this] {
    if (controller_.networkMode()) controller_.setNetworkMode(false);
    refresh();
  });
  connect(networkMode_, &QPushButton::clicked, this, [this] {
    if (!controller_.networkMode()) controller_.setNetworkMode(true);
    refresh();
  });
  settingsLayout_->addWidget(modes);

  endpoint_ = new QStackedWidget;
  auto* serialPage = new QWidget;
  auto* serialRow = new QHBoxLayout(serialPage);
  serialRow->setContentsMargins(0, 0, 0, 0);
  auto* portIcon = new QLabel(QStringLiteral("\u2301"));
  serialRow->addWidget(portIcon);
  devices_ = choiceField(QStringLiteral("deviceField"));
  devices_->setToolTip(QStringLiteral("Serial device"));
  devices_->setHintText(QStringLiteral("Serial device"));
  serialRow->addWidget(devices_, 1);
  // The value is a position in serialEndpoints(), put there by refillDevices(). The list can have
  // become shorter since the entries were made, so the index is checked before it is used.
  connect(devices_, &inputs::AdaptiveDropdown::selected, this, [this](const QVariant& value) {
    const int index = value.toInt();
    if (index < 0 || index >= controller_.serialEndpoints().size()) return;
    controller_.selectSerialEndpoint(controller_.serialEndpoints()[index]);
  });
  // For a device discovery does not list: a /dev/serial/by-id/ link, a
  // network bridge's pseudo-terminal.
  devicePath_ = new QLineEdit;
  devicePath_->setObjectName(QStringLiteral("devicePathField"));
  devicePath_->setFont(monospaceFont());
  devicePath_->setPlaceholderText(QStringLiteral("or type a device path"));
  devicePath_->setToolTip(QStringLiteral("Device path, such as /dev/serial/by-id/… (used as typed)"));
  devicePath_->setClearButtonEnabled(true);
  // Enter takes the same route as the connect button, so connectActionFor() decides here too what
  // is done.
  connect(devicePath_, &QLineEdit::returnPressed, this, [this] { connectPressed(); });
  serialRow->addWidget(devicePath_, 1);
  refresh_ = new QToolButton;
  refresh_->setObjectName(QStringLiteral("refreshDevices"));
  refresh_->setText(QStringLiteral("\u21bb"));
  refresh_->setToolTip(QStringLiteral("Refresh serial devices"));
  connect(refresh_, &QToolButton::clicked, this,
          [this] { noticeOnFailure(this, QString(), controller_.refreshSerialEndpoints()); });
  serialRow->addWidget(refresh_);
  // The serial page is index 0 and the network page index 1, as refresh() expects.
  endpoint_->addWidget(serialPage);

  auto* networkPage = new QWidget;
  auto* networkRow = new QHBoxLayout(networkPage);
  networkRow->setContentsMargins(0, 0, 0, 0);
  networkRow->addWidget(new QLabel(QStringLiteral("\u2388")));
  host_ = new QLineEdit;
  host_->setObjectName(QStringLiteral("hostField"));
  host_->setFont(monospaceFont());
  host_->setPlaceholderText(kDefaultHostHint);
  host_->setToolTip(QStringLiteral("Host or WebSocket URL"));
  networkRow->addWidget(host_, 1);
  endpoint_->addWidget(networkPage);
  settingsLayout_->addWidget(endpoint_, 1);

  connect_ = new QPushButton(QStringLiteral("CONNECT TO CNC"));
  connect_->setObjectName(QStringLiteral("connectButton"));
  connect_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %3; padding: 6px 14px; "
                     "border-radius: 6px; font-weight: bold; } QPushButton:disabled { background: %2; }")
          .arg(css(c.primary), css(c.neutral), css(c.onTone)));
  connect(connect_, &QPushButton::clicked, this, [this] { connectPressed(); });
  settingsLayout_->addWidget(connect_);
  return box;
}

// Builds page 1 with most of its texts empty; refresh() fills them once a connection is shown. The
// identity and action groups are separate widgets so that arrangeConnected() can place them side
// by side or stacked.
QWidget* ConnectionCard::buildConnected() {
  const MachineColors& c = machineColors();
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("connectedBanner"));
  box->setStyleSheet(QStringLiteral("#connectedBanner { background: %1; border: 1px solid %2; border-radius: 10px; }")
                         .arg(css(c.card), css(c.live)));
  // As with the settings banner, this direction has to match the initial value of
  // connectedWrapped_.
  connectedLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, box);
  connectedLayout_->setContentsMargins(12, 10, 12, 10);
  connectedLayout_->setSpacing(kConnectedGroupGap);

  identity_ = new QWidget;
  identity_->setObjectName(QStringLiteral("connectedIdentity"));
  auto* row = new QHBoxLayout(identity_);
  row->setContentsMargins(0, 0, 0, 0);
  endpointIcon_ = new QLabel;
  endpointIcon_->setObjectName(QStringLiteral("endpointIcon"));
  endpointIcon_->setAlignment(Qt::AlignCenter);
  endpointIcon_->setFixedSize(30, 30);
  endpointIcon_->setStyleSheet(
      QStringLiteral("background: %1; color: %2; border-radius: 6px;").arg(tint(c.live, 40), css(c.live)));
  row->addWidget(endpointIcon_, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  auto* first = new QHBoxLayout;
  endpointTitle_ = new QLabel;
  endpointTitle_->setObjectName(QStringLiteral("endpointTitle"));
  QFont bold = endpointTitle_->font();
  bold.setBold(true);
  endpointTitle_->setFont(bold);
  // A port's description can be long: it breaks onto more lines rather than
  // widening the banner past a narrow window.
  endpointTitle_->setWordWrap(true);
  // The vertical Minimum policy makes the size hint the least height, so the layout does not
  // squeeze the wrapped lines of a long title.
  endpointTitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  first->addWidget(endpointTitle_, 1);
  firmware_ = new QLabel;
  firmware_->setObjectName(QStringLiteral("firmwareTag"));
  firmware_->setFont(monospaceFont(0.8));
  firmware_->setStyleSheet(
      QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 1px 4px;").arg(css(c.border)));
  first->addWidget(firmware_, 0, Qt::AlignTop);
  lines->addLayout(first);
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("endpointSummary"));
  summary_->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.muted)));
  summary_->setWordWrap(true);
  lines->addWidget(summary_);
  row->addLayout(lines, 1);
  connectedLayout_->addWidget(identity_, 1);

  actions_ = new QWidget;
  actions_->setObjectName(QStringLiteral("connectedActions"));
  auto* right = new QHBoxLayout(actions_);
  right->setContentsMargins(0, 0, 0, 0);
  // The stretch keeps the badge and the button at the right edge when the group has a line to
  // itself.
  right->addStretch(1);
  sdReady_ = new QLabel(QStringLiteral("\u25a3 SD READY"));
  sdReady_->setObjectName(QStringLiteral("sdReady"));
  sdReady_->setStyleSheet(
      QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px; font-weight: bold;")
          .arg(css(c.live), tint(c.live, 36)));
  right->addWidget(sdReady_);
  disconnect_ = new QPushButton(QStringLiteral("DISCONNECT"));
  disconnect_->setObjectName(QStringLiteral("disconnectButton"));
  disconnect_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 6px; "
                                            "padding: 5px 12px; font-weight: bold; background: transparent; }")
                                 .arg(css(c.danger)));
  connect(disconnect_, &QPushButton::clicked, this,
          [this] { noticeOnFailure(this, QString(), controller_.disconnectFromMachine()); });
  right->addWidget(disconnect_);
  connectedLayout_->addWidget(actions_, 0);
  return box;
}

// The width the identity group would take with nothing wrapped. The texts are measured directly
// because the size hint of a word-wrapping label does not give its one-line width. With a title of
// 200, a firmware tag of 110 and a summary of 250, the lines are 316 and 250, and the result is 30
// + 6 + 316 + 8 = 360.
int ConnectionCard::identityNaturalWidth() const {
  const QFontMetrics title(endpointTitle_->font());
  const QFontMetrics summary(summary_->font());
  const int firstLine = title.horizontalAdvance(endpointTitle_->text()) + 6 + firmware_->sizeHint().width();
  const int secondLine = summary.horizontalAdvance(summary_->text());
  return endpointIcon_->width() + 6 + std::max(firstLine, secondLine) + 8;
}

// Stacks the two groups when they do not fit side by side. With 360 for the identity and 180 for
// the actions, the row needs 540 plus the gap; a width of exactly that still counts as fitting.
void ConnectionCard::arrangeConnected(int width) {
  const int needed = identityNaturalWidth() + kConnectedGroupGap + actions_->sizeHint().width();
  const bool wrapped = width < needed;
  // This runs on every resize and on refreshes of the connected page, so an unchanged result
  // leaves the layout untouched.
  if (wrapped == connectedWrapped_) return;
  connectedWrapped_ = wrapped;
  connectedLayout_->setDirection(wrapped ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  connectedLayout_->setSpacing(wrapped ? 8 : kConnectedGroupGap);
}

QString ConnectionCard::hostText() const { return host_->text(); }

QString ConnectionCard::devicePathText() const { return devicePath_->text(); }

// Does whatever connectActionFor() picks from the mode, the selected device and the typed path.
// The signal handlers drop the returned task; the coroutine carries on without them.
QCoro::Task<> ConnectionCard::connectPressed() {
  // The card can be destroyed while a task is awaited. Code after a co_await has to test this
  // pointer before it touches a member.
  QPointer<QWidget> self(this);
  machine::MachineController& c = controller_;
  // Trimming serves only to tell whether anything was typed: three spaces count as no path, but a
  // real path is passed on exactly as entered.
  const QString typed = devicePath_->text();
  switch (connectActionFor(c.networkMode(), c.selectedSerialEndpoint().has_value(), !typed.trimmed().isEmpty())) {
    case ConnectAction::connectNetwork: {
      auto task = noticeOnFailure(self, QString(), c.connectNetwork(host_->text()));
      co_await std::move(task);
      break;
    }
    case ConnectAction::connectSerial: {
      // The dereference relies on connectActionFor() choosing this case only when told that a
      // device is selected.
      auto task = noticeOnFailure(self, QString(), c.connectSerial(*c.selectedSerialEndpoint()));
      co_await std::move(task);
      break;
    }
    case ConnectAction::connectPath: {
      // After a failed attempt the typed path stays in the field, ready to be corrected or tried
      // again.
      auto task = noticeOnFailure(self, QString(), c.connectSerialPath(typed));
      co_await std::move(task);
      // Once connected the device is an entry of the list, selected.
      if (self && c.connectionState() == MachineConnectionState::connected) devicePath_->clear();
      break;
    }
    case ConnectAction::discover: {
      auto task = noticeOnFailure(self, QString(), c.refreshSerialEndpoints());
      co_await std::move(task);
      break;
    }
  }
}

// Rebuilds the dropdown only when the number of devices or the selected id differs from the last
// fill. Other refreshes return early and leave the entries as they are.
void ConnectionCard::refillDevices() {
  const auto& list = controller_.serialEndpoints();
  const auto& selected = controller_.selectedSerialEndpoint();
  const std::pair<qsizetype, QString> key{list.size(), selected ? selected->id : QString()};
  if (key == deviceKey_) return;
  deviceKey_ = key;
  std::vector<inputs::DropdownEntry> entries;
  // Stays an invalid QVariant when no listed device equals the selected one, so the dropdown is
  // then given no value.
  QVariant current;
  for (int i = 0; i < list.size(); ++i) {
    entries.push_back({QVariant(i), list[i].label});
    if (selected && list[i] == *selected) current = QVariant(i);
  }
  // The entries go in before the value, which is an index into the new list.
  devices_->setEntries(std::move(entries));
  devices_->setValue(current);
}

// Brings the visible page up to date with the controller; the hidden one keeps its old contents
// until the state brings it back.
void ConnectionCard::refresh() {
  const ConnectButton button = connectButton(controller_.connectionState());
  pages_->setCurrentIndex(button.shown ? 0 : 1);
  // The host is copied from the controller once. Doing so on each refresh would overwrite an
  // address while it is being typed.
  if (!hostSeeded_) {
    host_->setText(controller_.fluidNcHost());
    hostSeeded_ = true;
  }
  if (button.shown) {
    const bool network = controller_.networkMode();
    serialMode_->setChecked(!network);
    networkMode_->setChecked(network);
    endpoint_->setCurrentIndex(network ? 1 : 0);
    refillDevices();
    const bool waiting = controller_.awaitingController();
    connect_->setText(waiting ? QStringLiteral("Waiting for the controller\u2026") : button.label);
    // Waiting for the controller disables the button even when the connection state alone would
    // allow a press, which keeps a second attempt from being started there.
    connect_->setEnabled(button.enabled && !waiting);
  } else {
    const auto& active = controller_.activeEndpoint();
    endpointIcon_->setText(connectedOverNetwork(active) ? QStringLiteral("\u25e0") : QStringLiteral("\u2301"));
    endpointIcon_->setProperty("network", connectedOverNetwork(active));
    endpointTitle_->setText(connectedTitle(active));
    firmware_->setText(QStringLiteral("FIRMWARE: ") + controller_.firmwareVersion());
    summary_->setText(connectedSummary(active));
    sdReady_->setVisible(controller_.canUseControllerStorage());
    disconnect_->setEnabled(true);
    // Comes after the texts and the SD badge are set, because their sizes are what is measured; a
    // longer title can force the column without any resize. The 26 is twice the 12 pixel margin
    // plus twice the 1 pixel border.
    arrangeConnected(width() - 26);
  }
}

// Lays the settings out in a row from kOneRowMinWidth upwards, that width included, and in a
// column below it, where the title has room for its longer form.
void ConnectionCard::arrange(int width) {
  const bool oneRow = width >= kOneRowMinWidth;
  if (oneRow == oneRow_) return;
  oneRow_ = oneRow;
  settingsLayout_->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  settingsTitle_->setText(oneRow ? QStringLiteral("CONNECTION") : QStringLiteral("CONNECTION SETTINGS"));
}

void ConnectionCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The test is on the width inside the banner's margins and border.
  arrange(event->size().width() - 26);
  // Both banners are arranged whichever is showing, so the hidden one does not miss a resize.
  arrangeConnected(event->size().width() - 26);
}

}  // namespace carvolane::app::machine_screen
