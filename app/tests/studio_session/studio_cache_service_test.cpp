/*
 * Drives the controller's saving and restoring of the drafts workspace over real settings files,
 * with store access that can be held back or made to fail. A test starts a save or restore, turns
 * the switches while the coroutine is pending, then waits for it and compares the text the
 * controller holds with the text in the file. The switches are shared with the store factory,
 * which also runs on a writer thread, so they are atomics and a semaphore. The order of the steps
 * decides which side of a race is tested.
 */
#include "models/studio_cache_service.hpp"
#include "studio/studio_controller.hpp"
#include "studio/studio_workspace.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <atomic>

#include "../support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

// The draft's content is the same for every id, so two texts differ just in the id. That is enough
// to tell which save reached the file.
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
  // Starts without permits, so an open at the gate blocks until a test releases one. The shared
  // pointers let the factory's copies act on the same objects as the test.
  std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
  std::shared_ptr<std::atomic<bool>> gated = std::make_shared<std::atomic<bool>>(false);
  // The number of the first open that gets the unwritable path. The default, 1 << 30, is far above
  // the number of opens in these tests.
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
    // The members are captured by name because a plain [=] would capture `this` and tie the
    // factory to the life of Stores.
    return [=, gate = gate, gated = gated, failFrom = failFrom, opened = opened] {
      // Only the writer thread waits; the user-interface thread's reads pass.
      if (gated->load() && QThread::currentThread() != QCoreApplication::instance()->thread()) gate->acquire();
      // Reads and writes both count, and an open held at the gate gets its number after it is let
      // through. With failFrom at 2, open 1 gets the good path and open 2 the bad one.
      const int n = ++*opened;
      return std::make_unique<QSettings>(n >= failFrom->load() ? bad : good, QSettings::IniFormat);
    };
  }
  // Opens the file directly, past the factory, so a check neither waits at the gate nor changes
  // the count.
  std::string stored() const {
    return QSettings(path(), QSettings::IniFormat).value(kStudioWorkspaceKey).toString().toStdString();
  }
  void put(const std::string& text) const {
    // The temporary QSettings writes its changes out when it is destroyed at the end of the
    // statement.
    QSettings(path(), QSettings::IniFormat).setValue(kStudioWorkspaceKey, QString::fromStdString(text));
  }
};

TEST(StudioCacheService, QuickSavesLandInOrderAndALaterFailureSparesTheFirst) {
  Stores stores;
  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  *stores.failFrom = 2;
  // The first save has to be the first to open the workspace store. An earlier open would use up
  // the one that succeeds.
  const std::string first = workspaceWith("lattice_ogee"), second = workspaceWith("lattice_star");
  QCoro::Task<Status> a = studio.saveWorkspace(first);
  // Asked for before the first save has been waited on, so the two are in flight together.
  QCoro::Task<Status> b = studio.saveWorkspace(second);
  EXPECT_TRUE(studio.workspaceSavePending());
  EXPECT_EQ(*studio.workspace(), second);  // held at once
  EXPECT_TRUE(testing::wait(std::move(a)).ok());
  EXPECT_EQ(testing::wait(std::move(b)).error(), "Could not save studio drafts.");
  EXPECT_EQ(stores.stored(), first);
  // The held workspace is the newer one and the store lacks it.
  EXPECT_TRUE(studio.workspaceUnsaved());
  // The file still holds the first text, and a restore must not bring it back over the newer one
  // that failed to save.
  studio.restoreStudioCache();
  EXPECT_EQ(*studio.workspace(), second);

  *stores.failFrom = 1 << 30;
  std::vector<QCoro::Task<Status>> many;
  // The tasks are kept and waited on later, so the saves queue up. The last one asked for,
  // lattice_19, must also be the last one written.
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
  // The gate is opened for later calls first, then one permit frees a writer already waiting. A
  // writer that has not got there yet sees the flag down and passes without the permit.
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
  // The restore was asked for first and may read the older text, but its result must be the text
  // saved in the meantime.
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
    // Nobody waits for this task. It is destroyed before the controller, and the file is read
    // right after the block, so the write must be done by the time the controller is gone.
    QCoro::Task<Status> saving = studio.saveWorkspace(text);
  }
  EXPECT_EQ(stores.stored(), text);
  // A new controller holds nothing from the first one, so the text it restores comes from the
  // file.
  StudioController again(stores.prefs(), nullptr, stores.workspace());
  const auto restored = testing::wait(again.restoreWorkspace());
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, text);
}

TEST(StudioCacheService, AWorkspaceThatDoesNotReadIsKeptOnceAndTheHeldOneStays) {
  Stores stores;
  StudioController studio(stores.prefs(), nullptr, stores.workspace());
  const std::string held = workspaceWith("lattice_ogee");
  ASSERT_TRUE(testing::wait(studio.saveWorkspace(held)).ok());
  // The first text is cut off and is not JSON; the second is valid JSON but an array where an
  // object belongs.
  for (const char* broken : {"{\"version\":2,\"drafts\":", "[1,2]"}) {
    stores.put(broken);
    const auto restored = testing::wait(studio.restoreWorkspace());
    ASSERT_TRUE(restored) << broken;
    EXPECT_EQ(*restored, held) << broken;
    // rfind with position 0 matches at the start or not at all, so the detail after the prefix is
    // left open.
    EXPECT_EQ(studio.persistenceError().rfind("Could not restore drafts: ", 0), 0u) << broken;
  }
  // Only the first unreadable text is kept.
  EXPECT_EQ(QSettings(stores.path(), QSettings::IniFormat).value(kStudioUnreadableWorkspaceKey).toString(),
            QStringLiteral("{\"version\":2,\"drafts\":"));
}

}  // namespace
}  // namespace carvolane::app
