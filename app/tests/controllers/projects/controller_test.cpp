// The project commands over a real dashboard, with the dialogs, the file
// chooser and the notices answered and recorded by the test.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/projects/project_controller.hpp"
#include "domain/projects/geometry_fingerprint.hpp"
#include "fake_machine_clock.hpp"
#include "ground/utils/completion.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;
using testing::spin;

// Answers each dialog from fields set beforehand and records what was asked. No method waits for
// anything, so the answer is there as soon as the controller awaits it.
class ScriptedDialogs final : public ProjectDialogs {
 public:
  QCoro::Task<UnsavedChangesAction> showUnsavedChangesDialog(QWidget*, std::string projectName) override {
    unsavedAsked.push_back(projectName);
    co_return unsavedAnswer;
  }
  QCoro::Task<std::optional<std::string>> showProjectNameDialog(QWidget*, std::string initialName,
                                                                std::optional<std::string> suggestedName) override {
    // The marker tells a missing suggestion from an empty one, since both are possible.
    nameAsked.push_back(initialName + "|" + suggestedName.value_or("<none>"));
    // The hook is taken out before it is called, so it runs for one dialog and a later one does
    // not repeat it.
    if (duringName) std::exchange(duringName, {})();
    co_return std::optional<std::string>(nameAnswer);
  }
  // Unscripted, the dialogs behave like a user who backs out: cancel here, and no name below.
  UnsavedChangesAction unsavedAnswer = UnsavedChangesAction::cancel;
  std::optional<std::string> nameAnswer;
  std::function<void()> duringName;
  std::vector<std::string> unsavedAsked;
  std::vector<std::string> nameAsked;
};

// Stands in for the file dialogs. An unset path means the user cancelled; with holdSave on, the
// save dialog stays open until the test completes saveGate.
class ScriptedChooser final : public ProjectFileChooser {
 public:
  QCoro::Task<std::optional<std::string>> chooseOpenPath(QWidget*, std::vector<std::string>) override {
    co_return std::optional<std::string>(openPath);
  }
  QCoro::Task<std::optional<std::string>> chooseSavePath(QWidget*, std::string suggestedName, std::string) override {
    // Recorded before any waiting, so a test can see that the dialog was opened while it is still
    // held.
    suggested.push_back(suggestedName);
    if (holdSave) {
      // The local pointer keeps the completion alive for the whole wait, even if saveGate is set
      // anew meanwhile.
      auto gate = std::make_shared<machine::Completion>();
      saveGate = gate;
      co_await machine::waitUntilDone(*gate);
    }
    // Read after the wait, so a test can still choose the path while the dialog is open.
    co_return std::optional<std::string>(savePath);
  }
  std::optional<std::string> openPath;
  std::optional<std::string> savePath;
  bool holdSave = false;
  std::shared_ptr<machine::Completion> saveGate;
  std::vector<std::string> suggested;
};

class RecordingNotices final : public ProjectNotices {
 public:
  void showNotice(QWidget*, const ProjectNotice& notice) override { shown.push_back(notice); }
  std::vector<ProjectNotice> shown;
};

// Sets up a ProjectController on a real DashboardCoordinator with a fake engine and clock below
// it. The scripted services are shared with the controller, so a test can change the answers
// between commands and read the records afterwards. Members are built in the order declared, so
// the controller comes after everything it is given.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)),
        dialogs(std::make_shared<ScriptedDialogs>()),
        chooser(std::make_shared<ScriptedChooser>()),
        notices(std::make_shared<RecordingNotices>()),
        controller(std::make_shared<ProjectSessionAdapter>(coordinator),
                   ProjectController::Services{dialogs, chooser, notices}) {
    QObject::connect(&controller, &ProjectController::changed, [this] { ++changes; });
  }
  // Disposed in the body, while the controller, the backend and the clock still exist; the members
  // go afterwards.
  ~ControllerTest() override { coordinator->dispose(); }

  // Alternates between running the event loop and moving the clock, because work resumed in one
  // round may start a timer that the next must fire. Thirty rounds of 200 ms make 6 s of fake
  // time, and the last spin() handles what the final step set off.
  void settle() {
    for (int i = 0; i < 30; ++i) {
      spin(3);
      clock->advance(200);
    }
    spin();
  }
  // Files are written on worker threads: wait in real time, bounded.
  bool settleUntil(const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
      // Giving up returns false instead of hanging, so callers assert on the result.
      if (guard.elapsed() > 20000) return false;
      // Each poll moves the fake clock another 6 s, so after this call a test cannot count on an
      // exact fake time.
      settle();
      QThread::msleep(1);
    }
    return true;
  }
  // Runs a command to its end. An empty result means it did not finish in time, which is not the
  // same as false, a command that was cancelled or failed; tests therefore compare with true or
  // false outright.
  std::optional<bool> run(QCoro::Task<bool> task) {
    std::optional<bool> done;
    task.then([&](bool ok) { done = ok; });
    settleUntil([&] { return done.has_value(); });
    return done;
  }
  std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  // Empty when nothing was shown. A test that expects silence checks the list itself.
  std::string lastNotice() const { return notices->shown.empty() ? "" : notices->shown.back().message; }

  QTemporaryDir dir;
  QWidget view;
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::shared_ptr<ScriptedChooser> chooser;
  std::shared_ptr<RecordingNotices> notices;
  ProjectController controller;
  int changes = 0;
};

