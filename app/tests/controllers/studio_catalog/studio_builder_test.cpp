// The studio builder with stand-in engine functions: what each source kind
// builds to, the repeat arithmetic, the motif view box and compile memo, and
// the argument errors a draft can cause.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "controllers/studio/studio_builder.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "ground/utils/json.hpp"
#include "ground/utils/svg_extent.hpp"
#include "support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

using testing::wait;

// The 150 by 100 size, the 2.5 depth and the waves pattern reappear in the relief test's expected
// outline, preview and item id, so they change together.
const std::string kPanel =
    R"({"version":1,"pattern":"waves","width":150,"height":100,"depth":2.5,"scale":1,"distortion":0,)"
    R"("direction":0,"seed":1,"border":0,"parameters":{}})";

StudioSource sourceOf(const std::string& text) { return StudioSource::fromJson(json::parse(text)->view()).value(); }

StudioDraft shapeDraft(double width, double height) {
  CncShapeParameters parameters;
  parameters.width = width;
  parameters.height = height;
  return StudioDraft(StudioSource(ShapeSource{CncShapeType::rectangle, parameters}));
}

// The document's 120 by 90 is the size the tests expect when the compiled view box gives none. The
// id is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
StudioDraft motifDraft(const std::string& templateId = "star") {
  return StudioDraft(sourceOf(R"({"kind":"motif","template":")" + templateId +
                              R"(","document":{"version":2,"width":120.0,"height":90.0,"components":[]}})"));
}

// Stands in for the engine: counts compiles and answers a fixed SVG.
struct FakeEngine {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 90"><path d="M0 0 L5 5"/></svg>)";
  // While set, compiles fail with this text. A test can set or reset it after builder(), because
  // the functions read it at call time.
  std::optional<std::string> compileError;
  std::optional<std::string> previewError;
  // Counts failed compiles too, since the step comes before the error check; the memo test relies
  // on that.
  int compiles = 0;
  int previews = 0;

  // The functions capture this engine by pointer, so it must outlive the builder and stay at its
  // address. Builders made from one engine share its counters and errors but not their memos.
  StudioBuilder builder() {
    return StudioBuilder(
        [this](json::Json document) -> QCoro::Task<Result<CompiledSketchDesign>> {
          ++compiles;
          // EXPECT, not ASSERT: a fatal assertion leaves by a plain return, which a coroutine may
          // not contain.
          EXPECT_EQ(document.view().asObject()->integer("version").value(), 2);
          if (compileError) co_return Result<CompiledSketchDesign>(fail(*compileError));
          CompiledSketchDesign design;
          design.svg = svg;
          design.components.push_back(
              json::parse(R"({"id":"a","label":"A","kind":"star","parameters":{},"paths":[]})").value());
          co_return Result<CompiledSketchDesign>(design);
        },
        [this](ReliefDesign design) -> QCoro::Task<Result<ReliefPreview>> {
          ++previews;
          if (previewError) co_return Result<ReliefPreview>(fail(*previewError));
          // The second sample carries the design's depth, so a preview of {0.0, -2.5} shows that
          // the panel's own design reached the engine.
          co_return Result<ReliefPreview>(ReliefPreview{2, 1, {0.0, -design.depth()}});
        });
  }
};

// Waits for the task to finish, so the tests read as plain sequential code. Revision 3 is a filler
// for tests that don't look at it.
StudioBuildOutcome build(StudioBuilder& builder, const StudioDraft& draft, std::int64_t revision = 3) {
  return wait(builder.build(draft, revision));
}

