#pragma once

// A scaled side drawing of the slot's cutter with its main dimensions on it,
// and the corner action that unlocks a preset tool or returns it to its preset.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "types/settings.hpp"

class QPushButton;

namespace carvolane::app::sidebar {

// Where the parts of the drawing go in a box of W x H px; plain numbers so
// the layout rules can be checked without painting.
struct ToolBitLayout {
  bool valid = false;  // false: only the grid and axis are drawn
  double y0 = 0;       // axis
  double t = 0;        // shank dimension line
  double xs = 0;       // shank back end
  double neck = 0;     // neck length, 0 without a neck
  double u = 0;        // start of the cutting part
  double k = 0;        // px per mm
  double w = 0;        // shank half-width
  double a = 0;        // cutter half-width
  double l = 0;        // cutting length
  double b = 0;        // tip
  bool tipDimension = false;
  bool lengthDimensions = false;  // flute count and length of cut
  QString shankLabel;
  std::optional<QString> shankFraction;
  QString tipLabel;
  QString lengthLabel;
};

// `labelWidth` measures a label in the drawing's font.
ToolBitLayout layoutToolBit(const Tool& tool, double width, double height,
                            const std::function<double(const QString&)>& labelWidth);

class ToolBitPreview : public QWidget {
 public:
  static constexpr int kHeight = 128;
  explicit ToolBitPreview(QWidget* parent = nullptr);

  // The host's rebuild; repaints only when something drawn changed.
  void setTool(const Tool& tool, int flutes, bool locked, std::function<void()> unlock, std::function<void()> lock);
  QPushButton* actionButton() const { return action_; }
  const ToolBitLayout& lastLayout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<Tool> tool_;
  int flutes_ = 2;
  bool dark_ = false;
  bool locked_ = false;
  std::function<void()> unlock_;
  std::function<void()> lock_;
  QPushButton* action_ = nullptr;
  ToolBitLayout layout_;
};

}  // namespace carvolane::app::sidebar
