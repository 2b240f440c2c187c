// Every job setting of the table travels the whole way: the document, the
// project file written at its section and key in its kind's encoding, the
// reopened document and the card that shows it; a file without the key opens
// with the start value; an emptied card field writes the setting's blank
// value; and a change of operation kind leaves the same state whichever door
// it used.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/projects/project_controller.hpp"
#include "domain/models/job_settings.hpp"
#include "domain/projects/project_codec.hpp"
#include "domain/projects/project_mapper.hpp"
#include "fake_machine_clock.hpp"
#include "fake_pipeline.hpp"
#include "support/project_fixtures.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/machining_cards.hpp"
#include "widgets/sidebar/material_setup_card.hpp"
#include "widgets/sidebar/program_cards.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

namespace carvolane::app {
namespace {

using sidebar::AllowancesFinishingCard;
using sidebar::CutSettingsCard;
using sidebar::SidebarField;
using sidebar::TabsLeadInsCard;
using testing::FakeBackend;
using testing::spin;

class Dashboard {
 public:
  Dashboard()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)) {}
  ~Dashboard() { coordinator->dispose(); }

  void settle() {
    for (int i = 0; i < 20; ++i) {
      spin(3);
      clock->advance(200);
    }
    spin();
  }

  bool loadSquare() {
    coordinator->importSvg("square.svg", "<svg width='10mm' height='10mm'><rect width='10' height='10'/></svg>")
        .then([](const DesignImportResult&) {});
    settle();
    return coordinator->document().geometry() != nullptr;
  }

  DocumentController& document() { return coordinator->document(); }

  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
};

// The cards that show the settings, over one document.
struct Cards {
  explicit Cards(DocumentController& document) : cut(&document), allowances(document), tabs(document) { spin(); }

  // The field that shows the setting; none for a setting without a card.
  SidebarField* fieldFor(JobSetting setting) {
    switch (setting) {
      case JobSetting::engraveDepth: return cut.cutDepthField();
      case JobSetting::maxDepthPerPass: return cut.passDepthField();
      case JobSetting::pocketStepover: return cut.pocketStepoverField();
      case JobSetting::pocketRasterAngle: return cut.rasterAngleField();
      case JobSetting::pocketPreviousToolDiameter: return cut.previousToolField();
      case JobSetting::inlayClearance: return cut.clearanceField();
      case JobSetting::tabWidth: return tabs.widthField();
      case JobSetting::tabHeight: return tabs.heightField();
      case JobSetting::leadInLength: return tabs.lengthField();
      case JobSetting::finishStockAllowance: return allowances.wallField();
      case JobSetting::finishFloorAllowance: return allowances.floorField();
      case JobSetting::finishFeedRate: return allowances.feedField();
      case JobSetting::tabCount: return tabs.countField();
      case JobSetting::finishSpringPasses: return allowances.springField();
      case JobSetting::pocketStockAllowance:
      case JobSetting::pocketFloorAllowance:
      case JobSetting::useTabs:
      case JobSetting::useLeadIn:
      case JobSetting::finishPass:
      case JobSetting::pocketFinishPass:
      case JobSetting::pocketClimbMilling:
      case JobSetting::pocketRasterBidirectional:
      case JobSetting::toolSpindleReverse: return nullptr;
    }
    return nullptr;
  }

  QWidget* cardFor(JobSettingCard card) {
    switch (card) {
      case JobSettingCard::cutSettings: return &cut;
      case JobSettingCard::allowancesFinishing: return &allowances;
      case JobSettingCard::tabsLeadIns: return &tabs;
      case JobSettingCard::none: return nullptr;
    }
    return nullptr;
  }

  CutSettingsCard cut;
  AllowancesFinishingCard allowances;
  TabsLeadInsCard tabs;
};

// The pocket allowances have no card field: a generation correction sets
// them. A switch is a card's switch row, not a field.
constexpr bool shownOnACard(JobSetting setting) {
  return setting != JobSetting::pocketStockAllowance && setting != JobSetting::pocketFloorAllowance &&
         jobSetting(setting).member.kind() != JobSettingKind::toggle;
}

std::vector<std::size_t> rowsShownOnACard() {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < kJobSettingCount; ++i) {
    if (shownOnACard(kJobSettings[i].id)) rows.push_back(i);
  }
  return rows;
}

