// The studio viewport: fitting and its clamp, zoom limits, the 300 ms badge,
// the card's precedence, staleness and the automatic fit, wheel handling.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QOpenGLWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "../studio/fake_studio_timers.hpp"
#include "widgets/render_gl/gl_support.hpp"
#include "widgets/studio/relief_preview_view.hpp"
#include "widgets/studio/studio_viewport.hpp"

namespace carvolane::app {
namespace {

// Checks how the studio viewport turns its inputs into scale, badges, captions and cards, with
// results built by hand instead of by the engine. vectorResult() and surfaceResult() make a
// result, current() wraps it as up-to-date inputs, and sized() lays the viewport out; a test then
// reads its state or sends changed inputs through setInputs(). Delays run on fake timers that move
// only when a test advances them. A test that depends on OpenGL being there or not holds an
// OpenGlAnswer, declared before the viewport so that it outlives it.
const char* kSquareSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 80" width="120" height="80">)"
                         R"(<path d="M0 0 L120 0 L120 80 Z" fill="none" stroke="#000" stroke-width="2"/>)"
                         R"(<circle cx="60" cy="40" r="20" stroke-width="0.5"/></svg>)";

// The size is passed twice, as the canvas and as the single design's box, so the two agree. The
// SVG text stays the same whatever the size, so a fit expected from w and h follows these numbers
// and not the drawing.
std::shared_ptr<const StudioBuildResult> vectorResult(double w = 120, double h = 80, std::int64_t revision = 1,
                                                      std::string item = "shape_star") {
  return std::make_shared<VectorBuildResult>(kSquareSvg, std::move(item), w, h, revision, w, h, 1, 1,
                                             std::vector<json::Json>{});
}

// The nine heights fill the 3 by 3 grid, deepest at the centre with -3, which matches the default
// depth. Another depth leaves the grid as it is, so a caption that follows it comes from this
// number.
std::shared_ptr<const StudioBuildResult> surfaceResult(double depth = 3) {
  ReliefPreview grid;
  grid.columns = 3;
  grid.rows = 3;
  grid.heights = {0, -1, 0, -1, -3, -1, 0, -1, 0};
  return std::make_shared<SurfaceBuildResult>("<svg/>", "relief_waves", 300, 200, 1, grid, depth);
}

// The item id has to match the result's own: the default suits vectorResult(), while a relief
// needs "relief_waves" passed in.
StudioViewportInputs current(std::shared_ptr<const StudioBuildResult> result, std::string item = "shape_star") {
  StudioViewportInputs in;
  in.result = std::move(result);
  in.itemId = std::move(item);
  in.stale = false;
  return in;
}

// The relief's own view is made only where OpenGL can draw it; the tests of
// what the viewport hands to that view take the answer as yes.
struct OpenGlAnswer {
  // The override is global, not tied to one viewport. The destructor lifts it even when an ASSERT
  // leaves the test early, so the next test gets the real answer again.
  explicit OpenGlAnswer(bool available) { render::gl::overrideOpenGlAvailableForTests(available); }
  ~OpenGlAnswer() { render::gl::overrideOpenGlAvailableForTests(std::nullopt); }
};

// Laid out as on screen: a hidden widget gets its resize events only once shown.
void sized(QWidget& widget, int width, int height) {
  // Resized before the first show, so the first layout already has the final size; on a later call
  // the widget is visible and the resize takes effect directly.
  widget.resize(width, height);
  if (!widget.isVisible()) widget.show();
}

// One row of the fit table: the view's area in pixels, the design's size in millimetres and the
// expected pixels per millimetre.
struct FitCase {
  const char* name;
  QSize area;
  double width, height, scale;
};

class ViewportFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ViewportFit, ScaleLeavesThirtyTwoPixelsAndClamps) {
  const FitCase& c = GetParam();
  // The scale is the smaller of (area width - 64) / width and (area height - 64) / height, 32
  // pixels being left on each side, and is then held between 0.01 and 100.
  EXPECT_DOUBLE_EQ(StudioViewport::fitScale(c.area, c.width, c.height), c.scale);
}

// "narrow" leaves 60 - 64 = -4 pixels and "low" 40 - 64 = -24, so both end at the lower limit
// instead of a negative scale. "taller_limits" compares 1000 / 100 = 10 with 100 / 50 = 2 and
// takes 2. "tiny_design" would give 936 / 0.5 = 1872 and is cut to 100.
INSTANTIATE_TEST_SUITE_P(Cases, ViewportFit,
                         ::testing::Values(FitCase{"narrow", {60, 500}, 100, 100, 0.01},
                                           FitCase{"low", {500, 40}, 100, 100, 0.01},
                                           FitCase{"wider_limits", {264, 164}, 100, 50, 2},
                                           FitCase{"taller_limits", {1064, 164}, 100, 50, 2},
                                           FitCase{"tiny_design", {1000, 1000}, 0.5, 0.5, 100}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(StudioViewport, FitCentresTheDesignAndZoomStopsAtTheLimit) {
  auto timers = std::make_shared<testing::FakeStudioTimers>();
  StudioViewport view(current(vectorResult(1, 1)), timers);
  sized(view, 154, 154);  // (154 - 64) / 1 = 90
  EXPECT_FALSE(view.needsFit());
  EXPECT_DOUBLE_EQ(view.scale(), 90);
  // At scale 90 the 1 by 1 design is 90 pixels wide, which leaves (154 - 90) / 2 = 32 on either
  // side.
  EXPECT_DOUBLE_EQ(view.transform().dx(), 32);
  EXPECT_DOUBLE_EQ(view.transform().dy(), 32);
  // One step up from 90 would pass the limit, so the scale stops at exactly 100. The step down
  // then starts from the clamped value: 100 × 0.8 = 80.
  view.zoomInButton()->click();
  EXPECT_DOUBLE_EQ(view.scale(), 100);
  // About the centre: the centre of the design stays where it was.
  EXPECT_NEAR(view.transform().map(QPointF(0.5, 0.5)).x(), 77, 1e-9);
  view.zoomOutButton()->click();
  EXPECT_DOUBLE_EQ(view.scale(), 80);
}

TEST(StudioViewport, ZoomWithoutAResultStillScalesTheGridAndFitDoesNothing) {
  StudioViewport view(StudioViewportInputs{}, std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  // Without a result there is no size to fit to, so the scale keeps its starting value of 1 and
  // the zoom below multiplies that.
  view.fitButton()->click();
  EXPECT_DOUBLE_EQ(view.scale(), 1);
  view.zoom(1.25);
  EXPECT_DOUBLE_EQ(view.scale(), 1.25);
}

TEST(StudioViewport, WithoutOpenGlAReliefShowsTheNoticeWhereItsViewWouldBe) {
  // Has to come before the viewport, which chooses between the relief's view and the notice from
  // this answer.
  OpenGlAnswer gl(false);
  StudioViewport view(current(surfaceResult(), "relief_waves"), std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  QApplication::processEvents();
  EXPECT_EQ(view.reliefView(), nullptr);
  EXPECT_TRUE(view.findChildren<QOpenGLWidget*>().isEmpty());
  auto* notice = qobject_cast<QLabel*>(view.reliefNotice());
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), render::gl::noOpenGlMessage());
  // The notice covers the whole view, as the relief's own view would.
  EXPECT_EQ(notice->geometry(), view.rect());
  EXPECT_FALSE(view.grab().isNull());
  // The orbit zoom is still the viewport's to keep for when the view returns.
  view.zoom(0.8);
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 0.8);

  // The answer is still "no OpenGL" here, so the flat picture is shown to work without it.
  view.setInputs(current(vectorResult()));
  EXPECT_EQ(view.reliefNotice(), nullptr) << "a vector design needs no OpenGL";
  EXPECT_TRUE(view.picture()->isVisible());
}

TEST(StudioViewport, ReliefZoomIsItsOwnAndClamped) {
  OpenGlAnswer gl(true);
  StudioViewport view(current(surfaceResult(), "relief_waves"), std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  ASSERT_NE(view.reliefView(), nullptr);
  EXPECT_EQ(view.reliefView()->inputs().resolution, 240);
  // 0.8 to the 7th power is about 0.21 and to the 8th about 0.17, so the eighth step already
  // reaches the lower limit of 0.2 and the others stay there.
  for (int i = 0; i < 10; ++i) view.zoom(0.8);
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 0.2);
  view.zoom(0.8);
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 0.2);
  // The viewport owns the orbit zoom and passes the clamped value on through the view's inputs.
  EXPECT_DOUBLE_EQ(view.reliefView()->inputs().zoom, 0.2);
  EXPECT_DOUBLE_EQ(view.scale(), 1) << "the vector transform is not the relief's zoom";
  // From 0.2, fourteen steps of 1.25 reach about 4.55 and the fifteenth would give 5.68, so the
  // zoom is held at 5.
  for (int i = 0; i < 20; ++i) view.zoom(1.25);
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 5.0);
  view.fit();
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 1);
  // A pinch on the preview reaches the viewport's zoom.
  view.reliefView()->inputs().onZoom(2);
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 2);
  // The return value says whether the zoom changed. A factor of 1 changes nothing. NaN and 0 are
  // refused before the clamp: NaN compares false with both limits and would slip through, and 0
  // would throw the zoom to 0.2.
  EXPECT_FALSE(view.zoomRelief(1));
  EXPECT_FALSE(view.zoomRelief(std::nan("")));
  EXPECT_FALSE(view.zoomRelief(0));
  EXPECT_DOUBLE_EQ(view.orbitZoom(), 2);
}

