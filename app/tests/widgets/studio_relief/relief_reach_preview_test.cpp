// The tool-reach overlay with a fake analysis and a hand-stepped delay: when
// it analyses, which answers it keeps, what the card says and where it sits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "relief_support_widgets.hpp"
#include "widgets/studio/relief_reach_colors.hpp"
#include "widgets/studio/relief_reach_preview.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

namespace carvolane::app {
namespace {

// Steps the tool-reach overlay through its analysis cycle by hand and checks its requests, the
// answers it keeps, its texts and its layout. The fixture gives it a fake analyser, which records
// each request and holds the answer until release, and a fake delay, which waits for fire. A
// request thus passes through setOverlayEnabled or setInputs, then fire, release and settle, and a
// test can stop between those steps to edit, switch off or destroy the overlay. The canvas factory
// notes each reach it is handed in `given`, so tests can see when the highlight appears or goes.
struct ReachArgs {
  std::string definition;
  Tool tool;
};
using Call = testing::PendingCall<ReliefReach, ReachArgs>;

// The lambda from action() captures this, so the fake has to outlive whatever holds the analyser.
// Each call is shared between the list and the pending answer, so a test can still release it
// after the overlay is gone.
struct FakeAnalysis {
  std::vector<std::shared_ptr<Call>> calls;
  ReliefReachAnalyzer action() {
    return [this](const ReliefDefinition& definition, Tool tool) {
      auto call = std::make_shared<Call>();
      // The definition comes in by reference, so its text is copied here for comparison after the
      // call has returned.
      call->args = {definition.text(), std::move(tool)};
      calls.push_back(call);
      return testing::answerWhenReleased<ReliefReach, ReachArgs>(call);
    };
  }
};

// Holds one callback at a time: a second start() replaces the first, so after a burst of edits a
// single fire() runs just the last one. No time passes by itself.
class ManualDelay final : public ReachDelayTimer {
 public:
  void start(int ms, std::function<void()> fire) override {
    pending = std::move(fire);
    lastMs = ms;
    ++starts;
  }
  void cancel() override { pending = nullptr; }
  void fire() {
    // The callback is moved out and the slot cleared before the call, so a callback that calls
    // start() again keeps its new entry. With nothing pending, fire() does nothing.
    auto f = std::move(pending);
    pending = nullptr;
    if (f) f();
  }
  std::function<void()> pending;
  int lastMs = 0;
  int starts = 0;
};

// A 3 by 3 grid at height 0 with its centre, index 1 * 3 + 1 = 4, at h. Each call makes a new
// object, so two grids with the same h have equal contents under different pointers, which the
// equal-grid case below relies on.
std::shared_ptr<const ReliefPreview> grid(double h = -1) {
  auto p = std::make_shared<ReliefPreview>();
  p->columns = 3;
  p->rows = 3;
  p->heights.assign(9, 0.0);
  p->heights[4] = h;
  return p;
}

// Rebuilds the parsed base with another depth and the same machining, so two results with
// different depths differ in that field alone. The value() calls count on each step succeeding.
ReliefDefinition scallop(double depth = 3) {
  auto base = ReliefDefinition::fromText(testing::kScallopDefinition).value();
  return ReliefDefinition::create(base.definition().withField("depth", depth).value(), base.machining()).value();
}

Tool roughing() {
  Tool t;
  t.name = "Ball 6";
  t.toolType = ToolType::ballNose;
  t.diameter = 6;
  t.feedRate = 1200;
  return t;
}

// The tool's name and diameter differ from roughing() on purpose, so a label shows whether it was
// filled from the answer or from the inputs. Stock is left in the centre cell alone.
ReliefReach result(double threshold, double maximum, double spacing) {
  ReliefReach r;
  r.columns = 3;
  r.rows = 3;
  r.stockLeft.assign(9, 0.0);
  r.stockLeft[4] = maximum;
  r.stockLeftThreshold = threshold;
  r.maximumStockLeft = maximum;
  r.sampleSpacing = spacing;
  r.tool = roughing();
  r.tool.name = "Analysed ball";
  r.tool.diameter = 3.175;
  return r;
}

// Starts each test with the overlay shown but switched off, over the one-dip grid, the default
// scallop and the 6 mm ball.
class ReachOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<ManualDelay>();
    // The overlay takes ownership of the delay below, so this raw pointer is the test's way to
    // step it and is good only as long as the overlay lives.
    delay = owned.get();
    ReliefReachInputs in;
    in.preview = grid();
    in.definition = scallop();
    in.tool = roughing();
    overlay = std::make_unique<ReliefReachPreview>(
        [this](QWidget* current, const ReliefReach* reach, QWidget* parent) {
          // The reach is copied, since the pointer is not known to stay good after this call. A
          // null pointer, meaning no highlight, is kept as an empty entry.
          given.push_back(reach ? std::optional<ReliefReach>(*reach) : std::nullopt);
          // Hands back the canvas it is given, and makes one under the given parent only when
          // there is none yet.
          return current ? current : new QWidget(parent);
        },
        in, fake.action(), nullptr, std::move(owned));
    overlay->resize(800, 500);
    overlay->show();
    testing::settle();
  }
  // Starts from the overlay's present inputs, so edits made by successive setInputs calls add up
  // instead of starting afresh from SetUp.
  ReliefReachInputs edited(const std::function<void(ReliefReachInputs&)>& edit) const {
    ReliefReachInputs in = overlay->inputs();
    edit(in);
    return in;
  }
  // Switches on and lets the first analysis answer.
  void analyseOnce(ReliefReach answer) {
    overlay->setOverlayEnabled(true);
    delay->fire();
    // A failed ASSERT leaves this helper but not the test that called it; it guards the back()
    // below against an empty list.
    ASSERT_FALSE(fake.calls.empty());
    fake.calls.back()->release(std::move(answer));
    testing::settle();
  }
  // Asks about visibility relative to the overlay, so the answer does not depend on whether the
  // overlay's own window is on screen.
  bool shows(QWidget* w) const { return w->isVisibleTo(overlay.get()); }

