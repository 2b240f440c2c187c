// Where the viewport draws the tool and what the readout says, for generated
// toolpaths and opened programs, with and without a simulation frame.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "widgets/preview/viewport_tool_state.hpp"

namespace carvolane::app {
namespace {

// One row of the table. An empty frame reaches the resolver as a null pointer, and program picks
// between the imported motions and the generated moves. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct ToolStateCase {
  const char* name;
  std::optional<FrameData> frame;
  bool program = false;  // the three-motion program below, stock origin (10, 20, 0)
  std::vector<Move> moves;
  bool originCenter = false;
  double progress = 0;
  ViewportToolState expected;
};

// The defaults describe a cutting tool: feed above zero with the spindle on. A case that wants a
// dwell passes feed 0.
FrameData frameAt(double x, double y, double z, std::uint32_t move, double feed = 1000, bool spindle = true) {
  FrameData f;
  f.toolX = x;
  f.toolY = y;
  f.toolZ = z;
  f.moveIndex = move;
  f.feed = feed;
  f.spindleOn = spindle;
  return f;
}

// Even indices are rapids without a depth and odd ones are cuts at -1.5, so the expected state
// text shows which move was picked. Move i sits at (i, 2i), which makes the position reveal the
// index too: move 5 is a cut at (5, 10, -1.5).
std::vector<Move> elevenMoves() {
  std::vector<Move> moves;
  moves.reserve(11);
  for (int i = 0; i < 11; ++i) {
    moves.push_back(i % 2 ? Move::linear(i, 2 * i, -1.5, 800) : Move::rapid(i, 2 * i));
  }
  return moves;
}

// Leaving out the last argument keeps the override fields at their defaults, so the case then
// demands that the resolver sets no override.
ViewportToolState expect(std::int64_t index, double x, double y, double z, const char* text,
                         std::optional<std::array<double, 3>> over = std::nullopt) {
  ViewportToolState s;
  s.moveIndex = index;
  s.x = x;
  s.y = y;
  s.z = z;
  s.stateText = text;
  if (over) {
    s.overrideX = (*over)[0];
    s.overrideY = (*over)[1];
    s.overrideZ = (*over)[2];
  }
  return s;
}

class ToolStateTable : public ::testing::TestWithParam<ToolStateCase> {};

// Runs each row through the same stock, 300 by 200 with a safe height of 5, and the same three
// motions. Rows differ only in frame, source, origin setting and progress.
TEST_P(ToolStateTable, Resolves) {
  const ToolStateCase& c = GetParam();
  Material material{"Pine", 300, 200, 19, 5};
  GeneratorSettings settings;
  settings.originCenter = c.originCenter;
  ImportedProgram program;
  // The motions join end to start: across at height 5, straight down to -2, then a dwell in place.
  // Both ends of the dwell are equal, so its position is the same wherever in it the tool is read.
  ProgramMotion rapid{{0, 0, 5}, {30, 40, 5}, ProgramMotionKind::rapid};
  ProgramMotion feed{{30, 40, 5}, {30, 40, -2}, ProgramMotionKind::feed};
  ProgramMotion dwell{{30, 40, -2}, {30, 40, -2}, ProgramMotionKind::dwell};
  program.motions = {rapid, feed, dwell};
  ProgramSetup setup;
  // With a frame the origin is added to the readout: (5, 5) reads (15, 25) and the override keeps
  // (5, 5). Without one it is subtracted for the override: a motion starting at (30, 40) gives
  // (20, 20).
  setup.stockOrigin = {10, 20, 0};
  const ViewportToolState got =
      ViewportToolState::resolve(c.frame ? &*c.frame : nullptr, c.program ? &program : nullptr,
                                 c.program ? &setup : nullptr, material, c.moves, settings, c.progress);
  EXPECT_EQ(got.moveIndex, c.expected.moveIndex);
  EXPECT_EQ(got.stateText, c.expected.stateText);
  EXPECT_DOUBLE_EQ(got.x, c.expected.x);
  EXPECT_DOUBLE_EQ(got.y, c.expected.y);
  EXPECT_DOUBLE_EQ(got.z, c.expected.z);
  // Compared as a whole, so a missing override differs from one of zero. The expected values are
  // whole numbers, which doubles hold exactly.
  EXPECT_EQ(got.overrideX, c.expected.overrideX);
  EXPECT_EQ(got.overrideY, c.expected.overrideY);
  EXPECT_EQ(got.overrideZ, c.expected.overrideZ);
}

// The edges covered are an empty move list, NaN progress, which reads as move 0, and a frame index
// of 40, which is held to the last move, 10, and reads IDLE. With the origin at the stock centre,
// a frame at (150, 100) reads (0, 0), half of 300 by 200, while its override stays at (150, 100).
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolStateTable,
    ::testing::Values(ToolStateCase{"nothing", std::nullopt, false, {}, false, 0.7, expect(0, 0, 0, 5, "RAPID")},
                      ToolStateCase{"progress_half_of_eleven_moves", std::nullopt, false, elevenMoves(), false, 0.5,
                                    expect(5, 5, 10, -1.5, "FEED G1")},
                      ToolStateCase{"progress_rapid_uses_safe_z", std::nullopt, false, elevenMoves(), false, 0.4,
                                    expect(4, 4, 8, 5, "RAPID G0")},
                      ToolStateCase{"nan_progress_is_the_start", std::nullopt, false, elevenMoves(), false, NAN,
                                    expect(0, 0, 0, 5, "RAPID G0")},
                      ToolStateCase{"frame_past_the_last_move", frameAt(7, 8, -3, 40), false, elevenMoves(), false, 0,
                                    expect(10, 7, 8, -3, "IDLE", std::array<double, 3>{7, 8, -3})},
                      ToolStateCase{"origin_at_stock_centre", frameAt(150, 100, -1, 3), false, elevenMoves(), true, 0,
                                    expect(3, 0, 0, -1, "FEED G1", std::array<double, 3>{150, 100, -1})},
                      ToolStateCase{"spindle_on_feed_zero_dwells", frameAt(1, 2, -1, 3, 0, true), false, elevenMoves(),
                                    false, 0, expect(3, 1, 2, -1, "DWELL G4", std::array<double, 3>{1, 2, -1})},
                      ToolStateCase{"frame_on_a_rapid", frameAt(1, 2, 5, 2, 0, false), false, elevenMoves(), false, 0,
                                    expect(2, 1, 2, 5, "RAPID G0", std::array<double, 3>{1, 2, 5})},
                      ToolStateCase{"program_frame_adds_stock_origin",
                                    frameAt(5, 5, -2, 1),
                                    true,
                                    {},
                                    false,
                                    0,
                                    expect(1, 15, 25, -2, "FEED G1", std::array<double, 3>{5, 5, -2})},
                      ToolStateCase{"program_without_frame_starts_the_motion",
                                    std::nullopt,
                                    true,
                                    {},
                                    false,
                                    1,
                                    expect(2, 30, 40, -2, "DWELL G4", std::array<double, 3>{20, 20, -2})},
                      ToolStateCase{"program_first_motion",
                                    std::nullopt,
                                    true,
                                    {},
                                    false,
                                    0,
                                    expect(0, 0, 0, 5, "RAPID G0", std::array<double, 3>{-10, -20, 5})}),
    [](const auto& row) { return std::string(row.param.name); });

// With no motions, progress 0.5 has nothing to index. The height comes from the material's 7, not
// from the stock origin's 3, and no override is set.
TEST(ToolState, ProgramWithoutMotionsReadsTheStockOriginAtSafeZ) {
  ImportedProgram empty;
  ProgramSetup setup;
  setup.stockOrigin = {10, 20, 3};
  const auto got =
      ViewportToolState::resolve(nullptr, &empty, &setup, Material{"M", 100, 100, 10, 7}, {}, GeneratorSettings{}, 0.5);
  EXPECT_EQ(got.stateText, "IDLE");
  EXPECT_DOUBLE_EQ(got.x, 10);
  EXPECT_DOUBLE_EQ(got.y, 20);
  EXPECT_DOUBLE_EQ(got.z, 7);
  EXPECT_FALSE(got.overrideX);
}

}  // namespace
}  // namespace carvolane::app
