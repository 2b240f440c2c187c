#pragma once

// The two move-to-coordinate dialogs: all three axes from the jog card, one
// axis from a tap on the readout. They collect and check values only; the
// cards start the move.

#include "widgets/machine/machine_screen_rules.hpp"

#include <QDialog>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace carvolane::app::machine_screen {

struct JogTarget {
  double x = 0;
  double y = 0;
  double z = 0;
  double feed = 0;
};

class JogToPositionDialog : public QDialog {
  Q_OBJECT
 public:
  JogToPositionDialog(AxisPosition work, double feed, QWidget* parent = nullptr);
  std::optional<JogTarget> result() const { return result_; }
  QLineEdit* field(int index) const { return fields_[static_cast<std::size_t>(index)]; }  // x, y, z, feed
  QString message(int index) const;
  void submit();
  void setCurrent();
  void setZero();

 private:
  AxisPosition work_;
  std::array<QLineEdit*, 4> fields_{};
  std::array<QLabel*, 4> messages_{};
  std::optional<JogTarget> result_;
};

struct SingleAxisTarget {
  double value = 0;
  double feed = 0;
};

class SingleAxisJogDialog : public QDialog {
  Q_OBJECT
 public:
  SingleAxisJogDialog(const QString& axis, double position, QWidget* parent = nullptr);
  std::optional<SingleAxisTarget> result() const { return result_; }
  QLineEdit* targetField() const { return target_; }
  QLineEdit* feedField() const { return feed_; }
  QString message(int index) const;  // 0 target, 1 feed
  void submit();

 private:
  QLineEdit* target_ = nullptr;
  QLineEdit* feed_ = nullptr;
  std::array<QLabel*, 2> messages_{};
  std::optional<SingleAxisTarget> result_;
};

}  // namespace carvolane::app::machine_screen
