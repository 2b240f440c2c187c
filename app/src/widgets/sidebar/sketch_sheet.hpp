#pragma once

// The sketch sheet: a drawing surface for freehand strokes (mouse or pen),
// the size of the result and the strength of its simplification, a live
// preview, and "USE SVG", which replaces the current design with the sketch.
// The sidebar's sketch launcher opens it from the bottom of the window with
// openSketchSheet.

#include <functional>
#include <memory>

#include "widgets/sidebar/sketch_sheet_model.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QBoxLayout;
class QGridLayout;

namespace carvolane::app {
class DashboardCoordinator;
}

namespace carvolane::app::sidebar {

class SidebarField;

// Where the finished sketch goes: the coordinator's generated-design entry
// with the source type "sketch".
using SketchDesignSink = std::function<void(SketchDesign design)>;
SketchDesignSink coordinatorSketchSink(std::weak_ptr<DashboardCoordinator> coordinator);

// The canvas: pointer input becomes strokes of the model, drawn over guide
// lines. Its height is three quarters of its width.
class SketchCanvas : public QWidget {
 public:
  explicit SketchCanvas(SketchSheetModel& model, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 3 / 4; }
  QSize sizeHint() const override { return {480, 360}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;

 private:
  SketchSheetModel& model_;
  bool pressed_ = false;
};

// The preview box: the grid, then the themed SVG or the error.
class SketchPreviewBox : public QWidget {
 public:
  explicit SketchPreviewBox(QWidget* parent = nullptr);
  void setPreview(const SketchPreview& preview);
  double aspectRatio() const { return ratio_; }
  const QString& message() const { return message_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {320, heightForWidth(320)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray svg_;
  QString message_;
  double ratio_ = 1;
};

class SketchStudioBottomSheet : public QWidget {
 public:
  static constexpr int kWideWindow = 760;
  static constexpr int kMaxWideWidth = 900;
  static constexpr int kNoticeMs = 4000;

  // `onClose` takes the sheet away (its host); `sink` receives the design.
  SketchStudioBottomSheet(StudioController& studio, SketchDesignSink sink, std::function<void()> onClose,
                          QWidget* parent = nullptr);
  ~SketchStudioBottomSheet() override;

  // The window's width decides between side by side and stacked.
  void setWindowWidth(int width);
  bool isSideBySide() const { return sideBySide_; }
  // Through the close button, "USE SVG" or a dismissal: the last sync.
  void closeSheet();

  // ---- What tests and screenshots look at ----
  SketchSheetModel& model() { return model_; }
  SketchCanvas* canvas() const { return canvas_; }
  SketchPreviewBox* previewBox() const { return preview_; }
  SidebarField* widthField() const { return width_; }
  SidebarField* heightField() const { return height_; }
  QSlider* simplifySlider() const { return slider_; }
  QLabel* simplifyValue() const { return simplifyValue_; }
  QLabel* summary() const { return summary_; }
  QPushButton* useButton() const { return use_; }
  QToolButton* undoButton() const { return undo_; }
  QToolButton* clearButton() const { return clear_; }
  QToolButton* resetButton() const { return reset_; }
  QToolButton* closeButton() const { return close_; }
  QLabel* notice() const { return notice_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void redraw();
  void relayout();
  void useSketch();
  void showNotice(const QString& text);

  SketchSheetModel model_;
  SketchDesignSink sink_;
  std::function<void()> onClose_;
  bool closed_ = false;
  bool sideBySide_ = false;
  SketchPreview last_;

  QBoxLayout* body_ = nullptr;
  QWidget* drawing_ = nullptr;
  QWidget* settings_ = nullptr;
  SketchCanvas* canvas_ = nullptr;
  SketchPreviewBox* preview_ = nullptr;
  SidebarField* width_ = nullptr;
  SidebarField* height_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* simplifyValue_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* use_ = nullptr;
  QToolButton* undo_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* reset_ = nullptr;
  QToolButton* close_ = nullptr;
  QLabel* notice_ = nullptr;
};

// Opens the sheet over `window`'s top-level window, from the bottom, over a
// dimmed backdrop; a press beside the sheet dismisses it. Returns the sheet.
SketchStudioBottomSheet* openSketchSheet(StudioController& studio, SketchDesignSink sink, QWidget* window);

}  // namespace carvolane::app::sidebar
