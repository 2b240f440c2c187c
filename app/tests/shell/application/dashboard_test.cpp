/*
 * Exercises the dashboard from its plain helper functions up to the application root, with a fake
 * engine backend and a hand-advanced clock under the coordinator. Tests of imports and sending use
 * a fixture whose service callbacks record what they are asked and return answers set beforehand;
 * tests of the screen build a DashboardView over a coordinator of their own. In both, a test
 * changes a controller or sends input, lets the event loop run through settle() or spin(), and
 * then reads the controllers, the recorded calls or the widgets. The motion override, the
 * application palette and the guide's stored completion are shared by the whole process, so many
 * tests set or reset them by hand.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <cstdint>
#include <functional>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/machine/machine_controller.hpp"
#include "fake_machine_clock.hpp"
#include "machine_test_rig.hpp"
#include "services/business/preferences_store.hpp"
#include "shell/app_providers.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/router.hpp"
#include "shell/themes.hpp"
#include "support/qcoro_wait.hpp"
#include "views/dashboard_actions.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/dashboard/dashboard_activity_overlays.hpp"
#include "widgets/dashboard/dashboard_command_scope.hpp"
#include "widgets/dashboard/dashboard_mobile_tab_selector.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/first_run_guide_overlay.hpp"
#include "widgets/generation_correction_form.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"
#include "widgets/preview/render_empty_hint.hpp"
#include "widgets/projects/project_notice_overlay.hpp"
#include "widgets/settings_dialog.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;
using testing::spin;

// Preferences written here (the guide's completion) go to a folder of the
// test's own, never to the account running it.
class PrivatePreferences : public ::testing::Environment {
 public:
  // GoogleTest calls this once before the first test. QSettings::setPath affects only QSettings
  // objects made after the call, so it has to come before a store is opened. The two formats keep
  // separate paths, hence two calls.
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
  }

 private:
  // QTemporaryDir deletes its folder when destroyed. As a member it lasts as long as the
  // environment; as a local in SetUp() it would be gone before the first test wrote a preference.
  QTemporaryDir dir_;
};
// The initializer is what matters: it registers the environment during static initialization,
// ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const kPrivatePreferences = ::testing::AddGlobalTestEnvironment(new PrivatePreferences);

// Serves wherever a test needs some drawing. In open() its text goes through the real UTF-8 and
// blank-file checks, so it must stay valid text with content.
const std::string kSquare = "<svg width='10mm' height='10mm'><rect width='10' height='10'/></svg>";

// ---- Plain rules ----

TEST(DashboardRules, FileNamesChooseTheImportRoute) {
  // Only the last extension counts, compared without regard to case: part.dxf.svg is an SVG and
  // nc.svg is too. A name that is just "nc", with no dot, still counts as G-code. Matching is on
  // the whole extension, so d.ncx is not taken for nc, and names no other route claims, such as
  // no-extension or logo.svgz, end at the SVG import.
  const std::vector<std::pair<const char*, ImportRoute>> cases = {
      {"Part.DXF", ImportRoute::dxf},     {"part.dxf", ImportRoute::dxf},     {"part.dxf.svg", ImportRoute::svg},
      {"PROGRAM.NC", ImportRoute::gcode}, {"a.gcode", ImportRoute::gcode},    {"b.Tap", ImportRoute::gcode},
      {"c.cnc", ImportRoute::gcode},      {"nc", ImportRoute::gcode},         {"d.ncx", ImportRoute::svg},
      {"logo.svg", ImportRoute::svg},     {"no-extension", ImportRoute::svg}, {"nc.svg", ImportRoute::svg},
      {"sign.ngc", ImportRoute::gcode},   {"SIGN.NGC", ImportRoute::gcode},   {"job.gco", ImportRoute::gcode},
      {"job.gc", ImportRoute::gcode},     {"job.g", ImportRoute::gcode},      {"job.nc1", ImportRoute::gcode},
      {"logo.svgz", ImportRoute::svg},
  };
  for (const auto& [name, route] : cases) EXPECT_EQ(importRouteFor(QString::fromLatin1(name)), route) << name;
}

// The name is built in steps: drop folders written with either kind of slash, drop the last
// extension, add the operation in lower case with underscores for spaces, then add .nc.
// "Logo.final.svg" with "Finishing Pass" becomes Logo.final_finishing_pass.nc, as only .svg is
// removed. Dropping folders keeps a design's name from choosing where the export lands.
TEST(DashboardRules, ExportNamesKeepTheBaseNameOnly) {
  struct Case {
    // No design at all and a design whose base name is empty (".svg") are separate rows, and both
    // must fall back to toolpath.nc rather than give a file called just ".nc".
    std::optional<std::string> design;
    std::optional<std::string> operation;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"sample_pattern.svg", std::nullopt, "sample_pattern.nc"},
      {"Logo.final.svg", "Finishing Pass", "Logo.final_finishing_pass.nc"},
      {std::nullopt, std::nullopt, "toolpath.nc"},
      {"drawing", std::nullopt, "drawing.nc"},
      {"../../.config/autostart/evil.svg", std::nullopt, "evil.nc"},
      {"C:\\Users\\me\\sign.svg", "Roughing", "sign_roughing.nc"},
      {".svg", std::nullopt, "toolpath.nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exportFileName(c.design, c.operation).toStdString(), c.expected) << c.design.value_or("<none>");
  }
}

// Malformed text is refused as a whole, not repaired: a stray byte, an overlong form, a surrogate
// and a character cut off by the end of the data are separate ways to be wrong, and a lenient
// decoder may let some of them through. The accepted rows cover characters of one to four bytes.
TEST(DashboardRules, TextMustBeStrictUtf8) {
  const std::vector<std::pair<QByteArray, bool>> cases = {
      {QByteArray("plain <svg/>"), true},
      {QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), true},
      {QByteArray("bad \xFF byte"), false},
      {QByteArray("overlong \xC0\xAF"), false},
      {QByteArray("surrogate \xED\xA0\x80"), false},
      {QByteArray("truncated \xE2\x82"), false},
  };
  for (const auto& [bytes, ok] : cases) {
    const Result<std::string> decoded = decodeStrictUtf8(bytes);
    EXPECT_EQ(decoded.ok(), ok) << bytes.toStdString();
    if (ok) {
      EXPECT_EQ(*decoded, bytes.toStdString());
    }
  }
  // Offsets count bytes from zero: a and b are at 0 and 1, so the first bad byte is at 2.
  EXPECT_EQ(decodeStrictUtf8(QByteArray("ab\xFF")).error(),
            "The file is not UTF-8 text: the bytes at offset 2 are not a valid character.");
  // A PNG saved under an .svg name is told as what it is.
  const QByteArray pngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The array was given its length, 16, because it contains zero bytes: built from the bare
  // literal it would stop at the first of them, after 8 bytes. The image type is an extra sentence
  // after the usual message, so the offset is still reported.
  EXPECT_EQ(decodeStrictUtf8(pngBytes).error(),
            "The file is not UTF-8 text: the bytes at offset 0 are not a valid character. It is a PNG image.");
  EXPECT_EQ(decodeStrictUtf8(QByteArray("\xFF\xD8\xFF\xE0", 4)).error(),
            "The file is not UTF-8 text: the bytes at offset 0 are not a valid character. It is a JPEG image.");
}

// The limit is checked against the file's size, so an oversized file costs no read. 65 MiB against
// a limit of 64 gives the "1.0 MiB over" in the message. The small and the missing file show the
// other two outcomes: the bytes unchanged, and a failed result.
TEST(DashboardRules, FilesOverTheCapAreRefusedBeforeReading) {
  QTemporaryDir dir;
  const QString big = dir.filePath(QStringLiteral("big.svg"));
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sparse: the size is what is measured, nothing needs to be written.
    ASSERT_TRUE(file.resize(65LL * 1024 * 1024));
  }
  // wait() lets a plain test use the coroutine: it hands back the finished result of the work done
  // on the worker thread.
  const Result<QByteArray> refused = testing::wait(readFileOnWorker(big));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The file is 65.0 MiB, 1.0 MiB over the limit; files up to 64 MiB can be opened.");
  const QString small = dir.filePath(QStringLiteral("small.nc"));
  {
    // Leaving this block closes the file, which flushes QFile's write buffer. Without the block
    // the reader could find the file still empty.
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("G0 X1\n");
  }
  const Result<QByteArray> read = testing::wait(readFileOnWorker(small));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, QByteArray("G0 X1\n"));
  EXPECT_FALSE(testing::wait(readFileOnWorker(dir.filePath(QStringLiteral("missing.svg")))).ok());
}

// ---- Imports and sending through the actions ----

QCoro::Task<Result<std::optional<QString>>> chosen(QString path) {
  // The path is taken by value so that the coroutine frame owns its copy; open() passes a
  // temporary that is gone when the call expression ends. The return type also has room for a
  // failure and for no path; this helper produces only the case with a path.
  co_return Result<std::optional<QString>>(std::optional<QString>(path));
}

// Takes the place of the machine behind the send action. It logs calls in order and answers the
// queries from plain flags, which a call never changes: after holdForAbort() or resume() the flags
// still read as the test set them. What a test checks is therefore the sequence the action chose,
// not a simulated machine state.
class FakeMachine final : public MachineJobs {
 public:
  bool hasUnfinishedJob() const override { return unfinished; }
  bool canResume() const override { return resumable; }
  bool isRunningOrHolding() const override { return runningOrHolding; }
  QCoro::Task<machine::MachineStatus> resume() override { co_return answer("resume"); }
  QCoro::Task<machine::MachineStatus> holdForAbort() override { co_return answer("holdForAbort"); }
  QCoro::Task<machine::MachineStatus> confirmAbort() override { co_return answer("confirmAbort"); }
  // The call is logged before the refusal is decided, so a refused call appears in the log as an
  // attempt. With refuses set to "confirmAbort" the log reads holdForAbort, confirmAbort, and
  // nothing after it shows that the action stopped there.
  machine::MachineStatus answer(const char* call) {
    calls.emplace_back(call);
    if (refuses == call) return machine::refusal(QStringLiteral("Serial port is not open."));
    return machine::machineOk();
  }
  // The logged length is QString's, in UTF-16 units. A test comparing it has to take the size from
  // a QString as well; the byte size of a std::string differs as soon as the program holds a
  // non-ASCII character.
  void startGeneratedJob(QString text, QString name) override {
    calls.push_back("generated " + name.toStdString() + " " + std::to_string(text.size()));
  }
  // An opened program arrives as bytes, so this length is in bytes. The preview limit goes to a
  // list of its own, which gets one entry for each imported job, in the same order.
  void startImportedJob(QByteArray bytes, QString name, std::optional<QString> previewLimit) override {
    calls.push_back("imported " + name.toStdString() + " " + std::to_string(bytes.size()));
    limits.push_back(previewLimit);
  }
  machine::MachineController& controller() override { return *rig->controller; }
  // Behind a pointer, so the stand-in stays assignable: each case starts from a fresh one.
  std::shared_ptr<machine::testing::MachineTestRig> rig = std::make_shared<machine::testing::MachineTestRig>();
  // The three flags are independent. Unfinished without runningOrHolding describes a job that
  // ended in an error after its start: the user is still asked, but a new job then needs no hold
  // or abort first.
  bool unfinished = false;
  bool resumable = false;
  bool runningOrHolding = false;
  // The call the controller refuses, as one whose write failed.
  std::string refuses;
  std::vector<std::string> calls;
  std::vector<std::optional<QString>> limits;
};

// Gives the tests a coordinator on fakes and a DashboardServices whose callbacks read and write
// this object's members. A test sets the answers (fileBytes, dxfAnswer, validation, pendingAnswer,
// machine), runs open() or send(), then reads the records (reads, notices, navigations,
// machine.calls). Both helpers make a new DashboardActions, so what carries over from one call to
// the next is in the coordinator and in these members.
class DashboardActionsTest : public ::testing::Test {
 protected:
  DashboardActionsTest()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)) {
    // A coroutine lambda reaches its captures through the lambda object, so services must outlive
    // the calls made with it. The coroutine bodies here contain no co_await and run straight
    // through. A set readError wins over fileBytes, which is how a test gets an oversized file
    // without making one.
    services.readFile = [this](QString path) -> QCoro::Task<Result<QByteArray>> {
      reads.push_back(path);
      if (readError) co_return Result<QByteArray>(fail(*readError));
      co_return Result<QByteArray>(fileBytes);
    };
    // This is the real decoder on its worker, not a fake: the UTF-8 messages in the tests come
    // from it, and it is one reason settle() has to spend real time.
    services.decodeText = decodeStrictUtf8OnWorker;
    // The bytes are ignored and the answer is always the same two layers, so DXF tests can pass
    // any content and check only how the result travels on to the dialog.
    services.inspectDxf = [this](QByteArray) -> QCoro::Task<EngineResult<DxfInfo>> {
      ++inspections;
      co_return EngineResult<DxfInfo>(DxfInfo{1.0, {"CUT", "ENGRAVE"}});
    };
    // Keeps what the dialog would have shown and answers with dxfAnswer; while that is unset, the
    // answer is that of a cancelled dialog.
    services.showDxfImportDialog = [this](QWidget*, DxfInfo info) -> QCoro::Task<std::optional<DxfImportOptions>> {
      dialogInfo = info;
      co_return dxfAnswer;
    };
    // Returns whatever the test stored, whichever program and setup it is given. An empty list
    // means there is no objection to sending.
    services.validateImported = [this](ImportedProgram,
                                       ProgramSetup) -> QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> {
      co_return validation;
    };
    // Counts how often it is asked, because a question put without an unfinished job would be as
    // wrong as a missing one.
    services.showPendingJobDialog = [this](QWidget*, MachineJobs&) -> QCoro::Task<std::optional<PendingJobChoice>> {
      ++pendingAsked;
      co_return pendingAnswer;
    };
    // Hands out the address of the member. Tests start afresh by assigning a new FakeMachine to
    // it, which keeps that address, so the callback need not be set again.
    services.machine = [this]() -> MachineJobs* { return &machine; };
    services.navigate = [this](const QString& location) { navigations.push_back(location.toStdString()); };
    services.notice = [this](const QString& text, NoticeKind kind) {
      notices.push_back(text.toStdString());
      noticeKinds.push_back(kind);
    };
  }
  // Dropping the shared pointer would only give up one reference; dispose() ends the coordinator
  // explicitly while the fakes and records it may still reach exist.
  ~DashboardActionsTest() override { coordinator->dispose(); }

  // Runs the clock, the event loop and the worker threads (file reads and
  // text checks) until nothing is left to do.
  void settle() {
    // The three kinds of waiting can follow one another: a worker's result arrives through the
    // event loop, which may start a timer on the fake clock, whose end may start more work. Each
    // round serves all three, 20 times, with the clock moving on by 4000 in total. A longer chain
    // would need more rounds.
    for (int i = 0; i < 20; ++i) {
      QTest::qWait(2);
      spin(3);
      clock->advance(200);
    }
    // Delivers what the last clock advance set off; the loop ends on advance(), with nothing after
    // it to run the event loop.
    spin();
  }

  // Plays the whole "pick a file" path with the given name and content. The folder in front of the
  // name lets the tests see that only the file's own name reaches the document. readError is left
  // as it is, so a test that set it has to clear it before a normal open.
  void open(const QString& name, QByteArray bytes) {
    fileBytes = std::move(bytes);
    services.chooseFile = [name](QWidget*) { return chosen(QStringLiteral("/some/folder/") + name); };
    DashboardActions actions(coordinator, services);
    // The action is a coroutine working on the local object above, so settle() must finish before
    // this function returns and destroys it.
    QCoro::connect(actions.pickFile(), &actions, [] {});
    settle();
  }

  // A generated program on the fake engine, current with the settings.
  void generate() {
    // Each step is settled before the next, as generating needs the imported geometry. The
    // design's name matters to callers: it becomes sample_pattern.nc in the job they expect. The
    // final ASSERT leaves only this helper when it fails; the calling test goes on.
    QCoro::connect(coordinator->importSvg("sample_pattern.svg", kSquare), qApp, [](const DesignImportResult&) {});
    settle();
    QCoro::connect(coordinator->generateToolpathAndGCode(), qApp, [] {});
    settle();
    ASSERT_TRUE(coordinator->generation().gcode().has_value());
  }

  // Sends whatever the coordinator currently holds, generated or opened. As in open(), the local
  // actions object has to outlive the coroutine, so the wait is inside.
  void send() {
    DashboardActions actions(coordinator, services);
    QCoro::connect(actions.sendToMachine(), &actions, [] {});
    settle();
  }

  // Members are initialized in the order they are declared, whatever order the constructor lists
  // them in. The coordinator is created from backend and clock, so it has to stay below them.
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
  DashboardServices services;
  QByteArray fileBytes;
  std::optional<std::string> readError;
  std::vector<QString> reads;
  int inspections = 0;
  std::optional<DxfInfo> dialogInfo;
  std::optional<DxfImportOptions> dxfAnswer;
  // Clean by default, so a test has to put a diagnostic in to see a program held back.
  EngineResult<std::vector<ProgramDiagnostic>> validation = std::vector<ProgramDiagnostic>{};
  int pendingAsked = 0;
  std::optional<PendingJobChoice> pendingAnswer;
  FakeMachine machine;
  std::vector<std::string> navigations;
  std::vector<std::string> notices;
  std::vector<NoticeKind> noticeKinds;
};

// The dialog comes between the inspection and the engine's import. Cancelling must leave no trace:
// no "dxf" call on the engine, no notice, and no loading card even for a moment.
TEST_F(DashboardActionsTest, ADxfFileIsInspectedAndACancelledDialogImportsNothing) {
  bool overlaySeen = false;
  // Latches any importing state reported along the way. Looking only after open() would miss a
  // card that came up and went away while settle() ran.
  QObject::connect(&coordinator->activity(), &BatchedChangeNotifier::changed,
                   [&] { overlaySeen = overlaySeen || coordinator->activity().isImporting(); });
  open(QStringLiteral("Part.DXF"), QByteArray("0\nSECTION\n"));
  EXPECT_EQ(inspections, 1);
  ASSERT_TRUE(dialogInfo.has_value());
  EXPECT_EQ(dialogInfo->layers, (std::vector<std::string>{"CUT", "ENGRAVE"}));
  EXPECT_EQ(backend->gates->count("dxf"), 0u);
  EXPECT_FALSE(overlaySeen);
  EXPECT_TRUE(notices.empty());

  // The same file again, now with an answer from the dialog: one import reaches the engine, and
  // the document takes the file's name in its original spelling.
  dxfAnswer = DxfImportOptions{{"CUT"}, 25.4};
  open(QStringLiteral("Part.DXF"), QByteArray("0\nSECTION\n"));
  EXPECT_EQ(backend->gates->count("dxf"), 1u);
  EXPECT_EQ(coordinator->document().svgFilename(), "Part.DXF");
}

TEST_F(DashboardActionsTest, SvgAndProgramFilesReachTheirImports) {
  open(QStringLiteral("part.dxf.svg"), QByteArray::fromStdString(kSquare));
  EXPECT_EQ(inspections, 0);
  EXPECT_EQ(backend->gates->count("parse"), 1u);
  EXPECT_EQ(coordinator->document().svgFilename(), "part.dxf.svg");

  // Sets what the fake interpreter answers, a program with one motion. The text given to open()
  // below is not interpreted, but it must reach the document unchanged.
  backend->program.motions.push_back(ProgramMotion{});
  open(QStringLiteral("PROGRAM.NC"), QByteArray("G0 X1 Y1\nG1 Z-1 F100\n"));
  EXPECT_EQ(backend->gates->count("interpret"), 1u);
  ASSERT_TRUE(coordinator->document().importedGcode().has_value());
  EXPECT_EQ(coordinator->document().importedGcode()->filename, "PROGRAM.NC");
  EXPECT_EQ(coordinator->document().importedGcode()->content, "G0 X1 Y1\nG1 Z-1 F100\n");
  EXPECT_FALSE(coordinator->document().importedGcode()->setupConfirmed)
      << "nobody confirmed the stock of an opened program";
}

TEST_F(DashboardActionsTest, AProgramThatStopsEarlySaysWhereAndWhyInANotice) {
  backend->program.motions.push_back(ProgramMotion{});
  open(QStringLiteral("PROGRAM.NC"), QByteArray("G0 X1 Y1\n"));
  EXPECT_TRUE(notices.empty()) << "a program read to its end has nothing to say";

  backend->program.valid = false;
  backend->program.diagnostics = {{3, "Unsupported word T1. Carvolane reads only G0 to G4.", true}};
  open(QStringLiteral("tool_change.nc"), QByteArray("G0 X1 Y1\nG1 Z-1 F100\nT1 M6\n"));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Stopped reading tool_change.nc. Line 3: Unsupported word T1. Carvolane reads only G0 to G4.");
  EXPECT_EQ(noticeKinds[0], NoticeKind::error);
  ASSERT_TRUE(coordinator->document().importedGcode().has_value());
  EXPECT_EQ(coordinator->document().importedGcode()->filename, "tool_change.nc");
}

// Whatever makes a file unusable, the outcome is the same: one error notice, no engine call, the
// old document kept and no error card. The offsets follow from the content: <svg> is 5 bytes, so
// the bad byte is at 5, and "G0 X" is 4, so it is at 4. A file holding only spaces and line ends
// counts as empty.
TEST_F(DashboardActionsTest, UnreadableInvalidOrEmptyFilesChangeNothing) {
  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<std::string> readError;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {"bad.svg", QByteArray("<svg>\xFF</svg>"), std::nullopt,
       "Error loading file: The file is not UTF-8 text: the bytes at offset 5 are not a valid character."},
      {"bad.nc", QByteArray("G0 X\xC0\xAF"), std::nullopt,
       "Error loading file: The file is not UTF-8 text: the bytes at offset 4 are not a valid character."},
      {"big.svg", QByteArray(), "The file is 65.0 MiB, 1.0 MiB over the limit; files up to 64 MiB can be opened.",
       "Error loading file: The file is 65.0 MiB, 1.0 MiB over the limit; files up to 64 MiB can be opened."},
      {"empty.svg", QByteArray(), std::nullopt, "Error loading file: empty.svg is empty: there is no drawing in it."},
      {"blank.svg", QByteArray(" \n\r\n"), std::nullopt,
       "Error loading file: blank.svg is empty: there is no drawing in it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the notices of the row before have to go. The engine's call
    // counts are not reset: they must stay at zero over all the rows.
    notices.clear();
    readError = c.readError;
    const std::string before = coordinator->document().svgFilename();
    open(QString::fromLatin1(c.name), c.bytes);
    EXPECT_EQ(backend->gates->count("parse"), 0u);
    EXPECT_EQ(backend->gates->count("interpret"), 0u);
    EXPECT_EQ(coordinator->document().svgFilename(), before);
    EXPECT_FALSE(coordinator->activity().errorMessage().has_value());
    if (c.notice) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0], *c.notice);
      EXPECT_EQ(noticeKinds[0], NoticeKind::error);
    } else {
      EXPECT_TRUE(notices.empty());
    }
  }
}

// The start-up sample goes through the ordinary parse and, once loaded, starts the guide at its
// generate step. The count staying at 1 shows that a second initialize() does not load it again.
TEST_F(DashboardActionsTest, TheSampleDesignOpensOnceAndStartsTheGuide) {
  QCoro::connect(coordinator->initialize(), qApp, [] {});
  settle();
  EXPECT_EQ(backend->gates->count("parse"), 1u);
  EXPECT_EQ(coordinator->document().svgFilename(), "sample_pattern.svg");
  EXPECT_TRUE(coordinator->document().geometry());
  EXPECT_EQ(coordinator->firstRunGuide().step(), FirstRunGuideStep::generate);
  QCoro::connect(coordinator->initialize(), qApp, [] {});
  settle();
  EXPECT_EQ(backend->gates->count("parse"), 1u) << "later calls do nothing";
}

TEST_F(DashboardActionsTest, AUserImportStopsTheSample) {
  // The sample's parse is held; the user's file arrives meanwhile.
  backend->gates->hold("parse");
  QCoro::connect(coordinator->initialize(), qApp, [] {});
  settle();
  ASSERT_EQ(backend->gates->waiting("parse"), 1u);
  backend->gates->pass("parse");
  open(QStringLiteral("mine.svg"), QByteArray::fromStdString(kSquare));
  // Only now does the sample's own parse get its answer, after the user's file is in place. The
  // late result must be dropped, quietly: no change of document, no guide and no error.
  backend->gates->release("parse");
  settle();
  EXPECT_EQ(coordinator->document().svgFilename(), "mine.svg");
  EXPECT_EQ(coordinator->firstRunGuide().step(), FirstRunGuideStep::hidden) << "the guide is for the sample only";
  EXPECT_FALSE(coordinator->activity().errorMessage().has_value());

  // A user import before start-up's sample leaves the sample out entirely.
  auto fresh = DashboardCoordinator::create(backend, clock);
  // The import is started but not settled before initialize() is called, so the sample has to give
  // way to an import that may still be under way, not only to a finished one.
  QCoro::connect(fresh->importSvg("first.svg", kSquare), qApp, [](const DesignImportResult&) {});
  QCoro::connect(fresh->initialize(), qApp, [] {});
  settle();
  EXPECT_EQ(fresh->document().svgFilename(), "first.svg");
  EXPECT_EQ(fresh->firstRunGuide().step(), FirstRunGuideStep::hidden);
  // The fixture's destructor disposes only its own coordinator; this extra one has to be ended
  // here.
  fresh->dispose();
}

// With nothing to send the button is simply a way to the machine screen: it navigates, and neither
// touches the machine nor complains.
TEST_F(DashboardActionsTest, SendingWithoutAProgramOpensTheMachineScreen) {
  send();
  EXPECT_EQ(navigations, std::vector<std::string>{"/machine"});
  EXPECT_TRUE(machine.calls.empty());
}

// Two refusals in a fixed order. After the change the program is both out of date and meant for
// Marlin, and the notice is about being out of date. Regenerating with the same settings removes
// that reason, and only then does the GRBL rule speak. Neither refusal leaves the dashboard.
TEST_F(DashboardActionsTest, StaleOrNonGrblProgramsAreRefusedWithTheirNotice) {
  generate();
  GeneratorSettings settings = coordinator->document().settings();
  settings.postProcessor = PostProcessorType::marlin;
  coordinator->updateSettings(settings);
  send();
  EXPECT_EQ(notices, std::vector<std::string>{"Regenerate G-code before sending: settings have changed."});
  QCoro::connect(coordinator->generateToolpathAndGCode(), qApp, [] {});
  settle();
  notices.clear();
  send();
  EXPECT_EQ(notices, std::vector<std::string>{"Machine Control only accepts the GRBL post-processor."});
  EXPECT_EQ(noticeKinds.back(), NoticeKind::error);
  EXPECT_TRUE(navigations.empty());
  EXPECT_TRUE(machine.calls.empty());
}

// Each row sets the machine's state and the user's answer, and lists the calls and the navigation
// that must follow. A new job over a running one takes holdForAbort, then confirmAbort, then the
// load. A refused call ends the sequence, yet still opens the machine screen, with the reason as a
// notice. Only cancelling the dialog stays on the dashboard.
TEST_F(DashboardActionsTest, TheSendDecisionsAgainstAMachineWithAJob) {
  struct Case {
    const char* name;
    bool unfinished;
    bool runningOrHolding;
    bool resumable;
    std::optional<PendingJobChoice> answer;
    std::vector<std::string> calls;
    std::vector<std::string> navigations;
    std::string refuses = {};
  };
  // The log entry ends with the program's length, known only after generate() has run. The rows
  // hold the entry without it, and the loop below completes a copy.
  const std::string loaded = "generated sample_pattern.nc ";
  const std::vector<Case> cases = {
      {"no job", false, false, false, std::nullopt, {loaded}, {"/machine"}},
      {"running, new job",
       true,
       true,
       false,
       PendingJobChoice::newJob,
       {"holdForAbort", "confirmAbort", loaded},
       {"/machine"}},
      {"held, current job", true, true, true, PendingJobChoice::currentJob, {"resume"}, {"/machine"}},
      {"held, current job, cannot resume", true, true, false, PendingJobChoice::currentJob, {}, {"/machine"}},
      {"errored after start, new job", true, false, false, PendingJobChoice::newJob, {loaded}, {"/machine"}},
      {"dialog cancelled", true, true, false, std::nullopt, {}, {}},
      // A refusal stops there: the new job never goes over the old one.
      {"hold refused", true, true, false, PendingJobChoice::newJob, {"holdForAbort"}, {"/machine"}, "holdForAbort"},
      {"abort refused",
       true,
       true,
       false,
       PendingJobChoice::newJob,
       {"holdForAbort", "confirmAbort"},
       {"/machine"},
       "confirmAbort"},
      {"resume refused", true, true, true, PendingJobChoice::currentJob, {"resume"}, {"/machine"}, "resume"},
  };
  generate();
  // Measured on a QString because FakeMachine logs the length of the QString it is given.
  const std::string size = std::to_string(QString::fromStdString(*coordinator->generation().gcode()).size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the flags, the refusal and the logs in one go, so no row can see the calls of the
    // one before. The generated program is kept: sending does not make it out of date.
    machine = FakeMachine{};
    machine.unfinished = c.unfinished;
    machine.runningOrHolding = c.runningOrHolding;
    machine.resumable = c.resumable;
    machine.refuses = c.refuses;
    pendingAnswer = c.answer;
    navigations.clear();
    notices.clear();
    pendingAsked = 0;
    send();
    std::vector<std::string> expected = c.calls;
    for (std::string& call : expected) {
      if (call == loaded) call += size;
    }
    EXPECT_EQ(machine.calls, expected);
    EXPECT_EQ(navigations, c.navigations);
    // The question belongs to an unfinished job alone; a machine without one must be given the new
    // program without asking.
    EXPECT_EQ(pendingAsked, c.unfinished ? 1 : 0);
    EXPECT_EQ(notices,
              c.refuses.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Serial port is not open."});
  }
}

// The same program is sent three times, with one condition changed each time: setup not confirmed,
// confirmed but with a diagnostic, confirmed and clean. Only the third reaches the machine, as
// "imported job.nc 6", the 6 being the bytes of "G0 X1" and its line end.
TEST_F(DashboardActionsTest, AnOpenedProgramIsSentOnlyWhenConfirmedAndClean) {
  backend->program.motions.push_back(ProgramMotion{});
  open(QStringLiteral("job.nc"), QByteArray("G0 X1\n"));
  ASSERT_TRUE(coordinator->document().importedGcode().has_value());
  send();
  EXPECT_TRUE(machine.calls.empty()) << "an unconfirmed setup is not sent";
  EXPECT_TRUE(navigations.empty());

  // The setup is changed on a copy and handed back through the coordinator together with the
  // current settings, so that only the confirmation differs.
  ImportedGcode confirmed = *coordinator->document().importedGcode();
  confirmed.setupConfirmed = true;
  QCoro::connect(coordinator->updateImportedSetup(confirmed, coordinator->document().settings()), qApp, [] {});
  settle();
  ASSERT_TRUE(coordinator->document().importedGcode()->setupConfirmed);
  validation = std::vector<ProgramDiagnostic>{ProgramDiagnostic{}};
  send();
  EXPECT_TRUE(machine.calls.empty()) << "a program with diagnostics is not sent";
  validation = std::vector<ProgramDiagnostic>{};
  send();
  EXPECT_EQ(machine.calls, std::vector<std::string>{"imported job.nc 6"});
  EXPECT_EQ(machine.limits, std::vector<std::optional<QString>>{std::nullopt}) << "read to its end: no limit";
  EXPECT_EQ(navigations, std::vector<std::string>{"/machine"});
}

// GRBL takes a tool length offset the preview does not read: the program is
// sent once its setup is confirmed, with where the preview stopped, and the
// machine's own validation decides.
TEST_F(DashboardActionsTest, AProgramThePreviewStopsReadingIsSentWithWhereItStopped) {
  const QByteArray program(
      "G21 G90\nG0 Z5\nG0 X10 Y10\nM3 S12000\nG1 Z-1 F300\nG1 X20 Y10\nG1 X20 Y20\nG1 X10 Y20\n"
      "G1 X10 Y10\nG0 Z5\nG0 X0 Y0\nG43.1 Z-1.5\nG1 Z-1 F300\nG0 Z5\nG49\nM5\nM2\n");
  backend->program.motions.push_back(ProgramMotion{});
  backend->program.valid = false;
  backend->program.diagnostics = {{12, "Unsupported G43.1: interpretation stops here.", true}};
  // The stock review cannot run on a program read only in part; it is not asked.
  validation = std::vector<ProgramDiagnostic>{ProgramDiagnostic{}};
  open(QStringLiteral("offset.nc"), program);
  send();
  EXPECT_TRUE(machine.calls.empty()) << "an unconfirmed setup is not sent";

  ImportedGcode confirmed = *coordinator->document().importedGcode();
  confirmed.setupConfirmed = true;
  QCoro::connect(coordinator->updateImportedSetup(confirmed, coordinator->document().settings()), qApp, [] {});
  settle();
  // With a diagnostic stored in validation, the previous test's program was held back. This one is
  // sent, which shows that the stock review was not consulted for a program read only in part.
  send();
  // The size is that of the whole file: the program is not cut off at the line where the preview
  // stopped.
  EXPECT_EQ(machine.calls, std::vector<std::string>{"imported offset.nc " + std::to_string(program.size())});
  ASSERT_EQ(machine.limits.size(), 1u);
  EXPECT_EQ(machine.limits[0], QStringLiteral("Line 12: Unsupported G43.1: interpretation stops here."));
  EXPECT_EQ(navigations, std::vector<std::string>{"/machine"});
}

// ---- The screen ----

struct ViewFixture {
  // Motion is switched off for the whole process, so widgets reach their final place and
  // visibility without animations and tests can check them after a spin().
  ViewFixture()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)) {
    MotionPolicy::overrideForTests(false);
  }
  // The view holds a reference to the coordinator, so it goes first, then the coordinator is
  // disposed. The motion override is lifted last, as it is shared with tests that do not use this
  // fixture.
  ~ViewFixture() {
    view.reset();
    coordinator->dispose();
    MotionPolicy::overrideForTests(std::nullopt);
  }
  // withCommands adds the dashboard's own keys, as the program has them.
  // With a host, the view fills that window, as it fills the program's.
  DashboardView& make(int width, bool withCommands = false, QWidget* host = nullptr) {
    // Puts a named label in each of the three slots, enough for layout tests to find and measure
    // without the real screens. The named lambda returns a factory holding only the pointer to the
    // literal, which lives for the whole program.
    DashboardView::Parts parts;
    auto named = [](const char* name) {
      return [name](const DashboardSlotCommands&, QWidget* parent) {
        auto* w = new QLabel(QString::fromLatin1(name), parent);
        w->setObjectName(QString::fromLatin1(name));
        return w;
      };
    };
    parts.slotFactories.sidebar = named("sidebar");
    parts.slotFactories.console = named("console");
    parts.slotFactories.topBar = named("topBar");
    if (withCommands) {
      // The factory holds a shared reference to the coordinator of its own, so the one it
      // dereferences exists for as long as the factory does.
      parts.slotFactories.commandScope = [c = coordinator](const DashboardSlotCommands&, QWidget* parent) {
        return createDashboardCommandScope(*c, parent);
      };
    }
    view = std::make_unique<DashboardView>(*coordinator, std::move(parts));
    if (host != nullptr) {
      // No margins, so the view gets the host's full width and the width asked for is the one the
      // layout threshold sees. Adding the view to this layout also makes the host its parent,
      // although the unique_ptr still owns it.
      auto* layout = new QVBoxLayout(host);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(view.get());
      host->resize(width, 700);
      host->show();
    } else {
      view->resize(width, 700);
      view->show();
    }
    spin();
    return *view;
  }
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
  std::unique_ptr<DashboardView> view;
};

// The limit is 900 pixels: 899 is compact, 900 is not. The drawer opens by itself only for a view
// that starts out narrow. A view that started wide and is then narrowed gets no drawer, and one
// closed by the user stays closed.
TEST(DashboardView, NarrowWindowsGetTheCompactLayoutWithTheDrawerOpenedOnce) {
  for (auto [width, compact] : {std::pair{899, true}, {900, false}}) {
    SCOPED_TRACE(width);
    ViewFixture f;
    DashboardView& view = f.make(width);
    EXPECT_EQ(view.isCompact(), compact);
    EXPECT_EQ(view.isDrawerOpen(), compact);
    ASSERT_NE(view.sidebar(), nullptr);
    if (!compact) {
      EXPECT_EQ(view.sidebar()->width(), DashboardView::kSidebarWidth - 1);
      EXPECT_EQ(view.console()->width(), DashboardView::kConsoleWidth - 1);
    } else {
      EXPECT_LE(view.sidebar()->width(), DashboardView::kDrawerWidth);
      view.closeDrawer();
      view.selectMobileTab(DashboardMobileTab::gcodeConsole);
    }
    // Across a layout switch the same screens live on, and the drawer does
    // not open again by itself.
    QWidget* sidebar = view.sidebar();
    // Moves to the other side of the limit in both cases: the compact view grows to 1200, the wide
    // one shrinks to 600. Comparing the sidebar pointer shows that the slot's widget is moved, not
    // made again, so whatever the user had entered in it survives.
    view.resize(compact ? 1200 : 600, 700);
    spin();
    EXPECT_EQ(view.sidebar(), sidebar);
    EXPECT_EQ(view.isCompact(), !compact);
    EXPECT_FALSE(view.isDrawerOpen());
    if (compact) {
      view.resize(600, 700);
      spin();
      EXPECT_EQ(view.mobileTab(), DashboardMobileTab::gcodeConsole) << "the tab survives layout switches";
    }
  }
}

// Whichever tab was open in the narrow window, the wide one shows every
// column again, and the narrow one then shows the open tab's page.
TEST(DashboardView, ALayoutRoundTripKeepsEveryColumnInBothTabs) {
  for (DashboardMobileTab tab : {DashboardMobileTab::simulation, DashboardMobileTab::gcodeConsole}) {
    SCOPED_TRACE(dashboardMobileTabIndex(tab));
    ViewFixture f;
    DashboardView& view = f.make(1280);
    view.resize(800, 700);
    spin();
    ASSERT_TRUE(view.isCompact());
    view.closeDrawer();
    view.selectMobileTab(tab);
    spin();
    view.resize(1280, 700);
    spin();
    ASSERT_FALSE(view.isCompact());
    EXPECT_TRUE(view.simulationView()->isVisible());
    EXPECT_TRUE(view.console()->isVisible());
    EXPECT_TRUE(view.sidebar()->isVisible());
    // Being visible is not enough: a column can come back squeezed to a sliver. At a window height
    // of 700 the simulation has to get well over a third.
    EXPECT_GT(view.simulationView()->height(), 300);
    view.resize(800, 700);
    spin();
    ASSERT_TRUE(view.isCompact());
    EXPECT_EQ(view.simulationView()->isVisible(), tab == DashboardMobileTab::simulation);
    EXPECT_EQ(view.console()->isVisible(), tab == DashboardMobileTab::gcodeConsole);
  }
}

// In the narrow window the first-run card sits below the tabs, so both stay
// in reach.
TEST(GuideCard, InTheNarrowWindowLeavesTheTabsUncoveredAndSaysWhereGenerateIs) {
  // The guide starts only while this flag is unset, and a guide test that ran before may have set
  // it in the shared preferences folder.
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);
  ViewFixture f;
  DashboardView& view = f.make(800);
  view.closeDrawer();
  f.coordinator->firstRunGuide().startForSample();
  spin();
  FirstRunGuideOverlay* card = view.guideCard();
  ASSERT_TRUE(card->isVisible());
  DashboardMobileTabSelector* tabs = view.tabSelector();
  ASSERT_NE(tabs, nullptr);
  // The card's geometry is in the view's coordinates, while the tabs are nested deeper, so their
  // rectangle is mapped to the view before the two are compared.
  EXPECT_FALSE(card->geometry().intersects(QRect(tabs->mapTo(&view, QPoint(0, 0)), tabs->size())));
  // There is no left panel here: the card says where Generate is.
  EXPECT_FALSE(card->instruction()->text().contains(QStringLiteral("left panel")));
  // U+2699 is the gear sign, the mark of the button that opens the drawer with the Generate button
  // in it. After widening, the same card has to speak of the left panel again, so the text follows
  // the layout while the card is showing.
  EXPECT_TRUE(card->instruction()->text().contains(QStringLiteral("\u2699")));
  view.resize(1280, 700);
  spin();
  EXPECT_TRUE(card->instruction()->text().contains(QStringLiteral("left panel")));
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);  // for the tests after this one
}

// The drawer holds the fields and the Generate button the first step names:
// the card stands beside it, over the preview, and goes back once it closes.
TEST(GuideCard, StandsBesideTheOpenDrawer) {
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);
  ViewFixture f;
  DashboardView& view = f.make(800);
  f.coordinator->firstRunGuide().startForSample();
  view.openDrawer();
  spin();
  FirstRunGuideOverlay* card = view.guideCard();
  ASSERT_TRUE(card->isVisible());
  QWidget* sidebar = view.findChild<QWidget*>(QStringLiteral("sidebar"));
  ASSERT_NE(sidebar, nullptr);
  ASSERT_TRUE(sidebar->isVisible());
  // mapTo() needs the view to be an ancestor of the sidebar. For a drawer in a window of its own
  // there is no such mapping, and the rectangle is then taken as starting at the view's left edge.
  const QRect drawer(sidebar->window() == view.window() ? sidebar->mapTo(&view, QPoint(0, 0)) : QPoint(),
                     sidebar->size());
  EXPECT_FALSE(card->geometry().intersects(drawer))
      << "card " << card->geometry().left() << ".." << card->geometry().right() << ", drawer to " << drawer.right();
  EXPECT_TRUE(view.rect().contains(card->geometry()));
  view.closeDrawer();
  spin();
  // The card now reaches into the area the drawer had covered, so it did move back and did not
  // stay beside an empty space.
  EXPECT_LT(card->geometry().left(), drawer.right()) << "back over the middle of the window";
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);
}

// File > New leaves an empty drawing, for which Generate asks for a design:
// the guide's first step asks for one too, and says Generate again once a
// design is there.
TEST(GuideCard, InAnEmptyProjectAsksForADesignBeforeGenerate) {
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);
  ViewFixture f;
  DashboardView& view = f.make(1280);
  DocumentController& doc = f.coordinator->document();
  LoadedDesign square;
  square.filename = "square.svg";
  // A closed 10 by 10 square: five points, the last equal to the first. What counts here is that
  // the geometry has a path, unlike the empty design below.
  square.geometry = std::make_shared<const SvgGeometry>(
      SvgGeometry{{SvgPath{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true}}, 10, 10});
  ASSERT_TRUE(doc.commitLoadedGeometry(square).ok());
  f.coordinator->firstRunGuide().startForSample();
  spin();
  FirstRunGuideOverlay* card = view.guideCard();
  ASSERT_TRUE(card->isVisible());
  EXPECT_TRUE(card->instruction()->text().startsWith(QStringLiteral("Click Generate G-Code")));

  LoadedDesign empty;
  empty.filename = "";
  // Geometry without any path, but not a null pointer: the project has a document, and there is
  // nothing drawn in it.
  empty.geometry = std::make_shared<const SvgGeometry>();
  ASSERT_TRUE(doc.commitLoadedGeometry(empty).ok());
  spin();
  ASSERT_TRUE(card->isVisible());
  EXPECT_TRUE(card->instruction()->text().startsWith(QStringLiteral("Import a design with Import File, then click")))
      << card->instruction()->text().toStdString();
  // The narrow layout words its instruction differently, with the request in the middle of a
  // sentence, so this checks for lower case where the wide one starts with a capital.
  view.resize(800, 700);
  spin();
  EXPECT_TRUE(card->instruction()->text().contains(QStringLiteral("import a design")))
      << card->instruction()->text().toStdString();

  ASSERT_TRUE(doc.commitLoadedGeometry(square).ok());
  spin();
  // Case is ignored so that neither the wide nor the narrow wording of the request can remain.
  EXPECT_FALSE(card->instruction()->text().contains(QStringLiteral("import a design"), Qt::CaseInsensitive));
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);  // for the tests after this one
}

// The error card's scrim is modal: the first-run card lies under it, in
// either layout, also when the drawer opens.
TEST(GuideCard, LiesUnderTheErrorCardsScrim) {
  for (int width : {1280, 800}) {
    SCOPED_TRACE(width);
    openPreferencesStore()->remove(kFirstRunGuideCompletedKey);
    ViewFixture f;
    DashboardView& view = f.make(width);
    f.coordinator->firstRunGuide().startForSample();
    spin();
    ASSERT_TRUE(view.guideCard()->isVisible());
    f.coordinator->activity().setError("Generation failed: nope");
    spin();
    // Opening the drawer changes which widgets lie on top, so in the narrow layout it is done
    // before the order is looked at.
    if (view.isCompact()) view.openDrawer();
    ErrorOverlay* error = view.activityOverlays()->error();
    ASSERT_TRUE(error->isVisible());
    // Qt keeps sibling widgets in stacking order, the last one on top, so a larger index means
    // drawn above. This holds among children of one parent only, hence the search for direct
    // children.
    const QWidgetList order = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_GT(order.indexOf(error), order.indexOf(view.guideCard())) << "the error card is drawn above the guide";
    openPreferencesStore()->remove(kFirstRunGuideCompletedKey);
  }
}

// The compact bar is the top bar itself with its gear, over the two tabs;
// the desktop bar has no gear.
TEST(DashboardView, TheCompactTopBarOpensTheDrawerAndTheTabsSwitchThePage) {
  ViewFixture f;
  DashboardView::Parts parts;
  // This test uses the real top bar, as its gear is what is being tested. The bar gets a navigate
  // command that does nothing, since there is no router here.
  parts.slotFactories.topBar = [c = f.coordinator](const DashboardSlotCommands&, QWidget* parent) {
    DashboardSlotCommands commands;
    commands.navigate = [](const char*) {};
    return createTopBar(*c, commands, nullptr, parent);
  };
  for (const char* name : {"sidebar", "console"}) {
    DashboardSlotScreen named = [name](const DashboardSlotCommands&, QWidget* parent) -> QWidget* {
      auto* w = new QLabel(QString::fromLatin1(name), parent);
      w->setObjectName(QString::fromLatin1(name));
      return w;
    };
    (std::string(name) == "sidebar" ? parts.slotFactories.sidebar : parts.slotFactories.console) = named;
  }
  DashboardView view(*f.coordinator, std::move(parts));
  view.resize(640, 700);
  view.show();
  spin();
  ASSERT_TRUE(view.isCompact());
  view.closeDrawer();
  auto* bar = qobject_cast<DashboardTopBar*>(view.topBar());
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->settingsButton()->isVisible());
  EXPECT_EQ(bar->settingsButton()->toolTip(), "Settings");
  EXPECT_EQ(bar->layout()->indexOf(bar->settingsButton()), 0) << "the gear comes first";
  // The gear is known by its tool tip. Any other button with "Settings" written on it would be a
  // second way to the same drawer, so each button in the view is checked.
  for (QAbstractButton* b : view.findChildren<QAbstractButton*>()) {
    EXPECT_TRUE(b == bar->settingsButton() || b->text() != QStringLiteral("Settings"))
        << "one Settings button only: the top bar's";
  }
  bar->settingsButton()->click();
  EXPECT_TRUE(view.isDrawerOpen());
  view.closeDrawer();

  DashboardMobileTabSelector* tabs = view.tabSelector();
  ASSERT_NE(tabs, nullptr);
  // Both positions are taken in the view's coordinates: the top of the tabs against the bar's
  // lower edge, which is the bar's own point (0, height).
  EXPECT_GE(tabs->mapTo(&view, QPoint(0, 0)).y(), bar->mapTo(&view, QPoint(0, bar->height())).y())
      << "the tabs sit under the top bar";
  QTest::mouseClick(tabs->button(DashboardMobileTab::gcodeConsole), Qt::LeftButton);
  EXPECT_EQ(view.mobileTab(), DashboardMobileTab::gcodeConsole);
  EXPECT_TRUE(view.console()->isVisible());
  EXPECT_FALSE(view.simulationView()->isVisible());
  EXPECT_TRUE(tabs->button(DashboardMobileTab::gcodeConsole)->isSelected());
  QTest::mouseClick(tabs->button(DashboardMobileTab::simulation), Qt::LeftButton);
  EXPECT_TRUE(view.simulationView()->isVisible());
  EXPECT_FALSE(view.console()->isVisible());

  // Widening takes away what only the narrow layout has: the gear is hidden and tabSelector()
  // becomes null, so the earlier tabs pointer must not be used from here on. The top bar is kept,
  // and bar stays valid.
  view.resize(1200, 700);
  spin();
  ASSERT_FALSE(view.isCompact());
  EXPECT_FALSE(bar->settingsButton()->isVisible());
  EXPECT_EQ(view.tabSelector(), nullptr);
  EXPECT_EQ(view.mobileTab(), DashboardMobileTab::simulation);
}

// Leaving for another page drops the focus of the dashboard's fields: a
// focused field takes the wheel, and the first turn over it on the way back
// would change its setting (a tool kind, say) without the user choosing it.
TEST(DashboardView, AnotherPageLeavesNoFieldFocused) {
  ViewFixture f;
  DashboardView::Parts parts;
  QComboBox* kind = nullptr;
  // The factory runs while the view is being built and passes the combo box out through the
  // captured reference; kind is null until then.
  parts.slotFactories.sidebar = [&kind](const DashboardSlotCommands&, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    kind = new QComboBox(box);
    kind->addItems({QStringLiteral("Flat End Mill"), QStringLiteral("Ball Nose")});
    layout->addWidget(kind);
    return box;
  };
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new DashboardView(*f.coordinator, std::move(parts), &window);
  layout->addWidget(view);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_NE(kind, nullptr);
  // A widget has the keyboard focus only in the active window. Without a window manager nothing
  // activates this one, so it is done by hand before setFocus().
  QApplication::setActiveWindow(&window);
  kind->setFocus(Qt::MouseFocusReason);
  spin();
  ASSERT_TRUE(kind->hasFocus());
  view->hide();  // as the router does when the machine screen opens
  spin();
  view->show();
  spin();
  EXPECT_FALSE(kind->hasFocus());
  EXPECT_EQ(kind->currentIndex(), 0);
}

// The dashboard's keys work again, without a click, after every way the
// focus can leave it: another page and back (help), a dialog inside the
// window, the drawer, a focused control that goes away.
TEST(DashboardView, TheKeysWorkAgainAfterEverySheetDialogAndDrawer) {
  struct Case {
    const char* name;
    int width;
    // Takes the focus away from the dashboard in one particular way and ends with the dashboard in
    // front again. An ASSERT in one of these functions leaves only that function, and the key
    // checks after it still run.
    std::function<void(DashboardView&)> leaveAndComeBack;
  };
  const Case cases[] = {
      {"another page and back", 1280,
       [](DashboardView& view) {
         view.hide();  // as the router does for the help page
         spin();
         view.show();
       }},
      {"a dialog inside the window", 1280,
       [](DashboardView& view) {
         auto* dialog = new QDialog(view.window());
         // Setting the flags to Qt::Widget turns the dialog from a window into an ordinary child,
         // so it takes the focus inside the same window and no window activation tells the
         // dashboard when it closes.
         dialog->setWindowFlags(Qt::Widget);
         auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
         dialog->show();
         ok->setFocus(Qt::OtherFocusReason);
         spin();
         ASSERT_EQ(QApplication::focusWidget(), ok);
         delete dialog;
       }},
      {"a dialog in a window of its own", 1280,
       [](DashboardView& view) {
         auto* dialog = new QDialog(view.window());
         dialog->show();
         QApplication::setActiveWindow(dialog);
         spin();
         dialog->accept();
         QApplication::setActiveWindow(nullptr);  // as a desktop without a window manager leaves it
         spin();
         delete dialog;
       }},
      {"the drawer", 800,
       [](DashboardView& view) {
         view.openDrawer();
         // The sidebar is a plain label here, which takes no focus by default; without this policy
         // the case would not have the focus in the drawer when it closes.
         view.sidebar()->setFocusPolicy(Qt::StrongFocus);
         view.sidebar()->setFocus(Qt::OtherFocusReason);
         spin();
         ASSERT_TRUE(view.sidebar()->hasFocus());
         view.closeDrawer();
       }},
      {"a field that goes away", 1280,
       [](DashboardView& view) {
         auto* field = new QLineEdit(view.sidebar());
         field->show();
         field->setFocus(Qt::OtherFocusReason);
         spin();
         ASSERT_TRUE(field->hasFocus());
         // Deleting the focused widget takes the focus with it: nothing hands it on, so the
         // dashboard has to notice by itself.
         delete field;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is declared before the fixture so that it is destroyed after it. The fixture owns
    // the view through a unique_ptr and the window is the view's parent: in the opposite order the
    // window would delete the view first and the unique_ptr would delete it again.
    QWidget window;
    ViewFixture f;
    DashboardView& view = f.make(c.width, /*withCommands=*/true, &window);
    QApplication::setActiveWindow(&window);
    spin();
    view.closeDrawer();
    c.leaveAndComeBack(view);
    spin();
    // Both shortcuts are pressed, because a single one could match the mode the preview was
    // already in: at least one of the two has to cause a change.
    QTest::keyClick(&view, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(f.coordinator->preview().viewMode(), ViewMode::view3D) << "Ctrl+2 reaches the dashboard";
    QTest::keyClick(&view, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(f.coordinator->preview().viewMode(), ViewMode::view2D);
  }
}