TEST(StudioBuilder, ReliefBuildsItsPanelOutlineAndPreview) {
  FakeEngine engine;
  auto builder = engine.builder();
  const StudioDraft draft{StudioSource(ReliefSource(ReliefDesign::fromText(kPanel).value()))};
  const auto outcome = build(builder, draft, 7);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  const auto& result = *outcome.result();
  EXPECT_EQ(result.svg(),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="150.0" height="100.0" viewBox="0 0 150.0 100.0">)"
            R"(<path d="M0 0 H150.0 V100.0 H0 Z" fill="none" stroke="black"/></svg>)");
  EXPECT_EQ(result.itemId(), "relief_waves");
  EXPECT_EQ(result.width(), 150);
  EXPECT_EQ(result.height(), 100);
  EXPECT_EQ(result.revision(), 7);
  ASSERT_NE(result.surface(), nullptr);
  EXPECT_EQ(result.vector(), nullptr);
  EXPECT_EQ(result.surface()->depth(), 2.5);
  EXPECT_EQ(result.surface()->preview(), (ReliefPreview{2, 1, {0.0, -2.5}}));
  EXPECT_EQ(reliefOutlineSvg(12.5, 0.1),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="12.5" height="0.1" viewBox="0 0 12.5 0.1">)"
            R"(<path d="M0 0 H12.5 V0.1 H0 Z" fill="none" stroke="black"/></svg>)");

  // A repeated relief is refused before the engine is asked; an engine
  // failure is not the draft's fault.
  const auto repeated = build(builder, draft.copyWith(std::nullopt, true));
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(),
            (StudioBuildError{"Relief textures fill the panel; use feature size to adjust repetition.", true}));
  // Still 1, from the first build: the refused repeat asked for no preview.
  EXPECT_EQ(engine.previews, 1);
  engine.previewError = "Relief exceeds generation budget. Increase stepover/resolution spacing or reduce panel size.";
  // The same draft built well above, so this failure also shows that a relief preview is asked for
  // again instead of being remembered.
  EXPECT_EQ(build(builder, draft).error(), (StudioBuildError{*engine.previewError, false}));
}

// A view box counts only when it holds exactly four numbers, split by spaces or commas and with
// signs allowed. With three, five or none the size is the 120 by 90 of the draft's document.
TEST(StudioBuilder, MotifSizeComesFromTheCompiledViewBox) {
  struct Row {
    const char* name;
    const char* root;
    double width;
    double height;
  } rows[] = {
      {"commasAndSpaces", R"(<svg viewBox="  10,20  100 80 " width="5mm">)", 100, 80},
      {"threeNumbers", R"(<svg viewBox="0 0 100">)", 120, 90},
      {"fiveNumbers", R"(<svg viewBox="0 0 100 80 1">)", 120, 90},
      {"none", R"(<svg>)", 120, 90},
      {"signed", R"(<svg viewBox="-5,+5,60,40">)", 60, 40},
  };
  for (const Row& row : rows) {
    // A fresh engine and builder for each row: the draft is the same throughout, so a shared
    // builder would answer the later rows from the first row's compile.
    FakeEngine engine;
    engine.svg = std::string(row.root) + R"(<circle r="4"/></svg>)";
    auto builder = engine.builder();
    const auto outcome = build(builder, motifDraft());
    ASSERT_TRUE(outcome.ok()) << row.name << ": " << outcome.error().message;
    const auto& result = *outcome.result();
    EXPECT_EQ(result.width(), row.width) << row.name;
    EXPECT_EQ(result.height(), row.height) << row.name;
    EXPECT_EQ(result.itemId(), "motif_star");
    // The root's size is rewritten in number text; the content stays.
    const std::string size = "width=\"" + studioNumberText(row.width) + "\"";
    EXPECT_NE(result.svg().find(size), std::string::npos) << row.name << ": " << result.svg();
    EXPECT_NE(result.svg().find("height=\"" + studioNumberText(row.height) + "\""), std::string::npos) << row.name;
    EXPECT_NE(result.svg().find("<circle r=\"4\""), std::string::npos) << row.name;
    EXPECT_EQ(result.svg().find("5mm"), std::string::npos) << row.name;
    ASSERT_NE(result.vector(), nullptr);
    EXPECT_EQ(result.vector()->components().size(), 1u);
    EXPECT_EQ(result.vector()->instanceCount(), 1);
  }

  // The origin reaches the repeat: a design drawn from (10, 20) is centred
  // in each cell by moving it back by the origin plus half its size.
  FakeEngine engine;
  engine.svg = R"(<svg viewBox="10,20 100 80"><rect x="10" y="20" width="100" height="80"/></svg>)";
  auto builder = engine.builder();
  StudioRepeat repeat;
  // A 250 by 100 canvas has room for two 100 wide cells across and one 80 high row, hence two
  // instances.
  repeat.width = 250;
  repeat.height = 100;
  const auto repeated = build(builder, motifDraft().copyWith(std::nullopt, true, repeat));
  ASSERT_TRUE(repeated.ok()) << repeated.error().message;
  EXPECT_EQ(repeated.result()->vector()->instanceCount(), 2);
  // Half of 100 by 80 is 50 and 40; added to the origin (10, 20) that gives the centre (60, 60),
  // which the move brings to zero.
  EXPECT_NE(repeated.result()->svg().find("translate(-60 -60)"), std::string::npos) << repeated.result()->svg();
}

