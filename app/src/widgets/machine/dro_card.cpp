/*
 * Shows the machine's position, feed, spindle and pins, and offers zeroing, homing, unlocking and
 * moves to work zero or to a typed coordinate. The constructor builds the widgets once; refresh
 * then rewrites them from the controller's snapshot on each changed signal. Buttons hand their
 * controller task to run, while a click on an axis readout goes through eventFilter to
 * showSingleAxisJogDialog, which waits for the dialog and then starts the move. refresh also sets
 * canMove_ and tappable_, and eventFilter relies on tappable_. The per-axis arrays share one
 * index: 0 for X, 1 for Y, 2 for Z.
 */
#include "widgets/machine/dro_card.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "widgets/machine/jog_dialogs.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QCoro/QCoroSignal>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvolane::app::machine_screen {

namespace {

// The order must match axisOf and the per-axis arrays, which are all reached with the same index.
const char* const kAxes[] = {"X", "Y", "Z"};

// Anything other than 0 or 1 yields z, so callers keep the index within 0 to 2.
double axisOf(const AxisPosition& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Builds one bordered tile and hands its two changing labels back through value and badge, so that
// refresh can fill them later; both start empty. name is the stem of the object names: "feed"
// gives feedTile, feedValue and feedBadge.
QWidget* tile(const QString& icon, const QString& label, const QColor& accent, QLabel*& value, QLabel*& badge,
              const QString& name) {
  const MachineColors& c = machineColors();
  auto* box = new QFrame;
  box->setObjectName(name + QStringLiteral("Tile"));
  // The rule names the tile's own object name, such as #feedTile, so the border does not spread to
  // the labels inside, as a rule without a selector would.
  box->setStyleSheet(QStringLiteral("#%1Tile { border: 1px solid %2; border-radius: 8px; }").arg(name, css(c.border)));
  auto* row = new QHBoxLayout(box);
  auto* glyph = new QLabel(icon);
  glyph->setStyleSheet(QStringLiteral("color: %1; font-size: 18px;").arg(css(accent)));
  row->addWidget(glyph);
  auto* col = new QVBoxLayout;
  auto* caption = new QLabel(label);
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(css(c.muted)));
  col->addWidget(caption);
  value = new QLabel;
  value->setObjectName(name + QStringLiteral("Value"));
  value->setFont(monospaceFont(1.05));
  // An explicit minimum replaces the one the label derives from its text, so a long value can be
  // squeezed in a narrow card and does not force the tile wider.
  value->setMinimumWidth(10);
  col->addWidget(value);
  row->addLayout(col, 1);
  badge = new QLabel;
  badge->setObjectName(name + QStringLiteral("Badge"));
  badge->setStyleSheet(
      QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 1px 5px; font-size: 11px;")
          .arg(tint(accent, 36), css(accent)));
  row->addWidget(badge);
  return box;
}

}  // namespace

