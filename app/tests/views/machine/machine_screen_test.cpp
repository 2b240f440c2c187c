// The machine screen's widgets over a real machine controller: on a scripted
// link where the test must hold a connection attempt open, otherwise on a
// pseudo-terminal against the GRBL responder. Screenshots are written when
// CARVOLANE_SCREENSHOT_DIR is set.

#include "../../support/screenshot_checks.hpp"
#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "shell/themes.hpp"
#include "support/fluidnc_loopback.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"
#include "views/dashboard_actions.hpp"
#include "views/machine_view/machine_view.hpp"
#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/machine/accessory_cards.hpp"
#include "widgets/machine/connection_card.hpp"
#include "widgets/machine/console_card.hpp"
#include "widgets/machine/dro_card.hpp"
#include "widgets/machine/job_card.hpp"
#include "widgets/machine/job_dialogs.hpp"
#include "widgets/machine/jog_card.hpp"
#include "widgets/machine/jog_dialogs.hpp"
#include "widgets/machine/machine_inputs.hpp"
#include "widgets/machine/machine_style.hpp"
#include "widgets/machine/panel_card.hpp"
#include "widgets/machine/recovery_card.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTextStream>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace carvolane::app::machine_screen {
namespace {

using machine::MachineController;
using machine::MachineEndpoint;
using machine::TransportKind;
using machine::testing::drain;
using machine::testing::GrblPtyResponder;
using machine::testing::MachineTestRig;
using machine::testing::run;
using machine::testing::settle;

// Finds a descendant of `in` by object name and type, at any depth, and gives null when there is
// none. The result is borrowed from the widget tree, so callers assert that it is not null before
// they read it.
template <class T>
T* child(QWidget* in, const QString& name) {
  return in->findChild<T*>(name);
}

// Gives the first visible top-level widget of type T, or null. Hidden ones are passed over,
// because a dialog that was closed can still exist for a while. Where a coroutine opens the dialog
// after some turns of the event loop, the tests call this inside settle(); where the click itself
// opens it, one call is enough.
template <class T>
T* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
  }
  return nullptr;
}

// Rejects each dialog that is still visible, so that none is left for the next test to find with
// openDialog(). The drain afterwards lets whatever was waiting on a dialog's result go on while
// the test's objects are still alive.
void closeDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
  }
  drain(10);
}

// ---- a link the test holds open --------------------------------------------------

class HeldTransport final : public machine::MachineTransport {
 public:
  // What the next discover() reports. A test sets it before it triggers a refresh, since
  // discover() hands out a copy taken at the time of the call and a later change is seen only by a
  // later refresh.
  QList<MachineEndpoint> ports;
  // Counts the discover() calls. The tests wait for this number to move, which shows that a
  // refresh has really reached the transport and not only that a button was pressed.
  int discoveries = 0;
  // Makes open() wait for the test. It is read when open() starts, so it has to be set before the
  // connect is pressed.
  bool holdOpen = false;
  // The answer to probeControllerStorage(). It stays false for the serial link, and HeldRig turns
  // it on for the network link.
  bool storage = false;
  // Nothing answers: the port opens, no controller identifies itself.
  bool silent = false;
  // Every write fails as a port that went away does.
  bool failWrites = false;
  // Null until an open() with holdOpen set has begun, so a test can wait for it to become non-null
  // to know that the attempt is pending, and then call complete() on it to let the attempt go
  // through.
  std::shared_ptr<machine::Completion> opening;
  // Turns true only when open() has got past its optional wait. During a held attempt isOpen()
  // therefore still answers false.
  bool open_ = false;

  bool isOpen() const override { return open_; }
  // Reports the test's list without touching any device. The call is counted before the result is
  // returned, so by the time the controller has the list, `discoveries` already includes this
  // refresh.
  QCoro::Task<QList<MachineEndpoint>> discover() override {
    ++discoveries;
    co_return ports;
  }
  // Ignores the endpoint and succeeds, at once or, with holdOpen, only after the test completes
  // `opening`. It says nothing about a controller: that identification comes from the answer
  // write() gives to "$I".
  QCoro::Task<machine::MachineStatus> open(MachineEndpoint) override {
    if (holdOpen) {
      // Each held attempt gets a completion of its own, so one that was completed for an earlier
      // attempt cannot let a later one through.
      opening = std::make_shared<machine::Completion>();
      auto wait = machine::waitUntilDone(*opening);
      co_await std::move(wait);
    }
    open_ = true;
    co_return machine::machineOk();
  }
  // Plays the far end of the link. With failWrites each write is refused with a message the screen
  // can show. Otherwise "$I\n" is answered from inside the write by an Idle report, unless
  // `silent` is set, and other bytes are accepted and dropped. No "ok" is ever sent by itself, so
  // a test that needs acknowledgements has to feed them.
  QCoro::Task<machine::MachineStatus> write(QByteArray bytes) override {
    if (failWrites) co_return machine::refusal(QStringLiteral("The port went away."));
    // A status report is enough to identify a GRBL-family controller.
    if (!silent && bytes == "$I\n") emit incoming("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    co_return machine::machineOk();
  }
  // Only the flag changes. A pending `opening` is not completed here, so a test that holds an
  // attempt has to release it itself.
  QCoro::Task<> close() override {
    open_ = false;
    co_return;
  }
  QCoro::Task<bool> probeControllerStorage() override { co_return storage; }
  // Reports success without reading the file name or calling the progress callback, so a test on
  // this link sees no upload progress.
  QCoro::Task<machine::MachineStatus> uploadJob(QString, std::function<void(double)>) override {
    co_return machine::machineOk();
  }
  // Injects bytes as though the controller had sent them. They go out unchanged, so the caller
  // writes the "\r\n" line ends, and may put several lines into one call.
  void feed(const QByteArray& bytes) { emit incoming(bytes); }
};

struct HeldRig {
  HeldTransport* serial = nullptr;
  HeldTransport* network = nullptr;
  std::shared_ptr<machine::testing::FakeMachineClock> clock = std::make_shared<machine::testing::FakeMachineClock>();
  std::unique_ptr<MachineController> controller;
  QList<MachineEndpoint> ports;
  // Starts from the default services and replaces only what would reach outside the test: time,
  // stored preferences and the two links. The tests use `serial` straight after this constructor,
  // so they rely on the serial factory having run by the time it ends.
  HeldRig() {
    MachineController::Services services = MachineController::defaultServices();
    services.clock = clock;
    services.preferences = std::make_shared<machine::testing::MemoryPreferences>();
    // The factory captures `this` and writes to a member, so the rig has to stay at its address.
    // Its unique_ptr and its own destructor already keep it from being copied or moved.
    services.makeSerialTransport = [this] {
      auto t = std::make_unique<HeldTransport>();
      serial = t.get();
      return t;
    };
    // Same arrangement for the network link, but with storage switched on, so that a network
    // connect in these tests finds a controller with storage. The clock it is offered is not used.
    services.makeNetworkTransport = [this](std::shared_ptr<machine::MachineClock>) {
      auto t = std::make_unique<HeldTransport>();
      t->storage = true;
      network = t.get();
      return t;
    };
    controller = std::make_unique<MachineController>(std::move(services));
  }
  // Shuts the controller down while the clock and the other members still exist, before the member
  // destructors start.
  ~HeldRig() { controller->dispose(); }
};

MachineEndpoint port(const char* name) {
  const QString n = QString::fromLatin1(name);
  return {QStringLiteral("serial:") + n, n + QStringLiteral(" \u2014 USB"), TransportKind::serial, n, 115200};
}

// Asks the pending job question and stores the answer when it comes.
QCoro::Task<> askPending(QWidget* from, MachineController* controller,
                         std::optional<std::optional<PendingJobChoice>>* answer) {
  // The answer has two levels. The outer optional stays empty while the question is open; the
  // inner one is empty when the user cancels. The callers drop the returned task: a QCoro task
  // starts at once and runs on without it, so `from`, the controller and `answer` all have to
  // outlive the question.
  auto task = showPendingJobDialog(from, *controller);
  *answer = co_await std::move(task);
}

// Ticks the five checks, and the travel acknowledgement when it is offered
// (the responder's travel is negative machine space, so most jobs exceed it).
void tickAll(PreflightDialog* dialog) {
  // Sets checks 0 to 4 through the dialog's own method. The callers wait for travelDelivered()
  // first, so that whether the acknowledgement is offered reflects the travel answer. The box
  // itself has to exist in the dialog, hidden or not, because the lookup below is used without a
  // null test.
  for (int i = 0; i < 5; ++i) dialog->setCheck(i, true);
  if (dialog->findChild<QCheckBox*>(QStringLiteral("travelAcknowledged"))->isVisibleTo(dialog)) {
    dialog->setAcknowledged(true);
  }
}

// ---- a link to the responder -----------------------------------------------------

struct Link {
  // The controller and the simulated GRBL it talks to. The responder is declared second and so is
  // destroyed first, while the controller still exists. Building a Link does not connect it; tests
  // of the disconnected screen use it as it is and call connect() later.
  MachineTestRig rig;
  GrblPtyResponder far;
  MachineController& c() { return *rig.controller; }
  // The responder's pseudo-terminal as a serial endpoint. It is built by hand because device
  // discovery does not list such a path.
  MachineEndpoint endpoint() {
    return machine::DesktopSerialTransport::endpointFor(far.devicePath(), QStringLiteral("GRBL responder"));
  }
  // Brings the link to connected and Idle, with no line waiting for its reply. The order matters:
  // the lines sent on connecting are answered first, and only then does a poll bring the status
  // that is waited for. A failed ASSERT leaves only this function, so the calling test goes on and
  // reports its own failures.
  void connect() {
    run(c().link().connectSerial(endpoint()));
    ASSERT_EQ(c().link().connectionState(), machine::MachineConnectionState::connected);
    ASSERT_TRUE(settle([&] { return c().link().linesInFlight() == 0; }));
    poll();
    ASSERT_TRUE(settle([&] { return c().link().snapshot().isIdle(); }));
  }
  // One status poll, then the coalesced screen update that its report asks
  // for, so the widgets see what the controller holds.
  void poll() {
    // Noted before the clock moves. Taken afterwards, the new query could already be in the count,
    // and the wait for a larger number would run until it gave up.
    const int before = far.statusQueriesReceived();
    rig.clock->advance(MachineController::kPollPeriodMs);
    // Without a link nothing is asked, and there is no query to wait for.
    if (c().link().connectionState() == machine::MachineConnectionState::connected || c().link().awaitingController()) {
      settle([&] { return far.statusQueriesReceived() > before; });
    }
    // The query having arrived does not mean that its report has been read. This compares what the
    // responder wrote with what the controller's side has taken in, so that the screen update
    // below draws the new report and not the one before.
    settle([&] { return far.allDelivered(*rig.bytesRead); });
    // The screen update is on the fake clock too, so without this step the controller would hold
    // the new values while the widgets still showed the old ones.
    rig.clock->advance(MachineController::kUiUpdatePeriodMs);
    drain(5);
  }
  // Polls until `done` holds, each poll with its screen update: what the
  // screen shows comes from a report the event loop carried, however slowly.
  bool pollUntil(const std::function<bool()>& done, int polls = 200) {
    // Tests `done` before each poll and once more at the end: a condition that already holds costs
    // no poll, and one that the last poll makes true still counts. Every poll moves the fake clock
    // by a poll period plus a screen-update period, so `polls` also limits how much simulated time
    // passes.
    for (int i = 0; i < polls && !done(); ++i) poll();
    return done();
  }
  // Loads the text as an imported file, encoded as UTF-8, and waits for the background load to
  // end. It works with or without a connection, and does not look at whether the program was
  // accepted; tests read the run state or the issues for that.
  void load(const QString& text, const QString& name = QStringLiteral("job.nc")) {
    run(c().runner().loadImportedJobInBackground(text.toUtf8(), name));
  }
};

// ---- screenshots -------------------------------------------------------------------

void describe(QWidget* root, QTextStream& out) {
  // Writes what a reader of the screenshot would see, in three passes: labels, buttons, then the
  // place of each named widget. isVisibleTo(root) is used so that the result does not depend on
  // the root itself being on the screen.
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && !label->text().isEmpty()) out << "label: " << label->text() << '\n';
  }
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (b->isVisibleTo(root) && !b->text().isEmpty())
      out << "button: " << b->text() << (b->isEnabled() ? "" : " (disabled)") << '\n';
  }
  // Only widgets with an object name are listed, in coordinates of the root and not of their
  // parent. One at 10,20 that is 30 wide and 40 high gives "geometry: name 10,20 30x40".
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisibleTo(root)) continue;
    const QRect g(w->mapTo(root, QPoint(0, 0)), w->size());
    out << "geometry: " << w->objectName() << ' ' << g.x() << ',' << g.y() << ' ' << g.width() << 'x' << g.height()
        << '\n';
  }
}

// Writes name.png and name.txt side by side, and returns at once when no folder is set. Calls to
// it can therefore stand anywhere in a test, but a test must not count on one to settle its
// layout: the wait inside takes place only when pictures are asked for.
void shoot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  drain(30);
  widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  QFile text(dir + QLatin1Char('/') + name + QStringLiteral(".txt"));
  if (text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    QTextStream out(&text);
    describe(widget, out);
  }
}

// The whole machine view over a controller the caller owns and keeps alive for longer. The
// services that would open a file dialog, switch pages or reach the dashboard are replaced by ones
// that record the call and answer from the fields here. Those services capture `this`, so a Screen
// stays where it was built.
struct Screen {
  std::unique_ptr<MachineView> view;
  std::vector<QString> navigated;
  std::vector<ImportedGcode> imported;
  // The path the file chooser answers with. Left empty, the chooser answers with no path at all.
  std::optional<QString> chosenFile;
  bool importAnswer = true;
  // Where the dashboard's preview stopped reading the opened program.
  std::optional<QString> previewStop;

  // The default 1280 px is above the 1050 px at which the screen turns wide, so a test gets the
  // two-column layout with the deck unless it asks for less. The view is shown and the loop turned
  // before the constructor returns, so tests start with sizes already laid out.
  explicit Screen(MachineController& controller, QSize size = {1280, 800}) {
    MachineScreenServices services;
    services.navigate = [this](const char* path) { navigated.emplace_back(QString::fromLatin1(path)); };
    // Reads `chosenFile` each time it is called, so one Screen can serve several imports with a
    // different file each.
    services.chooseGcodeFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
      const std::optional<QString> path = chosenFile;
      co_return std::optional<QString>(path);
    };
    services.importGcode = [this](ImportedGcode file) -> QCoro::Task<bool> {
      imported.push_back(file);
      const bool answer = importAnswer;
      co_return bool(answer);
    };
    services.previewLimit = [this] { return previewStop; };
    view = std::make_unique<MachineView>(controller, services);
    view->resize(size);
    view->show();
    drain(20);
  }
  // Looks a widget up by name in the view as it is now. Layout switches take widgets away and
  // bring them back, such as the deck, which is absent at 1049 px and present at 1050 px. A
  // pointer kept across a resize may therefore be stale and is looked up again.
  template <class T>
  T* find(const QString& name) const {
    return view->findChild<T*>(name);
  }
  // A missing label gives "<missing name>" instead of a crash, so a comparison fails with the name
  // of the label in its message.
  QString text(const QString& name) const {
    auto* label = find<QLabel>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
  }
  // False both for a widget that does not exist and for one that is hidden. Where the difference
  // matters, the tests compare find() with null instead.
  bool shown(const QString& name) const {
    auto* w = find<QWidget>(name);
    return w && w->isVisibleTo(view.get());
  }
  // The height falls back to 800 and not to the current one, so resize(1000) after resize(1000,
  // 900) also makes the view lower.
  void resize(int w, int h = 800) {
    view->resize(w, h);
    drain(20);
  }
};

// ---- frame -------------------------------------------------------------------------