std::string rowName(const ::testing::TestParamInfo<std::size_t>& info) {
  const JobSettingRow& row = kJobSettings[info.param];
  return std::string(row.section) + "_" + std::string(row.key);
}

bool isDecimal(const JobSettingRow& row) { return row.member.kind() == JobSettingKind::decimal; }

class JobSettingRowTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  const JobSettingRow& row() const { return kJobSettings[GetParam()]; }
  double value(const GeneratorSettings& s) const { return row().member.get(s); }
  // Not the row's start or blank value, and within its range: 7.375 for a
  // decimal, 7 for a count, the other state of a switch.
  double edited() const {
    switch (row().member.kind()) {
      case JobSettingKind::decimal: return 7.375;
      case JobSettingKind::count: return 7.0;
      case JobSettingKind::toggle: return row().start == 0.0 ? 1.0 : 0.0;
    }
    return 0.0;
  }
  // How a file writes edited(): the encoding each key had before the table.
  std::string editedInFile() const {
    switch (row().member.kind()) {
      case JobSettingKind::decimal: return "7.375";
      case JobSettingKind::count: return "7";
      case JobSettingKind::toggle: return edited() != 0.0 ? "true" : "false";
    }
    return {};
  }
  QString editedOnCard() const {
    return isDecimal(row()) ? sidebar::plainNumberText(edited()) : QString::number(static_cast<int>(edited()));
  }
};

TEST_P(JobSettingRowTest, SavedAndReopenedKeepsTheValueInTheDocumentAndOnTheCard) {
  Dashboard saved;
  ASSERT_TRUE(saved.loadSquare());
  GeneratorSettings s = saved.document().settings();
  ASSERT_NE(value(s), edited());
  row().member.set(s, edited());
  saved.coordinator->updateSettings(s);

  ProjectSessionAdapter adapter(saved.coordinator);
  ProjectResult<std::string> text =
      ProjectCodec::encode(adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "Job"));
  ASSERT_TRUE(text) << text.error().text();
  // Files written before keep opening: the value sits under its section and key.
  const nlohmann::ordered_json root = nlohmann::ordered_json::parse(*text);
  const nlohmann::ordered_json& section = root.at("machining").at(std::string(row().section));
  ASSERT_TRUE(section.contains(std::string(row().key)));
  EXPECT_EQ(section[std::string(row().key)].dump(), editedInFile());

  ProjectResult<ProjectDocument> decoded = ProjectCodec::decode(*text);
  ASSERT_TRUE(decoded) << decoded.error().text();
  Dashboard reopened;
  std::optional<bool> installed;
  reopened.coordinator->restoreProjectSnapshot(std::move(decoded).value()).then([&](bool ok) { installed = ok; });
  reopened.settle();
  ASSERT_EQ(installed, true);
  EXPECT_EQ(value(reopened.document().settings()), edited());
  EXPECT_EQ(reopened.document().settings(), saved.document().settings());

  Cards cards(reopened.document());
  if (SidebarField* field = cards.fieldFor(row().id)) {
    EXPECT_EQ(field->text(), editedOnCard());
  }
}

// The card models keep a text for each row that names their card.
TEST_P(JobSettingRowTest, TheRowNamesTheCardThatHoldsItsField) {
  DocumentController document;
  Cards cards(document);
  SidebarField* field = cards.fieldFor(row().id);
  QWidget* card = cards.cardFor(row().card);
  ASSERT_EQ(field != nullptr, card != nullptr);
  if (card) {
    EXPECT_TRUE(card->isAncestorOf(field));
  }
}

class CardSettingRowTest : public JobSettingRowTest {};