// The controller is kept by reference and must outlive the card. Values are left blank during
// building, and the refresh at the end fills them, so it has to come after the last widget is
// made.
DroCard::DroCard(machine::MachineController& controller, QWidget* parent)
    : PanelCard(QStringLiteral("Digital Readout"), QStringLiteral("\u229e"), parent), controller_(controller) {
  setObjectName(QStringLiteral("droCard"));
  const MachineColors& c = machineColors();
  auto* wcs = new QLabel(QStringLiteral("WCS: G54"));
  wcs->setObjectName(QStringLiteral("wcsBadge"));
  wcs->setFont(monospaceFont(0.85));
  wcs->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 1px 5px;").arg(css(c.border)));
  addTrailing(wcs);

  auto* axes = new QFrame;
  axes->setObjectName(QStringLiteral("axisPanel"));
  axes->setStyleSheet(QStringLiteral("#axisPanel { border: 1px solid %1; border-radius: 8px; }").arg(css(c.border)));
  auto* axesCol = new QVBoxLayout(axes);
  for (int i = 0; i < 3; ++i) {
    const QString letter = QString::fromLatin1(kAxes[i]);
    const QColor color = axisColor(letter.at(0));
    // Draws a line above Y and Z but not above X, so lines stand only between rows.
    if (i > 0) {
      auto* line = new QFrame;
      line->setFrameShape(QFrame::HLine);
      axesCol->addWidget(line);
    }
    auto* row = new QHBoxLayout;
    auto* badge = new QLabel(letter);
    badge->setFixedSize(30, 30);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px; font-weight: bold;")
                             .arg(tint(color, 40), css(color)));
    row->addWidget(badge);
    auto* readout = new QWidget;
    readout->setObjectName(QStringLiteral("readout ") + letter);
    // A plain QWidget has no clicked signal, so the card watches its events in eventFilter. The
    // labels inside do not handle the mouse release, so one over the digits climbs to this widget
    // too.
    readout->installEventFilter(this);
    auto* readoutCol = new QVBoxLayout(readout);
    readoutCol->setContentsMargins(0, 0, 0, 0);
    readoutCol->setSpacing(0);
    auto* top = new QHBoxLayout;
    work_[static_cast<std::size_t>(i)] = new QLabel;
    work_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("work ") + letter);
    work_[static_cast<std::size_t>(i)]->setFont(monospaceFont(1.7));
    top->addWidget(work_[static_cast<std::size_t>(i)]);
    auto* mm = new QLabel(QStringLiteral("mm"));
    mm->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(c.muted)));
    top->addWidget(mm, 0, Qt::AlignBottom);
    // refresh shows this mark only while a tap on the readout would open the dialog.
    editIcons_[static_cast<std::size_t>(i)] = new QLabel(QStringLiteral("\u270e"));
    editIcons_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("edit ") + letter);
    top->addWidget(editIcons_[static_cast<std::size_t>(i)]);
    top->addStretch(1);
    readoutCol->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(14);
    machine_[static_cast<std::size_t>(i)] = new QLabel;
    machine_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("mach ") + letter);
    offset_[static_cast<std::size_t>(i)] = new QLabel;
    offset_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("wco ") + letter);
    for (QLabel* l : {machine_[static_cast<std::size_t>(i)], offset_[static_cast<std::size_t>(i)]}) {
      l->setFont(monospaceFont(0.8));
      l->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.muted)));
      bottom->addWidget(l);
    }
    bottom->addStretch(1);
    readoutCol->addLayout(bottom);
    row->addWidget(readout, 1);
    readouts_[static_cast<std::size_t>(i)] = readout;
    auto* zero = new QPushButton(QStringLiteral("ZERO ") + letter);
    zero->setObjectName(QStringLiteral("zero ") + letter);
    // letter is captured by value because it ends with this pass of the loop. The list holds one
    // axis; ZERO ALL makes the same call with all three.
    connect(zero, &QPushButton::clicked, this, [this, letter] { run(controller_.zeroAxes({letter})); });
    row->addWidget(zero);
    zero_[static_cast<std::size_t>(i)] = zero;
    axesCol->addLayout(row);
  }
  body()->addWidget(axes);

  auto* tiles = new QHBoxLayout;
  // tile assigns feed_ and feedBadge_ through its reference parameters, so both are set once the
  // call returns.
  tiles->addWidget(
      tile(QStringLiteral("\u21c9"), QStringLiteral("FEED RATE"), c.cyan, feed_, feedBadge_, QStringLiteral("feed")),
      1);
  tiles->addWidget(tile(QStringLiteral("\u21bb"), QStringLiteral("SPINDLE SPEED"), c.warning, spindle_, spindleBadge_,
                        QStringLiteral("spindle")),
                   1);
  body()->addLayout(tiles);

  pins_ = new QLabel;
  pins_->setObjectName(QStringLiteral("pinsStrip"));
  pins_->setStyleSheet(
      QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 4px 8px; font-weight: bold;")
          .arg(tint(c.orange, 40), css(c.orange)));
  body()->addWidget(pins_);

  auto* commands = new QHBoxLayout;
  home_ = new QPushButton(QStringLiteral("HOME ALL"));
  home_->setObjectName(QStringLiteral("homeAll"));
  unlock_ = new QPushButton(QStringLiteral("UNLOCK"));
  unlock_->setObjectName(QStringLiteral("unlock"));
  zeroAll_ = new QPushButton(QStringLiteral("ZERO ALL"));
  zeroAll_->setObjectName(QStringLiteral("zeroAll"));
  connect(home_, &QPushButton::clicked, this, [this] { run(controller_.home()); });
  connect(unlock_, &QPushButton::clicked, this, [this] { run(controller_.unlock()); });
  connect(zeroAll_, &QPushButton::clicked, this, [this] {
    run(controller_.zeroAxes({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")}));
  });
  for (QPushButton* b : {home_, unlock_, zeroAll_}) commands->addWidget(b, 1);
  body()->addLayout(commands);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  body()->addWidget(divider);
  auto* goHead = new QHBoxLayout;
  goHead->addWidget(captionLabel(QStringLiteral("GO TO WORK ZERO")));
  goHead->addStretch(1);
  tapHint_ = new QLabel(QStringLiteral("Tap axis readout to jog to coordinate"));
  tapHint_->setObjectName(QStringLiteral("tapHint"));
  tapHint_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(css(c.muted)));
  goHead->addWidget(tapHint_);
  body()->addLayout(goHead);
  auto* goRow = new QHBoxLayout;
  // xy and z are passed to goToZero as they stand: GO TO XY gives true and false, GO TO Z false
  // and true, GO TO ZERO true for both.
  const struct {
    const char* label;
    const char* name;
    bool xy;
    bool z;
  } goTo[] = {
      {"GO TO XY", "goToXY", true, false}, {"GO TO Z", "goToZ", false, true}, {"GO TO ZERO", "goToZero", true, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(goTo[i].label));
    b->setObjectName(QString::fromLatin1(goTo[i].name));
    // Copied out of goTo, which is local to the constructor, while the click handler lives as long
    // as the button.
    const bool xy = goTo[i].xy;
    const bool z = goTo[i].z;
    connect(b, &QPushButton::clicked, this, [this, xy, z] { run(controller_.goToZero(xy, z)); });
    goRow->addWidget(b, 1);
    goTo_[i] = b;
  }
  body()->addLayout(goRow);

  connect(&controller_, &machine::MachineController::changed, this, &DroCard::refresh);
  refresh();
}

// Starts a command without waiting for it, so click handlers return at once. The task that
// noticeOnFailure returns is dropped here; a QCoro task runs on without its handle.
void DroCard::run(QCoro::Task<machine::MachineStatus> task) {
  noticeOnFailure(this, QStringLiteral("Command failed: "), std::move(task));
}

// Opens the jog dialog when the left button is released on a readout while tappable_ holds.
// Returning true ends the event there; other events, including releases while tapping is off, go
// on to the base class.
bool DroCard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (int i = 0; i < 3; ++i) {
      // The cast to QMouseEvent is valid because the event type was tested above, and it is
      // reached only for one of the three readouts.
      if (watched == readouts_[static_cast<std::size_t>(i)] && tappable_ &&
          static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Returns at the dialog's first wait, so the filter does not block while the dialog is
        // open.
        showSingleAxisJogDialog(i);
        return true;
      }
    }
  }
  return PanelCard::eventFilter(watched, event);
}

