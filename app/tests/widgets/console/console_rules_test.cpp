// The console's rules without a window: splitting, move lines, distances,
// the active line, the scroll jump and the export names.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "domain/models/generation_result.hpp"
#include "widgets/gcode_viewer/gcode_listing.hpp"

namespace carvolane::app {
namespace {

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Copies the lines out so that a failed comparison prints the whole listing and not just the first
// line that differs.
std::vector<std::string> linesOf(const GcodeListing& listing) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < listing.lineCount(); ++i) out.emplace_back(listing.line(i));
  return out;
}

// The number of lines is the number of line feeds plus one: "a\nb\n" has two feeds and gives three
// lines, the last one empty.
TEST(GcodeListing, SplitsAtEveryLineFeedKeepingCarriageReturns) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty text is one empty line", "", {""}},
      {"no line feed", "G0 X1", {"G0 X1"}},
      {"trailing line feed gives a last empty line", "a\nb\n", {"a", "b", ""}},
      {"carriage return stays in the line", "a\r\nb", {"a\r", "b"}},
      {"blank lines kept", "\n\n", {"", "", ""}},
  };
  for (const Case& c : cases) {
    const GcodeListing listing(shared(c.text), true);
    EXPECT_EQ(linesOf(listing), c.lines) << c.name;
  }
  // A listing without a text has no lines at all, unlike an empty text, which has one. Asking for
  // a line past the end gives an empty string and no error.
  EXPECT_EQ(GcodeListing().lineCount(), 0u);
  EXPECT_EQ(GcodeListing(shared("a\nb"), true).line(7), "");
}

