#pragma once

// The small controls the preview panels are made of: a switch, a dropdown
// and an explanation bubble. The application's shared inputs will replace
// these; until then every panel takes them from here, so the swap is one file.

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace carvolane::app::panels {

// A small on/off switch; `scale` shrinks it (0.7 in the diagnostics card).
class PanelSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PanelSwitch(QWidget* parent = nullptr);
  void setOnColor(const QColor& color) { onColor_ = color; update(); }
  void setScale(double scale);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor onColor_;
  double scale_ = 1.0;
};

// A dense dropdown of labelled values. `onSelected` runs only for a choice
// the user makes, never for a value set from outside.
class PanelDropdown : public QComboBox {
  Q_OBJECT

 public:
  struct Entry {
    QString label;
    QVariant value;
  };
  explicit PanelDropdown(QWidget* parent = nullptr);
  void setEntries(const std::vector<Entry>& entries);
  // Shows the entry of `value`; a value without an entry shows nothing chosen.
  void setValue(const QVariant& value);
  void setOnSelected(std::function<void(const QVariant&)> onSelected) { onSelected_ = std::move(onSelected); }
  bool hasOnSelected() const { return static_cast<bool>(onSelected_); }

 private:
  std::function<void(const QVariant&)> onSelected_;
};

// A small circular busy indicator; it turns while shown unless motion is
// reduced, when it stands still.
class PanelSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit PanelSpinner(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int timerId_ = 0;
  int angle_ = 0;
  void timerEvent(QTimerEvent* event) override;
};

enum class PopupTrigger { hoverOrClick, hoverOrLongPress };
enum class PopupPlacement { belowRight, belowCentre };

// The bubble of an explanation: a bold title over its text.
class InfoBubble : public QFrame {
  Q_OBJECT

 public:
  InfoBubble(const QString& title, const QString& message, QWidget* parent = nullptr);

 protected:
  // Drawn here so the rounded corners stay see-through.
  void paintEvent(QPaintEvent* event) override;
};

// Opens an InfoBubble below `target` on hover (and on a click or a long
// press, as `trigger` says). The title and message are kept as the target's
// "infoTitle" and "infoMessage" properties.
void attachInfoPopup(QWidget* target, const QString& title, const QString& message, PopupTrigger trigger,
                     PopupPlacement placement);
// Changes the texts of an attached bubble.
void updateInfoPopup(QWidget* target, const QString& title, const QString& message);
// The bubble now open for `target`, or null.
InfoBubble* openInfoBubble(QWidget* target);
// Opens the bubble at once (tests and screenshots).
void showInfoPopup(QWidget* target);

}  // namespace carvolane::app::panels