TEST(MachineScreenFrame, WidthsPickTheLayoutTheDeckAndTheChips) {
  // Checks each limit from both sides. 1049 is the last single-column width and 1050 the first
  // wide one. The readout and jog cards stand side by side at 1049, are stacked at 1050, where the
  // 410 px side column takes its share, and are side by side again at 1119.
  MachineTestRig rig;
  Screen screen(*rig.controller, {1049, 800});
  EXPECT_EQ(screen.view->screenLayout(), ScreenLayout::singleColumn);
  EXPECT_TRUE(screen.view->droJogSideBySide());
  // In one column there is no deck, so the accessory and override cards exist together. In the
  // wide layout the deck holds one of them at a time, and the other is then absent, not merely
  // hidden.
  EXPECT_EQ(screen.find<QWidget>(QStringLiteral("deck")), nullptr);
  EXPECT_NE(screen.find<AccessoryCard>(QStringLiteral("accessoryCard")), nullptr);
  EXPECT_NE(screen.find<OverrideCard>(QStringLiteral("overrideCard")), nullptr);
  EXPECT_EQ(screen.find<QToolButton>(QStringLiteral("minimizeConsole")), nullptr);
  EXPECT_TRUE(screen.shown(QStringLiteral("telemetryStrip")));

  screen.resize(1050);
  EXPECT_EQ(screen.view->screenLayout(), ScreenLayout::wide);
  EXPECT_FALSE(screen.view->droJogSideBySide());
  EXPECT_NE(screen.find<QWidget>(QStringLiteral("deck")), nullptr);
  EXPECT_EQ(screen.find<QWidget>(QStringLiteral("sideColumn"))->width(), 410);
  EXPECT_EQ(screen.find<QWidget>(QStringLiteral("overrideCard")), nullptr);
  screen.resize(1119);
  EXPECT_TRUE(screen.view->droJogSideBySide());
  auto* dro = screen.find<QWidget>(QStringLiteral("droCard"));
  auto* jog = screen.find<QWidget>(QStringLiteral("jogCard"));
  // The two cards may have different parents, so their positions are compared only after both are
  // mapped to the view.
  EXPECT_LT(dro->mapTo(screen.view.get(), QPoint()).x(), jog->mapTo(screen.view.get(), QPoint()).x());

  // The telemetry strip has a limit of its own, apart from the column layout: hidden at 879 px,
  // shown from 880 px.
  screen.resize(879);
  EXPECT_FALSE(screen.shown(QStringLiteral("telemetryStrip")));
  screen.resize(880);
  EXPECT_TRUE(screen.shown(QStringLiteral("telemetryStrip")));
  // Nothing is known without a controller.
  EXPECT_EQ(screen.text(QStringLiteral("feedChip")), QStringLiteral("F: \u2014"));
  EXPECT_EQ(screen.text(QStringLiteral("spindleChip")), QStringLiteral("S: \u2014"));
  EXPECT_EQ(screen.find<StatusIndicator>(QStringLiteral("statusIndicator"))->pill().word,
            QStringLiteral("DISCONNECTED"));
}

// The chosen deck tab and the collapsed console belong to the view and not to the widgets that
// show them. That is why they come back at 1280 px although the narrow layout in between has
// neither a deck nor a collapsed console.
TEST(MachineScreenFrame, DeckTabsAndTheCollapsedConsoleSurviveLayoutSwitches) {
  MachineTestRig rig;
  Screen screen(*rig.controller);
  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("deckOverrides")), Qt::LeftButton);
  drain(10);
  EXPECT_NE(screen.find<QWidget>(QStringLiteral("overrideCard")), nullptr);
  EXPECT_EQ(screen.find<QWidget>(QStringLiteral("accessoryCard")), nullptr);

  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("minimizeConsole")), Qt::LeftButton);
  EXPECT_FALSE(screen.view->consoleExpanded());
  // The expanded flag changes with the click, but the card is exchanged for the collapsed line by
  // a later turn of the event loop, so the widget is waited for.
  ASSERT_TRUE(settle([&] { return screen.find<QWidget>(QStringLiteral("collapsedConsole")) != nullptr; }));
  EXPECT_EQ(screen.find<QLabel>(QStringLiteral("collapsedConsoleText"))->property("fullText").toString(),
            QStringLiteral("No serial console messages yet"));
  // At 1000 px the console is shown in full even though the view still remembers it as collapsed.
  // The step back to 1280 shows that the narrow layout did not overwrite that choice.
  screen.resize(1000);
  EXPECT_EQ(screen.find<QWidget>(QStringLiteral("collapsedConsole")), nullptr);
  EXPECT_NE(screen.find<ConsoleCard>(QStringLiteral("consoleCard")), nullptr);
  screen.resize(1280);
  EXPECT_NE(screen.find<QWidget>(QStringLiteral("collapsedConsole")), nullptr);
  EXPECT_EQ(screen.view->deckTab(), MachineView::DeckTab::overrides);
  QTest::mouseClick(screen.find<QWidget>(QStringLiteral("collapsedConsole")), Qt::LeftButton);
  EXPECT_TRUE(screen.view->consoleExpanded());
  EXPECT_TRUE(settle([&] { return screen.find<ConsoleCard>(QStringLiteral("consoleCard")) != nullptr; }));
}

// The view does not switch pages itself: it asks the navigate service for "/", once for one click.
TEST(MachineScreenFrame, BackGoesHomeWithoutHistory) {
  MachineTestRig rig;
  Screen screen(*rig.controller);
  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("backButton")), Qt::LeftButton);
  ASSERT_EQ(screen.navigated.size(), 1u);
  EXPECT_EQ(screen.navigated[0], QStringLiteral("/"));
}

// ---- connection card ----------------------------------------------------------------

TEST(MachineScreenConnection, ConnectWithoutADeviceDiscoversAndTheBannerShowsTheResult) {
  // With no port listed, CONNECT is still enabled and a press looks for devices instead of opening
  // one. The test follows that through an empty result, one device and then two.
  HeldRig rig;
  Screen screen(*rig.controller);
  // Opening the screen lists the ports already.
  ASSERT_TRUE(settle([&] { return rig.serial->discoveries >= 1; }));
  drain(10);
  // Opening the screen may look for ports more than once, so the later waits count from this
  // number and not from zero.
  const int opened = rig.serial->discoveries;
  auto* connect = screen.find<QPushButton>(QStringLiteral("connectButton"));
  EXPECT_EQ(connect->text(), QStringLiteral("CONNECT TO CNC"));
  EXPECT_TRUE(connect->isEnabled());
  QTest::mouseClick(connect, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return rig.serial->discoveries == opened + 1; }));
  drain(10);
  EXPECT_TRUE(screen.shown(QStringLiteral("errorBanner")));
  EXPECT_TRUE(screen.text(QStringLiteral("errorText")).startsWith(QStringLiteral("No USB serial devices were found.")));
  // The failed search is told in the banner alone; the same message does not also appear as a
  // passing notice.
  EXPECT_EQ(currentNotice(screen.view.get()), QString());

  // Set before the click, because the refresh copies the list at the moment it asks.
  rig.serial->ports = {port("/dev/ttyACM0")};
  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("refreshDevices")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return rig.serial->discoveries == opened + 2; }));
  drain(10);
  EXPECT_FALSE(screen.shown(QStringLiteral("errorBanner")));
  auto* devices = screen.find<QComboBox>(QStringLiteral("deviceField"));
  EXPECT_EQ(devices->count(), 1);
  EXPECT_EQ(devices->currentText(), port("/dev/ttyACM0").label);

  // A second device appears; the user picks it in the field.
  rig.serial->ports = {port("/dev/ttyACM0"), port("/dev/ttyUSB3")};
  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("refreshDevices")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return rig.serial->discoveries == opened + 3; }));
  drain(10);
  // Looked up again after the refresh, since an updated card may hold a new field in place of the
  // old one.
  devices = screen.find<QComboBox>(QStringLiteral("deviceField"));
  ASSERT_EQ(devices->count(), 2);
  devices->setFocus();
  // The End key moves to the last entry the way a user would, so the choice passes through the
  // field's own handling to the controller. Setting the selection on the controller would not test
  // that path.
  QTest::keyClick(devices, Qt::Key_End);
  drain(10);
  ASSERT_TRUE(rig.controller->link().selectedSerialEndpoint().has_value());
  EXPECT_EQ(rig.controller->link().selectedSerialEndpoint()->address, QStringLiteral("/dev/ttyUSB3"));
  EXPECT_EQ(screen.find<QComboBox>(QStringLiteral("deviceField"))->currentText(), port("/dev/ttyUSB3").label);
}

// Holds a connect half-way and refreshes the device list meanwhile. The attempt must neither be
// cancelled nor lost, and once released it must end connected to the device it was started for.
TEST(MachineScreenConnection, ConnectingIsDisabledAndARefreshLeavesTheAttemptAlone) {
  HeldRig rig;
  rig.serial->ports = {port("/dev/ttyACM0")};
  // The port is listed before the screen opens, so the connect button has a device to open and
  // does not start a search.
  run(rig.controller->link().refreshSerialEndpoints());
  rig.serial->holdOpen = true;
  Screen screen(*rig.controller);
  auto* connect = screen.find<QPushButton>(QStringLiteral("connectButton"));
  QTest::mouseClick(connect, Qt::LeftButton);
  // A non-null completion means that open() was entered and is waiting, so from here on the state
  // is known to be "connecting".
  ASSERT_TRUE(settle([&] { return rig.serial->opening != nullptr; }));
  drain(10);
  EXPECT_EQ(connect->text(), QStringLiteral("CONNECTING..."));
  EXPECT_FALSE(connect->isEnabled());
  EXPECT_TRUE(screen.find<QToolButton>(QStringLiteral("refreshDevices"))->isEnabled());
  EXPECT_TRUE(screen.find<QPushButton>(QStringLiteral("networkMode"))->isEnabled());
  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("refreshDevices")), Qt::LeftButton);
  // Two in all: the refresh made before the screen existed and the click. The screen itself added
  // none, because it opened with a device already listed.
  ASSERT_TRUE(settle([&] { return rig.serial->discoveries == 2; }));
  EXPECT_EQ(rig.controller->link().connectionState(), machine::MachineConnectionState::connecting);
  rig.serial->opening->complete();
  ASSERT_TRUE(
      settle([&] { return rig.controller->link().connectionState() == machine::MachineConnectionState::connected; }));
  drain(10);
  EXPECT_FALSE(screen.shown(QStringLiteral("settingsBanner")));
  EXPECT_EQ(screen.text(QStringLiteral("endpointTitle")), port("/dev/ttyACM0").label);
  // A status report identifies the controller but names no version, and this link sends nothing
  // else, so the firmware tag stays at "Detecting…".
  EXPECT_EQ(screen.text(QStringLiteral("firmwareTag")), QStringLiteral("FIRMWARE: Detecting\u2026"));
  EXPECT_EQ(screen.text(QStringLiteral("endpointSummary")), QStringLiteral("USB Serial \u2022 115200 baud"));
  EXPECT_FALSE(screen.shown(QStringLiteral("sdReady")));
}

// Every shown control of the card lies inside it, and the card inside the
// screen; the names of the ones that do not.
QStringList outside(QWidget* card, QWidget* screen) {
  // Collects one line for each widget that sticks out, so a comparison with an empty list prints
  // all of them in its failure and not just the first.
  QStringList out;
  const QRect cardRect(card->mapTo(screen, QPoint(0, 0)), card->size());
  if (!screen->rect().contains(cardRect)) out << QStringLiteral("the card itself");
  for (QWidget* w : card->findChildren<QWidget*>()) {
    // Hidden widgets and those without width take no room on the screen, and the rectangle they
    // keep says nothing about the layout, so they are left out.
    if (!w->isVisibleTo(card) || w->width() <= 0) continue;
    const QRect r(w->mapTo(card, QPoint(0, 0)), w->size());
    if (!card->rect().contains(r)) {
      // Gives class, name and horizontal extent. A label starting at 10 and 411 px wide in a 400
      // px card reads "at 10..420 of 400", since QRect::right() is the last pixel inside.
      out << QStringLiteral("%1 %2 at %3..%4 of %5")
                 .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                 .arg(r.left())
                 .arg(r.right())
                 .arg(card->width());
    }
  }
  return out;
}

// At the program's own width, the card's rows fit whatever it shows: a
// device named by its long by-id path, a connect still waiting for the
// controller, and the connected banner of a long endpoint and firmware.
TEST(MachineScreenConnection, EveryStateOfTheCardFitsAt1280) {
  // One of the long names that Linux gives a serial device under by-id. It appears as the listed
  // entry first and as the title of the connected banner at the end.
  const MachineEndpoint byId =
      port("/dev/serial/by-id/usb-1a86_USB_Serial_CH340_Arduino_Uno_R3_clone_5A7B0123456-if00-port0");
  HeldRig rig;
  rig.serial->ports = {byId};
  run(rig.controller->link().refreshSerialEndpoints());
  // Keeps the link at "waiting for the controller" after the port opens, so that this state can be
  // measured at leisure.
  rig.serial->silent = true;
  Screen screen(*rig.controller, {1280, 800});
  auto* card = screen.find<QWidget>(QStringLiteral("connectionCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(outside(card, screen.view.get()), QStringList()) << "listed";

  // The network row is measured and then left again: the connect below has to go to the listed
  // serial device.
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("networkMode")), Qt::LeftButton);
  drain(10);
  EXPECT_EQ(outside(card, screen.view.get()), QStringList()) << "network";
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("serialMode")), Qt::LeftButton);
  drain(10);

  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("connectButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return rig.controller->link().awaitingController(); }));
  drain(10);
  EXPECT_EQ(outside(card, screen.view.get()), QStringList()) << "waiting";

  // The first line identifies the controller and makes the link connected. The second brings a
  // version with a long build name, so that the firmware tag is tested at a wide text too.
  rig.serial->feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n[VER:1.1f.20260817:a-long-build-name-of-the-board]\r\n");
  ASSERT_TRUE(
      settle([&] { return rig.controller->link().connectionState() == machine::MachineConnectionState::connected; }));
  drain(20);
  EXPECT_EQ(outside(card, screen.view.get()), QStringList()) << "connected";
}

// An open port is not a connection: until the controller identifies itself
// the screen says so and offers nothing to send.
TEST(MachineScreenConnection, AnOpenPortWaitsForTheControllerWithTheControlsOff) {
  // Drives the two stages of a connect apart: the port opens at once, but `silent` keeps back the
  // answer that would identify a controller.
  HeldRig rig;
  rig.serial->ports = {port("/dev/ttyACM0")};
  run(rig.controller->link().refreshSerialEndpoints());
  rig.serial->silent = true;
  Screen screen(*rig.controller);
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("connectButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return rig.controller->link().awaitingController(); }));
  drain(10);
  auto* connect = screen.find<QPushButton>(QStringLiteral("connectButton"));
  EXPECT_EQ(connect->text(), QStringLiteral("Waiting for the controller\u2026"));
  EXPECT_FALSE(connect->isEnabled());
  // While it waits, manual movement and the console are both refused by the controller itself, so
  // the rule does not rest on the widgets being disabled.
  EXPECT_NE(rig.controller->link().connectionState(), machine::MachineConnectionState::connected);
  EXPECT_FALSE(rig.controller->manual().canMoveManually());
  EXPECT_FALSE(rig.controller->link().canSendConsoleCommand());
  // A single status report is enough to end the wait; no "ok" and no version line is needed.
  rig.serial->feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
  ASSERT_TRUE(
      settle([&] { return rig.controller->link().connectionState() == machine::MachineConnectionState::connected; }));
}

// A device discovery does not list (here a link to the responder's
// pseudo-terminal) is typed, connected to, and then listed and selected.
TEST(MachineScreenConnection, ATypedDevicePathConnectsAndANonDeviceIsRefusedWithTheReason) {
  // Starts disconnected on purpose: the connection is to be made through the typed path and not
  // through Link::connect().
  Link link;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A symbolic link to the responder's terminal gives it a path that discovery does not list,
  // while opening it reaches the real responder.
  const QString bridge = dir.filePath(QStringLiteral("ttyV0"));
  ASSERT_TRUE(QFile::link(link.far.devicePath(), bridge));
  Screen screen(link.c());
  auto* path = screen.find<QLineEdit>(QStringLiteral("devicePathField"));
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->isVisibleTo(screen.view.get()));

  // A folder typed first, and sent with Return and not with the button. The refusal has to name
  // the path and the reason in the banner.
  path->setFocus();
  QTest::keyClicks(path, dir.path());
  QTest::keyClick(path, Qt::Key_Return);
  ASSERT_TRUE(settle([&] { return screen.shown(QStringLiteral("errorBanner")); }));
  EXPECT_EQ(screen.text(QStringLiteral("errorText")),
            QStringLiteral("Connection failed: ") + dir.path() + QStringLiteral(" is a folder, not a serial device."));
  // The folder was turned down before any link was opened, so the responder has not seen a single
  // byte.
  EXPECT_TRUE(link.far.received().isEmpty());

  // The same field with a usable path, this time sent with the button, so both ways of starting a
  // connect are covered.
  path->clear();
  QTest::keyClicks(path, bridge);
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("connectButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == machine::MachineConnectionState::connected; }));
  ASSERT_TRUE(settle([&] { return !screen.shown(QStringLiteral("settingsBanner")); }));
  EXPECT_EQ(screen.text(QStringLiteral("endpointTitle")), bridge + QStringLiteral(" \u2014 device path"));
  // Remembered, and the field emptied, once the connect has finished.
  EXPECT_TRUE(settle([&] { return link.rig.preferences->port == bridge && path->text().isEmpty(); }));
  // After disconnecting, the typed path has become an entry of the device list and is the selected
  // one, so the user can connect again without typing it.
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("disconnectButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return screen.shown(QStringLiteral("settingsBanner")); }));
  EXPECT_EQ(screen.find<QComboBox>(QStringLiteral("deviceField"))->currentText(),
            bridge + QStringLiteral(" \u2014 device path"));
}

// The host typed by the user has to survive a switch to USB and back before anything is connected,
// and then be the address that is connected to.
TEST(MachineScreenConnection, NetworkModeKeepsTheTypedHostAndShowsStorage) {
  HeldRig rig;
  Screen screen(*rig.controller);
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("networkMode")), Qt::LeftButton);
  drain(10);
  auto* host = screen.find<QLineEdit>(QStringLiteral("hostField"));
  EXPECT_TRUE(host->isVisibleTo(screen.view.get()));
  EXPECT_EQ(host->text(), rig.controller->link().fluidNcHost());
  // Only the field holds the new host at this point. Switching the mode must not write the
  // controller's old host back over it.
  host->setText(QStringLiteral("ws://10.0.0.7:81"));
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("serialMode")), Qt::LeftButton);
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("networkMode")), Qt::LeftButton);
  EXPECT_EQ(host->text(), QStringLiteral("ws://10.0.0.7:81"));
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("connectButton")), Qt::LeftButton);
  ASSERT_TRUE(
      settle([&] { return rig.controller->link().connectionState() == machine::MachineConnectionState::connected; }));
  // The controller is asked about storage separately from the connect, so this is waited for on
  // its own before the storage badge is checked.
  ASSERT_TRUE(settle([&] { return rig.controller->link().canUseControllerStorage(); }));
  drain(10);
  EXPECT_EQ(screen.text(QStringLiteral("endpointSummary")),
            QStringLiteral("FluidNC WebSocket \u2022 ws://10.0.0.7:81"));
  EXPECT_TRUE(screen.find<QLabel>(QStringLiteral("endpointIcon"))->property("network").toBool());
  EXPECT_TRUE(screen.shown(QStringLiteral("sdReady")));
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("disconnectButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return screen.shown(QStringLiteral("settingsBanner")); }));
}

