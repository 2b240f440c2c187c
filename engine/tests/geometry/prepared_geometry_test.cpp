/*
 * Checks how a design becomes placed, cached geometry: which inputs share a cache entry, where
 * points land on the stock, which paths are selected and how the design hash is fed. The cache
 * tests go through get_prepared_geometry and read its result, error or cache_hit flag; the
 * placement, selection and hash tests call those steps directly and need no cache. The cache is
 * shared by the whole process, so the fixture empties it around each test. A lookup changes the
 * cache as well as reading it, so the order of lookups inside a cache test is part of what it
 * checks.
 */
#include "geometry/prepared_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "common/number_text.hpp"
#include "geometry/siphash.hpp"
#include "ring_helpers.hpp"

namespace carvolane {
namespace {

// (x, y) is the corner with the smallest coordinates, not the centre. The first point is not
// repeated at the end, since the closed flag stands for the last edge; each square therefore adds
// exactly 4 to the raw vertex count.
SvgPath closed_square(double x, double y, double size) {
  return SvgPath{{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, true};
}

// Gives three squares, spanning x 0 to 10, 20 to 30 and 40 to 50, so valid path indices are 0 to
// 2. Tests below rely on 3 regions and 3 x 4 = 12 raw vertices.
SvgGeometry two_squares() {
  return SvgGeometry{{closed_square(0, 0, 10), closed_square(20, 0, 10), closed_square(40, 0, 10)}, 50, 10};
}

GeneratorSettings stock_settings() {
  GeneratorSettings s;
  s.scaleFactor = 1.0;
  s.material.width = 100;
  s.material.height = 60;
  s.material.thickness = 10;
  s.profileType = ProfileType::pocket;
  return s;
}

class PreparedGeometryCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_prepared_geometry_cache(); }
  void TearDown() override { clear_prepared_geometry_cache(); }

  // A miss stores the geometry it builds and a hit makes the entry the most recent, so calling
  // this twice with the same input gives false, then true. A failed lookup records a test failure
  // and returns false.
  static bool hit(const SvgGeometry& design, const GeneratorSettings& settings) {
    auto r = get_prepared_geometry(design, settings);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() && r->cache_hit;
  }
};

TEST_F(PreparedGeometryCacheTest, SelectionsAreNormalisedAndAbsentDiffersFromEmpty) {
  const SvgGeometry design = two_squares();
  GeneratorSettings s = stock_settings();
  // Unsorted and with a duplicate: it must count as {0, 2}, giving two regions here and a hit on
  // the same object for the sorted list below.
  s.selectedPocketIndices = std::vector<std::uint32_t>{2, 0, 2};
  auto first = get_prepared_geometry(design, s);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->cache_hit);
  EXPECT_EQ(first->geometry->regions.size(), 2u);
  s.selectedPocketIndices = std::vector<std::uint32_t>{0, 2};
  auto second = get_prepared_geometry(design, s);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->cache_hit);
  EXPECT_EQ(second->geometry.get(), first->geometry.get());

  // A list that is present but empty keeps no path, unlike an absent one, which keeps them all.
  // The raw vertex count still covers the whole design, hence 12 with no regions.
  s.selectedPocketIndices = std::vector<std::uint32_t>{};
  auto empty = get_prepared_geometry(design, s);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->cache_hit);
  EXPECT_TRUE(empty->geometry->regions.empty());
  EXPECT_EQ(empty->geometry->stats.rawVertexCount, 12u);
  EXPECT_EQ(empty->geometry->stats.regionCount, 0u);

  s.selectedPocketIndices.reset();
  auto all = get_prepared_geometry(design, s);
  ASSERT_TRUE(all.ok());
  EXPECT_FALSE(all->cache_hit);
  EXPECT_EQ(all->geometry->regions.size(), 3u);
}

TEST_F(PreparedGeometryCacheTest, CacheKeyTextShowsHashScaleWidthAndSelection) {
  GeneratorSettings s = stock_settings();
  s.selectedPocketIndices = std::vector<std::uint32_t>{3, 0};
  const SvgGeometry design = two_squares();
  auto g = get_prepared_geometry(design, s);
  ASSERT_TRUE(g.ok());
  const std::string key = g->geometry->stats.cacheKey;
  // The two middle fields are the bit patterns of the scale 1.0 and the stock width 100.0. The
  // selection appears sorted, and index 3 stays in the text although the design's last path is 2.
  EXPECT_EQ(key, text::hex_padded(design_hash(design.paths), 16) + "_3ff0000000000000_4059000000000000_Some([0, 3])");
  s.selectedPocketIndices.reset();
  auto none = get_prepared_geometry(design, s);
  // Three fields of 16 hex digits, each followed by an underscore, take 3 x 17 = 51 characters, so
  // the selection starts at offset 51.
  EXPECT_EQ(none->geometry->stats.cacheKey.substr(51), "None");
}