// An unreadable picture is the engine's failure, so argument is false. The zeroWidth row is the
// exception: its four numbers read, then the general size rule refuses them with argument true.
// Compare notANumberAfterFour with the fiveNumbers row above: a fifth number gives the fallback
// size, while a fifth word that is no number is an error.
TEST(StudioBuilder, MotifFailuresAreNotTheDraftsFault) {
  struct Row {
    const char* name;
    const char* svg;
    StudioBuildError error;
  } rows[] = {
      {"notXml", "<svg", {"", false}},
      {"notANumber", R"(<svg viewBox="0 0 1e3 eighty"/>)", {"", false}},
      {"notANumberAfterFour", R"(<svg viewBox="0 0 100 80 px"/>)", {"", false}},
      {"zeroWidth", R"(<svg viewBox="0 0 0 80"/>)", {"Design dimensions must be finite and greater than zero.", true}},
      {"infiniteOrigin", R"(<svg viewBox="1e999 0 10 10"/>)", {"", false}},
  };
  for (const Row& row : rows) {
    FakeEngine engine;
    engine.svg = row.svg;
    auto builder = engine.builder();
    const auto outcome = build(builder, motifDraft());
    ASSERT_FALSE(outcome.ok()) << row.name;
    EXPECT_EQ(outcome.error().argument, row.error.argument) << row.name << ": " << outcome.error().message;
    if (!row.error.message.empty()) {
      EXPECT_EQ(outcome.error().message, row.error.message) << row.name;
    }
    EXPECT_FALSE(outcome.error().message.empty()) << row.name;
  }
}

// The memo goes by the source: turning the repeat on or changing its canvas leaves the motif
// unchanged, so the compiled SVG is laid out again without another compile.
TEST(StudioBuilder, OneCompileServesRepeatEdits) {
  FakeEngine engine;
  auto builder = engine.builder();
  const StudioDraft draft = motifDraft();
  ASSERT_TRUE(build(builder, draft).ok());
  ASSERT_TRUE(build(builder, draft.copyWith(std::nullopt, true)).ok());
  StudioRepeat wider;
  wider.width = 400;
  ASSERT_TRUE(build(builder, draft.copyWith(std::nullopt, true, wider)).ok());
  EXPECT_EQ(engine.compiles, 1);

  // Another source compiles; a failed compile keeps the last good memo.
  // The failure also tries, once, the item's default design for its
  // components, which fails here too and brings none.
  engine.compileError = "Sketch design is invalid";
  const auto failed = build(builder, motifDraft("radial"));
  EXPECT_EQ(failed.error(), (StudioBuildError{"Sketch design is invalid", false}));
  // One compile from before, one for radial and one for its default design make 3. The next build
  // tries radial again but not the failed default, which makes 4.
  EXPECT_EQ(engine.compiles, 3);
  EXPECT_FALSE(build(builder, motifDraft("radial")).ok());
  EXPECT_EQ(engine.compiles, 4);
  EXPECT_TRUE(build(builder, draft).ok());
  // compileError is still set, so this build could succeed only from the remembered star design.
  EXPECT_EQ(engine.compiles, 4);
  // Each builder keeps its own memo.
  auto other = engine.builder();
  // The new builder has nothing remembered and must compile, so the error has to be cleared first.
  engine.compileError.reset();
  EXPECT_TRUE(build(other, draft).ok());
  EXPECT_EQ(engine.compiles, 5);
}