TEST_F(ControllerTest, TheWindowGivesTheDialogsAndTheFileChooser) {
  const auto adapter = std::make_shared<ProjectSessionAdapter>(coordinator);
  // Notices are supplied in both cases, so each throw is due to the one service that is null.
  EXPECT_THROW((void)ProjectController(adapter, ProjectController::Services{dialogs, nullptr, notices}),
               std::invalid_argument);
  EXPECT_THROW((void)ProjectController(adapter, ProjectController::Services{nullptr, chooser, notices}),
               std::invalid_argument);
}

TEST_F(ControllerTest, RenamingAndDirtiness) {
  EXPECT_FALSE(controller.isDirty());
  EXPECT_EQ(controller.projectName(), "Untitled Project");
  // A name of blanks is empty once trimmed and is ignored: no signal, and the project does not
  // count as named.
  controller.setProjectName("  ");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(controller.isNamed());

  controller.setProjectName("  Sign  ");
  EXPECT_EQ(controller.projectName(), "Sign");
  EXPECT_TRUE(controller.isDirty());
  EXPECT_EQ(changes, 1);
  // The same name as after trimming, so nothing changes and no signal goes out.
  controller.setProjectName("Sign");
  EXPECT_EQ(changes, 1);
  // Back to the last saved name: clean again, though still named.
  controller.setProjectName("Untitled Project");
  EXPECT_FALSE(controller.isDirty());
  EXPECT_TRUE(controller.isNamed());

  // Every document change redraws, and a stored change makes it dirty.
  coordinator->setRenderMaterialType(MaterialType::brass);
  EXPECT_TRUE(controller.isDirty());
  // Three signals in all: the rename to Sign, the rename back and the change of material.
  EXPECT_EQ(changes, 3);
}

// The sample shown at first start is nobody's work: opening, starting anew
// or quitting over it asks nothing, and no regeneration is asked for, until
// the user changes something.
TEST_F(ControllerTest, TheUntouchedSampleIsCleanUntilTheUserChangesSomething) {
  // What a view showing the unsaved-changes mark last heard: the sample's
  // arrival changes the document before it is known as the sample.
  bool shownDirty = controller.isDirty();
  // Reads the state when the signal arrives, as a view would. A state that turned clean without a
  // signal would leave this copy dirty.
  QObject::connect(&controller, &ProjectController::changed, [&] { shownDirty = controller.isDirty(); });
  std::optional<bool> started;
  coordinator->initialize().then([&] { started = true; });
  ASSERT_TRUE(settleUntil([&] { return started.has_value(); }));
  ASSERT_TRUE(coordinator->document().rawGeometry()) << "the sample arrived";
  EXPECT_TRUE(coordinator->showsUntouchedSample());
  EXPECT_FALSE(controller.isDirty());
  EXPECT_FALSE(shownDirty) << "the mark is left on after the sample arrived";
  EXPECT_FALSE(coordinator->generation().hasPendingChanges());

  // newProject() goes ahead although unsavedAnswer is still cancel, which shows that the question
  // was not put.
  ASSERT_EQ(run(controller.newProject(&view)), true);
  EXPECT_TRUE(dialogs->unsavedAsked.empty()) << "nothing to save over the sample";
  EXPECT_FALSE(coordinator->showsUntouchedSample()) << "the new project is not the sample";

  // A second start: the first change of a setting makes it dirty and pending.
  std::shared_ptr<DashboardCoordinator> again = DashboardCoordinator::create(backend, clock);
  // The first coordinator no longer shows the sample, so this part needs a pair of its own; the
  // scripted services are shared.
  ProjectController fresh(std::make_shared<ProjectSessionAdapter>(again),
                          ProjectController::Services{dialogs, chooser, notices});
  std::optional<bool> second;
  again->initialize().then([&] { second = true; });
  ASSERT_TRUE(settleUntil([&] { return second.has_value(); }));
  ASSERT_FALSE(fresh.isDirty());
  // A changed copy goes in through the coordinator, the way a user's edit would, and one differing
  // field is enough to end the sample's clean state.
  GeneratorSettings s = again->document().settings();
  s.engraveDepth += 0.5;
  again->updateSettings(s);
  EXPECT_TRUE(fresh.isDirty());
  EXPECT_TRUE(again->generation().hasPendingChanges());
  EXPECT_FALSE(again->showsUntouchedSample());
  // The fixture's destructor disposes just its own coordinator, so this one is disposed here,
  // while its controller still exists.
  again->dispose();
}