TEST_P(CardSettingRowTest, EmptiedFieldWritesTheBlankValue) {
  DocumentController document;
  Cards cards(document);
  SidebarField* field = cards.fieldFor(row().id);
  ASSERT_NE(field, nullptr) << "the row's card field";
  // A count's field takes whole numbers only.
  const double typed = isDecimal(row()) ? 3.5 : 3.0;
  field->typeText(isDecimal(row()) ? QStringLiteral("3.5") : QStringLiteral("3"));
  ASSERT_EQ(value(document.settings()), typed);
  field->typeText(QString());
  EXPECT_EQ(value(document.settings()), row().blank);
  // A new document starts where an emptied field lands, except the cut depth,
  // which starts deeper.
  const double start = value(DocumentController::initialSettings());
  EXPECT_EQ(start, row().start);
  if (row().id != JobSetting::engraveDepth) {
    EXPECT_EQ(row().blank, start);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRow, JobSettingRowTest, ::testing::Range<std::size_t>(0, kJobSettingCount), rowName);
INSTANTIATE_TEST_SUITE_P(EveryCardRow, CardSettingRowTest, ::testing::ValuesIn(rowsShownOnACard()), rowName);

// A value of its own for every decimal row, inside every row's range, so a
// setting read from or written to another row's key shows. The counts and
// switches keep their start values, as in the file written before they were
// rows; the per-row round trip above gives each of them a value of its own.
double ownValue(std::size_t row) {
  return isDecimal(kJobSettings[row]) ? 0.625 + 1.25 * static_cast<double>(row) : kJobSettings[row].start;
}

ProjectDocument documentWithOwnValues() {
  GeneratorSettings s = DocumentController::initialSettings();
  for (std::size_t i = 0; i < kJobSettingCount; ++i) kJobSettings[i].member.set(s, ownValue(i));
  ProjectDocument d = testing::fixedDefaultDocument();
  d.machining = ProjectMapper::fromGeneratorSettings(s);
  return d;
}

TEST(JobSettingsFile, AFileWrittenBeforeReadsBackAndIsWrittenAgainUnchanged) {
  // Written by the writer of the sections' own numeric fields, before the
  // counts and switches were rows too.
  const std::string before = testing::readProjectData("own-values.carvolane");
  ASSERT_FALSE(before.empty());
  ProjectResult<ProjectDocument> read = ProjectCodec::decode(before);
  ASSERT_TRUE(read) << read.error().text();
  const GeneratorSettings s = ProjectMapper::toGeneratorSettings(*read, std::nullopt);
  for (std::size_t i = 0; i < kJobSettingCount; ++i) {
    EXPECT_EQ(kJobSettings[i].member.get(s), ownValue(i)) << kJobSettings[i].section << "." << kJobSettings[i].key;
  }
  EXPECT_EQ(*read, documentWithOwnValues());

  ProjectResult<std::string> written = ProjectCodec::encode(*read);
  ASSERT_TRUE(written) << written.error().text();
  testing::expectCommittedText(*written, "own-values.carvolane");
}

// The file of documentWithOwnValues() as the writer lays it out now: the
// committed file written before checks that layout above, and a row added
// since is in this one too.
nlohmann::ordered_json ownValuesFile() {
  ProjectResult<std::string> text = ProjectCodec::encode(documentWithOwnValues());
  EXPECT_TRUE(text) << text.error().text();
  return nlohmann::ordered_json::parse(text ? *text : std::string("{}"));
}

// The reader reports the first bad key of a section in file order, so a row
// read out of place would name another key. A key is made bad by giving it an
// array, which no key of these sections accepts.
void expectABadValueReportedWhereItsKeyStands(const std::string& sectionName, const std::string& key) {
  const nlohmann::ordered_json file = ownValuesFile();
  const nlohmann::ordered_json& section = file["machining"][sectionName];
  std::vector<std::string> keys;
  for (const auto& item : section.items()) keys.push_back(item.key());
  const auto at = std::find(keys.begin(), keys.end(), key);
  ASSERT_NE(at, keys.end());
  const std::size_t k = static_cast<std::size_t>(at - keys.begin());

  auto firstFailure = [&](std::size_t from, std::size_t to) {
    nlohmann::ordered_json broken = file;
    for (std::size_t i = from; i <= to && i < keys.size(); ++i) {
      broken["machining"][sectionName][keys[i]] = nlohmann::ordered_json::array();
    }
    ProjectResult<ProjectDocument> read = ProjectCodec::decode(broken.dump());
    return read ? std::string("read") : read.error().message;
  };
  auto names = [&](std::size_t i) { return "\"machining." + sectionName + "." + keys[i] + "\""; };
  const std::string withNext = firstFailure(k, k + 1);
  EXPECT_EQ(withNext.rfind(names(k), 0), 0u) << withNext;
  if (k > 0) {
    const std::string withPrevious = firstFailure(k - 1, k);
    EXPECT_EQ(withPrevious.rfind(names(k - 1), 0), 0u) << withPrevious;
  }
}

TEST_P(JobSettingRowTest, ABadValueIsReportedWhereItsKeyStandsInTheFile) {
  expectABadValueReportedWhereItsKeyStands(std::string(row().section), std::string(row().key));
}

// A file written before a row existed lacks its key: it opens, with the
// row's start value there and every other value as the file has it.
TEST_P(JobSettingRowTest, AFileWithoutTheKeyOpensWithTheStartValue) {
  nlohmann::ordered_json older = ownValuesFile();
  ASSERT_EQ(older["machining"][std::string(row().section)].erase(std::string(row().key)), 1u);
  ProjectResult<ProjectDocument> read = ProjectCodec::decode(older.dump());
  ASSERT_TRUE(read) << read.error().text();
  ProjectDocument expected = documentWithOwnValues();
  expected.machining.setting(row().id) = row().start;
  EXPECT_EQ(read->machining, expected.machining);

  // Opened in the dashboard, the document and its card hold the start value.
  Dashboard reopened;
  std::optional<bool> installed;
  reopened.coordinator->restoreProjectSnapshot(std::move(read).value()).then([&](bool ok) { installed = ok; });
  reopened.settle();
  ASSERT_EQ(installed, true);
  EXPECT_EQ(value(reopened.document().settings()), row().start);
}

// ---- Choices ----

std::string choiceName(const ::testing::TestParamInfo<std::size_t>& info) {
  const JobChoiceRow& row = kJobChoices[info.param];
  return (row.section.empty() ? std::string("machining") : std::string(row.section)) + "_" + std::string(row.key);
}

class JobChoiceRowTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  const JobChoiceRow& row() const { return kJobChoices[GetParam()]; }
  // The machining object's own keys, or the row's section in it.
  static nlohmann::ordered_json& sectionOf(nlohmann::ordered_json& file, const JobChoiceRow& row) {
    nlohmann::ordered_json& machining = file["machining"];
    return row.section.empty() ? machining : machining[std::string(row.section)];
  }
  // The first value after the start whose word reads back as itself.
  int edited() const {
    for (std::size_t i = 0; i < row().words.size(); ++i) {
      const int value = static_cast<int>(i);
      if (value != row().start && choiceOfWord(row(), choiceWord(row(), value)) == value) return value;
    }
    return row().start;
  }
};

