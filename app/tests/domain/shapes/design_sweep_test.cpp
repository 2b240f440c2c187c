// Every generator's output read by the programs users open it with: it must
// be well-formed XML, render, and import into the engine with every point on
// the reported canvas and as many closed and open paths as were drawn.

#include <gtest/gtest.h>

// The engine's reader first: Qt's `emit` keyword macro would eat its sink's
// method of that name.
#include "design/svg/svg_import.hpp"

#include <QByteArray>
#include <QSvgRenderer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "domain/design/repeat_pattern.hpp"
#include "domain/shapes/cnc_shape_svg_generator.hpp"

namespace carvolane::app {
namespace {

// Number of closed and open paths a document should yield once the engine has imported it.
struct Expected {
  std::size_t closed = 0;
  std::size_t open = 0;
};

// The shell's own lookup returns 0 when the program is on the path; its output is discarded to
// keep the test log readable.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The documents of one test, handed to each outside program in one run: a
// program started once per document made the sweep take many seconds. When a
// run fails, each document is tried alone so the failure names it.
class OutsideReaders {
 public:
  // The process id keeps test processes running side by side out of each other's directory.
  OutsideReaders() : dir_(std::filesystem::temp_directory_path() / ("carvolane-sweep-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~OutsideReaders() { std::filesystem::remove_all(dir_); }
  // Copying is ruled out because the destructor deletes the directory; a copy going away would
  // take the files of the other with it.
  OutsideReaders(const OutsideReaders&) = delete;
  OutsideReaders& operator=(const OutsideReaders&) = delete;

  void add(const std::string& label, const std::string& svg) {
    // The number is taken before the label is pushed, so file n always belongs to labels_[n].
    // run_all relies on that to name a failing document.
    const auto file = dir_ / ("design-" + std::to_string(labels_.size()) + ".svg");
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // outside program opens it.
    std::ofstream(file) << svg;
    labels_.push_back(label);
  }

  // Well-formed XML for xmllint; drawn by rsvg-convert (one page each of a
  // PDF, the only output that takes many documents).
  void check() const {
    // Static, so each program is looked up once per test process and not once per check.
    static const bool xmllint = have("xmllint");
    static const bool rsvg = have("rsvg-convert");
    // Without documents the commands would be started with no input files.
    if (labels_.empty()) return;
    if (xmllint) run_all("xmllint --noout", "");
    if (rsvg) run_all("rsvg-convert -f pdf", " -o " + (dir_ / "designs.pdf").string());
  }

 private:
  // Must build the same name as add does.
  std::string file(std::size_t n) const { return (dir_ / ("design-" + std::to_string(n) + ".svg")).string(); }

  void run_all(const std::string& program, const std::string& output) const {
    std::string files;
    for (std::size_t n = 0; n < labels_.size(); ++n) files += " " + file(n);
    // A clean exit for the whole batch settles it; the slower loop below runs only after a
    // failure.
    if (std::system((program + output + files).c_str()) == 0) return;
    for (std::size_t n = 0; n < labels_.size(); ++n) {
      EXPECT_EQ(std::system((program + output + " " + file(n)).c_str()), 0) << program << ": " << labels_[n];
    }
  }

  std::filesystem::path dir_;
  std::vector<std::string> labels_;
};

// Reads one document with Qt and the engine at once and queues it for the outside programs. The
// queueing comes last, so a document that fails a fatal assertion here is not handed on.
void check_document(OutsideReaders& outside, const std::string& label, const std::string& svg, double W, double H,
                    Expected expected) {
  SCOPED_TRACE(label);
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  EXPECT_TRUE(renderer.isValid());

  auto design = parse_svg(svg, 0);
  ASSERT_TRUE(design.ok()) << design.error();
  EXPECT_EQ(design->width, W);
  EXPECT_EQ(design->height, H);
  Expected got;
  for (const auto& path : design->paths) {
    (path.closed ? got.closed : got.open) += 1;
    for (const auto& p : path.points) {
      // The canvas edge gets a tolerance of 1e-6, because coordinates pass through decimal text
      // and arithmetic and may land just beyond 0 or W.
      ASSERT_TRUE(p.x >= -1e-6 && p.x <= W + 1e-6 && p.y >= -1e-6 && p.y <= H + 1e-6)
          << "(" << p.x << ", " << p.y << ") outside " << W << " x " << H;
    }
  }
  EXPECT_EQ(got.closed, expected.closed);
  EXPECT_EQ(got.open, expected.open);
  outside.add(label, svg);
}

TEST(DesignSweep, EveryShapeAtItsDefaultsAndAtPassingBoundaries) {
  if (!have("xmllint") || !have("rsvg-convert")) {
    std::cout << "xmllint or rsvg-convert missing: only Qt and the engine read the documents\n";
  }
  using T = CncShapeType;
  OutsideReaders outside;
  // Each edit is applied to every shape, including those that ignore the field, so the values must
  // pass everywhere. The profile ratios 5.000001 and 94.99999 lie just inside the star's limits,
  // which exclude 5 and 95 themselves.
  std::vector<std::pair<std::string, std::function<void(CncShapeParameters&)>>> edits = {
      {"defaults", [](auto&) {}},
      {"corner at half the short side", [](auto& p) { p.cornerRadius = 30, p.holeInset = 5; }},
      {"touching holes", [](auto& p) { p.spacing = 5; }},
      {"3 sides and features", [](auto& p) { p.sides = 3, p.pointCount = 3; }},
      {"64 sides and features", [](auto& p) { p.sides = 64, p.pointCount = 64; }},
      {"32 star points", [](auto& p) { p.pointCount = 32; }},
      {"32 x 32 grid", [](auto& p) { p.rowCount = 32, p.columnCount = 32; }},
      {"shallow profile", [](auto& p) { p.innerRatioPercent = 5.000001; }},
      {"deep profile", [](auto& p) { p.innerRatioPercent = 94.99999; }},
  };
  for (const auto& [label, edit] : edits) {
    for (T type : allCncShapeTypes()) {
      CncShapeParameters p;
      // The record's defaults are no keyhole (its length equals its head).
      if (type == T::keyholeSlot) p.diameter = 30, p.height = 8, p.width = 80;
      // Runs after the keyhole sizes are set, so an edit has the last word on a field both touch.
      edit(p);
      // A star takes at most 32 points while other shapes take 64, so the 64-feature edit is cut
      // down for it.
      if (type == T::star) p.pointCount = std::min<std::int64_t>(p.pointCount, 32);
      auto g = CncShapeSvgGenerator::generateGeometry(type, p);
      ASSERT_TRUE(g.ok()) << toString(type) << " " << label << ": " << g.error();
      // Each drawn element must come back as one closed path and none as an open one, so counting
      // opening tags gives the expected number.
      std::size_t elements = 0;
      for (const char* tag : {"<path ", "<circle ", "<rect ", "<ellipse ", "<polygon "}) {
        for (auto at = g->svg.find(tag); at != std::string::npos; at = g->svg.find(tag, at + 1)) ++elements;
      }
      check_document(outside, toString(type) + " " + label, g->svg, g->width, g->height, {elements, 0});
    }
  }
  // Called after the loops, so the outside programs run once over the whole batch.
  outside.check();
}

TEST(DesignSweep, EveryMotifInEveryModeWithAndWithoutBorder) {
  // Closed and open paths of a single tile, indexed by the motif's enum value; a new or reordered
  // motif needs its entry moved along.
  const Expected per_tile[kRepeatPatternMotifCount] = {{1, 0}, {0, 1}, {1, 0}, {0, 1}, {0, 2}, {0, 2},
                                                       {0, 1}, {1, 0}, {7, 0}, {0, 6}, {0, 1}, {0, 4}};
  OutsideReaders outside;
  for (int m = 0; m < kRepeatPatternMotifCount; ++m) {
    for (int mode = 0; mode < kRepeatPatternModeCount; ++mode) {
      for (bool border : {false, true}) {
        const RepeatPatternSpec spec{
            static_cast<RepeatPatternMotif>(m), static_cast<RepeatPatternMode>(mode), 200, 120, 30, 25, 8, border};
        const std::size_t placed = *spec.placedTileCount();
        // Tiles multiply the per-tile counts and the border adds one closed path. Motif 8 with n
        // tiles and a border gives 7n + 1 closed paths and no open ones.
        const Expected e{per_tile[m].closed * placed + (border ? 1 : 0), per_tile[m].open * placed};
        check_document(outside, toString(spec.motif) + " " + toString(spec.mode), *spec.toSvg(), 200, 120, e);
      }
    }
  }
  outside.check();
}

TEST(DesignSweep, ACustomRepeatOfAShapeDocument) {
  auto knob = CncShapeSvgGenerator::generateGeometry(CncShapeType::lobedKnob, {});
  ASSERT_TRUE(knob.ok());
  OutsideReaders outside;
  for (int mode = 0; mode < kRepeatPatternModeCount; ++mode) {
    const RepeatPatternSpec spec{
        RepeatPatternMotif::ogee, static_cast<RepeatPatternMode>(mode), 300, 200, 60, 50, 10, true};
    auto svg = spec.toCustomSvg(knob->svg, knob->width, knob->height, 0, 0, false);
    ASSERT_TRUE(svg.ok()) << svg.error();
    // The knob document contributes two closed paths per tile and the border one more. The count
    // follows the document passed in, not the motif named in the spec.
    check_document(outside, "custom " + toString(spec.mode), *svg, 300, 200, {*spec.placedTileCount() * 2 + 1, 0});
  }
  outside.check();
}

TEST(DesignSweep, TheHeadlessToolWritesWhatTheGeneratorsWrite) {
  const auto dir = std::filesystem::temp_directory_path() / ("carvolane-designgen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Runs the tool with the request on standard input and returns its exit code. out receives
  // standard output on success and standard error on failure, so one string serves both kinds of
  // check.
  const auto run = [&](const std::string& request, const std::string& flags, std::string& out) {
    std::ofstream(dir / "in.json") << request;
    const int status =
        std::system((std::string(CARVOLANE_DESIGNGEN) + " " + flags + " < " + (dir / "in.json").string() + " > " +
                     (dir / "out.txt").string() + " 2> " + (dir / "err.txt").string())
                        .c_str());
    std::ifstream in(dir / (status == 0 ? "out.txt" : "err.txt"));
    out.assign(std::istreambuf_iterator<char>(in), {});
    // system returns a wait status, not the exit code itself, so the code has to be extracted
    // before it is compared with 1.
    return WEXITSTATUS(status);
  };
  std::string out;
  EXPECT_EQ(run(R"({"shape":"polygon","parameters":{"sides":6}})", "", out), 0);
  // Six sides is the default, so default parameters must give the same bytes; the tool adds no
  // newline after the document.
  EXPECT_EQ(out, CncShapeSvgGenerator::generateGeometry(CncShapeType::polygon, {})->svg);
  EXPECT_EQ(run(R"({"shape":"star","parameters":{"innerRatioPercent":95}})", "", out), 1);
  // The generator's message reaches the user unchanged, followed by a newline.
  EXPECT_EQ(out, "Inner radius must be between 5% and 95%.\n");
  EXPECT_EQ(
      run(R"({"pattern":{"motif":"chevron","mode":"brick","width":100,"height":100,"tileWidth":30,"tileHeight":30}})",
          "--summary", out),
      0);
  EXPECT_EQ(out, R"({"width":100.0,"height":100.0,"fileName":"repeat-lattice_chevron.svg","pathCount":8})"
                 "\n");
  EXPECT_EQ(run(R"({"shape":)", "", out), 1);
  // Only the prefix is compared, since the text after it describes where the parse broke off.
  EXPECT_EQ(out.rfind("Malformed JSON: ", 0), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace carvolane::app
