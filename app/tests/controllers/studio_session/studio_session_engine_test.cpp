// The session's relief drafts with the real engine library: its texture
// defaults and controls, height maps read from real PNG files, and a relief
// built by the real builder and handed to a real dashboard coordinator.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>

#include <cmath>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/studio/studio_session.hpp"
#include "controllers/studio/studio_session_relief.hpp"
#include "domain/studio/relief/relief_schemas.hpp"
#include "fake_machine_clock.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "session_fakes.hpp"
#include "support/engine_ready.hpp"
#include "support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

using testing::settle;
using testing::settleUntil;

// Reads a PNG from the relief data directory as raw bytes. A missing file is a non-fatal failure
// that names it; the read then gives an empty string and the test goes on with that.
std::string fixture(const char* name) {
  QFile file(QString::fromUtf8(CARVOLANE_RELIEF_DATA) + "/" + QString::fromUtf8(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll().toStdString();
}

// The header of a PNG of the given size: the session reads no pixels.
std::string pngOfSize(std::uint32_t columns, std::uint32_t rows) {
  // Built from a character list, so the zero bytes count; a plain string literal would end at the
  // first of them. These 16 bytes are the PNG signature, the header chunk's length of 13 and its
  // type.
  std::string bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {columns, rows}) {
    // PNG stores sizes with the most significant byte first: 400 is pushed as 0, 0, 1, 0x90.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  // Signature, chunk start and the two sizes make 24 bytes. The rest is zero padding, so no bit
  // depth, checksum or image data follows.
  bytes.resize(64, '\0');
  return bytes;
}

// Fixture for sessions on the surface output. The engine is real, but builds are faked and
// complete at once, and the save timer runs on a clock that only the tests move.
class ReliefSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wrapper ends this SetUp when a fatal assertion fails inside the helper; without it the
    // failure would end only the helper.
    ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
    builds.immediate = true;
  }

  // Returns a session that has already finished initialising, because settle runs the pending work
  // first. No store is passed, so nothing is restored and these tests start from the defaults.
  std::unique_ptr<StudioSession> surfaceSession(StudioSession::Build build = {},
                                                StudioSession::ApplyDesign applyDesign = {}) {
    StudioSession::Collaborators parts;
    // An empty function counts as false, so leaving the argument out selects the fake builder.
    parts.build = build ? std::move(build) : builds.function();
    parts.applyDesign = std::move(applyDesign);
    parts.output = StudioOutput::surface;
    parts.saveTimer = std::make_unique<testing::ManualTimer>(clock);
    auto session = std::make_unique<StudioSession>(std::move(parts));
    QCoro::Task<> init = session->initialize();
    settle();
    return session;
  }

  // Dereferences the lookup without a check, so the id must be one the catalogue has.
  static const StudioCatalogItem& item(const char* id) { return *StudioCatalog::find(id); }

  testing::FakeBuilds builds;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
};

// The size and depth set on the scallop must move to the waves on selection, while values that
// belong to one texture must not.
TEST_F(ReliefSession, AnotherTextureKeepsThePanelSizeAndDepth) {
  auto session = surfaceSession();
  EXPECT_EQ(session->selectedId(), "relief_scallop");
  StudioSessionRelief relief(*session);
  ASSERT_TRUE(relief.updateReliefField("width", 180).ok());
  ASSERT_TRUE(relief.updateReliefField("height", 120).ok());
  ASSERT_TRUE(relief.updateReliefField("depth", 2.5).ok());
  // Three separate edits outside a group give one undo step each.
  EXPECT_EQ(session->undoDepth(), 3u);
  session->select(item("relief_waves"));
  const ReliefDesign& waves = relief.relief()->design();
  EXPECT_EQ(waves.pattern(), ReliefPattern::waves);
  EXPECT_EQ(waves.width(), 180);
  EXPECT_EQ(waves.height(), 120);
  EXPECT_EQ(waves.depth(), 2.5);
  // Its own texture values are the engine's defaults.
  const ReliefDesign defaults = ReliefSchemas::defaultDesign("waves").value();
  EXPECT_EQ(waves.scale(), defaults.scale());
  EXPECT_EQ(waves.seed(), defaults.seed());
}