  FakeAnalysis fake;
  ManualDelay* delay = nullptr;
  std::vector<std::optional<ReliefReach>> given;
  // Declared last so that it is destroyed first, while `fake` and `given`, which its callbacks
  // write to, still exist.
  std::unique_ptr<ReliefReachPreview> overlay;
};

TEST_F(ReachOverlay, StartsOffAndAnalysesNothingUntilSwitchedOn) {
  EXPECT_FALSE(overlay->overlayEnabled());
  EXPECT_EQ(delay->starts, 0);
  EXPECT_TRUE(fake.calls.empty());
  // The factory has run once already, with no reach: the plain canvas is there before the overlay
  // is switched on.
  ASSERT_EQ(given.size(), 1u);
  EXPECT_FALSE(given[0]);
  EXPECT_FALSE(shows(overlay->detailsBox()));
  EXPECT_FALSE(shows(overlay->detailsButton()));

  overlay->overlaySwitch()->click();
  EXPECT_TRUE(overlay->overlayEnabled());
  EXPECT_EQ(delay->lastMs, 300);
  // Busy starts with the delay, not with the analysis: progress shows here although the analyser
  // has not been called yet.
  EXPECT_TRUE(overlay->busy());
  EXPECT_TRUE(shows(overlay->progress()));
  EXPECT_TRUE(fake.calls.empty());
  delay->fire();
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0]->args.definition, scallop().text());
  EXPECT_EQ(fake.calls[0]->args.tool, roughing());
}

