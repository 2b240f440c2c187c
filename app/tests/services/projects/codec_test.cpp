// The project file's text: what decoding refuses and with which sentence,
// the written layout against a committed file, round trips and identifiers.
#include <gtest/gtest.h>

#include <ctime>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <regex>
#include <set>

#include "domain/projects/project_codec.hpp"
#include "measured_run.hpp"
#include "services/projects/project_storage.hpp"
#include "support/heap_watch.hpp"
#include "support/project_fixtures.hpp"
#include "support/qcoro_wait.hpp"
#include "support/work_bounds.hpp"

namespace carvolane::app {
namespace {

using testing::defaultTree;
using testing::fixedDefaultDocument;
using Tree = nlohmann::ordered_json;

struct DecodeCase {
  const char* name;
  // Edits the encoded default document's tree, then its text.
  std::function<void(Tree&)> edit;
  std::function<void(std::string&)> editText;
  ProjectErrorKind kind;
  // Empty: the decode succeeds. A trailing '*' compares a prefix.
  std::string message;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

const Tree kProgram = {{"filename", "job.nc"},
                       {"content", "G0 X0 Y0\n"},
                       {"initial", nullptr},
                       {"stockOrigin", {{"x", 0.0}, {"y", 0.0}, {"z", -10.0}}},
                       {"setupConfirmed", true}};

const char* const kNewer =
    "Project schema version 3 is newer than this version of Carvolane (supported version: 2). "
    "Please update Carvolane to open this project.";

std::vector<DecodeCase> decodeCases() {
  using K = ProjectErrorKind;
  auto none = [](Tree&) {};
  return {
      {"NoFormat",
       [](Tree& t) { t.erase("format"); },
       {},
       K::corrupted,
       "Invalid project format: 'null'. Expected 'carvolane'."},
      {"ForeignFormat",
       [](Tree& t) { t["format"] = "otherapp"; },
       {},
       K::corrupted,
       "Invalid project format: 'otherapp'. Expected 'carvolane'."},
      {"FormatNumber",
       [](Tree& t) { t["format"] = 2.5; },
       {},
       K::corrupted,
       "Invalid project format: '2.5'. Expected 'carvolane'."},
      {"SchemaReal", none,
       [](std::string& s) { s.replace(s.find("\"schemaVersion\": 2"), 18, "\"schemaVersion\": 2.0"); }, K::corrupted,
       "Invalid or missing schemaVersion in project document."},
      {"SchemaZero",
       [](Tree& t) { t["schemaVersion"] = 0; },
       {},
       K::corrupted,
       "Invalid or missing schemaVersion in project document."},
      {"SchemaMissing",
       [](Tree& t) { t.erase("schemaVersion"); },
       {},
       K::corrupted,
       "Invalid or missing schemaVersion in project document."},
      {"SchemaNewer", [](Tree& t) { t["schemaVersion"] = 3; }, {}, K::unsupportedSchema, kNewer},
      {"SchemaOneReadsLikeTwo", [](Tree& t) { t["schemaVersion"] = 1; }, {}, K::plain, ""},
      {"RootArray",
       [](Tree& t) {
         t = Tree::array({1, 2});
       },
       {},
       K::corrupted,
       "Expected root JSON object in project document."},
      {"NoPlacement",
       [](Tree& t) { t.erase("placement"); },
       {},
       K::corrupted,
       "Missing or invalid 'placement' section in project document."},
      {"DesignArrayBeforeMissingPlacement",
       [](Tree& t) {
         t.erase("placement");
         t["design"] = Tree::array();
       },
       {},
       K::corrupted,
       "Missing or invalid 'design' section in project document."},
      {"SelectionArrayAndNoWorkspace",
       [](Tree& t) {
         t["selection"] = Tree::array();
         t.erase("workspace");
       },
       {},
       K::plain,
       ""},
      {"WidthOverflowsAtParse", none,
       [](std::string& s) { s.replace(s.find("\"width\": 300.0"), 14, "\"width\": 1e999"); }, K::corrupted,
       "Malformed JSON: *"},
      {"ByteOrderMark", none, [](std::string& s) { s.insert(0, "\xEF\xBB\xBF"); }, K::corrupted, "Malformed JSON: *"},
      {"Truncated", none, [](std::string& s) { s.resize(s.size() / 2); }, K::corrupted, "Malformed JSON: *"},
      {"ThicknessZero",
       [](Tree& t) { t["machining"]["material"]["thickness"] = 0.0; },
       {},
       K::corrupted,
       "Material thickness must be positive."},
      {"HeightNegative",
       [](Tree& t) { t["machining"]["material"]["height"] = -1.0; },
       {},
       K::corrupted,
       "Material width and height must be positive."},
      {"SafeZAtStockTop",
       [](Tree& t) { t["machining"]["material"]["safeZ"] = 0.0; },
       {},
       K::corrupted,
       "Material safe Z must be above the stock top."},
      {"SafeZAboveLoweredProgramStock",
       [](Tree& t) {
         t["machining"]["material"]["safeZ"] = -5.0;
         t["importedGcode"] = kProgram;
       },
       {},
       K::plain,
       ""},
      {"EngraveDepthZeroPasses", [](Tree& t) { t["machining"]["operation"]["engraveDepth"] = 0.0; }, {}, K::plain, ""},
      {"EngraveDepthNegative",
       [](Tree& t) { t["machining"]["operation"]["engraveDepth"] = -0.5; },
       {},
       K::corrupted,
       "Operation cut depth must be non-negative."},
      {"PassDepthZero",
       [](Tree& t) { t["machining"]["operation"]["maxDepthPerPass"] = 0.0; },
       {},
       K::corrupted,
       "Pass depth must be positive."},
      {"ToolDiameterZero",
       [](Tree& t) { t["machining"]["tool"]["diameter"] = 0.0; },
       {},
       K::corrupted,
       "Tool diameter must be positive."},
      {"PlungeZero",
       [](Tree& t) { t["machining"]["tool"]["plungeRate"] = 0; },
       {},
       K::corrupted,
       "Tool feed and plunge rates must be positive."},
      {"StepoverZero",
       [](Tree& t) { t["machining"]["tool"]["stepover"] = 0; },
       {},
       K::corrupted,
       "Tool stepover must be positive."},
      {"ScaleZero",
       [](Tree& t) { t["placement"]["scaleFactor"] = 0; },
       {},
       K::corrupted,
       "Placement scale factor must be positive."},
      {"ClosureZero",
       [](Tree& t) { t["parsing"]["closureThreshold"] = 0; },
       {},
       K::corrupted,
       "Parsing closure threshold must be positive."},
      {"NegativeIndexAfterTruncation",
       [](Tree& t) {
         t["selection"]["selectedPocketIndices"] = Tree::array({0, -1.5});
       },
       {},
       K::corrupted,
       "Selection index must be non-negative, got -1"},
      {"IndexAboveU32",
       [](Tree& t) { t["selection"]["selectedPocketIndices"] = Tree::array({4294967296.0}); },
       {},
       K::plain,
       "\"selection.selectedPocketIndices[0]\" must not exceed 4294967295"},
      {"TabCountNegative",
       [](Tree& t) { t["machining"]["tabs"]["tabCount"] = -1; },
       {},
       K::plain,
       "\"machining.tabs.tabCount\" must be between 0 and 4294967295, not -1"},
      {"SpringPassesOverU32",
       [](Tree& t) { t["machining"]["finishing"]["springPasses"] = 4294967296LL; },
       {},
       K::plain,
       "\"machining.finishing.springPasses\" must be between 0 and 4294967295, not 4294967296"},
      {"TabCountReal",
       [](Tree& t) { t["machining"]["tabs"]["tabCount"] = 4.0; },
       {},
       K::plain,
       "\"machining.tabs.tabCount\" must be an integer, not a real number"},
      {"ImportedGcodeText",
       [](Tree& t) { t["importedGcode"] = "G0 X0"; },
       {},
       K::corrupted,
       "Invalid imported G-code source: *"},
      {"ImportedGcodeNullIsNone", [](Tree& t) { t["importedGcode"] = nullptr; }, {}, K::plain, ""},
      {"MissingToolSection",
       [](Tree& t) { t["machining"].erase("tool"); },
       {},
       K::plain,
       "\"machining.tool\" is missing"},
      {"BadTime",
       [](Tree& t) { t["identity"]["createdAt"] = "yesterday"; },
       {},
       K::plain,
       "\"identity.createdAt\" is not an ISO-8601 date and time: \"yesterday\""},
      {"SourceHintText",
       [](Tree& t) { t["design"]["sourceHint"] = "draft"; },
       {},
       K::plain,
       "\"design.sourceHint\" must be an object, not a string"},
      {"ToolSetupFlutesRefused",
       [](Tree& t) {
         t["machining"]["toolSetups"] = {{"primary", {{"flutes", 9}}}};
       },
       {},
       K::plain,
       "Tool flutes must be between 1 and 4"},
  };
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, RefusesWithItsSentence) {
  const DecodeCase& c = GetParam();
  Tree tree = defaultTree();
  c.edit(tree);
  std::string text = tree.dump(2);
  if (c.editText) c.editText(text);
  ProjectResult<ProjectDocument> decoded = ProjectCodec::decode(text);
  if (c.message.empty()) {
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    return;
  }
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().kind, c.kind);
  if (c.message.back() == '*') {
    const std::string prefix = c.message.substr(0, c.message.size() - 1);
    EXPECT_EQ(decoded.error().message.rfind(prefix, 0), 0u) << decoded.error().message;
    EXPECT_GT(decoded.error().message.size(), prefix.size());
  } else {
    EXPECT_EQ(decoded.error().message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, DecodeTable, ::testing::ValuesIn(decodeCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Codec, DefaultsOfOptionalKeysAndSections) {
  Tree tree = defaultTree();
  tree["design"].erase("sourceType");
  tree["machining"]["operation"].erase("depthPassOrder");
  tree["machining"]["tool"].erase("angle");
  tree["selection"] = Tree::array();
  tree.erase("workspace");
  tree["machining"].erase("toolSetups");
  ProjectResult<ProjectDocument> d = ProjectCodec::decode(tree.dump());
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->design.sourceType, "svg");
  EXPECT_EQ(d->machining.choice(JobChoice::depthPassOrder), "regionFirst");
  EXPECT_FALSE(d->machining.field(StockToolField::toolAngle).present);
  EXPECT_EQ(d->selection, ProjectSelection{});
  EXPECT_EQ(d->workspace.renderMaterialType, "pine");
  EXPECT_TRUE(d->machining.toolSetups.empty());
}

TEST(Codec, IndicesAreTruncatedTowardZero) {
  Tree tree = defaultTree();
  tree["selection"]["selectedPocketIndices"] = Tree::array({-0.5, 2.9, 7});
  ProjectResult<ProjectDocument> d = ProjectCodec::decode(tree.dump());
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->selection.selectedPocketIndices, (std::vector<std::int64_t>{0, 2, 7}));
}

TEST(Codec, MaterialWidthInfinityFailsOnFinitenessBeforeBounds) {
  // The file cannot hold an infinity (1e999 fails at parse time), so the
  // finiteness stage is reached through the encoder, which runs the same
  // checks before anything is written.
  ProjectDocument d = fixedDefaultDocument();
  d.machining.field(StockToolField::stockWidth) = StockToolValue{std::numeric_limits<double>::infinity()};
  d.machining.field(StockToolField::stockThickness) = StockToolValue{0};
  ProjectResult<std::string> text = ProjectCodec::encode(d);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, ProjectErrorKind::plain);
  EXPECT_EQ(text.error().message, "Field material.width contains non-finite value: Infinity");
  d.machining.field(StockToolField::stockWidth) = StockToolValue{300};
  d.machining.field(StockToolField::toolAngle) = StockToolValue{std::nan("")};
  EXPECT_EQ(ProjectCodec::encode(d).error().message, "Field tool.angle contains non-finite value: NaN");
}

TEST(Codec, EncodeRefusesWhatDecodeWouldRefuse) {
  ProjectDocument d = fixedDefaultDocument();
  d.machining.field(StockToolField::stockThickness) = StockToolValue{0};
  EXPECT_EQ(ProjectCodec::encode(d).error().message, "Material thickness must be positive.");
  d = fixedDefaultDocument();
  d.selection.selectedPocketIndices = std::vector<std::int64_t>{1, -3};
  EXPECT_EQ(ProjectCodec::encode(d).error().message, "Selection index must be non-negative, got -3");
  // A value no check names is still never written as a non-number.
  d = fixedDefaultDocument();
  d.machining.field(StockToolField::toolShaftDiameter) = StockToolValue{std::numeric_limits<double>::quiet_NaN()};
  ProjectResult<std::string> text = ProjectCodec::encode(d);
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().message.find("machining.tool.shaftDiameter"), std::string::npos) << text.error().message;
}

TEST(Codec, SizeLimitCountsUtf16CodeUnits) {
  const std::string base = ProjectCodec::encode(fixedDefaultDocument()).value();
  std::string text = base;
  text.append(kMaxProjectTextUnits - base.size(), ' ');
  ASSERT_EQ(text.size(), kMaxProjectTextUnits);
  EXPECT_TRUE(ProjectCodec::decode(text).ok());
  text += ' ';
  ProjectResult<ProjectDocument> over = ProjectCodec::decode(text);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, ProjectErrorKind::corrupted);
  EXPECT_EQ(over.error().message, "Document exceeds maximum allowed size (50 MB).");

