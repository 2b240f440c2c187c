// Sketch documents read back by the engine's SVG reader and by Qt: one open
// path per drawable stroke, every point on the document, and the headless
// generator writing exactly what the sheet writes.

#include <gtest/gtest.h>

// The engine's reader first: Qt's `emit` keyword macro would eat its sink's
// method of that name.
#include "design/svg/svg_import.hpp"

#include <QByteArray>
#include <QSvgRenderer>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/design/sketch_svg_spec.hpp"

namespace carvolane::app {
namespace {

SketchStroke spiral(std::size_t n, double cx, double cy, double turns) {
  SketchStroke s;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const double a = t * turns * 2 * 3.141592653589793, r = 0.05 + 0.35 * t;
    s.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return s;
}

// Dividing by n - 1 puts the last x at exactly 1, so n must be at least 2; n = 1 would compute 0 /
// 0. Heights alternate between 0.1 and 0.9, so no three neighbours lie on one line.
SketchStroke zigzag(std::size_t n) {
  SketchStroke s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back({static_cast<double>(i) / static_cast<double>(n - 1), (i % 2) ? 0.9 : 0.1});
  }
  return s;
}

// Each spec is written once and the text is read by two independent readers. Qt only has to accept
// it, while the engine's model is measured for size, path count, open ends and point positions.
TEST(SketchSweep, TheEngineReadsOneOpenPathPerStrokeInsideTheDocument) {
  struct Case {
    std::string name;
    SketchSvgSpec spec;
  };
  // A spec is its strokes, then width and height, then a number varied here between 0 and 1. Rows
  // carry no expected counts, as those are asked of the spec itself, so a new row needs only its
  // input. The straight vertical and horizontal strokes have no extent along one axis.
  std::vector<Case> cases = {
      {"worked example", {{{{0.1, 0.1}, {0.9, 0.5}}}, 120, 120, 0.35}},
      {"smallest box", {{spiral(200, 0.5, 0.5, 3)}, 1, 1, 0.35}},
      {"largest box", {{spiral(200, 0.5, 0.5, 3), {{0, 0}, {1, 1}}}, 2000, 2000, 0}},
      {"tall strip", {{spiral(300, 0.4, 0.6, 2), {{0.2, 0.1}, {0.2, 0.9}}}, 1, 2000, 1}},
      {"wide strip", {{spiral(300, 0.4, 0.6, 2)}, 2000, 1, 0.35}},
      {"vertical line", {{{{0.3, 0.1}, {0.3, 0.9}}}, 120, 80, 0.35}},
      {"horizontal line", {{{{0.1, 0.3}, {0.9, 0.3}}}, 120, 80, 0.35}},
      {"lone points beside strokes",
       {{{{0.5, 0.5}}, {}, spiral(50, 0.3, 0.3, 1), {{0.2, 0.2}, {0.2, 0.2}}}, 90, 60, 0.5}},
      {"zig-zag of 10000 points", {{zigzag(10000)}, 300, 200, 0}},
  };
  // This sits exactly at the stroke limit, since 301 are refused further down. The last stroke
  // starts at y = 0.01 + 299 * 0.0033 = 0.9967 and its middle point at 0.9987, still below 1. That
  // raised middle keeps the three points off a straight line.
  std::vector<SketchStroke> many;
  for (int i = 0; i < 300; ++i) {
    const double y = 0.01 + i * 0.0033;
    many.push_back({{0.05, y}, {0.5, y + 0.002}, {0.95, y}});
  }
  cases.push_back({"300 strokes", {many, 400, 300, 0}});
  for (double s : {0.0, 0.35, 1.0}) {
    cases.push_back(
        {"spirals at " + std::to_string(s), {{spiral(800, 0.3, 0.4, 4), spiral(800, 0.7, 0.6, 5)}, 150, 100, s}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto svg = c.spec.toSvg();
    ASSERT_TRUE(svg.ok()) << svg.error();
    const auto drawn = c.spec.simplifiedStrokes();
    ASSERT_TRUE(drawn.ok());

    QSvgRenderer renderer(QByteArray::fromStdString(*svg));
    EXPECT_TRUE(renderer.isValid());
    auto design = parse_svg(*svg, 0);
    ASSERT_TRUE(design.ok()) << design.error();
    const double W = c.spec.width, H = c.spec.height;
    EXPECT_NEAR(design->width, W, 1e-9);
    EXPECT_NEAR(design->height, H, 1e-9);
    // The count is taken from simplifiedStrokes and not from the strokes given, because the input
    // may hold an empty stroke or a lone point. It is an ASSERT, so a wrong count ends the test
    // before any path is measured.
    ASSERT_EQ(design->paths.size(), drawn->size());
    std::size_t points = 0;
    for (const auto& path : design->paths) {
      EXPECT_FALSE(path.closed);
      points += path.points.size();
      for (const auto& p : path.points) {
        // The margin of 1e-6 leaves room for rounding when coordinates pass through text. ASSERT
        // stops at the first stray point, which keeps a 10000 point stroke from printing thousands
        // of failures, but it also ends the remaining cases.
        ASSERT_TRUE(p.x >= -1e-6 && p.x <= W + 1e-6 && p.y >= -1e-6 && p.y <= H + 1e-6)
            << "(" << p.x << ", " << p.y << ") outside " << W << " x " << H;
      }
    }
    // The sum over all paths must equal the spec's own forecast, so a point lost or doubled
    // between writer and reader shows up even when the number of paths is right.
    EXPECT_EQ(points, *c.spec.outputPointCount());
  }
}

struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

// The request travels through a file and shell redirection, so its JSON needs no shell quoting;
// flags go into the command line as they are. The process id keeps parallel test processes apart,
// but calls within one process share the directory and must run one after another.
ToolRun designgen(const std::string& request, const std::string& flags = "") {
  const auto dir = std::filesystem::temp_directory_path() / ("carvolane-sketchgen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool starts reading it.
  std::ofstream(dir / "in.json") << request;
  const int status = std::system((std::string(CARVOLANE_DESIGNGEN) + " " + flags + " < " + (dir / "in.json").string() +
                                  " > " + (dir / "out.txt").string() + " 2> " + (dir / "err.txt").string())
                                     .c_str());
  ToolRun run;
  // std::system returns a wait status and not the exit code; on Linux an exit code of 1 arrives as
  // 256, so comparing it directly would fail.
  run.status = WEXITSTATUS(status);
  std::ifstream out(dir / "out.txt"), err(dir / "err.txt");
  run.out.assign(std::istreambuf_iterator<char>(out), {});
  run.err.assign(std::istreambuf_iterator<char>(err), {});
  std::filesystem::remove_all(dir);
  return run;
}

TEST(SketchDesigngen, WritesTheSpecsDocumentAndRefusesWithItsSentences) {
  const SketchSvgSpec spec{{spiral(120, 0.5, 0.5, 2), {{0.1, 0.9}, {0.9, 0.8}}}, 120, 80, 0.35};
  const std::string request = nlohmann::ordered_json{{"sketch", spec.toJson()}}.dump();
  ToolRun run = designgen(request);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, *spec.toSvg());

  run = designgen(request, "--summary");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_EQ(summary["fileName"], "sketch-120x80.svg");
  EXPECT_EQ(summary["width"], 120);
  EXPECT_EQ(summary["height"], 80);
  EXPECT_EQ(summary["pathCount"], 2);

  nlohmann::ordered_json tooMany = nlohmann::ordered_json::array();
  // The strokes are all empty, yet the expected message is about their number, so the count is
  // judged before the strokes' contents.
  for (int i = 0; i < 301; ++i) tooMany.push_back(nlohmann::ordered_json::array());
  nlohmann::ordered_json dense = nlohmann::ordered_json::array();
  // One point above the limit, all at the same place: identical points still count towards the
  // 10000.
  for (int i = 0; i < 10001; ++i) dense.push_back({{"x", 0.5}, {"y", 0.5}});
  struct Refusal {
    std::string request;
    std::string message;
  };
  // Each request shows one refusal, and some show precedence too: a height of "tall" is reported
  // although no strokes are given. The message is the whole of stderr apart from its newline.
  const std::vector<Refusal> refusals = {
      {R"({"sketch":{"strokes":[]}})", "Draw at least one stroke before creating an SVG."},
      {R"({"sketch":{"width":0.5,"strokes":[[{"x":0,"y":0},{"x":1,"y":1}]]}})", "Width must be at least 1 mm."},
      {R"({"sketch":{"height":"tall"}})", "\"height\" must be a number."},
      {R"({"sketch":{"strokes":[[{"x":0,"y":0},{"x":1}]]}})",
       "Each sketch point must be an object with the numbers \"x\" and \"y\"."},
      {R"({"sketch":[1]})", "\"sketch\" must be an object."},
      {nlohmann::ordered_json{{"sketch", {{"strokes", tooMany}}}}.dump(), "Use 300 strokes or fewer."},
      {nlohmann::ordered_json{{"sketch", {{"strokes", {dense}}}}}.dump(), "Use 10000 sketch points or fewer."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    run = designgen(r.request);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.message + "\n");
  }
  // A number beyond a double is refused as malformed input, not a crash.
  run = designgen(R"({"sketch":{"strokes":[[{"x":0,"y":0},{"x":1,"y":1e999}]]}})");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // rfind with position 0 tests for a prefix. The rest of the message is left open, so the test
  // does not depend on the parser's wording.
  EXPECT_EQ(run.err.rfind("Malformed JSON: ", 0), 0u) << run.err;
}

}  // namespace
}  // namespace carvolane::app
