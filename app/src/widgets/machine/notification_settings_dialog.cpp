/*
 * Builds a dialog with a loading page and a content page, and keeps what it shows in a few fields
 * that redraw() turns into widgets. The constructor creates the widgets, draws once and starts
 * load(); until that finishes, loading_ keeps the first page in front and flips are ignored. After
 * that a user action changes a field, calls redraw() and passes the change or request to the
 * notification or messaging service. Because a wait can outlast the dialog, load() and
 * sendTestAlert() check on resuming that it still exists and is open before they touch it.
 */
#include "widgets/machine/notification_settings_dialog.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "services/business/preferences_store.hpp"

namespace carvolane::app {

namespace {

// One row of the switch list. The two member pointers tie a row to its preference, so building,
// drawing and flipping share one piece of code and need no branch per switch.
struct Tile {
  const char* section;
  const char* title;
  const char* explanation;
  const char* name;  // object name of the switch, after the field
  QStyle::StandardPixmap icon;
  // The getter that redraw() shows and that onSwitchToggled() compares a flip with.
  bool (NotificationPreferences::*read)() const;
  // The field a flip fills in; the other fields of that Changes stay empty.
  std::optional<bool> NotificationPreferences::Changes::*change;
};

using P = NotificationPreferences;
using C = NotificationPreferences::Changes;

// A row's position here is its tile number: switches_ and icons_ are filled in this order and read
// back by the same index. Rows of one section must stay next to each other, because buildBody()
// starts a heading whenever the section differs from the row before. A job row placed after the
// audio one would get a second job heading.
const Tile kTiles[] = {
    {"JOB & OPERATION ALERTS", "Job Completed", "Notify when milling finishes and all toolpaths complete.",
     "notifyOnJobCompleted", QStyle::SP_DialogApplyButton, &P::notifyOnJobCompleted, &C::notifyOnJobCompleted},
    {"JOB & OPERATION ALERTS", "Tool Change Required", "Alert when a manual tool change or operation step is needed.",
     "notifyOnToolChange", QStyle::SP_BrowserReload, &P::notifyOnToolChange, &C::notifyOnToolChange},
    {"JOB & OPERATION ALERTS", "Milling Paused", "Alert when milling is held by user pause or safety door.",
     "notifyOnJobPaused", QStyle::SP_MediaPause, &P::notifyOnJobPaused, &C::notifyOnJobPaused},
    {"MACHINE SAFETY & HEALTH", "Safety Alarms", "Instant alerts for limit switches, hard stops, and GRBL alarms.",
     "notifyOnAlarm", QStyle::SP_MessageBoxWarning, &P::notifyOnAlarm, &C::notifyOnAlarm},
    {"MACHINE SAFETY & HEALTH", "Connection Lost", "Urgent alert if the controller connection drops mid-job.",
     "notifyOnDisconnect", QStyle::SP_DriveNetIcon, &P::notifyOnDisconnect, &C::notifyOnDisconnect},
    {"AUDIO FEEDBACK", "Audible Chimes", "Play system chime with notifications (helpful in loud workshops).",
     "playSound", QStyle::SP_MediaVolume, &P::playSound, &C::playSound},
};

// An empty status equals neither value, so "not known yet" counts as not allowed.
bool allowsAlerts(std::optional<PermissionStatus> s) {
  return s == PermissionStatus::authorized || s == PermissionStatus::provisional;
}

QLabel* sectionLabel(const QString& text) {
  auto* label = new QLabel(text);
  QFont f = label->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 0.85);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: palette(mid); padding-top: 8px;"));
  return label;
}

}  // namespace