// The relief studio reopened over a document made from a relief draft
// starts from that draft, over the stored one of the same item, and saves
// it.
TEST_F(ReliefSession, AReopenedReliefDraftIsSelectedOverTheStoredOne) {
  // The stored and the reopened draft share the item id and differ only in depth, by 1, so the
  // depth alone tells which of them the session took.
  const StudioDraft stored = item("relief_waves").defaultDraft().value();
  auto store = std::make_shared<testing::FakeStore>();
  store->stored.workspace = StudioWorkspace({{StudioOutput::surface, "relief_waves"}}, {{"relief_waves", stored}});
  const ReliefDesign& design = stored.source().relief()->design();
  const ReliefDesign deeper = design.withField("depth", design.depth() + 1).value();
  const StudioDraft reopen = stored.copyWith(StudioSource(ReliefSource(deeper)));
  StudioSession::Collaborators parts;
  parts.build = builds.function();
  parts.output = StudioOutput::surface;
  parts.store = store;
  parts.saveTimer = std::make_unique<testing::ManualTimer>(clock);
  StudioSession session(std::move(parts));
  // The kind alone would be satisfied by the stored waves draft; passing the reopened draft as
  // well is what must override it.
  QCoro::Task<> init = session.initialize(StudioItemKind::relief, reopen);
  settle();
  ASSERT_FALSE(session.isInitializing());
  EXPECT_EQ(session.selectedId(), "relief_waves");
  EXPECT_EQ(StudioSessionRelief(session).relief()->design().depth(), deeper.depth());
  // Moves the clock by the full debounce wait, so the save scheduled at start-up goes out. It must
  // hold the deeper draft, not the one read from the store.
  clock->advance(350);
  settle();
  ASSERT_FALSE(store->saves.empty());
  EXPECT_EQ(store->saves.back().drafts().at("relief_waves").source().relief()->design().depth(), deeper.depth());
}

// Looks up a usable parameter in the engine's control lists instead of naming one, then sets it to
// its current value, to another value, and finally tries an unknown key.
TEST_F(ReliefSession, AParameterAtItsCurrentValueRecordsNothing) {
  auto session = surfaceSession();
  StudioSessionRelief relief(*session);
  // The first texture with a parameter of its own.
  std::optional<ReliefControl> parameter;
  for (const auto& texture : StudioCatalog::of(StudioOutput::surface)) {
    // Catalogue ids are the pattern name behind a prefix, so cutting the first seven characters
    // turns relief_waves into waves.
    const auto pattern = reliefPatternFromName(texture.id().substr(std::string("relief_").size())).value();
    const std::vector<ReliefControl> controls = ReliefSchemas::controls(pattern).value();
    for (const ReliefControl& control : controls) {
      // A range with min below max is required because the test needs a second value to change to.
      if (control.target == ReliefControlTarget::parameter && control.min < control.max) parameter = control;
      if (parameter) break;
    }
    if (parameter) {
      session->select(texture);
      break;
    }
  }
  ASSERT_TRUE(parameter.has_value());
  // Counted after the selection above, which may itself have added a step.
  const auto steps = session->undoDepth();
  const double current = relief.relief()->parameter(parameter->key).value();
  ASSERT_TRUE(relief.updateReliefParameter(parameter->key, current).ok());
  EXPECT_EQ(session->undoDepth(), steps);
  // Takes the maximum unless the parameter already stands there, then the minimum. Either way the
  // value differs from the current one and lies within the range.
  const double other = current == parameter->max ? parameter->min : parameter->max;
  const std::int64_t epoch = session->inputEpoch();
  ASSERT_TRUE(relief.updateReliefParameter(parameter->key, other).ok());
  EXPECT_EQ(session->undoDepth(), steps + 1);
  EXPECT_EQ(relief.relief()->parameter(parameter->key).value(), other);
  // The epoch tells input fields to reload their text. A plain parameter edit leaves it alone, so
  // typing is not interrupted.
  EXPECT_EQ(session->inputEpoch(), epoch);
  EXPECT_EQ(relief.updateReliefParameter("no_such_key", 1).error(),
            "Not a " + std::string(reliefPatternName(relief.relief()->design().pattern())) + " parameter");
  // A value the design reader refuses leaves the draft as it was.
  const StudioDraft before = session->draft();
  // Not-a-number is refused with an error, unlike the out-of-range partner side in the image test
  // below, which reports success and changes nothing.
  EXPECT_FALSE(relief.updateReliefField("depth", std::nan("")).ok());
  EXPECT_TRUE(session->draft() == before);
}

