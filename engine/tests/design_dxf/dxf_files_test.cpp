// Files written by other programs (data/README.md): each ends in geometry or
// one sentence, and every layer name leaves the engine as valid UTF-8.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "design/dxf/dxf_import.hpp"
#include "wire/reader.hpp"

namespace carvolane {
namespace {

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool valid_utf8(const std::string& s) {
  return wire::utf8_error(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()).empty();
}

struct FileCase {
  const char* file;
  std::vector<std::string> layers;
  std::string outcome;  // "paths: N" or the sentence
  bool modelSpaceEmpty = false;
};

class DxfFiles : public testing::TestWithParam<FileCase> {};

TEST_P(DxfFiles, EndInGeometryOrOneSentence) {
  const FileCase& c = GetParam();
  const std::string bytes = read_file(c.file);
  ASSERT_FALSE(bytes.empty());
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->layers, c.layers);
  EXPECT_EQ(info->modelSpaceEmpty, c.modelSpaceEmpty);
  for (const std::string& layer : info->layers) EXPECT_TRUE(valid_utf8(layer)) << layer;
  const auto g = parse_dxf(bytes, info->unitScale.value_or(1), info->layers);
  EXPECT_EQ(g.ok() ? "paths: " + std::to_string(g->paths.size()) : g.error(), c.outcome);
}

const std::string kGreek = "\xCE\x9B\xCE\x91\xCE\x93\xCE\x95\xCE\xA1\xC3\x84\xC3\x9C\xC3\x96";

INSTANTIATE_TEST_SUITE_P(
    Ezdxf, DxfFiles,
    testing::Values(
        FileCase{"ezdxf-data-bin_dxf_r12.dxf", {"0"}, "paths: 3"},
        FileCase{"ezdxf-data-bin_dxf_r13.dxf", {"0"}, "paths: 3"},
        FileCase{"ezdxf-data-bin_dxf_r14.dxf", {"0"}, "paths: 3"},
        FileCase{"ezdxf-data-R12_with_trash_beyond_EOF.dxf", {"Layer_is_a_required_tag"}, "paths: 1"},
        // Escaped Greek and Windows-1252 umlauts in one R12 layer name.
        FileCase{"ezdxf-data-ASCII_R12.dxf",
                 {"0", kGreek},
                 "Unsupported DXF entity TEXT on layer '" + kGreek +
                     "' (handle 4A2). Export selected geometry as 2D lines, arcs, circles, ellipses or polylines "
                     "(text, dimensions, hatches, splines and solids are not supported)."},
        // No entities; its block records are on "0".
        FileCase{"ezdxf-data-dxf_unicode.dxf", {"0"}, "No supported model-space geometry in selected DXF layers", true},
        // Layer "0" only on the block records: listed, with nothing to cut on it.
        FileCase{"ezdxf-data-small_r14.dxf", {"0"}, "No supported model-space geometry in selected DXF layers", true},
        FileCase{"ezdxf-data-duplicate_handles.dxf",
                 {"0", "CK_LEVEL_1"},
                 "Unsupported DXF entity TEXT on layer 'CK_LEVEL_1' (handle 78). Export selected geometry as 2D "
                 "lines, arcs, circles, ellipses or polylines (text, dimensions, hatches, splines and solids are "
                 "not supported)."},
        // Attribute definitions and attributes on FLAGS give way to the flags' geometry.
        FileCase{"ezdxf-examples-multi_insert_with_attribs.dxf", {"0", "FLAGS"}, "paths: 50"},
        // Both circles, of radius 0 and -1, are passed over and counted.
        FileCase{"ezdxf-examples-circle_radius_le_0.dxf",
                 {"0"},
                 "No supported model-space geometry in selected DXF layers",
                 true}),
    [](const testing::TestParamInfo<FileCase>& p) {
      std::string name;
      for (const char* s = p.param.file; *s != '.'; ++s)
        name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
      return name;
    });

TEST(DxfFiles, CirclesOfZeroAndNegativeRadiusAreCountedAsSkipped) {
  const auto info = inspect_dxf(read_file("ezdxf-examples-circle_radius_le_0.dxf"));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->skipped, (std::vector<DxfSkipCount>{{"0", DxfSkipped::zeroLengthCircle, 2}}));
}

TEST(DxfFiles, TheThreeBinaryVersionsHoldOneDrawing) {
  const auto r12 = parse_dxf(read_file("ezdxf-data-bin_dxf_r12.dxf"), 1, {"0"});
  ASSERT_TRUE(r12.ok()) << r12.error();
  for (const char* other : {"ezdxf-data-bin_dxf_r13.dxf", "ezdxf-data-bin_dxf_r14.dxf"}) {
    SCOPED_TRACE(other);
    const auto g = parse_dxf(read_file(other), 1, {"0"});
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g.value(), r12.value());
  }
}

}  // namespace
}  // namespace carvolane