TEST_F(ReachOverlay, ThreeEditsWithinTheDelayStartOneAnalysisOfTheLastInputs) {
  overlay->setOverlayEnabled(true);
  // Each edit restarts the delay and replaces the pending callback, so of depths 3.5, 4.0 and 4.5
  // only the last is analysed.
  for (double depth : {3.5, 4.0, 4.5}) {
    overlay->setInputs(edited([depth](ReliefReachInputs& in) { in.definition = scallop(depth); }));
    EXPECT_TRUE(fake.calls.empty());
  }
  delay->fire();
  testing::settle();
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0]->args.definition, scallop(4.5).text());
  // The slot was emptied by the first fire, so this one must not lead to a second request.
  delay->fire();
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(ReachOverlay, OnlyTheCuttersShapeAndTheSurfaceScheduleAnAnalysis) {
  struct Case {
    const char* name;
    std::function<void(ReliefReachInputs&)> edit;
    bool schedules;
  };
  // The cases run in turn on one overlay and their edits add up, so each has to be judged against
  // what the earlier ones left. The equal grid must therefore come before the one with other
  // heights, or it would itself be a change.
  const Case cases[] = {
      {"feed rate", [](ReliefReachInputs& in) { in.tool.feedRate = 2400; }, false},
      {"tool name and speeds",
       [](ReliefReachInputs& in) {
         in.tool.name = "Renamed";
         in.tool.spindleSpeed = 18000;
         in.tool.plungeRate = 300;
       },
       false},
      {"an equal grid in another object", [](ReliefReachInputs& in) { in.preview = grid(); }, false},
      {"diameter", [](ReliefReachInputs& in) { in.tool.diameter = 3; }, true},
      {"corner radius", [](ReliefReachInputs& in) { in.tool.cornerRadius = 0.5; }, true},
      {"kind", [](ReliefReachInputs& in) { in.tool.toolType = ToolType::taperedBallNose; }, true},
      {"flute length", [](ReliefReachInputs& in) { in.tool.fluteLength = 20; }, true},
      {"relief depth", [](ReliefReachInputs& in) { in.definition = scallop(4); }, true},
      {"other heights", [](ReliefReachInputs& in) { in.preview = grid(-2); }, true},
  };
  overlay->setOverlayEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The generation number serves as the sign that an analysis was scheduled: it must move for a
    // change of shape or surface and stay put for the rest.
    const auto before = overlay->generation();
    overlay->setInputs(edited(c.edit));
    EXPECT_EQ(overlay->generation() != before, c.schedules);
  }
}

TEST_F(ReachOverlay, AResultShowsItsFiguresAndHighlightsTheCanvas) {
  analyseOnce(result(0.2, 1.2345, 0.5));
  EXPECT_FALSE(overlay->busy());
  EXPECT_FALSE(shows(overlay->progress()));
  ASSERT_TRUE(shows(overlay->resultBox()));
  // Figures are shown with two decimals: the threshold 0.2 reads 0.20 and the maximum 1.2345 reads
  // 1.23.
  EXPECT_EQ(overlay->figuresLabel()->text(), QStringLiteral("Estimated stock left > 0.20 mm\nMaximum: 1.23 mm"));
  EXPECT_EQ(overlay->spacingLabel()->text(),
            QStringLiteral("Sample spacing: 0.50 mm. Conservative geometry estimate; excludes stepover, holder and "
                           "fixture clearance."));
  // The result's tool, not the input's.
  EXPECT_EQ(overlay->toolLabel()->text(), QStringLiteral("Tool Settings: Analysed ball \u00b7 3.175 mm"));
  ASSERT_FALSE(given.empty());
  ASSERT_TRUE(given.back());
  // The canvas gets the unrounded value; rounding belongs to the label.
  EXPECT_EQ(given.back()->maximumStockLeft, 1.2345);

  // A change of the inputs takes the highlight away at once.
  overlay->setInputs(edited([](ReliefReachInputs& in) { in.tool.diameter = 4; }));
  // No fire() or settle() comes between the edit and this check, so the highlight must go within
  // setInputs itself, not when the next answer arrives.
  EXPECT_FALSE(given.back());
  EXPECT_FALSE(overlay->reach());
}

