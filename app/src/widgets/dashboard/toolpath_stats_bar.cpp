/*
 * Turns either a generated job or an opened program into one ToolpathStats, formats that as a list
 * of figures, and shows the list in a row of widgets built once. A change in the generation or
 * document controller, or in the theme, runs refresh, which picks the source, with an opened
 * program taking precedence. The figures' order ties the parts together: list position selects the
 * widget, and a note's position is both its line in the bubble and the index handed to the
 * preview.
 */
#include "widgets/dashboard/toolpath_stats_bar.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "domain/models/generation_result.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/inputs/info_popup.hpp"
#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

ToolpathStats ToolpathStats::fromGeneration(const GenerationController& generation, std::optional<ProfileType> kind) {
  ToolpathStats stats;
  stats.estimatedMinutes = generation.estTimeMins();
  stats.cutDistance = generation.totalCutLength();
  stats.rapidDistance = generation.totalRapidLength();
  stats.retractHops = generation.rapidHops();
  // An empty kind equals none of these values, so the saving then stays unset and statFigures
  // leaves its figure out.
  if (kind == ProfileType::pocket || kind == ProfileType::inside || kind == ProfileType::outside) {
    stats.rapidSaved = generation.rapidDistanceSaved();
  }
  if (generation.result()) {
    // Result order must be kept: the bar later passes a line's number to the preview as the note's
    // index.
    for (const JobNote& note : generation.result()->notes) stats.notes.push_back(note.message);
  }
  return stats;
}

ToolpathStats ToolpathStats::fromImportedProgram(const ImportedProgram& program) {
  // The same figures as a generated job's, so a program opened again reads
  // as it did when it was generated.
  const ToolpathMetrics metrics = ToolpathMetrics::fromProgram(program);
  ToolpathStats stats;
  stats.estimatedMinutes = metrics.estTimeMins;
  stats.cutDistance = metrics.totalCutLength;
  stats.rapidDistance = metrics.totalRapidLength;
  stats.retractHops = metrics.rapidHops;
  // One rapid or feed motion is enough to count as measured. A program with only other kinds of
  // motion would otherwise show totals that look like real zeros.
  stats.measured = std::any_of(program.motions.begin(), program.motions.end(), [](const ProgramMotion& m) {
    return m.kind == ProgramMotionKind::rapid || m.kind == ProgramMotionKind::feed;
  });
  return stats;
}

std::string ToolpathStats::formattedTime() const { return app::formattedTime(estimatedMinutes); }

std::string formattedTime(double minutes) {
  // Bounded so that the millisecond count always fits; a century is far
  // beyond any job.
  constexpr double kMaxMs = 100.0 * 365 * 24 * 3600 * 1000;
  const double scaled = minutes * 60000.0;
  // NaN, infinity, zero and negative times become 0 and read "0s". The bound is applied before
  // rounding, because llround has no defined result for a value beyond its integer type.
  const std::int64_t t = std::isfinite(scaled) && scaled > 0 ? std::llround(std::min(scaled, kMaxMs)) : 0;
  const std::int64_t hours = t / 3600000;
  const std::int64_t wholeMinutes = t / 60000;
  const std::int64_t seconds = t / 1000;
  // Units are cut off, not rounded: 65.5 minutes is 3930000 ms, giving 1 hour and 65 whole
  // minutes, so "1h 5m" with the half minute dropped. Below an hour, 12.12 minutes is 727 seconds
  // and reads "12m 7s".
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(wholeMinutes - 60 * hours) + "m";
  if (wholeMinutes < 1) return std::to_string(seconds) + "s";
  return std::to_string(wholeMinutes) + "m " + std::to_string(seconds - 60 * wholeMinutes) + "s";
}