// Rewrites every changing label and button from the controller's current state, so it can run at
// any time and in any number. Positions need both a link and a position that was read; feed and
// spindle need only the link.
void DroCard::refresh() {
  const MachineColors& c = machineColors();
  const MachineSnapshot& s = controller_.snapshot();
  const bool connected = controller_.connectionState() == MachineConnectionState::connected;
  canMove_ = controller_.canMoveManually();
  // A report that did not read leaves the last values behind; shown, they
  // would read as where the machine is.
  const bool positionKnown = connected && s.positionKnown;
  // A tap needs a known position on top of leave to move, because the dialog starts from the
  // axis's work position and the other two axes are sent back as reported. The zero and go-to
  // buttons need only canMove_.
  tappable_ = canMove_ && positionKnown;
  const bool canHome = controller_.canHome();
  const bool canUnlock = controller_.canUnlock();
  for (int i = 0; i < 3; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Without a link nothing here is known: last values would read as live.
    work_[k]->setText(positionKnown ? positionText(axisOf(s.workPosition, i)) : kUnknownReadout);
    machine_[k]->setText(positionKnown ? machineText(axisOf(s.machinePosition, i)) : kUnknownReadout);
    offset_[k]->setText(positionKnown ? offsetText(axisOf(s.workOffset, i)) : kUnknownReadout);
    editIcons_[k]->setVisible(tappable_);
    readouts_[k]->setCursor(tappable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    readouts_[k]->setProperty("tappable", tappable_);
    // The outline takes the axis colour while connected and the plain border colour otherwise,
    // whether or not the button is enabled.
    const QColor outline = connected ? axisColor(QLatin1Char(kAxes[i][0])) : c.border;
    zero_[k]->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; padding: 4px 10px; }"
                       " QPushButton:disabled { color: %2; }")
            .arg(css(outline), tint(c.muted, 130)));
    zero_[k]->setEnabled(canMove_);
  }
  feed_->setText(connected ? feedText(s.feedRate) : kUnknownReadout);
  feedBadge_->setText(connected ? overrideBadge(s.feedOverride) : QString());
  spindle_->setText(connected ? spindleText(s.spindleSpeed) : kUnknownReadout);
  spindleBadge_->setText(connected ? overrideBadge(s.spindleOverride) : QString());
  pins_->setText(QStringLiteral("\u25c9 ") + pinsText(s.pins));
  // Keeps the pin text without the leading symbol, so it can be read back from the widget on its
  // own.
  pins_->setProperty("plainText", pinsText(s.pins));
  // Follows the pins alone, not the link: the strip is hidden whenever the snapshot lists none.
  pins_->setVisible(!s.pins.isEmpty());
  home_->setEnabled(canHome);
  unlock_->setEnabled(canUnlock);
  zeroAll_->setEnabled(canMove_);
  tapHint_->setVisible(tappable_);
  for (QPushButton* b : goTo_) b->setEnabled(canMove_);
}

