/*
 * Builds the machine control screen and keeps it in step with the controller: an app bar over a
 * body that is either two panes or one scrolling column. The width picks the layout, and crossing
 * from one to the other deletes the body and makes new cards, while the app bar stays. Controller
 * changes run through onControllerChanged into refresh methods, two of which skip their work when
 * the values last drawn still hold. The deck tab and the console's expanded state live in the
 * view, so they survive a rebuild.
 */
#include "views/machine_view/machine_view.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "services/business/desktop_services.hpp"
#include "widgets/machine/accessory_cards.hpp"
#include "widgets/machine/connection_card.hpp"
#include "widgets/machine/console_card.hpp"
#include "widgets/machine/dro_card.hpp"
#include "widgets/machine/job_card.hpp"
#include "widgets/machine/jog_card.hpp"
#include "widgets/machine/machine_style.hpp"
#include "widgets/machine/notification_settings_dialog.hpp"
#include "widgets/machine/panel_card.hpp"
#include "widgets/machine/recovery_card.hpp"
#include "widgets/preview/preview_panel_style.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvolane::app {

using namespace machine_screen;

namespace {

// Wraps a column so that it scrolls vertically only. The area owns content and fits it to the
// viewport; with no horizontal bar, content whose minimum width is larger gets cut off.
QScrollArea* scrolling(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return area;
}

}  // namespace

MachineView::MachineView(machine::MachineController& controller, MachineScreenServices services, QWidget* parent)
    : QWidget(parent), controller_(controller), services_(withDefaults(std::move(services), nullptr)) {
  setObjectName(QStringLiteral("machineView"));
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(0);
  appBar_ = buildAppBar();
  root_->addWidget(appBar_);
  layout_ = layoutFor(width());
  rebuildBody();
  connect(&controller_, &machine::MachineController::changed, this, &MachineView::onControllerChanged);
  refreshTelemetry(true);
  // The cards take their colours as they are made, and everything they show
  // comes from the controller: a turn of the theme makes them again.
  panels::followTheme(this, [this] {
    // The chips and icons die with the bar, so buildAppBar has to reassign those members before
    // refreshTelemetry writes to them. The refresh is forced because the readings themselves have
    // not changed.
    delete appBar_;
    appBar_ = buildAppBar();
    root_->insertWidget(0, appBar_);
    rebuildBody();
    refreshTelemetry(true);
  });
}

MachineView::~MachineView() = default;

// ---- app bar --------------------------------------------------------------------------

QWidget* MachineView::buildAppBar() {
  const MachineColors& c = machineColors();
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("machineAppBar"));
  // The id selector keeps the border on the bar; a bare declaration would spread to its child
  // widgets.
  bar->setStyleSheet(QStringLiteral("#machineAppBar { border-bottom: 1px solid %1; }").arg(css(c.border)));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 12, 6);
  auto* back = new QToolButton;
  back->setObjectName(QStringLiteral("backButton"));
  back->setText(QStringLiteral("\u2190"));
  back->setToolTip(QStringLiteral("Back"));
  connect(back, &QToolButton::clicked, this, &MachineView::goBack);
  row->addWidget(back);
  auto* title = new QLabel(QStringLiteral("Machine Control"));
  title->setObjectName(QStringLiteral("machineTitle"));
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  title->setFont(f);
  row->addWidget(title);
  row->addStretch(1);

  telemetryStrip_ = new QWidget;
  telemetryStrip_->setObjectName(QStringLiteral("telemetryStrip"));
  auto* strip = new QHBoxLayout(telemetryStrip_);
  strip->setContentsMargins(0, 0, 0, 0);
  // Makes one boxed readout and hands its labels back through the reference parameters, which sets
  // the members. The box id comes from the name: feedChip gives feedChipBox, matched by
  // #feedChipBox.
  const auto chip = [&](const QString& icon, QLabel*& iconLabel, QLabel*& text, const QString& name) {
    auto* box = new QFrame;
    box->setObjectName(name + QStringLiteral("Box"));
    box->setStyleSheet(QStringLiteral("#%1Box { border: 1px solid %2; border-radius: 6px; }").arg(name, css(c.border)));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 3, 8, 3);
    iconLabel = new QLabel(icon);
    boxRow->addWidget(iconLabel);
    text = new QLabel;
    text->setObjectName(name);
    text->setFont(monospaceFont(0.9));
    boxRow->addWidget(text);
    strip->addWidget(box);
  };
  chip(QStringLiteral("\u21c9"), feedIcon_, feedChip_, QStringLiteral("feedChip"));
  chip(QStringLiteral("\u21bb"), spindleIcon_, spindleChip_, QStringLiteral("spindleChip"));
  row->addWidget(telemetryStrip_);

  auto* bell = new QToolButton;
  bell->setObjectName(QStringLiteral("notificationButton"));
  bell->setText(QStringLiteral("\U0001F514"));
  bell->setToolTip(QStringLiteral("Notification Preferences"));
  connect(bell, &QToolButton::clicked, this, [this] {
    if (services_.openNotificationSettings) services_.openNotificationSettings(this);
  });
  row->addWidget(bell);
  row->addWidget(new StatusIndicator(controller_));
  return bar;
}