// A move needs G0 or G1 followed by an X word, in capitals and outside comments. "G0 Z5 (note) G1
// X2" counts because code goes on after the closing bracket, while nothing after a semicolon does.
// "G00 X1" and "g1 x1" are not recognised.
TEST(GcodeListing, MoveLinesAreCodeOnly) {
  struct Case {
    const char* line;
    bool move;
  };
  const Case cases[] = {
      {"G0 X10.0000 Y5.0000", true},
      {"G1 X1.0000 Y2.0000 Z-1.0000 F800.0", true},
      {"N30 G1 X1 Y2", true},
      {"G0 Z5.0000 ; Retract to Safe Z", false},
      {"G1 Z-1 F300", false},
      {"; Tool: G1 X-bit", false},
      {"(Tool: G0 X-bit)", false},
      {"(G1 X in a comment) G0 Z5", false},
      {"G0 Z5 (note) G1 X2", true},
      {"G00 X1", false},
      {"g1 x1", false},
      {"M3 S18000 ; G1 X", false},
      {"G1 X1 ; Tab", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isMoveLine(c.line), c.move) << c.line;

  // A tool named like a move in the header does not shift the move lines.
  const GcodeListing listing(shared("; Tool: G1 X-bit\nG0 Z5\nG0 X1 Y1\nG1 X1 Y1 Z-1 F100\nG1 X2 Y1 Z-1 F100\n"), true);
  EXPECT_EQ(listing.moveLineNumbers(), (std::vector<std::uint32_t>{3, 4, 5}));
  // The same text with the flag off has no move lines.
  EXPECT_TRUE(GcodeListing(listing.text(), false).moveLineNumbers().empty());
}

// The console states the statistics strip's figures: cut below Z 0 without
// the vertical retracts, rapid travel in XY.
TEST(ConsoleDistances, AreTheStatisticsStripsFigures) {
  struct Case {
    const char* name;
    std::vector<Move> moves;
    double cut;
    double rapid;
  };
  const double safeZ = 5;
  // In the last row the plunge to -1 counts 1 and the feed to X3 counts 3, so the cut is 4. The
  // rapid from (3, 0) to (3, 4) counts 4, and its change of height adds nothing. In the row
  // before, the plunge starts at safe Z 5 and ends at -2, but just the 2 mm below the top are cut.
  const Case cases[] = {
      {"no moves", {}, 0, 0},
      {"feeds at or above the top are neither cut nor rapid travel",
       {Move::linear(3, 4, 5, 100), Move::linear(3, 4, 0, 100), Move::linear(6, 8, 0, 100)},
       0,
       0},
      {"a plunge counts from the top, the straight retract not at all",
       {Move::rapid(0, 0), Move::linear(0, 0, -1, 100), Move::linear(0, 0, 5, 100)},
       1,
       0},
      {"a plunge after a rapid starts at safe Z", {Move::rapid(10, 0), Move::linear(10, 0, -2, 100)}, 2, 10},
      {"a rapid after a cut adds its XY distance only",
       {Move::linear(0, 0, -1, 100), Move::linear(3, 0, -1, 100), Move::rapid(3, 4)},
       1 + 3,
       4},
  };
  for (const Case& c : cases) {
    const ConsoleDistances d = consoleDistances(c.moves, safeZ);
    EXPECT_NEAR(d.cut, c.cut, 1e-9) << c.name;
    EXPECT_NEAR(d.rapid, c.rapid, 1e-9) << c.name;
    const ToolpathMetrics strip = ToolpathMetrics::calculate(c.moves, safeZ, 0);
    // Compared exactly, not within a tolerance: both functions have to arrive at the same double,
    // or the console and the strip could round to different figures.
    EXPECT_EQ(d.cut, strip.totalCutLength) << c.name;
    EXPECT_EQ(d.rapid, strip.totalRapidLength) << c.name;
  }
}

TEST(ActiveLine, ResolvesFromSelectionOrSimulation) {
  const std::vector<std::uint32_t> moves = {4, 6, 9};
  struct Case {
    const char* name;
    ActiveLineQuery query;
    std::vector<std::uint32_t> moveLines;
    std::optional<std::int64_t> line;
  };
  // sim() builds a query, and the helpers below take one by value and return it changed, so the
  // rows can nest them without affecting each other.
  auto sim = [](double time, bool frame, std::int64_t index) {
    ActiveLineQuery q;
    q.simTime = time;
    q.hasFrame = frame;
    q.frameMoveIndex = index;
    return q;
  };
  auto selected = [&](ActiveLineQuery q, std::int64_t line) {
    q.selectedLine = line;
    return q;
  };
  auto imported = [](ActiveLineQuery q) {
    q.isImportedProgram = true;
    return q;
  };
  auto op = [](ActiveLineQuery q, std::int64_t offset, std::int64_t count, bool last) {
    q.moveOffset = offset;
    q.operationMoves = count;
    q.isLastOperation = last;
    return q;
  };
  const Case cases[] = {
      {"time 0: none", sim(0, true, 1), moves, std::nullopt},
      {"no frame: none", sim(1, false, 1), moves, std::nullopt},
      {"move index picks its line", sim(1, true, 1), moves, 6},
      {"past the last move the last line", sim(1, true, 40), moves, 9},
      {"no move lines: none", sim(1, true, 1), {}, std::nullopt},
      {"the selected line wins", selected(sim(1, true, 1), 2), moves, 2},
      {"selected line alone", selected(sim(0, false, 0), 12), moves, 12},
      {"opened program ignores the simulation", imported(sim(1, true, 1)), moves, std::nullopt},
      {"opened program takes the selected line", imported(selected(sim(1, true, 1), 3)), moves, 3},
      {"second operation counts from its offset", op(sim(1, true, 11), 10, 3, true), moves, 6},
      {"frame in the first operation lights nothing in the second", op(sim(1, true, 4), 10, 3, true), moves,
       std::nullopt},
      {"frame in a later operation lights nothing in the first", op(sim(1, true, 12), 0, 10, false), moves,
       std::nullopt},
      {"past the end of the last operation its last line", op(sim(1, true, 99), 10, 3, true), moves, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveActiveLine(c.query, c.moveLines), c.line) << c.name;
}

TEST(ScrollTarget, JumpsOnlyOutsideTheBand) {
  struct Case {
    const char* name;
    std::int64_t line;
    int offset;
    int height;
    int max;
    std::optional<int> target;
  };
  // Viewport 360 px: the band is 36 ... 324 px below the offset.
  const Case cases[] = {
      {"inside the band", 10, 0, 360, 10000, std::nullopt},
      {"row top exactly 36 px down", 3, 0, 360, 10000, std::nullopt},
      {"row top 35 px down", 3, 1, 360, 10000, 0},
      {"row bottom exactly on the lower band", 18, 0, 360, 10000, std::nullopt},
      {"row bottom past the lower band", 19, 0, 360, 10000, 18 * 18 - 90},
      {"far below lands a quarter down", 500, 0, 360, 100000, 499 * 18 - 90},
      {"above the offset", 100, 2000, 360, 100000, 99 * 18 - 90},
      {"near the top clamps to 0", 2, 900, 360, 100000, 0},
      {"clamped to the scroll range", 1000, 0, 360, 5000, 5000},
      {"no viewport", 500, 0, 0, 5000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(scrollTargetForLine(c.line, c.offset, c.height, c.max), c.target) << c.name;
}

TEST(ExportNames, SuggestedNames) {
  struct Case {
    std::optional<std::string> design;
    std::optional<std::string> operation;
    std::string dashboardName;
    std::string suggested;  // what the save dialog is offered
  };
  // Just the last extension of the design goes, so "Logo.final.svg" keeps "Logo.final". The
  // operation is added in lower case with underscores for spaces, and a missing design falls back
  // to "toolpath".
  const Case cases[] = {
      {"sample_pattern.svg", std::nullopt, "sample_pattern.nc", "sample_pattern.nc"},
      {"sample_pattern.svg", "Rough Pass", "sample_pattern_rough_pass.nc", "sample_pattern_rough_pass.nc"},
      {"Logo.final.svg", "Finishing Pass", "Logo.final_finishing_pass.nc", "Logo.final_finishing_pass.nc"},
      {std::nullopt, std::nullopt, "toolpath.nc", "toolpath.nc"},
      {"design_profile", std::nullopt, "design_profile.nc", "design_profile.nc"},
  };
  for (const Case& c : cases) {
    const std::string name = dashboardExportFileName(c.design, c.operation);
    EXPECT_EQ(name, c.dashboardName);
    EXPECT_EQ(fileNameWithExtension(exportBaseName(name), "nc"), c.suggested);
  }
  struct Suggest {
    std::string exportName;
    std::string suggested;
  };
  // Repeated .nc endings go in either case, so "part.nc.NC.Nc" becomes "part" before the new
  // extension is added. Another extension is replaced: "archive.tar" gives "archive.nc".
  const Suggest suggestions[] = {
      {"design_profile.nc", "design_profile.nc"}, {"job.NC.nc", "job.nc"}, {"archive.tar", "archive.nc"},
      {"noextension", "noextension.nc"},          {".nc", ".nc"},          {"part.nc.NC.Nc", "part.nc"},
  };
  for (const Suggest& s : suggestions) {
    EXPECT_EQ(fileNameWithExtension(exportBaseName(s.exportName), "nc"), s.suggested) << s.exportName;
  }
}

TEST(ConsoleTexts, LabelsAndWarnings) {
  ReliefOperation op;
  op.name = "Roughing";
  op.settings.tool.diameter = 6;
  // A whole diameter is shown with one decimal, while 3.175 keeps all three of its digits and is
  // not rounded.
  EXPECT_EQ(operationChoiceLabel(op), "Roughing \u00b7 6.0 mm");
  op.settings.tool.diameter = 3.175;
  EXPECT_EQ(operationChoiceLabel(op), "Roughing \u00b7 3.175 mm");
  EXPECT_EQ(staleConfirmLabel("export"), "EXPORT ANYWAY");
  EXPECT_EQ(staleWarningText("copy"),
            "You have modified settings since generating this G-Code. If you copy now, it will not include your "
            "latest changes. Would you like to proceed anyway?");
  EXPECT_EQ(distanceText(1234.5), "1234.5 mm");
  EXPECT_EQ(distanceText(0), "0.0 mm");
}

}  // namespace
}  // namespace carvolane::app