TEST_F(ReachOverlay, SwitchingOffWhileAnalysingIgnoresTheAnswer) {
  overlay->setOverlayEnabled(true);
  delay->fire();
  ASSERT_EQ(fake.calls.size(), 1u);
  // The request is already out and cannot be taken back, so the overlay has to disown its answer
  // when it comes.
  overlay->setOverlayEnabled(false);
  fake.calls[0]->release(result(0.2, 1.0, 0.5));
  testing::settle();
  EXPECT_FALSE(overlay->reach());
  EXPECT_FALSE(overlay->busy());
  EXPECT_FALSE(given.back());
  overlay->setOverlayEnabled(true);
  // Switching on again must not bring up the figures of the answer that was ignored; the box stays
  // hidden until a new analysis has answered.
  EXPECT_FALSE(shows(overlay->resultBox()));
  EXPECT_TRUE(overlay->figuresLabel()->text().isEmpty());
}

TEST_F(ReachOverlay, AnOlderAnswerArrivingLastIsDropped) {
  overlay->setOverlayEnabled(true);
  delay->fire();
  // The first request is still open here, so after the next fire two are under way at once, for
  // diameters 6 and 4.
  overlay->setInputs(edited([](ReliefReachInputs& in) { in.tool.diameter = 4; }));
  delay->fire();
  ASSERT_EQ(fake.calls.size(), 2u);
  fake.calls[1]->release(result(0.1, 0.4, 0.5));
  testing::settle();
  // The answer for the old diameter comes last. Were the latest arrival to win, the maximum would
  // read 2.0 instead of the 0.4 of the newer request.
  fake.calls[0]->release(result(0.3, 2.0, 0.5));
  testing::settle();
  ASSERT_TRUE(overlay->reach());
  EXPECT_EQ(overlay->reach()->maximumStockLeft, 0.4);
}