TEST(StudioBuilder, RepeatedShapesPreserveOrFitTheirCells) {
  FakeEngine engine;
  auto builder = engine.builder();

  // Cells follow the design: 25 by 15 mm with no gap on a 100 by 100 canvas.
  StudioRepeat preserve;
  preserve.width = 100;
  preserve.height = 100;
  preserve.spacingX = 5;
  preserve.spacingY = 5;
  const auto kept = build(builder, shapeDraft(20, 10).copyWith(std::nullopt, true, preserve));
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  const auto& keptResult = *kept.result()->vector();
  // 100 / 25 gives 4 columns; 100 / 15 gives 6.67, cut down to 6 whole rows.
  EXPECT_EQ(keptResult.instanceCount(), 4 * 6);
  EXPECT_EQ(keptResult.scale(), 1);
  EXPECT_EQ(keptResult.eachWidth(), 20);
  EXPECT_EQ(keptResult.eachHeight(), 10);
  EXPECT_EQ(keptResult.width(), 100);
  // The result is as large as the canvas, not the tiles: six rows of 15 cover just 90 of the 100.
  EXPECT_EQ(keptResult.height(), 100);
  EXPECT_EQ(keptResult.itemId(), "shape_rectangle");
  EXPECT_TRUE(keptResult.components().empty());

  // Fitted: 24 mm cells, 12 % gap, a 100 by 50 design.
  const StudioRepeat fit = StudioRepeat{}.copyWith({.sizing = StudioSizing::fitToCell});
  const auto fitted = build(builder, shapeDraft(100, 50).copyWith(std::nullopt, true, fit));
  ASSERT_TRUE(fitted.ok()) << fitted.error().message;
  const auto& fittedResult = *fitted.result()->vector();
  // The gap leaves 24 × 0.88 = 21.12 of the cell. The width needs 21.12 / 100 = 0.2112 and the
  // height 21.12 / 50 = 0.4224; the smaller scale is used so that both sides fit.
  EXPECT_NEAR(fittedResult.scale(), 0.2112, 1e-12);
  EXPECT_NEAR(fittedResult.eachWidth(), 21.12, 1e-12);
  EXPECT_NEAR(fittedResult.eachHeight(), 10.56, 1e-12);
  // 300 / 24 is 12.5, cut down to 12 whole cells across.
  EXPECT_EQ(fittedResult.instanceCount(), 12 * 12);
  EXPECT_EQ(fittedResult.width(), 300);

  // A single shape is its own size.
  const auto single = build(builder, shapeDraft(40, 30));
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single.result()->width(), 40);
  EXPECT_EQ(single.result()->height(), 30);
  EXPECT_EQ(single.result()->vector()->instanceCount(), 1);
}

TEST(StudioBuilder, LatticesTakeTheRepeatTile) {
  FakeEngine engine;
  auto builder = engine.builder();
  const StudioDraft lattice{sourceOf(R"({"kind":"lattice","motif":"hexagon"})")};
  // Canvas and tile sizes differ so the checks can tell which one was used; fitToCell is set to
  // show that a lattice ignores it.
  const StudioRepeat repeat = StudioRepeat{}.copyWith(
      {.width = 100, .height = 60, .tileWidth = 30, .tileHeight = 20, .sizing = StudioSizing::fitToCell});
  const auto single = build(builder, lattice.copyWith(std::nullopt, false, repeat));
  ASSERT_TRUE(single.ok()) << single.error().message;
  // A single lattice is one tile, so its size is the 30 by 20 tile and not the 100 by 60 canvas.
  EXPECT_EQ(single.result()->width(), 30);
  EXPECT_EQ(single.result()->height(), 20);
  EXPECT_EQ(single.result()->vector()->instanceCount(), 1);
  EXPECT_EQ(single.result()->itemId(), "lattice_hexagon");

  // Repeated, the sizing plays no part: cells are the repeat's tile.
  const auto repeated = build(builder, lattice.copyWith(std::nullopt, true, repeat));
  ASSERT_TRUE(repeated.ok()) << repeated.error().message;
  // 100 / 30 is cut down to 3 columns and 60 / 20 gives 3 rows.
  EXPECT_EQ(repeated.result()->vector()->instanceCount(), 3 * 3);
  EXPECT_EQ(repeated.result()->vector()->scale(), 1);
  EXPECT_EQ(repeated.result()->width(), 100);
  RepeatPatternSpec spec{RepeatPatternMotif::hexagon, RepeatPatternMode::grid, 100, 60, 30, 20, 12, false};
  EXPECT_EQ(repeated.result()->svg(), spec.toSvg().value());
}