// A dialog shown inside the window keeps its focus while it is open, also
// when the window is left and activated again.
TEST(DashboardView, AnOpenDialogInsideTheWindowKeepsItsFocus) {
  QWidget window;
  ViewFixture f;
  f.make(1280, /*withCommands=*/true, &window);
  QApplication::setActiveWindow(&window);
  spin();
  QDialog dialog(&window);
  dialog.setWindowFlags(Qt::Widget);
  auto* field = new QLineEdit(&dialog);
  dialog.show();
  field->setFocus(Qt::OtherFocusReason);
  spin();
  ASSERT_TRUE(field->hasFocus());
  // Leaving and activating the window again is the moment the dashboard would take the focus back
  // for its keys. It must not do so while the dialog is open, or typing would leave the field.
  QApplication::setActiveWindow(nullptr);
  spin();
  QApplication::setActiveWindow(&window);
  spin();
  EXPECT_TRUE(field->hasFocus());
}

// Slots without a factory leave null pointers for the sidebar and the console, while the
// simulation's place exists as an empty widget. Code using the first two has to allow for null.
TEST(DashboardView, EmptySlotsShowNothing) {
  ViewFixture f;
  DashboardView::Parts parts;
  DashboardView view(*f.coordinator, std::move(parts));
  view.resize(1200, 700);
  view.show();
  spin();
  EXPECT_EQ(view.sidebar(), nullptr);
  EXPECT_EQ(view.console(), nullptr);
  ASSERT_NE(view.simulationView(), nullptr);
  EXPECT_TRUE(view.simulationView()->findChildren<QWidget*>().isEmpty());
  EXPECT_FALSE(view.guideCard()->isVisible());
}