TEST_P(JobChoiceRowTest, SavedAndReopenedKeepsTheChoiceUnderItsWord) {
  Dashboard saved;
  ASSERT_TRUE(saved.loadSquare());
  GeneratorSettings s = saved.document().settings();
  ASSERT_EQ(row().member.get(s), launchStart(row()));
  ASSERT_NE(edited(), row().start);
  row().member.set(s, edited());
  saved.coordinator->updateSettings(s);
  ASSERT_EQ(row().member.get(saved.document().settings()), edited());

  ProjectSessionAdapter adapter(saved.coordinator);
  ProjectResult<std::string> text =
      ProjectCodec::encode(adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "Job"));
  ASSERT_TRUE(text) << text.error().text();
  nlohmann::ordered_json root = nlohmann::ordered_json::parse(*text);
  const nlohmann::ordered_json& section = sectionOf(root, row());
  ASSERT_TRUE(section.contains(std::string(row().key)));
  EXPECT_EQ(section[std::string(row().key)], std::string(choiceWord(row(), edited())));

  ProjectResult<ProjectDocument> decoded = ProjectCodec::decode(*text);
  ASSERT_TRUE(decoded) << decoded.error().text();
  Dashboard reopened;
  std::optional<bool> installed;
  reopened.coordinator->restoreProjectSnapshot(std::move(decoded).value()).then([&](bool ok) { installed = ok; });
  reopened.settle();
  ASSERT_EQ(installed, true);
  EXPECT_EQ(row().member.get(reopened.document().settings()), edited());
  EXPECT_EQ(reopened.document().settings(), saved.document().settings());
}

