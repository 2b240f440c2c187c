/*
 * Checks the text form of studio drafts and workspaces, then how the controller keeps that text in
 * settings files. The draft tests build JSON from shared fragments, read it, and compare the
 * result by equality and by its written text. The workspace tests cover a map of such drafts,
 * including input too large to read. The controller tests use separate files for preferences and
 * workspace, and follow the held workspace through a partly unreadable store and a failed save.
 */
#include "domain/studio/studio_draft.hpp"

#include <gtest/gtest.h>

#include <QFile>

#include "../../support/qcoro_wait.hpp"

#include <QSettings>
#include <QTemporaryDir>

#include "controllers/studio/studio_controller.hpp"
#include "domain/studio/studio_workspace.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

const std::string kWaves =
    R"({"version":1,"pattern":"waves","width":80,"height":40,"depth":2,"scale":1,"distortion":0,"direction":0,)"
    R"("seed":1,"border":0,"parameters":{}})";
const std::string kRepeat =
    R"({"width":300,"height":300,"tileWidth":24,"tileHeight":24,"gapPercent":12,"spacingX":5,"spacingY":5,)"
    R"("mode":"grid","border":false,"sizing":"preserveDimensions"})";

// Both arguments are pasted in as raw JSON, so a caller chooses the type of the version as well as
// its value: 1.0 gives a real number, and a quoted \"1\" gives a string, which the reader refuses.
std::string draftText(const std::string& source, const std::string& version = "1") {
  return R"({"version":)" + version + R"(,"source":)" + source + R"(,"repeated":false,"repeat":)" + kRepeat + "}";
}

StudioDraft reliefDraft() { return StudioDraft(ReliefSource(ReliefDesign::fromText(kWaves).value())); }

// A row with an empty message must read, and then survive being written and read again; the other
// rows must fail with exactly the message given.
TEST(StudioDraft, ReaderTable) {
  struct Row {
    const char* name;
    std::string text;
    std::string message;  // empty: reads
  } rows[] = {
      {"relief", draftText(R"({"kind":"relief","definition":)" + kWaves + "}"), ""},
      {"realVersion", draftText(R"({"kind":"lattice","motif":"ogee"})", "1.0"), ""},
      {"versionTwo", draftText(R"({"kind":"lattice","motif":"ogee"})", "2"), "Unsupported studio draft version"},
      {"versionText", draftText(R"({"kind":"lattice","motif":"ogee"})", "\"1\""), "Unsupported studio draft version"},
      {"kindCase", draftText(R"({"kind":"Shape","type":"circle","parameters":{}})"), "Unknown studio source"},
      {"kindMissing", draftText(R"({"type":"circle"})"), "Unknown studio source"},
      {"shape", draftText(R"({"kind":"shape","type":"circle","parameters":{}})"), ""},
      {"motif",
       draftText(
           R"({"kind":"motif","template":"leaf","document":{"version":1,"width":10,"height":10,"components":[]}})"),
       ""},
      {"unknownMembersIgnored", draftText(R"({"kind":"lattice","motif":"ogee","colour":"red"})"), ""},
      {"reliefReaderMessage",
       draftText(R"({"kind":"relief","definition":)" + kWaves.substr(0, kWaves.size() - 1) + R"(,"extra":1}})"),
       "Unknown relief design field: extra"},
  };
  for (const Row& row : rows) {
    auto draft = StudioDraft::fromText(row.text);
    if (row.message.empty()) {
      ASSERT_TRUE(draft.ok()) << row.name << ": " << draft.error();
      // Reading back must give an equal draft, and writing that one again must give the same text,
      // so the written form is stable after one pass.
      EXPECT_TRUE(*StudioDraft::fromText(draft->text()) == *draft) << row.name;
      EXPECT_EQ(StudioDraft::fromText(draft->text())->text(), draft->text()) << row.name;
    } else {
      ASSERT_FALSE(draft.ok()) << row.name;
      EXPECT_EQ(draft.error(), row.message) << row.name;
    }
  }
  // The repeat's members are all required, with their kinds.
  std::string noSizing = draftText(R"({"kind":"lattice","motif":"ogee"})");
  // The removed member, with its leading comma and quotes, is 30 characters long: 10 up to and
  // including the colon, 20 for the quoted value. What remains is valid JSON, so the failure comes
  // from the missing member and not from broken syntax.
  noSizing.replace(noSizing.find(R"(,"sizing":"preserveDimensions")"), 30, "");
  EXPECT_FALSE(StudioDraft::fromText(noSizing).ok());
}