// A screen that hides itself (the sequence banner without a relief job)
// stays hidden when the dashboard lays its slots out, then and after a
// switch of layout; the others show.
TEST(DashboardView, ASlotThatHidItselfStaysHidden) {
  ViewFixture f;
  DashboardView::Parts parts;
  parts.slotFactories.banner = [](const DashboardSlotCommands&, QWidget* parent) -> QWidget* {
    auto* banner = new QLabel(QStringLiteral("banner"), parent);
    // Hidden in its own factory, before the dashboard places it. The layout must not call show()
    // on it merely because it places its slots.
    banner->hide();
    return banner;
  };
  parts.slotFactories.topBar = [](const DashboardSlotCommands&, QWidget* parent) -> QWidget* {
    return new QLabel(QStringLiteral("top bar"), parent);
  };
  DashboardView view(*f.coordinator, std::move(parts));
  view.resize(1200, 700);
  view.show();
  spin();
  // The factories set no object names here; the slots are found by the names the dashboard gives
  // them.
  auto* banner = view.findChild<QWidget*>(QStringLiteral("bannerSlot"));
  auto* topBar = view.findChild<QWidget*>(QStringLiteral("topBarSlot"));
  ASSERT_NE(banner, nullptr);
  ASSERT_NE(topBar, nullptr);
  EXPECT_FALSE(banner->isVisible());
  EXPECT_TRUE(topBar->isVisible());
  view.resize(600, 700);
  spin();
  ASSERT_TRUE(view.isCompact());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_TRUE(topBar->isVisible());
  // Shown in the narrow layout and checked after the switch to the wide one: the layout has to
  // carry over the current state, not the one from the start.
  banner->show();
  view.resize(1200, 700);
  spin();
  EXPECT_TRUE(banner->isVisible()) << "once it shows itself, it stays shown";
}