  // Three bytes of "€" are one unit, four bytes of an emoji two.
  EXPECT_EQ(utf16Length("a\xE2\x82\xAC\xF0\x9F\x98\x80", 100), 4u);
}

TEST(Codec, TextOfManyBytesButFewUnitsIsNotRefusedBySize) {
  // 17 M emoji: 68 MB of UTF-8 but 34 M code units, inside the limit and
  // over the JSON reader's ordinary byte bound.
  ProjectDocument d = fixedDefaultDocument();
  d.design.svgContent.assign(std::size_t{17'000'000} * 4, '\0');
  for (std::size_t i = 0; i < d.design.svgContent.size(); i += 4) d.design.svgContent.replace(i, 4, "\xF0\x9F\x98\x80");
  ProjectResult<std::string> text = ProjectCodec::encode(d);
  ASSERT_TRUE(text.ok()) << text.error().message;
  ASSERT_GT(text->size(), json::kMaxTextBytes);
  ProjectResult<ProjectDocument> back = ProjectCodec::decode(*text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->design.svgContent.size(), 68'000'000u);
}

ProjectDocument richDocument() {
  ProjectDocument d = fixedDefaultDocument();
  d.identity.name = "Shop \"sign\" \\ tab\there \xC3\xA9\x01";
  d.design.svgFilename = "sign.svg";
  d.design.svgContent = "<svg>\n  <path d=\"M0 0L10 0\"/>\n</svg>";
  d.design.sourceType = "text";
  d.machining.choice(JobChoice::coolant) = "mist";  // a coolant the user chose
  d.design.sourceHint = json::Json::object();
  d.design.sourceHint->set("text", "HELLO").set("letterHeight", 20.0).set("nested", json::Json::array());
  d.machining.toolSetups = {
      {"primary", [] {
         json::Json setup = json::Json::object();
         setup.set("presetId", "flat-6").set("material", "oak").set("flutes", 3).set("unlocked", false);
         return setup;
       }()}};
  d.machining.setting(JobSetting::pocketStockAllowance) = 1e-7;
  d.machining.field(StockToolField::stockWidth) = StockToolValue{1e21};
  d.machining.field(StockToolField::toolMaxCutDiameter) = StockToolValue{12.5};
  d.selection.selectedPocketIndices = std::vector<std::int64_t>{0, 2};
  d.selection.geometryFingerprint = "v1:sha256:00";
  d.selection.pathCount = 3;
  d.selection.pointCount = 40;
  d.workspace.renderMaterialType = "oak";
  return d;
}

