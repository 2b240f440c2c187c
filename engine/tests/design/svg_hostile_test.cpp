// Hostile documents at the size the import accepts (64 MiB): each is refused
// with its sentence, quickly, and without the reader building what the file
// asks for first.

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
  const auto run = testing_support::measured_run([&] {
    const std::string text = c.make();
    const double start = testing_support::thread_cpu_seconds();
    const auto g = parse_svg(text, 0.1);
    const double spent = testing_support::thread_cpu_seconds() - start;
    return std::to_string(spent) + "|" + (g ? std::string("accepted") : g.error());
  }, 120);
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
                 [] { return filled(svg_head + R"(<path d="M0 0l)", "1 1 ", R"("/></svg>)"); },
                 point_refusal},
        HugeCase{"one_polyline_of_sixteen_million_points",
                 [] { return filled(svg_head + R"(<polyline points=")", "1,1 ", R"("/></svg>)"); },
                 point_refusal},
        HugeCase{"sixteen_million_elements", [] { return filled(svg_head, "<g/>", "</svg>"); },
                 "Failed to parse SVG: ElementsLimitReached"},
        HugeCase{"twelve_million_attributes",
                 [] { return filled(svg_head + "<g ", "a='' ", "/></svg>"); },
                 "Failed to parse SVG: ElementsLimitReached"}),
    [](const auto& param_info) { return param_info.param.name; });

// Just under the point limit the document is accepted, and what it costs must
// stay near the file's own size: the points are the answer, nothing per point
// may cost many times their 16 bytes on the way.
TEST(Limits, ADocumentJustUnderThePointLimitIsReadWithinBoundedMemory) {
  constexpr std::size_t kPoints = 9'900'000;
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's allocator pads and quarantines every block and
  // reads several times slower: the memory bound speaks of our allocator.
  constexpr bool kBoundsMemory = false;
  constexpr int kSeconds = 600;
#else
  constexpr bool kBoundsMemory = true;
  constexpr int kSeconds = 120;
#endif
  // A path, and a polyline of as many points.
  for (const auto& element :
       {std::pair{R"(<path d="M0 0l)", "1 1 "}, std::pair{R"(<polyline points="0,0 )", "1,1 "}}) {
    // Named, not bound: a lambda cannot capture a structured binding in clang 14.
    const char* head = element.first;
    const char* unit = element.second;
    SCOPED_TRACE(head);
    const auto run = testing_support::measured_run([&] {
      std::string text = svg_head + head;
      text.reserve(text.size() + 4 * kPoints + 16);
      for (std::size_t i = 1; i < kPoints; ++i) text += unit;
      text += R"("/></svg>)";
      const std::size_t file = text.size();
      const auto g = parse_svg(text, 0.1);
      if (!g) return g.error();
      std::size_t points = 0;
      for (const SvgPath& p : g->paths) points += p.points.size();
      return std::to_string(points) + "|" + std::to_string(file);
    }, kSeconds);
    ASSERT_TRUE(run.finished) << "did not end within " << run.seconds << " s";
    const std::size_t bar = run.answer.find('|');
    ASSERT_NE(bar, std::string::npos) << run.answer;
    EXPECT_EQ(run.answer.substr(0, bar), std::to_string(kPoints));
    const std::size_t file = std::stoul(run.answer.substr(bar + 1));
    // The text, its XML copy and the path data kept as text; the answer's
    // 16 bytes a point and a polyline's points as read, as many again; a
    // fixed allowance. The curve library's segments (about 110 bytes each),
    // copies of the answer or per-segment lists in the flattener would each
    // add more than that.
    if (kBoundsMemory) {
      EXPECT_LE(run.peak_rss, 4 * file + 2 * sizeof(Point2D) * kPoints + (64u << 20))
          << run.peak_rss / (1 << 20) << " MiB for a " << file / (1 << 20) << " MiB file";
    }
  }
}

TEST(Limits, SegmentsOfEveryOutlineShareTheBudget) {
  svg::SvgReadOptions options;
  options.max_segments = 10;
  const std::string six = R"(<path d="M0 0 L1 0 L1 1 L0 1 L0 2 Z"/>)";
  EXPECT_TRUE(svg::read_svg_tree(svg_test::document(six), options));
  const auto two = svg::read_svg_tree(svg_test::document(six + six), options);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(),
            "the curves need more than 10 points to stay within the flattening tolerance");
  const auto polygon = svg::read_svg_tree(
      svg_test::document(six + R"(<polygon points="0,0 1,0 1,1 0,1 0,2"/>)"), options);
  ASSERT_FALSE(polygon);
}

TEST(Limits, MarkupInCommentsAndCdataIsNotCounted) {
  svg::SvgReadOptions options;
  options.max_elements = 3;
  options.max_attributes = 3;  // the root's two and the group's one
  const std::string body =
      R"(<!-- <g a="1" b="2"/><g/><g/> --><![CDATA[<g/><g/><g/>]]><?pi <g/><g/> ?><g id="a=b"/>)";
  EXPECT_TRUE(svg::read_svg_tree(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1">)" + body + "</svg>", options));
  EXPECT_FALSE(svg::read_svg_tree(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1"><g/><g/><g/></svg>)", options));
}

}  // namespace
}  // namespace carvolane