TEST_F(ControllerTest, FirstSaveAsksANameThenOffersTheSafeFileName) {
  // The colon cannot stay in the file name offered, so it becomes an underscore there; the name
  // typed is otherwise kept.
  dialogs->nameAnswer = "My:Shop sign";
  chooser->savePath = path("saved/My_Shop sign.carvolane");
  const std::string idBefore = controller.projectId();
  ASSERT_EQ(run(controller.saveProject(&view)), true);
  // Both the initial and the suggested name come from the design's file name, sample_pattern.svg,
  // without its extension.
  EXPECT_EQ(dialogs->nameAsked, std::vector<std::string>{"sample_pattern|sample_pattern"});
  EXPECT_EQ(chooser->suggested, std::vector<std::string>{"My_Shop sign.carvolane"});
  EXPECT_EQ(lastNotice(), "Project saved: My_Shop sign.carvolane");
  EXPECT_FALSE(notices->shown.back().failure);
  EXPECT_EQ(notices->shown.back().width, 400);
  EXPECT_FALSE(controller.isDirty());
  // The first save gives the project a new id. The plain save further down keeps that id, since it
  // writes to the same target.
  EXPECT_NE(controller.projectId(), idBefore);
  ASSERT_TRUE(controller.currentTarget());
  EXPECT_EQ(controller.currentTarget()->path, chooser->savePath);

  // A later plain save rewrites the same file without a dialog.
  coordinator->setRenderMaterialType(MaterialType::steel);
  const std::string id = controller.projectId();
  // With the folder gone, the file found afterwards must come from the second save, which also has
  // to make the folder again.
  std::filesystem::remove_all(path("saved"));
  ASSERT_EQ(run(controller.saveProject(&view)), true);
  EXPECT_EQ(chooser->suggested.size(), 1u);
  EXPECT_EQ(controller.projectId(), id);
  EXPECT_TRUE(std::filesystem::exists(*chooser->savePath));
}

TEST_F(ControllerTest, CancelledNameOrDialogKeepsTheState) {
  // With no name given the save ends before the file dialog, and without a notice.
  ASSERT_EQ(run(controller.saveProject(&view)), false);
  EXPECT_TRUE(chooser->suggested.empty());
  EXPECT_TRUE(notices->shown.empty());

  dialogs->nameAnswer = "Sign";
  // Now a name is given but no path. Backing out at this later step is reported, and the name
  // stays although nothing was written.
  ASSERT_EQ(run(controller.saveProjectAs(&view)), false);
  EXPECT_EQ(lastNotice(), "Save cancelled.");
  EXPECT_TRUE(notices->shown.back().failure);
  EXPECT_FALSE(controller.currentTarget());
  EXPECT_TRUE(controller.isDirty());  // renamed, never saved
}

