/*
 * Runs the built program and a probe as separate processes and judges them from outside: by exit
 * code, output, and the libraries the kernel shows as mapped. The first tests cover a start
 * without a display and the way arguments travel from the shell to the application. The engine
 * tests start the program in a folder holding a decoy library, then poll until the expected
 * mapping or message appears. Temporary folders are declared before the running program, so the
 * process is ended before they are removed.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "entry_arguments.hpp"
#include "process_support.hpp"

namespace carvolane::host {
namespace {

using namespace testing_support;

const QString kProgram = QString::fromUtf8(CARVOLANE_HOST_PATH);
const QString kProbe = QString::fromUtf8(CARVOLANE_PROBE_PATH);
const QString kEngine = QString::fromUtf8(CARVOLANE_ENGINE_PATH);
// Names the library in the decoy and in the installed copy, and is also what the mapping search
// looks for, so it has to match the name the program loads.
const QString kEngineName = QStringLiteral("libcarvolane_engine.so");

struct NoDisplayCase {
  const char* name;
  const char* display;  // "" for none
};

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoInOneLineAndExitsOne) {
  QTemporaryDir home;
  QProcessEnvironment env = isolatedEnvironment(home.path());
  // An empty string leaves DISPLAY unset, as isolatedEnvironment removed it, which is not the same
  // as setting it to nothing.
  if (*GetParam().display != '\0') env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(GetParam().display));
  const Finished run = runToEnd(kProgram, {}, env);
  // Also catches a program that hangs, since runToEnd reports a timeout as a crash.
  EXPECT_FALSE(run.crashed) << run.err.toStdString();
  EXPECT_EQ(run.exitCode, 1);
  const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.last(), QString::fromLatin1(kNoDisplayMessage));
  // Qt itself may first name the display it could not reach; nothing else.
  EXPECT_LE(lines.size(), *GetParam().display != '\0' ? 2 : 1) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, NoDisplay,
                         testing::Values(NoDisplayCase{"none_set", ""}, NoDisplayCase{"stale_display", ":987"}),
                         [](const testing::TestParamInfo<NoDisplayCase>& row) { return std::string(row.param.name); });

TEST(ProgramArguments, ReachTheApplicationUninterpretedAndUntakenByQt) {
  QTemporaryDir home;
  QProcessEnvironment env = isolatedEnvironment(home.path());
  // The arguments ask for "-platform xcb" while no X display is set. If Qt took them the probe
  // could not start, so a normal run already shows that they were left alone.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Through the shell so that bytes that are not UTF-8 reach the program raw.
  const QString script = QStringLiteral(
      "exec \"$0\" print-args \"$(printf 'a\\377\\376')\" -style fusion -reverse -platform xcb \"\" "
      "\"$(printf 'r\\303\\251glage')\"");
  // The word after the script becomes $0, so the shell executes the probe. Because of exec the
  // probe replaces the shell, and the exit code and output are its own.
  const Finished run = runToEnd(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, kProbe}, env);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // Hex keeps empty and non-ASCII arguments readable in line output. An empty argument still
  // prints "arg " and so survives SkipEmptyParts.
  auto hex = [](const char* text) { return QStringLiteral("arg ") + QString::fromLatin1(QByteArray(text).toHex()); };
  // The first argument, "a" followed by the bytes FF FE, is not UTF-8 and arrives empty but still
  // counts: eight arguments follow print-args.
  const QStringList expected = {QStringLiteral("count 8"), hex(""),          hex("-style"), hex("fusion"),
                                hex("-reverse"),           hex("-platform"), hex("xcb"),    hex(""),
                                hex("r\xC3\xA9glage")};
  EXPECT_EQ(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected) << run.out.toStdString();
}

// Paths of every mapping of a library with this file name in a process.
QStringList mappedEngines(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  QStringList out;
  // A process that has already ended has no maps file and gives an empty list, the same as one
  // that has not loaded the library yet. Callers therefore poll.
  if (!maps.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const qsizetype slash = line.indexOf('/');
    // Anonymous mappings and entries such as [heap] have no path.
    if (slash < 0) continue;
    const QString path = QString::fromUtf8(line.mid(slash));
    // One library is mapped in several segments, each with its own line, so repeated paths are
    // dropped.
    if (path.endsWith(kEngineName) && !out.contains(path)) out.append(path);
  }
  return out;
}

// A running program on the offscreen platform, ended by the test.
class Running {
 public:
  Running(const QString& program, const QString& workingDirectory, const QString& home) {
    QProcessEnvironment env = isolatedEnvironment(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, {});
    // Waits for the process to exist, not for its start-up to finish; what it loads appears later.
    process.waitForStarted(10000);
  }
  ~Running() {
    // The program would otherwise run on, so it is killed, then waited for to let the folders it
    // uses be removed after it.
    process.kill();
    process.waitForFinished(5000);
  }
  QProcess process;
};

struct Decoy {
  QTemporaryDir dir;
  Decoy() {
    // The real engine under the looked-for name: were it opened, its hash
    // would even pass.
    QFile::copy(kEngine, dir.filePath(kEngineName));
  }
};

TEST(EngineLocation, TheBuildsProgramMapsTheBuildsLibraryNotTheOneInTheStartingFolder) {
  Decoy decoy;
  QTemporaryDir home;
  Running run(kProgram, decoy.dir.path(), home.path());
  ASSERT_EQ(run.process.state(), QProcess::Running);
  QStringList mapped;
  // The lambda stores the latest list in mapped, so the comparison below sees the result that
  // ended the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(mapped = mappedEngines(run.process.processId())).isEmpty(); }, 20000))
      << run.process.readAllStandardError().toStdString();
  // The kernel lists resolved paths, so the expected one is made canonical too. Comparing the
  // whole list also shows that the decoy was not mapped beside it.
  EXPECT_EQ(mapped, QStringList{QFileInfo(kEngine).canonicalFilePath()});
}

TEST(EngineLocation, AnInstalledCopyUsesTheLibraryBesideItself) {
  Decoy decoy;
  QTemporaryDir install, home;
  const QString program = install.filePath(QStringLiteral("carvolane"));
  ASSERT_TRUE(QFile::copy(kProgram, program));
  // The build's own library still exists at its usual place, so the copy has to prefer the one
  // beside it over both that and the decoy.
  ASSERT_TRUE(QFile::copy(kEngine, install.filePath(kEngineName)));
  Running run(program, decoy.dir.path(), home.path());
  QStringList mapped;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(mapped = mappedEngines(run.process.processId())).isEmpty(); }, 20000));
  EXPECT_EQ(mapped, QStringList{QFileInfo(install.filePath(kEngineName)).canonicalFilePath()});
}

TEST(EngineLocation, WithoutALibraryBesideItTheStartUpShowsTheReasonAndKeepsRunning) {
  Decoy decoy;
  QTemporaryDir install, home;
  const QString program = install.filePath(QStringLiteral("carvolane"));
  ASSERT_TRUE(QFile::copy(kProgram, program));
  Running run(program, decoy.dir.path(), home.path());
  QByteArray said;
  // Uses the absolute path because canonicalFilePath() returns an empty string for a file that
  // does not exist.
  const QByteArray expected = "Carvolane could not start: Bad state: Failed to open the engine library: " +
                              QFileInfo(install.filePath(kEngineName)).absoluteFilePath().toUtf8();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Output can arrive in pieces, so it is collected across polls before the search.
        said += run.process.readAllStandardError();
        return said.contains(expected);
      },
      20000))
      << said.toStdString();
  // The error page is up: the program did not end, and found no library.
  EXPECT_EQ(run.process.state(), QProcess::Running);
  // Neither the decoy in the starting folder nor the build's library may have been taken as a
  // substitute.
  EXPECT_TRUE(mappedEngines(run.process.processId()).isEmpty());
}

}  // namespace
}  // namespace carvolane::host