TEST(DashboardView, NoticesFloatFourHundredPixelsWide) {
  ViewFixture f;
  DashboardView& view = f.make(1200);
  view.showNotice(QStringLiteral("Error loading file: nope"), NoticeKind::error);
  ASSERT_NE(view.currentNotice(), nullptr);
  EXPECT_EQ(view.currentNotice()->width(), DashboardView::kNoticeWidth);
  EXPECT_EQ(view.currentNotice()->text(), "Error loading file: nope");
}

// The rendered view's empty card sits at the bottom centre where notices
// float; neither the dashboard's notice nor the project's covers it, nor
// each other.
TEST(DashboardView, NoticesRiseAboveTheEmptyViewsCardAndEachOther) {
  ViewFixture f;
  DashboardView& view = f.make(1200);
  auto* hint = new RenderEmptyHint(f.coordinator->generation(), &view);
  hint->setOnGenerate([] {});
  // The size has to be settled first, as the position below is worked out from it: centred, with
  // 20 pixels left beneath.
  hint->adjustSize();
  hint->move((view.width() - hint->width()) / 2, view.height() - hint->height() - 20);
  hint->show();
  spin();
  // The hint, the notice and the project's notice need not share a parent, so their rectangles are
  // brought into the view's coordinates before they are compared.
  auto inView = [&](QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
  view.showNotice(QStringLiteral("Error loading file: empty.svg is empty: there is no drawing in it."),
                  NoticeKind::error);
  spin();
  QLabel* notice = view.currentNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(inView(notice).intersects(inView(hint)))
      << "notice " << inView(notice).top() << ".." << inView(notice).bottom() << ", card " << inView(hint).top();
  // The notice moves up to make room, but not so far that it leaves the top of the view.
  EXPECT_GE(inView(notice).top(), 0);

  ProjectNoticeOverlay projectNotices;
  projectNotices.showNotice(&view, ProjectNotice{"New project created.", false, 400, 4000});
  spin();
  auto* projectNotice = view.window()->findChild<QLabel*>(QStringLiteral("projectNotice"));
  ASSERT_NE(projectNotice, nullptr);
  EXPECT_FALSE(inView(projectNotice).intersects(inView(hint)));
  EXPECT_FALSE(inView(projectNotice).intersects(inView(notice)));

  // A newer notice takes the old one's place instead of stepping over it.
  const QRect first = inView(notice);
  // The two texts differ in length, so the boxes may differ in height. The lower edge is compared,
  // being the side a notice is placed from.
  view.showNotice(QStringLiteral("Settings changed."), NoticeKind::info);
  spin();
  EXPECT_EQ(inView(view.currentNotice()).bottom(), first.bottom());
}

// A notice floats over the dashboard: its box stands out from what it covers
// (3:1, as any graphic) and its text reads on the box, in both themes.
TEST(DashboardView, NoticesStandOutInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set before the view is made, so its widgets start with these colours. The inner block ends
    // the view before the palette is put back.
    QApplication::setPalette(themePalette(themeColors(dark)));
    {
      ViewFixture f;
      DashboardView& view = f.make(1200);
      for (NoticeKind kind : {NoticeKind::info, NoticeKind::success, NoticeKind::error}) {
        view.showNotice(QStringLiteral("Tool changed to a V-bit: V-carving cuts with a V-bit."), kind);
        spin();
        QLabel* notice = view.currentNotice();
        ASSERT_NE(notice, nullptr);
        const QImage image = view.grab().toImage();
        const QColor box = testing::dominantColour(view, *notice, image);
        // A point 6 pixels to the left of the box at half its height: what is painted there is
        // what the box has to stand out from.
        const QPoint beside = notice->geometry().topLeft() + QPoint(-6, notice->height() / 2);
        const QColor around = image.pixelColor(beside);
        EXPECT_GE(testing::contrastRatio(box, around), testing::kGraphicContrast)
            << int(kind) << " box " << box.name().toStdString() << " on " << around.name().toStdString();
        // The check returns the texts that are too faint. Joined and compared with nothing, a
        // failure prints which ones they are.
        EXPECT_EQ(testing::lowContrastTexts(*notice, notice->grab().toImage()).join(QStringLiteral("; ")).toStdString(),
                  "")
            << int(kind);
      }
    }
    QApplication::setPalette(QPalette());
  }
}

