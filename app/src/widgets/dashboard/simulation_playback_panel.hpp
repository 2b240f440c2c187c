#pragma once

// The strip that plays, pauses and scrubs the material-removal simulation
// and picks its speed. It holds no playback state: every value is read from
// the simulation controller and every press goes straight to it.

#include <array>
#include <string>

#include <QFrame>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;
class QPushButton;

namespace carvolane::app {

class FirstRunGuideController;
class SimulationController;

inline constexpr std::array<double, 4> kPlaybackSpeeds = {1.0, 2.5, 5.0, 10.0};
// Below this width of its own the panel stacks the speeds under the scrubber.
inline constexpr int kPlaybackWideMinWidth = 600;
// The slider's steps over 0..1; fine enough that a pixel of drag never skips one.
inline constexpr int kPlaybackSliderSteps = 100000;

// "1x", "2.5x", "10x".
std::string speedLabel(double speed);
// 100 x progress with one decimal and "%": 0.4256 -> "42.6%".
std::string playbackProgressText(double progress);

class SimulationPlaybackPanel : public QFrame {
  Q_OBJECT

 public:
  SimulationPlaybackPanel(SimulationController& simulation, FirstRunGuideController& guide, QWidget* parent = nullptr);

  bool isWideLayout() const { return wide_; }
  QToolButton* playButton() const { return play_; }
  QSlider* slider() const { return slider_; }
  QLabel* progressLabel() const { return progress_; }
  QLabel* speedCaption() const { return speedCaption_; }
  QPushButton* speedButton(std::size_t index) const { return speeds_[index]; }
  QWidget* speedSelector() const { return speedRow_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void arrange(bool wide);
  void onPlayPressed();
  void onSliderChanged(int value);

  SimulationController& simulation_;
  FirstRunGuideController& guide_;
  QGridLayout* grid_ = nullptr;
  QToolButton* play_ = nullptr;
  QWidget* scrubber_ = nullptr;
  QLabel* progress_ = nullptr;
  QSlider* slider_ = nullptr;
  QWidget* speedBlock_ = nullptr;
  QLabel* speedCaption_ = nullptr;
  QWidget* speedRow_ = nullptr;
  std::array<QPushButton*, kPlaybackSpeeds.size()> speeds_{};
  bool wide_ = true;
  bool arranged_ = false;
  bool applying_ = false;
};

}  // namespace carvolane::app