// The back hook goes first and returns true when it has handled the step; if it is unset or
// returns false, the view navigates to the root path.
void MachineView::goBack() {
  if (services_.back && services_.back()) return;
  if (services_.navigate) services_.navigate("/");
}

// Redraws the chips when a value in the tuple differs from the last one drawn. force skips that
// test after a rebuild, when the labels are new but the cached tuple still matches.
void MachineView::refreshTelemetry(bool force) {
  const bool shown = telemetryChipsShown(window()->width());
  // Set before the early return, because the window can change width while the readings stay the
  // same.
  telemetryStrip_->setVisible(shown);
  const MachineSnapshot& s = controller_.snapshot();
  const bool connected = controller_.connectionState() == MachineConnectionState::connected;
  // A further value that the chips come to depend on has to join this tuple, or its changes would
  // not be drawn.
  const auto next = std::make_tuple(connected, s.feedRate, s.spindleSpeed, s.spindleState);
  if (!force && telemetry_ == next) return;
  telemetry_ = next;
  ++telemetryRedraws_;
  const MachineColors& c = machineColors();
  feedChip_->setText(connected ? feedChipText(s) : QStringLiteral("F: ") + kUnknownReadout);
  spindleChip_->setText(connected ? spindleChipText(s) : QStringLiteral("S: ") + kUnknownReadout);
  feedIcon_->setStyleSheet(QStringLiteral("color: %1;").arg(css(connected ? c.cyan : c.neutral)));
  spindleIcon_->setStyleSheet(QStringLiteral("color: %1;").arg(css(connected ? c.warning : c.neutral)));
  const QString text = QStringLiteral("color: %1;").arg(css(connected ? c.text : c.muted));
  feedChip_->setStyleSheet(text);
  spindleChip_->setStyleSheet(text);
}

// ---- body -----------------------------------------------------------------------------

QWidget* MachineView::buildErrorBanner() {
  const MachineColors& c = machineColors();
  auto* banner = new QFrame;
  banner->setObjectName(QStringLiteral("errorBanner"));
  banner->setStyleSheet(QStringLiteral("#errorBanner { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(tint(c.danger, 30), css(c.danger)));
  auto* row = new QHBoxLayout(banner);
  auto* icon = new QLabel(QStringLiteral("\u24d8"));
  icon->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(css(c.danger)));
  row->addWidget(icon, 0, Qt::AlignTop);
  errorText_ = new QLabel;
  errorText_->setObjectName(QStringLiteral("errorText"));
  // The message comes from the controller; as plain text, a character such as < is shown and not
  // read as markup.
  errorText_->setTextFormat(Qt::PlainText);
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.danger)));
  row->addWidget(errorText_, 1);
  // Read and understood: the user puts the notice away; a new problem
  // brings the banner back.
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("dismissError"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Dismiss"));
  close->setAccessibleName(QStringLiteral("Dismiss"));
  close->setAutoRaise(true);
  close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(c.danger)));
  connect(close, &QToolButton::clicked, this, [this] { controller_.dismissErrorMessage(); });
  row->addWidget(close, 0, Qt::AlignTop);
  return banner;
}

QWidget* MachineView::buildDroJog() {
  droJogHost_ = new QWidget;
  droJogHost_->setObjectName(QStringLiteral("droJogGroup"));
  droJog_ = new QBoxLayout(QBoxLayout::TopToBottom, droJogHost_);
  droJog_->setContentsMargins(0, 0, 0, 0);
  droJog_->setSpacing(kScreenMargin);
  droJog_->addWidget(new DroCard(controller_), 1, Qt::AlignTop);
  droJog_->addWidget(new JogCard(controller_), 1, Qt::AlignTop);
  return droJogHost_;
}