// Both services are held by reference and must outlive the dialog.
NotificationSettingsDialog::NotificationSettingsDialog(LocalNotificationService& service, MessagingService& messaging,
                                                       QWidget* parent)
    : QDialog(parent), service_(service), messaging_(messaging) {
  setObjectName(QStringLiteral("notificationSettingsDialog"));
  setWindowTitle(QStringLiteral("Notification Preferences"));
  setModal(true);
  setMaximumWidth(480);
  resize(480, 640);

  testAlertTimer_ = new QTimer(this);
  testAlertTimer_->setSingleShot(true);
  testAlertTimer_->setInterval(kTestAlertMs);
  // Three seconds after a test alert was shown, the button returns to its first label and can be
  // pressed again.
  connect(testAlertTimer_, &QTimer::timeout, this, [this] {
    testAlertSent_ = false;
    redraw();
  });
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  noticeTimer_->setInterval(kNoticeMs);
  connect(noticeTimer_, &QTimer::timeout, this, [this] { notice_->hide(); });

  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget;
  auto* loadingPage = new QWidget;
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  auto* spinner = new QProgressBar;
  spinner->setObjectName(QStringLiteral("loadingIndicator"));
  // An empty range turns the bar into a busy indicator with no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  loadingLayout->addStretch();
  loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
  loadingLayout->addStretch();
  // Page 0, with the content added below as page 1; redraw() picks between them by these numbers.
  pages_->addWidget(loadingPage);

  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->addWidget(buildHeader());
  contentLayout->addWidget(buildBody(), 1);
  notice_ = new QLabel;
  notice_->setObjectName(QStringLiteral("transientNotice"));
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("background: #333; color: white; border-radius: 4px; padding: 8px;"));
  notice_->hide();
  contentLayout->addWidget(notice_);
  contentLayout->addWidget(buildFooter());
  pages_->addWidget(content);
  layout->addWidget(pages_);

  redraw();
  // Comes last because the coroutine runs at once up to its first real wait. If the preferences
  // are ready immediately, it reaches redraw() before the constructor returns, and that needs each
  // widget to exist.
  load();
}

NotificationSettingsDialog::~NotificationSettingsDialog() { closed_ = true; }

QWidget* NotificationSettingsDialog::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  auto* bell = new QLabel;
  bell->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  row->addWidget(bell);
  auto* titles = new QVBoxLayout;
  auto* title = new QLabel(QStringLiteral("Notification Preferences"));
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  title->setFont(f);
  titles->addWidget(title);
  titles->addWidget(new QLabel(QStringLiteral("Configure CNC status and safety alerts")));
  row->addLayout(titles, 1);
  auto* close = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QString());
  close->setObjectName(QStringLiteral("closeButton"));
  close->setToolTip(QStringLiteral("Close"));
  close->setFlat(true);
  // This reject() and the accept() of the DONE button both end in done(). Neither takes anything
  // back, since flips are applied as they happen.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(close, 0, Qt::AlignTop);
  return header;
}

