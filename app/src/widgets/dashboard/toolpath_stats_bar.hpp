#pragma once

// The strip under the preview that states the job's run time, cutting and
// rapid distance, retract hops and, for contour and pocket cuts, the rapid
// travel that route ordering saved. The figures of an opened program are
// counted from its motions, once per program: playback redraws every frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/program.hpp"
#include "types/settings.hpp"

#include <QFrame>

#include "widgets/preview/preview_panel_style.hpp"

class QLabel;

namespace carvolane::app::inputs {
class InfoPopup;
}

namespace carvolane::app {

class DocumentController;
class GenerationController;
class PreviewController;

struct ToolpathStats {
  double estimatedMinutes = 0;
  double cutDistance = 0;    // mm
  double rapidDistance = 0;  // mm
  std::int64_t retractHops = 0;
  std::optional<double> rapidSaved;  // none: the figure is not shown
  // False for a program with no motion to measure: its figures read "—",
  // not zeros that look like a measurement.
  bool measured = true;
  // The job's notes, each a sentence; none for an opened program.
  std::vector<std::string> notes;

  // The figures of the current result; the saved rapid travel only for
  // pocket, inside and outside cuts.
  static ToolpathStats fromGeneration(const GenerationController& generation, std::optional<ProfileType> kind);
  static ToolpathStats fromImportedProgram(const ImportedProgram& program);
  std::string formattedTime() const;
  bool operator==(const ToolpathStats&) const = default;
};

// "1h 5m", "12m 7s" or "42s" from minutes; a value that is not a finite,
// non-negative number reads as zero.
std::string formattedTime(double minutes);

struct StatFigure {
  std::string caption;
  std::string value;
  std::string title;
  std::string description;
  QRgb accent = 0;  // 0: the theme's primary colour
  panels::PanelIcon icon = panels::PanelIcon::clock;
};
// The figures of the bar in order; then the saved rapid figure when there
// is one, and the count of the job's notes, whose bubble reads them, when
// there are any.
std::vector<StatFigure> statFigures(const ToolpathStats& stats);

class ToolpathStatsBar : public QFrame {
  Q_OBJECT

 public:
  // With a preview controller, pointing at a note's sentence in its bubble
  // marks that note's place in the view; without one the bubble only reads.
  ToolpathStatsBar(GenerationController& generation, DocumentController& document, QWidget* parent = nullptr,
                   PreviewController* preview = nullptr);

  const ToolpathStats& stats() const { return stats_; }
  // How often an opened program's motions were counted (once per program).
  int programCounts() const { return programCounts_; }
  // The figures in order, each the trigger of its help bubble.
  std::vector<inputs::InfoPopup*> figureWidgets() const;

 private:
  void refresh();
  ToolpathStats currentStats();

  GenerationController& generation_;
  DocumentController& document_;
  PreviewController* preview_;
  ToolpathStats stats_;
  struct ProgramKey {
    const void* motions = nullptr;
    std::size_t count = 0;
    std::int64_t revision = -1;
    bool operator==(const ProgramKey&) const = default;
  };
  std::optional<ProgramKey> cachedKey_;
  ToolpathStats cachedProgramStats_;
  int programCounts_ = 0;
  struct FigureView {
    inputs::InfoPopup* widget = nullptr;
    QLabel* icon = nullptr;
    QLabel* caption = nullptr;
    QLabel* value = nullptr;
    QWidget* divider = nullptr;
  };
  std::vector<FigureView> figures_;
};

}  // namespace carvolane::app