// Turns the existing box between row and column, so a resize within one layout keeps the DRO and
// jog cards. buildDroJog starts them stacked, and rebuildBody calls this once the body is built.
void MachineView::arrangeDroJog() {
  if (!droJog_) return;
  droJogSideBySide_ = machine_screen::droJogSideBySide(droJogGroupWidth(layout_, width()));
  droJog_->setDirection(droJogSideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QWidget* MachineView::buildDeck() {
  const MachineColors& c = machineColors();
  deckHost_ = new QWidget;
  deckHost_->setObjectName(QStringLiteral("deck"));
  auto* col = new QVBoxLayout(deckHost_);
  col->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QHBoxLayout;
  // A double && shows as one ampersand; a single one would mark a keyboard shortcut.
  const QString labels[] = {QStringLiteral("\u25c9 SPINDLE && COOLANT"), QStringLiteral("\u2637 LIVE OVERRIDES")};
  const QString names[] = {QStringLiteral("deckAccessories"), QStringLiteral("deckOverrides")};
  for (int i = 0; i < 2; ++i) {
    auto* tab = new QToolButton;
    tab->setObjectName(names[i]);
    tab->setText(labels[i]);
    tab->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tab->setMinimumWidth(10);
    const DeckTab value = i == 0 ? DeckTab::accessories : DeckTab::overrides;
    connect(tab, &QToolButton::clicked, this, [this, value] { selectDeckTab(value); });
    tabs->addWidget(tab, 1);
    deckTabs_[static_cast<std::size_t>(i)] = tab;
  }
  Q_UNUSED(c);
  col->addLayout(tabs);
  deckSlot_ = new QVBoxLayout;
  col->addLayout(deckSlot_);
  placeDeckCard();
  return deckHost_;
}

// The entries of deckTabs_ are valid only while a deck exists, so the call goes through
// placeDeckCard, which returns first when deckSlot_ is null.
void MachineView::refreshDeckTabs() {
  const MachineColors& c = machineColors();
  for (int i = 0; i < 2; ++i) {
    // Selected when both sides agree: with overrides chosen, tab 0 gives false == true reversed as
    // true == false and stays plain, while tab 1 gives false == false and is selected.
    const bool selected = (i == 0) == (deckTab_ == DeckTab::accessories);
    deckTabs_[static_cast<std::size_t>(i)]->setStyleSheet(
        selected
            ? QStringLiteral(
                  "QToolButton { background: %1; color: %2; border-radius: 6px; padding: 6px; font-weight: bold; }")
                  .arg(css(c.primary), css(c.onTone))
            : QStringLiteral("QToolButton { background: transparent; color: %1; border: 1px solid %2; border-radius: "
                             "6px; padding: 6px; }")
                  .arg(css(c.muted), css(c.border)));
    deckTabs_[static_cast<std::size_t>(i)]->setProperty("selected", selected);
  }
}

void MachineView::placeDeckCard() {
  if (!deckSlot_) return;
  // Deleting the card also takes it out of the layout. A tab click can do this at once, since the
  // tabs sit outside the card and the clicked button lives on.
  delete deckCard_;
  deckCard_ = deckTab_ == DeckTab::accessories ? static_cast<QWidget*>(new AccessoryCard(controller_))
                                               : static_cast<QWidget*>(new OverrideCard(controller_));
  deckSlot_->addWidget(deckCard_);
  refreshDeckTabs();
}

void MachineView::selectDeckTab(DeckTab tab) {
  if (tab == deckTab_) return;
  deckTab_ = tab;
  // The single column shows both cards, so there the choice is only remembered for the next wide
  // layout.
  if (layout_ == ScreenLayout::wide) placeDeckCard();
}

QWidget* MachineView::buildCollapsedConsole() {
  const MachineColors& c = machineColors();
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("collapsedConsole"));
  bar->setCursor(Qt::PointingHandCursor);
  bar->setStyleSheet(QStringLiteral("#collapsedConsole { background: %1; border: 1px solid %2; border-radius: 8px; }")
                         .arg(css(c.card), css(c.border)));
  auto* row = new QHBoxLayout(bar);
  row->addWidget(new QLabel(QStringLiteral(">_")));
  row->addWidget(captionLabel(QStringLiteral("DIAGNOSTICS CONSOLE")));
  collapsedText_ = new QLabel;
  collapsedText_->setObjectName(QStringLiteral("collapsedConsoleText"));
  collapsedText_->setTextFormat(Qt::PlainText);
  collapsedText_->setFont(monospaceFont(0.9));
  // darker(100) leaves the colour as it is; 130 divides its brightness by 1.3, so 195 becomes 150.
  collapsedText_->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.consoleIncoming.darker(c.dark ? 100 : 130))));
  collapsedText_->setMinimumWidth(10);
  // Ignored keeps a long message from demanding width; the label takes what is left and the text
  // is elided to fit.
  collapsedText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(collapsedText_, 1);
  row->addWidget(new QLabel(QStringLiteral("\u2303")));
  bar->installEventFilter(this);
  return bar;
}