TEST_F(ReachOverlay, WaitingShowsTheNoticeAndAnalysesOnceItClears) {
  overlay->setOverlayEnabled(true);
  delay->fire();
  // The first request is still open when the inputs become invalid, so this covers both the notice
  // and the fate of that answer.
  overlay->setInputs(edited([](ReliefReachInputs& in) { in.waiting = true; }));
  EXPECT_TRUE(shows(overlay->waitingLabel()));
  EXPECT_EQ(overlay->waitingLabel()->text(), QStringLiteral("Waiting for valid surface settings\u2026"));
  EXPECT_FALSE(shows(overlay->progress()));
  // Nothing may be scheduled while waiting, or a later fire would analyse settings that are not
  // valid.
  EXPECT_FALSE(delay->pending);
  fake.calls[0]->release(result(0.2, 1.0, 0.5));
  testing::settle();
  EXPECT_FALSE(overlay->reach());

  overlay->setInputs(edited([](ReliefReachInputs& in) { in.waiting = false; }));
  EXPECT_FALSE(shows(overlay->waitingLabel()));
  // Clearing the wait goes through the delay like any other change; the second request goes out at
  // the fire below, not here.
  EXPECT_TRUE(delay->pending);
  delay->fire();
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST_F(ReachOverlay, AFailureShowsItsTextAndNoHighlight) {
  overlay->setOverlayEnabled(true);
  delay->fire();
  fake.calls[0]->release(
      engineError("Relief exceeds generation budget. Increase stepover/resolution spacing or "
                  "reduce panel size."));
  testing::settle();
  EXPECT_TRUE(shows(overlay->errorLabel()));
  // Just the opening of the engine's text is compared, which leaves the label free to add to it.
  EXPECT_TRUE(overlay->errorLabel()->text().startsWith(QStringLiteral("Relief exceeds generation budget.")));
  EXPECT_FALSE(shows(overlay->resultBox()));
  EXPECT_FALSE(given.back());
  // The next change tries again.
  overlay->setInputs(edited([](ReliefReachInputs& in) { in.tool.diameter = 4; }));
  EXPECT_FALSE(shows(overlay->errorLabel()));
  EXPECT_TRUE(delay->pending);
}

TEST_F(ReachOverlay, TheDetailsButtonCollapsesWithoutAnalysing) {
  analyseOnce(result(0.2, 1.0, 0.5));
  // Taken before the click and compared after it, to show that folding the card is a matter of
  // display and schedules nothing.
  const auto generation = overlay->generation();
  ASSERT_TRUE(shows(overlay->detailsButton()));
  EXPECT_EQ(overlay->detailsButton()->toolTip(), QStringLiteral("Collapse details"));
  EXPECT_EQ(overlay->detailsButton()->arrowType(), Qt::UpArrow);
  overlay->detailsButton()->click();
  EXPECT_FALSE(shows(overlay->detailsBox()));
  EXPECT_EQ(overlay->detailsButton()->toolTip(), QStringLiteral("Expand details"));
  EXPECT_EQ(overlay->detailsButton()->arrowType(), Qt::DownArrow);
  EXPECT_EQ(overlay->generation(), generation);
  ASSERT_TRUE(given.back());  // collapsing keeps the highlight
}

TEST_F(ReachOverlay, TheToolLineNamesTheFinishingToolWhenThereIsOne) {
  // A real document is used because the finishing tool is part of its relief definition, while the
  // fixture's scallop() yields the Tool Settings line further down.
  DocumentController doc;
  testing::makeFinishingRelief(doc);
  doc.relief().updateReliefFinishing("diameter", 3.175);
  struct Case {
    double taper;
    const char* line;
  };
  for (const Case& c :
       {Case{5, "Finishing: 3.175 mm \u00b7 tapered ball nose"}, Case{0, "Finishing: 3.175 mm \u00b7 ball nose"}}) {
    doc.relief().updateReliefFinishing("taper_angle", c.taper);
    // Two dereferences: the first unwraps the result, the second follows the pointer it holds, so
    // the inputs get a copy of the definition as it is after the update.
    overlay->setInputs(edited([&](ReliefReachInputs& in) { in.definition = **doc.relief().reliefSurface(); }));
    EXPECT_EQ(overlay->toolLine(), QString::fromUtf8(c.line));
  }
  // Without a finishing tool in the definition the line falls back to the tool from the inputs,
  // and the whole number 6 is written 6.0.
  overlay->setInputs(edited([](ReliefReachInputs& in) { in.definition = scallop(); }));
  EXPECT_EQ(overlay->toolLine(), QStringLiteral("Tool Settings: Ball 6 \u00b7 6.0 mm"));
  // A new name shows without a new analysis.
  const auto generation = overlay->generation();
  // The label has to follow the inputs here although no new answer comes, since a name does not
  // affect the cutter's shape.
  overlay->setInputs(edited([](ReliefReachInputs& in) { in.tool.name = "Renamed"; }));
  EXPECT_EQ(overlay->toolLabel()->text(), QStringLiteral("Tool Settings: Renamed \u00b7 6.0 mm"));
  EXPECT_EQ(overlay->generation(), generation);
}

TEST_F(ReachOverlay, TheCardFollowsTheAreasWidth) {
  struct Case {
    int area, width, right;
  };
  // Below 520 the card takes the area less 20 on each side, so 519 gives 479; from 520 on it is
  // 290 wide and 74 from the right. An area of 30 would give -10, which is held at 0.
  for (const Case& c : {Case{500, 460, 20}, Case{1000, 290, 74}, Case{519, 479, 20}, Case{520, 290, 74},
                        Case{300, 260, 20}, Case{30, 0, 20}, Case{560, 290, 74}, Case{380, 340, 20}}) {
    SCOPED_TRACE(c.area);
    const QRect r = reliefReachCardGeometry(QSize(c.area, 400), 120);
    EXPECT_EQ(r.width(), c.width);
    // QRect::right() is left + width - 1, the last column inside, so one more is taken off to get
    // the true margin.
    EXPECT_EQ(c.area - r.right() - 1, c.right);
    EXPECT_EQ(r.top(), 74);
  }
  overlay->resize(500, 400);
  testing::settle();
  EXPECT_EQ(overlay->card()->width(), 460);
  EXPECT_EQ(overlay->card()->geometry().right(), 500 - 20 - 1);
  overlay->resize(1000, 600);
  testing::settle();
  EXPECT_EQ(overlay->card()->width(), 290);
  EXPECT_EQ(overlay->card()->geometry().right(), 1000 - 74 - 1);
  // The canvas fills the whole area and the card lies over it, so the card's width takes nothing
  // from the canvas.
  EXPECT_EQ(overlay->canvas()->geometry(), overlay->rect());
}

TEST_F(ReachOverlay, AnAnswerAfterTheOverlayIsGoneIsIgnored) {
  overlay->setOverlayEnabled(true);
  delay->fire();
  ASSERT_EQ(fake.calls.size(), 1u);
  // Destroys the overlay with its request still open. `delay` dangles from here on, as the overlay
  // owned it, and must not be used again in this test.
  overlay.reset();
  fake.calls[0]->release(result(0.2, 1.0, 0.5));
  testing::settle();
  // There is nothing left to inspect, so the test passes by getting here without a crash.
  SUCCEED();
}

// A stand-in for the dashboard's 3D canvas: the preview grid shaded by depth,
// tinted amber to red where the reach grid says stock is left.
class PaintedRelief final : public QWidget {
 public:
  PaintedRelief(std::shared_ptr<const ReliefPreview> preview, QWidget* parent)
      : QWidget(parent), preview_(std::move(preview)) {}
  void setReach(const ReliefReach* reach) {
    // Copies the reach, so the widget can repaint later without relying on the caller's pointer.
    reach_ = reach ? std::optional<ReliefReach>(*reach) : std::nullopt;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x2b, 0x2f, 0x36));
    const int C = static_cast<int>(preview_->columns), R = static_cast<int>(preview_->rows);
    // The largest square cell that leaves 40 pixels free on each side; the origin below centres
    // the grid in what remains.
    const double cell = std::min((width() - 80.0) / C, (height() - 80.0) / R);
    const QPointF origin((width() - cell * C) / 2, (height() - cell * R) / 2);
    const ReliefReachColors& c = reliefReachColors(false);
    for (int r = 0; r < R; ++r) {
      for (int k = 0; k < C; ++k) {
        // Heights and stock are both read row by row with this one index, so the reach grid must
        // have the same columns and rows as the preview.
        const std::size_t n = static_cast<std::size_t>(r) * C + k;
        // Depth darkens the cell: height 0 gives brightness 1.0, and -3 gives 0.55.
        const double b = 0.55 + 0.45 * (1 + preview_->heights[n] / 3.0);
        QColor colour = QColor::fromRgbF(0.94 * b, 0.89 * b, 0.83 * b);
        if (reach_ && reach_->stockLeft[n] > reach_->stockLeftThreshold) {
          // Runs from amber at the threshold to red at 1 mm above it: with a threshold of 0.2,
          // stock of 0.7 gives 0.5, halfway. The clamp keeps deeper stock at full red.
          const double t = std::clamp(reach_->stockLeft[n] - reach_->stockLeftThreshold, 0.0, 1.0);
          const QColor tint = QColor::fromRgbF(c.amber.redF() + (c.red.redF() - c.amber.redF()) * t,
                                               c.amber.greenF() + (c.red.greenF() - c.amber.greenF()) * t,
                                               c.amber.blueF() + (c.red.blueF() - c.amber.blueF()) * t);
          // A fifth of the shaded colour is kept, so the form of the relief still shows through
          // the tint.
          colour =
              QColor::fromRgbF(colour.redF() * 0.2 + tint.redF() * 0.8, colour.greenF() * 0.2 + tint.greenF() * 0.8,
                               colour.blueF() * 0.2 + tint.blueF() * 0.8);
        }
        // Cells are drawn half a pixel too large so that fractional edges leave no gaps between
        // them.
        p.fillRect(QRectF(origin.x() + k * cell, origin.y() + r * cell, cell + 0.5, cell + 0.5), colour);
      }
    }
  }

 private:
  std::shared_ptr<const ReliefPreview> preview_;
  std::optional<ReliefReach> reach_;
};

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1e, 0x20, 0x24));
  p.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Base, QColor(0x2a, 0x2d, 0x33));
  p.setColor(QPalette::Text, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Button, QColor(0x2f, 0x33, 0x3a));
  p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe8, 0xec));
  return p;
}

