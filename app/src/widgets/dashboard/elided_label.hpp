#pragma once

// One line of text that ends in an ellipsis when it has less room than it
// wants, and that may be squeezed to almost nothing, so a long name never
// pushes its neighbours out of a row.

#include <QWidget>

namespace carvolane::app {

class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // What is painted at the current width.
  QString shownText() const;
  void setColor(const QColor& color);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace carvolane::app