TEST(Codec, WrittenFileEqualsTheCommittedOneByteForByte) {
  ProjectResult<std::string> text = ProjectCodec::encode(richDocument());
  ASSERT_TRUE(text.ok()) << text.error().message;
  testing::expectCommittedText(*text, "rich.carvolane");
}

TEST(Codec, EncodeThenDecodeGivesAnEqualDocument) {
  for (ProjectDocument d : {fixedDefaultDocument(), richDocument()}) {
    d.importedGcode = ImportedGcode{"job.nc", "G0 X1\n", ProgramPoint{1, 2, 3}, ProgramPoint{0, 0, -2}, true};
    ProjectResult<std::string> text = ProjectCodec::encode(d);
    ASSERT_TRUE(text.ok()) << text.error().message;
    ProjectResult<ProjectDocument> back = ProjectCodec::decode(*text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, d);
    const Tree tree = Tree::parse(*text);
    EXPECT_EQ(tree["schemaVersion"], 2);
    EXPECT_EQ(tree["identity"]["schemaVersion"], 2);
  }
}

TEST(Codec, AFileOfTheFirstSchemaIsWrittenBackAsTheSecond) {
  Tree tree = defaultTree();
  tree["schemaVersion"] = 1;
  tree["identity"]["schemaVersion"] = 1;
  ProjectResult<ProjectDocument> d = ProjectCodec::decode(tree.dump());
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->identity.schemaVersion, 1);
  const Tree written = Tree::parse(ProjectCodec::encode(*d).value());
  EXPECT_EQ(written["schemaVersion"], 2);
  EXPECT_EQ(written["identity"]["schemaVersion"], 2);
}