// The stale preview's badge has its reason beside it, where the user looks,
// not only in the panel below the fold.
TEST(StudioViewport, TheNotReadyBadgeSaysWhy) {
  auto timers = std::make_shared<testing::FakeStudioTimers>();
  // A build error is its own reason, a pending input gets a fixed sentence, and a current picture
  // has none.
  const struct {
    const char* name;
    bool stale;
    std::optional<std::string> error;
    bool pending;
    const char* reason;
  } cases[] = {
      {"build failed", true, std::string("Kumiko extends beyond the canvas."), false,
       "Kumiko extends beyond the canvas."},
      {"input pending", true, std::nullopt, true, "Finish or correct the highlighted input."},
      {"current", false, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    StudioViewportInputs in = current(vectorResult());
    in.stale = c.stale;
    in.error = c.error;
    in.pending = c.pending;
    StudioViewport view(in, timers);
    sized(view, 600, 400);
    EXPECT_EQ(view.staleReason().toStdString(), c.reason) << c.name;
  }
}

// A reason longer than the view is wide wraps in its badge, whole and inside
// the view, rather than running past its edge or ending in an ellipsis.
TEST(StudioViewport, ALongReasonWrapsInsideTheView) {
  const std::string reason =
      "Could not build design: Kumiko extends beyond the 100 × 120 mm design area. Reduce size or adjust its "
      "position.";
  StudioViewportInputs in = current(vectorResult());
  in.stale = true;
  in.error = reason;
  StudioViewport view(in, std::make_shared<testing::FakeStudioTimers>());
  sized(view, 360, 400);
  QWidget* badge = nullptr;
  // Found by its accessible name, which has to be the whole reason; a shortened one would not
  // match.
  for (QWidget* w : view.findChildren<QWidget*>())
    if (w->accessibleName() == QString::fromStdString(reason)) badge = w;
  ASSERT_NE(badge, nullptr);
  // The badge may sit inside other widgets, so its corner is mapped into the viewport's
  // coordinates before it is compared with the view's width.
  const QRect inView(badge->mapTo(&view, QPoint(0, 0)), badge->size());
  EXPECT_LE(inView.right(), view.width()) << "the badge runs past the view";
  const QFontMetrics m(badge->font());
  // Lays the reason out again in the badge's own font, 38 pixels narrower than the badge. The
  // height of 1 << 20 is large enough never to limit the wrapping.
  const QRect text = m.boundingRect(QRect(0, 0, badge->width() - 38, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap,
                                    QString::fromStdString(reason));
  // Guards the check below: had the reason fitted on one line, a badge one line high would pass
  // and prove nothing.
  EXPECT_GT(text.height(), m.height()) << "the case needs more than one line at this width";
  EXPECT_GE(badge->height(), text.height() + 10) << "the badge is one line high and cuts the reason";
}

TEST(StudioViewport, BusyBadgeWaitsThreeHundredMilliseconds) {
  auto timers = std::make_shared<testing::FakeStudioTimers>();
  StudioViewportInputs in = current(vectorResult());
  // Stale from the start, so the warning is up before the build begins and its going away can be
  // seen.
  in.stale = true;
  StudioViewport view(in, timers);
  sized(view, 400, 300);
  EXPECT_TRUE(view.showsStaleWarning());

  // A build that ends within 300 ms: no badge, and no warning meanwhile.
  in.busy = true;
  view.setInputs(in);
  EXPECT_FALSE(view.showsStaleWarning());
  // One millisecond short of the delay, the last moment at which the badge must still be missing.
  timers->advance(299);
  EXPECT_FALSE(view.showsBusyBadge());
  in.busy = false;
  in.stale = false;
  view.setInputs(in);
  // Goes far past the old deadline: the first build's timer must have been cancelled, not left to
  // show a badge for work that is over.
  timers->advance(1000);
  EXPECT_FALSE(view.showsBusyBadge());
  EXPECT_EQ(timers->pending(), 0u);

  // A longer one shows it at 300 ms and hides it at once when done.
  in.busy = true;
  view.setInputs(in);
  // The delay counts from this second start; the time advanced earlier does not shorten it.
  timers->advance(300);
  EXPECT_TRUE(view.showsBusyBadge());
  // Looks at direct children alone, because a badge's own parts would raise the count.
  EXPECT_EQ(view.badgeRow()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);
  view.setInputs(in);  // unchanged busy: the badge stays
  EXPECT_TRUE(view.showsBusyBadge());
  in.busy = false;
  view.setInputs(in);
  EXPECT_FALSE(view.showsBusyBadge());
}

TEST(StudioViewport, BusyTimerDiesWithTheViewport) {
  auto timers = std::make_shared<testing::FakeStudioTimers>();
  StudioViewportInputs in;
  in.busy = true;
  {
    StudioViewport view(in, timers);
    // Busy in the first inputs starts the delay from the constructor, without any setInputs().
    EXPECT_EQ(timers->pending(), 1u);
  }
  EXPECT_EQ(timers->pending(), 0u);
  timers->advance(500);  // nothing left to fire into a destroyed viewport
}

// One row of the card table: the state without a result and the text expected for it, in UTF-8
// because of the ellipsis.
struct CardCase {
  const char* name;
  bool busy;
  std::optional<std::string> error;
  const char* text;
};

class ViewportCard : public ::testing::TestWithParam<CardCase> {};

TEST_P(ViewportCard, PrecedenceWithoutAResult) {
  const CardCase& c = GetParam();
  StudioViewportInputs in;
  in.busy = c.busy;
  in.error = c.error;
  StudioViewport view(in, std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  EXPECT_EQ(view.cardText(), QString::fromUtf8(c.text));
  // The hint and the size caption describe a result, so they stay empty while the card is up.
  EXPECT_FALSE(view.card()->isHidden());
  EXPECT_TRUE(view.hintText().isEmpty());
  EXPECT_TRUE(view.sizeCaption().isEmpty());
}

// The same error is given with and without busy: it shows only once the build is over, and with
// neither the card asks for a design.
INSTANTIATE_TEST_SUITE_P(Cases, ViewportCard,
                         ::testing::Values(CardCase{"busy_over_error", true, "Boom", "Building preview…"},
                                           CardCase{"busy", true, std::nullopt, "Building preview…"},
                                           CardCase{"error", false, "Boom", "Boom"},
                                           CardCase{"nothing", false, std::nullopt, "Choose a design"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(StudioViewport, ResultHidesTheCardEvenWithAnError) {
  StudioViewportInputs in = current(vectorResult());
  // The error must not cover a picture that is still there to look at.
  in.error = "Could not build design: x";
  StudioViewport view(in, std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  EXPECT_TRUE(view.cardText().isEmpty());
  EXPECT_TRUE(view.card()->isHidden());
}

TEST(StudioViewport, FitOnAStalePictureKeepsTheAutomaticFitPending) {
  StudioViewportInputs in = current(vectorResult());
  in.stale = true;
  StudioViewport view(in, std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  EXPECT_TRUE(view.needsFit()) << "no automatic fit while stale";
  EXPECT_DOUBLE_EQ(view.scale(), 1);
  view.fit();
  // (400 - 64) / 120 = 2.8 is smaller than (300 - 64) / 80 = 2.95, so the width decides.
  const double fitted = StudioViewport::fitScale({400, 300}, 120, 80);
  EXPECT_DOUBLE_EQ(view.scale(), fitted);
  // The user's fit moves the stale picture but does not use up the automatic one, which waits for
  // a current result.
  EXPECT_TRUE(view.needsFit());

  // Takes the scale to 5.6. If the automatic fit had been used up, the fresh result would keep it;
  // instead the scale returns to 2.8.
  view.zoom(2);
  in.result = vectorResult(120, 80, 2);
  in.stale = false;
  view.setInputs(in);
  EXPECT_FALSE(view.needsFit());
  EXPECT_DOUBLE_EQ(view.scale(), fitted) << "the current result is fitted anew";
}

TEST(StudioViewport, FreshResultOfTheSameItemKeepsPanAndZoomButANewItemFits) {
  StudioViewportInputs in = current(vectorResult());
  StudioViewport view(in, std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  const double fitted = view.scale();
  view.zoom(1.25);
  in.result = vectorResult(120, 80, 2);
  view.setInputs(in);
  // Same item at the same size: the new revision alone must not throw away the user's 2.8 × 1.25 =
  // 3.5.
  EXPECT_DOUBLE_EQ(view.scale(), fitted * 1.25);

  // The item id stays, but the design becomes a repeat and its canvas doubles, so the view fits
  // again: (400 - 64) / 240 = 1.4.
  in.repeated = true;
  in.result = vectorResult(240, 160, 3);
  view.setInputs(in);
  EXPECT_DOUBLE_EQ(view.scale(), StudioViewport::fitScale({400, 300}, 240, 160));

  view.zoom(1.25);
  // Now the height decides: (300 - 64) / 160 = 1.475 against (500 - 64) / 240, about 1.82.
  sized(view, 500, 300);
  EXPECT_DOUBLE_EQ(view.scale(), StudioViewport::fitScale({500, 300}, 240, 160)) << "a resize fits again";
}

TEST(StudioViewport, DisplaySvgStrokesAreOneAndAHalfPixelsAtTheFit) {
  StudioViewport view(current(vectorResult()), std::make_shared<testing::FakeStudioTimers>());
  sized(view, 304, 224);  // fit scale 2
  ASSERT_TRUE(view.displaySvg());
  // 1.5 pixels at scale 2 are 0.75 design units, and the width of 2 in the source text has to be
  // gone.
  EXPECT_NE(view.displaySvg()->find("stroke-width=\"0.75\""), std::string::npos) << *view.displaySvg();
  EXPECT_EQ(view.displaySvg()->find("stroke-width=\"2\""), std::string::npos);
  // Zooming keeps the restyled text.
  const std::string before = *view.displaySvg();
  // At scale 2.5 a stroke of 1.5 pixels would need 0.6, so unchanged text shows that a zoom does
  // not restyle the drawing.
  view.zoom(1.25);
  EXPECT_EQ(*view.displaySvg(), before);
}

TEST(StudioViewport, CaptionsAndLabels) {
  StudioViewport vector(current(vectorResult()), std::make_shared<testing::FakeStudioTimers>());
  sized(vector, 400, 300);
  EXPECT_EQ(vector.sizeCaption(), QStringLiteral("120.0 × 80.0 mm"));
  EXPECT_EQ(vector.hintText(), QStringLiteral("Drag to pan · Scroll to zoom"));
  EXPECT_EQ(vector.pictureAccessibleName(), QStringLiteral("Design preview, 120.0 by 80.0 millimeters"));
  EXPECT_EQ(vector.picture()->accessibleName(), vector.pictureAccessibleName());
  EXPECT_EQ(vector.hintMaximumWidth(), 250);
  sized(vector, 100, 300);
  // With too little room beside the buttons the hint's width ends at zero.
  EXPECT_EQ(vector.hintMaximumWidth(), 0);
  EXPECT_EQ(vector.hintLabel()->width(), 0);

  // 2.25 lies exactly between two one-decimal values, and the caption expects 2.2, not 2.3.
  StudioViewport relief(current(surfaceResult(2.25), "relief_waves"), std::make_shared<testing::FakeStudioTimers>());
  sized(relief, 400, 300);
  EXPECT_EQ(relief.sizeCaption(), QStringLiteral("300.0 × 200.0 mm · Depth 2.2 mm"));
  EXPECT_EQ(relief.hintText(), QStringLiteral("Drag to orbit · Pinch or scroll to zoom"));
  for (QToolButton* b : {relief.zoomOutButton(), relief.fitButton(), relief.zoomInButton()}) {
    EXPECT_TRUE(b->isEnabled());
    EXPECT_GE(b->width(), 36);
    EXPECT_GE(b->height(), 36);
  }
  EXPECT_EQ(relief.zoomOutButton()->toolTip(), QStringLiteral("Zoom out"));
  EXPECT_EQ(relief.fitButton()->toolTip(), QStringLiteral("Fit"));
  EXPECT_EQ(relief.zoomInButton()->toolTip(), QStringLiteral("Zoom in"));
}

// A single design is captioned by what its outlines span, which its layout
// box exceeds for a hexagon 100 across its corners; a repeat by its canvas,
// the stock it becomes.
TEST(StudioViewport, TheCaptionGivesTheDrawnSizeOrTheCanvas) {
  // 100 across the corners gives 100 × √3 / 2 = 86.6025 across the flats. The last two arguments
  // carry that drawn size, the others the 100 by 100 box.
  const auto hexagon = std::make_shared<VectorBuildResult>(kSquareSvg, "shape_polygon", 100, 100, 1, 100, 100, 1, 1,
                                                           std::vector<json::Json>{}, 86.6025, 100.0);
  StudioViewportInputs in = current(hexagon, "shape_polygon");
  StudioViewport single(in, std::make_shared<testing::FakeStudioTimers>());
  sized(single, 400, 300);
  EXPECT_EQ(single.sizeCaption(), QStringLiteral("86.6 × 100.0 mm"));
  // The picture keeps its box: it is laid out at that size.
  EXPECT_EQ(single.pictureAccessibleName(), QStringLiteral("Design preview, 100.0 by 100.0 millimeters"));

  // The drawn size is the same as above, so a caption that ignored the repeat would still say 86.6
  // × 100.0.
  const auto canvas = std::make_shared<VectorBuildResult>(kSquareSvg, "shape_polygon", 300, 250, 1, 100, 100, 1, 6,
                                                          std::vector<json::Json>{}, 86.6025, 100.0);
  in = current(canvas, "shape_polygon");
  in.repeated = true;
  StudioViewport repeated(in, std::make_shared<testing::FakeStudioTimers>());
  sized(repeated, 400, 300);
  EXPECT_EQ(repeated.sizeCaption(), QStringLiteral("Canvas 300.0 × 250.0 mm"));
}

// Sends a wheel turn with an angle and no pixel delta. sendEvent returns after the handlers have
// run, so the accepted flag is final when it is read. Callers preset their bool to the opposite of
// what they expect.
void sendWheel(QWidget* target, QPointF at, QPoint angle, bool* accepted) {
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(target, &event);
  *accepted = event.isAccepted();
}

TEST(StudioViewport, WheelZoomsAboutThePointerAndIgnoresAStill) {
  StudioViewport view(current(vectorResult()), std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  const QTransform before = view.transform();
  bool accepted = true;
  sendWheel(&view, {100, 80}, {0, 0}, &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(view.transform(), before);

  // The design point under the pointer, found through the inverse transform; after the zoom the
  // same point has to map back to (100, 80).
  const QPointF under = before.inverted().map(QPointF(100, 80));
  sendWheel(&view, {100, 80}, {0, 120}, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_GT(view.scale(), before.m11()) << "scrolling up zooms in";
  const QPointF after = view.transform().map(under);
  EXPECT_NEAR(after.x(), 100, 1e-9);
  EXPECT_NEAR(after.y(), 80, 1e-9);
  // A negative scroll enlarges: -200 gives a factor of e.
  EXPECT_DOUBLE_EQ(StudioViewport::scrollToScale(-200), std::exp(1.0));
}

TEST(StudioViewport, WheelOverAReliefZoomsTheOrbit) {
  OpenGlAnswer gl(true);
  StudioViewport view(current(surfaceResult(), "relief_waves"), std::make_shared<testing::FakeStudioTimers>());
  sized(view, 400, 300);
  bool accepted = false;
  // Sent to the relief's own view, since that is what lies under the pointer; the turn still has
  // to reach the viewport's orbit zoom.
  sendWheel(view.reliefView(), {200, 150}, {0, -120}, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_LT(view.orbitZoom(), 1);
  EXPECT_DOUBLE_EQ(view.scale(), 1);
}

}  // namespace
}  // namespace carvolane::app
