// File dialogs open in the folder last used for the same purpose, kept
// across runs, and never in whatever folder the process happened to start in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "services/last_used_folder.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/gcode_viewer/console_services.hpp"

namespace carvolane::app {
namespace {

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
  ASSERT_TRUE(QDir(folders.path()).mkpath("designs"));
  ASSERT_TRUE(QDir(folders.path()).mkpath("programs"));
  rememberUsedFolder("import", folders.filePath("designs/sign.svg"));
  rememberUsedFolder("export", folders.filePath("programs/sign.nc"));
  rememberUsedFolder("export", QString());  // a cancelled dialog changes nothing
  EXPECT_EQ(lastUsedFolder("import"), folders.filePath("designs"));
  EXPECT_EQ(lastUsedFolder("export"), folders.filePath("programs"));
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
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        shownFolder = dialog->directory().absolutePath();
        static_cast<QDialog*>(dialog)->accept();
      }
    }
  });
  QtConsoleServices services;
  const std::optional<QString> chosen = testing::wait(services.chooseSaveLocation(&over, QStringLiteral("sign.nc")));
  EXPECT_EQ(shownFolder, folders.filePath("jobs"));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->toStdString(), folders.filePath("jobs/sign.nc").toStdString()) << "the suggested name, there";
  EXPECT_EQ(lastUsedFolder("export"), folders.filePath("jobs"));
}

}  // namespace
}  // namespace carvolane::app