TEST(Codec, ToolSetupsAreStoredNormalised) {
  Tree tree = defaultTree();
  tree["machining"]["toolSetups"] = {{"finishing", {{"flutes", 3}}}, {"primary", nullptr}};
  ProjectResult<ProjectDocument> bad = ProjectCodec::decode(tree.dump());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "\"machining.toolSetups.primary\" must be an object");
  tree["machining"]["toolSetups"] = {{"finishing", {{"flutes", 3}}}};
  ProjectResult<ProjectDocument> d = ProjectCodec::decode(tree.dump());
  ASSERT_TRUE(d.ok()) << d.error().message;
  ASSERT_EQ(d->machining.toolSetups.size(), 1u);
  EXPECT_EQ(d->machining.toolSetups[0].second.dump(),
            R"({"presetId":null,"material":null,"flutes":3,"unlocked":false})");
}

// Runs python3 on the text; skips when no interpreter is installed.
QString python(const QStringList& args, const QByteArray& input = {}) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) return QString();
  QProcess p;
  p.start("python3", args);
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

TEST(Codec, PythonReadsTheWrittenFileBack) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
  const std::string text = ProjectCodec::encode(richDocument()).value();
  const QString out = python({"-c",
                              "import json,sys\n"
                              "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                              "print(d['schemaVersion'], d['identity']['schemaVersion'], d['identity']['name'],"
                              " d['machining']['pocket']['stockAllowance'], d['machining']['material']['width'],"
                              " d['selection']['selectedPocketIndices'], sep='|')"},
                             QByteArray::fromStdString(text));
  EXPECT_EQ(out, QString::fromUtf8("2|2|Shop \"sign\" \\ tab\there \xC3\xA9\x01|1e-07|1e+21|[0, 2]"));
}