// Shows the newest console line, or a fixed text when there is none, and returns at once unless
// the collapsed bar exists. The whole line stays in a property, as the label may hold a shortened
// one.
void MachineView::refreshCollapsedConsole() {
  if (!collapsedText_) return;
  const bool any = !controller_.console().isEmpty();
  const QString text = any ? controller_.console().constLast().text : QStringLiteral("No serial console messages yet");
  collapsedText_->setProperty("fullText", text);
  // A label not yet laid out can be very narrow, so at least 40 px is assumed; a later refresh
  // elides again.
  collapsedText_->setText(
      collapsedText_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(40, collapsedText_->width())));
}

// Swaps in the console form that layout_ and consoleExpanded_ call for. collapsedText_ is a child
// of the collapsed bar, so it is cleared with it, before refreshCollapsedConsole tests it.
void MachineView::placeConsole() {
  if (!consoleSlot_) return;
  delete consoleWidget_;
  collapsedText_ = nullptr;
  if (layout_ == ScreenLayout::singleColumn) {
    consoleWidget_ = new ConsoleCard(controller_, 170, {});
  } else if (consoleExpanded_) {
    consoleWidget_ = new ConsoleCard(controller_, 165, [this] { setConsoleExpanded(false); });
  } else {
    consoleWidget_ = buildCollapsedConsole();
  }
  consoleSlot_->addWidget(consoleWidget_);
  refreshCollapsedConsole();
}

// The state changes at once, the widget later. The queued call reads layout_ and consoleExpanded_
// when it runs, so it places what fits by then, and a second quick click on the bar finds the
// state already set.
void MachineView::setConsoleExpanded(bool expanded) {
  if (expanded == consoleExpanded_) return;
  consoleExpanded_ = expanded;
  // The minimise button's own click is still running; swap after it.
  if (layout_ == ScreenLayout::wide)
    QMetaObject::invokeMethod(
        this, [this] { placeConsole(); }, Qt::QueuedConnection);
}

bool MachineView::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on the collapsed bar alone, so releases in an expanded console card do
  // not arrive here. The mouse button is not checked.
  if (consoleWidget_ && watched == consoleWidget_ && event->type() == QEvent::MouseButtonRelease) {
    // The bar is replaced after its own click has been handled.
    setConsoleExpanded(true);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Puts the connection card across the top, then a side column of fixed width beside a right pane
// that takes the rest, each scrolling by itself. The console slot stays empty until placeConsole
// fills it.
void MachineView::buildWide(QVBoxLayout* into) {
  auto* top = new QHBoxLayout;
  top->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
  top->addWidget(new ConnectionCard(controller_));
  into->addLayout(top);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  auto* side = new QWidget;
  auto* sideCol = new QVBoxLayout(side);
  sideCol->setContentsMargins(kScreenMargin, 0, kScreenMargin, kScreenMargin);
  sideCol->setSpacing(kScreenMargin);
  recovery_ = new RecoveryCard(controller_);
  sideCol->addWidget(recovery_);
  errorBanner_ = buildErrorBanner();
  sideCol->addWidget(errorBanner_);
  sideCol->addWidget(new JobCard(controller_, services_));
  sideCol->addWidget(buildDeck());
  sideCol->addStretch(1);
  QScrollArea* sideScroll = scrolling(side);
  sideScroll->setObjectName(QStringLiteral("sideColumn"));
  sideScroll->setFixedWidth(kSideColumnWidth);
  row->addWidget(sideScroll, 0);
  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("paneDivider"));
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(machineColors().border)));
  row->addWidget(divider);
  auto* right = new QWidget;
  auto* rightCol = new QVBoxLayout(right);
  rightCol->setContentsMargins(kScreenMargin, 0, kScreenMargin, kScreenMargin);
  rightCol->setSpacing(kScreenMargin);
  rightCol->addWidget(buildDroJog());
  consoleSlot_ = new QVBoxLayout;
  rightCol->addLayout(consoleSlot_);
  rightCol->addStretch(1);
  QScrollArea* rightScroll = scrolling(right);
  rightScroll->setObjectName(QStringLiteral("rightPane"));
  row->addWidget(rightScroll, 1);
  into->addLayout(row, 1);
}

