/*
 * Builds the page shown in place of a missing one: a large code, a title, a sentence from
 * notFoundMessage() and a button, stacked in a narrow column. The constructor does all the work;
 * after it, the page only waits for the click that runs the caller's callback.
 */
#include "views/not_found_view.hpp"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace carvolane::app {

QString notFoundMessage(const QString& path) {
  if (path.isEmpty()) return QStringLiteral("The page you're looking for doesn't exist.");
  return QStringLiteral("The requested page \"%1\" does not exist.").arg(path);
}

// Both members are made without a parent, as the column they belong in does not exist yet;
// setParent() below hands them to it, and with that their deletion.
NotFoundView::NotFoundView(const QString& path, std::function<void()> back, QWidget* parent)
    : QWidget(parent),
      message_(new QLabel(notFoundMessage(path))),
      back_(new QPushButton(QStringLiteral("Back to Dashboard"))) {
  setObjectName(QStringLiteral("notFoundView"));
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  auto* column = new QWidget(this);
  column->setMaximumWidth(440);
  auto* layout = new QVBoxLayout(column);
  auto* code = new QLabel(QStringLiteral("404"), column);
  code->setObjectName(QStringLiteral("notFoundCode"));
  code->setAlignment(Qt::AlignCenter);
  code->setStyleSheet(QStringLiteral("font-size: 72px; font-weight: 900; color: palette(highlight);"));
  auto* title = new QLabel(QStringLiteral("Page not found"), column);
  title->setObjectName(QStringLiteral("notFoundTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  message_->setParent(column);
  message_->setObjectName(QStringLiteral("notFoundMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // With the label's automatic format a path holding HTML tags could be rendered as rich text
  // instead of being shown as it is.
  message_->setTextFormat(Qt::PlainText);
  message_->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
  back_->setParent(column);
  back_->setObjectName(QStringLiteral("notFoundBack"));
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  layout->addWidget(code);
  layout->addWidget(title);
  layout->addWidget(message_);
  layout->addSpacing(12);
  layout->addWidget(back_, 0, Qt::AlignHCenter);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  // Calling an empty std::function throws, so without a callback the click does nothing.
  connect(back_, &QPushButton::clicked, this, [back = std::move(back)] {
    if (back) back();
  });
}

}  // namespace carvolane::app