TEST(GuideCard, FollowsTheGuideAndDismissingRemovesIt) {
  ViewFixture f;
  DashboardView& view = f.make(1200);
  FirstRunGuideOverlay* card = view.guideCard();
  EXPECT_FALSE(card->isVisible());
  FirstRunGuideController& guide = f.coordinator->firstRunGuide();
  guide.startForSample();
  ASSERT_TRUE(guide.isVisible());
  spin();
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->counter()->text(), "1 of 5");
  EXPECT_EQ(card->title()->text(), "Make your first toolpath");
  EXPECT_LE(card->width(), FirstRunGuideOverlay::kMaxWidth);
  EXPECT_EQ(card->dismissButton()->toolTip(), "Dismiss first-run guide");
  // It sits under the top bar, centred over its column: the project's name
  // and commands stay in sight.
  QWidget* bar = view.topBar();
  ASSERT_NE(bar, nullptr);
  const QRect barArea(bar->mapTo(&view, QPoint(0, 0)), bar->size());
  EXPECT_FALSE(card->geometry().intersects(barArea))
      << "card top " << card->geometry().top() << ", bar bottom " << barArea.bottom();
  // One pixel is allowed for rounding, as an odd and an even width have no common whole-pixel
  // centre.
  EXPECT_NEAR(card->geometry().center().x(), barArea.center().x(), 1);
  // A generation's card comes up; the guide stays above it.
  f.coordinator->activity().startLoading({"a", "b"}, "G-Code Generation Engine", true, false);
  spin();
  EXPECT_TRUE(card->isVisible());
  const QWidgetList order = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // The loading card goes below the guide, the opposite of the error card, whose scrim has to
  // cover it.
  EXPECT_GT(order.indexOf(card), order.indexOf(view.activityOverlays()->loading()));
  f.coordinator->activity().clearLoading();
  QTest::mouseClick(card->dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(card->isVisible());
  // Dismissing counts as finished: the guide goes to done, not back to hidden.
  EXPECT_EQ(guide.step(), FirstRunGuideStep::done);
}

