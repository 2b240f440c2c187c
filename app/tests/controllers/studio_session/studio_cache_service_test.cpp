#include "services/studio_cache_service.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "domain/studio/studio_workspace.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>

#include "../../support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

std::string workspaceWith(const std::string& id) {
  std::map<std::string, StudioDraft> drafts;
  drafts.emplace(id, StudioDraft(LatticeSource{RepeatPatternMotif::ogee}, true));
  return StudioWorkspace({{StudioOutput::vector, id}}, drafts).text();
}

// A workspace store whose writes can be held at a gate and made to fail, as
// a slow or full disk would.
struct Stores {
  QTemporaryDir dir;
  QTemporaryDir blocked;
  std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
  std::shared_ptr<std::atomic<bool>> gated = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> failFrom = std::make_shared<std::atomic<int>>(1 << 30);
  std::shared_ptr<std::atomic<int>> opened = std::make_shared<std::atomic<int>>(0);

  Stores() { QFile(blocked.filePath("file")).open(QIODevice::WriteOnly); }
  QString path() const { return dir.filePath("workspace.ini"); }
  StudioController::StoreFactory prefs() const {
    const QString file = dir.filePath("prefs.ini");
    return [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
  }
  StudioController::StoreFactory workspace() const {
    // A settings file inside a directory that is a file cannot be written.
    const QString good = path(), bad = blocked.filePath("file") + "/workspace.ini";
    return [=, gate = gate, gated = gated, failFrom = failFrom, opened = opened] {
      // Only the writer thread waits; the user-interface thread's reads pass.
      if (gated->load() && QThread::currentThread() != QCoreApplication::instance()->thread()) gate->acquire();
      const int n = ++*opened;
      return std::make_unique<QSettings>(n >= failFrom->load() ? bad : good, QSettings::IniFormat);
    };
  }
  std::string stored() const {
    return QSettings(path(), QSettings::IniFormat).value(kStudioWorkspaceKey).toString().toStdString();
  }
  void put(const std::string& text) const {
    QSettings(path(), QSettings::IniFormat).setValue(kStudioWorkspaceKey, QString::fromStdString(text));
  }
};

TEST(StudioCacheService, QuickSavesLandInOrderAndALaterFailureSparesTheFirst) {
  Stores stores;
  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  *stores.failFrom = 2;
  const std::string first = workspaceWith("lattice_ogee"), second = workspaceWith("lattice_star");
  QCoro::Task<Status> a = studio.saveWorkspace(first);
  QCoro::Task<Status> b = studio.saveWorkspace(second);
  EXPECT_TRUE(studio.workspaceSavePending());
  EXPECT_EQ(*studio.workspace(), second);  // held at once
  EXPECT_TRUE(testing::wait(std::move(a)).ok());
  EXPECT_EQ(testing::wait(std::move(b)).error(), "Could not save studio drafts.");
  EXPECT_EQ(stores.stored(), first);
  // The held workspace is the newer one and the store lacks it.
  EXPECT_TRUE(studio.workspaceUnsaved());
  studio.restoreStudioCache();
  EXPECT_EQ(*studio.workspace(), second);

  *stores.failFrom = 1 << 30;
  std::vector<QCoro::Task<Status>> many;
  many.reserve(20);
  for (int i = 0; i < 20; ++i) many.push_back(studio.saveWorkspace(workspaceWith("lattice_" + std::to_string(i))));
  for (auto& save : many) EXPECT_TRUE(testing::wait(std::move(save)).ok());
  EXPECT_EQ(stores.stored(), workspaceWith("lattice_19"));
  EXPECT_FALSE(studio.workspaceUnsaved());
}

TEST(StudioCacheService, ARestoreNeverPutsOlderStoredTextOverAPendingSave) {
  Stores stores;
  const std::string older = workspaceWith("lattice_ogee"), newer = workspaceWith("lattice_star");
  stores.put(older);
  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  *stores.gated = true;
  QCoro::Task<Status> saving = studio.saveWorkspace(newer);
  // The write waits at the gate; the store still holds the older text.
  studio.restoreStudioCache();
  EXPECT_EQ(*studio.workspace(), newer);
  EXPECT_TRUE(studio.workspaceUnsaved());

  // A visit's restore waits for the write and reads it back.
  QCoro::Task<std::shared_ptr<const std::string>> visiting = studio.restoreWorkspace();
  *stores.gated = false;
  stores.gate->release(1);
  EXPECT_TRUE(testing::wait(std::move(saving)).ok());
  const auto visited = testing::wait(std::move(visiting));
  ASSERT_TRUE(visited);
  EXPECT_EQ(*visited, newer);
  EXPECT_EQ(stores.stored(), newer);
  EXPECT_FALSE(studio.workspaceUnsaved());
}

TEST(StudioCacheService, ARestoreLosesToASaveMadeWhileItReads) {
  Stores stores;
  const std::string older = workspaceWith("lattice_ogee"), newer = workspaceWith("lattice_star");
  stores.put(older);
  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  *stores.gated = true;
  // The read waits at the gate; a save is asked for meanwhile.
  QCoro::Task<std::shared_ptr<const std::string>> reading = studio.restoreWorkspace();
  QCoro::Task<Status> saving = studio.saveWorkspace(newer);
  *stores.gated = false;
  stores.gate->release(1);
  const auto read = testing::wait(std::move(reading));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, newer);
  EXPECT_TRUE(testing::wait(std::move(saving)).ok());

