// Values the cards write at once although a project holding them could not be
// read back: saving must refuse them with the project format's sentence and
// leave the file of the last good save as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "controllers/projects/project_controller.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "sidebar_fixture.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "widgets/sidebar/material_setup_card.hpp"
#include "widgets/sidebar/vector_selection_card.hpp"

namespace carvolane::app::sidebar {
namespace {

// Answers the project dialogs without opening a window. The name it gives is what lets a first
// save go on to choosing a path, and an unsaved-changes question is answered with cancel.
class NamingDialogs final : public ProjectDialogs {
 public:
  QCoro::Task<UnsavedChangesAction> showUnsavedChangesDialog(QWidget*, std::string) override {
    co_return UnsavedChangesAction::cancel;
  }
  QCoro::Task<std::optional<std::string>> showProjectNameDialog(QWidget*, std::string,
                                                                std::optional<std::string>) override {
    co_return std::optional<std::string>("Sign");
  }
};

// Gives the same save path on each request, so the test knows beforehand which file to read. An
// open request gets an empty optional, meaning that no file was chosen.
class FixedChooser final : public ProjectFileChooser {
 public:
  explicit FixedChooser(std::string path) : path_(std::move(path)) {}
  QCoro::Task<std::optional<std::string>> chooseOpenPath(QWidget*, std::vector<std::string>) override {
    co_return std::optional<std::string>();
  }
  QCoro::Task<std::optional<std::string>> chooseSavePath(QWidget*, std::string, std::string) override {
    co_return std::optional<std::string>(path_);
  }

 private:
  std::string path_;
};

// Keeps a copy of each notice in order of arrival. The test compares the length of this list
// before and after a save to tell a new notice from an older one.
class RecordingNotices final : public ProjectNotices {
 public:
  void showNotice(QWidget*, const ProjectNotice& notice) override { shown.push_back(notice); }
  std::vector<ProjectNotice> shown;
};

// Reads in binary mode so that two results can be compared byte for byte. A file that cannot be
// opened gives an empty string, which is why the test first asserts that its reference text is not
// empty.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files are written on worker threads: wait in real time, bounded.
bool settleUntil(const std::function<bool()>& done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    // The condition is tested before the clock, so a state already reached returns true without
    // waiting. After 20000 ms the result is false and the caller's assertion ends the test instead
    // of letting it hang.
    if (guard.elapsed() > 20000) return false;
    test::settle(5);
    QThread::msleep(1);
  }
  return true;
}

// The cards carry no meta-object of their own, so they are told apart by type.
template <class T>
T* findIn(QWidget* root) {
  // Searches all descendants of the root, but not the root itself, and returns the first one of
  // the wanted type. A miss is recorded as a test failure as well as returned as null.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<T*>(w)) return found;
  }
  ADD_FAILURE() << "no such card";
  return nullptr;
}

// One refused value. The field is looked up through a function because the panel is built afresh
// for each row, and the written check proves that the bad value reached the document before the
// save is judged.
struct Edit {
  const char* name;
  std::function<SidebarField*(QWidget* panel)> field;
  const char* text;
  std::function<bool(const DocumentController&)> written;
  const char* sentence;
};

TEST(EditThenSave, UnreadableValuesAreRefusedAndTheSavedFileStays) {
  const Edit edits[] = {
      // The stock sizes are refused in their fields and never reach the
      // document (the material card's tests).
      {"pass depth", [](QWidget* p) { return findIn<CutSettingsCard>(p)->passDepthField(); }, "0",
       [](const DocumentController& d) { return d.settings().maxDepthPerPass == 0; }, "Pass depth must be positive."},
      {"cut depth", [](QWidget* p) { return findIn<CutSettingsCard>(p)->cutDepthField(); }, "-1",
       [](const DocumentController& d) { return d.settings().engraveDepth < 0; },
       "Operation cut depth must be non-negative."},
      {"closure tolerance", [](QWidget* p) { return findIn<VectorSelectionCard>(p)->toleranceField(); }, "0",
       [](const DocumentController& d) { return d.closureThreshold() <= 0; },
       "Parsing closure threshold must be positive."},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("sign.carvolane")).toStdString();
    test::CoordinatorFixture f;
    test::loadDesign(f.coordinator->document(), test::designOf({test::square(10, 10, 30)}));
    auto notices = std::make_shared<RecordingNotices>();
    ProjectController projects(
        std::make_shared<ProjectSessionAdapter>(f.coordinator),
        ProjectController::Services{std::make_shared<NamingDialogs>(), std::make_shared<FixedChooser>(path), notices});
    // A store of its own, so the run never touches the user's preferences.
    StudioController studio([store = dir.filePath(QStringLiteral("studio.ini"))] {
      return std::make_unique<QSettings>(store, QSettings::IniFormat);
    });
    // The panel works on the coordinator, the studio and the project controller, so all three are
    // declared before it: locals are destroyed in reverse order and the panel goes first.
    std::unique_ptr<QWidget> panel(
        createCutSettingsSidebar(*f.coordinator, studio, &projects, DashboardSlotCommands{}, nullptr));
    panel->resize(350, 900);
    panel->show();
    test::settle();
    auto* sidebar = dynamic_cast<Sidebar*>(panel.get());
    ASSERT_TRUE(sidebar);
    auto save = [&] {
      std::unique_ptr<QMenu> menu(sidebar->buildProjectMenu());
      for (QAction* action : menu->actions()) {
        // The action is found by its data and not by its label, since the label changes once the
        // project has unsaved changes.
        if (action->data().toString() == QStringLiteral("save")) action->trigger();
      }
    };

    save();
    // The first save sets the reference. The file may exist while the save is still running, so
    // both conditions are needed before its content is read.
    ASSERT_TRUE(settleUntil([&] { return !projects.isSaving() && std::filesystem::exists(path); }));
    ASSERT_TRUE(settleUntil([&] { return !notices->shown.empty(); }));
    ASSERT_FALSE(notices->shown.back().failure) << notices->shown.back().message;
    const std::string good = fileText(path);
    ASSERT_FALSE(good.empty());

    SidebarField* field = edit.field(panel.get());
    ASSERT_TRUE(field);
    field->typeText(QString::fromLatin1(edit.text));
    test::settle();
    // Without this assertion a card that rejected the text itself would leave a valid document,
    // and the refusal expected from the save below would be tested against nothing.
    ASSERT_TRUE(edit.written(f.coordinator->document())) << "the card writes the value as typed";
    EXPECT_TRUE(projects.isDirty());

    // The list already holds the notice of the first save, so waiting for a non-empty list would
    // end at once. Growth past this count marks the second answer.
    const std::size_t before = notices->shown.size();
    save();
    ASSERT_TRUE(settleUntil([&] { return notices->shown.size() > before && !projects.isSaving(); }));
    // For the pass depth row the whole text is "Failed to save project: Pass depth must be
    // positive."
    EXPECT_EQ(notices->shown.back().message, std::string("Failed to save project: ") + edit.sentence);
    EXPECT_TRUE(notices->shown.back().failure);
    EXPECT_EQ(fileText(path), good) << "the last good file is untouched";
    EXPECT_TRUE(projects.isDirty());
    std::error_code ec;
    // The studio store has its path in this directory too, so the loop also fails if the run wrote
    // preferences there.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString(), ec)) {
      EXPECT_EQ(entry.path().filename(), "sign.carvolane") << "no temporary file is left behind";
    }
    projects.dispose();
  }
}

}  // namespace
}  // namespace carvolane::app::sidebar