TEST(ReachOverlayScreens, Screenshots) {
  // Waves across the panel with narrow valleys a 6 mm ball cannot reach.
  auto preview = std::make_shared<ReliefPreview>();
  preview->columns = 96;
  preview->rows = 64;
  ReliefReach reach;
  reach.columns = 96;
  reach.rows = 64;
  for (std::uint32_t r = 0; r < 64; ++r) {
    for (std::uint32_t k = 0; k < 96; ++k) {
      // Heights run between -3 and 0, the range the canvas shades.
      const double h = -1.5 - 1.5 * std::sin(k * 0.35) * std::cos(r * 0.22);
      preview->heights.push_back(h);
      // Stock is left where the surface is deeper than 2.2: a height of -2.5 gives 0.27, above the
      // 0.2 threshold and so tinted, while -2.4 gives 0.18 and stays plain.
      reach.stockLeft.push_back(std::max(0.0, -h - 2.2) * 0.9);
    }
  }
  reach.stockLeftThreshold = 0.2;
  // Set by hand for the label, not worked out from the grid, whose values go no higher than 0.72.
  reach.maximumStockLeft = 1.2345;
  reach.sampleSpacing = 0.5;
  reach.tool = roughing();

  FakeAnalysis fake;
  auto owned = std::make_unique<ManualDelay>();
  ManualDelay* delay = owned.get();
  ReliefReachInputs in;
  in.preview = preview;
  in.definition = scallop();
  in.tool = roughing();
  ReliefReachPreview overlay(
      [preview](QWidget* current, const ReliefReach* shown, QWidget* parent) {
        // The cast holds because this factory makes every canvas the overlay can hand back, and
        // makes them all PaintedRelief.
        auto* canvas = current ? static_cast<PaintedRelief*>(current) : new PaintedRelief(preview, parent);
        canvas->setReach(shown);
        return canvas;
      },
      in, fake.action(), nullptr, std::move(owned));
  overlay.resize(1000, 640);
  overlay.show();
  testing::settle();
  testing::saveScreenshot(overlay, QStringLiteral("relief_reach_off"));
  overlay.setOverlayEnabled(true);
  // The delay has not been fired yet, so the busy state is caught with no request made.
  testing::settle();
  testing::saveScreenshot(overlay, QStringLiteral("relief_reach_busy"));
  delay->fire();
  fake.calls.back()->release(reach);
  testing::settle(60);
  ASSERT_TRUE(overlay.reach());
  testing::saveScreenshot(overlay, QStringLiteral("relief_reach_result"));
  overlay.resize(500, 480);
  testing::settle(60);
  testing::saveScreenshot(overlay, QStringLiteral("relief_reach_narrow"));

  // The theme follows the application's palette while the overlay is open.
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(darkPalette());
  overlay.resize(1000, 640);
  testing::settle(60);
  // An EXPECT rather than an ASSERT, so a failure here still reaches the line that restores the
  // palette.
  EXPECT_TRUE(overlay.figuresLabel()->styleSheet().contains(reliefReachColors(true).text.name()));
  testing::saveScreenshot(overlay, QStringLiteral("relief_reach_result_dark"));
  QApplication::setPalette(saved);
  testing::settle();
  EXPECT_TRUE(overlay.figuresLabel()->styleSheet().contains(reliefReachColors(false).text.name()));
}

}  // namespace
}  // namespace carvolane::app