// Shows both deck cards one after the other without tabs, so deckSlot_ stays null and
// placeDeckCard does nothing in this layout.
void MachineView::buildSingle(QVBoxLayout* into) {
  auto* list = new QWidget;
  auto* col = new QVBoxLayout(list);
  col->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
  col->setSpacing(kScreenMargin);
  col->addWidget(new ConnectionCard(controller_));
  recovery_ = new RecoveryCard(controller_);
  col->addWidget(recovery_);
  errorBanner_ = buildErrorBanner();
  col->addWidget(errorBanner_);
  col->addWidget(new JobCard(controller_, services_));
  col->addWidget(buildDroJog());
  col->addWidget(new AccessoryCard(controller_));
  col->addWidget(new OverrideCard(controller_));
  consoleSlot_ = new QVBoxLayout;
  col->addLayout(consoleSlot_);
  col->addStretch(1);
  QScrollArea* scroll = scrolling(list);
  scroll->setObjectName(QStringLiteral("singleColumn"));
  into->addWidget(scroll, 1);
}

// Replaces everything below the app bar with the layout that layout_ names, so layout_ has to be
// set first. What a card keeps only in itself is lost; lasting state belongs in the controller or
// the view.
void MachineView::rebuildBody() {
  ++bodyRebuilds_;
  // Deleted at once, so nothing of the old layout is found or drawn again.
  delete body_;
  // These pointed into the deleted body. Null also tells the helpers what the new layout lacks, as
  // when arrangeDroJog or placeConsole returns early.
  recovery_ = nullptr;
  errorBanner_ = nullptr;
  errorText_ = nullptr;
  deckHost_ = nullptr;
  deckSlot_ = nullptr;
  deckCard_ = nullptr;
  consoleSlot_ = nullptr;
  consoleWidget_ = nullptr;
  collapsedText_ = nullptr;
  droJog_ = nullptr;
  droJogHost_ = nullptr;
  body_ = new QWidget;
  body_->setObjectName(layout_ == ScreenLayout::wide ? QStringLiteral("wideLayout") : QStringLiteral("singleLayout"));
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (layout_ == ScreenLayout::wide) buildWide(col);
  else buildSingle(col);
  root_->addWidget(body_, 1);
  // Comes after the builder, which makes the console slot, the DRO and jog box and the banner that
  // these calls work on.
  placeConsole();
  arrangeDroJog();
  // Forced, because the new banner has no text yet even when watched_ equals the current state.
  refreshWatched(true);
  built_ = true;
}

// Presence of the error counts, not its content: an empty string still shows the banner, and only
// a missing value hides it.
void MachineView::refreshWatched(bool force) {
  const bool recovering = controller_.recovery() != ControllerRecovery::none;
  std::optional<QString> error = controller_.errorMessage();
  const auto next = std::make_pair(recovering, error);
  if (!force && watched_ == next) return;
  watched_ = next;
  if (errorBanner_) {
    errorBanner_->setVisible(error.has_value());
    errorText_->setText(error.value_or(QString()));
  }
}

void MachineView::onControllerChanged() {
  refreshWatched(false);
  refreshTelemetry(false);
  // Has no comparison with the last text, so the collapsed line is set again on each change.
  refreshCollapsedConsole();
}

void MachineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Cards are made again only when the layout changes; otherwise just the direction of the DRO and
  // jog box may turn. rebuildBody arranges that box itself.
  const ScreenLayout next = layoutFor(event->size().width());
  if (next != layout_) {
    layout_ = next;
    rebuildBody();
  } else {
    arrangeDroJog();
  }
  refreshTelemetry(false);
  refreshCollapsedConsole();
}

// Wires the hooks and makes the view. The lambda holds desktop by reference and the view holds
// controller the same way, so both have to outlive the view. The coordinator goes in through
// withDefaults here, since the constructor's own call passes null.
QWidget* createMachineView(machine::MachineController& controller, std::shared_ptr<DashboardCoordinator> coordinator,
                           DesktopServices& desktop, std::function<void(const char* path)> navigate, QWidget* parent) {
  MachineScreenServices services;
  services.navigate = std::move(navigate);
  services.openNotificationSettings = [&desktop](QWidget* over) {
    showNotificationSettingsDialog(over, desktop.notifications(), desktop.messaging());
  };
  return new MachineView(controller, withDefaults(std::move(services), std::move(coordinator)), parent);
}

}  // namespace carvolane::app