TEST(Codec, IdentifiersAreRandomVersionFourUuids) {
  std::set<std::string> seen;
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  QStringList ids;
  for (int i = 0; i < 200; ++i) {
    const std::string id = ProjectDocument::generateUuidV4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
    ids << QString::fromStdString(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
  const QString out = python({"-c",
                              "import sys,uuid\n"
                              "u=[uuid.UUID(s) for s in sys.stdin.read().split()]\n"
                              "print(all(x.version==4 and x.variant==uuid.RFC_4122 for x in u), len(u))"},
                             ids.join('\n').toUtf8());
  EXPECT_EQ(out, "True 200");
}

TEST(Codec, DefaultDocumentHoldsTheNewProjectValues) {
  const ProjectDocument d = ProjectDocument::createDefault();
  EXPECT_EQ(d.identity.name, "Untitled Project");
  EXPECT_EQ(d.machining.choice(JobChoice::coolant), "none") << "stock GRBL 1.1 refuses M7: coolant only when chosen";
  EXPECT_EQ(d.identity.createdAt, d.identity.updatedAt);
  EXPECT_TRUE(d.identity.createdAt.hasZone);
  EXPECT_EQ(d.machining.text(JobText::toolName), "1/8\" End Mill");
  EXPECT_EQ(d.machining.field(StockToolField::toolAngle), StockToolValue{30.0});
  EXPECT_EQ(d.machining.text(JobText::stockName), "Pine Wood");
  for (const auto& [field, value] :
       {std::pair{StockToolField::stockWidth, 300.0}, std::pair{StockToolField::stockHeight, 300.0},
        std::pair{StockToolField::stockThickness, 19.0}, std::pair{StockToolField::stockSafeZ, 5.0}}) {
    EXPECT_EQ(d.machining.field(field), StockToolValue{value});
  }
  EXPECT_EQ(d.placement, (ProjectPlacement{"both", 4, true, 1, false}));
  EXPECT_FALSE(d.importedGcode);
  EXPECT_TRUE(ProjectCodec::decode(ProjectCodec::encode(d).value()).ok());
}

struct TimeCase {
  const char* text;
  std::optional<std::string> written;  // none: refused
};

TEST(IsoTime, ReadsAndWritesMicrosecondsAndZones) {
  const TimeCase cases[] = {
      {"2026-03-01T09:30:00.125Z", "2026-03-01T09:30:00.125Z"},
      {"2026-03-01T09:30:00.125250Z", "2026-03-01T09:30:00.125250Z"},
      {"2026-03-01T09:30:00.1252509Z", "2026-03-01T09:30:00.125250Z"},
      {"2026-03-01T09:30:00Z", "2026-03-01T09:30:00.000Z"},
      {"2026-03-01T09:30:00.5", "2026-03-01T09:30:00.500"},
      {"2026-03-01 09:30", "2026-03-01T09:30:00.000"},
      {"2026-03-01", "2026-03-01T00:00:00.000"},
      {"2026-03-01T10:30:00+01:00", "2026-03-01T09:30:00.000Z"},
      {"2026-03-01T00:30:00-0130", "2026-03-01T02:00:00.000Z"},
      {"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T09:30:00.Z", std::nullopt},
      {"2026-03-01T09:30:00Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const TimeCase& c : cases) {
    std::optional<ProjectTime> t = parseIsoTime(c.text);
    ASSERT_EQ(t.has_value(), c.written.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(formatIsoTime(*t), *c.written) << c.text;
    }
  }
}

}  // namespace
}  // namespace carvolane::app

namespace carvolane::app {
namespace {

// Resident and peak memory of this process, in bytes, from the kernel's
// own account.
std::size_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}

// Hostile project files: values of many megabytes are quoted as excerpts, so
// the notice that shows the sentence lays out at once, and nesting past the
// limit is refused before any tree is built. The reader holds the value once:
// each copy of 40 MiB is as many fresh pages again, and where page faults are
// dear (virtual machines) a handful of copies took seconds.
TEST(HostileProjects, RefusalsQuoteExcerptsAndComeQuickly) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers the memory is not bounded below, and a value of a
  // few megabytes is as far past any excerpt as forty.
  const std::string huge(4u << 20, 'x');
#else
  const std::string huge(40u << 20, 'x');
#endif
  // Stands for the huge value until the tree is text; JSON writes it as is.
  static constexpr const char* kMarker = "HUGE-VALUE-MARKER";
  struct Case {
    const char* name;
    std::function<void(Tree&)> edit;
    std::string start;
  };
  const std::vector<Case> cases = {
      {"format", [&](Tree& t) { t["format"] = kMarker; }, "Invalid project format: 'xxx"},
      {"createdAt", [&](Tree& t) { t["identity"]["createdAt"] = kMarker; },
       "\"identity.createdAt\" is not an ISO-8601"},
      {"toolSetups key", [&](Tree& t) { t["machining"]["toolSetups"][kMarker] = 1; }, "\"machining.toolSetups.xxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In a child of its own, so that the peak speaks of this decoding alone:
    // the child answers with its processor time, the memory the decoding
    // added to what the text already holds, the text's size and the message.
    const auto run = testing_support::measured_run(
        [&] {
          std::string text;
          {
            Tree tree = defaultTree();
            c.edit(tree);
            text = tree.dump();
          }
          // The value goes in as text: writing 40 MiB through the tree is the
          // test's own time, not the reader's.
          text.replace(text.find(kMarker), std::strlen(kMarker), huge);
          const std::size_t before = statusBytes("VmRSS:");
          std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
          const double start = testing_support::thread_cpu_seconds();
          ProjectResult<ProjectDocument> decoded = ProjectCodec::decode(text);
          const double spent = testing_support::thread_cpu_seconds() - start;
          const std::size_t added = statusBytes("VmHWM:") - before;
          return std::to_string(spent) + "|" + std::to_string(added) + "|" + std::to_string(text.size()) + "|" +
                 (decoded.ok() ? std::string("accepted") : decoded.error().message);
        },
        60);
    ASSERT_TRUE(run.finished);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t bar = run.answer.find('|', from);
      ASSERT_NE(bar, std::string::npos) << run.answer.substr(0, 300);
      parts.push_back(run.answer.substr(from, bar - from));
      from = bar + 1;
    }
    const std::string message = run.answer.substr(from);
    EXPECT_LT(std::stod(parts[0]), 5.0 * carvolane::app::testing::kWorkBoundScale) << "seconds of processor time";
#if !defined(__SANITIZE_ADDRESS__)
    // The text itself, and at most three times its size on top (the lexer's
    // token buffers, the value in the tree) and a fixed allowance: the
    // acceptance is four times the file.
    const std::size_t size = std::stoul(parts[2]);
    EXPECT_LE(std::stoul(parts[1]), 3 * size + (32u << 20))
        << std::stoul(parts[1]) / (1 << 20) << " MiB added to a " << size / (1 << 20) << " MiB text";
#endif
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << message.substr(0, 300);
    EXPECT_LE(message.size(), 300u) << message.substr(0, 300);
    EXPECT_NE(message.find("x\u2026"), std::string::npos);
    EXPECT_EQ(message.find(std::string(121, 'x')), std::string::npos);
  }
}

// Each slot is read once: a file of many tool setups, far below the size
// bound, must not take time that grows with the square of their number.
TEST(HostileProjects, ManyToolSetupsReadInTimeProportionalToTheirNumber) {
  Tree tree = defaultTree();
  tree["machining"]["toolSetups"] = "SETUPS";
  std::string text = tree.dump();
  // Written out as text: the library's ordered objects would take the square
  // of the count to build.
  std::string setups = "{";
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) setups += ',';
    setups += "\"slot" + std::to_string(i) + R"(":{"presetId":"flat-6","material":"oak","flutes":3,"unlocked":false})";
  }
  setups += '}';
  text.replace(text.find("\"SETUPS\""), 8, setups);
  const double start = testing_support::thread_cpu_seconds();
  ProjectResult<ProjectDocument> decoded = decodeProjectFile(text);
  const double spent = testing_support::thread_cpu_seconds() - start;
  // Their tree would take about five times the file: reading stops once it
  // outgrows the text, tens of thousands of slots in.
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message, "Malformed JSON: JSON holds too many values for a text of its size");
  EXPECT_LT(spent, 3.0 * carvolane::app::testing::kWorkBoundScale) << "seconds of processor time";
}