TEST(StudioBuilder, ArgumentErrorsOfRepeatsAndShapes) {
  struct Row {
    const char* name;
    StudioDraft draft;
    std::string message;
  };
  const StudioDraft shape = shapeDraft(20, 10);
  // Lays the given changes over a default repeat of the 20 by 10 shape, so a row names just the
  // fields that matter to its error.
  const auto repeated = [&](StudioRepeat::Changes changes) {
    return shape.copyWith(std::nullopt, true, StudioRepeat{}.copyWith(changes));
  };
  // NaN needs the finite check, as NaN < 0 is false. tileTooBig has a canvas as wide as the
  // design, but the cell adds the default spacing. tooDense asks for 100 columns by 200 rows,
  // 20000 tiles. latticeTile isn't repeated, so its tile serves as the canvas and the message
  // speaks of the canvas height.
  const Row rows[] = {
      {"negativeSpacing", repeated({.spacingX = -1}), "Spacing must be finite and non-negative."},
      {"nanSpacing", repeated({.spacingY = std::nan("")}), "Spacing must be finite and non-negative."},
      {"gap", repeated({.gapPercent = 45, .sizing = StudioSizing::fitToCell}), "Gap must be between 0 and 44 percent."},
      {"tileTooBig", repeated({.width = 20, .height = 20}), "A tile must fit within the canvas."},
      {"tooDense", repeated({.width = 2000, .height = 2000, .spacingX = 0, .spacingY = 0}),
       "Pattern is too dense. Use fewer than 1024 tiles."},
      {"noCanvas", repeated({.width = 0}), "Canvas width must be greater than zero."},
      {"latticeTile",
       StudioDraft(sourceOf(R"({"kind":"lattice","motif":"ogee"})"))
           .copyWith(std::nullopt, false, StudioRepeat{}.copyWith({.tileHeight = -3})),
       "Canvas height must be greater than zero."},
  };
  FakeEngine engine;
  auto builder = engine.builder();
  for (const Row& row : rows) {
    const auto outcome = build(builder, row.draft);
    ASSERT_FALSE(outcome.ok()) << row.name;
    EXPECT_EQ(outcome.error(), (StudioBuildError{row.message, true})) << row.name;
  }
  // The shape generator's own sentence passes through as the draft's fault.
  const auto badShape = build(builder, shapeDraft(-5, 10));
  ASSERT_FALSE(badShape.ok());
  EXPECT_TRUE(badShape.error().argument);
  EXPECT_FALSE(badShape.error().message.empty());
}

