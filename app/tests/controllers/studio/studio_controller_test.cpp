/*
 * Runs the studio controller against a real INI file in a temporary directory, so that storing and
 * restoring pass through QSettings rather than a mock. A test writes raw JSON text or saves
 * through one controller, then calls restoreStudioCache and looks at the state held in memory. The
 * last test needs no store and reads a draft hint directly from parsed JSON.
 */
#include "controllers/studio/studio_controller.hpp"
#include "domain/studio/studio_draft.hpp"

#include <gtest/gtest.h>

#include "../../support/qcoro_wait.hpp"

#include <QTemporaryDir>

namespace carvolane::app {
namespace {

struct Store {
  QTemporaryDir dir;
  QString file() const { return dir.filePath("prefs.ini"); }
  StudioController::StoreFactory factory() const {
    const QString path = file();
    return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
  }
  // The temporary QSettings is destroyed at the end of the statement, which flushes the value to
  // disk before a controller opens the same path.
  void put(const QString& key, const char* text) const {
    QSettings(file(), QSettings::IniFormat).setValue(key, QString::fromUtf8(text));
  }
};

// Connects before restoring so that a signal sent during the call is counted, and disconnects
// because the lambda refers to the local count.
int restoreCounting(StudioController& studio) {
  int count = 0;
  auto c = QObject::connect(&studio, &BatchedChangeNotifier::changed, [&] { ++count; });
  studio.restoreStudioCache();
  QObject::disconnect(c);
  return count;
}

TEST(StudioController, EmptyCacheKeepsDefaultsAndNotifiesOnce) {
  Store store;
  StudioController studio(store.factory());
  EXPECT_EQ(restoreCounting(studio), 1);
  EXPECT_EQ(studio.textState(), TextStudioState{});
  EXPECT_EQ(studio.sketchState(), SketchStudioState{});
  EXPECT_FALSE(studio.workspace());
}

TEST(StudioController, StoredValuesAreReadLeniently) {
  Store store;
  store.put(kStudioTextKey, R"({"text":"OAK","font":"fraktur","letterHeight":30})");
  store.put(kStudioSketchKey, R"({"width":80,"height":60})");
  store.put(kStudioWorkspaceKey, R"({"version":1,"selectedIds":{},"drafts":{}})");
  StudioController studio(store.factory());
  studio.restoreStudioCache();
  EXPECT_EQ(studio.textState().text, "OAK");
  // The unknown font name falls back to technical alone; the text and height beside it are still
  // taken.
  EXPECT_EQ(studio.textState().font, CncTextFont::technical);
  EXPECT_EQ(studio.textState().letterHeight, 30);
  EXPECT_TRUE(studio.sketchState().strokes.empty());
  EXPECT_EQ(studio.sketchState().width, 80);
  // A version 1 workspace is not held, while the version 2 text stored further down is.
  EXPECT_FALSE(studio.workspace());

  store.put(kStudioTextKey, R"({"letterHeight":"tall"})");
  store.put(kStudioWorkspaceKey, R"({"version":2,"selectedIds":{},"drafts":{}})");
  studio.restoreStudioCache();
  EXPECT_EQ(studio.textState().text, "OAK");  // the broken cache leaves the held state
  EXPECT_EQ(studio.workspace(), R"({"version":2,"selectedIds":{},"drafts":{}})");
}

TEST(StudioController, UpdatesAreStoredAndReadBack) {
  Store store;
  {
    StudioController studio(store.factory());
    SketchStudioState sketch;
    sketch.strokes = {{{1, 2}, {3, 4}}};
    studio.updateSketchStudioState(sketch);
    TextStudioState text;
    text.mode = CncTextMode::outline;
    studio.updateTextStudioState(text, true);
    EXPECT_TRUE(testing::wait(studio.saveWorkspace(R"({"version":2,"selectedIds":{},"drafts":{}})")).ok());
  }
  StudioController again(store.factory());
  again.restoreStudioCache();
  EXPECT_EQ(again.sketchState().strokes, (std::vector<std::vector<SketchPoint>>{{{1, 2}, {3, 4}}}));
  EXPECT_EQ(again.textState().mode, CncTextMode::outline);
  EXPECT_EQ(again.workspace(), R"({"version":2,"selectedIds":{},"drafts":{}})");
}

TEST(StudioDraft, AHintGivesTheVersionAndAReliefSource) {
  // The source is empty as well, so this message shows that the version is checked before the
  // source.
  auto bad = json::parse(R"({"version":2,"source":{}})");
  EXPECT_EQ(reliefDesignOfDraftHint(bad->view()).error(), "Unsupported studio draft version");
  auto relief = json::parse(
      R"({"version":1,"repeated":false,"source":{"kind":"relief","definition":{"version":1,"pattern":"waves",)"
      R"("width":80,"height":40,"depth":2,"scale":1,"distortion":0,"direction":0,"seed":1,"border":0,"parameters":{}}}})");
  auto design = reliefDesignOfDraftHint(relief->view());
  ASSERT_TRUE(design.ok()) << design.error();
  // Two layers are checked: the read succeeded, and the optional inside it holds a design.
  ASSERT_TRUE(*design);
  EXPECT_EQ((*design)->pattern(), ReliefPattern::waves);
}

}  // namespace
}  // namespace carvolane::app
