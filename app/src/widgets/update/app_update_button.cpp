/*
 * Runs an update check from a tool button and shows the outcome in a modal dialog. A click starts
 * checkForUpdatesAndShowDialog(), which waits for a check unless an update is already known and
 * then hands over to showAppUpdateDialog(). The button follows the controller through its changed
 * signal, while the dialog is built once from the state at that moment and is replaced, not
 * refreshed, after Try Again. Widgets and controller may be destroyed during a check, so QPointers
 * guard what is used after the wait.
 */
#include "widgets/update/app_update_button.hpp"

#include "common/number_text.hpp"
#include "controllers/viewmodels/app_update_controller.hpp"
#include "widgets/dialog_barrier.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvolane::app {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Idle and disabled leave the switch for the general text at the end. The same text stands in when
// the status promises a release or an error message that the controller does not have.
QString tooltipFor(const AppUpdateController& c) {
  switch (c.status()) {
    case AppUpdateStatus::checking: return QString::fromUtf8("Checking for updates…");
    case AppUpdateStatus::upToDate:
      return QStringLiteral("Carvolane is up to date (") + qs(c.currentVersionLabel()) + ')';
    case AppUpdateStatus::updateAvailable:
      if (c.availableRelease())
        return QStringLiteral("Update available: Carvolane ") + qs(c.availableRelease()->version.version());
      return QStringLiteral("Check for Updates");
    case AppUpdateStatus::error: return c.errorMessage() ? qs(*c.errorMessage()) : QStringLiteral("Check for Updates");
    case AppUpdateStatus::idle:
    case AppUpdateStatus::disabled: break;
  }
  return QStringLiteral("Check for Updates");
}

}  // namespace

// ---- Button ----

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdateController& controller, QWidget* parent,
                                             update_ui::Launcher launcher)
    : QToolButton(parent), controller_(controller), launcher_(std::move(launcher)) {
  setObjectName(QStringLiteral("check-for-updates"));
  setAutoRaise(true);
  setIconSize(QSize(20, 20));
  setFixedSize(36, 36);
  // The returned task is dropped on purpose of the signal's void slot: a QCoro coroutine starts at
  // once and runs on without its task object.
  connect(this, &QToolButton::clicked, this, [this] { checkForUpdatesAndShowDialog(this, controller_, launcher_); });
  connect(&controller, &AppUpdateController::changed, this, &CheckForUpdatesButton::refresh);
  refresh();
}

void CheckForUpdatesButton::refresh() {
  // Without a service the button is hidden and the rest is skipped, so its tooltip and icon keep
  // their last values until a service exists.
  const bool shown = controller_.hasService();
  setVisible(shown);
  if (!shown) return;
  const AppUpdateStatus status = controller_.status();
  setToolTip(tooltipFor(controller_));
  // Disabled during a check so that a click cannot start a second one from here.
  setEnabled(status != AppUpdateStatus::checking);
  const QColor primary = update_ui::palette().primary;
  // The icon is left empty while checking because paintEvent() draws a ring in the same place.
  setIcon(status == AppUpdateStatus::checking
              ? QIcon()
              : update_ui::icon(status == AppUpdateStatus::updateAvailable ? update_ui::Glyph::systemUpdate
                                                                           : update_ui::Glyph::refresh,
                                primary, 20));
  update();
}