TEST_F(PreparedGeometryCacheTest, KeyValuesAreComparedByBitPattern) {
  const SvgGeometry design = two_squares();
  GeneratorSettings s = stock_settings();
  s.scaleFactor = 0.0;
  EXPECT_FALSE(hit(design, s));
  // 0.0 == -0.0 holds for doubles, but the sign bit differs, so this is a second entry. Both then
  // stay cached side by side.
  s.scaleFactor = -0.0;
  EXPECT_FALSE(hit(design, s));
  EXPECT_TRUE(hit(design, s));
  s.scaleFactor = 0.0;
  EXPECT_TRUE(hit(design, s));
}

TEST_F(PreparedGeometryCacheTest, HeightOriginAndPlugMissButShareTheKeyText) {
  const SvgGeometry design = two_squares();
  GeneratorSettings s = stock_settings();
  // This lookup also stores the base entry that the last check of the test hits.
  const std::string base_key = get_prepared_geometry(design, s)->geometry->stats.cacheKey;
  struct Change {
    const char* name;
    void (*apply)(GeneratorSettings&);
  };
  const Change changes[] = {
      {"height", [](GeneratorSettings& g) { g.material.height = 61; }},
      {"origin centre", [](GeneratorSettings& g) { g.originCenter = true; }},
      {"inlay plug", [](GeneratorSettings& g) { g.profileType = ProfileType::inlayPlug; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Start from a fresh copy so that each case differs from the base in one setting only. The
    // equal key text shows that cacheKey alone does not identify an entry.
    GeneratorSettings changed = s;
    c.apply(changed);
    auto g = get_prepared_geometry(design, changed);
    ASSERT_TRUE(g.ok());
    EXPECT_FALSE(g->cache_hit);
    EXPECT_EQ(g->geometry->stats.cacheKey, base_key);
  }
  // Other settings are not part of the key.
  GeneratorSettings other = s;
  other.material.thickness = 3;
  other.tool.diameter = 12;
  // An inlay pocket shares the plain pocket's entry, while the inlay plug, whose placement is
  // mirrored, has its own.
  other.profileType = ProfileType::inlayPocket;
  EXPECT_TRUE(hit(design, other));
}

TEST_F(PreparedGeometryCacheTest, SeventeenthKeyEvictsTheLeastRecentlyUsed) {
  const SvgGeometry design = two_squares();
  const auto with_scale = [](int i) {
    GeneratorSettings s = stock_settings();
    s.scaleFactor = 1.0 + i * 0.01;
    return s;
  };
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(hit(design, with_scale(i)));
  EXPECT_TRUE(hit(design, with_scale(0)));    // touch: key 0 is now the most recent
  EXPECT_FALSE(hit(design, with_scale(16)));  // evicts key 1
  EXPECT_TRUE(hit(design, with_scale(0)));
  EXPECT_FALSE(hit(design, with_scale(1)));  // evicts key 2
  // Storing key 2 evicts key 3, the oldest by now. The 16 entries left are 0, 1, 2 and 4 to 16,
  // which is why the loop below skips 3; its hits evict nothing.
  EXPECT_FALSE(hit(design, with_scale(2)));
  for (int i = 4; i <= 16; ++i) EXPECT_TRUE(hit(design, with_scale(i))) << i;
}

TEST_F(PreparedGeometryCacheTest, EvictedGeometryLivesOnForItsHolders) {
  const SvgGeometry design = two_squares();
  auto held = get_prepared_geometry(design, stock_settings());
  ASSERT_TRUE(held.ok());
  // Scales 2 to 17 are 16 new keys, just enough to push out the entry for scale 1 that is still
  // held.
  for (int i = 1; i <= 16; ++i) {
    GeneratorSettings s = stock_settings();
    s.scaleFactor = 1.0 + i;
    ASSERT_TRUE(get_prepared_geometry(design, s).ok());
  }
  EXPECT_FALSE(hit(design, stock_settings()));
  EXPECT_EQ(held->geometry->regions.size(), 3u);
}

TEST_F(PreparedGeometryCacheTest, FailuresAreReturnedAndNeverCached) {
  SvgGeometry bad = two_squares();
  bad.paths[1].points[2].x = std::numeric_limits<double>::quiet_NaN();
  // Fill the cache; a cached failure would evict the first entry.
  for (int i = 0; i < 16; ++i) {
    // At i = 0 the scale is 1.0, so the oldest entry is the one for stock_settings() itself, which
    // the final check looks up.
    GeneratorSettings s = stock_settings();
    s.scaleFactor = 1.0 + i;
    EXPECT_FALSE(hit(two_squares(), s));
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto r = get_prepared_geometry(bad, stock_settings());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The design contains a coordinate that is not a finite number");
  }
  EXPECT_TRUE(hit(two_squares(), stock_settings()));
}

TEST_F(PreparedGeometryCacheTest, ConcurrentCallersWithOneKeyBuildOnce) {
  const SvgGeometry design = two_squares();
  // Starting at -1 keeps a thread that never wrote its slot out of both counts. Each thread writes
  // only its own int, so no lock is needed.
  std::vector<int> hits(8, -1);
  {
    // The inner scope makes the jthreads join before the results are counted.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        auto r = get_prepared_geometry(design, stock_settings());
        hits[t] = r.ok() && r->cache_hit ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 0), 1);
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 7);
}