// The connected banner's two groups share a line while they fit and wrap
// onto two otherwise; nothing of either is pushed outside the banner.
TEST(MachineScreenConnection, TheConnectedBannerWrapsWhenNarrow) {
  // The card is tested alone, without the view, so that the test sets its width directly.
  Link link;
  link.connect();
  ConnectionCard card(link.c());
  card.show();
  struct Case {
    int width;
    bool wrapped;
  };
  // The widths go down and up again. The last one, 900, shows that a banner which has wrapped at
  // 300 goes back to a single line when there is room.
  for (const Case c : {Case{1000, false}, Case{420, true}, Case{300, true}, Case{900, false}}) {
    // heightForWidth() is -1 for a widget whose height does not depend on its width; 200 then
    // serves as a first height. Wrapping changes the height the card needs, so it is given its new
    // size hint in a second step below.
    card.resize(c.width, card.heightForWidth(c.width) > 0 ? card.heightForWidth(c.width) : 200);
    drain(10);
    card.resize(c.width, card.sizeHint().height());
    drain(10);
    EXPECT_EQ(card.connectedWrapped(), c.wrapped) << c.width;
    auto* title = card.findChild<QLabel*>(QStringLiteral("endpointTitle"));
    auto* disconnect = card.findChild<QPushButton*>(QStringLiteral("disconnectButton"));
    // Both rectangles are taken in the card's coordinates, so they can be compared with the card
    // and with each other although the title and the button sit in different groups.
    const QRect titleRect(title->mapTo(&card, QPoint(0, 0)), title->size());
    const QRect buttonRect(disconnect->mapTo(&card, QPoint(0, 0)), disconnect->size());
    EXPECT_TRUE(card.rect().contains(titleRect)) << c.width;
    EXPECT_TRUE(card.rect().contains(buttonRect)) << c.width;
    if (c.width == 420) shoot(&card, QStringLiteral("connected-banner-420"));
    // Wrapped means that the button begins at or below the bottom of the title. On one line the
    // two overlap vertically, so the button begins above it.
    if (c.wrapped) {
      EXPECT_GE(buttonRect.top(), titleRect.bottom()) << c.width;
    } else {
      EXPECT_LT(buttonRect.top(), titleRect.bottom()) << c.width;
    }
  }
}

// ---- console, accessories, overrides ------------------------------------------------------

TEST(MachineScreenConsole, EnablingChipsAndTheLog) {
  // At 1000 px the screen has one column, so the console card is there in full and the input can
  // be used without opening anything first.
  Link link;
  Screen screen(link.c(), {1000, 900});
  auto* input = screen.find<QLineEdit>(QStringLiteral("commandInput"));
  auto* info = screen.find<QPushButton>(QStringLiteral("quick $I"));
  EXPECT_FALSE(input->isEnabled());
  EXPECT_FALSE(info->isEnabled());
  EXPECT_TRUE(screen.find<QToolButton>(QStringLiteral("clearConsole"))->isEnabled());
  EXPECT_TRUE(screen.shown(QStringLiteral("consoleWaiting")));
  // Before the connect the log counts no lines and shows its waiting text. Clearing it at the end
  // of the test has to bring back the same state.
  EXPECT_EQ(screen.text(QStringLiteral("consoleLines")), QStringLiteral("0 LINES"));
  link.connect();
  // The controls follow the link once the controller has identified itself,
  // on the screen update the fake clock's next polls bring.
  EXPECT_TRUE(link.pollUntil([&] { return input->isEnabled() && info->isEnabled(); }));
  EXPECT_FALSE(screen.shown(QStringLiteral("consoleWaiting")));

  // Enter on an empty line sends nothing and shows nothing.
  const int before = link.far.lines().size();
  // The empty line is tried while the input is enabled, so it is the console that drops it and not
  // a disabled field.
  QTest::keyClick(input, Qt::Key_Return);
  drain(30);
  EXPECT_EQ(link.far.lines().size(), before);
  EXPECT_EQ(currentNotice(screen.view.get()), QString());

  // Text is left in the input while a quick button is pressed. Only "$I" may go out, and the
  // half-written line is emptied without being sent.
  input->setText(QStringLiteral("G0 X1"));
  QTest::mouseClick(info, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.far.lines().size() > before; }));
  EXPECT_EQ(link.far.lines().back(), QStringLiteral("$I"));
  EXPECT_FALSE(link.far.lines().contains(QStringLiteral("G0 X1")));
  EXPECT_TRUE(settle([&] { return input->text().isEmpty(); }));

  // A line the console refuses stays in the input to be mended.
  const int sent = link.far.lines().size();
  // GRBL acts on "!" as a feed hold as soon as it arrives, wherever it stands in a line, so it
  // cannot be sent as part of a command. The console keeps the text and tells the user.
  input->setText(QStringLiteral("G0 X1 !"));
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(settle([&] { return !currentNotice(screen.view.get()).isEmpty(); }));
  EXPECT_EQ(input->text(), QStringLiteral("G0 X1 !"));
  EXPECT_EQ(link.far.lines().size(), sent);
  // Mended, it is sent and the input empties.
  input->setText(QStringLiteral("G0 X1"));
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(settle([&] { return link.far.lines().contains(QStringLiteral("G0 X1")); }));
  EXPECT_TRUE(settle([&] { return input->text().isEmpty(); }));

  // An alarm does not close the console's shortcuts altogether: "$X", which unlocks the
  // controller, has to stay available just then.
  link.far.raiseAlarm(9);
  link.pollUntil([&] { return link.c().link().snapshot().isAlarm(); });
  EXPECT_TRUE(screen.find<QPushButton>(QStringLiteral("quick $X"))->isEnabled());
  // Clearing empties the count and brings back the waiting text even though the link is still
  // connected.
  QTest::mouseClick(screen.find<QToolButton>(QStringLiteral("clearConsole")), Qt::LeftButton);
  EXPECT_EQ(screen.text(QStringLiteral("consoleLines")), QStringLiteral("0 LINES"));
  EXPECT_TRUE(screen.shown(QStringLiteral("consoleWaiting")));
}

// Follows the target speed through the buttons and the field. The buttons keep it between 0 and
// 30000, while a typed number may lie above that. The spindle start at the end then sends whatever
// the target has become.
TEST(MachineScreenAccessories, TargetStepsTypedValuesAndHighlights) {
  Link link;
  AccessoryCard card(link.c());
  card.show();
  auto* plus = card.findChild<QPushButton*>(QStringLiteral("rpmPlus"));
  auto* rpm = card.findChild<QLineEdit*>(QStringLiteral("targetRpm"));
  EXPECT_EQ(rpm->text(), QStringLiteral("10000"));
  EXPECT_FALSE(plus->isEnabled());
  // Without a link the spindle's state is not known, so not even STOP is marked. After the connect
  // the controller reports it off and STOP is highlighted.
  EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("spindleStop"))->property("highlighted").toBool());
  link.connect();
  drain(10);
  EXPECT_TRUE(plus->isEnabled());
  EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("spindleStop"))->property("highlighted").toBool());
  EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("floodCoolant"))->text().endsWith(QStringLiteral("M8 / M9")));

  // A step from 29500 would pass the top and ends at 30000; a second press leaves it there. In the
  // same way a step down from 500 ends at 0 and does not go negative.
  link.c().manual().setSpindleSpeedTarget(29500);
  QTest::mouseClick(plus, Qt::LeftButton);
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 30000);
  EXPECT_EQ(rpm->text(), QStringLiteral("30000"));
  QTest::mouseClick(plus, Qt::LeftButton);
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 30000);
  link.c().manual().setSpindleSpeedTarget(500);
  QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("rpmMinus")), Qt::LeftButton);
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 0);
  rpm->clear();
  // Typed key by key, each edit setting the target anew, up to 45000. The field has no upper stop
  // at 30000 such as the buttons have.
  QTest::keyClicks(rpm, QStringLiteral("45000"));
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 45000);
  QTest::keyClicks(rpm, QStringLiteral("-"));  // "45000-" is not a number
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 45000);
  // From 45000 even the plus button leads down to 30000, because the stepped value is brought into
  // the buttons' range.
  QTest::mouseClick(plus, Qt::LeftButton);
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 30000);

  // The highlight and the tag follow the state the controller holds and not the press as such, so
  // the state is waited for before they are read.
  QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("spindleCw")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().link().snapshot().spindleState == SpindleState::cw; }));
  drain(10);
  EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("spindleCw"))->property("highlighted").toBool());
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("spindleRunning"))->property("tag").toString(),
            QStringLiteral("RUNNING CW"));
  EXPECT_TRUE(settle([&] { return link.far.lines().contains(QStringLiteral("M3 S30000")); }));
}

// Stock GRBL 1.1 has no mist: the tile is off and says why, and a job using
// M7 shows the error and cannot start.
TEST(MachineScreenAccessories, MistIsOffWithItsReasonOnAStockBuild) {
  // The job card is built with no services because its job is loaded through the controller and
  // not through a file.
  Link link;
  AccessoryCard card(link.c());
  JobCard jobs(link.c(), {});
  card.show();
  jobs.show();
  auto* mist = card.findChild<QPushButton*>(QStringLiteral("mistCoolant"));
  auto* reason = card.findChild<QLabel*>(QStringLiteral("mistUnavailable"));
  link.connect();
  drain(10);
  EXPECT_FALSE(mist->isEnabled());
  EXPECT_TRUE(mist->text().endsWith(QStringLiteral("NOT IN FIRMWARE")));
  EXPECT_TRUE(reason->isVisibleTo(&card));
  EXPECT_EQ(reason->text(), QStringLiteral("This controller's firmware was built without mist coolant (M7)."));
  EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("floodCoolant"))->isEnabled());

  // Nine lines, with M7 on the fourth, which is where the issue has to point. The job is loaded
  // while connected, so the firmware's lack of mist is already known when it is checked.
  link.load(QStringLiteral("G21 G90\nG0 Z5\nM3 S10000\nM7\nG1 Z-1 F100\nG0 Z5\nM9\nM5\nM30"));
  drain(10);
  EXPECT_FALSE(jobs.findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
  EXPECT_TRUE(jobs.findChild<QWidget*>(QStringLiteral("issuesBox"))->isVisibleTo(&jobs));
  const auto lines = jobs.findChildren<QLabel*>(QStringLiteral("issueLine"));
  // Has to be an ASSERT: the next line reads the first element, which would not exist in an empty
  // list.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0]->text().contains(QStringLiteral("Line 4: M7 (mist coolant)"))) << lines[0]->text().toStdString();
  EXPECT_EQ(jobs.findChild<QLabel*>(QStringLiteral("jobBlocks"))->text(),
            QStringLiteral("9 blocks \u2022 1 error \u2022 0 warnings"));

  // Gone with the link: nothing is known of the next controller.
  run(link.c().link().disconnectFromMachine());
  drain(10);
  EXPECT_FALSE(reason->isVisibleTo(&card));
  EXPECT_TRUE(jobs.findChildren<QLabel*>(QStringLiteral("issueLine")).isEmpty());
}

// The target field is the shared numeric input: its keypad has neither sign
// nor point, and a keypad edit sets the target as typing does.
TEST(MachineScreenAccessories, TheKeypadEditsTheTargetOnlyWhileConnected) {
  // The keypad needs a window with room for it, so the card sits in one of 600 by 700 px. The
  // window owns the card and, declared after the link, is destroyed before the controller the card
  // refers to.
  Link link;
  QWidget window;
  window.resize(600, 700);
  auto* card = new AccessoryCard(link.c(), &window);
  card->resize(400, 300);
  window.show();
  auto* input = card->findChild<inputs::AdaptiveNumericInput*>(QStringLiteral("targetRpmInput"));
  ASSERT_NE(input, nullptr);
  EXPECT_FALSE(input->keyboard().signKey);
  EXPECT_FALSE(input->keyboard().decimalKey);
  // A disabled field takes no focus, and without focus no keypad opens.
  input->field()->setFocus();
  drain(10);
  EXPECT_FALSE(input->isNumpadShowing()) << "no keypad while disconnected";

  link.connect();
  drain(10);
  input->field()->setFocus();
  ASSERT_TRUE(settle([&] { return input->isNumpadShowing(); }));
  // The old number is cleared first; the digits 2, 5, 0, 0, 0 then build 25000 as if typed. The
  // target has to agree with the text at once, without Return or Done.
  input->pressClear();
  for (int digit : {2, 5, 0, 0, 0}) input->pressDigit(digit);
  EXPECT_EQ(input->field()->text(), QStringLiteral("25000"));
  EXPECT_EQ(link.c().manual().spindleSpeedTarget(), 25000);
  // The two keys this keypad does not offer are pressed through the methods behind them. They must
  // change nothing, so the rule holds even where the key is not drawn.
  input->pressDecimal();  // no point key on this keypad
  input->pressSign();
  EXPECT_EQ(input->field()->text(), QStringLiteral("25000"));

  // The returned task is dropped and the change of state waited for instead. The disconnect has to
  // close a keypad that is open at that moment, or digits could still be entered for a machine
  // that is gone.
  link.c().link().disconnectFromMachine();
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() != machine::MachineConnectionState::connected; }));
  drain(10);
  EXPECT_FALSE(input->isNumpadShowing()) << "a disconnect closes the keypad";
  EXPECT_FALSE(input->field()->isEnabled());
}

// Every number field of the screen's dialogs is the shared input, with the
// keys its value takes, and holds no more than a number's worth of text.
TEST(MachineScreenInputs, DialogFieldsOfferTheKeysTheirValuesTake) {
  // Built from known values so that the starting texts can be checked: axes are shown with three
  // decimals, and the feed as a whole number, 750.6 becoming 751. The single-axis dialog is given
  // no feed and starts at 500.
  JogToPositionDialog toPosition(AxisPosition{12.5, -3, 5}, 750.6);
  SingleAxisJogDialog singleAxis(QStringLiteral("Z"), 5.0);
  struct Case {
    QDialog* dialog;
    const char* field;
    bool sign;
    bool decimal;
    const char* text;
  };
  const Case cases[] = {
      {&toPosition, "jog-target-x", true, true, "12.500"},    {&toPosition, "jog-target-y", true, true, "-3.000"},
      {&toPosition, "jog-target-z", true, true, "5.000"},     {&toPosition, "jog-target-feed", false, true, "751"},
      {&singleAxis, "singleAxisTarget", true, true, "5.000"}, {&singleAxis, "singleAxisFeed", false, true, "500"},
  };
  for (const Case& c : cases) {
    // The input is a wrapper around the line edit, named after it with "Input" added:
    // "jog-target-xInput" holds the field "jog-target-x".
    auto* input =
        c.dialog->findChild<inputs::AdaptiveNumericInput*>(QString::fromLatin1(c.field) + QStringLiteral("Input"));
    ASSERT_NE(input, nullptr) << c.field;
    EXPECT_EQ(input->field()->objectName(), QString::fromLatin1(c.field));
    EXPECT_EQ(input->keyboard().signKey, c.sign) << c.field;
    EXPECT_EQ(input->keyboard().decimalKey, c.decimal) << c.field;
    EXPECT_EQ(input->field()->text(), QString::fromLatin1(c.text)) << c.field;
    // Pasted text can be of any length. A hundred thousand digits have to be cut to the limit when
    // they are set, before anything tries to read them as a number.
    input->field()->setText(QString(100000, QLatin1Char('9')));
    EXPECT_EQ(input->field()->text().size(), kMaxNumberLength) << c.field;
  }
}