// The card offers every value the table labels, under that label.
TEST_P(JobChoiceRowTest, TheCardOffersTheLabelledValuesUnderTheirLabels) {
  DocumentController document;
  CutSettingsCard cut(&document);
  sidebar::SpindleCoolantCard coolant(document);
  sidebar::PostProcessorCard post(document);
  spin();
  QWidget* card = nullptr;
  switch (row().card) {
    case JobChoiceCard::cutSettings: card = &cut; break;
    case JobChoiceCard::spindleCoolant: card = &coolant; break;
    case JobChoiceCard::postProcessor: card = &post; break;
    // The tool kinds on offer depend on the operation; its own tests cover them.
    case JobChoiceCard::toolOperation: {
      for (std::size_t i = 0; i < row().words.size(); ++i) {
        const std::string_view label = choiceLabel(row(), static_cast<int>(i));
        EXPECT_EQ(sidebar::toolKindLabel(static_cast<ToolType>(i)).toStdString(), std::string(label));
      }
      return;
    }
  }
  QStringList shown;
  for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) shown << button->text();
  for (QComboBox* combo : card->findChildren<QComboBox*>()) {
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
  }
  for (std::size_t i = 0; i < row().words.size(); ++i) {
    const std::string_view label = choiceLabel(row(), static_cast<int>(i));
    if (label.empty()) continue;
    EXPECT_TRUE(shown.contains(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()))))
        << label << " among " << shown.join(QStringLiteral(", ")).toStdString();
  }
}

// A file written before the row existed opens with the start value.
TEST_P(JobChoiceRowTest, AFileWithoutTheKeyOpensWithTheStartValue) {
  nlohmann::ordered_json older = ownValuesFile();
  ASSERT_EQ(sectionOf(older, row()).erase(std::string(row().key)), 1u);
  ProjectResult<ProjectDocument> read = ProjectCodec::decode(older.dump());
  ASSERT_TRUE(read) << read.error().text();
  ProjectDocument expected = documentWithOwnValues();
  expected.machining.choice(row().id) = std::string(choiceWord(row(), newProjectStart(row())));
  EXPECT_EQ(read->machining, expected.machining);

  Dashboard reopened;
  std::optional<bool> installed;
  reopened.coordinator->restoreProjectSnapshot(std::move(read).value()).then([&](bool ok) { installed = ok; });
  reopened.settle();
  ASSERT_EQ(installed, true);
  EXPECT_EQ(row().member.get(reopened.document().settings()), newProjectStart(row()));
}

// A word the reader does not know is no failure: it reads as the row's
// fallback, and the file's word is kept until the document is written anew.
// A value that is not a word is refused naming its key.
TEST_P(JobChoiceRowTest, AnUnknownWordReadsAsTheFallbackAndANonWordIsRefused) {
  nlohmann::ordered_json file = ownValuesFile();
  sectionOf(file, row())[std::string(row().key)] = "Not a word";
  ProjectResult<ProjectDocument> read = ProjectCodec::decode(file.dump());
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->machining.choice(row().id), "Not a word");
  EXPECT_EQ(row().member.get(ProjectMapper::toGeneratorSettings(*read)), row().unknown);

  sectionOf(file, row())[std::string(row().key)] = 3;
  read = ProjectCodec::decode(file.dump());
  ASSERT_FALSE(read);
  const std::string path = "\"machining." + (row().section.empty() ? std::string() : std::string(row().section) + ".") +
                           std::string(row().key) + "\"";
  EXPECT_EQ(read.error().message.rfind(path, 0), 0u) << read.error().message;
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, JobChoiceRowTest, ::testing::Range<std::size_t>(0, kJobChoiceCount), choiceName);

// The launch document and a new project start each choice where its row says.
TEST(JobChoices, TheLaunchDocumentAndANewProjectStartAtTheRowsValues) {
  const GeneratorSettings launch = DocumentController::initialSettings();
  const GeneratorSettings fresh = ProjectMapper::toGeneratorSettings(ProjectDocument::createDefault());
  for (const JobChoiceRow& row : kJobChoices) {
    EXPECT_EQ(row.member.get(launch), launchStart(row)) << row.key;
    EXPECT_EQ(row.member.get(fresh), newProjectStart(row)) << row.key;
  }
}

