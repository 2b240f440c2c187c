/*
 * Shows a project notice as a styled label laid over the bottom of the view's top-level window.
 * Each call drops the label of the previous call, then builds, sizes, places and shows a new one,
 * with a fade unless motion is reduced. The label is a child of the window and goes with it;
 * otherwise a timer deletes it after the notice's duration.
 */
#include "widgets/projects/project_notice_overlay.hpp"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include "ground/utils/excerpt.hpp"
#include "widgets/notice_placement.hpp"
#include "widgets/projects/project_colors.hpp"

namespace carvolane::app {

namespace {

constexpr int kBottomGap = 24;
constexpr int kFadeMs = 150;

// Qt gives lightness from 0 to 255, so 128 splits the range in half.
bool isDark(const QWidget& widget) {
  const QColor window = widget.palette().color(QPalette::Window);
  return window.lightness() < 128;
}

}  // namespace

// A variable that is set but empty counts as not set, so animations stay on.
bool projectReducedMotion() { return !qEnvironmentVariableIsEmpty("CARVOLANE_REDUCED_MOTION"); }

void ProjectNoticeOverlay::showNotice(QWidget* view, const ProjectNotice& notice) {
  if (!view) return;
  QWidget* host = view->window();
  // One notice at a time: a newer one replaces the one on screen.
  if (current_) {
    current_->hide();  // gone at once, so the new one does not step over it
    current_->deleteLater();
  }
  auto* label = new QLabel(QString::fromStdString(excerpt(notice.message, kNoticeCharacters)), host);
  label->setObjectName(QStringLiteral("projectNotice"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  const project_colors::NoticeColors colors = project_colors::noticeColors(isDark(*host), notice.failure);
  label->setStyleSheet(QStringLiteral("QLabel#projectNotice { background: %1; color: %2; border: 1px solid %3;"
                                      " border-radius: 8px; padding: 10px 14px; }")
                           .arg(colors.background.name(), colors.text.name(), colors.border.name()));
  // A notice asking for 400 in a window 300 wide gets 300 - 48 = 252. The floor of 120 wins in a
  // very narrow window, even if the label then sticks out.
  const int width = std::min(notice.width, std::max(120, host->width() - 2 * kBottomGap));
  label->setFixedWidth(width);
  label->adjustSize();
  keepClearOfNotices(*label);
  const QRect wanted((host->width() - width) / 2, std::max(0, host->height() - label->height() - kBottomGap), width,
                     label->height());
  label->move(noticePlaceAvoidingCards(*host, label, wanted).topLeft());
  label->raise();
  label->show();
  if (!projectReducedMotion()) {
    auto* opacity = new QGraphicsOpacityEffect(label);
    label->setGraphicsEffect(opacity);
    auto* fade = new QPropertyAnimation(opacity, "opacity", label);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  QPointer<QLabel> shown = label;
  // The label is also the timer's context object, so a label replaced earlier takes its timer with
  // it.
  QTimer::singleShot(notice.durationMs, label, [shown] {
    if (shown) shown->deleteLater();
  });
  current_ = label;
}

}  // namespace carvolane::app
