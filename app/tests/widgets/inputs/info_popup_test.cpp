/*
 * Checks an info popup and a sideways scrolling row. The info_popup_layout functions are tested
 * first on plain numbers: which side of the trigger the bubble takes, where its corner and arrow
 * go, how tall it is and which paragraph lies under a point. The PopupWidget tests drive a real
 * InfoPopup: it is placed and its window shown, as build() does, then enter(), leave() and tap()
 * send events straight to the widgets and the tests read the bubble back. ScrollRow nests a
 * HorizontalScrollView in a vertically scrolling page to see which of the two a wheel event moves.
 */
#include "widgets/inputs/info_popup.hpp"
#include "widgets/inputs/horizontal_scroll_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace carvolane::app::inputs {
namespace {

namespace L = info_popup_layout;

// ---- Placement ----

struct SideCase {
  const char* name;
  double triggerTop;
  bool preferBelow;
  double overlayHeight;
  // The expected side. The preference counts only when both sides fit or neither does; otherwise
  // the side that fits wins.
  bool below;
};

class PopupSide : public testing::TestWithParam<SideCase> {};

// A 20 px trigger and a 100 px bubble with a 6 px gap: below needs
// top + 20 + 6 + 100 <= H - 12; above needs top - 6 - 100 >= 12.
TEST_P(PopupSide, ResolveIsBelow) {
  const SideCase& c = GetParam();
  EXPECT_EQ(L::resolveIsBelow(QRectF(200, c.triggerTop, 20, 20), c.preferBelow, 6, QSizeF(800, c.overlayHeight), 100),
            c.below);
}

// exactFitBelow: 300 + 20 + 6 + 100 = 426 = 438 - 12, so one pixel less sends the bubble above,
// where 300 - 106 = 194 is enough. In exactFitAboveOverBelowPreference 118 - 106 = 12 just fits,
// while below would end at 244, past 188. At 117 neither side fits and the preference decides.
INSTANTIATE_TEST_SUITE_P(Table, PopupSide,
                         testing::Values(SideCase{"fitsBothTakesBelowPreference", 300, true, 800, true},
                                         SideCase{"fitsBothTakesAbovePreference", 300, false, 800, false},
                                         SideCase{"nearBottomGoesAbove", 700, true, 800, false},
                                         SideCase{"exactFitBelow", 300, true, 438, true},
                                         SideCase{"onePixelShortBelowGoesAbove", 300, true, 437, false},
                                         SideCase{"nearTopGoesBelowDespitePreference", 50, false, 800, true},
                                         SideCase{"exactFitAboveOverBelowPreference", 118, true, 200, false},
                                         SideCase{"onePixelShortAboveKeepsPreference", 117, true, 200, true},
                                         SideCase{"fitsNeitherKeepsBelowPreference", 100, true, 200, true},
                                         SideCase{"fitsNeitherKeepsAbovePreference", 100, false, 200, false}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PositionCase {
  const char* name;
  QRectF trigger;
  bool below;
  QSizeF overlay;
  QPointF corner;
};

class PopupPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(PopupPosition, TopLeftCorner) {
  const PositionCase& c = GetParam();
  EXPECT_EQ(L::bubblePosition(c.trigger, c.below, 6, c.overlay, QSizeF(250, 100)), c.corner);
}

// belowCentred: the trigger's centre is 410, so x = 410 - 125 = 285 and y = 100 + 20 + 6 = 126.
// Near the edges x is held between 12 and 1000 - 12 - 250 = 738. In belowClampedAboveBottom y
// would be 816 and is held at 800 - 12 = 788, a limit on the bubble's top edge; in
// aboveClampedBelowTop -86 becomes 12.
INSTANTIATE_TEST_SUITE_P(
    Table, PopupPosition,
    testing::Values(PositionCase{"belowCentred", {400, 100, 20, 20}, true, {1000, 800}, {285, 126}},
                    PositionCase{"aboveCentred", {400, 300, 20, 20}, false, {1000, 800}, {285, 194}},
                    PositionCase{"leftEdgeMargin", {10, 100, 20, 20}, true, {1000, 800}, {12, 126}},
                    PositionCase{"rightEdgeMargin", {980, 100, 20, 20}, true, {1000, 800}, {738, 126}},
                    // 270 - 250 = 20 <= 24: centred.
                    PositionCase{"narrowOverlayCentres", {10, 100, 20, 20}, true, {270, 800}, {10, 126}},
                    PositionCase{"belowClampedAboveBottom", {400, 790, 20, 20}, true, {1000, 800}, {285, 788}},
                    PositionCase{"aboveClampedBelowTop", {400, 20, 20, 20}, false, {1000, 800}, {285, 12}}),
    [](const auto& row) { return std::string(row.param.name); });

struct ArrowCase {
  const char* name;
  double centre;
  double window;
  // Measured from the left edge of the bubble, not of the window.
  double arrow;
};

class PopupArrow : public testing::TestWithParam<ArrowCase> {};

TEST_P(PopupArrow, StaysSixteenFromEitherSide) {
  EXPECT_DOUBLE_EQ(L::arrowCentre(GetParam().centre, GetParam().window), GetParam().arrow);
}

// A 250 px bubble starts at centre - 125, held between 12 and 738, and the arrow is the centre
// less that start: 970 - 738 = 232. The result is then held between 16 and 250 - 16 = 234, so 5 -
// 12 = -7 gives 16 and 995 - 738 = 257 gives 234.
INSTANTIATE_TEST_SUITE_P(Table, PopupArrow,
                         testing::Values(ArrowCase{"centred", 500, 1000, 125},
                                         // Trigger centre 30 (20 px from the left, 20 wide): shift 107, arrow 18.
                                         ArrowCase{"nearLeftEdge", 30, 1000, 18},
                                         ArrowCase{"atLeftEdgeClamped", 5, 1000, 16},
                                         ArrowCase{"nearRightEdge", 970, 1000, 232},
                                         ArrowCase{"atRightEdgeClamped", 995, 1000, 234}),
                         [](const auto& row) { return std::string(row.param.name); });

// In these cases the vertical flag decides: AlignTop asks for a bubble below, while AlignBottom
// and a plain AlignCenter ask for one above.
TEST(PopupAlignment, TopAlignmentsPreferBelow) {
  InfoPopup popup(QStringLiteral("x"));
  EXPECT_TRUE(popup.prefersBelow());
  popup.setPopupAlignment(Qt::AlignBottom | Qt::AlignHCenter);
  EXPECT_FALSE(popup.prefersBelow());
  popup.setPopupAlignment(Qt::AlignTop | Qt::AlignRight);
  EXPECT_TRUE(popup.prefersBelow());
  popup.setPopupAlignment(Qt::AlignCenter);
  EXPECT_FALSE(popup.prefersBelow());
}

// A one-line message takes 45 px around the text plus less than 40 px for the line. PopupLines
// subtracts the same 45 to get the height of a line, so the two tests have to change together.
TEST(PopupEstimate, GrowsWithTheMessageAndStartsAtTheChrome) {
  const double one = L::estimateBubbleHeight(QStringLiteral("Short."));
  const double many = L::estimateBubbleHeight(QString(QStringLiteral("A longer sentence that wraps. ")).repeated(12));
  EXPECT_GT(one, 45);
  EXPECT_LT(one, 45 + 40);
  EXPECT_GT(many, one + 40);
}

// The lines of a message are its paragraphs; a long one wraps and still
// counts as one.
TEST(PopupLines, ThePointedLineIsTheParagraphUnderThePoint) {
  const QString message = QStringLiteral(
      "A first sentence long enough to wrap over more than one line of the bubble's message.\nA second.");
  const double line = info_popup_layout::estimateBubbleHeight(QStringLiteral("One line.")) - 45;
  EXPECT_EQ(info_popup_layout::messageLineAt(message, {10, 2}), 0);
  // The loop walks down one pixel at a time to the first y that belongs to the second paragraph.
  // This stays -1 if none is found within 200 px, and the next check then fails.
  int second = -1;
  for (int y = 0; y < 200 && second < 0; ++y) {
    if (info_popup_layout::messageLineAt(message, {10, double(y)}) == 1) second = y;
  }
  EXPECT_GT(second, line * 1.5) << "the wrapped first paragraph is one line to point at";
  EXPECT_EQ(info_popup_layout::messageLineAt(message, {10, second + line / 2}), 1);
  EXPECT_EQ(info_popup_layout::messageLineAt(message, {10, -1}), -1);
  EXPECT_EQ(info_popup_layout::messageLineAt(message, {10, 10 * line}), -1);
  EXPECT_EQ(info_popup_layout::messageLineAt(message, {240, 2}), -1) << "beside the message";
}

// ---- The widget ----

class PopupWidget : public testing::Test {
 protected:
  // Places the popup by hand at a known point, with no layout, so its size has to be set from
  // sizeHint(). The children are made before show() because a child added to a visible window
  // stays hidden until it is shown itself. The window owns both of them.
  void build(InfoPopupTriggerMode mode, QPoint at = {100, 100}) {
    window.resize(600, 500);
    popup = new InfoPopup(QStringLiteral("Depth of each pass."), mode, &window);
    popup->setTitle(QStringLiteral("Pass depth"));
    popup->resize(popup->sizeHint());
    popup->move(at);
    elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
    elsewhere->move(450, 450);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void enter() {
    QEnterEvent event(QPointF(2, 2), popup->mapTo(&window, QPointF(2, 2)), popup->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(popup, &event);
  }
  void leave() {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(popup, &event);
  }
  // Press and release sent straight to the widget, as a touch screen does:
  // no pointer enters anything first.
  static void tap(QWidget* target, QPoint at = {-1, -1}) {
    // A negative x is the default and stands for the centre of the target.
    if (at.x() < 0) at = target->rect().center();
    const QPointF local(at);
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  void waitClosed() {
    // Two seconds is the limit, not the wait: the loop ends as soon as the popup is gone. A failed
    // ASSERT leaves this helper only, so the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isPopupShowing(); }, 2000));
  }

  QWidget window;
  InfoPopup* popup = nullptr;
  QPushButton* elsewhere = nullptr;
};

TEST_F(PopupWidget, HoverOrClickShowsOnHoverHidesOnLeaveAndToggles) {
  build(InfoPopupTriggerMode::hoverOrClick);
  enter();
  ASSERT_TRUE(popup->isPopupShowing());
  EXPECT_EQ(popup->bubble()->parentWidget(), &window);
  EXPECT_FALSE(popup->bubble()->hasCloseIcon());
  leave();
  EXPECT_FALSE(popup->isPopupShowing()) << "hidden at once";
  // A click while it shows hides it.
  enter();
  tap(popup);
  EXPECT_FALSE(popup->isPopupShowing());
  // Ends the hover, so that the taps below start with no pointer over the trigger.
  leave();
  // Touch: a first tap shows, a second hides.
  tap(popup);
  EXPECT_TRUE(popup->isPopupShowing());
  tap(popup);
  EXPECT_FALSE(popup->isPopupShowing());
}

TEST_F(PopupWidget, ABubbleWithLinesToPointAtWaitsForThePointerThenHides) {
  build(InfoPopupTriggerMode::hoverOrClick);
  std::vector<int> pointed;
  // Setting this callback is what makes leaving wait; without it the test above sees the bubble
  // hide at once. The callback refers to a local vector while the popup lives on with the fixture,
  // so no line may be left to report when the test body ends.
  popup->setOnLinePointed([&](int line) { pointed.push_back(line); });
  enter();
  ASSERT_TRUE(popup->isPopupShowing());
  leave();
  EXPECT_TRUE(popup->isPopupShowing()) << "time to reach the bubble";
  // The pointer went elsewhere: gone after the grace.
  waitClosed();
  // A line reported while it showed is taken back with the bubble.
  enter();
  popup->pointAtLine(0);
  popup->hidePopup();
  EXPECT_EQ(pointed, (std::vector<int>{0, -1}));
}

TEST_F(PopupWidget, ClickModeBubbleKeepsTapsAndClosesOutsideAfterTheAnimation) {
  build(InfoPopupTriggerMode::click);
  EXPECT_EQ(popup->sizeHint(), QSize(30, 30));
  enter();
  EXPECT_FALSE(popup->isPopupShowing()) << "no hover in click mode";
  tap(popup);
  ASSERT_TRUE(popup->isPopupShowing());
  InfoPopupBubble* bubble = popup->bubble();
  EXPECT_TRUE(bubble->hasCloseIcon());
  // A tap on the bubble's text does not close it.
  tap(bubble, bubble->rect().center());
  EXPECT_TRUE(popup->isPopupShowing());
  QTest::qWait(250);  // the entry has run
  tap(elsewhere);
  // With the variable set the bubble closes at once, so this check holds only for an animated run.
  if (!qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION")) {
    EXPECT_TRUE(popup->isPopupShowing()) << "closes after the reverse animation";
  }
  waitClosed();
}

TEST_F(PopupWidget, ReducedMotionClosesAtOnce) {
  build(InfoPopupTriggerMode::click);
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  tap(popup);
  ASSERT_TRUE(popup->isPopupShowing());
  tap(elsewhere);
  // No events are run between the press and the check, so the closing has to happen within the
  // press. The variable is cleared because the environment is shared with the tests that follow.
  qunsetenv("CARVOLANE_REDUCED_MOTION");
  EXPECT_FALSE(popup->isPopupShowing());
}

TEST_F(PopupWidget, ClickModeCloseIcon) {
  build(InfoPopupTriggerMode::click);
  tap(popup);
  ASSERT_TRUE(popup->isPopupShowing());
  InfoPopupBubble* bubble = popup->bubble();
  tap(bubble, bubble->closeIconRect().center().toPoint());
  waitClosed();
}

TEST_F(PopupWidget, HoverModeBubbleLetsPressesThroughAndClosesOnThem) {
  build(InfoPopupTriggerMode::hoverOrClick);
  tap(popup);
  ASSERT_TRUE(popup->isPopupShowing());
  // With this attribute Qt passes mouse events to the widgets underneath, unlike in click mode,
  // where the bubble takes taps itself.
  EXPECT_TRUE(popup->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));
  tap(elsewhere);
  waitClosed();
}

TEST_F(PopupWidget, TriggerNearTheBottomOpensAbove) {
  // At 470 of 500 px the trigger leaves no room for a bubble and its 12 px margin below.
  build(InfoPopupTriggerMode::hoverOrClick, {300, 470});
  enter();
  ASSERT_TRUE(popup->isPopupShowing());
  InfoPopupBubble* bubble = popup->bubble();
  EXPECT_FALSE(bubble->isBelow());
  EXPECT_LE(bubble->box().bottom(), 470 - 6 + 0.001);
}

TEST_F(PopupWidget, TriggerNearTheLeftEdgeShiftsTheBubbleAndItsArrow) {
  build(InfoPopupTriggerMode::hoverOrClick, {20, 100});
  enter();
  ASSERT_TRUE(popup->isPopupShowing());
  InfoPopupBubble* bubble = popup->bubble();
  EXPECT_TRUE(bubble->isBelow());
  EXPECT_DOUBLE_EQ(bubble->box().left(), 12);
  EXPECT_LT(bubble->arrowX(), 125);
  EXPECT_GE(bubble->arrowX(), 16);
}

TEST_F(PopupWidget, HidingTheTriggerHidesItsBubble) {
  build(InfoPopupTriggerMode::click);
  tap(popup);
  ASSERT_TRUE(popup->isPopupShowing());
  QPointer<InfoPopupBubble> bubble = popup->bubble();
  popup->hide();
  EXPECT_FALSE(popup->isPopupShowing());
  // A deletion put off with deleteLater() waits for an event loop, and the test body runs none, so
  // it is carried out here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(bubble.isNull());
}

TEST_F(PopupWidget, ShrinkingTheWindowPlacesTheBubbleAgain) {
  build(InfoPopupTriggerMode::hoverOrClick, {300, 200});
  enter();
  ASSERT_TRUE(popup->isPopupShowing());
  EXPECT_TRUE(popup->bubble()->isBelow());
  // The trigger's top is at 200 and a 240 px window less its 12 px margin ends at 228, too soon
  // for a bubble below.
  window.resize(600, 240);
  QApplication::processEvents();
  EXPECT_FALSE(popup->bubble()->isBelow()) << "no room below any more";
  EXPECT_LE(popup->bubble()->box().bottom(), 200 - 6 + 0.001);
}

TEST_F(PopupWidget, LongPressModeOpensOnAHeldPress) {
  build(InfoPopupTriggerMode::hoverOrLongPress);
  const QPointF at(popup->rect().center());
  // tap() would not do here, as it releases at once; this press stays held while qWaitFor lets
  // time pass.
  QMouseEvent press(QEvent::MouseButtonPress, at, popup->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(popup, &press);
  EXPECT_FALSE(popup->isPopupShowing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isPopupShowing(); }, 2000));
  QMouseEvent release(QEvent::MouseButtonRelease, at, popup->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(popup, &release);
  EXPECT_TRUE(popup->isPopupShowing()) << "a release does not toggle in this mode";
}

TEST_F(PopupWidget, CallersChildIsTheTrigger) {
  window.resize(600, 500);
  auto* button = new QPushButton(QStringLiteral("Rapid saved"));
  popup = new InfoPopup(QStringLiteral("Travel saved by ordering."), InfoPopupTriggerMode::hoverOrClick, &window);
  popup->setChild(button);
  popup->resize(popup->sizeHint());
  popup->move(50, 50);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A QPushButton accepts the press, so it does not climb to the parent by itself; the popup has
  // to notice it at the child.
  tap(button);
  EXPECT_TRUE(popup->isPopupShowing());
  tap(button);
  EXPECT_FALSE(popup->isPopupShowing());
}

// ---- Horizontal scroll view ----

class ScrollRow : public testing::Test {
 protected:
  void SetUp() override {
    auto* row = new QWidget;
    auto* chips = new QHBoxLayout(row);
    for (int i = 0; i < 20; ++i) chips->addWidget(new QPushButton(QStringLiteral("Category %1").arg(i)));
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Twenty buttons side by side are wider than the 400 px area and thirty stacked are taller
    // than its 300 px, so both directions have room to scroll.
    view = new HorizontalScrollView(row);
    column->addWidget(view);
    for (int i = 0; i < 30; ++i) column->addWidget(new QPushButton(QStringLiteral("Entry %1").arg(i)));
    outer.setWidget(page);
    outer.setWidgetResizable(true);
    outer.resize(400, 300);
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer));
    ASSERT_GT(view->maximumOffset(), 300);
  }
  void wheel(QPoint angle, QPoint pixels = {}) {
    const QPointF at(view->width() / 2.0, 5);
    // The angle is in eighths of a degree, 120 to a notch; pixels stays empty unless a test mimics
    // a touchpad. The event goes to the viewport, where a scroll area receives its input.
    QWheelEvent event(at, view->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
  }

  QScrollArea outer;
  HorizontalScrollView* view = nullptr;
};

TEST_F(ScrollRow, VerticalWheelScrollsSidewaysAndNeverThePage) {
  wheel({0, -120});  // one notch towards the user
  EXPECT_EQ(view->offset(), HorizontalScrollView::kPixelsPerNotch);
  EXPECT_EQ(outer.verticalScrollBar()->value(), 0);
  // Only one notch was scrolled, so the second of these two finds the row at 0 already.
  wheel({0, 120});
  wheel({0, 120});
  EXPECT_EQ(view->offset(), 0) << "stops at the start";
  EXPECT_EQ(outer.verticalScrollBar()->value(), 0) << "the page stays while the row is at its end";
  for (int i = 0; i < 200; ++i) wheel({0, -120});
  EXPECT_EQ(view->offset(), view->maximumOffset());
  EXPECT_EQ(outer.verticalScrollBar()->value(), 0);
}

TEST_F(ScrollRow, HorizontalDeltaIsUsedWhenTheVerticalIsZero) {
  // A pixel delta moves the row by that many pixels, so -35 gives offset 35. The angle of -240
  // then adds two notches to it.
  wheel({0, 0}, {-35, 0});
  EXPECT_EQ(view->offset(), 35);
  wheel({-240, 0});
  EXPECT_EQ(view->offset(), 35 + 2 * HorizontalScrollView::kPixelsPerNotch);
}

}  // namespace
}  // namespace carvolane::app::inputs