// The card never hides a control the guide points at: a step asking for the
// 3D view keeps the card clear of the view switch, wherever the card would
// otherwise sit.
TEST(GuideCard, KeepsClearOfTheControlsTheGuidePointsAt) {
  openPreferencesStore()->remove(kFirstRunGuideCompletedKey);  // an earlier test may have finished the guide
  ViewFixture f;
  DashboardView& view = f.make(1280);
  FirstRunGuideController& guide = f.coordinator->firstRunGuide();
  guide.startForSample();
  spin();
  FirstRunGuideOverlay* card = view.guideCard();
  ASSERT_TRUE(card->isVisible());
  // A view switch where a narrow window puts it: under the card's place.
  auto* host = new QWidget(&view);
  // Lies over the card's own place, starting 8 pixels below its top edge and reaching 40 pixels
  // further to either side, so a card that stayed where it was would cover the buttons.
  host->setGeometry(card->geometry().adjusted(-40, 8, 40, 60));
  auto* switch3d = new QPushButton(QStringLiteral("3D"), host);
  switch3d->setGeometry(host->width() / 2 - 30, 4, 60, 30);
  auto* render = new QPushButton(QStringLiteral("Render"), host);
  render->setGeometry(host->width() / 2 + 40, 4, 80, 30);
  host->show();
  FirstRunActionTarget::attach(switch3d, FirstRunGuideStep::inspect3d, 6, guide);
  // The toolbar's options name their step instead of wearing a ring.
  render->setProperty("firstRunStep", static_cast<int>(FirstRunGuideStep::render));
  // The host was made after the card and would lie above it; raising the card restores the order
  // in which it could hide the buttons.
  card->raise();
  // Moves the guide from generate to inspect3d. The card has to find its new place on this step
  // change, as nothing else in the view moves. It must keep clear of Render too, which belongs to
  // the step after, and must not escape over the top bar or out of the view.
  guide.generated();
  ASSERT_EQ(guide.step(), FirstRunGuideStep::inspect3d);
  spin();
  auto inView = [&](QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
  EXPECT_FALSE(card->geometry().intersects(inView(switch3d)))
      << "card " << card->geometry().top() << ".." << card->geometry().bottom() << ", switch "
      << inView(switch3d).top();
  EXPECT_FALSE(card->geometry().intersects(inView(render)));
  EXPECT_TRUE(view.rect().contains(card->geometry()));
  EXPECT_FALSE(card->geometry().intersects(QRect(view.topBar()->mapTo(&view, QPoint(0, 0)), view.topBar()->size())));
  guide.dismiss();
}

TEST(GuideCard, TheRingPulsesAroundTheCurrentStepsControlOnly) {
  MotionPolicy::overrideForTests(false);
  QWidget host;
  host.resize(400, 300);
  auto* generate = new QPushButton(QStringLiteral("Generate G-Code"), &host);
  generate->setGeometry(20, 20, 160, 40);
  auto* play = new QPushButton(QStringLiteral("Play"), &host);
  play->setGeometry(20, 100, 60, 40);
  auto* slider = new QWidget(&host);
  slider->setGeometry(100, 100, 200, 20);
  host.show();
  QTemporaryDir prefs;
  // The guide gets a factory for its store, and each call opens the same file. The folder is
  // declared before the guide, so it is still there for a write made while the guide exists.
  FirstRunGuideController guide([path = prefs.filePath(QStringLiteral("guide.ini"))] {
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
  });
  auto* onGenerate = FirstRunActionTarget::attach(generate, FirstRunGuideStep::generate, 10, guide);
  auto* onPlay = FirstRunActionTarget::attach(play, FirstRunGuideStep::playback, 100, guide);
  auto* onSlider = FirstRunActionTarget::attach(slider, FirstRunGuideStep::playback, 12, guide);
  // A ring attached to the hidden step, a step that is not shown to the user: it must stay out of
  // sight while the guide is on another step, although it shares its control with a ring that does
  // appear.
  auto* never = FirstRunActionTarget::attach(slider, FirstRunGuideStep::hidden, 6, guide);
  EXPECT_FALSE(onGenerate->isVisible()) << "hidden step: nothing pulses";
  guide.startForSample();
  ASSERT_EQ(guide.step(), FirstRunGuideStep::generate);
  EXPECT_TRUE(onGenerate->isVisible());
  // The ring stands out 7 pixels on each side: the button at (20, 20) of 160 by 40 gives a ring at
  // (13, 13) of 174 by 54. Both are in the host's coordinates.
  EXPECT_EQ(onGenerate->geometry(), generate->geometry().adjusted(-7, -7, 7, 7));
  EXPECT_TRUE(onGenerate->testAttribute(Qt::WA_TransparentForMouseEvents)) << "taps reach the control";
  EXPECT_FALSE(onPlay->isVisible());
  EXPECT_FALSE(never->isVisible());
  // Each call reports what the user did in one step, in the guide's order: generate, inspect3d,
  // render, then playback.
  guide.generated();
  guide.selected3d();
  guide.selectedRender();
  ASSERT_EQ(guide.step(), FirstRunGuideStep::playback);
  EXPECT_FALSE(onGenerate->isVisible());
  EXPECT_TRUE(onPlay->isVisible());
  EXPECT_TRUE(onSlider->isVisible()) << "both playback controls pulse together";
  generate->move(40, 40);
  // No spin() in between: the ring moves together with its control, not on a later pass of the
  // event loop.
  EXPECT_EQ(onGenerate->geometry(), generate->geometry().adjusted(-7, -7, 7, 7)) << "the ring follows its control";
  guide.dismiss();
  EXPECT_FALSE(onPlay->isVisible());
  EXPECT_FALSE(onSlider->isVisible());
  // A control may go away while a ring is attached to it. Running the event loop afterwards brings
  // out anything still pointing at the deleted button; onPlay must not be used from here on.
  delete play;
  spin();
  MotionPolicy::overrideForTests(std::nullopt);
}

// Each step the user sees has a text with its position among five. Hidden and done have none, so
// callers must check the optional before reading it.
TEST(GuideCard, TextsAndCounters) {
  const std::vector<std::pair<FirstRunGuideStep, const char*>> cases = {
      {FirstRunGuideStep::generate, "1 of 5"},      {FirstRunGuideStep::inspect3d, "2 of 5"},
      {FirstRunGuideStep::render, "3 of 5"},        {FirstRunGuideStep::playback, "4 of 5"},
      {FirstRunGuideStep::sendToMachine, "5 of 5"},
  };
  for (const auto& [step, counter] : cases) {
    const auto text = firstRunGuideText(step);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(firstRunGuideCounter(text->position).toStdString(), counter);
  }
  EXPECT_FALSE(firstRunGuideText(FirstRunGuideStep::hidden).has_value());
  EXPECT_FALSE(firstRunGuideText(FirstRunGuideStep::done).has_value());
  EXPECT_EQ(firstRunGuideText(FirstRunGuideStep::sendToMachine)->instruction,
            "Click Send to Machine in the G-Code Console to prepare this job for your connected machine.");
}

// ---- Activity cards ----

TEST(ActivityCards, ProgressStepsAndTheCancelButton) {
  // The share of finished steps: with step 2 of 5 current, two are done, which is 0.4. No steps at
  // all gives 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(loadingFraction(2, 5), 0.4);
  EXPECT_DOUBLE_EQ(loadingFraction(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(loadingFraction(0, 1), 0.0);
  ViewFixture f;
  DashboardView& view = f.make(1200);
  DashboardActivityController& activity = f.coordinator->activity();
  activity.startLoading({"s1", "s2", "s3", "s4", "s5"}, "G-Code Generation Engine", true, false);
  activity.setStepIndex(2);
  spin();
  LoadingOverlay* loading = view.activityOverlays()->loading();
  ASSERT_TRUE(loading->isVisible());
  // The bar runs from 0 to 1000, so 0.4 is 400. Steps before the index are done, the one at the
  // index is current, and the rest are waiting.
  EXPECT_EQ(loading->progress()->value(), 400);
  std::vector<std::string> states;
  for (QLabel* label : loading->stepLabels()) states.push_back(label->property("stepState").toString().toStdString());
  EXPECT_EQ(states, (std::vector<std::string>{"done", "done", "current", "waiting", "waiting"}));
  EXPECT_TRUE(loading->cancelButton()->isVisible());
  QTest::mouseClick(loading->cancelButton(), Qt::LeftButton);
  spin();
  EXPECT_FALSE(activity.isGenerating());
  EXPECT_FALSE(loading->isVisible());

  // With the two flags the other way round this is an import, and the same card comes up without
  // its cancel button. A list of no steps is allowed too and leaves the bar at 0.
  activity.startLoading({"Interpreting program\u2026"}, "Opening G-code", false, true);
  spin();
  EXPECT_TRUE(loading->isVisible());
  EXPECT_FALSE(loading->cancelButton()->isVisible()) << "imports cannot be cancelled";
  EXPECT_EQ(loading->progress()->value(), 0);
  ASSERT_EQ(loading->stepLabels().size(), 1u);
  EXPECT_EQ(loading->stepLabels()[0]->property("stepState").toString(), "current");
  activity.startLoading({}, "Nothing to show", false, true);
  spin();
  EXPECT_TRUE(loading->stepLabels().empty());
  EXPECT_EQ(loading->progress()->value(), 0);
}

// A long step's engine work shows how far it got: the figure after the
// step's own words, the bar moving within the step, and a new step starting
// without a figure.
TEST(ActivityCards, ALongStepShowsItsPercentage) {
  // The third argument is how much of the current step is done, limited to one whole step: (4 +
  // 0.5) / 5 is 0.9, while 7.0 counts as 1 and gives 5 / 5. A NaN counts as nothing done, leaving
  // 4 / 5.
  EXPECT_DOUBLE_EQ(loadingFraction(4, 5, 0.5), 0.9);
  EXPECT_DOUBLE_EQ(loadingFraction(4, 5, 7.0), 1.0);
  EXPECT_DOUBLE_EQ(loadingFraction(4, 5, std::nan("")), 0.8);
  ViewFixture f;
  DashboardView& view = f.make(1200);
  DashboardActivityController& activity = f.coordinator->activity();
  activity.startLoading({"s1", "s2", "s3", "s4", "Preparing simulation session..."}, "G-Code Generation Engine", true,
                        false);
  activity.setStepIndex(4);
  spin();
  LoadingOverlay* loading = view.activityOverlays()->loading();
  ASSERT_EQ(loading->stepLabels().size(), 5u);
  EXPECT_EQ(loading->stepLabels()[4]->text(), QStringLiteral("\u25CC  Preparing simulation session..."));

  struct Case {
    std::uint64_t done, total;
    const char* shown;
    int bar;
  };
  // The figure is rounded down, so 100 % appears only when everything is done: 241 of 242 is 99.59
  // % and shows 99. The bar is worked out from that whole figure: (4 + 0.99) / 5 gives 998, where
  // the exact share would give 999. For 102 of 242 the figure is 42, and (4 + 0.42) / 5 gives 884.
  for (const Case& c : {Case{0, 242, "0 %", 800}, Case{102, 242, "42 %", 884}, Case{241, 242, "99 %", 998},
                        Case{242, 242, "100 %", 1000}}) {
    SCOPED_TRACE(c.shown);
    activity.setStepProgress(c.done, c.total);
    spin();
    EXPECT_EQ(loading->stepLabels()[4]->text(),
              QStringLiteral("\u25CC  Preparing simulation session... ") + QString::fromUtf8(c.shown));
    EXPECT_EQ(loading->progress()->value(), c.bar);
    EXPECT_EQ(loading->stepLabels()[3]->text(), QStringLiteral("\u2713  s4")) << "only the current step";
  }
  activity.setStepProgress(5, 0);  // no whole: ignored
  // The call with a total of 0 leaves the last good figure standing instead of clearing it.
  EXPECT_EQ(activity.stepPercent(), 100);
  activity.setStepIndex(5);
  EXPECT_FALSE(activity.stepPercent()) << "a new step starts without a figure";
  activity.startLoading({"a"}, "again", true, false);
  EXPECT_FALSE(activity.stepPercent());
}

// The remedies decide which error card appears: with none it is a plain message with an OK button,
// with one it becomes the preflight check with a correction form.
SetupIssue blocking(std::vector<Remedy> remedies) {
  SetupIssue issue;
  issue.severity = IssueSeverity::blocking;
  issue.message = "Cut depth exceeds the stock thickness";
  issue.remedies = std::move(remedies);
  return issue;
}

// A blocking cut depth with one remedy: set it to `suggested`, within (0, 19].
std::shared_ptr<GenerationCorrection> cutDepthCorrection(double suggested) {
  Remedy remedy;
  remedy.label = "Use the stock thickness";
  ParamChange change;
  change.param = SettingParam::cutDepth;
  change.suggestedValue = suggested;
  change.minimum = 0.0;
  change.minimumExclusive = true;
  change.maximum = 19.0;
  remedy.changes = {change};
  auto correction = std::make_shared<GenerationCorrection>();
  correction->issues = {blocking({remedy})};
  return correction;
}

TEST(ActivityCards, TheErrorCardsKindsAndWaysToClose) {
  ViewFixture f;
  DashboardView& view = f.make(1200);
  DashboardActivityController& activity = f.coordinator->activity();
  ErrorOverlay* error = view.activityOverlays()->error();

  auto withoutRemedy = std::make_shared<GenerationCorrection>();
  withoutRemedy->issues = {blocking({})};
  activity.setError("Cut depth exceeds the stock thickness", withoutRemedy);
  spin();
  ASSERT_TRUE(error->isVisible());
  EXPECT_EQ(error->title()->text(), "Error Occurred");
  EXPECT_TRUE(error->okButton()->isVisible());
  EXPECT_EQ(error->form(), nullptr);
  // A tap on the card's own text keeps it; beside the card clears it.
  QTest::mouseClick(error->message(), Qt::LeftButton);
  EXPECT_TRUE(activity.errorMessage().has_value());
  // The point (3, 3) is in the corner of the overlay, on the scrim well away from the card in the
  // middle.
  QTest::mouseClick(error, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_FALSE(activity.errorMessage().has_value());
  spin();
  EXPECT_FALSE(error->isVisible());

  const std::shared_ptr<GenerationCorrection> fixable = cutDepthCorrection(6.0);
  // An error while the loading card is up lies above it.
  activity.startLoading({"a"}, "G-Code Generation Engine", true, false);
  activity.setError("Cut depth exceeds the stock thickness", fixable);
  spin();
  EXPECT_EQ(error->title()->text(), "Preflight Check");
  EXPECT_FALSE(error->okButton()->isVisible());
  EXPECT_NE(qobject_cast<GenerationCorrectionForm*>(error->form()), nullptr) << "the program's own form";
  const QWidgetList order = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_GT(order.indexOf(error), order.indexOf(view.activityOverlays()->loading()));
  QTest::mouseClick(error->dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(activity.errorMessage().has_value());

  activity.setError("Something failed");
  spin();
  QTest::mouseClick(error->okButton(), Qt::LeftButton);
  EXPECT_FALSE(activity.errorMessage().has_value());
}

// The error card takes the keys a dialog takes: it opens with its default
// button focused, Escape dismisses it, Return and Enter press that button,
// and the keys go back to where they were. The dashboard's own Escape must
// not take the press while the card is up.
TEST(ActivityCards, TheErrorCardAnswersTheKeyboard) {
  // One row for each key and kind of card. fixable chooses the card with the correction form, and
  // applied tells whether the key is expected to change the cut depth. The Enter row carries
  // KeypadModifier, as the Enter key of a number pad does.
  struct Case {
    const char* name;
    bool fixable;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool applied;
  };
  for (const Case& c : {Case{"Escape dismisses", false, Qt::Key_Escape, Qt::NoModifier, false},
                        Case{"Return presses OK", false, Qt::Key_Return, Qt::NoModifier, false},
                        Case{"Enter presses OK", false, Qt::Key_Enter, Qt::KeypadModifier, false},
                        Case{"Escape dismisses the check", true, Qt::Key_Escape, Qt::NoModifier, false},
                        Case{"Return applies the correction", true, Qt::Key_Return, Qt::NoModifier, true}}) {
    SCOPED_TRACE(c.name);
    ViewFixture f;
    // The dashboard's own keys are switched on, since the test is about which of the two gets the
    // Escape.
    DashboardView& view = f.make(1200, true);
    view.activateWindow();
    // Without an active window there is no focus widget, and neither the starting point nor the
    // return of the focus could be checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    spin();
    QWidget* before = QApplication::focusWidget();
    ASSERT_NE(before, nullptr);
    DashboardActivityController& activity = f.coordinator->activity();
    ErrorOverlay* error = view.activityOverlays()->error();
    const double depth = f.coordinator->document().settings().engraveDepth;

    const std::shared_ptr<GenerationCorrection> correction = c.fixable ? cutDepthCorrection(7.5) : nullptr;
    activity.setError("Failed to parse SVG: not an SVG document", correction);
    spin();
    ASSERT_TRUE(error->isVisible());
    // The default button depends on the card: the form's apply button where there is a correction,
    // otherwise OK.
    QPushButton* primary =
        c.fixable ? error->form()->findChild<QPushButton*>(QStringLiteral("correctionApply")) : error->okButton();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), primary);

    // Sent to whichever widget has the focus, as a real key press would be, so the card answers
    // only if it did take the focus.
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    spin();
    EXPECT_FALSE(activity.errorMessage().has_value());
    EXPECT_FALSE(error->isVisible());
    // The correction names SettingParam::cutDepth, and its value arrives in the settings as
    // engraveDepth. Escape on the same card must leave the depth as it was.
    EXPECT_EQ(f.coordinator->document().settings().engraveDepth, c.applied ? 7.5 : depth);
    EXPECT_EQ(QApplication::focusWidget(), before);
  }
}

// ---- The root ----

QCoro::Task<> nothingToInitialize(DashboardCoordinator&) { co_return; }

TEST(AppProviders, WiresTheControllersAndMakesTheMachineOnlyWhenLookedUp) {
  MotionPolicy::overrideForTests(false);
  QTemporaryDir prefs;
  int machinesMade = 0;
  AppProviders::Parts parts;
  parts.themeMode = ThemeMode::system;
  parts.backend = std::make_shared<FakeBackend>();
  // Leaves out the start-up work, so there is no sample import and no guide, and a send finds
  // nothing to send.
  parts.initializeCoordinator = nothingToInitialize;
  // A D-Bus connection by a name nobody has opened is not connected, so the desktop's colour
  // scheme stays unknown whatever machine the test runs on.
  parts.desktopScheme = std::make_shared<DesktopColorScheme>(QDBusConnection(QStringLiteral("carvolane-no-bus")));
  parts.themeStore = [path = prefs.filePath(QStringLiteral("theme.ini"))] {
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
  };
  parts.makeMachine = [&machinesMade] {
    ++machinesMade;
    return std::make_unique<machine::MachineController>(machine::MachineController::defaultServices());
  };
  std::function<void(QWidget*)> openSettings;
  parts.dashboardSlots = [&openSettings](AppContext&) {
    DashboardSlots screens;
    screens.sidebar = [&openSettings](const DashboardSlotCommands& commands, QWidget* parent) -> QWidget* {
      // Keeps the command the root hands to its slots, so the test can open the settings the way a
      // screen in a slot would.
      openSettings = commands.openSettings;
      return new QWidget(parent);
    };
    return screens;
  };
  {
    // The root lives in a block of its own, so it is gone before the palette it set is put back
    // below. The counter and the folder its factories refer to are declared outside and outlive
    // it.
    AppProviders root(std::move(parts));
    root.resize(1280, 800);
    root.show();
    spin();
    AppContext& context = root.context();
    DashboardCoordinator& c = *root.coordinator();
    // Addresses are compared, not values: the context has to hand out the very controllers the
    // root works with, as a second instance would miss changes.
    EXPECT_EQ(&context.theme(), &root.theme());
    EXPECT_EQ(&context.coordinator(), &c);
    EXPECT_EQ(&context.coordinator().document(), &c.document());
    EXPECT_EQ(&context.coordinator().selection(), &c.selection());
    EXPECT_EQ(&context.coordinator().generation(), &c.generation());
    EXPECT_EQ(&context.coordinator().simulation(), &c.simulation());
    EXPECT_EQ(&context.coordinator().preview(), &c.preview());
    EXPECT_EQ(&context.coordinator().activity(), &c.activity());
    EXPECT_EQ(&context.coordinator().firstRunGuide(), &c.firstRunGuide());
    EXPECT_EQ(root.router().currentRouteName(), "dashboard");
    ASSERT_NE(root.dashboard(), nullptr);
    EXPECT_FALSE(root.isDark()) << "system with no desktop answer is light";

    // Sending with nothing to send opens the machine screen without making
    // the machine controller.
    QCoro::connect(root.dashboard()->actions().sendToMachine(), &root, [] {});
    spin();
    EXPECT_EQ(root.router().currentRouteName(), "machine");
    EXPECT_FALSE(context.isMachineMade());
    EXPECT_EQ(machinesMade, 0);
    // The first lookup makes the controller and later ones return the same one; the count of 1
    // after two lookups confirms it.
    machine::MachineController* made = &context.machine();
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(&context.machine(), made);
    EXPECT_EQ(machinesMade, 1);

    // The screens in the slots open the settings dialog over the root's theme.
    ASSERT_TRUE(openSettings);
    openSettings(root.dashboard());
    spin();
    // QPointer becomes null when the dialog is deleted, and that is what the wait below watches
    // for, since the deletion may come only once the event loop runs.
    QPointer<SettingsDialog> settings = root.findChild<SettingsDialog*>();
    ASSERT_FALSE(settings.isNull());
    EXPECT_TRUE(settings->isVisible());
    settings->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); }, 5000)) << "a closed settings dialog is deleted";

    root.theme().setMode(ThemeMode::dark);
    EXPECT_TRUE(root.isDark());
    EXPECT_LT(root.palette().color(QPalette::Window).lightness(), 128);
  }
  // The root set the application's palette; later tests start from Qt's.
  QApplication::setPalette(QPalette());
  MotionPolicy::overrideForTests(std::nullopt);
}