// The base class paints the button and its icon first, so the ring or the dot lands on top.
void CheckForUpdatesButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor primary = update_ui::palette().primary;
  if (controller_.status() == AppUpdateStatus::checking) {
    // A still ring: the button is busy, and motion needs no timer here.
    p.setPen(QPen(primary, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, and negative spans run clockwise. The arc
    // starts at 12 o'clock (90 * 16 = 1440) and covers three quarters of a turn, ending at 9
    // o'clock. In the 36 px button its box runs from 10 to 26 px both ways.
    p.drawArc(QRectF(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16), 90 * 16, -270 * 16);
  } else if (controller_.status() == AppUpdateStatus::updateAvailable) {
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    // A dot of radius 4 in the top right corner: in the 36 px button its centre is (28, 8), so it
    // stays inside the edges.
    p.drawEllipse(QPointF(width() - 8, 8), 4, 4);
  }
}

// ---- Dialog ----

AppUpdateDialog::AppUpdateDialog(AppUpdateController& controller, QWidget* parent, update_ui::Launcher launcher)
    : QDialog(parent), controller_(&controller), launcher_(std::move(launcher)) {
  setObjectName(QStringLiteral("app-update-dialog"));
  setModal(true);
  // The dialog frees itself when closed, so it must be created with new and not on the stack.
  setAttribute(Qt::WA_DeleteOnClose);
  const AppReleaseArtifact* artifact = controller.availableArtifact();
  // Both conditions are needed, because buildAvailable() takes the artifact by reference and reads
  // its address, package and size.
  if (controller.status() == AppUpdateStatus::updateAvailable && artifact) {
    setWindowTitle(QStringLiteral("Update Available"));
    buildAvailable(controller, *controller.availableRelease(), *artifact);
  } else {
    buildAlert(controller);
  }
}

// Reads everything it needs while building. The references are not kept, so later changes in the
// controller do not reach an open dialog.
void AppUpdateDialog::buildAvailable(const AppUpdateController& controller, const AppReleaseManifest& release,
                                     const AppReleaseArtifact& artifact) {
  const bool urgent = release.urgency == AppUpdateUrgency::urgent;
  const QColor accent = update_ui::accent(release.urgency);
  const update_ui::Palette colours = update_ui::palette();
  setMaximumWidth(480);
  setMinimumWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 16, 20);
  column->setSpacing(14);

  auto* header = new QHBoxLayout();
  auto* badge = new QLabel(this);
  badge->setFixedSize(44, 44);
  badge->setAlignment(Qt::AlignCenter);
  QColor badgeFill = accent;
  badgeFill.setAlphaF(0.16);
  // The ARGB form of the name carries the 16 % opacity, which the plain form would drop. A radius
  // of 22 px is half the badge's 44 px side and makes it a circle.
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(badgeFill.name(QColor::HexArgb)));
  badge->setPixmap(
      update_ui::icon(urgent ? update_ui::Glyph::warning : update_ui::Glyph::systemUpdate, accent, 24).pixmap(24, 24));
  auto* titles = new QVBoxLayout();
  auto* title =
      new QLabel(urgent ? QStringLiteral("Important Update Available") : QStringLiteral("Update Available"), this);
  title->setObjectName(QStringLiteral("update-title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  auto* version = new QLabel(QStringLiteral("Carvolane ") + qs(controller.currentVersionLabel()) +
                                 QString::fromUtf8(" → ") + qs(release.version.version()),
                             this);
  version->setObjectName(QStringLiteral("update-version-label"));
  version->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(accent.name()));
  titles->addWidget(title);
  titles->addWidget(version);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("close-app-update-dialog"));
  close->setAutoRaise(true);
  close->setIcon(update_ui::icon(update_ui::Glyph::close, colours.mutedText, 18));
  close->setToolTip(QStringLiteral("Close"));
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  header->addWidget(badge, 0, Qt::AlignTop);
  header->addSpacing(8);
  header->addLayout(titles, 1);
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);

  if (!release.headline.empty()) {
    auto* headline = new QLabel(qs(release.headline), this);
    headline->setObjectName(QStringLiteral("update-headline"));
    headline->setWordWrap(true);
    headline->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px; padding: 10px; }")
                                .arg(colours.border.name()));
    column->addWidget(headline);
  }

  auto* package = new QHBoxLayout();
  auto* packageLine = new QLabel(QStringLiteral("Package: ") + qs(artifact.packageLabel()) + QStringLiteral(" (") +
                                     qs(artifact.architecture) + ')',
                                 this);
  packageLine->setObjectName(QStringLiteral("update-package"));
  package->addWidget(packageLine, 1);
  // A size of zero or less adds no label. Otherwise bytes are divided by 1024 * 1024, so
  // 52,428,800 bytes count as 50 MB.
  if (artifact.sizeBytes > 0) {
    auto* size = new QLabel(
        qs(text::fixed(static_cast<double>(artifact.sizeBytes) / 1048576.0, 1)) + QStringLiteral(" MB"), this);
    size->setObjectName(QStringLiteral("update-size"));
    size->setStyleSheet(QStringLiteral("color: %1;").arg(colours.mutedText.name()));
    package->addWidget(size, 0, Qt::AlignRight);
  }
  column->addLayout(package);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* later = new QPushButton(QStringLiteral("Later"), this);
  later->setObjectName(QStringLiteral("later-app-update"));
  later->setFlat(true);
  connect(later, &QPushButton::clicked, this, &QDialog::reject);
  auto* download = new QPushButton(update_ui::icon(update_ui::Glyph::download, Qt::white, 18),
                                   QStringLiteral("Download Update"), this);
  download->setObjectName(QStringLiteral("download-app-update"));
  download->setDefault(true);
  download->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                     "padding: 7px 16px; font-weight: 600; }")
          .arg(accent.name()));
  // The address is copied because the artifact belongs to the controller's data, which may change
  // while the dialog is open.
  const std::string url = artifact.url;
  connect(download, &QPushButton::clicked, this, [this, url] {
    // The parent and the launcher are read before accept(), which closes the dialog and leads to
    // its deletion. An error notice also needs a host that is still on screen, so it goes to the
    // parent.
    QWidget* host = parentWidget();
    const update_ui::Launcher launcher = launcher_;
    accept();
    if (!update_ui::openOutside(url, launcher)) {
      update_ui::showErrorNotice(host, QStringLiteral("Could not open the update download link."));
    }
  });
  actions->addWidget(later);
  actions->addWidget(download);
  column->addLayout(actions);
}