// ---- Stock and tool ----

std::string stockToolName(const ::testing::TestParamInfo<std::size_t>& info) {
  const StockToolRow& row = kStockToolFields[info.param];
  return std::string(row.section) + "_" + std::string(row.key);
}

class StockToolRowTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  const StockToolRow& row() const { return kStockToolFields[GetParam()]; }
};

TEST_P(StockToolRowTest, SavedAndReopenedKeepsTheValueAtItsKey) {
  Dashboard saved;
  ASSERT_TRUE(saved.loadSquare());
  GeneratorSettings s = saved.document().settings();
  ASSERT_EQ(row().member.get(s), launchStart(row()));
  row().member.set(s, StockToolValue{7.375});
  saved.coordinator->updateSettings(s);
  ASSERT_EQ(row().member.get(saved.document().settings()), StockToolValue{7.375});

  ProjectSessionAdapter adapter(saved.coordinator);
  ProjectResult<std::string> text =
      ProjectCodec::encode(adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "Job"));
  ASSERT_TRUE(text) << text.error().text();
  const nlohmann::ordered_json root = nlohmann::ordered_json::parse(*text);
  EXPECT_EQ(root.at("machining").at(std::string(row().section)).at(std::string(row().key)).dump(), "7.375");

  ProjectResult<ProjectDocument> decoded = ProjectCodec::decode(*text);
  ASSERT_TRUE(decoded) << decoded.error().text();
  Dashboard reopened;
  std::optional<bool> installed;
  reopened.coordinator->restoreProjectSnapshot(std::move(decoded).value()).then([&](bool ok) { installed = ok; });
  reopened.settle();
  ASSERT_EQ(installed, true);
  EXPECT_EQ(row().member.get(reopened.document().settings()), StockToolValue{7.375});
}

// A file written before a row existed lacks its key: a required field opens
// with a new project's value for it, an optional one with none (a key the
// format always let a file leave out); every other value as the file has it.
TEST_P(StockToolRowTest, AFileWithoutTheKeyOpensWithTheStartValueOrHasNoValue) {
  ProjectDocument own = documentWithOwnValues();
  own.machining.field(row().id) = StockToolValue{7.375};
  ProjectResult<std::string> text = ProjectCodec::encode(own);
  ASSERT_TRUE(text) << text.error().text();
  nlohmann::ordered_json older = nlohmann::ordered_json::parse(*text);
  ASSERT_EQ(older["machining"][std::string(row().section)].erase(std::string(row().key)), 1u);
  ProjectResult<ProjectDocument> read = ProjectCodec::decode(older.dump());
  ASSERT_TRUE(read) << read.error().text();
  ProjectDocument expected = own;
  expected.machining.field(row().id) = row().optional ? kNoValue : newProjectStart(row());
  EXPECT_EQ(read->machining, expected.machining);
}

// What a project file refuses of a field: a value at the open end of its
// range, with the row's sentence; the field's start value is taken.
TEST_P(StockToolRowTest, AValueOutsideTheRangeIsRefusedWithTheRowsSentence) {
  ProjectDocument d = documentWithOwnValues();
  d.machining.field(row().id) = newProjectStart(row()).present ? newProjectStart(row()) : StockToolValue{1.0};
  EXPECT_EQ(ProjectCodec::validate(d), std::nullopt);
  if (!row().range || *row().range == job_settings_detail::kAny) {
    d.machining.field(row().id) = StockToolValue{-1e300};
    EXPECT_EQ(ProjectCodec::validate(d), std::nullopt);
    return;
  }
  ASSERT_TRUE(row().range->minimumExclusive);
  d.machining.field(row().id) = StockToolValue{row().range->minimum};
  EXPECT_EQ(ProjectCodec::validate(d), std::string(row().refusal));
  ProjectResult<std::string> refused = ProjectCodec::encode(d);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, row().refusal);
}

TEST_P(StockToolRowTest, ABadValueIsReportedWhereItsKeyStandsInTheFile) {
  expectABadValueReportedWhereItsKeyStands(std::string(row().section), std::string(row().key));
}