// What a design's outlines span, against what the geometry gives: its layout
// box is larger wherever the shape leaves it unfilled.
TEST(StudioBuilder, TheDrawnSizeIsWhatTheOutlinesSpan) {
  const auto shape = [](CncShapeType type, auto set) {
    CncShapeParameters parameters;
    set(parameters);
    return StudioDraft(StudioSource(ShapeSource{type, parameters}));
  };
  struct Row {
    const char* name;
    StudioDraft draft;
    double boxWidth, boxHeight;
    double drawnWidth, drawnHeight;
  } rows[] = {
      // Corners at ±30° off the vertical: 100·cos 30° across the flats.
      {"hexagon",
       shape(CncShapeType::polygon,
             [](auto& p) {
               p.diameter = 100;
               p.sides = 6;
             }),
       100, 100, 100 * std::cos(std::numbers::pi / 6), 100},
      // Points at -90° + 72°k: 100·cos 18° wide, 50 + 50·sin 54° tall.
      {"star",
       shape(CncShapeType::star,
             [](auto& p) {
               p.diameter = 100;
               p.pointCount = 5;
               // The inner points lie at radius 22.5, well inside the outer ones, so the outer
               // five decide the span: about 95.11 wide and 90.45 tall.
               p.innerRatioPercent = 45;
             }),
       100, 100, 100 * std::cos(std::numbers::pi / 10), 50 + 50 * std::sin(0.3 * std::numbers::pi)},
      // The flared heads reach 0.42 of the height either side of the middle.
      {"wrench",
       shape(CncShapeType::wrench,
             [](auto& p) {
               p.width = 140;
               p.height = 36;
               p.boreDiameter = 18;
               p.armWidth = 16;
             }),
       140, 36, 140, 2 * 0.42 * 36},
      {"rectangle",
       shape(CncShapeType::rectangle,
             [](auto& p) {
               p.width = 100;
               p.height = 60;
             }),
       100, 60, 100, 60},
      {"circle", shape(CncShapeType::circle, [](auto& p) { p.diameter = 100; }), 100, 100, 100, 100},
  };
  FakeEngine engine;
  auto builder = engine.builder();
  for (const Row& row : rows) {
    const auto outcome = build(builder, row.draft);
    ASSERT_TRUE(outcome.ok()) << row.name << ": " << outcome.error().message;
    const VectorBuildResult& result = *outcome.result()->vector();
    EXPECT_EQ(result.width(), row.boxWidth) << row.name;
    EXPECT_EQ(result.height(), row.boxHeight) << row.name;
    EXPECT_NEAR(result.drawnWidth(), row.drawnWidth, 1e-4) << row.name;
    EXPECT_NEAR(result.drawnHeight(), row.drawnHeight, 1e-4) << row.name;
  }

  // Repeated, each placed design spans its outlines times its scale.
  const StudioDraft hexagon = rows[0].draft;
  const auto kept = build(builder, hexagon.copyWith(std::nullopt, true, StudioRepeat{}));
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept.result()->vector()->eachWidth(), 100);
  EXPECT_NEAR(kept.result()->vector()->drawnWidth(), rows[0].drawnWidth, 1e-4);
  const auto fitted = build(
      builder, hexagon.copyWith(std::nullopt, true, StudioRepeat{}.copyWith({.sizing = StudioSizing::fitToCell})));
  ASSERT_TRUE(fitted.ok()) << fitted.error().message;
  const VectorBuildResult& fit = *fitted.result()->vector();
  // With the default 24 mm cells and 12 % gap the scale is 0.2112, which makes the hexagon about
  // 18.29 by 21.12.
  EXPECT_NEAR(fit.drawnWidth(), rows[0].drawnWidth * fit.scale(), 1e-4);
  EXPECT_NEAR(fit.drawnHeight(), 100 * fit.scale(), 1e-4);

  // A motif: transforms applied, curves measured at their extremes rather
  // than their handles (the arc's handles reach y = 0, the arc 12.5).
  engine.svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 90">)"
               R"svg(<g transform="translate(10 0)"><circle cx="50" cy="50" r="20"/></g>)svg"
               R"(<path d="M0 50 C0 0 100 0 100 50"/></svg>)";
  const auto motif = build(builder, motifDraft());
  ASSERT_TRUE(motif.ok()) << motif.error().message;
  EXPECT_NEAR(motif.result()->vector()->drawnWidth(), 100, 1e-4);
  EXPECT_NEAR(motif.result()->vector()->drawnHeight(), 70 - 12.5, 1e-4);
}

TEST(SvgDrawnExtent, NothingDrawnOrNotAPicture) {
  // Text that isn't XML and a valid picture with nothing drawn both give no extent, so a caller
  // can't tell them apart by the result.
  EXPECT_EQ(svgDrawnExtent("<svg"), std::nullopt);
  EXPECT_EQ(svgDrawnExtent(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"/>)"), std::nullopt);
  // A lone straight line still spans its length.
  const auto line = svgDrawnExtent(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                                   R"(<path d="M1 2 L9 2"/></svg>)");
  ASSERT_TRUE(line.has_value());
  EXPECT_DOUBLE_EQ(line->width(), 8);
  EXPECT_DOUBLE_EQ(line->height(), 0);
}