TEST_F(ControllerTest, BackToBackSavesRunInTurn) {
  dialogs->nameAnswer = "Sign";
  chooser->savePath = path("sign.carvolane");
  chooser->holdSave = true;
  std::optional<bool> first;
  std::optional<bool> second;
  controller.saveProjectAs(&view).then([&](bool ok) { first = ok; });
  // The project's text is made on a worker before the file is asked for.
  ASSERT_TRUE(settleUntil([&] { return chooser->saveGate != nullptr; }));
  // Started while the first save waits in its file dialog. It has to queue: on its own it would
  // find no target yet and open a second dialog.
  controller.saveProject(&view).then([&](bool ok) { second = ok; });
  settle();
  EXPECT_EQ(chooser->suggested.size(), 1u);
  EXPECT_FALSE(second);
  // The hold is lifted before the gate opens, so that nothing after it could be held again.
  chooser->holdSave = false;
  chooser->saveGate->complete();
  ASSERT_TRUE(settleUntil([&] { return second.has_value(); }));
  EXPECT_EQ(first, true);
  EXPECT_EQ(second, true);
  // The second found the file the first made and wrote it in place.
  EXPECT_EQ(chooser->suggested.size(), 1u);
  EXPECT_EQ(notices->shown.size(), 2u);
  EXPECT_FALSE(controller.isSaving());
}

TEST_F(ControllerTest, DiscardGoesOnAndCancelStops) {
  coordinator->setRenderMaterialType(MaterialType::brass);
  ASSERT_TRUE(controller.isDirty());
  // The order matters: cancel leaves the brass and the dirty state in place, so discard starts
  // from the same position.
  for (UnsavedChangesAction answer : {UnsavedChangesAction::cancel, UnsavedChangesAction::discard}) {
    dialogs->unsavedAnswer = answer;
    const bool discard = answer == UnsavedChangesAction::discard;
    ASSERT_EQ(run(controller.newProject(&view)), discard);
    // A new project returns to pine, so the material shows whether the command went through.
    EXPECT_EQ(coordinator->document().renderMaterialType(), discard ? MaterialType::pine : MaterialType::brass);
    EXPECT_EQ(controller.isDirty(), !discard);
  }
  EXPECT_EQ(dialogs->unsavedAsked, (std::vector<std::string>{"Untitled Project", "Untitled Project"}));
  EXPECT_EQ(lastNotice(), "New project created.");
  EXPECT_EQ(coordinator->document().svgFilename(), "sample_pattern.svg");

  // Save chosen, but the save is cancelled: the command stops.
  coordinator->setRenderMaterialType(MaterialType::brass);
  dialogs->unsavedAnswer = UnsavedChangesAction::save;
  // nameAnswer was not set, so the save chosen in the dialog ends at the name. Opening must stop
  // there, or the unsaved brass would be lost.
  ASSERT_EQ(run(controller.openProject(&view)), false);
  EXPECT_EQ(coordinator->document().renderMaterialType(), MaterialType::brass);
}