// Asks for a target on one axis and jogs there. It is a coroutine, so the card or the dialog can
// be destroyed while it waits; both are held in QPointers and tested again before use.
QCoro::Task<> DroCard::showSingleAxisJogDialog(int axis) {
  if (axis < 0 || axis > 2) co_return;
  QPointer<DroCard> self(this);
  const QString letter = QString::fromLatin1(kAxes[axis]);
  // Parented to the window, not to the card, so it can outlast the card but goes with the window.
  QPointer<SingleAxisJogDialog> dialog =
      new SingleAxisJogDialog(letter, axisOf(controller_.snapshot().workPosition, axis), window());
  // open shows the dialog and returns at once; the wait for the user is the await on finished.
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return;
  // Copied out before the dialog is released. It is empty when there is no target to move to, and
  // then the method ends without a command.
  const std::optional<SingleAxisTarget> target = dialog->result();
  // Comes before the test of self, so the dialog is released even when the card has gone.
  dialog->deleteLater();
  if (!target || !self) co_return;
  // The other axes as reported now, not at the tap.
  AxisPosition to = controller_.snapshot().workPosition;
  (axis == 0 ? to.x : axis == 1 ? to.y : to.z) = target->value;
  // jogToPosition takes all three coordinates, so the untouched axes carry their reported values.
  // With axis 1, a target of 25 and a report of X 10, Y 0, Z 5, the call gets 10, 25, 5.
  auto move = noticeOnFailure(self.data(), QStringLiteral("Could not start move: "),
                              controller_.jogToPosition(to.x, to.y, to.z, target->feed));
  // Nothing after this wait touches the card, so self needs no further test.
  co_await std::move(move);
}

}  // namespace carvolane::app::machine_screen