TEST_F(ReliefSession, AnImportedImageBecomesTheSelectedDraftAndKeepsItsAspect) {
  auto session = surfaceSession();
  StudioSessionRelief relief(*session);
  // Leaves an invalid typed text pending. The import must go through all the same and drop the
  // mark, since the text belonged to the draft it replaces.
  session->markInput("depth", true);
  const auto steps = session->undoDepth();
  const std::int64_t epoch = session->inputEpoch();
  // 400 by 200 gives an aspect of 2 to 1, on which the sizes below rest.
  ASSERT_TRUE(relief.importHeightmap(pngOfSize(400, 200), "board.png").ok());
  EXPECT_EQ(session->selectedId(), "relief_heightmap");
  EXPECT_TRUE(relief.isHeightmap());
  EXPECT_EQ(session->undoDepth(), steps + 1);
  EXPECT_FALSE(session->hasPendingInputs());
  EXPECT_EQ(session->inputEpoch(), epoch + 1);
  EXPECT_EQ(session->item().name(), "board.png");

  // With the aspect locked the partner side follows, and typed texts refresh.
  ASSERT_TRUE(relief.updateReliefField("width", 100).ok());
  // Width 100 at 2 to 1 makes the height 50. The user did not type that height, so the epoch has
  // to rise for its field to show it.
  EXPECT_EQ(relief.relief()->design().height(), 50);
  EXPECT_EQ(session->inputEpoch(), epoch + 2);
  // One rotation step swaps the sides, turning 100 by 50 into 50 by 100. The explicit integer type
  // selects the matching alternative of the value argument.
  ASSERT_TRUE(relief.updateHeightmap("rotation", std::int64_t{1}).ok());
  EXPECT_EQ(relief.relief()->design().width(), 50);
  EXPECT_EQ(relief.relief()->design().height(), 100);
  // A side whose partner would leave the limits is refused without a word.
  const auto limits = ReliefSchemas::control(ReliefPattern::heightmap, "width").value();
  const StudioDraft before = session->draft();
  // After the rotation the width is half the height, so a height of 1.5 times the minimum asks for
  // a width of 0.75 times it. With a minimum of 10 that would be 15 and 7.5.
  ASSERT_TRUE(relief.updateReliefField("height", limits.min * 1.5).ok());
  EXPECT_TRUE(session->draft() == before);

  // Clearing the threshold clears its invalid mark.
  session->markInput("background_threshold", true);
  ASSERT_TRUE(relief.updateHeightmap("background_threshold", std::monostate{}).ok());
  EXPECT_FALSE(session->hasPendingInputs());

  // Reset brings the image's default panel back, the image unchanged.
  session->resetDesign();
  const ReliefDesign& reset = relief.relief()->design();
  EXPECT_EQ(reset.heightmap()->rotation, 0);
  // The rotation is back at 0, so the panel has the image's own 2 to 1 aspect again.
  EXPECT_DOUBLE_EQ(reset.width(), 2 * reset.height());
  EXPECT_TRUE(reset.heightmap()->png.sharesWith(before.source().relief()->design().heightmap()->png));
}

TEST_F(ReliefSession, ARealImageImportsAndAJpegIsRefused) {
  auto session = surfaceSession();
  StudioSessionRelief relief(*session);
  ASSERT_TRUE(relief.importHeightmap(fixture("grey8.png"), "grey8.png").ok());
  EXPECT_EQ(session->selectedId(), "relief_heightmap");
  const StudioDraft before = session->draft();
  const auto steps = session->undoDepth();
  // The opening bytes of a JPEG file, enough for the import to tell that this is not a PNG.
  const std::string jpeg = {'\xff', '\xd8', '\xff', '\xe0', 0, 16, 'J', 'F', 'I', 'F', 0};
  EXPECT_FALSE(relief.importHeightmap(jpeg, "photo.jpg").ok());
  EXPECT_TRUE(session->draft() == before);
  EXPECT_EQ(session->undoDepth(), steps);
  // The imported draft is stored with the others and survives a save.
  auto read = StudioWorkspace::fromText(session->workspace().text());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->skipped.empty());
  EXPECT_TRUE(read->workspace.drafts().at("relief_heightmap") == before);
}