TEST_F(ControllerTest, OpenNamesTheProjectAndReportsFailures) {
  ProjectDocument d = ProjectDocument::createDefault();
  // A blank name in the file is replaced by the file's own name without its extension, here Shop
  // sign. The upper-case .CVPROJ shows that the case of the extension does not matter.
  d.identity.name = "  ";
  d.design.svgFilename = "opened.svg";
  d.design.svgContent = "<svg/>";
  const std::string file = path("Shop sign.CVPROJ");
  ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(file, ProjectCodec::encode(d).value()).ok());
  chooser->openPath = file;
  ASSERT_EQ(run(controller.openProject(&view)), true);
  EXPECT_EQ(controller.projectName(), "Shop sign");
  EXPECT_EQ(lastNotice(), "Project loaded: Shop sign");
  // The id and the creation time come from the file, so opening a project does not give it a new
  // identity.
  EXPECT_EQ(controller.projectId(), d.identity.id);
  EXPECT_EQ(controller.createdAt(), d.identity.createdAt);
  EXPECT_TRUE(controller.isNamed());
  EXPECT_FALSE(controller.isDirty());
  EXPECT_EQ(coordinator->document().svgFilename(), "opened.svg");

  // The text of a bad file and the notice it must lead to, one case for a schema that is too new
  // and one for a missing field.
  struct Failure {
    std::string text;
    std::string shown;
  };
  const Failure failures[] = {
      {R"({"format":"carvolane","schemaVersion":9})",
       "Project schema version 9 is newer than this version of Carvolane (supported version: 2). Please update "
       "Carvolane to open this project."},
      {R"({"format":"carvolane","schemaVersion":2,"identity":{},"design":{},"machining":{},"placement":{},)"
       R"("parsing":{}})",
       "Failed to read project: \"identity.id\" is missing"},
  };
  // Refused by its size before a byte is read, in the chooser's read.
  const std::string huge = path("huge.carvolane");
  {
    std::ofstream out(huge, std::ios::binary);
    // Seeking to the limit and writing one byte makes a file exactly one byte too large, without
    // writing out all its contents.
    out.seekp(static_cast<std::streamoff>(kMaxProjectFileBytes));
    out.put('x');
  }
  chooser->openPath = huge;
  ASSERT_EQ(run(controller.openProject(&view)), false);
  // The whole notice is compared, so its failure flag, width and duration count as well as its
  // text.
  EXPECT_EQ(notices->shown.back(), (ProjectNotice{"Document exceeds maximum allowed size (50 MB).", true, 450, 4000}));
  std::filesystem::remove(huge);

  for (const Failure& f : failures) {
    const std::string bad = path("bad.carvolane");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // project is opened.
    std::ofstream(bad, std::ios::binary) << f.text;
    chooser->openPath = bad;
    ASSERT_EQ(run(controller.openProject(&view)), false);
    EXPECT_EQ(lastNotice(), f.shown);
    EXPECT_TRUE(notices->shown.back().failure);
    EXPECT_EQ(notices->shown.back().width, 450);
    // A failed open leaves the project opened earlier as it was, both its name and the file it
    // saves to.
    EXPECT_EQ(controller.projectName(), "Shop sign");
    EXPECT_EQ(controller.currentTarget()->path, file);
  }

  // A file named only by its extension leaves the empty name.
  d.identity.name = "";
  const std::string bare = path(".carvolane");
  ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(bare, ProjectCodec::encode(d).value()).ok());
  chooser->openPath = bare;
  ASSERT_EQ(run(controller.openProject(&view)), true);
  EXPECT_EQ(controller.projectName(), "");
  EXPECT_EQ(lastNotice(), "Project loaded: ");
}

TEST_F(ControllerTest, SaveOfAnUnmachinableDocumentFailsAndStaysDirty) {
  GeneratorSettings s = coordinator->document().settings();
  s.material.thickness = 0;
  // Set on the document directly, not through the coordinator; the assertion after it makes sure
  // that the zero was stored as given.
  coordinator->document().updateSettings(s);
  ASSERT_EQ(coordinator->document().settings().material.thickness, 0);
  dialogs->nameAnswer = "Sign";
  chooser->savePath = path("never.carvolane");
  ASSERT_EQ(run(controller.saveProject(&view)), false);
  EXPECT_EQ(lastNotice(), "Failed to save project: Material thickness must be positive.");
  EXPECT_TRUE(notices->shown.back().failure);
  // The document is refused before a file is asked for, so the user does not pick a path for a
  // save that cannot work.
  EXPECT_TRUE(chooser->suggested.empty());
  EXPECT_FALSE(std::filesystem::exists(*chooser->savePath));
  EXPECT_TRUE(controller.isDirty());
}

TEST_F(ControllerTest, SnapshotOfADxfNamedDesignAndOfAProgram) {
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("PART.DXF", "<svg/>").then([&](const DesignImportResult& r) { imported = r; });
  settle();
  ASSERT_TRUE(imported && imported->status == DesignImportStatus::success);
  ProjectSessionAdapter adapter(coordinator);
  ProjectDocument snap = adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "Part");
  // The type follows from the extension, in whatever case, even though the content came in as SVG.
  EXPECT_EQ(snap.design.sourceType, "dxf");
  EXPECT_EQ(snap.design.svgFilename, "PART.DXF");
  EXPECT_EQ(snap.selection.pathCount, 1);
  EXPECT_EQ(snap.selection.pointCount, 3);
  EXPECT_TRUE(snap.selection.geometryFingerprint);
  EXPECT_FALSE(snap.importedGcode);
  EXPECT_EQ(snap.identity.schemaVersion, 2);

  const ImportedGcode program{"job.nc", "G0 X1\n", std::nullopt, ProgramPoint{0, 0, 0}, false};
  std::optional<bool> opened;
  coordinator->importGcode(program, coordinator->document().settings()).then([&](bool ok) { opened = ok; });
  settle();
  ASSERT_EQ(opened, true);
  // Once a program is loaded the snapshot carries its text in place of a design: no fingerprint
  // and an empty SVG.
  snap = adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "Job");
  ASSERT_TRUE(snap.importedGcode);
  EXPECT_EQ(snap.importedGcode->content, "G0 X1\n");
  EXPECT_EQ(snap.selection.geometryFingerprint, std::nullopt);
  EXPECT_EQ(snap.design.svgContent, "");
}

