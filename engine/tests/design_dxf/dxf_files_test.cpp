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
};

class DxfFiles : public testing::TestWithParam<FileCase> {};

TEST_P(DxfFiles, EndInGeometryOrOneSentence) {
  const FileCase& c = GetParam();
  const std::string bytes = read_file(c.file);
  ASSERT_FALSE(bytes.empty());
  const auto info = inspect_dxf(bytes);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->layers, c.layers);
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
                 "Unsupported DXF entity on layer '" + kGreek +
                     "'. Export selected geometry as 2D lines, arcs, circles, ellipses or polylines "
                     "(text, dimensions, hatches, splines and solids are not supported)."},
        FileCase{"ezdxf-data-dxf_unicode.dxf", {}, "Select at least one DXF layer"},
        FileCase{"ezdxf-examples-circle_radius_le_0.dxf", {"0"}, "Invalid DXF arc or ellipse"}),
    [](const testing::TestParamInfo<FileCase>& p) {
      std::string name;
      for (const char* s = p.param.file; *s != '.'; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
      return name;
    });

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
