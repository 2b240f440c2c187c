// A program the engine writes, end to end on the machine side: outline text in
// a real font, pocketed and written as G-code by the engine library, then
// checked against the travel a GRBL 1.1 responder reports and streamed to it
// over a pseudo-terminal whose replies arrive split into delayed bytes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

namespace carvolane::machine::testing {
namespace {

using app::DashboardCoordinator;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

bool spinUntil(const std::function<bool()>& done, const std::function<void()>& between) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > 120000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    between();
  }
  return true;
}

// "Cv" in bold capitals, pocketed 1 mm deep with the default tool.
std::string glyphPocketProgram() {
  auto& engine = app::EngineLib::instance();
  if (!engine.isInitialized()) {
    app::EngineLib::setLocations(app::EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    const app::EngineStatus ready = QCoro::waitFor(engine.init());
    if (!ready.ok()) ADD_FAILURE() << ready.text();
  }
  QFile font(QString::fromLatin1(kFont));
  if (!font.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "font missing: " << kFont;
    return {};
  }
  const QByteArray fontBytes = font.readAll();
  const app::Bytes bytes(fontBytes.begin(), fontBytes.end());
  const auto svg = app::generateOutlineTextSvg(bytes, "Cv", 20, 0, 1.2, std::nullopt, "left");
  if (!svg.ok()) {
    ADD_FAILURE() << svg.text();
    return {};
  }

  auto clock = std::make_shared<FakeMachineClock>();
  auto coordinator = DashboardCoordinator::create(app::enginePipelineBackend(), clock);
  std::optional<app::DesignImportResult> imported;
  coordinator->importSvg("Cv.svg", *svg).then([&](const app::DesignImportResult& r) { imported = r; });
  if (!spinUntil([&] { return imported.has_value(); }, [&] { clock->advance(1); }) ||
      imported->status != app::DesignImportStatus::success) {
    ADD_FAILURE() << "import failed: " << (imported ? imported->message.value_or("") : "timed out");
    return {};
  }
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  settings.engraveDepth = 1.0;
  coordinator->updateSettings(settings);
  bool ended = false;
  coordinator->generateToolpathAndGCode().then([&] { ended = true; });
  if (!spinUntil([&] { return ended; }, [&] { clock->advance(10); })) {
    ADD_FAILURE() << "generation timed out";
    return {};
  }
  const auto& result = coordinator->generation().result();
  std::string program = result && result->gcode ? *result->gcode : std::string();
  if (program.empty()) ADD_FAILURE() << coordinator->activity().errorMessage().value_or("no program");
  coordinator->dispose();
  return program;
}

// With a new document's settings, on a stock GRBL 1.1 build ([OPT:V,15,128],
// no mist): the program runs to its end, so it carries no M7.
TEST(EngineProgramOnTheMachine, GlyphPocketIsWithinTravelAndStreamsToCompletion) {
  const std::string program = glyphPocketProgram();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("M7"), std::string::npos);

  MachineTestRig rig;
  GrblPtyResponder far;
  // Machine travel is -300..0, -200..0, -80..0. The import fits the letters
  // to the 300 mm stock (X 5.6 to 293.7, Y 68 to 232): the work origin sits
  // where that lies inside the travel.
  far.setWorkOffset(-298, -240, -40);
  far.setReplySplitting(7);
  MachineController& c = *rig.controller;
  const auto poll = [&] {
    const int before = far.statusQueriesReceived();
    rig.clock->advance(MachineController::kPollPeriodMs);
    settle([&] { return far.statusQueriesReceived() > before; });
    settle([&] { return far.allDelivered(*rig.bytesRead); });
  };
  run(c.link().connectSerial(DesktopSerialTransport::endpointFor(far.devicePath(), QStringLiteral("responder"))));
  ASSERT_EQ(c.link().connectionState(), MachineConnectionState::connected);
  ASSERT_TRUE(settle([&] { return c.link().linesInFlight() == 0; }));
  poll();
  ASSERT_TRUE(settle([&] { return c.link().snapshot().isIdle(); }));

  run(c.runner().loadGeneratedJobInBackground(QString::fromStdString(program), QStringLiteral("Cv.nc")));
  ASSERT_EQ(c.runner().runState(), MachineRunState::ready);
  ASSERT_TRUE(c.runner().job() && c.runner().job()->isValid());
  const BoundsCheckResult bounds = run(c.runner().checkJobBounds());
  EXPECT_EQ(bounds.status, BoundsCheckStatus::within)
      << (bounds.reason ? bounds.reason->toStdString() : "")
      << (bounds.violations.empty() ? "" : bounds.violations.front().description().toStdString());

  const qsizetype blocks = c.runner().job()->blockCount();
  ASSERT_GT(blocks, 50);
  const int linesBefore = static_cast<int>(far.lines().size());
  run(c.runner().startStreaming());
  for (int i = 0; i < 4000 && c.runner().runState() == MachineRunState::running; ++i) {
    settle([&] { return c.link().linesInFlight() == 0; }, 200);
    poll();
  }
  EXPECT_EQ(c.runner().runState(), MachineRunState::completed)
      << c.link().errorMessage().value_or(QString()).toStdString();
  EXPECT_EQ(c.runner().acknowledgedBlocks(), blocks);
  EXPECT_EQ(far.lines().size() - linesBefore, blocks);
  EXPECT_LE(far.mostHeldUnanswered(), 127);
  EXPECT_EQ(far.bytesLost(), 0);
  c.dispose();
}

}  // namespace
}  // namespace carvolane::machine::testing
