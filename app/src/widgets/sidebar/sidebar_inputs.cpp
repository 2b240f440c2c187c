/*
 * Makes the sidebar's basic input widgets: a number box, a choice box and a round help button.
 * Each function returns a new widget owned by the parent it is given, with sizes chosen to fit
 * narrow panel rows. They hold no state, and only the help button has behaviour wired in.
 */
#include "widgets/sidebar/sidebar_inputs.hpp"

#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>

#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

QLineEdit* makeNumberEditor(QWidget* parent, bool allowSign, bool allowDecimal) {
  auto* edit = new QLineEdit(parent);
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
  // A digits-only keypad may offer neither a sign nor a decimal point, so either flag asks for the
  // formatted-number one.
  hints |= allowDecimal || allowSign ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly;
  edit->setInputMethodHints(hints);
  edit->setClearButtonEnabled(false);
  // Two fields share a 350-unit panel row; their text sets no minimum.
  edit->setMinimumWidth(40);
  edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return edit;
}

QComboBox* makeChoiceBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  // The width follows the minimum length set below, not the longest item, so long labels cannot
  // widen the panel.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(4);
  box->setMinimumWidth(60);
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return box;
}

QToolButton* makeHelpButton(const QString& title, const QString& message, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("helpButton"));
  button->setText(QStringLiteral("?"));
  button->setAutoRaise(true);
  button->setCursor(Qt::WhatsThisCursor);
  QString html = QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped());
  // A blank line in the message starts a new paragraph: "A\n\nB" becomes two p elements. Title and
  // text are escaped, so characters such as < show as typed.
  for (const QString& paragraph : message.split(QStringLiteral("\n\n"))) {
    html += QStringLiteral("<p>%1</p>").arg(paragraph.toHtmlEscaped());
  }
  button->setToolTip(html);
  button->setAccessibleDescription(message);
  const SidebarColors& colors = sidebarColors();
  button->setStyleSheet(QStringLiteral("QToolButton#helpButton { color: %1; border: 1px solid %1; border-radius: 7px;"
                                       " min-width: 12px; max-width: 12px; min-height: 12px; max-height: 12px;"
                                       " font-size: 9px; padding: 0px; }")
                            .arg(cssColor(colors.muted)));
  QObject::connect(button, &QToolButton::clicked, button, [button, html] {
    if (QToolTip::isVisible()) {
      QToolTip::hideText();
    } else {
      // Opens at the button's left edge, 6 pixels below it.
      QToolTip::showText(button->mapToGlobal(QPoint(0, button->height() + 6)), html, button);
    }
  });
  return button;
}

}  // namespace carvolane::app::sidebar
