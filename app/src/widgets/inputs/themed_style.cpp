/*
 * Keeps a widget's style sheet in step with the application's colours through a keeper object
 * parented to that widget. The first call creates the keeper, registers it with the palette hub
 * and applies the sheet; later calls find it by object name and swap its maker.
 */
#include "widgets/inputs/themed_style.hpp"

#include "widgets/inputs/palette_change_hub.hpp"

#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace carvolane::app::inputs {

namespace {

// Lives as a child of its widget and applies the sheet when the colours change.
class ThemedStyleKeeper : public QObject {
 public:
  ThemedStyleKeeper(QWidget* widget, StyleMaker make) : QObject(widget), widget_(widget), make_(std::move(make)) {
    setObjectName(QStringLiteral("themedStyleKeeper"));
  }
  void setMaker(StyleMaker make) {
    make_ = std::move(make);
    apply(true);
  }
  // Without force, unchanged dark flag and text colour end the call before the sheet is built. A
  // new maker must force, since the colours are then usually the same.
  void apply(bool force) {
    const InputColors colours = inputColors();
    if (!force && colours.dark == dark_ && colours.text == text_) return;
    dark_ = colours.dark;
    text_ = colours.text;
    widget_->setStyleSheet(make_(colours));
  }

 private:
  QWidget* widget_;
  StyleMaker make_;
  bool dark_ = false;
  QColor text_;
};

}  // namespace

void setThemedStyleSheet(QWidget* widget, StyleMaker make) {
  if (!widget) return;
  for (QObject* child : widget->children()) {
    if (child->objectName() == QLatin1String("themedStyleKeeper")) {
      static_cast<ThemedStyleKeeper*>(child)->setMaker(std::move(make));
      return;
    }
  }
  auto* keeper = new ThemedStyleKeeper(widget, std::move(make));
  // The raw pointer is enough in the lambda: the hub skips followers that have been destroyed.
  PaletteChangeHub::of(*qApp).add(keeper, [keeper] { keeper->apply(false); });
  keeper->apply(true);
}

}  // namespace carvolane::app::inputs