TEST_P(StockToolRowTest, TheLaunchDocumentAndANewProjectStartAtTheRowsValues) {
  EXPECT_EQ(row().member.get(DocumentController::initialSettings()), launchStart(row()));
  EXPECT_EQ(row().member.get(ProjectMapper::toGeneratorSettings(ProjectDocument::createDefault())),
            newProjectStart(row()));
}

INSTANTIATE_TEST_SUITE_P(EveryField, StockToolRowTest, ::testing::Range<std::size_t>(0, kStockToolFieldCount),
                         stockToolName);

// An older file of the project format without the stock's and the tool's
// numbers (data/no-stock-tool-keys.carvolane) opens with a new project's
// values for them and no optional tool value; the material card shows them.
TEST(StockFields, AnOlderFileWithoutTheStockAndToolKeysOpensWithTheStartValues) {
  const std::string older = testing::readProjectData("no-stock-tool-keys.carvolane");
  ASSERT_FALSE(older.empty());
  ProjectResult<ProjectDocument> read = ProjectCodec::decode(older);
  ASSERT_TRUE(read) << read.error().text();
  for (const StockToolRow& row : kStockToolFields) {
    EXPECT_EQ(read->machining.field(row.id), row.optional ? kNoValue : newProjectStart(row)) << row.key;
  }

  Dashboard reopened;
  std::optional<bool> installed;
  reopened.coordinator->restoreProjectSnapshot(std::move(read).value()).then([&](bool ok) { installed = ok; });
  reopened.settle();
  ASSERT_EQ(installed, true);
  const Tool& tool = reopened.document().settings().tool;
  EXPECT_EQ(tool.diameter, newProjectStart(stockToolField(StockToolField::toolDiameter)).value);
  EXPECT_EQ(tool.feedRate, newProjectStart(stockToolField(StockToolField::toolFeedRate)).value);
  EXPECT_EQ(tool.name, kNewProjectToolName);
  EXPECT_FALSE(tool.spindleReverse);
  EXPECT_EQ(reopened.document().settings().material.name, kStartStockName);
  sidebar::MaterialSetupCard card(*reopened.coordinator);
  spin();
  EXPECT_EQ(card.widthField()->text(),
            sidebar::plainNumberText(newProjectStart(stockToolField(StockToolField::stockWidth)).value));
  EXPECT_EQ(card.safeZField()->text(),
            sidebar::plainNumberText(newProjectStart(stockToolField(StockToolField::stockSafeZ)).value));
}

// A key that is there must still hold a value of its kind: the reader refuses
// it with the sentence naming it, as before the start values.
TEST(StockFields, APresentValueOfAnotherKindIsStillRefused) {
  struct Case {
    const char* section;
    const char* key;
    nlohmann::ordered_json value;
    const char* message;
  };
  const Case cases[] = {
      {"material", "width", "wide", "\"machining.material.width\" must be a number, not a string"},
      {"material", "name", 7, "\"machining.material.name\" must be a string, not an integer"},
      {"tool", "name", true, "\"machining.tool.name\" must be a string, not a boolean"},
      {"tool", "spindleReverse", "yes", "\"machining.tool.spindleReverse\" must be a boolean, not a string"},
  };
  for (const Case& c : cases) {
    nlohmann::ordered_json file =
        nlohmann::ordered_json::parse(testing::readProjectData("no-stock-tool-keys.carvolane"));
    file["machining"][c.section][c.key] = c.value;
    ProjectResult<ProjectDocument> read = ProjectCodec::decode(file.dump());
    ASSERT_FALSE(read) << c.key;
    EXPECT_EQ(read.error().message, c.message);
  }
}

