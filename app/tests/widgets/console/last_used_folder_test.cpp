// File dialogs open in the folder last used for the same purpose, kept
// across runs, and never in whatever folder the process happened to start in.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "services/last_used_folder.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/gcode_viewer/console_services.hpp"
#include "widgets/projects/project_file_chooser.hpp"

namespace carvolane::app {
namespace {

// Sends the per-user settings to a temporary folder before a test touches them, so remembered
// folders neither come from nor end up in the settings of whoever runs the tests. Each test gets a
// new pair of folders, one for the settings and one for the files.
class LastUsedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings.isValid());
    ASSERT_TRUE(folders.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  }
  QTemporaryDir settings;
  QTemporaryDir folders;
};

TEST_F(LastUsedFolderTest, KeptPerPurposeAndForgottenWhenGone) {
  EXPECT_EQ(lastUsedFolder("import"), QDir::homePath()) << "before any choice: the home folder";
  // The folders have to exist, because a remembered folder that is missing is passed over in
  // favour of the home folder. The files named below are never created: remembering takes the
  // folder part of a path.
  ASSERT_TRUE(QDir(folders.path()).mkpath("designs"));
  ASSERT_TRUE(QDir(folders.path()).mkpath("programs"));
  rememberUsedFolder("import", folders.filePath("designs/sign.svg"));
  rememberUsedFolder("export", folders.filePath("programs/sign.nc"));
  rememberUsedFolder("export", QString());  // a cancelled dialog changes nothing
  EXPECT_EQ(lastUsedFolder("import"), folders.filePath("designs"));
  EXPECT_EQ(lastUsedFolder("export"), folders.filePath("programs"));
  // Removes the folder behind the service's back. The remembered value is then stale, and the
  // lookup has to notice this when it is asked.
  ASSERT_TRUE(QDir(folders.filePath("designs")).removeRecursively());
  EXPECT_EQ(lastUsedFolder("import"), QDir::homePath()) << "a folder that is gone";
}

TEST_F(LastUsedFolderTest, TheExportDialogOpensWhereTheLastExportWent) {
  ASSERT_TRUE(QDir(folders.path()).mkpath("jobs"));
  rememberUsedFolder("export", folders.filePath("jobs/first.nc"));
  QWidget over;
  over.resize(400, 300);
  over.show();
  QString shownFolder;
  // Has to be set before the wait below, which runs the event loop until the dialog is answered.
  // The timer fires inside that loop, once the dialog has had 50 ms to show.
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        shownFolder = dialog->directory().absolutePath();
        // QFileDialog declares accept() protected, while QDialog has it public. The cast makes the
        // call possible, and since accept() is virtual the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
      }
    }
  });
  QtConsoleServices services;
  const std::optional<QString> chosen = testing::wait(services.chooseSaveLocation(&over, QStringLiteral("sign.nc")));
  EXPECT_EQ(shownFolder, folders.filePath("jobs"));
  ASSERT_TRUE(chosen.has_value());
  // The suggested "sign.nc" is joined to the remembered "jobs" folder. Nobody types a name, so
  // this is what plain acceptance gives.
  EXPECT_EQ(chosen->toStdString(), folders.filePath("jobs/sign.nc").toStdString()) << "the suggested name, there";
  EXPECT_EQ(lastUsedFolder("export"), folders.filePath("jobs"));
}

// The file dialog, answered once it shows: accepted with `file` selected,
// or cancelled when `file` is empty; `shownFolder` is where it opened. A
// dialog that never shows is cancelled after 5 s, so the test fails instead
// of waiting for it.
void answerFileDialog(QString file, QString* shownFolder) {
  // Both objects outlive this function, which returns before the dialog opens. The handler frees
  // them once it has answered.
  auto* poll = new QTimer;
  auto* elapsed = new QElapsedTimer;
  auto seen = std::make_shared<bool>(false);
  elapsed->start();
  poll->setInterval(20);
  // The file name is captured by value, but shownFolder is a bare pointer: the caller's string
  // must live until the dialog has been answered.
  QObject::connect(poll, &QTimer::timeout, [poll, elapsed, seen, file, shownFolder] {
    const bool late = elapsed->elapsed() > 5000;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      // Records the folder on the first sighting alone, because typing a full path on a later tick
      // could move the dialog elsewhere.
      if (!*seen) *shownFolder = dialog->directory().absolutePath();
      *seen = true;
      if (late) *shownFolder = QStringLiteral("(the dialog showed late or never took the file)");
      if (!late && !file.isEmpty()) {
        // Typed into the name field, as a user does: the dialog lists its
        // folder on a thread of its own and selects only a file it has listed.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Returning without stopping the timer means another try 20 ms later.
        if (name == nullptr) return;
        name->setText(file);
        // Waits until the dialog reports the typed file as selected. Just the names are compared,
        // as `file` may be a bare name or a full path, and value(0) gives an empty string when
        // nothing is selected yet.
        if (QFileInfo(dialog->selectedFiles().value(0)).fileName() != QFileInfo(file).fileName()) return;
        static_cast<QDialog*>(dialog)->accept();
      } else {
        dialog->reject();
      }
      poll->stop();
      // The timer is in the middle of emitting its own signal, so it is deleted later. The elapsed
      // timer can go at once, since no further tick will read it.
      poll->deleteLater();
      delete elapsed;
      return;
    }
  });
  poll->start();
}

TEST_F(LastUsedFolderTest, TheProjectDialogsOpenWhereTheLastProjectWentAndAnswerWithTheChoice) {
  ASSERT_TRUE(QDir(folders.path()).mkpath("projects"));
  rememberUsedFolder("project", folders.filePath("projects/old.carvolane"));
  QWidget over;
  over.resize(400, 300);
  over.show();
  QtProjectFileChooser chooser;
  QString shownFolder;
  // The answer is arranged first, because the wait below does not return until the dialog is
  // closed.
  answerFileDialog(QStringLiteral("sign.carvolane"), &shownFolder);
  const std::optional<std::string> saved = testing::wait(chooser.chooseSavePath(&over, "sign.carvolane", "carvolane"));
  EXPECT_EQ(shownFolder, folders.filePath("projects"));
  EXPECT_EQ(saved, std::optional(folders.filePath("projects/sign.carvolane").toStdString()));

  ASSERT_TRUE(QDir(folders.path()).mkpath("elsewhere"));
  QFile existing(folders.filePath("elsewhere/kept.carvolane"));
  // Creates an empty file, as an open dialog accepts a file that exists.
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  // A full path outside the remembered folder, so the choice has to move the remembered folder
  // from "projects" to "elsewhere".
  answerFileDialog(existing.fileName(), &shownFolder);
  const std::optional<std::string> opened = testing::wait(chooser.chooseOpenPath(&over, {"carvolane", "json"}));
  EXPECT_EQ(opened, std::optional(existing.fileName().toStdString()));
  EXPECT_EQ(lastUsedFolder("project"), folders.filePath("elsewhere")) << "the folder of the opened project";

  // An empty name makes the helper reject the dialog.
  answerFileDialog(QString(), &shownFolder);
  EXPECT_EQ(testing::wait(chooser.chooseOpenPath(&over, {"carvolane"})), std::nullopt) << "cancelled";
  EXPECT_EQ(shownFolder, folders.filePath("elsewhere"));
  EXPECT_EQ(lastUsedFolder("project"), folders.filePath("elsewhere")) << "a cancel remembers nothing";
}

}  // namespace
}  // namespace carvolane::app