// Yields four to six entries. The bar has six places for them, so a further figure here needs
// another place in its constructor to be seen.
std::vector<StatFigure> statFigures(const ToolpathStats& stats) {
  using panels::PanelIcon;
  std::vector<StatFigure> figures = {
      {"EST. TIME", stats.formattedTime(), "Estimated Cut Time",
       "From work origin, using programmed feeds, spindle dwell and 2500 mm/min rapid speed. Excludes "
       "acceleration and controller delays.",
       0, PanelIcon::clock},
      {"CUT DISTANCE", text::fixed(stats.cutDistance, 0) + " mm", "Cut Distance",
       "Total 3D toolpath distance while engaged in stock below Z0, including plunges, ramps, and cutting "
       "passes. Excludes air travel and vertical retracts.",
       panels::kCutAccent, PanelIcon::scissors},
      {"RAPID DISTANCE", text::fixed(stats.rapidDistance, 0) + " mm", "Rapid Distance",
       "Total XY rapid positioning travel at safe Z from the work origin and between cutting paths.",
       panels::kRapidAccent, PanelIcon::flightTakeoff},
      {"RETRACT HOPS", std::to_string(stats.retractHops), "Retract Hops",
       "Number of safe-Z rapid repositioning moves between separate cutting paths.", panels::kHopAccent,
       PanelIcon::unfold},
  };
  // Has to come before the optional figures are appended, so that the dash replaces just the four
  // measured values and not a saving or a note count.
  if (!stats.measured) {
    for (StatFigure& figure : figures) figure.value = "\u2014";
  }
  if (stats.rapidSaved) {
    figures.push_back({"RAPID SAVED", text::fixed(*stats.rapidSaved, 1) + " mm", "Rapid Distance Saved",
                       "Rapid travel saved by whole-route refinement compared with the initial constrained route. "
                       "Time assumes 2500 mm/min rapid speed and excludes acceleration.",
                       0, PanelIcon::route});
  }
  if (!stats.notes.empty()) {
    std::string all;
    for (const std::string& note : stats.notes) all += (all.empty() ? "" : "\n") + note;
    figures.push_back({"NOTES", std::to_string(stats.notes.size()), "Job Notes", all, 0, PanelIcon::analytics});
  }
  return figures;
}

ToolpathStatsBar::ToolpathStatsBar(GenerationController& generation, DocumentController& document, QWidget* parent,
                                   PreviewController* preview)
    : QFrame(parent), generation_(generation), document_(document), preview_(preview) {
  setObjectName(QStringLiteral("toolpathStatsBar"));
  panels::setThemedStyleSheet(this, [](const panels::PanelPalette& colors) {
    QColor fill = colors.surfaceContainerLow;
    // The transparency survives only because the colour is written below with its alpha part; the
    // plain colour name would drop it.
    fill.setAlphaF(0.8);
    return QStringLiteral(
               "QFrame#toolpathStatsBar{background:%1;border-top:1px solid %2;}"
               "QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;border:none;}")
        .arg(fill.name(QColor::HexArgb), colors.outlineVariant.name());
  });
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // Lets the row grow to the bar's width, while a bar narrower than the row's minimum scrolls
  // sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* row = new QWidget(scroll);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(14);
  // Six places cover the four fixed figures, the saving and the notes. They are built once and
  // refresh shows or hides them, so popups are not destroyed while in use. The divider belongs to
  // the figure on its right and hides along with it, leaving no stray line at the end.
  for (int i = 0; i < 6; ++i) {
    FigureView view;
    if (i > 0) {
      auto* divider = new QFrame(row);
      divider->setFixedSize(1, 24);
      panels::setThemedStyleSheet(divider, [](const panels::PanelPalette& colors) {
        return QStringLiteral("background:%1;").arg(colors.outlineVariant.name());
      });
      layout->addWidget(divider);
      view.divider = divider;
    }
    // The whole figure opens its bubble: on hover, or on a click where there is no hover.
    view.widget = new inputs::InfoPopup(QString(), inputs::InfoPopupTriggerMode::hoverOrClick, row);
    view.widget->setObjectName(QStringLiteral("statFigure%1").arg(i));
    view.widget->setPopupAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* content = new QWidget(view.widget);
    auto* figure = new QHBoxLayout(content);
    figure->setContentsMargins(0, 0, 0, 0);
    figure->setSpacing(6);
    view.icon = new QLabel(content);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    view.caption = new QLabel(content);
    QFont small = view.caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    small.setBold(true);
    view.caption->setFont(small);
    panels::setThemedTextColor(view.caption, &panels::PanelPalette::onSurfaceVariant);
    view.value = new QLabel(content);
    view.value->setFont(panels::monospaceFont(10, true));
    panels::setThemedTextColor(view.value, &panels::PanelPalette::onSurface);
    texts->addWidget(view.caption);
    texts->addWidget(view.value);
    figure->addWidget(view.icon);
    figure->addLayout(texts);
    view.widget->setChild(content);
    layout->addWidget(view.widget);
    figures_.push_back(view);
  }
  layout->addStretch(1);
  scroll->setWidget(row);
  outer->addWidget(scroll);
  // Taken once the row holds its figures, since an empty row would report little more than its
  // margins. The spare pixels are added to the row's height.
  setFixedHeight(row->sizeHint().height() + 4);
  connect(&generation_, &GenerationController::changed, this, &ToolpathStatsBar::refresh);
  connect(&document_, &DocumentController::changed, this, &ToolpathStatsBar::refresh);
  // The icons take the primary colour where a figure has no accent of its own.
  panels::followTheme(this, [this] { refresh(); });
  refresh();
}

