// The rules behind the preview panels' texts and colours, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "domain/render_engine/camera.hpp"
#include "fake_machine_clock.hpp"
#include "fake_pipeline.hpp"

#include <QColor>

#include "widgets/dashboard/sequential_simulation_banner.hpp"
#include "widgets/dashboard/simulation_playback_panel.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/preview/dro_panel.hpp"
#include "widgets/preview/geometry_diagnostics_panel.hpp"
#include "widgets/preview/legend_panel.hpp"
#include "widgets/preview/viewport_toolbar.hpp"
#include "widgets/preview/zoom_controls.hpp"

namespace carvolane::app {
namespace {

// NaN is unequal even to itself and false in every ordering, so a rule that receives it lands in
// whichever branch its comparisons leave over. The tables below pin that branch: "0s" for a time,
// 0 for the zoom slider, red for a budget.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Statistics ----

TEST(ToolpathStatsRules, FormattedTime) {
  // Time is cut off, not rounded: 0.999 minutes is 59.94 s and reads 59s, and 12.1166 minutes is
  // 726.996 s and reads 12m 6s. From one hour on the seconds are dropped, so 61.5 minutes reads 1h
  // 1m.
  const struct {
    double minutes;
    const char* text;
  } cases[] = {
      {0.5, "30s"},
      {0.999, "59s"},
      {1, "1m 0s"},
      {61.5, "1h 1m"},
      {125, "2h 5m"},
      {1.5, "1m 30s"},
      {0, "0s"},
      {12.1166, "12m 6s"},
      {59.99999, "59m 59s"},
      // Not a duration at all: shown as nothing rather than as garbage.
      {-3, "0s"},
      {kNaN, "0s"},
      {kInf, "0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(formattedTime(c.minutes), c.text);
  }
  // Huge values stay bounded instead of overflowing the millisecond count.
  EXPECT_EQ(formattedTime(1e300).back(), 'm');
}

// Builds a motion from the three fields that the distance and hop rules depend on; the rest keep
// their defaults.
ProgramMotion motion(ProgramMotionKind kind, ProgramPoint from, ProgramPoint to) {
  ProgramMotion m;
  m.kind = kind;
  m.from = from;
  m.to = to;
  return m;
}

TEST(ToolpathStatsRules, ProgramHopsCountRunsOfRapidsThatTravelInXY) {
  using K = ProgramMotionKind;
  // The points trace one small cut: a to b travels at Z 5, b to c goes straight down, c to d cuts
  // 10 mm at Z -1, and d to e lifts straight up. In the first case the run a-b-c counts once and
  // the lift adds nothing, giving 1. Where a feed lies between two travelling rapids the runs are
  // separate, giving 2.
  const ProgramPoint a{0, 0, 5}, b{10, 0, 5}, c{10, 0, -1}, d{20, 0, -1}, e{20, 0, 5};
  const struct {
    const char* name;
    std::vector<ProgramMotion> motions;
    std::int64_t hops;
  } cases[] = {
      // The closing lift travels nowhere in XY: it repositions nothing.
      {"rapid rapid feed rapid",
       {motion(K::rapid, a, b), motion(K::rapid, b, c), motion(K::feed, c, d), motion(K::rapid, d, e)},
       1},
      {"leading zero-length rapid, then a real one", {motion(K::rapid, a, a), motion(K::rapid, a, b)}, 1},
      {"dwell and state between rapids keep the run",
       {motion(K::rapid, a, b), motion(K::dwell, b, b), motion(K::state, b, b), motion(K::rapid, b, c)},
       1},
      {"feed breaks the run", {motion(K::rapid, a, b), motion(K::feed, b, c), motion(K::rapid, c, d)}, 2},
      {"no motions", {}, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ImportedProgram program;
    program.motions = row.motions;
    EXPECT_EQ(ToolpathStats::fromImportedProgram(program).retractHops, row.hops);
  }
}

TEST(ToolpathStatsRules, ProgramDistancesFollowTheirHelpTextsAndTimeIsTheDuration) {
  using K = ProgramMotionKind;
  ImportedProgram program;
  // The XY steps are 3-4-5 triangles, so the expected lengths are exact. The first rapid adds 5
  // and the vertical one adds 0. The feeds add 2 for the plunge from Z 0 to -2 and 5 for the
  // slanted cut, while the final upward feed adds nothing.
  program.motions = {motion(K::rapid, {0, 0, 5}, {3, 4, 5}), motion(K::rapid, {3, 4, 5}, {3, 4, 0}),
                     motion(K::feed, {3, 4, 0}, {3, 4, -2}), motion(K::feed, {3, 4, -2}, {6, 8, -2}),
                     motion(K::feed, {6, 8, -2}, {6, 8, 10})};
  // The program's duration is in seconds and the statistics count minutes, so 90 becomes 1.5 and
  // reads 1m 30s.
  program.totalDuration = 90;
  const ToolpathStats stats = ToolpathStats::fromImportedProgram(program);
  EXPECT_DOUBLE_EQ(stats.rapidDistance, 5);    // horizontal travel only
  EXPECT_DOUBLE_EQ(stats.cutDistance, 2 + 5);  // below Z 0; the vertical retract is not cut
  EXPECT_EQ(stats.formattedTime(), "1m 30s");
  EXPECT_FALSE(stats.rapidSaved);
}

// A program stopped before its first move (an unsupported word) has nothing
// measured: its strip says so instead of 0s and 0 mm.
TEST(ToolpathStatsRules, AProgramWithoutMotionShowsNoFiguresAsMeasured) {
  using K = ProgramMotionKind;
  // What makes a program measured is having at least one rapid or feed, whatever its length: the
  // last case moves from a point to itself and still counts. State changes and dwells alone do
  // not.
  const struct {
    const char* name;
    std::vector<ProgramMotion> motions;
    bool measured;
  } cases[] = {
      {"no motions", {}, false},
      {"only a state change and a dwell",
       {motion(K::state, {0, 0, 0}, {0, 0, 0}), motion(K::dwell, {0, 0, 0}, {0, 0, 0})},
       false},
      {"one rapid", {motion(K::rapid, {0, 0, 5}, {0, 0, 5})}, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ImportedProgram program;
    program.motions = row.motions;
    const std::vector<StatFigure> figures = statFigures(ToolpathStats::fromImportedProgram(program));
    // Four figures, because an imported program has no saved rapid distance to show. The dash has
    // to appear in all of them together, never beside a measured zero.
    ASSERT_EQ(figures.size(), 4u);
    for (const StatFigure& figure : figures) {
      SCOPED_TRACE(figure.caption);
      if (row.measured) {
        EXPECT_NE(figure.value, "\u2014");
      } else {
        EXPECT_EQ(figure.value, "\u2014");
      }
    }
  }
}

TEST(ToolpathStatsRules, RapidSavedOnlyForContourAndPocketCuts) {
  GenerationController generation;
  GenerationResult result;
  // Equal lengths make the saving exactly 0. The figure must still appear for the first three
  // kinds, since a saving of zero is a result and differs from having no figure at all.
  result.metrics.totalRapidLength = 40;
  result.baselineRapidLength = 40;  // ordering saved nothing
  generation.setGenerationResult(result);
  for (ProfileType kind : {ProfileType::pocket, ProfileType::inside, ProfileType::outside}) {
    const ToolpathStats stats = ToolpathStats::fromGeneration(generation, kind);
    ASSERT_TRUE(stats.rapidSaved);
    const std::vector<StatFigure> figures = statFigures(stats);
    ASSERT_EQ(figures.size(), 5u);
    EXPECT_EQ(figures[4].caption, "RAPID SAVED");
    EXPECT_EQ(figures[4].value, "0.0 mm");
  }
  // For these kinds the optional stays empty, and statFigures() leaves the fifth figure out
  // instead of showing a zero.
  for (ProfileType kind : {ProfileType::onPath, ProfileType::vCarve, ProfileType::trochoidalPocket}) {
    EXPECT_EQ(statFigures(ToolpathStats::fromGeneration(generation, kind)).size(), 4u);
  }
  EXPECT_FALSE(ToolpathStats::fromGeneration(generation, std::nullopt).rapidSaved);
  // Before any result everything is zero, the saved figure included.
  const GenerationController empty;
  // The optional itself is compared with 0.0. An empty one would be unequal, so this proves both
  // that the value is present and that it is zero.
  EXPECT_EQ(ToolpathStats::fromGeneration(empty, ProfileType::pocket).rapidSaved, 0.0);
}

TEST(ToolpathStatsRules, FigureTexts) {
  ToolpathStats stats;
  // Two of these values sit exactly halfway between two printed ones and go to the even digit:
  // 1234.5 reads 1234 and 42.25 reads 42.2. Both are exact in binary, so the tie is real. A switch
  // to rounding halves up would change both texts.
  stats.estimatedMinutes = 12.5;
  stats.cutDistance = 1234.5;
  stats.rapidDistance = 99.4;
  stats.retractHops = 17;
  stats.rapidSaved = 42.25;
  const std::vector<StatFigure> figures = statFigures(stats);
  ASSERT_EQ(figures.size(), 5u);
  const char* values[] = {"12m 30s", "1234 mm", "99 mm", "17", "42.2 mm"};
  const char* titles[] = {"Estimated Cut Time", "Cut Distance", "Rapid Distance", "Retract Hops",
                          "Rapid Distance Saved"};
  for (std::size_t i = 0; i < figures.size(); ++i) {
    EXPECT_EQ(figures[i].value, values[i]);
    EXPECT_EQ(figures[i].title, titles[i]);
  }
}

// ---- Playback ----

TEST(PlaybackRules, SpeedLabelsAndProgress) {
  // A whole speed loses its decimals while 2.5 keeps one. Progress always has one decimal, so
  // 0.4256, which is 42.56 percent, reads 42.6%.
  EXPECT_EQ(speedLabel(1.0), "1x");
  EXPECT_EQ(speedLabel(2.5), "2.5x");
  EXPECT_EQ(speedLabel(5.0), "5x");
  EXPECT_EQ(speedLabel(10.0), "10x");
  EXPECT_EQ(playbackProgressText(0.4256), "42.6%");
  EXPECT_EQ(playbackProgressText(0.0), "0.0%");
  EXPECT_EQ(playbackProgressText(1.0), "100.0%");
}

TEST(BannerRules, ToolNameOrStandIn) {
  GeneratorSettings settings;
  settings.tool.name = "6 mm ball";
  EXPECT_EQ(sequentialBannerText(settings), "6 mm ball \u00B7 Manual tool-change time excluded");
  // Without settings there is no tool name, and the text falls back to "Active Tool" while the
  // note after it stays the same.
  EXPECT_EQ(sequentialBannerText(std::nullopt), "Active Tool \u00B7 Manual tool-change time excluded");
  // This controller never had a session and therefore has no frame. The move index must then be 0,
  // not a read through a missing update.
  SimulationController idle(std::make_shared<testing::FakeBackend>(),
                            std::make_shared<machine::testing::FakeMachineClock>());
  EXPECT_EQ(currentMoveIndex(idle), 0);
}

// ---- Readout ----

TEST(ReadoutRules, AxisTextsAndStateColours) {
  // The minus sign survives rounding: -0.0004 has no visible digit left but still reads -0.000,
  // while a true zero has no sign.
  EXPECT_EQ(droAxisText(-0.0004), "-0.000");
  EXPECT_EQ(droAxisText(12.3456), "12.346");
  EXPECT_EQ(droAxisText(0), "0.000");
  for (bool dark : {false, true}) {
    const QColor red = QColor::fromRgba(dark ? 0xFFFF5252 : 0xFFD32F2F);
    const QColor cyan = QColor::fromRgba(dark ? 0xFF18FFFF : 0xFF0097A7);
    EXPECT_EQ(droStateColor("FEED G1", dark), red);
    // Feeding is the one red state here. The list holds bare words such as STATE and RAPID as
    // well, to show that a text without a G-code falls to cyan too. Both colours have a brighter
    // variant for the dark theme.
    for (const char* state : {"RAPID G0", "DWELL G4", "IDLE", "STATE", "RAPID"}) {
      EXPECT_EQ(droStateColor(state, dark), cyan) << state;
    }
  }
}

TEST(ReadoutRules, DiagnosticRows) {
  // The colour is judged on the exact value, the text on the rounded one: 0.5999 and 0.6 both read
  // 60.0 %, yet the first is green and the second orange. Each limit belongs to the higher band,
  // and NaN, which is below no limit, ends in red.
  const struct {
    double budget;
    const char* text;
    QRgb color;
  } budgets[] = {{0.5999, "60.0 %", 0xFF4CAF50},
                 {0.6, "60.0 %", 0xFFFF9800},
                 {0.8999, "90.0 %", 0xFFFF9800},
                 {0.9, "90.0 %", 0xFFF44336},
                 {kNaN, "NaN %", 0xFFF44336}};
  for (const auto& b : budgets) {
    SCOPED_TRACE(b.budget);
    RenderDiagnostics d;
    d.budgetUsed = b.budget;
    const std::vector<DroStatRow> rows = renderDiagnosticRows(d);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[3].label, "Budget Used");
    EXPECT_EQ(rows[3].value, b.text);
    EXPECT_EQ(rows[3].color, b.color);
  }
  // The values fill the struct by position, so a new field in the middle would shift them all. The
  // last one is the cut depth, -3.2, shown without its sign as 3.20 mm.
  RenderDiagnostics d{1.234, 5.678, 0.1, 0.2, 3, 4, 0, 12.34, 1500.5, -3.2};
  const std::vector<DroStatRow> rows = renderDiagnosticRows(d);
  EXPECT_EQ(rows[0].value, "Avg 1.23 ms (Max 5.68 ms)");
  EXPECT_EQ(rows[2].value, "Avg 3.00 ms (Max 4.00 ms)");
  EXPECT_EQ(rows[4].value, "12.3 regions (Avg)");
  EXPECT_EQ(rows[5].value, "1500 mm\u00B3");  // platform rounding: ties to even
  EXPECT_EQ(rows[6].value, "3.20 mm");
  d.maxCutDepth = 0;
  EXPECT_EQ(renderDiagnosticRows(d)[6].value, "0.00 mm");
}

// ---- Legend ----

TEST(LegendRules, LevelColoursRunFromRedToViolet) {
  for (bool dark : {false, true}) {
    const double l = dark ? 0.6 : 0.45;
    // A lone level is the edge case: spreading hues over count - 1 gaps would divide by zero, so
    // it must come out as plain red.
    EXPECT_EQ(zLevelColor(0, 1, dark).hslHueF() * 360, 0);
    EXPECT_NEAR(zLevelColor(0, 2, dark).hsvHue(), 0, 1);
    EXPECT_NEAR(zLevelColor(1, 2, dark).hsvHue(), 270, 1);
    // The hue is index * 270 / (count - 1). Index 2 of 5 gives 2 * 270 / 4 = 135. The tolerance of
    // 1 covers what is lost when the colour is stored in 8-bit channels.
    EXPECT_NEAR(zLevelColor(2, 5, dark).hsvHue(), 135, 1);
    // The same colour as the toolkit's own HSL conversion, within rounding.
    const QColor ours = zLevelColor(3, 8, dark);
    const QColor theirs = QColor::fromHslF(3 * 270.0 / 7 / 360.0, 0.85, l);
    EXPECT_NEAR(ours.red(), theirs.red(), 1);
    EXPECT_NEAR(ours.green(), theirs.green(), 1);
    EXPECT_NEAR(ours.blue(), theirs.blue(), 1);
    EXPECT_EQ(ours.alpha(), 255);
  }
  EXPECT_NE(zLevelColor(1, 2, true), zLevelColor(1, 2, false));
}

TEST(LegendRules, ListHeightAndTexts) {
  // The height follows 20 px per row plus 10, up to 180. One row gives 30 and eight give 170; nine
  // would need 190 and are held at 180, from where the list scrolls.
  EXPECT_EQ(legendListHeight(1), 30);
  EXPECT_EQ(legendListHeight(8), 170);
  EXPECT_EQ(legendListHeight(9), 180);
  EXPECT_EQ(legendListHeight(100000), 180);
  EXPECT_EQ(zLevelText(-1.5), "-1.50 mm");
  const std::vector<std::string> expected = {"0.00 mm", "-1.50 mm", "-3.00 mm (Max)"};
  EXPECT_EQ(vCarveLabels(-3), expected);
  // The sign of the depth does not matter, so settings that store it either way give the same
  // labels. The middle label is half the depth: 3 gives 1.50.
  EXPECT_EQ(vCarveLabels(3), expected);
  const std::vector<std::string> zero = {"0.00 mm", "-0.00 mm", "-0.00 mm (Max)"};
  EXPECT_EQ(vCarveLabels(0), zero);
}

TEST(LegendRules, ContentChoice) {
  // The order of the checks matters. The 2D view wins over any profile, V-carving wins over a list
  // of levels, and an empty list is looked at last. That is why the V-carve case passes 3 levels
  // and still gets the bar.
  EXPECT_EQ(legendContent(ViewMode::view2D, ProfileType::vCarve, 3), LegendContent::twoD);
  EXPECT_EQ(legendContent(ViewMode::view3D, ProfileType::vCarve, 3), LegendContent::vCarveBar);
  EXPECT_EQ(legendContent(ViewMode::view3D, ProfileType::pocket, 3), LegendContent::layerList);
  EXPECT_EQ(legendContent(ViewMode::view3D, ProfileType::onPath, 0), LegendContent::noLevels);
  EXPECT_EQ(legendTitle(ViewMode::view3D, false), "Z-Depth Layers");
  EXPECT_EQ(legendTitle(ViewMode::view3D, true), "Z-DEPTH LAYERS");
  EXPECT_EQ(legendTitle(ViewMode::view2D, true), "LEGEND");
}

TEST(LegendRules, TwoDKeyFollowsTheThemeExceptFutureCuts) {
  const std::vector<LegendRow> dark = legend2DRows(true), light = legend2DRows(false);
  ASSERT_EQ(dark.size(), 5u);
  EXPECT_TRUE(dark[0].dashed);
  // Row 1 shares its colours between the themes, and the other four must differ. The two literals
  // below are ARGB: a see-through white for dark and a see-through black for light.
  EXPECT_EQ(dark[1].colors, light[1].colors);
  for (std::size_t row : {0u, 2u, 3u, 4u}) EXPECT_NE(dark[row].colors, light[row].colors) << row;
  EXPECT_EQ(dark[3].colors[0].rgba(), 0x3DFFFFFFu);
  EXPECT_EQ(light[3].colors[0].rgba(), 0x42000000u);
  EXPECT_EQ(vCarveStops(true).size(), 10u);
  EXPECT_NEAR(vCarveStops(true).back().hsvHue(), 270, 1);
}

TEST(LegendRules, DashesStartEveryFivePixels) {
  // The pattern is 3 px drawn and 2 px left open. A dash that would pass the end is cut there:
  // with a width of 7 the second runs from 5 to 7 instead of 8.
  const std::vector<std::pair<double, double>> dashes = legendDashes(20);
  const std::vector<std::pair<double, double>> expected = {{0, 3}, {5, 8}, {10, 13}, {15, 18}};
  EXPECT_EQ(dashes, expected);
  const std::vector<std::pair<double, double>> cut = {{0, 3}, {5, 7}};
  EXPECT_EQ(legendDashes(7), cut);
}

// ---- Zoom ----

TEST(ZoomRules, StepsAndSliderMapping) {
  // One step in multiplies by 1.3, as 10 to 13 shows. From 900 that would be 1170, and the result
  // is held at 1000.
  EXPECT_DOUBLE_EQ(zoomInValue(900), 1000);
  EXPECT_DOUBLE_EQ(zoomOutValue(0.012), 0.01);
  EXPECT_DOUBLE_EQ(zoomInValue(10), 13);
  // The slider value is log2(zoom / home), held between -3 and 5. 64 times home would be 6 and
  // stops at 5, and a sixteenth would be -4 and stops at -3. A zero or NaN on either side has no
  // logarithm to use and gives the middle, 0.
  const struct {
    double zoom, home, value;
  } cases[] = {{4, 4, 0},   {11.2, 4, std::log2(2.8)}, {4 * 64, 4, 5}, {4.0 / 16, 4, -3}, {4, 0, 0}, {0, 4, 0},
               {kNaN, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_NEAR(zoomSliderValue(c.zoom, c.home), c.value, 1e-12);
  }
  // The way back is home * 2^value: 2 * 32 = 64 and 8 / 8 = 1. Without a usable home zoom there is
  // no answer, so the optional is empty and the caller must leave the camera alone.
  EXPECT_DOUBLE_EQ(*zoomForSliderValue(5, 2), 64);
  EXPECT_DOUBLE_EQ(*zoomForSliderValue(-3, 8), 1);
  EXPECT_FALSE(zoomForSliderValue(1, 0));
}

// ---- Toolbar ----

TEST(ToolbarRules, OptionStates) {
  ViewportToolbarInputs inputs;
  inputs.viewMode = ViewMode::view3D;
  EXPECT_EQ(viewModeOptionState(ViewMode::view3D, inputs), (ViewModeOptionState{true, false, false, true}));
  // While Render prepares, no option may be tapped, the other views included, but the loading mark
  // belongs to Render alone. This differs from an unavailable Render, checked next, which blocks
  // just its own option.
  inputs.renderPreparing = true;
  for (ViewMode mode : kViewModeOrder) {
    const ViewModeOptionState state = viewModeOptionState(mode, inputs);
    EXPECT_FALSE(state.acceptsTap());
    EXPECT_EQ(state.loading, mode == ViewMode::view3DRender);
  }
  inputs.renderPreparing = false;
  inputs.renderUnavailable = true;
  EXPECT_FALSE(viewModeOptionState(ViewMode::view3DRender, inputs).acceptsTap());
  EXPECT_TRUE(viewModeOptionState(ViewMode::view2D, inputs).acceptsTap());
  EXPECT_TRUE(viewModeOptionState(ViewMode::view3D, inputs).acceptsTap());
  EXPECT_EQ(viewModeGuideStep(ViewMode::view3D), FirstRunGuideStep::inspect3d);
  EXPECT_EQ(viewModeGuideStep(ViewMode::view3DRender), FirstRunGuideStep::render);
  EXPECT_EQ(regionSelectionPopup(true).message, "Drag around the vectors to keep");
  EXPECT_EQ(followToolPopup(false).message, "Follow the tool during simulation");
}

// ---- Diagnostics ----

TEST(DiagnosticsRules, StepsNodesAndFactors) {
  GeometryDiagnostics d;
  // A contour contributes its segments, one fewer than its points. With 1, 3, 0 and 2 points that
  // is 0 + 2 + 0 + 1 = 3. The empty contour must count as 0 and not as -1.
  d.operationContours = {Contour{{{0, 0}}}, Contour{{{0, 0}, {1, 0}, {1, 1}}}, Contour{}, Contour{{{2, 2}, {3, 3}}}};
  EXPECT_EQ(traversalTotalSteps(d), 3);
  EXPECT_EQ(inspectedNode(d, 0), nullptr);  // an empty node list is never indexed
  d.nodes.resize(3);
  d.nodes[2].kind = "junction";
  // -1 means that nothing is selected and yields no node. Any other index is pulled into range, so
  // with three nodes 7 gives the last and -5 the first.
  EXPECT_EQ(inspectedNode(d, -1), nullptr);
  EXPECT_EQ(inspectedNode(d, 7), &d.nodes[2]);
  EXPECT_EQ(inspectedNode(d, -5), &d.nodes[0]);
  // The factor is matched without regard to case, as Tool and TOOL show, and an unknown one gets
  // grey.
  const struct {
    const char* factor;
    QRgb color;
  } factors[] = {{"geometry", 0xFF4CAF50}, {"Tool", 0xFFF44336},       {"TOOL", 0xFFF44336},
                 {"material", 0xFF9C27B0}, {"user_limit", 0xFFFF9800}, {"other", 0xFF9E9E9E}};
  for (const auto& f : factors) EXPECT_EQ(limitingFactorColor(f.factor), f.color) << f.factor;
  EXPECT_EQ(cacheKeyText("0123456789abcdef"), "0123456789ab...");
  // Twelve characters are kept and three dots added. A shorter key is filled up with dots to the
  // same 15 characters, so "abc" is followed by twelve.
  EXPECT_EQ(cacheKeyText("abc"), "abc" + std::string(12, '.'));
  EXPECT_EQ(cacheKeyText(""), std::string(15, '.'));
}

TEST(DiagnosticsRules, InspectorAndKernelRows) {
  DiagnosticNode node{{1.234, -5.678}, "branch", 0.75, -1.5, 0, "Tool"};
  const std::vector<InspectorRow> rows = nodeInspectorRows(node);
  ASSERT_EQ(rows.size(), 6u);
  // Kind and limiting factor are shown in capitals whatever their case in the data. The highlight
  // of the last row is the same red that limitingFactorColor() gives for Tool.
  EXPECT_EQ(rows[0].value, "BRANCH");
  EXPECT_EQ(rows[1].value, "X: 1.23, Y: -5.68");
  EXPECT_EQ(rows[2].value, "0.750 mm");
  EXPECT_EQ(rows[3].value, "1.500 mm");
  EXPECT_EQ(rows[4].value, "-1.500 mm");
  EXPECT_EQ(rows[5].value, "TOOL");
  EXPECT_EQ(rows[5].highlight, 0xFFF44336u);
  // This is 2^64 - 1, the largest 64-bit count. It comes out whole only if the number stays an
  // unsigned integer up to the text: read as signed it would be -1, and a double would lose its
  // last digits.
  KernelStats stats{18446744073709551615ull, 12, 3, 1, 40, 2.345, "deadbeefcafe0011"};
  const std::vector<InspectorRow> kernel = kernelStatRows(stats);
  EXPECT_EQ(kernel[0].value, "18446744073709551615 -> 12");
  EXPECT_EQ(kernel[1].value, "3 / 1");
  EXPECT_EQ(kernel[3].value, "2.35 ms");
  EXPECT_EQ(kernel[4].value, "deadbeefcafe...");
}

TEST(DiagnosticsRules, TraversalSwitchJumpsToTheLastStepOnlyFromZero) {
  PreviewController preview;
  setDiagnosticOverlay(preview, DiagnosticOverlay::traversal, true, 40);
  EXPECT_TRUE(preview.showTraversal());
  EXPECT_EQ(preview.traversalStepIndex(), 40);
  setDiagnosticOverlay(preview, DiagnosticOverlay::traversal, false, 40);
  EXPECT_EQ(preview.traversalStepIndex(), 40);  // switching off keeps the index
  // A position picked by hand, 12, must survive switching the overlay on again. Only an index of 0
  // is taken as not yet chosen and replaced by the last step.
  preview.setTraversalStepIndex(12);
  setDiagnosticOverlay(preview, DiagnosticOverlay::traversal, true, 40);
  EXPECT_EQ(preview.traversalStepIndex(), 12);
  setDiagnosticOverlay(preview, DiagnosticOverlay::regions, true, 40);
  EXPECT_TRUE(preview.showRegions());
  setDiagnosticOverlay(preview, DiagnosticOverlay::skeleton, true, 40);
  EXPECT_TRUE(preview.showMedialAxis());
}

}  // namespace
}  // namespace carvolane::app