// The fingerprint a save prepares on a worker is the one of the design the
// snapshot is taken of, and the design is still whole after it: a design
// installed after it is fingerprinted anew.
TEST_F(ControllerTest, APreparedFingerprintIsTheSnapshotsDesignsOwn) {
  // Installs a closed triangle straight into the document and returns the fingerprint computed
  // from the same geometry, as the expected value. A different size gives a different fingerprint,
  // which the ASSERT_NE below confirms.
  auto install = [&](double size) {
    auto geometry = std::make_shared<SvgGeometry>();
    geometry->paths.push_back(SvgPath{{{0, 0}, {size, 0}, {size, size}}, true});
    LoadedDesign design;
    design.filename = "d.svg";
    design.geometry = geometry;
    EXPECT_TRUE(coordinator->document().commitLoadedGeometry(design).ok());
    return GeometryFingerprint::compute(*geometry);
  };
  ProjectSessionAdapter adapter(coordinator);
  const std::string first = install(10);
  bool prepared = false;
  adapter.prepareSnapshot().then([&] { prepared = true; });
  QElapsedTimer waited;
  waited.start();
  while (!prepared && waited.elapsed() < 5000) spin(1);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "A").selection.geometryFingerprint, first);
  // Preparing must read the design without taking it away: computed again from the document, the
  // fingerprint is still the same.
  EXPECT_EQ(GeometryFingerprint::compute(*coordinator->document().rawGeometry()), first);
  const std::string second = install(20);
  ASSERT_NE(first, second);
  // The prepared value belongs to the triangle of size 10. Using it again for the one of size 20
  // would save a fingerprint that does not match its design.
  EXPECT_EQ(adapter.createProjectSnapshot(ProjectTime{0, true}, "id", "B").selection.geometryFingerprint, second);
}

TEST_F(ControllerTest, SuggestedNames) {
  // "None" is treated like an empty file name: there is no design to name the project after.
  EXPECT_EQ(ProjectController::suggestedProjectName("None"), std::nullopt);
  EXPECT_EQ(ProjectController::suggestedProjectName(""), std::nullopt);
  // Just the last extension goes, so inner dots stay. A dot at the very end has no extension after
  // it and is kept.
  EXPECT_EQ(ProjectController::suggestedProjectName("sign.v2.svg"), "sign.v2");
  EXPECT_EQ(ProjectController::suggestedProjectName("sign."), "sign.");
  // A name that is all extension gives an empty suggestion, not a missing one.
  EXPECT_EQ(ProjectController::suggestedProjectName(".svg"), "");
  EXPECT_EQ(ProjectController::suggestedProjectName("README"), "README");
}

TEST_F(ControllerTest, NothingIsShownForAViewThatHasGone) {
  // Without a view there is nothing to show a dialog on, so the save ends before the name is
  // asked.
  ASSERT_EQ(run(controller.saveProject(nullptr)), false);
  EXPECT_TRUE(dialogs->nameAsked.empty());

  // The view closes while the name is being asked: no save dialog, no notice.
  auto* closing = new QWidget;
  dialogs->nameAnswer = "Sign";
  // The hook deletes the widget in the middle of the dialog, so the test does not delete it again.
  // A name is still answered, which leaves the missing view as the reason the save stops.
  dialogs->duringName = [closing] { delete closing; };
  chooser->savePath = path("never.carvolane");
  ASSERT_EQ(run(controller.saveProject(closing)), false);
  EXPECT_EQ(dialogs->nameAsked.size(), 1u);
  EXPECT_TRUE(chooser->suggested.empty());
  EXPECT_TRUE(notices->shown.empty());
  // Stopping early must also clear the saving state, or the controller would go on reporting a
  // save that has ended.
  EXPECT_FALSE(controller.isSaving());
}

}  // namespace
}  // namespace carvolane::app