TEST_F(PreparedGeometryCacheTest, OpenAndTwoPointPathsNeverBecomeRegions) {
  SvgGeometry design;
  design.paths = {SvgPath{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false}, SvgPath{{{0, 0}, {10, 10}}, true},
                  closed_square(20, 20, 5)};
  auto g = get_prepared_geometry(design, stock_settings());
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->geometry->regions.size(), 1u);
  // Paths that yield no region still count: 4 open points + 2 + 4 = 10.
  EXPECT_EQ(g->geometry->stats.rawVertexCount, 10u);
}

// Placement ---------------------------------------------------------------------

struct PlacementCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool origin_center;
  ProfileType profile;
  double scale;
  // Expected machine position of the design points (0, 0) and (10, 4).
  Point2D first;
  Point2D second;
};

class PlaceDesignOnStock : public ::testing::TestWithParam<PlacementCase> {};

// On the stock, x = (100 - 10 * scale) / 2 + scale * x and y = (60 - 4 * scale) / 2 + scale * (4 -
// y). At scale 2, (0, 0) goes to (40, 26 + 8) = (40, 34). A centred origin then subtracts (50,
// 30), and a plug mirrors x: 45 becomes 100 - 45 = 55 on the stock, and -5 becomes 5 about the
// origin.
TEST_P(PlaceDesignOnStock, FlipsScalesCentresAndMirrors) {
  const PlacementCase& c = GetParam();
  // An open path of two points can never be a region, yet placement must keep it, with its closed
  // flag unchanged.
  SvgGeometry design{{SvgPath{{{0, 0}, {10, 4}}, false}}, 10, 4};
  GeneratorSettings s = stock_settings();  // 100 x 60 stock
  s.originCenter = c.origin_center;
  s.profileType = c.profile;
  s.scaleFactor = c.scale;
  auto placed = place_design_on_stock(design, s);
  ASSERT_TRUE(placed.ok()) << placed.error();
  ASSERT_EQ(placed->size(), 1u);
  const auto& pts = (*placed)[0].points;
  EXPECT_FALSE((*placed)[0].closed);
  EXPECT_NEAR(pts[0].x, c.first.x, 1e-12);
  EXPECT_NEAR(pts[0].y, c.first.y, 1e-12);
  EXPECT_NEAR(pts[1].x, c.second.x, 1e-12);
  EXPECT_NEAR(pts[1].y, c.second.y, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaceDesignOnStock,
    ::testing::Values(
        // y down in the design, up on the machine; box centred on the 100 x 60 stock.
        PlacementCase{"CentredOnStock", false, ProfileType::pocket, 1, {45, 32}, {55, 28}},
        PlacementCase{"ScaledOnStock", false, ProfileType::pocket, 2, {40, 34}, {60, 26}},
        PlacementCase{"CentredOnOrigin", true, ProfileType::pocket, 1, {-5, 2}, {5, -2}},
        PlacementCase{"PlugMirroredAboutTheYAxis", true, ProfileType::inlayPlug, 1, {5, 2}, {-5, -2}},
        PlacementCase{"PlugMirroredWithinTheStock", false, ProfileType::inlayPlug, 1, {55, 32}, {45, 28}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(PlaceDesignOnStockEdge, FlatDesignIsCentredAsIfOneUnitHigh) {
  // The points lie at y = 5 while the height is 0. The 5 must not show in the result: flipping by
  // the stated height would give 29 - 2 * 5 = 19.
  SvgGeometry design{{SvgPath{{{0, 5}, {10, 5}, {20, 5}}, true}}, 20, 0};
  GeneratorSettings s = stock_settings();
  s.scaleFactor = 2;
  auto placed = place_design_on_stock(design, s);
  ASSERT_TRUE(placed.ok());
  // y1 = 0, plus (60 - 1 x 2) / 2.
  EXPECT_DOUBLE_EQ((*placed)[0].points[0].y, 29);
  EXPECT_DOUBLE_EQ((*placed)[0].points[0].x, 30);
}

TEST(PlaceDesignOnStockEdge, RefusesWhatTheClippingLibraryCouldNotTake) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double scale;
    double point_x;
    double stock_width;
    const char* message_start;
  };
  const Case cases[] = {
      {"NaN scale", nan, 10, 100, "Scale factor must be a finite number, not NaN"},
      {"infinite scale", inf, 10, 100, "Scale factor must be a finite number, not inf"},
      {"absurd scale", 1e12, 10, 100, "The placed design reaches beyond 1000000 mm"},
      {"infinite point", 1, inf, 100, "The design contains a coordinate that is not a finite number"},
      {"huge point", 1, 1e300, 100, "The placed design reaches beyond"},
      {"NaN stock", 1, 10, nan, "Stock width and height must be finite numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stated size stays 10 x 4 whatever the point is, so a bad coordinate has to be found
    // among the points themselves. 1e300 is finite and is refused for its reach instead.
    SvgGeometry design{{SvgPath{{{0, 0}, {c.point_x, 4}, {0, 4}}, true}}, 10, 4};
    GeneratorSettings s = stock_settings();
    s.scaleFactor = c.scale;
    s.material.width = c.stock_width;
    auto placed = place_design_on_stock(design, s);
    ASSERT_FALSE(placed.ok());
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(placed.error().rfind(c.message_start, 0), 0u) << placed.error();
  }
}

TEST(IsPathSelected, AbsentSelectsAllEmptySelectsNone) {
  GeneratorSettings s;
  EXPECT_TRUE(is_path_selected(s, 7));
  s.selectedPocketIndices = std::vector<std::uint32_t>{};
  EXPECT_FALSE(is_path_selected(s, 0));
  // The list is unsorted here, so the lookup must not depend on the order that the cache key gives
  // it.
  s.selectedPocketIndices = std::vector<std::uint32_t>{3, 1};
  EXPECT_TRUE(is_path_selected(s, 1));
  EXPECT_FALSE(is_path_selected(s, 2));
}

// Design hash -------------------------------------------------------------------

TEST(SipHash, MatchesThePublishedTwoFourVector) {
  // Reference vector of the SipHash paper: key 00..0f, message 00..0e.
  SipHasher<2, 4> h(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  // 15 bytes make one full 8-byte word and a tail of 7, so the vector also covers the final block,
  // where the tail is packed with the message length.
  for (unsigned char b = 0; b < 15; ++b) h.write_byte(b);
  EXPECT_EQ(h.finish(), 0xa129ca6149be45e5ULL);
  SipHasher<2, 4> empty(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
}

TEST(DesignHash, CoversTheClosedFlagAndEveryPointBitButNoCounts) {
  const std::vector<SvgPath> a{SvgPath{{{1, 2}, {3, 4}}, true}};
  std::vector<SvgPath> b = a;
  b[0].closed = false;
  std::vector<SvgPath> c = a;
  // This is the next double above 3.0, so the designs differ in the last bit of one coordinate;
  // adding -0.0 changes nothing.
  c[0].points[1].x = -0.0 + 3.0000000000000004;
  EXPECT_NE(design_hash(a), design_hash(b));
  EXPECT_NE(design_hash(a), design_hash(c));
  EXPECT_EQ(design_hash(a), design_hash(a));
  // The stream has no counts: one path of points equals the same bytes split otherwise.
  SipHasher13 manual;
  // Replays the stream by hand: the closed flag as one byte, then x and y of each point as
  // little-endian words, 1 + 4 x 8 = 33 bytes. Changing this order would also change the hash at
  // the front of every cacheKey.
  manual.write_byte(1);
  for (double v : {1.0, 2.0, 3.0, 4.0}) manual.write_u64_le(std::bit_cast<std::uint64_t>(v));
  EXPECT_EQ(design_hash(a), manual.finish());
}

}  // namespace
}  // namespace carvolane