// The keypad a dialog's field opens covers none of the dialog's other
// fields and buttons: below the field it hid Feed and Cancel.
TEST(MachineScreenInputs, ADialogsKeypadCoversNoneOfItsControls) {
  // Both dialogs are built once and used for several fields, so each pass closes the keypad and
  // hides the dialog before the next begins.
  JogToPositionDialog toPosition(AxisPosition{12.5, -3, 5}, 750.6);
  SingleAxisJogDialog singleAxis(QStringLiteral("Z"), 5.0);
  const std::pair<QDialog*, const char*> cases[] = {{&toPosition, "jog-target-x"},     {&toPosition, "jog-target-y"},
                                                    {&toPosition, "jog-target-z"},     {&toPosition, "jog-target-feed"},
                                                    {&singleAxis, "singleAxisTarget"}, {&singleAxis, "singleAxisFeed"}};
  for (const auto& [dialog, name] : cases) {
    SCOPED_TRACE(name);
    dialog->show();
    // The click below opens the keypad through focus, which a field gets only in the active
    // window, so the test waits for activation first.
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto* input = dialog->findChild<inputs::AdaptiveNumericInput*>(QString::fromLatin1(name) + QStringLiteral("Input"));
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input->field(), Qt::LeftButton);
    drain(5);
    ASSERT_TRUE(input->isNumpadShowing());
    QWidget* pad = input->numpad();
    const QRect padRect(pad->mapTo(dialog, QPoint(0, 0)), pad->size());
    EXPECT_TRUE(dialog->rect().contains(padRect)) << "the keypad fits in the dialog";
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w);
      // Looks at fields and buttons only, and leaves out the keypad's own keys, which of course
      // lie inside it. The field being edited is not left out, so it has to stay clear as well.
      if (!control || !w->isVisible() || pad->isAncestorOf(w) || w == pad) continue;
      const QRect at(w->mapTo(dialog, QPoint(0, 0)), w->size());
      EXPECT_FALSE(padRect.intersects(at)) << w->objectName().toStdString() << " lies under the keypad";
    }
    input->pressDone();
    dialog->hide();
  }
}

// The clicks are turned into single bytes that GRBL obeys in the middle of a line, so the test
// reads the responder's realtime bytes and not its lines.
TEST(MachineScreenOverrides, ButtonsAndRapidChips) {
  Link link;
  OverrideCard card(link.c());
  card.show();
  auto* rapid100 = card.findChild<QPushButton*>(QStringLiteral("rapid100"));
  auto* feedPlus = card.findChild<QPushButton*>(QStringLiteral("feedOverride +10"));
  // Without a link the card shows 100% everywhere, with the 100% rapid chip marked but disabled,
  // so that there is a value to read but nothing to press.
  EXPECT_TRUE(rapid100->isChecked());
  EXPECT_FALSE(rapid100->isEnabled());
  EXPECT_FALSE(feedPlus->isEnabled());
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("feedOverrideBadge"))->text(), QStringLiteral("100%"));
  link.connect();
  drain(10);
  EXPECT_TRUE(feedPlus->isEnabled());
  QTest::mouseClick(feedPlus, Qt::LeftButton);
  QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("feedOverride 100")), Qt::LeftButton);
  QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("rapid25")), Qt::LeftButton);
  QTest::mouseClick(rapid100, Qt::LeftButton);  // already selected: nothing
  // In GRBL 1.1 these are feed +10%, feed back to 100% and rapid 25%, in the order of the clicks.
  ASSERT_TRUE(settle([&] { return link.far.realtimeBytes().contains(QByteArray("\x91\x90\x97")); }));
  drain(20);
  // 0x95 would set rapids to 100%. It must not appear, because the click on the chip that was
  // already marked asks for nothing.
  EXPECT_FALSE(link.far.realtimeBytes().contains('\x95'));
}

// ---- job card and its dialogs -----------------------------------------------------------

const QString kSmallJob = QStringLiteral("G21 G90\nG0 Z5\nG0 X10 Y10\nG1 Z-1 F300\nG1 X20 Y10 F600\nG0 Z5\nM2\n");
// A tool length offset on line 12: GRBL takes it, the dashboard's preview stops there.
const QString kToolOffsetJob = QStringLiteral(
    "(probe offset job)\nG21 G90 G17\nG0 Z5\nG0 X10 Y10\nM3 S12000\nG1 Z-1 F300\nG1 X20 Y10 F600\n"
    "G1 X20 Y20\nG1 X10 Y20\nG1 X10 Y10\nG0 Z5\nG43.1 Z-1.5\nG1 Z-1 F300\nG1 X20 Y10 F600\nG0 Z5\nG49\nM5\nM2\n");

// Takes one card through its three appearances: no job, a job with errors, and a job that can
// start. Each load replaces the job before it.
TEST(MachineScreenJobCard, EmptyStateLoadedJobAndIssueLines) {
  Link link;
  JobCard card(link.c(), {});
  card.show();
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("emptyHeading"))->text(), QStringLiteral("No G-code loaded"));
  EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("uploadButton"))->isEnabled());
  EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("loadNewButton"))->isVisibleTo(&card));
  // The empty state is as tall as its own lines, not as the loaded job's page.
  card.resize(368, card.heightForWidth(368) > 0 ? card.heightForWidth(368) : card.sizeHint().height());
  drain(10);
  // A label stretched far beyond its hint would show that the empty page had taken the height of
  // the much taller job page. Two pixels are allowed for rounding.
  auto* heading = card.findChild<QLabel*>(QStringLiteral("emptyHeading"));
  EXPECT_LE(heading->height(), heading->sizeHint().height() + 2);
  auto* line = card.findChild<QLabel*>(QStringLiteral("emptyLine"));
  EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the wrapped line is not cut";
  const int emptyHeight = card.height();
  EXPECT_LT(emptyHeight, 260);
  QString program;
  for (int i = 0; i < 5; ++i) program += QStringLiteral("G81 X%1 Y1 Z-1 R1\n").arg(i);  // canned cycles: refused
  link.load(program, QStringLiteral("bad.nc"));
  drain(10);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("jobName"))->text(), QStringLiteral("bad.nc"));
  // More than three are needed for the card to shorten its list, and the check also guards the
  // subtraction of 3 from an unsigned size below.
  ASSERT_GT(link.c().runner().job()->issues.size(), 3u);
  EXPECT_EQ(card.findChildren<QLabel*>(QStringLiteral("issueLine")).size(), 3);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("issueMore"))->text(),
            QStringLiteral("and %1 more issue(s)...").arg(link.c().runner().job()->issues.size() - 3));
  // The link is made while the refused job is loaded, so that the start button is held back by the
  // errors and not by a missing connection.
  link.connect();
  drain(10);
  EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());

  // Loading a good program clears the issue box and makes the start available with the same link,
  // so nothing of the refused job is left.
  link.load(kSmallJob, QStringLiteral("small.nc"));
  drain(10);
  EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
  EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("issuesBox"))->isVisibleTo(&card));
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("runStateBadge"))->text(), QStringLiteral("READY"));
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("progressCounter"))->text(), QStringLiteral("PROGRESS: 0.0%"));
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("elapsedCounter"))->text(), QStringLiteral("ELAPSED: 00:00:00"));
  EXPECT_EQ(card.findChild<QToolButton*>(QStringLiteral("pauseResumeButton"))->toolTip(),
            QStringLiteral("Pause Motion"));
}

// Sends three files that must be refused and one that must pass through the card's own import. A
// refusal is a notice and nothing more: no file reaches the dashboard and the page stays.
TEST(MachineScreenJobCard, FilesAreCheckedBeforeTheyReachTheDashboard) {
  Link link;
  Screen screen(link.c());
  auto* card = screen.find<JobCard>(QStringLiteral("jobCard"));
  QTemporaryDir dir;
  // Writes a file into the temporary folder and returns its path. The file is closed as the helper
  // returns, so its bytes are on disk before the import reads them. It uses EXPECT because gtest's
  // ASSERT works only in functions that return nothing.
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  // Over the limit: refused before it is read.
  const QString big = dir.filePath(QStringLiteral("big.nc"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Extends the file to one byte over the limit without writing its content, which keeps the
    // test quick while the size on disk is what the check looks at.
    ASSERT_TRUE(f.resize(machine::GcodeValidator::kMaxProgramBytes + 1));
  }
  struct Case {
    QString path;
    QString notice;
  };
  // Too large, missing, and not valid UTF-8: the byte 0xE9 is an accented letter in Latin-1, but
  // in UTF-8 it has to be followed by two more bytes of the same character. For the last two only
  // the beginning of the notice is fixed.
  const Case cases[] = {
      {big, QStringLiteral("Unable to open G-code: The program exceeds the 50 MB safety limit.")},
      {dir.filePath(QStringLiteral("missing.nc")), QStringLiteral("Unable to open G-code: ")},
      {write("latin.nc", QByteArray("G0 X1 (caf\xe9)\n")), QStringLiteral("Unable to open G-code: ")},
  };
  for (const Case& c : cases) {
    screen.chosenFile = c.path;
    run(card->importJob());
    EXPECT_TRUE(currentNotice(screen.view.get()).startsWith(c.notice)) << c.path.toStdString();
    // The notice has to say more than its fixed opening, so a refusal with an empty reason fails
    // here.
    EXPECT_GT(currentNotice(screen.view.get()).size(), QStringLiteral("Unable to open G-code: ").size());
  }
  EXPECT_TRUE(screen.imported.empty());
  EXPECT_TRUE(screen.navigated.empty());

  screen.chosenFile = write("part.tap", kSmallJob.toUtf8());
  run(card->importJob());
  ASSERT_EQ(screen.imported.size(), 1u);
  EXPECT_EQ(screen.imported[0].filename, "part.tap");
  EXPECT_EQ(screen.imported[0].content, kSmallJob.toStdString());
  EXPECT_TRUE(screen.imported[0].setupConfirmed);
  EXPECT_FALSE(screen.imported[0].initial.has_value());
  EXPECT_TRUE(screen.navigated.empty()) << "the upload keeps the user on the machine screen";
  // Besides going to the dashboard, the file also becomes the machine's own job. That load is
  // waited for, since it can end after the import has.
  ASSERT_TRUE(settle([&] { return link.c().runner().job() != nullptr; }));
  EXPECT_EQ(link.c().runner().job()->name, QStringLiteral("part.tap"));
  // The dashboard may decline the file. The user then stays on the machine screen as well.
  screen.importAnswer = false;
  run(card->importJob());
  EXPECT_TRUE(screen.navigated.empty());
}

// A program GRBL runs is loaded for the machine even where the dashboard's
// preview stops reading it; the card says where the preview stopped, so the
// user knows what was not simulated.
TEST(MachineScreenJobCard, AnUploadLoadsTheJobHereAndSaysWhereThePreviewStopped) {
  Link link;
  link.connect();
  Screen screen(link.c());
  auto* card = screen.find<JobCard>(QStringLiteral("jobCard"));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("probe_offset.nc"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kToolOffsetJob.toUtf8());
  }
  // The same file is imported twice, first with a preview that stopped and then with one that read
  // it all. The second pass shows that the statement goes away again.
  struct Case {
    std::optional<QString> stop;
    bool limitShown;
  };
  const Case cases[] = {
      {QStringLiteral("Line 12: Unsupported G43.1: interpretation stops here. Carvolane reads only G0 to G4, G17, "
                      "G20, G21, G40, G49, G54, G80, G90, G91, G94, M2 to M5, M7 to M9 and M30, with the words F, I, "
                      "J, N, O, P, R, S, X, Y and Z."),
       true},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Set before the import, because the card asks for the limit in the course of it.
    screen.previewStop = c.stop;
    screen.chosenFile = path;
    run(card->importJob());
    ASSERT_TRUE(settle(
        [&] { return link.c().runner().job() != nullptr && link.c().runner().runState() == MachineRunState::ready; }));
    drain(10);
    EXPECT_TRUE(screen.navigated.empty()) << "the user stays where the job is";
    EXPECT_EQ(link.c().runner().job()->name, QStringLiteral("probe_offset.nc"));
    // What the preview could not read has no say in whether the machine can run the job: the start
    // stays available in both cases.
    EXPECT_TRUE(screen.find<QPushButton>(QStringLiteral("startButton"))->isEnabled());
    EXPECT_EQ(screen.shown(QStringLiteral("previewLimitBox")), c.limitShown);
    if (c.limitShown) {
      EXPECT_TRUE(screen.text(QStringLiteral("previewLimitText")).contains(*c.stop))
          << screen.text(QStringLiteral("previewLimitText")).toStdString();
      // Measured once the layouts have settled, as the user sees it.
      drain(30);
      auto* text = screen.find<QLabel>(QStringLiteral("previewLimitText"));
      // A wrapping label needs more height the narrower it is, so the height it got is compared
      // with what its text needs at its present width.
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the wrapped statement is not cut";
      shoot(card, QStringLiteral("job-preview-limit"));
    }
  }
  EXPECT_EQ(screen.imported.size(), 2u) << "the dashboard still shows the program";
}

// The machine screen opens every file the dashboard opens as a program, and
// shows nothing else.
TEST(MachineScreenJobCard, OpenGcodeListsEveryNameTheDashboardOpensAsAProgram) {
  // Puts one file of each kind into a folder and lets the dialog's own filter pick among them. The
  // two letter cases matter, because on a case-sensitive system "*.ngc" does not match "J.NGC".
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList names{QStringLiteral("a.nc"),  QStringLiteral("b.ngc"), QStringLiteral("c.gcode"),
                          QStringLiteral("d.gco"), QStringLiteral("e.gc"),  QStringLiteral("f.g"),
                          QStringLiteral("g.tap"), QStringLiteral("h.cnc"), QStringLiteral("i.nc1"),
                          QStringLiteral("J.NGC"), QStringLiteral("K.GCO"), QStringLiteral("l.svg"),
                          QStringLiteral("m.dxf"), QStringLiteral("n.txt"), QStringLiteral("o.ncx")};
  QStringList programs;
  for (const QString& name : names) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The expectation comes from the function that routes files for the dashboard, so adding a
    // kind of program there and not in the dialog makes this test fail. The count of 11 below
    // keeps the two lists from agreeing by both being empty.
    if (importRouteFor(name) == ImportRoute::gcode) programs << name;
  }
  ASSERT_EQ(programs.size(), 11);
  // The task is kept, because the dialog opens while it runs, and the test has to see it finished
  // before it ends.
  auto choosing = chooseGcodeFileWithDialog(nullptr);
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(settle([&] { return (dialog = openDialog<QFileDialog>()) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open G-code"));
  ASSERT_EQ(dialog->nameFilters().size(), 1);
  // For a filter such as "G-code (*.nc *.ngc)" the patterns are what stands between the first
  // opening and the last closing bracket, split at the spaces.
  const QString filter = dialog->nameFilters().constFirst();
  const qsizetype open = filter.indexOf(QLatin1Char('('));
  const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
  ASSERT_TRUE(open >= 0 && close > open) << filter.toStdString();
  const QStringList patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // The patterns as a case-sensitive desktop applies them.
  QStringList shown = QDir(dir.path()).entryList(patterns, QDir::Files | QDir::CaseSensitive, QDir::Name);
  // Both lists are sorted in the same way before they are compared, as the folder's own order by
  // name need not be that of QStringList::sort().
  QStringList expected = programs;
  expected.sort();
  shown.sort();
  EXPECT_EQ(shown, expected);
  // Ends the choice as a cancel, which lets the waiting task complete.
  dialog->reject();
  ASSERT_TRUE(settle([&] { return choosing.isReady(); }));
}

// A job whose last replies never came is not shown as plainly completed.
TEST(MachineScreenJobCard, AJobWithLostRepliesIsNotPlainlyCompleted) {
  // The whole job is accepted except that the answer to its last line never arrives. The run has
  // to end all the same, and the badge has to admit what is not known.
  Link link;
  link.connect();
  link.load(QStringLiteral("G21 G90\nG0 Z5\nG0 X-1 Y-1\nG1 Z-1 F300\nG0 Z5\nM2\n"), QStringLiteral("lost.nc"));
  // Arranged before the start, since the responder may answer the lines as fast as they come.
  link.far.loseReplyTo(QStringLiteral("M2"));
  JobCard card(link.c(), {});
  card.show();
  run(link.c().runner().startStreaming(true));
  // The missing reply never comes, so the run can leave "running" only as the fake clock and the
  // status reports move on. Sixty polls are the limit for that.
  ASSERT_TRUE(link.pollUntil([&] { return link.c().runner().runState() != MachineRunState::running; }, 60));
  EXPECT_EQ(link.c().runner().lostAcknowledgements(), 1);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("runStateBadge"))->text(), QStringLiteral("FINISHED, REPLIES LOST"));
  shoot(&card, QStringLiteral("job-replies-lost"));
}

