// One drawing written by ezdxf as R12, R2000 and R2018, each ASCII and binary
// (make_fixtures.py), against the polylines of ezdxf's own flattening: every
// point of either lies within 0.04 mm of the other's polylines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "design/dxf/dxf_import.hpp"

namespace carvolane {
namespace {

using Polylines = std::vector<std::vector<Point2D>>;

std::string read_file(const std::string& name, const char* folder = "generated") {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + folder + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Polylines expected(const std::string& name, const char* folder = "generated") {
  Polylines out;
  std::istringstream lines(read_file(name, folder));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream pairs(line);
    out.emplace_back();
    for (std::string pair; pairs >> pair;) {
      const std::size_t comma = pair.find(',');
      out.back().push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
  }
  return out;
}

double to_segment(Point2D p, Point2D a, Point2D b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Largest distance from a point of `from` to the nearest polyline of `to`.
double directed(const Polylines& from, const Polylines& to) {
  double worst = 0;
  for (const auto& pl : from) {
    for (Point2D p : pl) {
      double best = std::numeric_limits<double>::infinity();
      for (const auto& other : to) {
        if (other.size() == 1) best = std::min(best, std::hypot(p.x - other[0].x, p.y - other[0].y));
        for (std::size_t i = 1; i < other.size(); ++i) best = std::min(best, to_segment(p, other[i - 1], other[i]));
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

struct Generated {
  const char* file;
  const char* expected;
  std::optional<double> unit;
};

class DxfGenerated : public testing::TestWithParam<Generated> {};

TEST_P(DxfGenerated, FollowsThePeersFlatteningWithin004) {
  const Generated& c = GetParam();
  const std::string bytes = read_file(c.file);
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->unitScale, c.unit);
  const std::string frase = "Fr\xC3\xA4se", cut_cjk = "\xE5\x88\x87\xE5\x89\x8A";
  for (const std::string& layer : {std::string("Cut"), frase, cut_cjk, std::string("Text")}) {
    EXPECT_NE(std::find(info->layers.begin(), info->layers.end(), layer), info->layers.end()) << layer;
  }
  const auto g = parse_dxf(bytes, 1, {"Cut", frase});
  ASSERT_TRUE(g.ok()) << g.error();
  Polylines ours;
  for (const SvgPath& p : g->paths) ours.push_back(p.points);
  const Polylines peer = expected(c.expected);
  EXPECT_EQ(ours.size(), peer.size());
  EXPECT_LE(directed(ours, peer), 0.04);
  EXPECT_LE(directed(peer, ours), 0.04);

  // The inspection names what the import will refuse, layer by layer, so
  // those layers can be left out before the import fails on them.
  std::vector<DxfRefusedCount> refused;
  if (c.unit) refused.push_back({"Spline", "SPLINE", 1});  // R12 has no splines
  refused.push_back({"Text", "TEXT", 1});
  EXPECT_EQ(info->refused, refused);

  // The unsupported entities on their own layers name them when chosen.
  const auto text = parse_dxf(bytes, 1, {"Text"});
  EXPECT_EQ(text.ok() ? "" : text.error().substr(0, 45), "Unsupported DXF entity TEXT on layer 'Text' (");
}

INSTANTIATE_TEST_SUITE_P(Ezdxf, DxfGenerated,
                         testing::Values(Generated{"drawing_r12.dxf", "drawing_r12.expected.txt", std::nullopt},
                                         Generated{"drawing_r12_binary.dxf", "drawing_r12.expected.txt", std::nullopt},
                                         Generated{"drawing_r2000.dxf", "drawing_r2000.expected.txt", 1.0},
                                         Generated{"drawing_r2000_binary.dxf", "drawing_r2000.expected.txt", 1.0},
                                         Generated{"drawing_r2018.dxf", "drawing_r2018.expected.txt", 1.0},
                                         Generated{"drawing_r2018_binary.dxf", "drawing_r2018.expected.txt", 1.0}),
                         [](const testing::TestParamInfo<Generated>& p) {
                           std::string name;
                           for (const char* s = p.param.file; *s != '.'; ++s) name += *s;
                           return name;
                         });

// Drawings of the faults real files showed (make_fault_fixtures.py): each
// imports, and what comes through lies within 0.04 mm of ezdxf's own
// flattening of the same layers, one polyline for one.
Polylines imported(const std::string& bytes, const std::vector<std::string>& layers) {
  const auto g = parse_dxf(bytes, 1, layers);
  EXPECT_TRUE(g.ok()) << g.error();
  Polylines out;
  if (g.ok()) {
    for (const SvgPath& p : g->paths) out.push_back(p.points);
  }
  return out;
}

void expect_like_the_peer(const Polylines& ours, const std::string& expected_file) {
  const Polylines peer = expected(expected_file, "faults");
  ASSERT_FALSE(peer.empty());
  EXPECT_EQ(ours.size(), peer.size());
  EXPECT_LE(directed(ours, peer), 0.04);
  EXPECT_LE(directed(peer, ours), 0.04);
}

TEST(DxfFaults, ZeroLengthEntitiesArePassedOverAndCountedPerLayer) {
  const std::string bytes = read_file("zero_length.dxf", "faults");
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->layers, (std::vector<std::string>{"0", "Inside", "Notes"}));
  EXPECT_EQ(info->skipped, (std::vector<DxfSkipCount>{{"Inside", DxfSkipped::zeroLengthLine, 3},
                                                      {"Inside", DxfSkipped::zeroLengthArc, 1},
                                                      {"Inside", DxfSkipped::zeroLengthCircle, 1},
                                                      {"Inside", DxfSkipped::zeroLengthPolyline, 1}}));

  // The rectangle alone comes through: closed, 40 by 20.
  const auto g = parse_dxf(bytes, 1, {"Inside"});
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->paths.size(), 1u);
  EXPECT_TRUE(g->paths[0].closed);
  EXPECT_EQ(g->paths[0].points.size(), 5u);
  EXPECT_EQ(g->width, 40);
  EXPECT_EQ(g->height, 20);
  expect_like_the_peer(imported(bytes, {"Inside"}), "zero_length.expected.txt");

  // What is still refused says which entity: its type, layer and handle.
  const auto notes = parse_dxf(bytes, 1, {"Inside", "Notes"});
  ASSERT_FALSE(notes.ok());
  EXPECT_TRUE(std::regex_search(notes.error(), std::regex("^Unsupported DXF entity TEXT on layer 'Notes' "
                                                          "\\(handle [0-9A-F]+\\)\\. Export")))
      << notes.error();
}

TEST(DxfFaults, AttributeDefinitionsAndAttributesLeaveTheirBlocksGeometry) {
  const std::string bytes = read_file("attributes.dxf", "faults");
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->layers, (std::vector<std::string>{"0", "FLAGS"}));
  // Two definitions in the block, two attributes on each of three inserts.
  EXPECT_EQ(info->skipped, (std::vector<DxfSkipCount>{{"FLAGS", DxfSkipped::attributeDefinition, 2},
                                                      {"FLAGS", DxfSkipped::attribute, 6}}));
  expect_like_the_peer(imported(bytes, info->layers), "attributes.expected.txt");
}

TEST(DxfFaults, HeaderVariablesAfterAnEarlyEndsecStillCount) {
  const std::string bytes = read_file("header_after_endsec.dxf", "faults");
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->unitScale, 1.0);  // $INSUNITS 4, as ezdxf's recover mode reads it
  expect_like_the_peer(imported(bytes, {"Cut"}), "header_after_endsec.expected.txt");
}

TEST(DxfFaults, LayerZeroOfTheBlockRecordsIsListed) {
  const std::string bytes = read_file("block_records_only.dxf", "faults");
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->layers, (std::vector<std::string>{"0", "Cut"}));
  expect_like_the_peer(imported(bytes, {"Cut"}), "block_records_only.expected.txt");
  EXPECT_EQ(parse_dxf(bytes, 1, {"0"}).error(), "No supported model-space geometry in selected DXF layers");
}

}  // namespace
}  // namespace carvolane
