// Region building against an even-odd fill measured without the clipping
// library: the material the regions stand for must cover exactly the area
// that the design's closed paths fill by the even-odd rule, for overlapping
// shapes and for every real drawing the repository's tests read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "data_files.hpp"
#include "design/dxf/dxf_import.hpp"
#include "design/svg/svg_import.hpp"
#include "even_odd_fill.hpp"
#include "geometry/prepared_geometry.hpp"

namespace carvolane {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::RegionRings;

// The stock fits the design at scale 1, with a margin.
GeneratorSettings placement_for(const SvgGeometry& design) {
  GeneratorSettings s;
  s.profileType = ProfileType::pocket;
  s.scaleFactor = 1.0;
  s.material.width = std::max(design.width, 1.0) + 20;
  s.material.height = std::max(design.height, 1.0) + 20;
  s.material.thickness = 10;
  return s;
}

struct Areas {
  double fill = 0;      // even-odd fill of the placed closed paths
  double material = 0;  // union of the regions, holes taken out
  double shoelace = 0;  // outer areas less hole areas
  std::size_t regions = 0;
};

Areas measure(const SvgGeometry& design) {
  Areas out;
  const GeneratorSettings s = placement_for(design);
  auto placed = place_design_on_stock(design, s);
  EXPECT_TRUE(placed.ok()) << placed.error();
  if (!placed.ok()) return out;
  Rings rings;
  for (const SvgPath& path : *placed) {
    if (path.closed && path.points.size() > 2) rings.push_back(path.points);
  }
  out.fill = testing::even_odd_area(rings);
  auto lookup = get_prepared_geometry(design, s);
  EXPECT_TRUE(lookup.ok()) << lookup.error();
  if (!lookup.ok()) return out;
  std::vector<RegionRings> regions;
  for (const Region& r : lookup->geometry->regions) regions.push_back({r.outer, r.holes});
  out.material = testing::region_material_area(regions);
  out.shoelace = testing::region_shoelace_area(regions);
  out.regions = regions.size();
  return out;
}

// Within 0.01 % of the fill; the design union resolves 0.0001 mm.
void expect_same_area(const Areas& a, const std::string& name) {
  const double tolerance = std::max(1e-4 * a.fill, 1e-6);
  EXPECT_NEAR(a.material, a.fill, tolerance) << name << ": material lost or doubled";
  EXPECT_NEAR(a.shoelace, a.fill, tolerance) << name << ": a hole sits outside its outer or regions overlap";
}

TEST(RegionFill, TwoOverlappingRingsKeepBothCrescents) {
  // Two 16-sided rings of radius 12 whose centres lie 8 apart: the even-odd
  // union gives the two crescents, which touch where the rings cross.
  auto design = parse_svg(
      read_file_bytes(fs::path(std::string(CARVOLANE_GEOMETRY_TEST_DATA)) / "two-overlapping-rings.svg"), 0.1);
  ASSERT_TRUE(design.ok()) << design.error();
  const Areas a = measure(*design);
  EXPECT_NEAR(a.fill, 371.27, 0.01);
  expect_same_area(a, "two overlapping rings");
  EXPECT_EQ(a.regions, 2u);
}

TEST(RegionFill, EveryFixtureDrawingKeepsItsEvenOddArea) {
  // Every SVG and DXF file under a data folder of the engine's and the
  // application's tests, each distinct file once.
  const std::vector<fs::path> files =
      testing::distinct_data_files({CARVOLANE_ENGINE_TESTS_DIR, CARVOLANE_APP_TESTS_DIR}, {".svg", ".dxf"});
  ASSERT_GE(files.size(), 20u);
  int measured = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const std::string bytes = read_file_bytes(path);
    Result<SvgGeometry> design = fail("unread");
    if (path.extension() == ".svg") {
      design = parse_svg(bytes, 0.1);
    } else {
      auto info = inspect_dxf(bytes);
      if (!info.ok()) continue;  // files the reader refuses on purpose
      design = parse_dxf(bytes, info->unitScale.value_or(1.0), info->layers);
    }
    if (!design.ok()) continue;
    const Areas a = measure(*design);
    if (a.fill <= 0) continue;
    if (path.filename() == "doubled_outline_open_lines.dxf") {
      // Its 60 x 40 outline is drawn twice 0.05 mm apart: every operation
      // reads that as the one solid part, not as the even-odd sliver.
      EXPECT_NEAR(a.fill, 2400 - 59.9 * 39.9, 1e-6);
      EXPECT_NEAR(a.material, 2400, 1e-6);
      EXPECT_NEAR(a.shoelace, 2400, 1e-6);
      ++measured;
      continue;
    }
    expect_same_area(a, path.filename().string());
    ++measured;
  }
  // The drawings with closed shapes: the traced drawing, the Inkscape and
  // resvg files, a DXF drawing and the two rings.
  EXPECT_GE(measured, 12);
}

}  // namespace
}  // namespace carvolane
