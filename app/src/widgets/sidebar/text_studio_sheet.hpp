#pragma once

// The text sheet: single-line stroke text or closed outline text, edited
// with a live preview and handed to the document with "USE TEXT". The
// sidebar opens it over the window with openTextStudioSheet; the logic is in
// TextStudioModel, this widget only shows it.

#include <functional>
#include <optional>
#include <string>

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/sidebar/text_studio_model.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QBoxLayout;
class QVBoxLayout;
class QScrollArea;

namespace carvolane::app {

namespace sidebar {
class SidebarField;
class SidebarDropdownField;
class SidebarSwitchRow;
}  // namespace sidebar

// The sheet's own colours, light and dark.
struct TextSheetColors {
  QColor noticeBackground;  // transient failures: white text on light red
  QColor noticeText;
  QColor gridLine;  // the preview's grid: the outline colour, half opaque
  QColor sheet;
  QColor handle;
};
const TextSheetColors& textSheetColors(bool dark);

struct TextStudioSheetServices {
  // Where the sheet's text state is kept between openings.
  std::reference_wrapper<StudioController> studio;
  // The document's generated-design entry (file name, SVG, source hint, type).
  std::function<QCoro::Task<DesignImportResult>(std::string, std::string, json::Json, std::string)> useDesign;
  // A font file path, or none when cancelled; the default is a file dialog.
  std::function<QCoro::Task<std::optional<std::string>>(QWidget* view)> chooseFontFile;
  TextStudioModel::DefaultFontLoader fontLoader;
  OutlineTextGenerator::Engine engine;
};

// The services over the dashboard's coordinator; the sheet holds it weakly,
// so a design used after the dashboard is gone is dropped as superseded.
TextStudioSheetServices textStudioSheetServices(DashboardCoordinator& coordinator, StudioController& studio);

class TextStudioBottomSheet : public QWidget {
  Q_OBJECT

 public:
  explicit TextStudioBottomSheet(TextStudioSheetServices services, QWidget* parent = nullptr);
  ~TextStudioBottomSheet() override;

  TextStudioModel& model() { return *model_; }
  bool isTwoColumn() const { return twoColumn_; }
  QWidget* previewArea() const { return previewArea_; }
  QLabel* previewMessage() const { return previewMessage_; }
  QLabel* sizeLabel() const { return sizeLabel_; }
  QLabel* fittedLabel() const { return fittedLabel_; }
  QLabel* readinessLabel() const { return readiness_; }
  QLabel* notice() const { return notice_; }
  QLabel* fontNameLabel() const { return fontName_; }
  QWidget* fontDropdown() const;

  // The button actions, as the buttons call them.
  QCoro::Task<> chooseFont();
  QCoro::Task<> useText();
  void close();

  // Width of the window the sheet lays itself out for.
  void setAvailableWidth(int width);

 Q_SIGNALS:
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void refresh();
  void arrange();
  void showNotice(const QString& text);

  TextStudioSheetServices services_;
  TextStudioModel* model_ = nullptr;
  bool twoColumn_ = false;
  bool closed_ = false;
  int availableWidth_ = 0;

  QLabel* description_ = nullptr;
  QBoxLayout* body_ = nullptr;
  QWidget* settings_ = nullptr;
  QWidget* previewColumn_ = nullptr;
  QWidget* alignmentRow_ = nullptr;
  QWidget* useSection_ = nullptr;
  QPlainTextEdit* textEdit_ = nullptr;
  QLabel* counter_ = nullptr;
  QToolButton* strokeMode_ = nullptr;
  QToolButton* outlineMode_ = nullptr;
  sidebar::SidebarDropdownField* fontField_ = nullptr;
  QWidget* outlineFontBox_ = nullptr;
  QLabel* fontName_ = nullptr;
  QPushButton* chooseFont_ = nullptr;
  sidebar::SidebarField* height_ = nullptr;
  sidebar::SidebarField* tracking_ = nullptr;
  sidebar::SidebarField* lineSpacing_ = nullptr;
  sidebar::SidebarSwitchRow* fit_ = nullptr;
  sidebar::SidebarField* maxWidth_ = nullptr;
  QToolButton* previewInfo_ = nullptr;
  QWidget* previewArea_ = nullptr;
  QLabel* previewMessage_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QLabel* fittedLabel_ = nullptr;
  QToolButton* align_[3] = {nullptr, nullptr, nullptr};
  QLabel* readinessIcon_ = nullptr;
  QLabel* readiness_ = nullptr;
  QLabel* notes_ = nullptr;
  QPushButton* use_ = nullptr;
  QLabel* notice_ = nullptr;
};

// Shows the sheet over `anchor`'s window, rising from the bottom over a
// dimmed page; a press beside it, its close button or "USE TEXT" closes it.
// Returns the sheet (owned by its overlay).
TextStudioBottomSheet* openTextStudioSheet(QWidget* anchor, TextStudioSheetServices services);

}  // namespace carvolane::app