QWidget* NotificationSettingsDialog::buildBody() {
  auto* scroll = new QScrollArea;
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With no sideways scrolling the texts have to wrap to the viewport's width, which is what
  // fitBody() reckons with.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  body_ = body;
  auto* column = new QVBoxLayout(body);

  banner_ = new QFrame;
  banner_->setObjectName(QStringLiteral("permissionBanner"));
  auto* bannerLayout = new QVBoxLayout(banner_);
  auto* bannerTop = new QHBoxLayout;
  bannerIcon_ = new QLabel;
  bannerHeading_ = new QLabel;
  bannerHeading_->setObjectName(QStringLiteral("permissionBannerHeading"));
  QFont hf = bannerHeading_->font();
  hf.setBold(true);
  bannerHeading_->setFont(hf);
  bannerTop->addWidget(bannerIcon_);
  bannerTop->addWidget(bannerHeading_, 1);
  bannerLayout->addLayout(bannerTop);
  bannerText_ = new QLabel;
  bannerText_->setWordWrap(true);
  bannerLayout->addWidget(bannerText_);
  bannerButton_ = new QPushButton;
  bannerButton_->setObjectName(QStringLiteral("permissionBannerButton"));
  bannerLayout->addWidget(bannerButton_, 0, Qt::AlignLeft);
  // One button serves both banner states, decided at the click: after a denial it shows
  // instructions, otherwise it asks for permission. redraw() sets the matching label.
  connect(bannerButton_, &QPushButton::clicked, this, [this] {
    if (permissionStatus_ == PermissionStatus::denied) showGuidance();
    else requestPermission();
  });
  column->addWidget(banner_);

  QString section;
  for (std::size_t i = 0; i < std::size(kTiles); ++i) {
    const Tile& t = kTiles[i];
    if (section != QLatin1String(t.section)) {
      section = QLatin1String(t.section);
      column->addWidget(sectionLabel(section));
    }
    auto* tile = new QFrame;
    tile->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(tile);
    auto* icon = new QLabel;
    icons_.push_back(icon);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QLatin1String(t.title));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    texts->addWidget(title);
    auto* explanation = new QLabel(QLatin1String(t.explanation));
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    auto* toggle = new QCheckBox;
    // The row's name plus a suffix, as in "playSoundSwitch".
    toggle->setObjectName(QLatin1String(t.name) + QStringLiteral("Switch"));
    // The check box has no text of its own, so a screen reader needs the title from here.
    toggle->setAccessibleName(QLatin1String(t.title));
    switches_.push_back(toggle);
    row->addWidget(toggle);
    // The index is captured by value, since the loop variable is gone when the signal fires.
    // toggled also fires for setChecked() from code, which is why redraw() blocks it.
    connect(toggle, &QCheckBox::toggled, this, [this, i](bool on) { onSwitchToggled(static_cast<int>(i), on); });
    column->addWidget(tile);
  }
  column->addStretch();
  scroll->setWidget(body);
  return scroll;
}

QWidget* NotificationSettingsDialog::buildFooter() {
  auto* footer = new QWidget;
  auto* row = new QHBoxLayout(footer);
  testButton_ = new QPushButton;
  testButton_->setObjectName(QStringLiteral("sendTestAlertButton"));
  connect(testButton_, &QPushButton::clicked, this, [this] { sendTestAlert(); });
  row->addWidget(testButton_);
  row->addStretch();
  auto* done = new QPushButton(QStringLiteral("DONE"));
  done->setObjectName(QStringLiteral("doneButton"));
  // Makes Enter press DONE.
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(done);
  return footer;
}

QCoro::Task<> NotificationSettingsDialog::load() {
  QPointer<NotificationSettingsDialog> self(this);
  // The fallback: if the stored preferences fail to load, the assignment below never happens and
  // these stay.
  NotificationPreferences loaded = service_.currentPreferences();
  try {
    loaded = co_await NotificationPreferences::load();
  } catch (const std::exception& e) {
    // Show what is in force rather than nothing; the store's fault is logged.
    qInfo().noquote() << QStringLiteral("Failed to load notification preferences: ") + QString::fromStdString(e.what());
  }
  // The order matters: closed_ is a member and may be read only once self has shown that the
  // dialog still exists.
  if (!self || closed_) co_return;
  // The desktop needs no grant, so the dialog starts as allowed.
  if (!permissionStatus_) permissionStatus_ = PermissionStatus::authorized;
  preferences_ = loaded;
  // Cleared before the redraw, which would otherwise keep the loading page in front.
  loading_ = false;
  redraw();
}

// Applies one flip: builds a change with a single field set, merges it into a copy of the current
// preferences, draws the result and hands the whole set to the service. Switching chimes off, for
// example, sets only playSound to false, greys that row's icon and passes on the merged
// preferences.
void NotificationSettingsDialog::onSwitchToggled(int tile, bool on) {
  // load() replaces preferences_ when it finishes, so a flip made before that would be lost.
  if (loading_) return;
  const Tile& t = kTiles[tile];
  // The switch already agrees with the preferences, so there is nothing to store.
  if ((preferences_.*t.read)() == on) return;
  NotificationPreferences::Changes changes;
  changes.*t.change = on;
  preferences_ = preferences_.copyWith(changes);
  redraw();
  service_.updatePreferences(preferences_);
}

