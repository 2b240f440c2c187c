// A document just under the point limit of the import, read at full size in a
// child of its own and held to a memory bound. The bound speaks of the
// release build's allocator (the address sanitizer pads and quarantines every
// block), so this program runs only in the release build; the same
// acceptance on a smaller limit runs everywhere with the hostile documents.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "design/svg/svg_import.hpp"
#include "measured_run.hpp"

namespace carvolane {
namespace {

const std::string svg_head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";

struct Outline {
  const char* name;
  const char* head;  // the element up to its first point
  const char* unit;  // each further point
};

void PrintTo(const Outline& outline, std::ostream* out) { *out << outline.name; }

class Limits : public testing::TestWithParam<Outline> {};

// Just under the point limit the document is accepted, and what it costs must
// stay near the file's own size: the points are the answer, nothing per point
// may cost many times their 16 bytes on the way. A path, and a polyline of as
// many points, each a test of its own.
TEST_P(Limits, ADocumentJustUnderThePointLimitIsReadWithinBoundedMemory) {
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
  const Outline& outline = GetParam();
  const auto run = testing_support::measured_run(
      [&] {
        std::string text = svg_head + outline.head;
        text.reserve(text.size() + 4 * kPoints + 16);
        for (std::size_t i = 1; i < kPoints; ++i) text += outline.unit;
        text += R"("/></svg>)";
        const std::size_t file = text.size();
        const auto g = parse_svg(text, 0.1);
        if (!g) return g.error();
        std::size_t points = 0;
        for (const SvgPath& p : g->paths) points += p.points.size();
        return std::to_string(points) + "|" + std::to_string(file);
      },
      kSeconds);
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

const Outline kOutlines[] = {{"path", R"(<path d="M0 0l)", "1 1 "}, {"polyline", R"(<polyline points="0,0 )", "1,1 "}};

INSTANTIATE_TEST_SUITE_P(Svg, Limits, testing::ValuesIn(kOutlines),
                         [](const testing::TestParamInfo<Outline>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace carvolane