TEST(MachineScreenJobCard, PreflightGatesTheStartAndKeepHeldLeavesTheJobHeld) {
  Link link;
  link.connect();
  // X500 lies beyond the responder's 300 mm of X travel.
  link.load(QStringLiteral("G21 G90\nG0 Z5\nG0 X500 Y10\nG1 Z-1 F300\nG0 Z5\nM2\n"), QStringLiteral("wide.nc"));
  Screen screen(link.c());
  auto* card = screen.find<JobCard>(QStringLiteral("jobCard"));
  // The click itself opens the dialog, so a single look for it is enough here; the abort question
  // further down comes later and is waited for.
  QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
  auto* dialog = openDialog<PreflightDialog>();
  ASSERT_NE(dialog, nullptr);
  auto* start = dialog->findChild<QPushButton*>(QStringLiteral("preflightStart"));
  // The boxes are ticked one by one through their names, check0 to check4. They alone are not
  // enough while the travel answer is still outstanding.
  for (int i = 0; i < 5; ++i) dialog->findChild<QCheckBox*>(QStringLiteral("check%1").arg(i))->setChecked(true);
  EXPECT_FALSE(start->isEnabled());  // the travel check has not answered yet
  ASSERT_TRUE(settle([&] { return dialog->travelDelivered(); }));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("travelLine"))->property("plainText").toString(),
            QStringLiteral("The job goes beyond the machine travel."));
  EXPECT_FALSE(dialog->findChildren<QLabel*>(QStringLiteral("violation")).isEmpty());
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("controllerStateLine"))->property("idle").toBool(), true);
  auto* ack = dialog->findChild<QCheckBox*>(QStringLiteral("travelAcknowledged"));
  // The acknowledgement counts only while it is ticked: taking it back closes the start again, and
  // the box has to be ticked anew before the click.
  ack->setChecked(true);
  EXPECT_TRUE(start->isEnabled());
  shoot(dialog, QStringLiteral("preflight-exceeds"));
  ack->setChecked(false);
  EXPECT_FALSE(start->isEnabled());
  ack->setChecked(true);
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::running; }));

  // Abort asks first; "KEEP HELD" leaves the job held.
  link.far.setManualAnswers(true);
  // The responder now keeps its replies back, so the job cannot finish while the question is on
  // the screen.
  QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("abortButton")), Qt::LeftButton);
  AbortDialog* abort = nullptr;
  ASSERT_TRUE(settle([&] { return (abort = openDialog<AbortDialog>()) != nullptr; }));
  // Pressing abort holds the machine first and asks afterwards, so it does not go on cutting while
  // the user reads the question.
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::holding);
  QTest::mouseClick(abort->findChild<QPushButton*>(QStringLiteral("keepHeld")), Qt::LeftButton);
  drain(20);
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::holding);
  EXPECT_TRUE(card->findChild<QToolButton*>(QStringLiteral("abortButton"))->isEnabled());
  EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("pauseResumeButton"))->toolTip(),
            QStringLiteral("Resume Motion"));
  // Leaves no dialog over for a later test, in case one is still on the screen.
  closeDialogs();
}

TEST(MachineScreenJobCard, AnUncheckedTravelIsDeliveredYetANonIdleControllerBlocksTheStart) {
  HeldRig rig;  // not a GRBL link: the travel is not checked
  rig.serial->ports = {port("/dev/ttyACM0")};
  // The job is loaded without any connection; the preflight can be opened for it, but must not let
  // it start.
  run(rig.controller->runner().loadImportedJobInBackground(kSmallJob.toUtf8(), QStringLiteral("small.nc")));
  JobCard card(*rig.controller, {});
  card.show();
  // Built here directly, with no restart checkpoint. It is a child of the card and declared after
  // it, so it is destroyed first; in the other order the card would delete a dialog that lives on
  // the stack.
  PreflightDialog dialog(*rig.controller, std::nullopt, &card);
  ASSERT_TRUE(settle([&] { return dialog.travelDelivered(); }));
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("travelLine"))
                  ->property("plainText")
                  .toString()
                  .startsWith(QStringLiteral("Travel not checked: ")));
  // Every check is ticked and the travel answer is in, so the only thing left that can hold back
  // the start is the controller's state.
  for (int i = 0; i < 5; ++i) dialog.setCheck(i, true);
  // Not connected: the state is not Idle, so nothing may start.
  EXPECT_FALSE(dialog.startEnabled());
  EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("controllerStateLine"))->property("idle").toBool());
}

// A hold the controller never got must not pass in silence: the button now
// reads as though the machine had stopped.
TEST(MachineScreenJobCard, AHoldThatWasNotWrittenIsShown) {
  // The hold button and the safety door button each write to the controller, so both are tried,
  // each with a fresh rig.
  for (const char* button : {"pauseResumeButton", "safetyDoorButton"}) {
    SCOPED_TRACE(button);
    HeldRig rig;
    run(rig.controller->link().connectSerial(port("/dev/ttyACM0")));
    ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
    run(rig.controller->runner().loadImportedJobInBackground(kSmallJob.toUtf8(), QStringLiteral("small.nc")));
    // The "$I" answered, the controller Idle, and the build query an Idle
    // controller is asked again answered too.
    rig.serial->feed("ok\r\n<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    drain();
    rig.serial->feed("ok\r\n");
    drain();
    // The run is started while writes still succeed. It stays unfinished because this link does
    // not acknowledge lines by itself.
    run(rig.controller->runner().startStreaming());
    ASSERT_EQ(rig.controller->runner().runState(), MachineRunState::running);
    JobCard card(*rig.controller, {});
    card.show();
    // Turned on only now, so that the write that fails is the one of the button under test and not
    // one of the start.
    rig.serial->failWrites = true;
    auto* pressed = card.findChild<QToolButton*>(QString::fromLatin1(button));
    ASSERT_TRUE(pressed->isEnabled());
    QTest::mouseClick(pressed, Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !currentNotice(&card).isEmpty(); }));
    EXPECT_EQ(currentNotice(&card), QStringLiteral("The port went away."));
    // Since nothing was written, the controller's own state must not move to "holding": the
    // machine is still cutting, and the screen has to go on saying so.
    EXPECT_EQ(rig.controller->runner().runState(), MachineRunState::running);
  }
}

// Takes a restart from the choice of checkpoint through the preflight to the lines that reach the
// responder.
TEST(MachineScreenJobCard, RestartShowsTheCheckpointsAndStreamsFromTheChosenOne) {
  Link link;
  link.connect();
  QString program = QStringLiteral("G21 G90\nM3 S10000\n");
  // Four rows, each with its own lift, travel and cut, so that there are places to restart from.
  // Row i goes to X 10i and cuts to 10i+5: the first cut is "G1 X5 F600" and the last, with i at
  // 3, "G1 X35 F600".
  for (int i = 0; i < 4; ++i) {
    program += QStringLiteral("G0 Z5\nG0 X%1 Y%2\nG1 Z-1 F300\nG1 X%3 F600\n").arg(10 * i).arg(5 * i).arg(10 * i + 5);
  }
  program += QStringLiteral("G0 Z5\nM5\nM2\n");
  link.load(program, QStringLiteral("rows.nc"));
  ASSERT_GE(link.c().runner().restartCheckpoints().size(), 2u);
  // The storage switch plays no part in a restart.
  Screen screen(link.c());
  auto* card = screen.find<JobCard>(QStringLiteral("jobCard"));
  EXPECT_TRUE(screen.shown(QStringLiteral("checkpointBox")));
  QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("restartButton")), Qt::LeftButton);
  auto* chooser = openDialog<RestartCheckpointDialog>();
  ASSERT_NE(chooser, nullptr);
  auto* choice = chooser->findChild<QComboBox*>(QStringLiteral("checkpointChoice"));
  // The first checkpoint is chosen to begin with, and no entry is recommended; the user has to
  // decide.
  EXPECT_EQ(choice->currentIndex(), 0);
  EXPECT_FALSE(choice->itemText(0).contains(QStringLiteral("Suggested")));
  const QString firstPreamble = chooser->findChild<QPlainTextEdit*>(QStringLiteral("preambleBox"))->toPlainText();
  // Each checkpoint has a preamble of its own, which restores the settings needed at that place,
  // so the text shown has to change with the choice.
  chooser->select(1);
  EXPECT_NE(chooser->findChild<QPlainTextEdit*>(QStringLiteral("preambleBox"))->toPlainText(), firstPreamble);
  // Copied before the start, so the comparison at the end does not depend on what the runner keeps
  // in its list once the job runs.
  const machine::RestartCheckpoint chosen = link.c().runner().restartCheckpoints()[1];
  QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("continueToPreflight")), Qt::LeftButton);
  PreflightDialog* preflight = nullptr;
  ASSERT_TRUE(settle([&] { return (preflight = openDialog<PreflightDialog>()) != nullptr; }));
  EXPECT_EQ(preflight->findChild<QLabel*>(QStringLiteral("recoveryStartLine"))->text(),
            QStringLiteral("\u21ba RECOVERY START: Line %1").arg(chosen.sourceLine));
  ASSERT_TRUE(settle([&] { return preflight->travelDelivered(); }));
  tickAll(preflight);
  ASSERT_TRUE(preflight->startEnabled());
  // Lines sent on connecting are already in the responder's list; what counts is what follows from
  // here.
  const qsizetype before = link.far.lines().size();
  QTest::mouseClick(preflight->findChild<QPushButton*>(QStringLiteral("preflightStart")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::running; }));
  link.pollUntil([&] { return link.c().runner().runState() != MachineRunState::running; }, 400);
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  // Streaming began at the checkpoint with its preamble: the first row's cut
  // was not sent again, the last row's was.
  QStringList sent = link.far.lines().mid(before);
  // Lines that begin with "$" are questions and settings for the controller and can come in
  // between the program lines. They are taken out so that the preamble can be compared as one
  // unbroken run.
  sent.erase(std::remove_if(sent.begin(), sent.end(), [](const QString& l) { return l.startsWith(QLatin1Char('$')); }),
             sent.end());
  // The preamble comes first, before any line of the job itself, so the machine is set up before
  // it moves on from the checkpoint.
  EXPECT_EQ(sent.mid(0, chosen.preamble.size()), chosen.preamble);
  EXPECT_FALSE(sent.contains(QStringLiteral("G1 X5 F600")));
  EXPECT_TRUE(sent.contains(QStringLiteral("G1 X35 F600")));
}

// On a controller with storage and its switch on, a plain start uploads the
// job, while a restart streams from its checkpoint: the storage run has no
// way to begin part-way through a file.
TEST(MachineScreenJobCard, ARestartStreamsFromItsCheckpointEvenWithTheStorageSwitchOn) {
  QString program = QStringLiteral("G21 G90\nM3 S10000\n");
  for (int i = 0; i < 4; ++i) {
    program += QStringLiteral("G0 Z5\nG0 X%1 Y%2\nG1 Z-1 F300\nG1 X%3 F600\n").arg(10 * i).arg(5 * i).arg(10 * i + 5);
  }
  program += QStringLiteral("G0 Z5\nM5\nM2\n");
  // Uploads reach this simulated controller as HTTP POST requests, so counting those tells a
  // storage run from a streamed one.
  const auto uploads = [](const machine::testing::FluidNcLoopback& peer) {
    return std::count_if(peer.requests().begin(), peer.requests().end(),
                         [](const auto& r) { return r.method == "POST"; });
  };
  // The same job and the same switch both times, each with a new peer. Only the button differs, so
  // a difference in what the peer receives comes from the restart alone.
  for (const bool restart : {false, true}) {
    machine::testing::FluidNcLoopback peer;
    MachineTestRig rig;
    MachineController& c = *rig.controller;
    run(c.link().connectNetwork(peer.hostText()));
    ASSERT_EQ(c.link().connectionState(), machine::MachineConnectionState::connected);
    // Without this the storage switch would not be offered, and ticking it would prove nothing.
    ASSERT_TRUE(settle([&] { return c.link().canUseControllerStorage(); }));
    // One poll, so that the controller has a report saying Idle; the preflight would otherwise
    // keep the start closed.
    rig.clock->advance(MachineController::kPollPeriodMs);
    drain(40);
    ASSERT_TRUE(c.link().snapshot().isIdle());
    run(c.runner().loadImportedJobInBackground(program.toUtf8(), QStringLiteral("rows.nc")));
    ASSERT_GE(c.runner().restartCheckpoints().size(), 2u);
    Screen screen(c);
    auto* card = screen.find<JobCard>(QStringLiteral("jobCard"));
    auto* storage = card->findChild<QCheckBox*>(QStringLiteral("storageSwitch"));
    ASSERT_TRUE(storage->isVisibleTo(card));
    storage->setChecked(true);
    drain(10);

    if (restart) {
      QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("restartButton")), Qt::LeftButton);
      auto* chooser = openDialog<RestartCheckpointDialog>();
      ASSERT_NE(chooser, nullptr);
      chooser->select(1);
      QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("continueToPreflight")), Qt::LeftButton);
    } else {
      QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    }
    PreflightDialog* preflight = nullptr;
    ASSERT_TRUE(settle([&] { return (preflight = openDialog<PreflightDialog>()) != nullptr; })) << restart;
    ASSERT_TRUE(settle([&] { return preflight->travelDelivered(); }));
    tickAll(preflight);
    ASSERT_TRUE(preflight->startEnabled());
    // Earlier frames belong to the connect and the polls. Only frames after this point are looked
    // at for program lines.
    const qsizetype framesBefore = peer.binaryFrames().size();
    const auto streamed = [&] {
      QByteArray all;
      // A program line may be split between two frames, so they are joined before they are
      // searched.
      for (const QByteArray& frame : peer.binaryFrames().mid(framesBefore)) all += frame;
      return all;
    };
    QTest::mouseClick(preflight->findChild<QPushButton*>(QStringLiteral("preflightStart")), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return c.runner().runState() == MachineRunState::running; })) << restart;
    if (restart) {
      // Looks for the cut of the last row and then for that of the first. The order matters: once
      // the last has arrived, a first row would have been sent long before.
      EXPECT_TRUE(settle([&] { return streamed().contains("G1 X35 F600\n"); })) << "the rest is streamed";
      EXPECT_FALSE(streamed().contains("G1 X5 F600\n")) << "the rows before the checkpoint are not";
      EXPECT_EQ(uploads(peer), 0) << "a restart never goes through storage";
    } else {
      // Gives the upload time to arrive, and a wrongly streamed line time to show itself, before
      // both are checked.
      drain(50);
      EXPECT_EQ(uploads(peer), 1) << "a plain start with the switch on uploads";
      EXPECT_FALSE(streamed().contains("G1 X35 F600\n"));
    }
    closeDialogs();
    // The controller is shut down while the peer it is connected to still exists.
    c.dispose();
  }
}

// A job that is held is asked about before it may be replaced. Cancelling the question has to
// leave that job exactly as it was.
TEST(MachineScreenPendingJob, HeldJobAndTheAnswers) {
  Link link;
  link.connect();
  // With the replies kept back, the job cannot finish before it is paused.
  link.far.setManualAnswers(true);
  link.load(kSmallJob, QStringLiteral("held.nc"));
  run(link.c().runner().startStreaming());
  run(link.c().runner().pause());
  ASSERT_EQ(link.c().runner().runState(), MachineRunState::holding);
  QWidget host;
  host.show();
  std::optional<std::optional<PendingJobChoice>> answer;
  // The task is not kept. The coroutine goes on by itself and writes to `answer`, which therefore
  // has to live until the question is closed.
  askPending(&host, &link.c(), &answer);
  PendingJobDialog* dialog = nullptr;
  ASSERT_TRUE(settle([&] { return (dialog = openDialog<PendingJobDialog>()) != nullptr; }));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("pendingChip"))->property("plainText").toString(),
            QStringLiteral("HELD / PAUSED"));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("pendingStateWord"))->text(), QStringLiteral("FEED HOLD"));
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("pendingJobName"))->text().endsWith(QStringLiteral("held.nc")));
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("pendingReplace"))->property("plainText").toString(),
            QStringLiteral("ABORT & REPLACE"));
  shoot(dialog, QStringLiteral("pending-job"));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pendingCancel")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return answer.has_value(); }));
  // The outer optional is set, so the question was answered; the inner one is empty, which stands
  // for "cancelled".
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::holding);
}

// ---- recovery -----------------------------------------------------------------------------