// A project's tree is its texts and a few hundred settings: a file of
// millions of tiny values is refused once its tree would outgrow the text by
// more than a fixed allowance, before the rest is read, where its tree would
// have taken about ten times the file. A design's many selected curves stay
// within it.
TEST(HostileProjects, MillionsOfTinyValuesAreRefusedOnceTheTreeOutgrowsTheText) {
  struct Case {
    const char* name;
    const char* item;  // repeated, comma-separated, at HINT
    const char* open;
    const char* close;
  };
  const Case cases[] = {
      {"relief parameters", nullptr, R"({"kind":"relief","definition":{"version":1,"pattern":"scallop","parameters":{)",
       "}}}"},
      {"empty objects", "{}", "[", "]"},
      {"short texts", R"("a")", "[", "]"},
      {"zeros", "0", "[", "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree = defaultTree();
    tree["design"]["sourceHint"] = "HINT";
    std::string text = tree.dump();
    std::string hint = c.open;
    for (int i = 0; i < 1'000'000; ++i) {
      if (i > 0) hint += ',';
      if (c.item != nullptr) {
        hint += c.item;
      } else {
        hint += "\"p" + std::to_string(i) + "\":1";
      }
    }
    hint += c.close;
    text.replace(text.find("\"HINT\""), 6, hint);
    ProjectResult<ProjectDocument> decoded = decodeProjectFile(text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, "Malformed JSON: JSON holds too many values for a text of its size");
  }

  Tree tree = defaultTree();
  std::string svg = "<svg>";
  Tree indices = Tree::array();
  for (int i = 0; i < 300'000; ++i) {
    svg += "<path d=\"M0 0L1 1\"/>";
    indices.push_back(i);
  }
  tree["design"]["svgContent"] = svg + "</svg>";
  tree["selection"]["selectedPocketIndices"] = indices;
  ProjectResult<ProjectDocument> decoded = decodeProjectFile(tree.dump());
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(decoded->selection.selectedPocketIndices->size(), 300'000u);
}

TEST(HostileProjects, DeepNestingIsRefusedWithoutRecursion) {
  for (const char* open : {"[", "{\"a\":"}) {
    std::string text = R"({"format":"carvolane","schemaVersion":2,"design":)";
    for (int i = 0; i < 100000; ++i) text += open;
    ProjectResult<ProjectDocument> decoded = ProjectCodec::decode(text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, "Malformed JSON: JSON is nested deeper than 512 levels");
  }
}

}  // namespace
}  // namespace carvolane::app