  EXPECT_EQ(stores.stored(), newer);
}

TEST(StudioCacheService, AQueuedSaveStillWritesWhenTheControllerGoes) {
  Stores stores;
  const std::string text = workspaceWith("lattice_ogee");
  {
    StudioController studio(stores.prefs(), nullptr, stores.workspace());
    studio.dispose();
    QCoro::Task<Status> saving = studio.saveWorkspace(text);
  }
  EXPECT_EQ(stores.stored(), text);
  StudioController again(stores.prefs(), nullptr, stores.workspace());
  const auto restored = testing::wait(again.restoreWorkspace());
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, text);
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The damage lands a while after the store last wrote, as a hand edit or a
// later crash does. File times move in kernel ticks, so a rewrite within the
// same tick that keeps the size ("=" becoming "#") would look unchanged to
// the settings cache this process holds, and the test would read the old
// parse instead of the damaged file.
void writeFileBytes(const QString& path, const QByteArray& bytes) {
  const QDateTime written = QFileInfo(path).lastModified();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
  ASSERT_TRUE(file.flush());
  if (written.isValid()) {
    ASSERT_TRUE(file.setFileTime(written.addSecs(2), QFileDevice::FileModificationTime));
  }
}

TEST(StudioCacheService, AWorkspaceThatDoesNotReadIsKeptOnceAndTheHeldOneStays) {
  Stores stores;
  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  const std::string held = workspaceWith("lattice_ogee");
  ASSERT_TRUE(testing::wait(studio.saveWorkspace(held)).ok());
  std::vector<QByteArray> files;
  for (const char* broken : {"{\"version\":2,\"drafts\":", "[1,2]"}) {
    stores.put(broken);
    files.push_back(fileBytes(stores.path()));
    const auto restored = testing::wait(studio.restoreWorkspace());
    ASSERT_TRUE(restored) << broken;
    EXPECT_EQ(*restored, held) << broken;
    EXPECT_EQ(studio.persistenceError().rfind("Could not restore drafts: ", 0), 0u) << broken;
  }
  // Each unreadable file is kept as it was, beside the store.
  EXPECT_EQ(fileBytes(stores.path() + ".unreadable"), files[0]);
  EXPECT_EQ(fileBytes(stores.path() + ".unreadable-2"), files[1]);
}

