/*
 * Draws a one-row strip that offers a newer release, with one button to download it and one to put
 * it away. State comes from the controller: its changed signal runs refresh(), which hides the
 * strip or renews its text, colours and icons from the current release. The message is kept whole
 * in fullMessage_, and fitMessage() cuts it to the label's width after a refresh or a resize. A
 * click on download asks the controller for the artifact again instead of using one remembered
 * from the last refresh.
 */
#include "widgets/update/app_update_banner.hpp"

#include "controllers/viewmodels/app_update_controller.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace carvolane::app {

AppUpdateBanner::AppUpdateBanner(AppUpdateController& controller, QWidget* parent, update_ui::Launcher launcher)
    : QWidget(parent), controller_(controller), launcher_(std::move(launcher)) {
  setObjectName(QStringLiteral("app-update-banner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(12);
  icon_ = new QLabel(this);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("app-update-message"));
  message_->setWordWrap(true);
  message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  download_ = new QPushButton(QStringLiteral("Download Update"), this);
  download_->setObjectName(QStringLiteral("download-app-update"));
  download_->setFlat(true);
  dismiss_ = new QToolButton(this);
  dismiss_->setObjectName(QStringLiteral("dismiss-app-update"));
  dismiss_->setAutoRaise(true);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(message_, 1);
  row->addWidget(download_, 0, Qt::AlignVCenter);
  row->addWidget(dismiss_, 0, Qt::AlignVCenter);
  connect(download_, &QPushButton::clicked, this, &AppUpdateBanner::download);
  connect(dismiss_, &QToolButton::clicked, &controller, &AppUpdateController::dismissAvailableUpdate);
  connect(&controller, &AppUpdateController::changed, this, &AppUpdateBanner::refresh);
  // The controller may already know of an update, and its next signal could be long in coming, so
  // the first state is read here.
  refresh();
}

void AppUpdateBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitMessage();
}

// Starts from fullMessage_ and not from the label's present text, so a strip that grows wider gets
// its lost words back.
void AppUpdateBanner::fitMessage() {
  const QFontMetrics metrics(message_->font());
  // The floor of 120 px keeps the cut usable while the layout has not yet given the label a real
  // width.
  const int width = std::max(120, message_->width());
  QString shownText = fullMessage_;
  if (metrics.horizontalAdvance(fullMessage_) > width * 2) {
    // Wrapping at word ends leaves unused room on the first line, so the cut aims four average
    // characters short of two lines. With a 300 px label and 7 px characters, text wider than 600
    // px is cut to 572 px.
    shownText = metrics.elidedText(fullMessage_, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 4);
  }
  message_->setText(shownText);
  message_->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
}

void AppUpdateBanner::refresh() {
  const bool shown = controller_.shouldShowBanner() && controller_.availableArtifact();
  setVisible(shown);
  if (!shown) return;
  // Dereferenced without a test of its own: the controller must have a release whenever it has an
  // artifact.
  const AppReleaseManifest& release = *controller_.availableRelease();
  const bool urgent = release.urgency == AppUpdateUrgency::urgent;
  accent_ = update_ui::accent(release.urgency);
  const update_ui::Palette colours = update_ui::palette();
  icon_->setPixmap(
      update_ui::icon(urgent ? update_ui::Glyph::warning : update_ui::Glyph::systemUpdate, accent_, 22).pixmap(22, 22));
  const QString full = QString::fromUtf8(urgent ? "Important update" : "Carvolane update") + QStringLiteral(": ") +
                       QString::fromStdString(controller_.currentVersionLabel()) + QString::fromUtf8(" → ") +
                       QString::fromStdString(release.version.version()) + QString::fromUtf8(" — ") +
                       QString::fromStdString(release.headline);
  fullMessage_ = full;
  message_->setToolTip(full);
  // The weight has to be set before fitMessage() measures, since heavier text is wider.
  QFont font = message_->font();
  font.setWeight(urgent ? QFont::DemiBold : QFont::Medium);
  message_->setFont(font);
  // Two lines at most, cut with an ellipsis.
  fitMessage();
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(colours.text.name()));
  download_->setIcon(update_ui::icon(update_ui::Glyph::download, accent_, 18));
  download_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 4px 10px; border: none; }")
          .arg(accent_.name()));
  dismiss_->setIcon(update_ui::icon(update_ui::Glyph::close, colours.mutedText, 18));
  dismiss_->setToolTip(urgent ? QStringLiteral("Remind me after restart") : QStringLiteral("Dismiss update"));
  // paintEvent() reads accent_, and Qt cannot know that this member changed, so the repaint is
  // requested here.
  update();
}

void AppUpdateBanner::download() {
  const AppReleaseArtifact* artifact = controller_.availableArtifact();
  if (!artifact) return;
  if (!update_ui::openOutside(artifact->url, launcher_)) {
    update_ui::showErrorNotice(this, QStringLiteral("Could not open the update download."));
  }
}

void AppUpdateBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor tint = accent_;
  tint.setAlphaF(0.12);
  p.fillRect(rect(), update_ui::palette().surface);
  p.fillRect(rect(), tint);
  p.fillRect(QRect(0, height() - 1, width(), 1), accent_);
}

QWidget* createAppUpdateBanner(AppUpdateController& controller, QWidget* parent) {
  return new AppUpdateBanner(controller, parent);
}

}  // namespace carvolane::app
