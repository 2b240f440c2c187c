// Texts of the file to settings and back, the file-name rules and the
// geometry fingerprint.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>

#include "controllers/document_controller.hpp"
#include "domain/projects/geometry_fingerprint.hpp"
#include "domain/projects/project_mapper.hpp"
#include "services/projects/project_storage.hpp"

namespace carvolane::app {
namespace {

// Checks three kinds of conversion: machining settings to stored text and back, typed names to
// file names, and drawing geometry to a canonical text and its hash. The mapper cases start from
// the default document, edit or replace its machining part through this helper, and read settings
// out of the result. The fingerprint cases compare the canonical text with literals, and the hash
// with the digest that the sha256sum program prints for the same bytes. The cases share no
// changing state, so they can run in any order.
ProjectDocument documentWith(const std::function<void(ProjectMachining&)>& edit) {
  ProjectDocument d = ProjectDocument::createDefault();
  edit(d.machining);
  return d;
}

TEST(Mapper, TrochoidalChoicesReadBackAsAdaptivePocket) {
  GeneratorSettings s = DocumentController::initialSettings();
  s.profileType = ProfileType::trochoidalPocket;
  s.pocketStrategy = PocketStrategy::raster;
  ProjectMachining m = ProjectMapper::fromGeneratorSettings(s);
  EXPECT_EQ(m.choice(JobChoice::profileType), "trochoidalPocket");
  EXPECT_EQ(m.choice(JobChoice::pocketStrategy), "raster");
  GeneratorSettings back = ProjectMapper::toGeneratorSettings(documentWith([&](ProjectMachining& pm) { pm = m; }));
  // The stored strategy was raster, yet adaptive comes back: a trochoidal profile decides the
  // strategy by itself, so this round trip changes both values. The second half reaches the same
  // pair from a plain pocket whose strategy is trochoidal.
  EXPECT_EQ(back.profileType, ProfileType::pocket);
  EXPECT_EQ(back.pocketStrategy, PocketStrategy::adaptive);

  s.profileType = ProfileType::pocket;
  s.pocketStrategy = PocketStrategy::trochoidal;
  m = ProjectMapper::fromGeneratorSettings(s);
  EXPECT_EQ(m.choice(JobChoice::pocketStrategy), "trochoidal");
  back = ProjectMapper::toGeneratorSettings(documentWith([&](ProjectMachining& pm) { pm = m; }));
  EXPECT_EQ(back.profileType, ProfileType::pocket);
  EXPECT_EQ(back.pocketStrategy, PocketStrategy::adaptive);
}

TEST(Mapper, TextReadersAreExactWithFallbacks) {
  // The writer spells the name "linuxCNC", unlike the enumerator linuxCnc, so the stored text
  // can't be derived from the enumerator name.
  EXPECT_EQ(ProjectMapper::fromGeneratorSettings([] {
              GeneratorSettings s;
              s.postProcessor = PostProcessorType::linuxCnc;
              return s;
            }())
                .choice(JobChoice::postProcessor),
            "linuxCNC");
  struct PostCase {
    const char* text;
    PostProcessorType value;
  };
  // Both spellings with a lower-case first letter are read, but "LinuxCNC" differs in case from
  // them and falls back to grbl. Matching is by exact text, not by ignoring case.
  for (const PostCase& c :
       {PostCase{"linuxCNC", PostProcessorType::linuxCnc}, PostCase{"linuxCnc", PostProcessorType::linuxCnc},
        PostCase{"LinuxCNC", PostProcessorType::grbl}, PostCase{"mach3", PostProcessorType::mach3},
        PostCase{"", PostProcessorType::grbl}}) {
    EXPECT_EQ(ProjectMapper::parsePostProcessorType(c.text), c.value) << c.text;
  }
  EXPECT_EQ(ProjectMapper::parseToolType("Flat"), ToolType::flat);
  EXPECT_EQ(ProjectMapper::parseToolType("taperedBallNose"), ToolType::taperedBallNose);
  // Each reader has its own fallback: "vcarve" becomes onPath, and "Spiral" becomes concentric
  // even though a spiral strategy exists, because of its capital S.
  EXPECT_EQ(ProjectMapper::parseProfileType("vcarve"), ProfileType::onPath);
  EXPECT_EQ(ProjectMapper::parseProfileType("prismCarve"), ProfileType::prismCarve);
  EXPECT_EQ(ProjectMapper::parsePocketStrategy("Spiral"), PocketStrategy::concentric);
  EXPECT_EQ(ProjectMapper::parsePocketStrategy("morph"), PocketStrategy::morph);

  // Text that names no value of its own choice gives that choice's default instead of failing the
  // whole document. "spiral" shows this well: it is a pocket strategy, not a pocket entry.
  const GeneratorSettings stray = ProjectMapper::toGeneratorSettings(documentWith([](ProjectMachining& m) {
    m.choice(JobChoice::coolant) = "";
    m.choice(JobChoice::pocketDirection) = "InsideOut";
    m.choice(JobChoice::pocketEntry) = "spiral";
    m.choice(JobChoice::depthPassOrder) = "level";
  }));
  EXPECT_EQ(stray.coolant, CoolantType::none);
  EXPECT_EQ(stray.pocketDirection, PocketDirection::outsideIn);
  EXPECT_EQ(stray.pocketEntry, PocketEntry::plunge);
  EXPECT_EQ(stray.depthPassOrder, DepthPassOrder::regionFirst);
}

TEST(Mapper, SettingsComeBackEqualApartFromTheSelection) {
  // A field lost by the mapper would come back as its default, so a value set here reveals the
  // loss only while it differs from that default. Keep that in mind when defaults change or fields
  // are added.
  GeneratorSettings s = DocumentController::initialSettings();
  s.tool = Tool{"V 60",       ToolType::vBit, 12.7, 0.4,          900,   300, 60.0, 0.2,
                std::nullopt, 15.0,           6.35, std::nullopt, 18000, 2.5, true};
  s.material = Material{"Oak", 410.5, 220, 18, 7.5};
  s.engraveDepth = 3.25;
  s.maxDepthPerPass = 0.75;
  s.depthPassOrder = DepthPassOrder::levelFirst;
  s.scaleFactor = 1.75;
  s.originCenter = true;
  s.profileType = ProfileType::inlayPlug;
  s.useTabs = true;
  s.tabWidth = 6;
  s.tabHeight = 1.5;
  s.tabCount = 7;
  s.useLeadIn = true;
  s.leadInLength = 3;
  s.finishPass = true;
  s.finishStockAllowance = 0.2;
  s.finishFloorAllowance = 0.1;
  s.finishFeedRate = 600;
  s.finishSpringPasses = 2;
  s.pocketStepover = 0.8;
  s.pocketStrategy = PocketStrategy::spiral;
  s.pocketDirection = PocketDirection::insideOut;
  s.pocketEntry = PocketEntry::helix;
  s.pocketStockAllowance = 0.3;
  s.pocketFloorAllowance = 0.05;
  s.pocketFinishPass = true;
  s.pocketClimbMilling = false;
  s.pocketRasterAngle = 45;
  s.pocketRasterBidirectional = false;
  s.pocketPreviousToolDiameter = 6;
  s.inlayClearance = 0.2;
  s.coolant = CoolantType::flood;
  s.postProcessor = PostProcessorType::fanuc;
  s.selectedPocketIndices = std::vector<std::uint32_t>{1, 3};

  ProjectDocument d = ProjectDocument::createDefault();
  d.machining = ProjectMapper::fromGeneratorSettings(s);
  // The arguments and the stored struct use different orders: mode, origin, flag, margin, scale go
  // in, while the struct holds mode, margin, flag, scale, origin. Here 2.5 and 1.75 trade no
  // places, which two equal numbers would not show.
  d.placement = ProjectMapper::fromPlacement(SvgFitMode::manual, s.originCenter, false, 2.5, s.scaleFactor);
  EXPECT_EQ(d.placement, (ProjectPlacement{"manual", 2.5, false, 1.75, true}));
  EXPECT_TRUE(d.machining.toolSetups.empty());
  EXPECT_FALSE(d.machining.relief);

  GeneratorSettings back = ProjectMapper::toGeneratorSettings(d);
  // Settings read from a document carry no curve selection unless the caller passes one, so it is
  // put back by hand before the two settings are compared as a whole.
  EXPECT_EQ(back.selectedPocketIndices, std::nullopt);
  back.selectedPocketIndices = s.selectedPocketIndices;
  EXPECT_EQ(back, s);
  EXPECT_EQ(ProjectMapper::toGeneratorSettings(d, std::vector<std::uint32_t>{4}).selectedPocketIndices,
            std::vector<std::uint32_t>{4});
}

TEST(FileNames, ProjectFileName) {
  // Outer blanks and trailing dots go, forbidden characters and the tab become underscores, and a
  // repeated project extension is cut in any case before one is added. "Plan. . ." shrinks to
  // "Plan", while "..." shrinks to nothing and takes the name Project. The two UTF-8 bytes of the
  // accented letter pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"  My:Project?  ", "My_Project_.carvolane"},
      {"Plan. . .", "Plan.carvolane"},
      {"", "Project.carvolane"},
      {"...", "Project.carvolane"},
      {"A.CARVOLANE.carvolane", "A.carvolane"},
      {"a/b\\c*d\"e<f>g|h\ti", "a_b_c_d_e_f_g_h_i.carvolane"},
      {"Caf\xC3\xA9 sign", "Caf\xC3\xA9 sign.carvolane"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(projectFileName(input), expected) << input;
}

TEST(FileNames, WithExtensionAndProjectNameForTarget) {
  EXPECT_EQ(fileNameWithExtension("job.NC", "nc"), "job.nc");
  EXPECT_EQ(fileNameWithExtension("job", "nc"), "job.nc");
  // All three trailing copies are cut, whatever their case, and one is added back. A different
  // extension, as in the next case, counts as part of the name.
  EXPECT_EQ(fileNameWithExtension("job.nc.Nc.nc", "nc"), "job.nc");
  EXPECT_EQ(fileNameWithExtension("job.gcode", "nc"), "job.gcode.nc");
  // Here one known extension is cut and no more, so "a.json.json" keeps its inner ".json". A
  // remainder that is empty or blank gives the fallback, but blanks around a real name stay.
  auto name = [](const char* fileName) {
    return projectNameForTarget(LocalFileStorageTarget{std::nullopt, fileName, std::nullopt}, "Fallback");
  };
  EXPECT_EQ(name("Shop sign.CVPROJ"), "Shop sign");
  EXPECT_EQ(name(".json"), "Fallback");
  EXPECT_EQ(name("  .carvolane"), "Fallback");
  EXPECT_EQ(name("a.json.json"), "a.json");
  EXPECT_EQ(name(" padded .carvolane"), " padded ");
}

// ---- Fingerprint ----

const SvgGeometry kTriangle{{SvgPath{{{0, 0}, {10, 0}, {10, 5}}, true}}, 10, 5};

TEST(Fingerprint, WorkedExampleMatchesSha256sum) {
  const std::string canonical =
      "CARVOLANE_GEOM_V1\n10.000000,5.000000\n1\ntrue:3\n0.000000,0.000000;10.000000,0.000000;10.000000,5.000000;\n";
  // The text is a version line, the size, the path count, then for each path its closed flag with
  // the point count and a line of points, each ended by a semicolon. Any change to this layout
  // changes the hashes stored in saved projects.
  EXPECT_EQ(GeometryFingerprint::canonicalText(kTriangle), canonical);
  const std::string fingerprint = GeometryFingerprint::compute(kTriangle);
  // The prefix "v1:sha256:" has 10 characters and the hexadecimal digest 64, which makes 74.
  EXPECT_EQ(fingerprint.size(), 74u);
  if (QStandardPaths::findExecutable("sha256sum").isEmpty()) GTEST_SKIP() << "sha256sum is not installed";
  QProcess p;
  p.start("sha256sum", {"-"});
  p.write(QByteArray::fromStdString(canonical));
  // sha256sum reads its input to the end, so without closing the channel it would keep waiting
  // until the timeout.
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(30000));
  const std::string digest = p.readAllStandardOutput().left(64).toStdString();
  EXPECT_EQ(fingerprint, "v1:sha256:" + digest);
}

// A design of many points is hashed piece by piece as its text is written,
// never held as one text: the digest is still sha256sum's of the whole text.
TEST(Fingerprint, ADesignOfManyPointsHashesAsItsWholeText) {
  SvgGeometry walk{{SvgPath{{}, false}, SvgPath{{{1, 2}, {3, 4}, {1, 2}}, true}}, 600, 400};
  // The steps of 0.125 are exact in binary while the thirds need rounding. A point takes at least
  // 18 characters, so 20,000 of them give over 360,000, above the 262,144 required below.
  for (int i = 0; i < 20'000; ++i) walk.paths[0].points.push_back({i * 0.125, -i / 3.0});
  const std::string canonical = GeometryFingerprint::canonicalText(walk);
  ASSERT_GT(canonical.size(), std::size_t{4} << 16);  // several pieces
  if (QStandardPaths::findExecutable("sha256sum").isEmpty()) GTEST_SKIP() << "sha256sum is not installed";
  QProcess p;
  p.start("sha256sum", {"-"});
  p.write(QByteArray::fromStdString(canonical));
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(GeometryFingerprint::compute(walk), "v1:sha256:" + p.readAllStandardOutput().left(64).toStdString());
}

TEST(Fingerprint, NumbersToSixDecimalsWithTheSignKept) {
  const std::pair<double, const char*> cases[] = {
      {0.0078125, "0.007813"},  // exactly a half: away from zero
      {-0.0078125, "-0.007813"},
      {5e-7, "0.000000"},  // just below a half in binary
      {-0.0, "-0.000000"},
      {-0.0000001, "-0.000000"},
      {0.125, "0.125000"},
      {1e21, "1e+21"},
      {-3e22, "-3e+22"},
      {999999999999999900000.0, "999999999999999868928.000000"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  // Just below 1e21 the number is written out in full, with the digits the double really holds;
  // from 1e21 on it switches to an exponent. A negative value that rounds to zero keeps its minus
  // sign.
  for (const auto& [value, expected] : cases) {
    std::string out;
    GeometryFingerprint::appendNumber(out, value);
    EXPECT_EQ(out, expected) << value;
  }
}

TEST(Fingerprint, TellsGeometriesApart) {
  const SvgGeometry empty{{}, 0, 0};
  EXPECT_EQ(GeometryFingerprint::canonicalText(empty), "CARVOLANE_GEOM_V1\n0.000000,0.000000\n0\n");
  // A path without points still writes its flag, a count of 0 and an empty line, so it differs
  // from having no path.
  EXPECT_EQ(GeometryFingerprint::canonicalText(SvgGeometry{{SvgPath{{}, false}}, 1, 1}),
            "CARVOLANE_GEOM_V1\n1.000000,1.000000\n1\nfalse:0\n\n");

  const SvgGeometry two{{SvgPath{{{0, 0}, {1, 0}}, false}, SvgPath{{{5, 5}, {6, 6}, {7, 5}}, true}}, 10, 10};
  const std::string base = GeometryFingerprint::compute(two);
  auto changed = [&](const std::function<void(SvgGeometry&)>& edit) {
    SvgGeometry g = two;
    edit(g);
    return GeometryFingerprint::compute(g) != base;
  };
  EXPECT_TRUE(changed([](SvgGeometry& g) { std::swap(g.paths[0], g.paths[1]); }));
  EXPECT_TRUE(changed([](SvgGeometry& g) { std::reverse(g.paths[1].points.begin(), g.paths[1].points.end()); }));
  EXPECT_TRUE(changed([](SvgGeometry& g) { g.paths[0].closed = true; }));
  // -0.0 equals 0.0 when compared as a number, but its text has a minus sign, so the hash changes.
  EXPECT_TRUE(changed([](SvgGeometry& g) { g.paths[0].points[0].x = -0.0; }));
  EXPECT_TRUE(changed([](SvgGeometry& g) { g.width = 10.000001; }));
  // 5.0000004 still prints as 5.000000, so a shift below half of the last decimal leaves the hash
  // alone, whereas 10.000001 above does not.
  EXPECT_FALSE(changed([](SvgGeometry& g) { g.paths[1].points[2].y += 4e-7; }));
  EXPECT_EQ(base.rfind("v1:sha256:", 0), 0u);
}

}  // namespace
}  // namespace carvolane::app