// Moves the button through three states: ready, sending while the service works, and sent until
// the timer runs out. A failed delivery goes straight back to ready and gives the reason in the
// notice.
QCoro::Task<> NotificationSettingsDialog::sendTestAlert() {
  // The function suspends while sending, so a second call can arrive before the first has ended;
  // it is dropped here.
  if (testAlertSent_ || sending_) co_return;
  if (!allowsAlerts(permissionStatus_)) {
    showNotice(QStringLiteral("Cannot send alert: notification permissions are currently disabled."));
    co_return;
  }
  QPointer<NotificationSettingsDialog> self(this);
  sending_ = true;
  // Disables the button before the wait starts.
  redraw();
  const NotificationDelivery delivery = co_await service_.notifyTestAlert();
  if (!self || closed_) co_return;
  // Cleared whether or not the alert was shown; after a success it is testAlertSent_ that keeps
  // the button disabled.
  sending_ = false;
  if (delivery.shown) {
    testAlertSent_ = true;
    testAlertTimer_->start();
  } else {
    showNotice(QStringLiteral("Test alert not shown: ") + delivery.problem);
  }
  redraw();
}

QCoro::Task<> NotificationSettingsDialog::requestPermission() {
  QPointer<NotificationSettingsDialog> self(this);
  const std::optional<NotificationSettings> answer = co_await messaging_.requestPermission();
  co_await service_.requestPermission();
  // No answer is kept apart from a denial: the status becomes empty and the banner goes on
  // offering to ask, where a denial would lead to the instructions.
  const std::optional<PermissionStatus> status = answer ? std::optional(answer->authorizationStatus) : std::nullopt;
  // Registration and subscription follow only a grant; a provisional one is enough.
  if (allowsAlerts(status)) {
    co_await messaging_.registerDevice();
    co_await messaging_.subscribeToMachineAlerts();
    openPreferencesStore()->setValue(QLatin1String(kNotificationsHandledKey), true);
  }
  if (!self || closed_) co_return;
  permissionStatus_ = status;
  redraw();
}

// Starting a running timer restarts it, so a second notice replaces the first and gets its full
// three seconds.
void NotificationSettingsDialog::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->show();
  noticeTimer_->start();
}