// Returns the widget of each place, including those that are hidden at the moment, so the position
// matches the list from statFigures only up to that list's length.
std::vector<inputs::InfoPopup*> ToolpathStatsBar::figureWidgets() const {
  std::vector<inputs::InfoPopup*> out;
  for (const FigureView& view : figures_) out.push_back(view.widget);
  return out;
}

ToolpathStats ToolpathStatsBar::currentStats() {
  if (document_.importedProgram()) {
    const ImportedProgram& program = *document_.importedProgram();
    // The address and count alone could match by chance when a new program's motions land in freed
    // memory of the same size; the document revision tells such programs apart. An unset cached
    // key differs from any key, so the first program is counted.
    const ProgramKey key{program.motions.data(), program.motions.size(), document_.documentRevision()};
    if (cachedKey_ != key) {
      cachedProgramStats_ = ToolpathStats::fromImportedProgram(program);
      cachedKey_ = key;
      ++programCounts_;
    }
    return cachedProgramStats_;
  }
  // Forgets the key when no program is open, so the next one opened is counted afresh even if its
  // key would match.
  cachedKey_.reset();
  return ToolpathStats::fromGeneration(generation_, document_.settings().profileType);
}

void ToolpathStatsBar::refresh() {
  // The old notes must be saved before stats_ is overwritten, as the comparison at the end needs
  // them. Moving avoids a copy, and the emptied list is replaced on the next line.
  const std::vector<std::string> notesBefore = std::move(stats_.notes);
  stats_ = currentStats();
  const std::vector<StatFigure> figures = statFigures(stats_);
  const panels::PanelPalette colors = panels::panelPalette();
  // Goes over the places, not the figures, so that those past the end of the list are hidden. With
  // four figures, places 4 and 5 disappear.
  for (std::size_t i = 0; i < figures_.size(); ++i) {
    FigureView& view = figures_[i];
    const bool shown = i < figures.size();
    view.widget->setVisible(shown);
    if (view.divider) view.divider->setVisible(shown);
    if (!shown) continue;
    const StatFigure& figure = figures[i];
    const QColor accent = figure.accent ? QColor::fromRgba(figure.accent) : colors.primary;
    view.icon->setPixmap(panels::panelIcon(figure.icon, accent, 18).pixmap(18, 18));
    view.caption->setText(QString::fromStdString(figure.caption));
    view.value->setText(QString::fromStdString(figure.value));
    view.widget->setTitle(QString::fromStdString(figure.title));
    view.widget->setMessage(QString::fromStdString(figure.description));
    // The notes' bubble holds one sentence a line, in the notes' order.
    if (figure.caption == "NOTES" && preview_) {
      PreviewController* preview = preview_;
      // A line number of 0 or more becomes the note's index, and a negative one clears the
      // highlight.
      view.widget->setOnLinePointed([preview](int line) {
        preview->setHighlightedNote(line >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(line))
                                              : std::nullopt);
      });
    } else {
      // Places change their figure: notes sit in place 4 without a saving and in place 5 with one.
      // Clearing the handler keeps a place that now shows the saving from highlighting notes.
      view.widget->setOnLinePointed(nullptr);
    }
  }
  // Other notes (a new result, or none): nothing stays pointed at.
  if (preview_ && stats_.notes != notesBefore) preview_->setHighlightedNote(std::nullopt);
}

}  // namespace carvolane::app
