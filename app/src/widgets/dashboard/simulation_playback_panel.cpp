/*
 * Builds the playback strip's widgets once, then repaints them from the simulation controller on
 * its changed signal and on theme changes. User input goes the other way: play, slider and speed
 * handlers call the controller, and the new state comes back through refresh. Play and slider use
 * also reports to the first-run guide. Because refresh moves the same slider the user drags, a
 * flag tells the two apart. Resizing only moves the existing widgets between a one-row and a
 * two-row grid.
 */
#include "widgets/dashboard/simulation_playback_panel.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "controllers/activity_controller.hpp"
#include "controllers/simulation_controller.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/preview/preview_panel_style.hpp"

namespace carvolane::app {

std::string speedLabel(double speed) { return text::shortest(speed) + "x"; }

std::string playbackProgressText(double progress) { return text::fixed(100.0 * progress, 1) + "%"; }

namespace {

// The ignored horizontal policy drops the text's width from the layout's reckoning, so a narrow
// panel can squeeze the caption down to 40 pixels instead of being held wide by it.
QLabel* sectionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(40);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  font.setBold(true);
  label->setFont(font);
  panels::setThemedTextColor(label, &panels::PanelPalette::onSurfaceVariant);
  return label;
}

}  // namespace

SimulationPlaybackPanel::SimulationPlaybackPanel(SimulationController& simulation, FirstRunGuideController& guide,
                                                 QWidget* parent)
    : QFrame(parent), simulation_(simulation), guide_(guide) {
  setObjectName(QStringLiteral("simulationPlaybackPanel"));
  panels::setThemedStyleSheet(this, [](const panels::PanelPalette& colors) {
    return QStringLiteral("QFrame#simulationPlaybackPanel{background:%1;border-top:1px solid %2;}")
        .arg(colors.surface.name(), colors.outlineVariant.name());
  });

  play_ = new QToolButton(this);
  play_->setObjectName(QStringLiteral("playPauseButton"));
  play_->setFixedSize(44, 44);
  play_->setIconSize(QSize(22, 22));
  play_->setProperty("firstRunStep", QStringLiteral("playback"));
  connect(play_, &QToolButton::clicked, this, &SimulationPlaybackPanel::onPlayPressed);

  scrubber_ = new QWidget(this);
  auto* scrubberLayout = new QVBoxLayout(scrubber_);
  scrubberLayout->setContentsMargins(0, 0, 0, 0);
  scrubberLayout->setSpacing(2);
  auto* captionRow = new QHBoxLayout;
  captionRow->addWidget(sectionLabel(QStringLiteral("Simulation Playback"), scrubber_), 1);
  progress_ = new QLabel(scrubber_);
  progress_->setObjectName(QStringLiteral("playbackProgress"));
  progress_->setFont(panels::monospaceFont(9, true));
  panels::setThemedTextColor(progress_, &panels::PanelPalette::onSurface);
  captionRow->addWidget(progress_);
  scrubberLayout->addLayout(captionRow);
  slider_ = new QSlider(Qt::Horizontal, scrubber_);
  slider_->setObjectName(QStringLiteral("simulation-playback-slider"));
  slider_->setRange(0, kPlaybackSliderSteps);
  slider_->setProperty("firstRunStep", QStringLiteral("playback"));
  connect(slider_, &QSlider::valueChanged, this, &SimulationPlaybackPanel::onSliderChanged);
  scrubberLayout->addWidget(slider_);

  speedBlock_ = new QWidget(this);
  auto* speedBlockLayout = new QHBoxLayout(speedBlock_);
  speedBlockLayout->setContentsMargins(0, 0, 0, 0);
  speedCaption_ = sectionLabel(QStringLiteral("Playback Speed"), speedBlock_);
  // Undoes the ignored policy from sectionLabel: this caption has no stretch of its own, so it
  // must ask for its text's width beside the buttons.
  speedCaption_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  speedBlockLayout->addWidget(speedCaption_);
  speedRow_ = new QWidget(speedBlock_);
  speedRow_->setObjectName(QStringLiteral("speedSelector"));
  auto* speedLayout = new QHBoxLayout(speedRow_);
  speedLayout->setContentsMargins(0, 0, 0, 0);
  speedLayout->setSpacing(4);
  for (std::size_t i = 0; i < kPlaybackSpeeds.size(); ++i) {
    const double speed = kPlaybackSpeeds[i];
    auto* button = new QPushButton(QString::fromStdString(speedLabel(speed)), speedRow_);
    button->setObjectName(QStringLiteral("speedButton%1").arg(i));
    button->setCheckable(true);
    button->setFixedHeight(30);
    button->setMinimumWidth(44);
    // A click on a checkable button flips its check mark by itself, so pressing the speed already
    // in use would leave it unchecked. The direct refresh puts the mark back from the controller's
    // speed without relying on a changed signal.
    connect(button, &QPushButton::clicked, this, [this, speed] {
      simulation_.setSimSpeed(speed);
      refresh();
    });
    speedLayout->addWidget(button);
    speeds_[i] = button;
  }
  speedBlockLayout->addWidget(speedRow_);
  speedBlockLayout->addStretch(1);

  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(12, 8, 12, 8);
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(6);
  // Places the widgets by the width at construction; resizeEvent corrects the choice once the
  // panel gets its real size.
  arrange(width() >= kPlaybackWideMinWidth);
  connect(&simulation_, &SimulationController::changed, this, &SimulationPlaybackPanel::refresh);
  // The play button and the speed choices are coloured per refresh.
  panels::followTheme(this, [this] { refresh(); });
  refresh();
}

void SimulationPlaybackPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  arrange(event->size().width() >= kPlaybackWideMinWidth);
}

void SimulationPlaybackPanel::arrange(bool wide) {
  // The wide flag starts out true, so without arranged_ a first call with wide set would return
  // here and leave the grid empty.
  if (arranged_ && wide == wide_) return;
  arranged_ = true;
  wide_ = wide;
  // Removal takes only the layout items out. The widgets keep their parent, state and connections,
  // so a drag or a checked speed survives the move; on the first call there is nothing to remove.
  grid_->removeWidget(play_);
  grid_->removeWidget(scrubber_);
  grid_->removeWidget(speedBlock_);
  grid_->addWidget(play_, 0, 0, Qt::AlignVCenter);
  grid_->addWidget(scrubber_, 0, 1);
  if (wide) {
    grid_->addWidget(speedBlock_, 0, 2, Qt::AlignVCenter);
    grid_->setColumnStretch(1, 1);
  } else {
    grid_->addWidget(speedBlock_, 1, 0, 1, 2);
    grid_->setColumnStretch(1, 1);
  }
  speedCaption_->setVisible(!wide);
}

// Runs for each change the controller signals, which can be often during playback, so the icon and
// style sheets go through helpers that skip unchanged values.
void SimulationPlaybackPanel::refresh() {
  const bool hasSession = simulation_.session() != nullptr;
  const bool playing = simulation_.isPlaying();
  const double progress = simulation_.simProgress();
  const double speed = simulation_.simSpeed();
  const panels::PanelPalette colors = panels::panelPalette();

  const QColor fill = playing ? colors.secondaryContainer : colors.primary;
  const QColor glyph = playing ? colors.onSecondaryContainer : colors.onPrimary;
  panels::setIconIfChanged(play_, playing ? panels::PanelIcon::pause : panels::PanelIcon::play, glyph, 22);
  play_->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  panels::setStyleSheetIfChanged(play_, QStringLiteral("QToolButton{background:%1;border:none;border-radius:22px;}"
                                                       "QToolButton:disabled{background:%2;}")
                                            .arg(fill.name(), colors.outlineVariant.name()));
  play_->setEnabled(hasSession);

  progress_->setText(QString::fromStdString(playbackProgressText(progress)));
  // QSlider emits valueChanged from within setValue. The flag has to be up around that call, or
  // the controller's own progress would come back as a seek and count as playback use in the
  // guide.
  applying_ = true;
  // Clamping does not remove a NaN, and rounding one gives no defined integer, so non-finite
  // progress is turned into 0 first. A progress of 0.4256 puts the slider at 42560.
  const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
  slider_->setValue(static_cast<int>(std::lround(clamped * kPlaybackSliderSteps)));
  applying_ = false;
  slider_->setEnabled(hasSession);

  for (std::size_t i = 0; i < kPlaybackSpeeds.size(); ++i) {
    QPushButton* button = speeds_[i];
    // Exact comparison works for a speed taken unchanged from the same table. A speed that is not
    // in the table leaves each button unchecked. setChecked does not emit clicked, so this loop
    // sets no speed.
    const bool selected = speed == kPlaybackSpeeds[i];
    button->setChecked(selected);
    panels::setStyleSheetIfChanged(
        button,
        selected ? QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:6px;font-weight:bold;}")
                       .arg(colors.primary.name(), colors.onPrimary.name())
                 : QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;border-radius:6px;}")
                       .arg(colors.onSurface.name(), colors.outlineVariant.name()));
  }
}

void SimulationPlaybackPanel::onPlayPressed() {
  simulation_.togglePlayback();
  guide_.usedPlayback();
}

void SimulationPlaybackPanel::onSliderChanged(int value) {
  if (applying_) return;
  // The cast keeps the division from being done in integers: 42560 becomes 0.4256, not 0. The task
  // is not awaited; a QCoro coroutine starts at once and runs on after its handle is dropped, so
  // dragging does not wait for a seek.
  QCoro::Task<EngineStatus> seek = simulation_.setSimProgress(static_cast<double>(value) / kPlaybackSliderSteps);
  (void)seek;
  guide_.usedPlayback();
}

}  // namespace carvolane::app