TEST(MachineScreenRecovery, AlarmCardAndARefusedResume) {
  // Opened before the connect, so the test sees the recovery card absent on a screen without a
  // controller and appearing only with the alarm.
  Link link;
  Screen screen(link.c());
  EXPECT_FALSE(screen.shown(QStringLiteral("recoveryCard")));
  link.connect();
  link.far.raiseAlarm(9);
  link.pollUntil([&] { return link.c().link().recovery() != ControllerRecovery::none; });
  drain(10);
  ASSERT_EQ(link.c().link().recovery(), ControllerRecovery::alarm);
  EXPECT_TRUE(screen.shown(QStringLiteral("recoveryCard")));
  auto* card = screen.find<RecoveryCard>(QStringLiteral("recoveryCard"));
  EXPECT_TRUE(screen.text(QStringLiteral("recoverySentence")).startsWith(QStringLiteral("The controller is in Alarm")));
  // In this alarm homing, unlocking and a reset are all offered. Resume is not looked for here; it
  // is called directly further down to see it refused.
  EXPECT_NE(card->findChild<QPushButton*>(QStringLiteral("recovery HOME")), nullptr);
  EXPECT_NE(card->findChild<QPushButton*>(QStringLiteral("recovery UNLOCK")), nullptr);
  EXPECT_NE(card->findChild<QPushButton*>(QStringLiteral("recovery STOP & RESET")), nullptr);
  EXPECT_TRUE(screen.text(QStringLiteral("alarmTitle")).startsWith(QStringLiteral("ALARM 9: ")));
  // The card narrows the side column (its scroll bar appears): the target
  // speed still shows its whole number.
  {
    auto* rpm = screen.find<QLineEdit>(QStringLiteral("targetRpm"));
    ASSERT_NE(rpm, nullptr);
    ASSERT_FALSE(rpm->text().isEmpty());
    // Room for six digits, one more than 30000 needs, and 8 px over for the frame and the cursor.
    const int digits = rpm->fontMetrics().horizontalAdvance(QStringLiteral("000000"));
    EXPECT_GE(rpm->width(), digits + 8) << rpm->width() << " px for " << rpm->text().toStdString();
  }
  shoot(screen.view.get(), QStringLiteral("wide-alarm-recovery"));
  screen.resize(1000, 900);
  EXPECT_TRUE(screen.shown(QStringLiteral("recoveryCard")));
  shoot(screen.view.get(), QStringLiteral("narrow-alarm-recovery"));
  // The resize to 1000 px changed the layout, so the card is looked up again before it is used.
  card = screen.find<RecoveryCard>(QStringLiteral("recoveryCard"));
  // Resume is run through the card's method. The controller refuses it in an alarm, and the card
  // has to pass the reason on.
  run(card->run(RecoveryAction::resume));
  EXPECT_EQ(currentNotice(screen.view.get()),
            QStringLiteral("Command failed: Bad state: Motion cannot be resumed from the current state."));
}

// ---- jogging ------------------------------------------------------------------------------

int cancels(const GrblPtyResponder& far) { return static_cast<int>(far.realtimeBytes().count('\x85')); }

// Counts the jog commands that arrived; in GRBL each of them begins with "$J=". The count is used
// where an equal line was already sent earlier, so that looking for its text would succeed too
// soon.
int jogLines(const GrblPtyResponder& far) {
  return static_cast<int>(std::count_if(far.lines().begin(), far.lines().end(),
                                        [](const QString& line) { return line.startsWith(QLatin1String("$J=")); }));
}

TEST(MachineScreenJog, TapLongPressLostGrabAndHiddenCard) {
  // A tap's press and release come with no pass of the event loop between
  // them, so even a short hold interval tells a tap from a hold; the
  // desktop's 800 ms would only make each hold wait longer.
  QStyleHints* hints = QApplication::styleHints();
  const int holdInterval = hints->mousePressAndHoldInterval();
  hints->setMousePressAndHoldInterval(50);
  // The interval belongs to the whole application, so it is put back also when an ASSERT ends the
  // test early.
  const auto restore = qScopeGuard([&] { hints->setMousePressAndHoldInterval(holdInterval); });
  Link link;
  link.connect();
  JogCard card(link.c());
  card.show();
  card.setStep(0.1);
  auto* yPlus = card.findChild<JogPadButton*>(QStringLiteral("jog Y+"));
  // A tap moves by one step, relative to where the tool is, in millimetres: step 0.1 gives Y0.100.
  QTest::mouseClick(yPlus, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.far.lines().contains(QStringLiteral("$J=G91 G21 Y0.100 F500.0")); }));
  // 0x85 is GRBL's jog cancel. The tap accounts for one of them, and the counts below go on from
  // there: each hold that ends adds exactly one.
  EXPECT_EQ(cancels(link.far), 1);
  link.pollUntil([&] { return link.c().link().snapshot().isIdle(); });

  auto* xMinus = card.findChild<JogPadButton*>(QStringLiteral("jog X-"));
  // Pressed and not released, so the wait that follows lets the hold interval run out.
  QTest::mousePress(xMinus, Qt::LeftButton);
  // The held jog goes to the end of the 300 mm axis, never past it.
  ASSERT_TRUE(settle([&] { return link.far.lines().contains(QStringLiteral("$J=G91 G21 X-300.000 F500.0")); }));
  EXPECT_EQ(cancels(link.far), 1);
  QTest::mouseRelease(xMinus, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return cancels(link.far) == 2; }));
  drain(20);
  // Checked again after some further turns of the loop, so that a second cancel arriving late
  // would be noticed.
  EXPECT_EQ(cancels(link.far), 2);
  link.pollUntil([&] { return link.c().link().snapshot().isIdle(); });

  // A held press that loses the window, or a card that goes away, still stops.
  auto* diag = card.findChild<JogPadButton*>(QStringLiteral("jog X-Y-"));
  QTest::mousePress(diag, Qt::LeftButton);
  // The diagonal moves both axes by the same distance, so it is limited to 200 mm on each,
  // although X alone went to 300 above.
  ASSERT_TRUE(
      settle([&] { return link.far.lines().contains(QStringLiteral("$J=G91 G21 X-200.000 Y-200.000 F500.0")); }));
  QEvent deactivate(QEvent::WindowDeactivate);
  // Sent straight to the button, as if the window had lost the focus with the mouse still down. A
  // release may then never reach the button, so the jog has to stop here.
  QApplication::sendEvent(diag, &deactivate);
  ASSERT_TRUE(settle([&] { return cancels(link.far) == 3; }));
  // The release that comes after all finds no jog to stop and must not send another cancel.
  QTest::mouseRelease(diag, Qt::LeftButton);
  drain(20);
  EXPECT_EQ(cancels(link.far), 3);
  link.pollUntil([&] { return link.c().link().snapshot().isIdle(); });
  const int jogsBeforeHold = jogLines(link.far);
  QTest::mousePress(yPlus, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return jogLines(link.far) > jogsBeforeHold; }));
  // Hiding the card takes the button from under the finger. This is the last of the ways out, and
  // it has to stop the jog like the others.
  card.hide();
  ASSERT_TRUE(settle([&] { return cancels(link.far) == 4; }));
}

// A jog the controller refuses says so beside the pad, and the next jog that
// goes through clears it.
TEST(MachineScreenJog, ARefusedJogShowsBesideThePad) {
  Link link;
  link.connect();
  JogCard card(link.c());
  card.show();
  // Step and feed together form the text of the jog line, which the responder matches below; with
  // another step the refusal would not be triggered.
  card.setStep(1);
  auto* refusal = card.findChild<QLabel*>(QStringLiteral("jogRefusal"));
  ASSERT_TRUE(refusal);
  EXPECT_FALSE(refusal->isVisibleTo(&card));
  // Only this exact line is answered with error 15. The jog in the opposite direction is a
  // different line and goes through.
  link.far.failLine(QStringLiteral("$J=G91 G21 Y1.000 F500.0"), 15);
  QTest::mouseClick(card.findChild<JogPadButton*>(QStringLiteral("jog Y+")), Qt::LeftButton);
  ASSERT_TRUE(link.pollUntil([&] { return refusal->isVisibleTo(&card); }, 25));
  EXPECT_TRUE(refusal->text().startsWith(QStringLiteral("The controller refused the jog: error:15")))
      << refusal->text().toStdString();
  shoot(&card, QStringLiteral("jog-refused"));
  // A jog that is accepted shows that the earlier refusal no longer tells the state of things, so
  // the text has to go.
  QTest::mouseClick(card.findChild<JogPadButton*>(QStringLiteral("jog Y-")), Qt::LeftButton);
  ASSERT_TRUE(link.pollUntil([&] { return !refusal->isVisibleTo(&card); }, 25));
}

TEST(MachineScreenJog, KeyboardJogOnlyOnPressesAndTheKeypadIsNotTheMainRow) {
  Link link;
  link.connect();
  JogCard card(link.c());
  card.show();
  // Keys are handled by the window that has the focus, so the card is made active before the first
  // one is sent.
  card.activateWindow();
  QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("keyJogSwitch")), Qt::LeftButton);
  EXPECT_TRUE(card.keyboardJog());
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("jogHint"))->text(),
            QStringLiteral("Arrows: X/Y \u2022 PgUp/PgDn: Z \u2022 1-4: Step \u2022 Space/Esc: Stop"));
  QTest::keyClick(&card, Qt::Key_3, Qt::KeypadModifier);
  EXPECT_EQ(card.step(), 1.0);
  // In the main row the keys 1 to 4 choose the step: 4 gives 10 mm here, and 1 gives 0.01 mm
  // below.
  QTest::keyClick(&card, Qt::Key_4);
  EXPECT_EQ(card.step(), 10.0);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("jogStepText"))->text(), QStringLiteral("10.0mm"));
  QTest::keyClick(&card, Qt::Key_1);
  // The last argument marks this as an automatic repeat of a key held down. It must not jog, or a
  // key kept pressed would queue up moves; the real press after it has to be the only one that
  // sends.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(&card, &repeat);
  QTest::keyClick(&card, Qt::Key_Up);
  ASSERT_TRUE(settle([&] { return link.far.lines().contains(QStringLiteral("$J=G91 G21 Y0.010 F500.0")); }));
  drain(30);
  EXPECT_EQ(link.far.lines().count(QStringLiteral("$J=G91 G21 Y0.010 F500.0")), 1);

  link.far.raiseAlarm(9);
  link.pollUntil([&] { return link.c().link().snapshot().isAlarm(); });
  // Space and Escape have to stop in an alarm as well, when the other keys are ignored, and each
  // press sends its own cancel.
  const int before = cancels(link.far);
  QTest::keyClick(&card, Qt::Key_Space);
  ASSERT_TRUE(settle([&] { return cancels(link.far) == before + 1; }));
  QTest::keyClick(&card, Qt::Key_Escape);
  ASSERT_TRUE(settle([&] { return cancels(link.far) == before + 2; }));
  const int lines = link.far.lines().size();
  // An arrow and a step key, tried in the alarm: no line is sent, and the step is still the 0.01
  // that key 1 set.
  QTest::keyClick(&card, Qt::Key_Right);
  QTest::keyClick(&card, Qt::Key_2);
  drain(30);
  EXPECT_EQ(link.far.lines().size(), lines);
  EXPECT_EQ(card.step(), 0.01);
  // Status reports that change neither the link nor canMoveManually do not redraw.
  const int redraws = card.redraws();
  // Two polls that bring the same state again. The card must not be drawn anew for them, which the
  // redraw counter shows.
  link.poll();
  link.poll();
  EXPECT_EQ(card.redraws(), redraws);
}

// GRBL refuses every jog in Alarm, so the pads say so: dimmed and inert until
// the alarm is cleared, whatever state the alarm came from.
TEST(MachineScreenJog, PadsAreDimmedAndInertInAlarm) {
  Link link;
  link.connect();
  JogCard card(link.c());
  card.show();
  auto* yPlus = card.findChild<JogPadButton*>(QStringLiteral("jog Y+"));
  ASSERT_NE(yPlus, nullptr);
  link.poll();
  EXPECT_TRUE(yPlus->isLive());
  // A picture of the button while it works, to be compared with the one in the alarm. It only has
  // to look different; how it is dimmed is left open.
  const QImage live = yPlus->grab().toImage();

  link.far.raiseAlarm(9);
  link.pollUntil([&] { return link.c().link().snapshot().isAlarm(); });
  drain(20);
  // Each pad of the card is checked, and not only the one that is pressed below.
  for (JogPadButton* pad : card.findChildren<JogPadButton*>())
    EXPECT_FALSE(pad->isLive()) << pad->objectName().toStdString();
  EXPECT_NE(yPlus->grab().toImage(), live);
  const int lines = link.far.lines().size();
  QTest::mouseClick(yPlus, Qt::LeftButton);
  drain(30);
  EXPECT_EQ(link.far.lines().size(), lines);

  // The pads come back because the controller reports Idle again after the unlock, so that report
  // is waited for before they are checked.
  run(link.c().manual().unlock());
  link.pollUntil([&] { return link.c().link().snapshot().isIdle(); });
  drain(20);
  EXPECT_TRUE(yPlus->isLive());
}

TEST(MachineScreenJog, JogToPositionDialogAndItsRefusal) {
  Link link;
  link.connect();
  Screen screen(link.c());
  auto* card = screen.find<JogCard>(QStringLiteral("jogCard"));
  // Goes through the dialog's whole life on a real link: its starting values, the keypad, wrong
  // entries, and a move that the controller refuses after the dialog was filled in.
  QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("jog-to-position-button")), Qt::LeftButton);
  JogToPositionDialog* dialog = openDialog<JogToPositionDialog>();
  ASSERT_NE(dialog, nullptr);
  // Fields 0 to 2 are X, Y and Z and start at the current work position; field 3 is the feed.
  EXPECT_EQ(dialog->field(0)->text(), QStringLiteral("0.000"));
  EXPECT_EQ(dialog->field(3)->text(), QStringLiteral("500"));
  dialog->field(0)->setFocus();
  auto* keypadOwner = dialog->findChild<inputs::AdaptiveNumericInput*>(QStringLiteral("jog-target-xInput"));
  ASSERT_TRUE(settle([&] { return keypadOwner->isNumpadShowing(); }));
  // The dialog is shorter than the keypad: it grows so that every key can be
  // reached, and the keypad stays clear of the field it types into.
  const QRect keypad = keypadOwner->numpad()->target();
  // target() is the place the keypad is moving to, so it can be checked while the keypad is still
  // sliding in.
  EXPECT_TRUE(dialog->rect().contains(keypad));
  const QRect edited(dialog->field(0)->mapTo(dialog, QPoint(0, 0)), dialog->field(0)->size());
  EXPECT_FALSE(keypad.intersects(edited));
  drain(200);  // past the keypad's entry
  shoot(dialog, QStringLiteral("jog-to-position-keypad"));
  // Closes the keypad before the fields are filled in directly.
  keypadOwner->pressDone();
  dialog->field(0)->setText(QStringLiteral("abc"));
  dialog->field(3)->setText(QStringLiteral("0"));
  QTest::keyClick(dialog->field(0), Qt::Key_Return);  // Enter in X does not submit
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->message(0), QString());
  // Submitting checks all the fields and marks each wrong one, so the text in X and the zero feed
  // are reported in one go. The dialog stays open.
  dialog->submit();
  EXPECT_EQ(dialog->message(0), QStringLiteral("Enter a valid number"));
  EXPECT_EQ(dialog->message(3), QStringLiteral("Must be greater than zero"));
  // Puts the current position back into the fields, which replaces the invalid text. "1e1" in Y is
  // then accepted as a number, namely 10.
  dialog->setCurrent();
  dialog->field(1)->setText(QStringLiteral("1e1"));
  dialog->field(3)->setText(QStringLiteral("750"));
  // The controller leaves Idle before the answer: the move is refused.
  link.far.raiseAlarm(9);
  link.pollUntil([&] { return link.c().link().snapshot().isAlarm(); });
  // Return in the feed field, the last one, does submit, unlike Return in X above.
  QTest::keyClick(dialog->field(3), Qt::Key_Return);
  ASSERT_TRUE(settle([&] { return !currentNotice(screen.view.get()).isEmpty(); }));
  EXPECT_EQ(currentNotice(screen.view.get()),
            QStringLiteral("Could not start move: Bad state: Jogging requires an Idle controller and no job."));
  // The feed from the dialog is kept by the card although the move was refused. As 750 is none of
  // the four presets, no chip may stay marked.
  EXPECT_EQ(card->feed(), 750);
  for (const char* preset : {"feed 100", "feed 500", "feed 1000", "feed 2000"}) {
    EXPECT_FALSE(card->findChild<QPushButton*>(QString::fromLatin1(preset))->isChecked()) << preset;
  }
}

// ---- DRO --------------------------------------------------------------------------------