// The compiler calls a motif's area its canvas, a word the studio keeps for
// the repeat; the refusal names the design area and its size instead.
TEST(StudioBuilder, AMotifOutsideItsAreaIsToldByTheDesignArea) {
  FakeEngine engine;
  // The text has to hold the compiler's own wording, as the builder rewrites the part about the
  // canvas; the size in the answer is the draft document's 120 by 90.
  engine.compileError = "Kumiko extends beyond the canvas. Reduce size or adjust its position.";
  auto builder = engine.builder();
  const auto outcome = build(builder, motifDraft());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message,
            "Kumiko extends beyond the 120 \u00d7 90 mm design area. Reduce size or adjust its position.");
  // Other refusals pass unchanged.
  engine.compileError = "Design is too complex; reduce pattern counts.";
  // The same draft fails with the new text, so a failure isn't remembered and the compile runs
  // again.
  EXPECT_EQ(build(builder, motifDraft()).error().message, "Design is too complex; reduce pattern counts.");
}

// A motif draft that does not compile still brings the components of its
// item's default design, learnt by one compile and kept for later failures.
TEST(StudioBuilder, AFailingMotifBringsItsDefaultComponents) {
  // FakeEngine can't serve here: its result doesn't depend on the document, while this test needs
  // the draft to fail and the default design to succeed. The count is declared before the builder,
  // whose function refers to it.
  int compiles = 0;
  StudioBuilder builder(
      [&](json::Json document) -> QCoro::Task<Result<CompiledSketchDesign>> {
        ++compiles;
        // The draft below is 120 by 90; the catalogue's star is 120 by 120.
        if (document.view().asObject()->real("height").value() != 120)
          co_return Result<CompiledSketchDesign>(
              fail("Star extends beyond the canvas. Reduce size or adjust its position."));
        CompiledSketchDesign design;
        design.svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120"/>)";
        design.components.push_back(json::parse(R"({"id":"star_motif","parameters":{}})").value());
        co_return Result<CompiledSketchDesign>(design);
      },
      [](ReliefDesign) -> QCoro::Task<Result<ReliefPreview>> { co_return Result<ReliefPreview>(ReliefPreview{}); });
  for (int round = 0; round < 2; ++round) {
    const auto outcome = build(builder, motifDraft("star"), round);
    ASSERT_FALSE(outcome.ok());
    ASSERT_NE(outcome.error().defaultComponents, nullptr) << round;
    ASSERT_EQ(outcome.error().defaultComponents->size(), 1u);
    EXPECT_EQ(outcome.error().defaultComponents->front().view().asObject()->string("id").value(), "star_motif");
  }
  // Round 0 compiles the draft and the default; round 1 compiles the draft alone and takes the
  // components kept from round 0: 2 + 1 = 3.
  EXPECT_EQ(compiles, 3) << "the default design is compiled once";
  // A template the catalogue does not know brings none.
  const auto unknown = build(builder, motifDraft("nosuch"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().defaultComponents, nullptr);
}

TEST(StudioBuilder, HandOverFileNames) {
  const auto result = [](const char* itemId) {
    // The item id is what the name is made from; the sizes and the other numbers are fillers.
    return VectorBuildResult("<svg/>", itemId, 10, 10, 0, 10, 10, 1, 1, {});
  };
  const StudioDraft star{StudioSource(ShapeSource{CncShapeType::star, {}})};
  EXPECT_EQ(studioDesignFileName(star.copyWith(std::nullopt, true), result("shape_star")), "repeat-shape_star.svg");
  EXPECT_EQ(studioDesignFileName(star, result("shape_star")), "shape_star.svg");
  const StudioDraft relief{StudioSource(ReliefSource(ReliefDesign::fromText(kPanel).value()))};
  // The draft's pattern is waves but the result says relief_scallop, which shows that the name
  // follows the result and not the draft.
  EXPECT_EQ(studioDesignFileName(relief, SurfaceBuildResult("<svg/>", "relief_scallop", 1, 1, 0, {}, 1)),
            "relief_scallop.svg");
}

// Each text reads back to the same double. The exact SVG comparisons above depend on this form:
// 150 becomes 150.0, 12.5 gains nothing, and 1/3 needs sixteen digits.
TEST(StudioNumberText, WholeRealsKeepTheirPoint) {
  struct Row {
    double value;
    const char* text;
  } rows[] = {{150, "150.0"}, {12.5, "12.5"}, {0.1, "0.1"}, {-3, "-3.0"}, {1.0 / 3.0, "0.3333333333333333"}};
  for (const Row& row : rows) EXPECT_EQ(studioNumberText(row.value), row.text) << row.text;
}

}  // namespace
}  // namespace carvolane::app