// Builds the plain message form. The error status selects the failure wording and adds Try Again
// beside OK.
void AppUpdateDialog::buildAlert(const AppUpdateController& controller) {
  const update_ui::Palette colours = update_ui::palette();
  const bool failed = controller.status() == AppUpdateStatus::error;
  setMinimumWidth(380);
  setMaximumWidth(480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 20, 16);
  column->setSpacing(12);
  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(update_ui::icon(failed ? update_ui::Glyph::error : update_ui::Glyph::check,
                                  failed ? colours.error : colours.primary, 28)
                      .pixmap(28, 28));
  const QString titleText = failed ? QStringLiteral("Update Check Failed") : QStringLiteral("Carvolane is Up to Date");
  setWindowTitle(titleText);
  auto* title = new QLabel(titleText, this);
  title->setObjectName(QStringLiteral("update-title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  header->addWidget(icon);
  header->addSpacing(6);
  header->addWidget(title, 1);
  column->addLayout(header);
  QString body;
  if (failed) {
    // The controller's own message comes first; the fixed text covers a failure that left none.
    body = controller.errorMessage() ? qs(*controller.errorMessage())
                                     : QString::fromLatin1(AppUpdateController::kFailedCheckMessage);
  } else {
    body = QStringLiteral("Carvolane ") + qs(controller.currentVersionLabel()) +
           QStringLiteral(" is currently the latest version available.");
  }
  auto* text = new QLabel(body, this);
  text->setObjectName(QStringLiteral("update-text"));
  text->setWordWrap(true);
  column->addWidget(text);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  if (failed) {
    auto* retry = new QPushButton(QStringLiteral("Try Again"), this);
    retry->setObjectName(QStringLiteral("retry-app-update"));
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this, [this] {
      // Everything the new check needs is copied out before accept(), because this dialog will be
      // deleted before the answer can be shown.
      QPointer<QWidget> host = parentWidget();
      QPointer<AppUpdateController> held = controller_;
      const update_ui::Launcher launcher = launcher_;
      accept();
      // The dialog can outlive the controller; in that case Try Again just closes it.
      if (!held) return;
      // The lambda is a coroutine, so it takes its values as parameters, which are copied into the
      // coroutine's frame. Captures would live in the temporary lambda object and be gone after
      // the first wait.
      [](QPointer<QWidget> context, QPointer<AppUpdateController> c, update_ui::Launcher l) -> QCoro::Task<> {
        QCoro::Task<> check = c->checkForUpdates();
        co_await check;
        // Both are tested again after the wait, since the window or the controller may have been
        // destroyed meanwhile. The outcome appears in a new dialog.
        if (context && c) showAppUpdateDialog(context, *c, l);
      }(host, held, launcher);
    });
    actions->addWidget(retry);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok-app-update"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  actions->addWidget(ok);
  column->addLayout(actions);
}

// ---- Entry points ----

QCoro::Task<> checkForUpdatesAndShowDialog(QWidget* context, AppUpdateController& controller,
                                           update_ui::Launcher launcher) {
  // The raw pointer and the reference are wrapped before the wait, because neither can tell
  // afterwards whether its object still exists.
  QPointer<QWidget> guardedContext(context);
  QPointer<AppUpdateController> guardedController(&controller);
  // A known update is shown straight away; any other status, an earlier error included, leads to a
  // fresh check first.
  if (guardedController->status() != AppUpdateStatus::updateAvailable) {
    QCoro::Task<> check = guardedController->checkForUpdates();
    co_await check;
  }
  // A context that was null from the beginning also ends here without a dialog, though the check
  // has run.
  if (guardedContext && guardedController) showAppUpdateDialog(guardedContext, *guardedController, launcher);
}

AppUpdateDialog* showAppUpdateDialog(QWidget* context, AppUpdateController& controller, update_ui::Launcher launcher) {
  // The parent is the whole window and not the widget clicked, so the dialog does not vanish if
  // that widget is destroyed. With no context it has no parent.
  auto* dialog = new AppUpdateDialog(controller, context ? context->window() : nullptr, std::move(launcher));
  openOverWindow(dialog);
  // The caller does not own the result and must not use it after the dialog closes, because it
  // deletes itself.
  return dialog;
}

}  // namespace carvolane::app
