// Hostile documents at the size the import accepts (64 MiB): each is refused
// with its sentence, quickly, and without the reader building what the file
// asks for first.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "design/svg/svg_import.hpp"
#include "measured_run.hpp"
#include "svg_test_support.hpp"

namespace carvolane {
namespace {

constexpr std::size_t kFileBytes = 64u << 20;
constexpr std::size_t kPeakBytes = 400u << 20;

// `unit` repeated to fill the file, between `head` and `tail`.
std::string filled(const std::string& head, const std::string& unit, const std::string& tail) {
  std::string text = head;
  text.reserve(kFileBytes);
  while (text.size() + unit.size() + tail.size() <= kFileBytes) text += unit;
  text += tail;
  return text;
}

const std::string svg_head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
const std::string point_refusal =
    "Failed to parse SVG: the curves need more than 10000000 points to stay within the "
    "flattening tolerance";

struct HugeCase {
  std::string name;
  std::function<std::string()> make;
  std::string message;
};

class HugeDocument : public testing::TestWithParam<HugeCase> {};

TEST_P(HugeDocument, IsRefusedQuicklyWithinBoundedMemory) {
  const HugeCase& c = GetParam();
  // The child answers with the reading's processor time, then the outcome.
  const auto run = testing_support::measured_run(
      [&] {
        const std::string text = c.make();
        const double start = testing_support::thread_cpu_seconds();
        const auto g = parse_svg(text, 0.1);
        const double spent = testing_support::thread_cpu_seconds() - start;
        return std::to_string(spent) + "|" + (g ? std::string("accepted") : g.error());
      },
      120);
  ASSERT_TRUE(run.finished) << "did not end within " << run.seconds << " s";
  const std::size_t bar = run.answer.find('|');
  ASSERT_NE(bar, std::string::npos) << run.answer;
  EXPECT_EQ(run.answer.substr(bar + 1), c.message);
  EXPECT_LT(std::stod(run.answer.substr(0, bar)), 5.0) << "seconds of processor time";
  EXPECT_LE(run.peak_rss, kPeakBytes) << run.peak_rss / (1 << 20) << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HugeDocument,
    testing::Values(
        // 16 million points in one path element.
        HugeCase{"one_path_of_sixteen_million_points",
                 [] { return filled(svg_head + R"(<path d="M0 0l)", "1 1 ", R"("/></svg>)"); }, point_refusal},
        HugeCase{"one_polyline_of_sixteen_million_points",
                 [] { return filled(svg_head + R"(<polyline points=")", "1,1 ", R"("/></svg>)"); }, point_refusal},
        HugeCase{"sixteen_million_elements", [] { return filled(svg_head, "<g/>", "</svg>"); },
                 "Failed to parse SVG: ElementsLimitReached"},
        HugeCase{"twelve_million_attributes", [] { return filled(svg_head + "<g ", "a='' ", "/></svg>"); },
                 "Failed to parse SVG: ElementsLimitReached"}),
    [](const auto& param_info) { return param_info.param.name; });

// Just under the point limit the document is accepted with every point, and
// one point over it is refused: on a limit of 100,000 points, read as the
// import reads (the tree, then the flattened paths, each held to the limit).
// The full-size document and its memory bound run in the release build's
// own program (svg_limits_release_test.cpp).
TEST(Limits, ADocumentJustUnderASmallerPointLimitIsReadWholeAndOneOverIsRefused) {
  constexpr std::size_t kLimit = 100'000;
  constexpr std::size_t kPoints = 99'000;
  const auto read = [](const std::string& text) -> Result<std::size_t> {
    svg::SvgReadOptions options;
    options.max_segments = kLimit;
    auto tree = svg::read_svg_tree(text, options);
    if (!tree) return fail(tree.error());
    curves::FlattenBudget budget;
    budget.max_points = kLimit;
    std::vector<SvgPath> paths;
    if (Status s = svg::collect_svg_paths(tree->root, paths, 0.1, budget); !s) return fail(s.error());
    std::size_t points = 0;
    for (const SvgPath& p : paths) points += p.points.size();
    return points;
  };
  // A path, and a polyline of as many points.
  for (const auto& element : {std::pair{R"(<path d="M0 0l)", "1 1 "}, std::pair{R"(<polyline points="0,0 )", "1,1 "}}) {
    // Named, not bound: a lambda cannot capture a structured binding in clang 14.
    const char* head = element.first;
    const char* unit = element.second;
    SCOPED_TRACE(head);
    const auto document = [&](std::size_t points) {
      std::string text = svg_head + head;
      for (std::size_t i = 1; i < points; ++i) text += unit;
      return text + R"("/></svg>)";
    };
    const Result<std::size_t> under = read(document(kPoints));
    ASSERT_TRUE(under) << under.error();
    EXPECT_EQ(*under, kPoints);
    const Result<std::size_t> over = read(document(kLimit + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), curves::point_budget_refusal(kLimit));
  }
}

TEST(Limits, SegmentsOfEveryOutlineShareTheBudget) {
  svg::SvgReadOptions options;
  options.max_segments = 10;
  const std::string six = R"(<path d="M0 0 L1 0 L1 1 L0 1 L0 2 Z"/>)";
  EXPECT_TRUE(svg::read_svg_tree(svg_test::document(six), options));
  const auto two = svg::read_svg_tree(svg_test::document(six + six), options);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "the curves need more than 10 points to stay within the flattening tolerance");
  const auto polygon =
      svg::read_svg_tree(svg_test::document(six + R"(<polygon points="0,0 1,0 1,1 0,1 0,2"/>)"), options);
  ASSERT_FALSE(polygon);
}

TEST(Limits, MarkupInCommentsAndCdataIsNotCounted) {
  svg::SvgReadOptions options;
  options.max_elements = 3;
  options.max_attributes = 3;  // the root's two and the group's one
  const std::string body = R"(<!-- <g a="1" b="2"/><g/><g/> --><![CDATA[<g/><g/><g/>]]><?pi <g/><g/> ?><g id="a=b"/>)";
  EXPECT_TRUE(svg::read_svg_tree(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1">)" + body + "</svg>", options));
  EXPECT_FALSE(svg::read_svg_tree(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1"><g/><g/><g/></svg>)", options));
}

}  // namespace
}  // namespace carvolane
