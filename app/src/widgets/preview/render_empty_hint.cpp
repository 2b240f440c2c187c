/*
 * Builds a card holding a sparkle, a title, a wrapped text and one button, and switches it between
 * two states. The constructor, both setters and the generation controller's changed signal end in
 * refresh(), which alone writes the texts and the button's look. A stored program stop wins over
 * the generate offer, and the button shows only while a callback is set.
 */
#include "widgets/preview/render_empty_hint.hpp"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "controllers/generation_controller.hpp"
#include "widgets/notice_placement.hpp"
#include "widgets/preview/viewport_style.hpp"

namespace carvolane::app {

RenderEmptyHint::RenderEmptyHint(GenerationController& generation, QWidget* parent)
    : ViewportCard(parent, 1.0, 12), generation_(generation) {
  setMaximumWidth(360);
  keepClearOfNotices(*this);  // its button is the way out of the empty view
  const bool dark = viewport_style::isDark(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 18, 24, 22);
  column->setSpacing(8);
  auto* sparkle = new QLabel(QString::fromUtf8("\u2726"), this);
  sparkle->setAlignment(Qt::AlignCenter);
  QFont big = sparkle->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  sparkle->setFont(big);
  QPalette pal = sparkle->palette();
  pal.setColor(QPalette::WindowText, viewport_style::primary(dark));
  sparkle->setPalette(pal);
  title_ = new QLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  text_ = new QLabel(this);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignCenter);
  button_ = new QPushButton(this);
  button_->setDefault(true);
  column->addWidget(sparkle);
  column->addWidget(title_);
  column->addWidget(text_);
  column->addWidget(button_, 0, Qt::AlignHCenter);
  // Asks the controller again at the click, since the button's enabled state is only as recent as
  // the last refresh.
  connect(button_, &QPushButton::clicked, this, [this] {
    if (onGenerate_ && !generation_.isGenerating()) onGenerate_();
  });
  connect(&generation_, &GenerationController::changed, this, &RenderEmptyHint::refresh);
  // Has to come last: refresh() writes to title_, text_ and button_, which hold no valid pointer
  // before the lines above.
  refresh();
}

void RenderEmptyHint::setOnGenerate(std::function<void()> onGenerate) {
  onGenerate_ = std::move(onGenerate);
  refresh();
}

void RenderEmptyHint::setProgramStop(const std::optional<QString>& reason) {
  // Two empty optionals compare equal as well, so clearing a stop that was never set costs no
  // refresh.
  if (reason == programStop_) return;
  programStop_ = reason;
  refresh();
}

void RenderEmptyHint::refresh() {
  if (programStop_) {
    title_->setText(QStringLiteral("Nothing to draw from this program"));
    text_->setText(*programStop_);
    // Only hides the button; its text, icon and enabled state stay as they were until a refresh
    // without a stop sets them again.
    button_->setVisible(false);
    return;
  }
  title_->setText(QStringLiteral("Nothing carved yet"));
  text_->setText(QStringLiteral("Generate G-code to see how your design will look once it is cut into the material."));
  button_->setVisible(static_cast<bool>(onGenerate_));
  const bool generating = generation_.isGenerating();
  if (generating) {
    button_->setText(QString::fromUtf8("Generating\u2026"));
    button_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  } else {
    button_->setText("Generate G-code");
    button_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  }
  button_->setEnabled(!generating);
}

}  // namespace carvolane::app