TEST(MachineScreenDro, ReadoutsGoToZeroAndTheSingleAxisJog) {
  Link link;
  link.connect();
  Screen screen(link.c());
  auto* dro = screen.find<DroCard>(QStringLiteral("droCard"));
  EXPECT_EQ(screen.text(QStringLiteral("work X")), QStringLiteral("0.000"));
  EXPECT_TRUE(screen.shown(QStringLiteral("tapHint")));
  EXPECT_FALSE(dro->findChild<QPushButton*>(QStringLiteral("unlock"))->isEnabled());
  EXPECT_TRUE(dro->findChild<QPushButton*>(QStringLiteral("homeAll"))->isEnabled());
  // Tapping a readout opens the dialog for that axis, so the title has to name Z.
  QTest::mouseClick(dro->findChild<QWidget*>(QStringLiteral("readout Z")), Qt::LeftButton);
  SingleAxisJogDialog* dialog = nullptr;
  ASSERT_TRUE(settle([&] { return (dialog = openDialog<SingleAxisJogDialog>()) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Jog Z Axis to Work Coordinate"));
  EXPECT_EQ(dialog->feedField()->text(), QStringLiteral("500"));
  // An empty feed is refused with a message of its own (index 1), and the dialog stays open for
  // the next try.
  dialog->feedField()->setText(QString());
  dialog->submit();
  EXPECT_EQ(dialog->message(1), QStringLiteral("Invalid"));
  dialog->targetField()->setText(QStringLiteral("2"));
  dialog->feedField()->setText(QStringLiteral("300"));
  dialog->submit();
  // An absolute jog to Z 2 at feed 300. The line also names X, at a position that is not tested
  // here, so only its beginning and end are compared.
  ASSERT_TRUE(settle([&] {
    return std::any_of(link.far.lines().begin(), link.far.lines().end(), [](const QString& l) {
      return l.startsWith(QStringLiteral("$J=G90 G21 X")) && l.endsWith(QStringLiteral(" Z2.000 F300.0"));
    });
  }));

  // In Alarm only homing and unlocking are offered, and the readouts are not tappable.
  link.far.raiseAlarm(9);
  link.pollUntil([&] { return link.c().link().snapshot().isAlarm(); });
  drain(10);
  EXPECT_TRUE(dro->findChild<QPushButton*>(QStringLiteral("unlock"))->isEnabled());
  EXPECT_TRUE(dro->findChild<QPushButton*>(QStringLiteral("homeAll"))->isEnabled());
  for (const char* name : {"zero X", "zeroAll", "goToXY", "goToZ", "goToZero"}) {
    EXPECT_FALSE(dro->findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled()) << name;
  }
  EXPECT_FALSE(screen.shown(QStringLiteral("tapHint")));
  EXPECT_FALSE(screen.shown(QStringLiteral("edit Z")));
  // The readout is clicked although its hint is gone: not showing the hint would not be enough if
  // the tap still opened a dialog for a move the alarm forbids.
  QTest::mouseClick(dro->findChild<QWidget*>(QStringLiteral("readout Z")), Qt::LeftButton);
  drain(20);
  EXPECT_EQ(openDialog<SingleAxisJogDialog>(), nullptr);
}

// The reported numbers reach the readout and the app bar through the shared
// number rules: halves away from zero, no grouping, whatever the desktop.
TEST(MachineScreenDro, ReportedNumbersAreRoundedHalvesAwayFromZero) {
  Link link;
  link.connect();
  Screen screen(link.c());
  // Both numbers lie exactly half-way. Rounding to the even neighbour would give 1234 for the
  // feed; away from zero it is 1235, and 11999.5 becomes 12000.
  link.far.setFeedAndSpeed("1234.5", "11999.5");
  link.far.setWorkOffset(12.3456, 0, 0);  // written as 12.346
  // GRBL sends the work offset with only some of its reports, so the offset and the feed are
  // waited for separately.
  link.pollUntil([&] { return link.c().link().snapshot().workOffset.x > 12; });
  link.pollUntil([&] { return link.c().link().snapshot().feedRate > 1000; });
  drain(10);
  EXPECT_EQ(screen.text(QStringLiteral("wco X")), QStringLiteral("WCO: 12.35"));
  // Work position is machine position minus offset: 0 - 12.346. The offset line beside it shows
  // two decimals, 12.35.
  EXPECT_EQ(screen.text(QStringLiteral("work X")), QStringLiteral("-12.346"));
  EXPECT_EQ(screen.text(QStringLiteral("mach X")), QStringLiteral("MACH: 0.000"));
  EXPECT_EQ(screen.text(QStringLiteral("feedValue")), QStringLiteral("1235 mm/m"));
  EXPECT_EQ(screen.text(QStringLiteral("feedChip")), QStringLiteral("F: 1235 mm/m"));
  EXPECT_EQ(screen.text(QStringLiteral("spindleChip")), QStringLiteral("S: 12000 RPM (OFF)"));
}

// With the tool below work Z0 an XY move could drag it through the stock: the
// card asks, the controller refuses, and nothing reaches the machine.
TEST(MachineScreenDro, GoToXyIsRefusedBelowWorkZeroAndAllowedAtIt) {
  Link link;
  link.connect();
  Screen screen(link.c());
  auto* dro = screen.find<DroCard>(QStringLiteral("droCard"));
  // Presses a button and returns only the lines that this press sent. The wait in between gives an
  // unwanted line time to arrive, so an empty result means that nothing went out.
  const auto press = [&](const char* name) {
    const qsizetype before = link.far.lines().size();
    QTest::mouseClick(dro->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    drain(40);
    return link.far.lines().mid(before);
  };
  const QString refusal =
      QStringLiteral("Command failed: The tool is below work Z0. Raise Z above work zero before moving XY.");

  link.far.setWorkOffset(0, 0, 1);  // machine Z 0, so work Z -1
  // The limit half-way between the old Z of 0 and the new one of -1 tells the two apart without
  // comparing decimals for equality.
  link.pollUntil([&] { return link.c().link().snapshot().workPosition.z < -0.5; });
  drain(10);
  ASSERT_EQ(screen.text(QStringLiteral("work Z")), QStringLiteral("-1.000"));
  for (const char* name : {"goToXY", "goToZero"}) {
    EXPECT_EQ(press(name), QStringList()) << name;
    EXPECT_EQ(currentNotice(screen.view.get()), refusal) << name;
  }
  // Going to Z0 raises the tool, which is the very thing the refusal asks for, so it has to remain
  // possible from below.
  EXPECT_EQ(press("goToZ"), QStringList{QStringLiteral("G90 G0 Z0")});

  // With Z at exactly 0 the tool is no longer below work zero. The rule is "below" and not "at or
  // below", so the XY move goes through.
  link.far.setWorkOffset(0, 0, 0);  // exactly at work Z0
  link.pollUntil([&] { return link.c().link().snapshot().workPosition.z > -0.5; });
  drain(10);
  EXPECT_EQ(press("goToXY"), QStringList{QStringLiteral("G90 G0 X0 Y0")});
}

// A report no controller could send (not finite, absurdly large) leaves the
// last values in the snapshot; the readouts must not show them as live, and
// nothing that moves from the shown position may act on them.
TEST(MachineScreenDro, AnUnreadablePositionShowsUnknownUntilAReportReadsAgain) {
  Link link;
  link.connect();
  Screen screen(link.c());
  auto* dro = screen.find<DroCard>(QStringLiteral("droCard"));
  // Nine texts in a fixed order, X, Y and Z with work, machine and offset each, joined so that a
  // single comparison covers them all.
  const auto readouts = [&] {
    QStringList texts;
    for (const char* axis : {"X", "Y", "Z"}) {
      for (const char* kind : {"work ", "mach ", "wco "}) {
        texts << screen.text(QString::fromLatin1(kind) + QString::fromLatin1(axis));
      }
    }
    return texts.join(QLatin1Char(' ')).toStdString();
  };
  const std::string unknown = QStringList(9, QStringLiteral("\u2014")).join(QLatin1Char(' ')).toStdString();
  // Not a number, infinite or far too large, with the bad value on X, Y or Z in turn. One bad axis
  // makes the whole position unknown, so all nine readouts have to show the dash, those of the
  // readable axes too.
  for (const char* position : {"nan,2.000,3.000", "1e308,2.000,3.000", "1.000,inf,3.000", "1.000,2.000,-1e10"}) {
    SCOPED_TRACE(position);
    // Each round starts from a readable position that is really on the screen. Otherwise the
    // dashes left by the round before would pass for the result of this one.
    link.far.setMachinePosition("1.500,2.000,3.000");
    // The screen's update can trail the report under load: wait for what it shows.
    link.pollUntil([&] { return screen.text(QStringLiteral("work X")) == QStringLiteral("1.500"); });
    ASSERT_EQ(screen.text(QStringLiteral("work X")), QStringLiteral("1.500"));
    ASSERT_EQ(screen.text(QStringLiteral("mach Z")), QStringLiteral("MACH: 3.000"));

    link.far.setMachinePosition(position);
    link.pollUntil([&] { return !link.c().link().snapshot().positionKnown; });
    // The controller knows already; this poll brings the screen update that shows it.
    link.poll();
    EXPECT_EQ(readouts(), unknown);
    EXPECT_FALSE(screen.shown(QStringLiteral("tapHint")));
    QTest::mouseClick(dro->findChild<QWidget*>(QStringLiteral("readout X")), Qt::LeftButton);
    drain(20);
    EXPECT_EQ(openDialog<SingleAxisJogDialog>(), nullptr);
    closeDialogs();
    // The tool's height is not known, so an XY move could drag it through the stock.
    const qsizetype before = link.far.lines().size();
    QTest::mouseClick(dro->findChild<QPushButton*>(QStringLiteral("goToXY")), Qt::LeftButton);
    drain(40);
    EXPECT_EQ(link.far.lines().mid(before), QStringList());
    EXPECT_EQ(currentNotice(screen.view.get()),
              QStringLiteral("Command failed: The position is unknown: the controller's last report could not be "
                             "read. Wait for a readable report before moving XY."));
  }
  // One readable report is enough to recover: the values, the offset and the tap hint all come
  // back without a reconnect.
  link.far.setMachinePosition("4.000,5.000,6.000");
  link.pollUntil([&] { return screen.text(QStringLiteral("work Y")) == QStringLiteral("5.000"); });
  EXPECT_EQ(screen.text(QStringLiteral("work Y")), QStringLiteral("5.000"));
  EXPECT_EQ(screen.text(QStringLiteral("wco Y")), QStringLiteral("WCO: 0.00"));
  EXPECT_TRUE(screen.shown(QStringLiteral("tapHint")));
}

// ---- the whole screen ---------------------------------------------------------------------

TEST(MachineScreenEndToEnd, ConnectSendStartPauseResumeAndComplete) {
  Link link;
  Screen screen(link.c());
  shoot(screen.view.get(), QStringLiteral("wide-disconnected"));
  screen.resize(1000, 900);
  shoot(screen.view.get(), QStringLiteral("narrow-disconnected"));
  screen.resize(1280, 800);

  // Discovery does not list the responder's terminal, so its endpoint is selected on the
  // controller. The button then connects to it as to any device.
  link.c().link().selectSerialEndpoint(link.endpoint());
  QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("connectButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == machine::MachineConnectionState::connected; }));
  auto* pill = screen.find<StatusIndicator>(QStringLiteral("statusIndicator"));
  ASSERT_TRUE(link.pollUntil([&] { return pill->pill().word == QLatin1String("IDLE"); }))
      << pill->pill().word.toStdString();
  // Reports that change nothing the pill or the strip show redraw neither.
  const int pillRedraws = pill->redraws();
  const int stripRedraws = screen.view->telemetryRedraws();
  link.poll();
  link.poll();
  EXPECT_EQ(pill->redraws(), pillRedraws);
  EXPECT_EQ(screen.view->telemetryRedraws(), stripRedraws);
  shoot(screen.view.get(), QStringLiteral("wide-connected-idle"));
  screen.resize(1000, 900);
  shoot(screen.view.get(), QStringLiteral("narrow-connected-idle"));
  screen.resize(1280, 800);

  // The dashboard's send: a generated program.
  QString program = QStringLiteral("G21 G90\nG0 Z5\nM3 S12000\nG0 X0 Y0\nG1 Z-1 F300\n");
  // Thirty short moves, X from 0 to 29 with Y running from 0 to 6 and starting over, so that the
  // run has enough lines left when it is paused.
  for (int i = 0; i < 30; ++i) program += QStringLiteral("G1 X%1 Y%2 F800\n").arg(i).arg(i % 7);
  program += QStringLiteral("G0 Z5\nM5\nM30\n");
  run(link.c().runner().loadGeneratedJobInBackground(program, QStringLiteral("panel.nc")));
  // If the program is refused, the first issue is printed with the failure, since the run state
  // alone would not say why.
  ASSERT_EQ(link.c().runner().runState(), MachineRunState::ready)
      << (link.c().runner().job() && !link.c().runner().job()->issues.empty()
              ? link.c().runner().job()->issues.front().message.toStdString()
              : std::string());
  auto* card = screen.find<JobCard>(QStringLiteral("jobCard"));
  QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
  auto* preflight = openDialog<PreflightDialog>();
  ASSERT_NE(preflight, nullptr);
  ASSERT_TRUE(settle([&] { return preflight->travelDelivered(); }));
  for (int i = 0; i < 5; ++i) preflight->findChild<QCheckBox*>(QStringLiteral("check%1").arg(i))->setChecked(true);
  tickAll(preflight);
  ASSERT_TRUE(preflight->startEnabled());
  // Replies held, so the run is still going when it is paused.
  link.far.setManualAnswers(true);
  QTest::mouseClick(preflight->findChild<QPushButton*>(QStringLiteral("preflightStart")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::running; }));
  // Two lines have to be waiting before two answers are given, or an answer would have nothing to
  // acknowledge. After them the job has visibly begun.
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() >= 2; }));
  link.far.answerNext();
  link.far.answerNext();
  ASSERT_TRUE(
      link.pollUntil([&] { return card->findChild<QToolButton*>(QStringLiteral("pauseResumeButton"))->isEnabled(); }));

  QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("pauseResumeButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::holding; }));
  // "Door:1" is GRBL's report of a door that is still open. The job cannot be resumed in that
  // state, so the same button that would resume has to be disabled.
  link.far.setState(QStringLiteral("Door:1"));
  EXPECT_TRUE(link.pollUntil([&] { return screen.shown(QStringLiteral("doorBox")); }));
  EXPECT_TRUE(
      link.pollUntil([&] { return !card->findChild<QToolButton*>(QStringLiteral("pauseResumeButton"))->isEnabled(); }));
  shoot(screen.view.get(), QStringLiteral("wide-held-door-open"));
  screen.resize(1000, 900);
  shoot(screen.view.get(), QStringLiteral("narrow-held-door-open"));
  screen.resize(1280, 800);
  // Two resizes lie behind it, and each may have exchanged the card, so the old pointer is not
  // used any further.
  card = screen.find<JobCard>(QStringLiteral("jobCard"));

  // Sending another program while one is held asks first.
  ASSERT_TRUE(link.c().runner().hasUnfinishedJob());
  std::optional<std::optional<PendingJobChoice>> answer;
  askPending(screen.view.get(), &link.c(), &answer);
  PendingJobDialog* pending = nullptr;
  ASSERT_TRUE(settle([&] { return (pending = openDialog<PendingJobDialog>()) != nullptr; }));
  EXPECT_EQ(pending->view().keepLabel, QStringLiteral("VIEW HELD JOB"));
  QTest::mouseClick(pending->findChild<QPushButton*>(QStringLiteral("pendingKeep")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return answer.has_value(); }));
  // Keeping the held job is an answer of its own. It is neither the empty one of a cancel nor a
  // replacement, and the run goes on from there.
  EXPECT_EQ(*answer, PendingJobChoice::currentJob);

  // "Hold:0" means that the hold is complete and the machine has stopped, from which GRBL accepts
  // a resume. Both the runner and the button have to agree before the click.
  link.far.setState(QStringLiteral("Hold:0"));
  ASSERT_TRUE(link.pollUntil([&] {
    return link.c().runner().canResume() &&
           card->findChild<QToolButton*>(QStringLiteral("pauseResumeButton"))->isEnabled();
  }));
  QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("pauseResumeButton")), Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return link.c().runner().runState() == MachineRunState::running; }));
  // Switched back first, so that lines arriving from now on are answered at once; the loop below
  // then releases the ones that were already waiting.
  link.far.setManualAnswers(false);
  while (link.far.answerNext()) drain(2);
  link.pollUntil([&] { return link.c().runner().runState() != MachineRunState::running; }, 400);
  EXPECT_EQ(link.c().runner().runState(), MachineRunState::completed);
  // The runner is done before the card shows it: the badge changes only with the next screen
  // update.
  EXPECT_TRUE(link.pollUntil(
      [&] { return screen.find<QLabel>(QStringLiteral("runStateBadge"))->text() == QLatin1String("COMPLETED"); }));
  EXPECT_EQ(screen.find<QLabel>(QStringLiteral("runStateBadge"))->text(), QStringLiteral("COMPLETED"));
  EXPECT_EQ(screen.find<QLabel>(QStringLiteral("progressCounter"))->text(), QStringLiteral("PROGRESS: 100.0%"));
}

