#include "widgets/inputs/themed_style.hpp"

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

// One filter on the application for every keeper: a widget with a style
// sheet of its own is not told when the application's palette changes (no
// PaletteChange, no ApplicationPaletteChange reaches it; only the
// application object and top-level windows hear of it), and a filter on the
// application per keeper would see every event of the program once per
// keeper. It lives as a child of the application object.
class PaletteWatcher : public QObject {
 public:
  static PaletteWatcher& instance() {
    static PaletteWatcher* watcher = [] {
      auto* w = new PaletteWatcher;
      qApp->installEventFilter(w);
      return w;
    }();
    return *watcher;
  }
  void add(ThemedStyleKeeper* keeper) { keepers_.emplace_back(keeper); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
      std::erase_if(keepers_, [](const QPointer<ThemedStyleKeeper>& k) { return k.isNull(); });
      const std::vector<QPointer<ThemedStyleKeeper>> current = keepers_;
      for (const QPointer<ThemedStyleKeeper>& keeper : current) {
        if (keeper) keeper->apply(false);
      }
    }
    return false;
  }

 private:
  PaletteWatcher() : QObject(qApp) {}
  std::vector<QPointer<ThemedStyleKeeper>> keepers_;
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
  PaletteWatcher::instance().add(keeper);
  keeper->apply(true);
}

}  // namespace carvolane::app::inputs
