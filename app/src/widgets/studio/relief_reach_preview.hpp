#pragma once

// The tool-reach overlay of a relief's 3D view: a canvas made by the host's
// builder, and over it a small floating card with the overlay switch, the
// cutter in question, progress and the analysis figures or its error.
//
// The analysis runs 300 ms after the inputs last changed, on its own worker;
// each scheduling advances a generation counter and only the answer of the
// latest one is kept, so a slow answer to superseded inputs never shows. The
// canvas is given the reach grid only while the overlay is on and the inputs
// are settled, so the highlight goes the moment they change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "domain/studio/relief/relief_models.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class QAbstractButton;

namespace carvolane::app {

// The analysis; the dashboard passes ReliefService::analyzeReach, tests a fake.
using ReliefReachAnalyzer =
    std::function<QCoro::Task<EngineResult<ReliefReach>>(ReliefDefinition definition, Tool tool)>;
class EngineCamBackend;

// ReliefService::analyzeReach on `engine`'s workers.
ReliefReachAnalyzer defaultReliefReachAnalyzer(std::shared_ptr<const EngineCamBackend> engine);

// Makes or updates the canvas under the card. `current` is what the previous
// call returned (null the first time): return it, updated for `reach`, or a
// new widget, which replaces it. `reach` is null when nothing is highlighted.
// A builder may return null when the host draws the highlight itself beneath
// the control; the control then lets presses beside its card through.
using ReachCanvasBuilder = std::function<QWidget*(QWidget* current, const ReliefReach* reach, QWidget* parent)>;

struct ReliefReachInputs {
  // The relief's preview height grid; compared by content when the object
  // changes.
  std::shared_ptr<const ReliefPreview> preview;
  std::optional<ReliefDefinition> definition;
  // The tool of the current settings (the roughing tool).
  Tool tool;
  // The surface is being rebuilt or finishing fields are half-typed.
  bool waiting = false;
};

// What makes an analysis stale: the definition, the waiting flag and the
// cutter's shape. A tool's name, feeds and speeds are not part of it. The
// height-map image is compared by its shared holder rather than copied in.
struct ReliefReachSignature {
  std::string text;
  std::optional<SharedText> image;
  bool operator==(const ReliefReachSignature&) const = default;
};
ReliefReachSignature reliefReachSignature(const ReliefReachInputs& inputs);

// The card's place over an area: 74 px from the top; below 520 px of width
// 20 px from the right and the width less 40, else 74 px from the right and
// the width less 94, at most 290; never negative.
QRect reliefReachCardGeometry(QSize area, int cardHeight);

// The one-shot delay before an analysis; tests step it by hand.
class ReachDelayTimer {
 public:
  virtual ~ReachDelayTimer() = default;
  // Replaces any pending start.
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void cancel() = 0;
};
std::unique_ptr<ReachDelayTimer> makeQtReachDelayTimer();

inline constexpr int kReliefReachDelayMs = 300;

class ReliefReachPreview : public QWidget {
  Q_OBJECT

 public:
  ReliefReachPreview(ReachCanvasBuilder builder, ReliefReachInputs inputs, ReliefReachAnalyzer analyze,
                     QWidget* parent = nullptr, std::unique_ptr<ReachDelayTimer> timer = nullptr);
  ~ReliefReachPreview() override;

  // New inputs: a changed signature, or the same one over a different
  // preview grid, schedules a new analysis.
  void setInputs(ReliefReachInputs inputs);
  const ReliefReachInputs& inputs() const { return inputs_; }

  // ---- Actions ----
  void setOverlayEnabled(bool enabled);
  void toggleCollapsed();

  // ---- State ----
  bool overlayEnabled() const { return enabled_; }
  bool busy() const { return busy_; }
  bool collapsed() const { return collapsed_; }
  std::int64_t generation() const { return generation_; }
  const std::optional<ReliefReach>& reach() const { return reach_; }
  const std::optional<QString>& error() const { return error_; }
  // The grid the canvas was last given, or null.
  const ReliefReach* shownReach() const;
  QString toolLine() const;
  QString figuresText() const;
  QString spacingText() const;

  // ---- Parts, for tests, screenshots and the host ----
  QWidget* canvas() const { return canvas_; }
  QWidget* card() const { return card_; }
  QAbstractButton* overlaySwitch() const { return switch_; }
  QToolButton* detailsButton() const { return details_; }
  QWidget* detailsBox() const { return detailsBox_; }
  QLabel* toolLabel() const { return toolLabel_; }
  QLabel* waitingLabel() const { return waitingLabel_; }
  QProgressBar* progress() const { return progress_; }
  QLabel* errorLabel() const { return errorLabel_; }
  QWidget* resultBox() const { return result_; }
  QLabel* figuresLabel() const { return figures_; }
  QLabel* spacingLabel() const { return spacing_; }

 signals:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void build();
  void schedule();
  void run(std::int64_t number, ReliefDefinition definition, Tool tool);
  void onAnswer(std::int64_t number, const EngineResult<ReliefReach>& answer);
  void refresh();
  void updateCanvas();
  void place();
  // Colours of the current theme; again when the application's palette changes.
  void restyle();
  bool isDark() const;

  ReachCanvasBuilder builder_;
  ReliefReachInputs inputs_;
  ReliefReachSignature signature_;
  ReliefReachAnalyzer analyze_;
  std::unique_ptr<ReachDelayTimer> timer_;

  bool enabled_ = false;
  bool busy_ = false;
  bool collapsed_ = false;
  std::int64_t generation_ = 0;
  std::optional<ReliefReach> reach_;
  std::optional<QString> error_;
  // The generation whose grid the canvas shows; -1 for none.
  std::int64_t canvasGeneration_ = -2;

  QWidget* canvas_ = nullptr;
  QWidget* card_ = nullptr;
  QAbstractButton* switch_ = nullptr;
  QToolButton* details_ = nullptr;
  QWidget* detailsBox_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* toolLabel_ = nullptr;
  QLabel* waitingLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QWidget* result_ = nullptr;
  QLabel* legendText_ = nullptr;
  QLabel* figures_ = nullptr;
  QLabel* spacing_ = nullptr;
};

}  // namespace carvolane::app