// A limit alarm on the screen: explained, with a soft reset offered (not a
// lost link); after the reset the controller is locked and offers unlock.
TEST(MachineScreenRecovery, ALimitAlarmShowsItsExplanationThenResetAndUnlock) {
  Link link;
  link.connect();
  Screen screen(link.c());
  // Alarm 1 is a hard limit, after which GRBL accepts nothing but a reset. The controller has to
  // notice that from the alarm alone, since no status report follows.
  link.far.raiseAlarm(1);
  ASSERT_TRUE(settle([&] { return link.c().link().resetRequired(); }));
  // 5 s of silence: not even the polls are answered.
  link.rig.clock->advanceInSteps(5000, MachineController::kPollPeriodMs, [] { drain(2); });
  drain(20);
  // The link is silent because the controller waits for a reset, so the unanswered polls must not
  // be taken for a lost connection.
  EXPECT_EQ(link.c().link().connectionState(), machine::MachineConnectionState::connected);
  EXPECT_TRUE(screen.shown(QStringLiteral("recoveryCard")));
  EXPECT_EQ(screen.text(QStringLiteral("alarmTitle")), QStringLiteral("ALARM 1: Hard limit triggered"));
  auto* reset = screen.find<QPushButton>(QStringLiteral("recovery SOFT RESET"));
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(reset->isEnabled());
  // GRBL takes nothing but the reset now: homing is not offered either.
  EXPECT_FALSE(screen.find<QPushButton>(QStringLiteral("homeAll"))->isEnabled());
  EXPECT_FALSE(screen.find<QPushButton>(QStringLiteral("unlock"))->isEnabled());
  shoot(screen.view.get(), QStringLiteral("alarm-reset-required"));
  QTest::mouseClick(reset, Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return !link.far.waitingForReset(); }));
  QPushButton* unlock = nullptr;
  // The button appears only when the locked state has been reported, so it is looked up anew in
  // each pass and the pointer is kept for the test's end.
  ASSERT_TRUE(link.pollUntil([&] {
    unlock = screen.find<QPushButton>(QStringLiteral("recovery UNLOCK"));
    return unlock != nullptr && unlock->isEnabled();
  }));
  // The alarm is history now: the card says the lock came after it, and its
  // advice to reset is gone.
  EXPECT_EQ(screen.text(QStringLiteral("alarmTitle")), QStringLiteral("Locked after ALARM 1: Hard limit triggered"));
  EXPECT_FALSE(screen.shown(QStringLiteral("alarmDetail")));
  EXPECT_TRUE(screen.find<QPushButton>(QStringLiteral("homeAll"))->isEnabled());
  shoot(screen.view.get(), QStringLiteral("alarm-locked-after-reset"));
}

// A link lost during a job: the notice with the last acknowledged line stays
// through a failed reconnect, and the readouts say nothing is known.
TEST(MachineScreenConnection, TheLostConnectionNoticeOutlivesAFailedReconnect) {
  Link link;
  link.connect();
  Screen screen(link.c());
  QStringList lines;
  // Forty lines, far more than are acknowledged, so the job is still running when the link goes.
  for (int i = 0; i < 40; ++i) lines << QStringLiteral("G1 X%1 F889").arg(i);
  link.load(lines.join(QLatin1Char('\n')));
  link.far.setFeedAndSpeed("889", "12000");
  link.far.setManualAnswers(true);
  run(link.c().runner().startStreaming());
  // Four or more lines are waiting and exactly three are answered, so the last acknowledged line
  // is known to be 3, the number the notice has to name.
  ASSERT_TRUE(settle([&] { return link.far.waitingLines() > 3; }));
  for (int i = 0; i < 3; ++i) link.far.answerNext();
  ASSERT_TRUE(settle([&] { return link.c().runner().lastAcknowledgedLine() == 3; }));
  link.poll();
  link.far.hangUp();
  ASSERT_TRUE(settle([&] { return link.c().link().connectionState() == machine::MachineConnectionState::error; }));
  // Copied now, because the failed reconnect below gives the controller a new message. That one
  // has to contain this text in full.
  const QString notice = *link.c().link().errorMessage();
  EXPECT_TRUE(notice.contains(QStringLiteral("Last acknowledged source line: 3."))) << notice.toStdString();
  // The port is gone: the reconnect fails.
  run(link.c().link().connectSerial(link.endpoint()));
  // Only the screen-update clock is moved. There is no link to poll, and the banner needs nothing
  // but its redraw.
  ASSERT_TRUE(settle([&] {
    link.rig.clock->advance(MachineController::kUiUpdatePeriodMs);
    return screen.find<QLabel>(QStringLiteral("errorText"))->text().startsWith(QStringLiteral("Connection failed: "));
  }));
  ASSERT_TRUE(link.c().link().errorMessage());
  EXPECT_TRUE(link.c().link().errorMessage()->startsWith(QStringLiteral("Connection failed: ")));
  EXPECT_TRUE(link.c().link().errorMessage()->contains(notice));
  EXPECT_TRUE(screen.find<QLabel>(QStringLiteral("errorText"))->text().contains(notice));
  // The feed of 889 and the speed of 12000 were on the screen before. With no link they are old
  // news, so dashes have to replace them.
  EXPECT_EQ(screen.text(QStringLiteral("work X")), QStringLiteral("\u2014"));
  EXPECT_EQ(screen.text(QStringLiteral("feedChip")), QStringLiteral("F: \u2014"));
  EXPECT_EQ(screen.text(QStringLiteral("spindleChip")), QStringLiteral("S: \u2014"));
  shoot(screen.view.get(), QStringLiteral("lost-connection-after-failed-reconnect"));
}

// The notice of a link lost during a job is the user's to close, and a link
// made again mends it; the run stays in error on the job card.
TEST(MachineScreenConnection, TheLostConnectionNoticeClosesAndGoesOnReconnect) {
  // The same loss twice, ended once by the user and once by a new connection. Both have to clear
  // the banner and the controller's message behind it.
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "reconnected" : "closed");
    Link link;
    link.connect();
    Screen screen(link.c());
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("G1 X%1 F889").arg(i);
    link.load(lines.join(QLatin1Char('\n')));
    link.far.setManualAnswers(true);
    run(link.c().runner().startStreaming());
    ASSERT_TRUE(settle([&] { return link.far.waitingLines() > 3; }));
    link.far.hangUp();
    const auto banner = [&] { return screen.shown(QStringLiteral("errorBanner")); };
    // Moves the fake clock by one screen update in each pass, so the condition is tested against a
    // screen that keeps being redrawn while real events come in.
    const auto until = [&](const std::function<bool()>& done) {
      return settle([&] {
        link.rig.clock->advance(MachineController::kUiUpdatePeriodMs);
        return done();
      });
    };
    ASSERT_TRUE(until([&] { return link.c().link().connectionState() == machine::MachineConnectionState::error; }));
    ASSERT_TRUE(until(banner));
    if (reconnect) {
      // The first responder's terminal is gone after the hang-up, so a second one takes its place.
      // It lives only inside this branch, which is why the link is closed again at the end of it.
      GrblPtyResponder other;
      run(link.c().link().connectSerial(
          machine::DesktopSerialTransport::endpointFor(other.devicePath(), QStringLiteral("GRBL responder"))));
      ASSERT_TRUE(
          until([&] { return link.c().link().connectionState() == machine::MachineConnectionState::connected; }));
      EXPECT_TRUE(until([&] { return !banner(); }));
      EXPECT_FALSE(link.c().link().errorMessage().has_value());
      // A new link does not make up for the job that broke off: the banner goes, but the run keeps
      // its error.
      EXPECT_EQ(link.c().runner().runState(), machine::MachineRunState::error);
      run(link.c().link().disconnectFromMachine());
    } else {
      auto* close = screen.find<QToolButton>(QStringLiteral("dismissError"));
      ASSERT_NE(close, nullptr);
      QTest::mouseClick(close, Qt::LeftButton);
      EXPECT_TRUE(until([&] { return !banner(); }));
      EXPECT_FALSE(link.c().link().errorMessage().has_value());
    }
  }
}

// ---- glyphs ------------------------------------------------------------------------

// Icons drawn as characters need a font that has them; a character no font
// holds is drawn as an empty box. The shaped text names the glyph each
// character became, and glyph 0 is the font's missing-glyph box.
QStringList missingGlyphs(QWidget* root) {
  // Collects one entry for each widget with a missing character, such as: name "text". Hidden
  // widgets and empty texts are passed over.
  QStringList missing;
  auto check = [&](QWidget* w, const QString& text) {
    if (text.isEmpty() || !w->isVisibleTo(root)) return;
    // The text is laid out again with the widget's own font, because the widget does not tell
    // which glyphs it drew. The glyphs can be asked for only after endLayout().
    QTextLayout layout(text, w->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (quint32 glyph : run.glyphIndexes()) {
        // One missing character is enough to report the widget, so the check leaves at the first
        // and lists no text twice.
        if (glyph == 0) {
          missing << QStringLiteral("%1 \"%2\"").arg(w->objectName(), text);
          return;
        }
      }
    }
  };
  for (QLabel* label : root->findChildren<QLabel*>()) check(label, label->text());
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) check(b, b->text());
  return missing;
}

TEST(MachineScreenGlyphs, EveryIconOnTheScreenHasAGlyph) {
  for (bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "disconnected");
    Link link;
    if (connected) link.connect();
    Screen screen(link.c());
    // Without a connection this only moves the clock and waits for no query, so it serves both
    // passes.
    link.poll();
    // The deck holds one page at a time, and the icons of the other do not exist until its tab is
    // opened.
    for (const char* tab : {"deckAccessories", "deckOverrides"}) {
      auto* page = screen.find<QToolButton>(QString::fromLatin1(tab));
      ASSERT_NE(page, nullptr);
      QTest::mouseClick(page, Qt::LeftButton);
      drain(20);
      // Joined into one string and compared with an empty one, so that a failure prints every
      // widget concerned.
      EXPECT_EQ(missingGlyphs(screen.view.get()).join(QStringLiteral("; ")).toStdString(), "") << tab;
    }
  }
}

// ---- contrast ----------------------------------------------------------------------

// Every text on the screen reads at 4.5:1 against what it is drawn on, in
// both themes and in each state the screen colours differently: no link, a
// live link at rest, a limit alarm waiting for its reset, and a running job.
class MachineScreenContrast : public ::testing::TestWithParam<bool> {
 protected:
  // The palette holds for the whole application and is set before any widget of the test is built.
  // The parameter is true for the dark theme.
  void SetUp() override { QApplication::setPalette(themePalette(themeColors(GetParam()))); }
  // Puts the default palette back, so that tests that run afterwards do not inherit a theme.
  void TearDown() override { QApplication::setPalette(QPalette()); }
  // For the state "idle" in the dark theme this gives "contrast_machine_idle_dark". The name keeps
  // the pictures of the two themes apart.
  QString name(const char* state) const {
    return QStringLiteral("contrast_machine_%1_%2").arg(QLatin1String(state), GetParam() ? "dark" : "light");
  }
  // Both pages of the side deck.
  void expectReadable(Screen& screen, const char* state) {
    // Each page is opened in turn and measured as part of the whole view, with the tab's name
    // added to that of the picture.
    for (const char* tab : {"deckAccessories", "deckOverrides"}) {
      SCOPED_TRACE(tab);
      auto* page = screen.find<QToolButton>(QString::fromLatin1(tab));
      ASSERT_NE(page, nullptr);
      QTest::mouseClick(page, Qt::LeftButton);
      drain(20);
      // The qualifier is needed: inside the class the plain name would find this member and not
      // the shared check.
      testing::expectReadable(*screen.view, name(state) + QLatin1Char('_') + QLatin1String(tab));
    }
  }
};

TEST_P(MachineScreenContrast, EveryStateReads) {
  {
    // In a block of its own, so that the disconnected screen and its controller are gone before
    // the connected one is built.
    MachineTestRig rig;
    Screen screen(*rig.controller);
    expectReadable(screen, "disconnected");
  }
  Link link;
  link.connect();
  Screen screen(link.c());
  link.poll();
  expectReadable(screen, "idle");

  // The replies are kept back, so the small job stays running while both pages are looked at.
  link.far.setManualAnswers(true);
  link.load(kSmallJob, QStringLiteral("contrast.nc"));
  link.far.setFeedAndSpeed("600", "12000");
  run(link.c().runner().startStreaming());
  // The responder is told to report Run, and the screen takes its colours from that report, so the
  // state is waited for in the snapshot.
  link.far.setState(QStringLiteral("Run"));
  ASSERT_TRUE(link.pollUntil([&] { return link.c().link().snapshot().state == QLatin1String("Run"); }));
  expectReadable(screen, "running");

  link.far.raiseAlarm(2);
  ASSERT_TRUE(settle([&] { return link.c().link().resetRequired(); }));
  // After this alarm no status report comes, so the test does not poll; the screen update alone
  // brings the recovery card onto the screen.
  link.rig.clock->advance(MachineController::kUiUpdatePeriodMs);
  drain(20);
  ASSERT_TRUE(screen.shown(QStringLiteral("recoveryCard")));
  expectReadable(screen, "alarm");
}

// The chosen chip of each row of choices reads as chosen at a glance: its
// fill stands apart from each of its neighbours' by 1.5:1 or more. Rows that
// can move their mark are moved off their defaults, so a mark stuck on its
// first place fails too.
void expectChoiceStandsOut(QWidget& root, const QString& chosen, const QStringList& others, const QString& shot) {
  // One picture is taken of the whole root and all colours are read from it, so the chips are
  // compared as they stand side by side. A failed ASSERT leaves only this helper, and the calling
  // test goes on with its next row.
  root.show();
  drain(20);
  const QImage image = root.grab().toImage();
  testing::keepScreenshot(image, shot);
  SCOPED_TRACE(chosen.toStdString());
  auto* picked = child<QPushButton>(&root, chosen);
  ASSERT_NE(picked, nullptr);
  // Checked before the colours: with the wrong chip marked, a good contrast would say nothing.
  ASSERT_TRUE(picked->isChecked());
  const QColor fill = testing::dominantColour(root, *picked, image);
  ASSERT_TRUE(fill.isValid());
  for (const QString& name : others) {
    auto* chip = child<QPushButton>(&root, name);
    ASSERT_NE(chip, nullptr) << name.toStdString();
    EXPECT_FALSE(chip->isChecked()) << name.toStdString();
    const QColor other = testing::dominantColour(root, *chip, image);
    // Compares the fills of the two chips and not their texts. 1.5:1 is far less than text needs,
    // but enough to see which chip is the chosen one.
    EXPECT_GE(testing::contrastRatio(fill, other), 1.5)
        << name.toStdString() << ": " << fill.name().toStdString() << " beside " << other.name().toStdString();
  }
}

TEST_P(MachineScreenContrast, TheChosenJogStepAndFeedStandOut) {
  MachineTestRig rig;
  JogCard card(*rig.controller);
  card.resize(480, card.sizeHint().height());
  // Neither 0.1 nor 2000 is where the card starts, and both are set without a connection, as step
  // and feed are the card's own choices.
  card.setStep(0.1);
  card.setFeed(2000);
  expectChoiceStandsOut(card, QStringLiteral("step 0.1"),
                        {QStringLiteral("step 0.01"), QStringLiteral("step 1.0"), QStringLiteral("step 10.0")},
                        name("jog_chips"));
  expectChoiceStandsOut(card, QStringLiteral("feed 2000"),
                        {QStringLiteral("feed 100"), QStringLiteral("feed 500"), QStringLiteral("feed 1000")},
                        name("jog_chips"));
}

TEST_P(MachineScreenContrast, TheChosenConnectionKindAndRapidOverrideStandOut) {
  Link link;
  // Sets the kind before the card is built, so the card has to show a choice it finds and not one
  // it was clicked into. This row is looked at before the connect, because a connected card shows
  // its banner instead.
  link.c().link().setNetworkMode(true);
  ConnectionCard connection(link.c());
  connection.resize(900, connection.sizeHint().height());
  expectChoiceStandsOut(connection, QStringLiteral("networkMode"), {QStringLiteral("serialMode")},
                        name("connection_kind"));
  link.connect();
  OverrideCard overrides(link.c());
  overrides.resize(420, overrides.sizeHint().height());
  // The rapid chips are live only with a connection, so this row is looked at after the connect
  // and one poll. Its mark stays at the default of 100%.
  link.poll();
  expectChoiceStandsOut(overrides, QStringLiteral("rapid100"), {QStringLiteral("rapid25"), QStringLiteral("rapid50")},
                        name("rapid_override"));
}

// Without a connection the rapid chips are disabled; drawn as if live they
// invite a press that does nothing.
TEST_P(MachineScreenContrast, ChipsTheMachineCannotTakeDoNotLookLive) {
  Link link;
  OverrideCard card(link.c());
  card.resize(420, card.sizeHint().height());
  card.show();
  drain(20);
  auto* chosen = child<QPushButton>(&card, QStringLiteral("rapid100"));
  auto* other = child<QPushButton>(&card, QStringLiteral("rapid25"));
  ASSERT_NE(chosen, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_FALSE(other->isEnabled());
  // Both chips are pictured while disabled, the marked one and an unmarked one, as each has a look
  // of its own that must change when the link comes.
  const QImage chosenOff = chosen->grab().toImage();
  const QImage otherOff = other->grab().toImage();
  link.connect();
  link.poll();
  drain(20);
  // Makes sure that the second pair of pictures really shows live chips; otherwise the comparison
  // below would set two disabled states against each other.
  ASSERT_TRUE(other->isEnabled());
  ASSERT_TRUE(chosen->isChecked());
  EXPECT_NE(chosen->grab().toImage(), chosenOff);
  EXPECT_NE(other->grab().toImage(), otherOff);
}

// Runs each test of the fixture twice, once per theme. The last argument turns the parameter into
// a word, so the names end in Light or Dark and not in 0 or 1.
INSTANTIATE_TEST_SUITE_P(Themes, MachineScreenContrast, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace carvolane::app::machine_screen