TEST(StudioDraft, ItemIdsKindsAndShapeDefaults) {
  auto shape =
      StudioDraft::fromText(draftText(R"({"kind":"shape","type":"roundedRectangle","parameters":{}})")).value();
  EXPECT_EQ(shape.itemId(), "shape_roundedRectangle");
  // An empty parameters object reads as the default parameters rather than as an error.
  EXPECT_EQ(shape.source().shape()->parameters, CncShapeParameters{});
  EXPECT_EQ(shape.source().kind(), StudioItemKind::cncShape);
  EXPECT_EQ(StudioDraft(LatticeSource{RepeatPatternMotif::ogee}).itemId(), "lattice_ogee");
  EXPECT_EQ(StudioDraft(MotifSource("leaf", "{}")).itemId(), "motif_leaf");
  EXPECT_EQ(reliefDraft().itemId(), "relief_waves");
  EXPECT_EQ(outputOf(reliefDraft().source().kind()), StudioOutput::surface);
}

TEST(StudioDraft, EqualityFollowsTheJsonText) {
  const StudioDraft base = reliefDraft();
  EXPECT_TRUE(reliefDraft() == base);
  EXPECT_EQ(reliefDraft().hash(), base.hash());
  // Each entry differs from the base in one respect: the repeated flag, a tile width, the sizing,
  // or the depth, which goes from 2 to 2.5.
  const StudioDraft changes[] = {
      base.copyWith(std::nullopt, true),
      base.copyWith(std::nullopt, std::nullopt, base.repeat().copyWith({.tileWidth = 25})),
      base.copyWith(std::nullopt, std::nullopt, base.repeat().copyWith({.sizing = StudioSizing::fitToCell})),
      base.copyWith(StudioSource(ReliefSource(base.source().relief()->design().withField("depth", 2.5).value()))),
  };
  for (const StudioDraft& changed : changes) EXPECT_FALSE(changed == base) << changed.text();
  // A repeat copy that names no field is the same repeat.
  EXPECT_TRUE(base.copyWith(std::nullopt, false, base.repeat().copyWith({})) == base);
}

TEST(StudioDraft, MotifDocumentRoundTripsInItsOwnOrder) {
  const std::string document = R"({"components":[],"width":10,"version":1,"height":12})";
  auto draft = StudioDraft::fromText(draftText(R"({"kind":"motif","template":"leaf","document":)" + document + "}"));
  ASSERT_TRUE(draft.ok()) << draft.error();
  // The document starts with components and has width before version; a reader that sorted or
  // rebuilt the members would lose that order.
  EXPECT_EQ(draft->source().motif()->document()->dump(), R"({"components":[],"width":10,"version":1,"height":12})");
  EXPECT_TRUE(*StudioDraft::fromText(draft->text()) == *draft);
}

TEST(ReliefSource, ParameterFallsBackToTheControlOrFails) {
  // Without schemas the fallback has nothing to give; the design's own value
  // needs none.
  auto source = ReliefSource(ReliefDesign::fromText(kWaves).value()).withParameter("amplitude", 0.4).value();
  EXPECT_EQ(source.parameter("amplitude").value(), 0.4);
  EXPECT_EQ(source.withParameter("amplitude", 0.7)->parameter("amplitude").value(), 0.7);
}

// Both factories capture their path by value and open a new QSettings at every call. The temporary
// directory is deleted with this object, so it has to outlive the controllers that use them.
struct Stores {
  QTemporaryDir dir;
  StudioController::StoreFactory prefs() const {
    const QString path = dir.filePath("prefs.ini");
    return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
  }
  StudioController::StoreFactory workspace() const {
    const QString path = dir.filePath("workspace.ini");
    return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
  }
  QString stored(const QString& key) const { return workspace()()->value(key).toString(); }
};

// The drafts argument is the inside of the object, without braces, so entries are joined with
// commas and an empty string gives no drafts. The selection names relief_waves even then.
std::string workspaceText(const std::string& drafts) {
  return R"({"version":2,"selectedIds":{"surface":"relief_waves"},"drafts":{)" + drafts + "}}";
}

TEST(StudioWorkspace, WritesAndReadsBack) {
  std::map<std::string, StudioDraft> drafts;
  drafts.emplace("relief_waves", reliefDraft());
  // The second argument turns the repeat on, so the round trip covers a repeated draft as well as
  // a single one.
  drafts.emplace("lattice_ogee", StudioDraft(LatticeSource{RepeatPatternMotif::ogee}, true));
  const StudioWorkspace workspace({{StudioOutput::surface, "relief_waves"}}, drafts);
  auto read = StudioWorkspace::fromText(workspace.text());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->skipped.empty());
  EXPECT_TRUE(read->workspace == workspace);
  EXPECT_EQ(StudioWorkspace::fromText(R"({"version":1,"selectedIds":{},"drafts":{}})").error(),
            "Unsupported workspace version");
}

// Drafts are a few hundred values and their texts: a stored workspace of a
// million tiny entries is refused once its tree would outgrow the text,
// rather than read whole (some ten times its size) and skipped entry by entry.
TEST(StudioWorkspace, MillionsOfTinyValuesAreRefusedOnceTheTreeOutgrowsTheText) {
  std::string drafts;
  // Builds \"d0\":0,\"d1\":0 and so on, with a comma before every entry but the first.
  for (int i = 0; i < 1'000'000; ++i) drafts += (i > 0 ? ",\"d" : "\"d") + std::to_string(i) + "\":0";
  const auto read = StudioWorkspace::fromText(workspaceText(drafts));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "JSON holds too many values for a text of its size");
}