// A theme change on screen fades the old look out over 200 ms; with reduced
// motion it switches at once.
TEST(AppProviders, ThemeChangesCrossFadeUnlessMotionIsReduced) {
  QTemporaryDir prefs;
  for (const bool animate : {true, false}) {
    SCOPED_TRACE(animate ? "animated" : "reduced motion");
    MotionPolicy::overrideForTests(animate);
    AppProviders::Parts parts;
    parts.backend = std::make_shared<FakeBackend>();
    parts.initializeCoordinator = nothingToInitialize;
    parts.desktopScheme = std::make_shared<DesktopColorScheme>(QDBusConnection(QStringLiteral("carvolane-no-bus")));
    parts.themeStore = [path = prefs.filePath(QStringLiteral("theme.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    // The starting theme is given, so that the switch to dark below is a real change.
    parts.themeMode = ThemeMode::light;
    {
      AppProviders root(std::move(parts));
      root.resize(1000, 700);
      root.show();
      spin();
      EXPECT_EQ(root.themeFade(), nullptr) << "the first theme does not fade in";
      root.theme().setMode(ThemeMode::dark);
      EXPECT_TRUE(root.isDark());
      EXPECT_LT(root.palette().color(QPalette::Window).lightness(), 128) << "the new theme is in force at once";
      // The fade is a separate widget over the root that shows the old look. It is tracked through
      // a QPointer because it deletes itself at the end.
      QPointer<QWidget> fade = root.themeFade();
      if (!animate) {
        EXPECT_EQ(fade, nullptr);
        // Leaving the round here still destroys the root, as the block is left with it.
        continue;
      }
      ASSERT_NE(fade, nullptr);
      EXPECT_TRUE(fade->isVisible());
      // The fade covers the whole root and lets mouse events through, so the window can be used
      // while it runs.
      EXPECT_EQ(fade->geometry(), root.rect());
      EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
      auto* animation = fade->findChild<QVariantAnimation*>();
      ASSERT_NE(animation, nullptr);
      EXPECT_EQ(animation->duration(), AppProviders::kThemeFadeMs);
      EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::Linear);
      // Only a real change fades: the same look again does nothing.
      root.theme().setMode(ThemeMode::dark);
      // The same widget as before: setting the mode already in force neither starts a second fade
      // nor ends the running one.
      EXPECT_EQ(root.themeFade(), fade.data());
      ASSERT_TRUE(QTest::qWaitFor([&] { return fade.isNull(); }, 2000)) << "gone when the fade ends";
    }
  }
  QApplication::setPalette(QPalette());
  MotionPolicy::overrideForTests(std::nullopt);
}

TEST(DashboardView, Screenshots) {
  {
    // The first fixture ends with this block, before the second is made. Its destructor lifts the
    // motion override, which would otherwise happen while the second one was relying on it.
    ViewFixture f;
    DashboardView& view = f.make(1280);
    f.coordinator->firstRunGuide().startForSample();
    spin();
    testing::expectScreenshot(view, QStringLiteral("dashboard_desktop"));
    f.coordinator->activity().startLoading(
        {"Compiling vector contours...", "Clearing pocket...", "Optimizing transit path ordering (2-opt TSP)...",
         "Formatting G-code program syntax...", "Preparing simulation session..."},
        "G-Code Generation Engine", true, false);
    f.coordinator->activity().setStepIndex(2);
    spin();
    testing::expectScreenshot(view, QStringLiteral("dashboard_loading"));
    // Takes the loading card away, so the third picture shows the preflight card without it.
    f.coordinator->activity().clearLoading();
    Remedy remedy;
    remedy.label = "Use the stock thickness";
    ParamChange change;
    change.param = SettingParam::cutDepth;
    change.suggestedValue = 6.0;
    change.minimumExclusive = true;
    change.maximum = 19.0;
    remedy.changes = {change};
    auto fixable = std::make_shared<GenerationCorrection>();
    fixable->issues = {blocking({remedy})};
    f.coordinator->activity().setError("Cut depth exceeds the stock thickness", fixable);
    spin();
    testing::expectScreenshot(view, QStringLiteral("dashboard_preflight"));
  }
  ViewFixture f;
  // A view that starts this narrow opens its drawer by itself, so the picture shows the compact
  // layout with the drawer open.
  DashboardView& compact = f.make(640);
  spin();
  testing::expectScreenshot(compact, QStringLiteral("dashboard_compact"));
}

}  // namespace
}  // namespace carvolane::app
