/*
 * Shows the session's two kinds of error, each with its own way out. The constructor creates all
 * the widgets once; refresh() then reads both errors from the session, fills in the texts and
 * decides what is visible. It runs at the end of construction and again on every changed() of the
 * session, so the strip holds no error state of its own.
 */
#include "widgets/studio/studio_status_messages.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/inputs/input_style.hpp"
#include "widgets/studio/studio_colors.hpp"

namespace carvolane::app {

StudioStatusMessages::StudioStatusMessages(StudioSession* session, std::function<void()> onCloseWithoutSaving,
                                           QWidget* parent)
    : QWidget(parent), session_(session), onCloseWithoutSaving_(std::move(onCloseWithoutSaving)) {
  setObjectName(QStringLiteral("studio-status-messages"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  errorBox_ = new QFrame(this);
  errorBox_->setObjectName(QStringLiteral("studio-status-error"));
  auto* boxRow = new QHBoxLayout(errorBox_);
  boxRow->setContentsMargins(10, 8, 10, 8);
  boxRow->setSpacing(8);
  errorIcon_ = new QLabel(errorBox_);
  errorIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(18, 18));
  errorIcon_->setAlignment(Qt::AlignTop);
  errorText_ = new QLabel(errorBox_);
  errorText_->setWordWrap(true);
  errorText_->setTextFormat(Qt::PlainText);
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  boxRow->addWidget(errorIcon_);
  boxRow->addWidget(errorText_, 1);
  column->addWidget(errorBox_);

  retry_ = new QPushButton(QStringLiteral("Retry"), this);
  retry_->setFlat(true);
  retry_->setCursor(Qt::PointingHandCursor);
  connect(retry_, &QPushButton::clicked, this, [this] {
    // session_ is a QPointer and turns null if the session is destroyed first, so a late click
    // does nothing.
    if (session_) session_->retry();
  });
  column->addWidget(retry_, 0, Qt::AlignLeft);

  persistence_ = new QLabel(this);
  persistence_->setWordWrap(true);
  persistence_->setTextFormat(Qt::PlainText);
  column->addWidget(persistence_);

  closeWithoutSaving_ = new QPushButton(QStringLiteral("Close without saving"), this);
  closeWithoutSaving_->setFlat(true);
  closeWithoutSaving_->setCursor(Qt::PointingHandCursor);
  connect(closeWithoutSaving_, &QPushButton::clicked, this, [this] {
    if (onCloseWithoutSaving_) onCloseWithoutSaving_();
  });
  column->addWidget(closeWithoutSaving_, 0, Qt::AlignLeft);

  // The first refresh() is called directly, as an error may already be set and no signal would
  // announce it. It also hides the strip when there is none.
  if (session_) connect(session_, &StudioSession::changed, this, &StudioStatusMessages::refresh);
  refresh();
}

// Colours are read anew each time, so a changed theme shows from the next refresh on.
void StudioStatusMessages::refresh() {
  const StudioColors c = studioColors();
  const std::optional<std::string> error = session_ ? session_->error() : std::nullopt;
  const std::optional<std::string> persistence = session_ ? session_->persistenceError() : std::nullopt;

  QColor fill = c.error;
  // Alpha runs to 255, so the fill is about 19% opaque on dark (48) and 11% on light (28).
  fill.setAlpha(c.dark ? 48 : 28);
  QColor edge = c.error;
  edge.setAlpha(110);
  // The selector is the object name set in the constructor; it keeps the border off the labels
  // inside the box, which a bare rule would also reach.
  errorBox_->setStyleSheet(QStringLiteral("#studio-status-error { background: %1; border: 1px solid %2; "
                                          "border-radius: 8px; }")
                               .arg(inputs::css(fill), inputs::css(edge)));
  errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.error)));
  persistence_->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(c.error)));
  const QString link = QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; font-weight: 600; }")
                           .arg(inputs::css(c.primary));
  retry_->setStyleSheet(link);
  closeWithoutSaving_->setStyleSheet(link);

  errorText_->setText(error ? QString::fromStdString(*error) : QString());
  // Visibility follows whether an error is present, not its text, so an error with an empty
  // message still brings up the box and Retry.
  errorBox_->setVisible(error.has_value());
  retry_->setVisible(error.has_value());
  persistence_->setText(persistence ? QString::fromStdString(*persistence) : QString());
  persistence_->setVisible(persistence.has_value());
  // Tied to the persistence error alone: a build or apply error by itself offers Retry but not
  // this button. Without a callback the button would do nothing, so it stays hidden.
  closeWithoutSaving_->setVisible(persistence.has_value() && static_cast<bool>(onCloseWithoutSaving_));
  // Hiding the whole strip, not just its children, lets the surrounding layout give up its space.
  setVisible(error.has_value() || persistence.has_value());
}

}  // namespace carvolane::app