// The finishing tool's fields on the tool card keep the ranges its card
// gives them, the side angle stopping where preflight does; the roughing
// tool's take any number.
TEST(ToolFields, TheFinishingToolsFieldsTakeTheirRowsRangesAndTheRoughingToolsAnyNumber) {
  Dashboard d;
  const sidebar::FinishingToolModel finishing(d.document());
  const sidebar::ToolSettingsModel roughing(d.document());
  struct Case {
    ToolOperationField field;
    double min;
    double max;
  };
  const Case cases[] = {
      {ToolOperationField::diameter, 0.01, 100},      {ToolOperationField::angle, 0.1, 44.9},
      {ToolOperationField::cornerRadius, 0.01, 50},   {ToolOperationField::fluteLength, 0.01, 200},
      {ToolOperationField::shaftDiameter, 0.01, 100}, {ToolOperationField::feedRate, 0.01, 10000},
      {ToolOperationField::plungeRate, 0.01, 10000},  {ToolOperationField::spindleSpeed, 0.01, 100000},
  };
  for (const Case& c : cases) {
    const std::string name = toolOperationFieldName(c.field);
    EXPECT_EQ(finishing.bounds(c.field).min, c.min) << name;
    EXPECT_EQ(finishing.bounds(c.field).max, c.max) << name;
    EXPECT_EQ(roughing.bounds(c.field).min, -std::numeric_limits<double>::infinity()) << name;
    EXPECT_EQ(roughing.bounds(c.field).max, std::numeric_limits<double>::infinity()) << name;
  }
}

// The material card's stock fields start at the rows' values, and an emptied
// field writes its row's start value.
TEST(StockFields, TheMaterialCardStartsAtTheRowsAndAnEmptiedFieldWritesTheStart) {
  Dashboard d;
  ASSERT_TRUE(d.loadSquare());
  sidebar::MaterialSetupCard card(*d.coordinator);
  spin();
  const std::pair<StockToolField, SidebarField*> fields[] = {{StockToolField::stockWidth, card.widthField()},
                                                             {StockToolField::stockHeight, card.heightField()},
                                                             {StockToolField::stockThickness, card.thicknessField()},
                                                             {StockToolField::stockSafeZ, card.safeZField()}};
  for (const auto& [id, field] : fields) {
    const StockToolRow& row = stockToolField(id);
    EXPECT_EQ(field->text(), sidebar::plainNumberText(launchStart(row).value)) << row.key;
    field->typeText(QStringLiteral("12.5"));
    d.settle();
    ASSERT_EQ(row.member.get(d.document().settings()), StockToolValue{12.5}) << row.key;
    field->typeText(QString());
    d.settle();
    EXPECT_EQ(row.member.get(d.document().settings()), launchStart(row)) << row.key;
  }
}

// What a dashboard holds after a change of kind.
struct KindState {
  GeneratorSettings settings;
  ToolSetupMap setups;
  bool hasResult = false;
  bool pending = false;
  bool hasSession = false;
  bool operator==(const KindState&) const = default;
};

KindState stateOf(Dashboard& d) {
  return KindState{d.document().settings(), d.document().toolSetups(), d.coordinator->generation().result().has_value(),
                   d.coordinator->generation().hasPendingChanges(), d.coordinator->simulation().session() != nullptr};
}

TEST(OperationKindChange, FromTheCardAndFromTheDashboardEndTheSame) {
  struct Case {
    const char* name;
    sidebar::MainOperation operation;
  };
  const Case cases[] = {{"pocket", sidebar::MainOperation::pocket},
                        {"V-carve (the tool changes too)", sidebar::MainOperation::vCarve}};
  for (const Case& c : cases) {
    Dashboard byCard;
    Dashboard byDashboard;
    for (Dashboard* d : {&byCard, &byDashboard}) {
      ASSERT_TRUE(d->loadSquare());
      QCoro::Task<> run = d->coordinator->generateToolpathAndGCode();
      d->settle();
      ASSERT_TRUE(d->coordinator->generation().result()) << c.name;
    }
    {
      CutSettingsCard card(&byCard.document());
      card.model().chooseOperation(c.operation);
    }
    GeneratorSettings s = byDashboard.document().settings();
    s.profileType = sidebar::profileTypeOf(c.operation);
    byDashboard.coordinator->updateSettings(s);
    byCard.settle();
    byDashboard.settle();

    const KindState card = stateOf(byCard);
    EXPECT_FALSE(card.hasResult) << c.name << ": the old kind's toolpath is gone";
    EXPECT_TRUE(card.pending) << c.name;
    EXPECT_FALSE(card.hasSession) << c.name;
    EXPECT_EQ(card.settings.profileType, sidebar::profileTypeOf(c.operation)) << c.name;
    EXPECT_TRUE(card == stateOf(byDashboard)) << c.name;
  }
}

}  // namespace
}  // namespace carvolane::app