// Adds a dashboard coordinator over the engine's pipeline to the fixture, with a fake machine
// clock, so an applied relief can be followed into the document.
class Headless : public ReliefSession {
 protected:
  void SetUp() override {
    ReliefSession::SetUp();
    machineClock = std::make_shared<machine::testing::FakeMachineClock>();
    coordinator = DashboardCoordinator::create(enginePipelineBackend(), machineClock);
  }
  // GoogleTest runs this even after a failed SetUp, when the coordinator may not have been
  // created.
  void TearDown() override {
    if (coordinator) coordinator->dispose();
  }
  std::shared_ptr<machine::testing::FakeMachineClock> machineClock;
  std::shared_ptr<DashboardCoordinator> coordinator;
};

TEST_F(Headless, WavesAtDepthTwoAndAHalfBecomeTheDocument) {
  auto coordinatorRef = coordinator;
  // No build given: the session's own builder over the real engine.
  StudioSession::Collaborators parts;
  // The callback holds its own shared pointer, so the coordinator lives at least as long as the
  // session that may call it.
  parts.applyDesign = [coordinatorRef](StudioDraft draft, std::shared_ptr<const StudioBuildResult> result) {
    return applyStudioDesign(*coordinatorRef, std::move(draft), std::move(result));
  };
  parts.output = StudioOutput::surface;
  parts.saveTimer = std::make_unique<testing::ManualTimer>(clock);
  StudioSession studio(std::move(parts));
  QCoro::Task<> init = studio.initialize(StudioItemKind::relief);
  // The real builder takes time, and initialising starts a first build. Waiting for both keeps
  // that build from mixing with the edits below.
  ASSERT_TRUE(settleUntil([&] { return !studio.isInitializing() && !studio.isBuilding(); }));

  studio.select(item("relief_waves"));
  ASSERT_TRUE(StudioSessionRelief(studio).updateReliefField("depth", 2.5).ok());
  ASSERT_TRUE(settleUntil([&] { return !studio.isBuilding(); }));
  ASSERT_FALSE(studio.error()) << *studio.error();
  ASSERT_TRUE(studio.canApply());
  ASSERT_TRUE(studio.result()->surface());
  EXPECT_EQ(studio.result()->surface()->depth(), 2.5);

  std::optional<bool> applied;
  // Starts the apply and writes its answer into the optional once it ends; until then the optional
  // stays empty, which the wait below relies on.
  QCoro::Task<> applying = testing::detail::store(studio.apply(), &applied);
  ASSERT_TRUE(settleUntil([&] {
    // Nothing else moves the machine clock, so each poll advances it a little for any step that
    // waits on it.
    machineClock->advance(5);
    return applied.has_value();
  }));
  ASSERT_EQ(applied, std::optional<bool>(true)) << studio.error().value_or("");

  const DocumentController& document = coordinator->document();
  auto surface = document.relief().reliefSurface();
  ASSERT_TRUE(surface.ok()) << surface.error();
  ASSERT_TRUE(surface->has_value());
  EXPECT_EQ((*surface)->definition().pattern(), ReliefPattern::waves);
  EXPECT_EQ((*surface)->definition().depth(), 2.5);
  ASSERT_TRUE(document.sourceHint());
  // The document carries the draft as JSON. Reading it back equal to the session's draft shows
  // that the studio could be reopened from this document.
  auto hint = StudioDraft::fromJson(document.sourceHint()->view());
  ASSERT_TRUE(hint.ok()) << hint.error();
  EXPECT_TRUE(*hint == studio.draft());
}

}  // namespace
}  // namespace carvolane::app