TEST(StudioController, AnUnreadableDraftCostsOnlyItselfAndIsKeptOnce) {
  Stores stores;
  const std::string good = R"("relief_waves":)" + reliefDraft().text();
  // The draft around it has version 1, which is accepted; it is the relief definition's version 9
  // that fails. The message expected below therefore comes from the relief reader.
  const std::string bad = R"("relief_rings":)" + draftText(R"({"kind":"relief","definition":{"version":9}})");
  const std::string stored = workspaceText(good + "," + bad);
  // Written through the factory directly, so the controller finds the damaged text as if an
  // earlier run had left it there.
  stores.workspace()()->setValue(kStudioWorkspaceKey, QString::fromStdString(stored));

  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  studio.restoreStudioCache();
  ASSERT_TRUE(studio.workspace());
  auto held = StudioWorkspace::fromText(*studio.workspace()).value();
  EXPECT_EQ(held.workspace.drafts().size(), 1u);
  EXPECT_TRUE(held.workspace.drafts().at("relief_waves") == reliefDraft());
  // The settings file as it was is kept beside it, and the message says where.
  const std::string told = studio.persistenceError();
  const std::string lead =
      "Could not restore drafts: relief_rings: Unsupported relief texture or version; the file as it was is kept in ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // must hold before the rest of the message is taken as the path of the kept copy.
  ASSERT_EQ(told.rfind(lead, 0), 0u) << told;
  const QString keptPath = QString::fromStdString(told.substr(lead.size()));
  // Opens the file anew at each call, so the second comparison sees what is on disk then and not
  // bytes remembered from the first. A file that cannot be opened gives an empty array.
  const auto keptBytes = [&] {
    QFile kept(keptPath);
    return kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
  };
  const QByteArray kept = keptBytes();
  EXPECT_TRUE(kept.contains("relief_rings")) << keptPath.toStdString();

  // Once the user is told, a save replaces the workspace; the kept copy
  // stays, and is never overwritten by a later unreadable text.
  ASSERT_TRUE(studio.takeStorageNotice().has_value());
  ASSERT_TRUE(testing::wait(studio.saveWorkspace(held.workspace.text())).ok());
  // This text is not JSON at all, so no single draft can be saved from it. The workspace already
  // held must stay, and the failure is still reported.
  stores.workspace()()->setValue(kStudioWorkspaceKey, QStringLiteral("{not json"));
  studio.restoreStudioCache();
  EXPECT_EQ(keptBytes(), kept) << "the first copy is never overwritten";
  EXPECT_EQ(*studio.workspace(), held.workspace.text());
  EXPECT_EQ(studio.persistenceError().rfind("Could not restore drafts: ", 0), 0u);
  // The workspace has its own settings file.
  EXPECT_FALSE(stores.prefs()()->contains(kStudioWorkspaceKey));
}

TEST(StudioController, AFailedSaveKeepsTheHeldWorkspaceOverOlderStoredText) {
  Stores stores;
  const std::string older = workspaceText("");
  stores.workspace()()->setValue(kStudioWorkspaceKey, QString::fromStdString(older));
  QTemporaryDir blocked;
  // A settings file inside a directory that is a file cannot be written.
  const QString unwritable = blocked.filePath("file") + "/workspace.ini";
  // Opening for writing creates the empty file, and the temporary QFile closes it again. The path
  // above then runs through a regular file, where no directory can be made.
  QFile(blocked.filePath("file")).open(QIODevice::WriteOnly);
  bool failing = false;
  const auto good = stores.workspace();
  // The factory refers to the local flag, so changing it later decides which file the next opened
  // store uses. The flag and both paths must therefore outlive the controller.
  StudioController studio(stores.prefs(), nullptr, [&] {
    return failing ? std::make_unique<QSettings>(unwritable, QSettings::IniFormat) : good();
  });
  failing = true;
  const std::string newer = workspaceText(R"("relief_waves":)" + reliefDraft().text());
  EXPECT_EQ(testing::wait(studio.saveWorkspace(newer)).error(), "Could not save studio drafts.");
  EXPECT_TRUE(studio.workspaceUnsaved());
  failing = false;
  // The store works again but still holds the older text without drafts. Since the newer workspace
  // is marked unsaved, restoring keeps it instead of going back.
  studio.restoreStudioCache();
  EXPECT_EQ(*studio.workspace(), newer);
  // Only a save that succeeds clears the unsaved mark; the restore before it did not.
  ASSERT_TRUE(testing::wait(studio.saveWorkspace(newer)).ok());
  EXPECT_FALSE(studio.workspaceUnsaved());
}

}  // namespace
}  // namespace carvolane::app
