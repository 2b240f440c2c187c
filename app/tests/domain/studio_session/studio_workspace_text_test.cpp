/*
 * Checks that a workspace holding a large image is written and read back without loss. A helper
 * builds a height-map draft around an image of a chosen size, and the test puts it beside a shape
 * and a lattice draft in one workspace. The text must equal the dump of the JSON tree byte for
 * byte, and reading it must give an equal workspace with nothing skipped.
 */
#include "domain/studio/studio_workspace.hpp"

#include <gtest/gtest.h>

#include <QByteArray>

#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

StudioDraft heightmapDraft(const std::string& imageName, std::size_t bytes) {
  std::string png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13,
                     'I',    'H', 'D', 'R', 0,    0,    1,      0,    0, 0, 0, static_cast<char>(128)};
  // Pads with filler up to the size asked for. The size must not be below the length of the header
  // above, or resize() would cut it short.
  png.resize(bytes, '\x7f');
  const HeightmapSource image = HeightmapSource::fromPng(png, imageName).value();
  HeightmapSource small = image;
  // The design is read with this tiny image in place, and withHeightmap() then swaps in the full
  // one, so a megabyte need not pass through the reader here.
  small.png = SharedText(QByteArray("\x89PNG").toBase64().toStdString());
  json::Json design = json::Json::object();
  design.set("version", 1).set("pattern", "heightmap").set("width", 200).set("height", 100).set("depth", 3);
  design.set("scale", 1).set("distortion", 0).set("direction", 0).set("seed", 1).set("border", 0);
  design.set("parameters", json::Json::object()).set("heightmap", small.toJson());
  auto read = ReliefDesign::fromJson(design.view());
  EXPECT_TRUE(read.ok()) << read.error();
  return StudioDraft(StudioSource(ReliefSource(read->withHeightmap(image).value())));
}

// The text is assembled around the image rather than written out whole; it
// must be the very text the tree gives, and read back to the same drafts.
TEST(StudioWorkspaceText, IsTheTreesOwnTextWithAnImageInside) {
  struct Case {
    const char* name;
    std::string imageName;
    std::size_t bytes;
  };
  const std::vector<Case> cases = {
      {"small image", "board.png", 64},
      {"image of a megabyte", "board.png", std::size_t{1} << 20},
      // A name that looks like the image's empty member is escaped text.
      {"name mimicking the slot", R"("png":"" ü.png)", 4096},
  };
  for (const Case& c : cases) {
    std::map<std::string, StudioDraft> drafts;
    drafts.emplace("relief_heightmap", heightmapDraft(c.imageName, c.bytes));
    drafts.emplace("shape_star", StudioDraft(StudioSource(ShapeSource{CncShapeType::star, {}}), true));
    // Quotes and a non-ASCII letter in the id check that map keys are escaped as well.
    drafts.emplace("odd \"id\" é", StudioDraft(StudioSource(LatticeSource{RepeatPatternMotif::ogee})));
    const StudioWorkspace workspace({{StudioOutput::surface, "relief_heightmap"}}, drafts);
    const std::string text = workspace.text();
    EXPECT_EQ(text, workspace.toJson().dump()) << c.name;
    EXPECT_EQ(drafts.at("relief_heightmap").text(), drafts.at("relief_heightmap").toJson().dump()) << c.name;
    auto read = StudioWorkspace::fromText(text);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_TRUE(read->skipped.empty()) << c.name;
    EXPECT_TRUE(read->workspace == workspace) << c.name;
  }
}

}  // namespace
}  // namespace carvolane::app
