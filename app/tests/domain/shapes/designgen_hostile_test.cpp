// carvolane-designgen on hostile requests: deep nesting, huge names, objects
// of very many keys, a font path that is a FIFO and sizes that overflow. Each
// ends at once with its sentence and exit status 1; none crashes, hangs or
// writes "inf".

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/work_bounds.hpp"

namespace carvolane::app {
namespace {

namespace fs = std::filesystem;

// What one run of the tool leaves behind. Real exit statuses come back as 0 to 127, so -1 can
// stand for a death by signal without clashing with them.
struct ToolRun {
  int status = -1;  // exit status; -1 when it ended on a signal
  std::string out, err;
  // User plus system CPU time, not wall time, so a run that sleeps or blocks adds almost nothing
  // here.
  double seconds = 0;
};

// Passes the request through a file in dir and a shell redirection, since a body of 16 MB would
// not fit on a command line. The directory must exist already. Each call overwrites the three
// files of the call before, so results are read into the ToolRun before returning.
ToolRun designgen(const fs::path& dir, const std::string& request) {
  // The stream is a temporary, destroyed at the end of this statement. The request is therefore
  // flushed and closed before the shell opens the file.
  std::ofstream(dir / "in.json", std::ios::binary) << request;
  // CPU time of the tool (the shell and timeout count for little): a loaded
  // machine stretches wall time, not the work done.
  const auto childSeconds = [] {
    // RUSAGE_CHILDREN sums over the children that have ended and been waited for since this
    // process began. One reading is therefore meaningless alone; the difference of two, taken
    // around std::system, is the cost of this run.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // The microseconds are added as integers and then divided by 1e6 as a double. User time of 1 s
    // 250000 us and system time of 0 s 500000 us give 1 + 0.75 = 1.75.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double start = childSeconds();
  // A tool that hangs is killed after 20 seconds, so the suite goes on. With KILL, timeout ends
  // with 128 + 9 = 137, which the status line below turns into -1 like a crash.
  const std::string command = "timeout -s KILL 20 " + std::string(CARVOLANE_DESIGNGEN) + " < " +
                              (dir / "in.json").string() + " > " + (dir / "out.txt").string() + " 2> " +
                              (dir / "err.txt").string();
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.seconds = childSeconds() - start;
  // The shell reports a child killed by a signal as 128 + the signal.
  run.status = WIFEXITED(raw) && WEXITSTATUS(raw) < 128 ? WEXITSTATUS(raw) : -1;
  // Opened only after std::system has returned, when the tool has finished writing.
  std::ifstream out(dir / "out.txt", std::ios::binary), err(dir / "err.txt", std::ios::binary);
  // Stream buffer iterators copy the bytes as they are, whitespace included, so the test can check
  // the final newline too.
  run.out.assign(std::istreambuf_iterator<char>(out), {});
  run.err.assign(std::istreambuf_iterator<char>(err), {});
  return run;
}

// Wraps the number 1 in the given brackets: "[" and "]" with two levels give "[[1]]". The value in
// the middle and the matching closers keep the JSON well formed, so depth alone can be the reason
// for a refusal.
std::string nested(const std::string& open, const std::string& close, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += "1";
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// One row of the table below. The request is a function and not a string, so bodies of many
// megabytes exist only while their own case runs, and a case can first create files in dir.
struct HostileRequest {
  const char* name;
  std::function<std::string(const fs::path& dir)> request;
  std::string error;  // the whole sentence, or its start when it ends in '*'
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its reports, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const HostileRequest& c, std::ostream* os) { *os << c.name; }

// Gives each case an empty directory that is gone before the next case starts.
class DesigngenHostile : public ::testing::TestWithParam<HostileRequest> {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's files.
    dir = fs::temp_directory_path() / ("designgen_hostile_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  // Unlinks the FIFO of the font case as well; removing it does not open it, so this cannot block.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(DesigngenHostile, EndsAtOnceWithItsSentence) {
  const HostileRequest& c = GetParam();
  // The request function runs before designgen is entered, so whatever it creates in dir is there
  // when the tool starts.
  const ToolRun run = designgen(dir, c.request(dir));
  // A crash or a timeout shows here as -1, an accepted request as 0. Failure messages are cut to a
  // few hundred bytes, since stderr may be as large as the request.
  EXPECT_EQ(run.status, 1) << "stderr: " << run.err.substr(0, 300);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err.find("inf"), std::string::npos) << run.err.substr(0, 300);
  EXPECT_EQ(run.err.find("nan"), std::string::npos) << run.err.substr(0, 300);
  // This catches a tool that spins. One that blocks, as on a FIFO, uses hardly any CPU and is
  // caught by the timeout and the status check.
  EXPECT_LT(run.seconds, 5.0 * carvolane::app::testing::kWorkBoundScale);
  // The sentence must not echo the request in full: a shape name of 16 MB has to be shortened
  // before it is quoted.
  EXPECT_LE(run.err.size(), 600u) << run.err.substr(0, 600);
  // back() needs a sentence that is not empty, so no row may leave the error blank.
  if (c.error.back() == '*') {
    // rfind with position 0 looks at the start of the text only, so the result is 0 exactly when
    // stderr begins with the sentence less its '*'.
    EXPECT_EQ(run.err.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << run.err.substr(0, 400);
  } else {
    EXPECT_EQ(run.err, c.error + "\n");
  }
}

// Shared by the array and the object case, as both kinds of nesting meet the same limit.
const std::string kTooDeep = "JSON is nested deeper than 512 levels";

// The last argument names each case after its row, so names must be unique and use only letters,
// digits and underscores. That is why 1e-300 reads 1e_300 in them.
INSTANTIATE_TEST_SUITE_P(
    Requests, DesigngenHostile,
    ::testing::Values(
        HostileRequest{
            "parameters_nested_100000_deep",
            [](const fs::path&) { return R"({"shape":"circle","parameters":{"a":)" + nested("[", "]", 100000) + "}}"; },
            kTooDeep},
        HostileRequest{
            "motif_nested_100000_deep",
            [](const fs::path&) { return R"({"pattern":{"motif":)" + nested("{\"a\":", "}", 100000) + "}}"; },
            kTooDeep},
        HostileRequest{"huge_shape_name",
                       [](const fs::path&) { return R"({"shape":")" + std::string(16 << 20, 'x') + R"("})"; },
                       "Unknown shape type \"" + std::string(120, 'x') + "\u2026\"."},
        HostileRequest{"huge_number", [](const fs::path&) { return R"({"shape":)" + std::string(16 << 20, '9') + "}"; },
                       "Malformed JSON: *"},
        HostileRequest{"parameters_of_200000_keys",
                       [](const fs::path&) {
                         std::string keys;
                         // Writes "k0":0,"k1":0 and so on, with no comma before the first key. The
                         // keys differ, so a parser cannot fold them into one, and 200000 of them
                         // are twice the allowed values.
                         for (int i = 0; i < 200000; ++i) keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
                         return R"({"shape":"blob","parameters":{)" + keys + "}}";
                       },
                       "JSON holds more than 100000 values"},
        HostileRequest{"two_million_unknown_keys",
                       [](const fs::path&) {
                         std::string keys;
                         // Each key carries a leading comma because it follows the shape member.
                         for (int i = 0; i < 2000000; ++i) keys += ",\"k" + std::to_string(i) + "\":0";
                         return R"({"shape":"circle")" + keys + "}";
                       },
                       "JSON holds more than 100000 values"},
        HostileRequest{"font_path_is_a_fifo",
                       [](const fs::path& dir) {
                         // Nothing ever opens this FIFO for writing, so a plain blocking open for
                         // reading would wait until the timeout.
                         const fs::path fifo = dir / "font.otf";
                         ::mkfifo(fifo.c_str(), 0600);
                         return R"({"outlineText":{"fontPath":")" + fifo.string() + R"(","text":"A"}})";
                       },
                       "Cannot read the font file *"},
        // Sizes, coordinates and counts far outside what a router cuts: each
        // is refused before a generator multiplies it into infinity.
        HostileRequest{
            "stroke_text_letter_height_1e308",
            [](const fs::path&) { return R"({"strokeText":{"text":"AB","font":"technical","letterHeight":1e308}})"; },
            "\"letterHeight\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"stroke_text_spacing_1e300",
                       [](const fs::path&) { return R"({"strokeText":{"text":"A B","letterSpacing":1e300}})"; },
                       "\"letterSpacing\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"stroke_text_fitted_to_1e_300",
                       [](const fs::path&) { return R"({"strokeText":{"text":"AB","maximumWidth":1e-300}})"; },
                       "\"maximumWidth\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"circle_of_1e308_mm",
                       [](const fs::path&) { return R"({"shape":"circle","parameters":{"diameter":1e308}})"; },
                       "\"diameter\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"circle_of_1e_300_mm",
                       [](const fs::path&) { return R"({"shape":"circle","parameters":{"diameter":1e-300}})"; },
                       "\"diameter\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{
            "rectangle_of_minus_1e308_mm",
            [](const fs::path&) { return R"({"shape":"rectangle","parameters":{"width":-1e308,"height":10}})"; },
            "\"width\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"star_inner_ratio_1e308",
                       [](const fs::path&) {
                         return R"({"shape":"star","parameters":{"diameter":50,"innerRatioPercent":1e308}})";
                       },
                       "\"innerRatioPercent\" must be a percentage from 0 to 100."},
        HostileRequest{"polygon_of_1e308_sides",
                       [](const fs::path&) { return R"({"shape":"polygon","parameters":{"sides":1e308}})"; },
                       "Shape parameter \"sides\" is not a whole number in range."},
        HostileRequest{"pattern_tile_1e_300",
                       [](const fs::path&) {
                         return R"({"pattern":{"width":100,"height":100,"tileWidth":1e-300,"tileHeight":1e-300}})";
                       },
                       "\"tileWidth\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"pattern_of_1e308_tiles",
                       [](const fs::path&) {
                         return R"({"pattern":{"width":1e308,"height":1e308,"tileWidth":1,"tileHeight":1}})";
                       },
                       "\"width\" must be a length from 0.001 to 10000 mm."},
        HostileRequest{"pattern_of_ten_million_tiles",
                       [](const fs::path&) {
                         // Each length sits on its own inclusive limit and passes. Only the count
                         // is wrong: 10000 / 0.001 is ten million tiles along each side.
                         return R"({"pattern":{"width":10000,"height":10000,"tileWidth":0.001,"tileHeight":0.001}})";
                       },
                       "Pattern is too dense. Use fewer than 1024 tiles."},
        HostileRequest{
            "pattern_gap_1e308",
            [](const fs::path&) {
              return R"({"pattern":{"width":100,"height":100,"tileWidth":10,"tileHeight":10,"gapPercent":1e308}})";
            },
            "\"gapPercent\" must be a percentage from 0 to 100."},
        HostileRequest{"pattern_design_offset_1e308",
                       [](const fs::path&) {
                         return R"({"pattern":{"width":100,"height":100,"tileWidth":50,"tileHeight":50},)"
                                R"("design":{"svg":"<svg/>","width":10,"height":10,"viewBoxMinX":1e308}})";
                       },
                       "\"viewBoxMinX\" must be a coordinate from -1000000 to 1000000."},
        HostileRequest{
            "sketch_point_at_1e308",
            [](const fs::path&) {
              // Both values are finite, but their distance of 2e308 is beyond the largest double,
              // about 1.8e308, and would become infinity.
              return R"({"sketch":{"width":100,"height":100,"strokes":[[{"x":-1e308,"y":0},{"x":1e308,"y":1}]]}})";
            },
            "\"x\" must be a coordinate from -1000000 to 1000000."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Whatever is accepted is written with finite numbers only.
TEST(DesigngenNumbers, NoDesignIsWrittenWithANonFiniteNumber) {
  const fs::path dir = fs::temp_directory_path() / ("designgen_numbers_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 1.7e308 is just below the largest double, so doubling it, or adding the width of one shape to
  // another, overflows. The test leaves open whether the tool refuses or draws.
  for (const char* request : {R"({"shape":"circle","parameters":{"diameter":1.7e308}})",
                              R"({"shape":"rectangle","parameters":{"width":1.7e308,"height":1.7e308}})",
                              R"({"shape":"star","parameters":{"diameter":1.7e308}})",
                              R"({"shape":"gear","parameters":{"diameter":1.7e308}})"}) {
    SCOPED_TRACE(request);
    const ToolRun run = designgen(dir, request);
    // A crash or timeout stops the test here, since output cut short would prove nothing about its
    // numbers.
    ASSERT_NE(run.status, -1);
    EXPECT_EQ(run.out.find("inf"), std::string::npos);
    EXPECT_EQ(run.out.find("nan"), std::string::npos);
    // A refusal is fine as long as it says something.
    if (run.status != 0) {
      EXPECT_FALSE(run.err.empty());
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace carvolane::app