// Gives instructions only and leaves permissionStatus_ alone, so the banner is still there when
// this dialog closes.
void NotificationSettingsDialog::showGuidance() {
  QDialog guidance(this);
  guidance.setObjectName(QStringLiteral("enableInSettingsDialog"));
  guidance.setWindowTitle(QStringLiteral("Enable in System Settings"));
  auto* layout = new QVBoxLayout(&guidance);
  auto* titleRow = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
  titleRow->addWidget(icon);
  titleRow->addWidget(new QLabel(QStringLiteral("Enable in System Settings")), 1);
  layout->addLayout(titleRow);
  auto* text = new QLabel(
      QStringLiteral("Open System Settings > Notifications > Carvolane and toggle \"Allow Notifications\" ON."));
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* ok = new QPushButton(QStringLiteral("GOT IT"));
  connect(ok, &QPushButton::clicked, &guidance, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  guidance.exec();
}

// Derives the widgets from the fields and changes none of those fields, so it can be called after
// any change and as often as needed. Code that changes a shown field has to call it.
void NotificationSettingsDialog::redraw() {
  pages_->setCurrentIndex(loading_ ? 0 : 1);
  for (std::size_t i = 0; i < switches_.size(); ++i) {
    const bool on = (preferences_.*kTiles[i].read)();
    // Without this, setChecked() would emit toggled and call back into onSwitchToggled() in the
    // middle of the draw.
    const QSignalBlocker block(switches_[i]);
    switches_[i]->setChecked(on);
    icons_[i]->setPixmap(style()->standardIcon(kTiles[i].icon).pixmap(24, 24, on ? QIcon::Normal : QIcon::Disabled));
  }

  // Three cases: allowed hides the banner, denied makes it red with instructions, and anything
  // else, an empty status included, makes it amber with a request. The constructor's first draw
  // takes the amber case behind the loading page; load() fills in an empty status before the
  // content appears.
  if (allowsAlerts(permissionStatus_)) {
    banner_->hide();
  } else if (permissionStatus_ == PermissionStatus::denied) {
    // The selector limits the box to the banner itself; a bare rule would also put the border on
    // its labels and button.
    banner_->setStyleSheet(
        QStringLiteral("#permissionBanner { background: #fdecea; border: 1px solid #e57373; border-radius: 6px; }"));
    bannerIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
    bannerHeading_->setText(QStringLiteral("Notifications Disabled"));
    bannerText_->setText(QStringLiteral(
        "Notifications are blocked in system or browser settings. Enable them to receive CNC job completions and "
        "safety disconnects."));
    bannerButton_->setText(QStringLiteral("ENABLE IN SETTINGS"));
    bannerButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    banner_->show();
  } else {
    banner_->setStyleSheet(
        QStringLiteral("#permissionBanner { background: #fff8e1; border: 1px solid #ffb300; border-radius: 6px; }"));
    bannerIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    bannerHeading_->setText(QStringLiteral("Notifications Not Allowed Yet"));
    bannerText_->setText(QStringLiteral(
        "You have not allowed notification permissions. Carvolane requires permission to deliver milling status "
        "and machine safety alerts."));
    bannerButton_->setText(QStringLiteral("ALLOW NOTIFICATIONS"));
    bannerButton_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    banner_->show();
  }

  testButton_->setText(testAlertSent_ ? QStringLiteral("Alert Sent") : QStringLiteral("Send Test Alert"));
  testButton_->setIcon(
      style()->standardIcon(testAlertSent_ ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxInformation));
  testButton_->setEnabled(!testAlertSent_ && !sending_);
  // Last, because showing the banner or changing its text alters the height the body needs.
  fitBody();
}

void NotificationSettingsDialog::fitBody() {
  // Wrapped texts need their height for the width they get; the scroll area
  // would otherwise squeeze them into one line.
  const int width = scroll_->viewport()->width();
  if (width > 0 && body_->layout()->hasHeightForWidth()) {
    // If the layout needs a height of 700 at the viewport's width, the body becomes at least 700
    // high and the area scrolls instead of squeezing the rows.
    body_->setMinimumHeight(body_->layout()->heightForWidth(width));
  }
}

// A new width wraps the texts differently, so the body's height is worked out again.
void NotificationSettingsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  fitBody();
}

bool NotificationSettingsDialog::testAlertTimerPending() const { return testAlertTimer_->isActive(); }

// Goes by the timer, not the label's visibility, which would be false whenever the dialog itself
// is not on screen.
QString NotificationSettingsDialog::notice() const { return noticeTimer_->isActive() ? notice_->text() : QString(); }

// closed_ is set before the base call, which emits finished, so a coroutine resuming from then on
// finds the dialog closed and leaves it alone. The timer is stopped so that it does not redraw a
// closed dialog.
void NotificationSettingsDialog::done(int result) {
  closed_ = true;
  testAlertTimer_->stop();
  QDialog::done(result);
}

// The services must stay alive until this completes, as the dialog refers to them throughout.
QCoro::Task<> showNotificationSettingsDialog(QWidget* from, LocalNotificationService& service,
                                             MessagingService& messaging) {
  QPointer<NotificationSettingsDialog> dialog = new NotificationSettingsDialog(service, messaging, from);
  // open() returns at once, where exec() would block, so the wait below can be a coroutine's.
  dialog->open();
  // Deleted only once the wait has resumed: a dialog deleted on close can be
  // gone before the queued resumption runs, and the caller then waits forever.
  co_await qCoro(dialog.data(), &QDialog::finished);
  // Null if the parent widget was destroyed and took the dialog with it.
  if (dialog) dialog->deleteLater();
}

}  // namespace carvolane::app