// One damaged byte or line in the workspace's settings file, as a crash
// mid-write or a hand edit leaves it: the file is kept aside byte for byte
// before anything can replace it, the user is told once, and the next save
// lands and says so.
TEST(StudioCacheService, ADamagedWorkspaceFileIsKeptAsItWasAndToldOnce) {
  const QByteArray key = kStudioWorkspaceKey.toUtf8();
  struct Case {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
  } cases[] = {
      {"garbage line", [](QByteArray b) { return b + QByteArray("\n\x01 not a key \xff\n"); }},
      {"NUL bytes", [](QByteArray b) { return b.insert(b.indexOf('\n') + 1, QByteArray("\0\0\0\n", 4)); }},
      {"= becomes #",
       [key](QByteArray b) {
         b[b.indexOf('=', b.indexOf(key))] = '#';
         return b;
       }},
      {"opening quote removed",
       [key](QByteArray b) {
         const qsizetype quote = b.indexOf('=', b.indexOf(key)) + 1;
         EXPECT_EQ(b[quote], '"');
         return b.remove(quote, 1);
       }},
      {"truncated", [](QByteArray b) { return b.left(b.size() * 2 / 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stores stores;
    const std::string drafts = workspaceWith("lattice_ogee");
    {
      StudioController writer(stores.prefs(), nullptr, stores.workspace());
      ASSERT_TRUE(testing::wait(writer.saveWorkspace(drafts)).ok());
    }
    const QByteArray original = fileBytes(stores.path());
    ASSERT_TRUE(original.contains(key));
    const QByteArray damaged = c.damage(original);
    ASSERT_NE(damaged, original);
    writeFileBytes(stores.path(), damaged);

    StudioController studio(stores.prefs(), nullptr, stores.workspace());
    (void)testing::wait(studio.restoreWorkspace());
    const QString copy = stores.path() + ".unreadable";
    const std::string told = studio.persistenceError();
    EXPECT_EQ(told.rfind("Could not restore drafts: ", 0), 0u) << told;
    EXPECT_NE(told.find(copy.toStdString()), std::string::npos) << told;
    // Nothing lost: the copy is the file as the damage left it.
    EXPECT_EQ(fileBytes(copy), damaged);

    // Until the user is told no save writes over the file.
    EXPECT_TRUE(testing::wait(studio.saveWorkspace(workspaceWith("lattice_star"))).ok());
    EXPECT_EQ(fileBytes(stores.path()), damaged);
    // Another look at the same file makes no second copy. (Within one
    // process Qt tells only the first reader of a file that some lines did
    // not read, so what it says is not checked here.)
    {
      StudioController again(stores.prefs(), nullptr, stores.workspace());
      (void)testing::wait(again.restoreWorkspace());
    }
    EXPECT_FALSE(QFile::exists(stores.path() + ".unreadable-2"));
    const std::optional<std::string> notice = studio.takeStorageNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->find(copy.toStdString()), std::string::npos) << *notice;
    // Told once: a second look at the same file tells nothing new.
    (void)testing::wait(studio.restoreWorkspace());
    EXPECT_EQ(studio.takeStorageNotice(), std::nullopt);

    // The next save lands and reports so; the copy stays as it was.
    const std::string next = workspaceWith("lattice_star");
    EXPECT_TRUE(testing::wait(studio.saveWorkspace(next)).ok());
    EXPECT_EQ(stores.stored(), next);
    EXPECT_EQ(fileBytes(copy), damaged);
    StudioController after(stores.prefs(), nullptr, stores.workspace());
    const auto restored = testing::wait(after.restoreWorkspace());
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, next);
    EXPECT_EQ(after.persistenceError(), "");
  }
}

// Every state a user made, in the file that holds it, under each damage a
// crash or a hand edit leaves: whatever does not read is kept aside, the
// user is told once and where, and nothing writes over the damaged file
// before that; once told, what was held goes out.
TEST(StudioCacheService, ADamagedStoreLosesNoStateAndIsToldOnceBeforeAnyWrite) {
  enum class State { drafts, workspace, text, sketch };
  struct Damage {
    const char* name;
    // `key` is where the state's line starts, `at` where its text starts.
    std::function<QByteArray(QByteArray, qsizetype key, qsizetype at)> apply;
  };
  const Damage damages[] = {
      {"= becomes #",
       [](QByteArray b, qsizetype key, qsizetype) {
         b[b.indexOf('=', key)] = '#';
         return b;
       }},
      {": becomes ;",
       [](QByteArray b, qsizetype, qsizetype at) {
         b[b.indexOf(':', at)] = ';';
         return b;
       }},
      {"brace changed",
       [](QByteArray b, qsizetype, qsizetype at) {
         b[b.indexOf('{', at)] = '(';
         return b;
       }},
      {"quote removed",
       [](QByteArray b, qsizetype key, qsizetype) {
         const qsizetype quote = b.indexOf('=', key) + 1;
         EXPECT_EQ(b[quote], '"');
         return b.remove(quote, 1);
       }},
      {"half truncated",
       [](QByteArray b, qsizetype key, qsizetype) {
         const qsizetype end = b.indexOf('\n', key);
         return b.left(key + ((end < 0 ? b.size() : end) - key) / 2);
       }},
  };
  const struct {
    State state;
    const char* name;
  } states[] = {
      {State::drafts, "drafts"}, {State::workspace, "workspace"}, {State::text, "text"}, {State::sketch, "sketch"}};

  const std::string drafts = workspaceWith("lattice_ogee"), later = workspaceWith("lattice_star");
  TextStudioState text;
  text.text = "MYSIGN 42";
  TextStudioState laterText;
  laterText.text = "LATER";
  SketchStudioState sketch;
  sketch.strokes = {{{1, 2}, {30, 40}, {55, 12}}};
  sketch.width = 77;
  SketchStudioState laterSketch;
  laterSketch.width = 99;

  for (const auto& st : states) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(st.name) + ", " + damage.name);
      Stores stores;
      {
        StudioController writer(stores.prefs(), nullptr, stores.workspace());
        ASSERT_TRUE(testing::wait(writer.saveWorkspace(drafts)).ok());
        writer.updateTextStudioState(text);
        writer.updateSketchStudioState(sketch);
      }
      const bool inWorkspace = st.state == State::drafts || st.state == State::workspace;
      const QString file = inWorkspace ? stores.path() : stores.dir.filePath("prefs.ini");
      const QByteArray key = (st.state == State::text     ? kStudioTextKey
                              : st.state == State::sketch ? kStudioSketchKey
                                                          : kStudioWorkspaceKey)
                                 .toUtf8();
      const QByteArray original = fileBytes(file);
      const qsizetype keyAt = original.indexOf(key);
      ASSERT_GE(keyAt, 0);
      const qsizetype at = st.state == State::drafts ? original.indexOf("drafts", keyAt) : keyAt;
      ASSERT_GE(at, 0);
      const QByteArray damaged = damage.apply(original, keyAt, at);
      ASSERT_NE(damaged, original);
      writeFileBytes(file, damaged);

      // The program starts, the user edits both sheets and opens the studio.
      StudioController studio(stores.prefs(), nullptr, stores.workspace());
      studio.restoreStudioCache();
      EXPECT_TRUE(testing::wait(studio.saveWorkspace(later)).ok());
      studio.updateTextStudioState(laterText);
      studio.updateSketchStudioState(laterSketch);
      (void)testing::wait(studio.restoreWorkspace());
      EXPECT_EQ(fileBytes(file), damaged) << "written over before the user was told";

      std::optional<std::string> told = studio.takeStorageNotice();
      ASSERT_TRUE(told.has_value()) << "the state did not read and the user was not told";
      const QString copy = file + ".unreadable";
      EXPECT_NE(told->find(copy.toStdString()), std::string::npos) << *told;
      EXPECT_EQ(fileBytes(copy), damaged);
      // Told once: the same damage read again is not news.
      (void)testing::wait(studio.restoreWorkspace());
      EXPECT_EQ(studio.takeStorageNotice(), std::nullopt);
      EXPECT_FALSE(QFile::exists(file + ".unreadable-2"));

      // Told, the held states go out.
      ASSERT_TRUE(QTest::qWaitFor([&] { return stores.stored() == later; }, 3000));
      QSettings prefs(stores.dir.filePath("prefs.ini"), QSettings::IniFormat);
      EXPECT_NE(prefs.value(kStudioTextKey).toString().indexOf("LATER"), -1);
      StudioController after(stores.prefs(), nullptr, stores.workspace());
      after.restoreStudioCache();
      EXPECT_EQ(after.textState().text, "LATER");
      EXPECT_EQ(after.sketchState(), laterSketch);
      EXPECT_EQ(after.workspace(), later);
      EXPECT_EQ(after.takeStorageNotice(), std::nullopt);
      EXPECT_EQ(fileBytes(copy), damaged);
    }
  }
}

}  // namespace
}  // namespace carvolane::app