#if !defined(__SANITIZE_ADDRESS__)
namespace carvolane::app {
namespace {

// A project grows with its design or its opened program, each one text in
// the file. The parser needs its own buffers for that token, and the
// document then takes the text over from the tree: opening the file makes
// no buffer of the text's size beyond the parser's (each copy is another
// block the size of the file, beside the file's text and the tree).
TEST(LargeProjects, OpeningMakesNoCopyOfTheBigTextBeyondTheParsersBuffers) {
  const std::size_t size = 4u << 20;
  std::string big;
  big.reserve(size);
  while (big.size() < size) big += "G1 X12.500 Y40.250 Z-1.000 F1200\n";
  big.resize(size);
  struct Case {
    const char* name;
    std::function<void(ProjectDocument&)> fill;
    std::function<const std::string&(const ProjectDocument&)> text;
  };
  const std::vector<Case> cases = {
      {"design", [&](ProjectDocument& d) { d.design.svgContent = "<svg>" + big + "</svg>"; },
       [](const ProjectDocument& d) -> const std::string& { return d.design.svgContent; }},
      {"opened program",
       [&](ProjectDocument& d) {
         ImportedGcode program;
         program.filename = "finish.nc";
         program.content = big;
         d.importedGcode = std::move(program);
       },
       [](const ProjectDocument& d) -> const std::string& { return d.importedGcode->content; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDocument document = fixedDefaultDocument();
    c.fill(document);
    const std::string& expected = c.text(document);
    std::string bytes = ProjectCodec::encode(document).value();
    const int parsing =
        testing::largeBlocksDuring(expected.size(), [&] { ASSERT_TRUE(json::parse(bytes).ok()); }).count;
    std::optional<ProjectResult<ProjectDocument>> decoded;
    const int opening = testing::largeBlocksDuring(expected.size(), [&] {
                          decoded.emplace(decodeProjectFile(std::move(bytes)));
                        }).count;
    ASSERT_TRUE(decoded->ok()) << decoded->error().message;
    EXPECT_EQ(c.text(**decoded), expected);
    EXPECT_GT(parsing, 0);
    EXPECT_LE(opening, parsing) << "buffers of " << expected.size() << " bytes or more";
  }
}

// The parser gathers a string in two buffers of its own, each grown by
// doubling: four times a text of that size and more. Opening a file reads
// its long texts into buffers of their own size instead: the bytes as
// written, and the value once its escapes are read.
TEST(LargeProjects, ALongTextIsReadIntoBuffersOfItsOwnSize) {
  const std::size_t size = 4u << 20;
  struct Case {
    const char* name;
    std::string text;
    double buffers;  // of the text's size, at most
  };
  std::string program;
  while (program.size() < size) program += "G1 X12.500 Y40.250 Z-1.000 F1200\n";
  const Case cases[] = {
      {"with escapes", "<svg>" + program + "</svg>", 2.1},
      {"without", "<svg>" + std::string(size, 'x') + "</svg>", 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDocument document = fixedDefaultDocument();
    document.design.svgContent = c.text;
    std::string bytes = ProjectCodec::encode(document).value();
    std::optional<ProjectResult<ProjectDocument>> decoded;
    const std::size_t allocated =
        testing::largeBlocksDuring(size / 2, [&] { decoded.emplace(decodeProjectFile(std::move(bytes))); }).bytes;
    ASSERT_TRUE(decoded->ok()) << decoded->error().message;
    EXPECT_TRUE((*decoded)->design.svgContent == c.text);
    EXPECT_LE(static_cast<double>(allocated), c.buffers * static_cast<double>(c.text.size()))
        << allocated / 1024 << " KiB in buffers of half the text or more, for a text of " << c.text.size() / 1024
        << " KiB";
  }
}

// From the disk, the reader adds the file's bytes and nothing more: the
// worker that reads them hands them over rather than keeping a copy.
TEST(LargeProjects, ReadingFromTheDiskAddsOnlyTheFilesBytes) {
  const std::size_t size = 4u << 20;
  ProjectDocument document = fixedDefaultDocument();
  document.design.svgContent = "<svg>" + std::string(size, ' ') + "</svg>";
  const std::string bytes = ProjectCodec::encode(document).value();
  QTemporaryDir dir;
  const std::string path = dir.filePath("large.carvolane").toStdString();
  std::ofstream(path, std::ios::binary) << bytes;
  const int parsing = testing::largeBlocksDuring(size, [&] { ASSERT_TRUE(json::parse(bytes).ok()); }).count;
  std::optional<ProjectResult<ProjectDocument>> read;
  LocalProjectStorageService storage(nullptr);
  const int opening = testing::largeBlocksDuring(size, [&] {
                        read.emplace(testing::wait(storage.read(LocalFileStorageTarget{path, "large.carvolane", {}})));
                      }).count;
  ASSERT_TRUE(read->ok()) << read->error().message;
  EXPECT_EQ((*read)->design.svgContent, document.design.svgContent);
  EXPECT_LE(opening, parsing + 1) << "buffers of " << size << " bytes or more";
}

}  // namespace
}  // namespace carvolane::app
#endif
