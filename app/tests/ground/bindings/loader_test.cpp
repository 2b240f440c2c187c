// Where the bindings look for the engine, what they refuse, and what a thread
// without its own initialisation gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "fake_library.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_carrier.hpp"
#include "ground/bindings/engine_lib.hpp"

namespace carvolane::app {
namespace {

using testing::FakeEngine;
using testing::plantFake;
using testing::TempDir;
using testing::useLocations;
using testing::wasLoaded;

// Initialises the calling thread, and waits in a Qt event loop for the engine's reply.
EngineStatus initHere() { return QCoro::waitFor(EngineLib::instance().init()); }

// Gives a marker text when nothing is bound, so a comparison fails with a readable message instead
// of dereferencing an empty result.
std::string boundPath() {
  auto api = EngineLib::instance().api();
  return api ? (*api)->path() : std::string("<unbound>");
}

// Which of the beside-program, debug and release places hold a library, and
// which one must be opened (none: init fails with the last place's error).
struct PlacesCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool beside, debug, release;
  int expected;  // 0, 1, 2, or -1 for none
};

// Each row plants its own set of copies in a new temporary folder, so the marker files of one row
// cannot affect another.
class LoaderPlaces : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(LoaderPlaces, OpensTheFirstPlaceThatHoldsTheLibrary) {
  const PlacesCase& c = GetParam();
  TempDir tmp;
  const std::vector<std::string> places = {(tmp.path() / "program" / kEngineLibraryName).string(),
                                           (tmp.path() / "build-debug" / kEngineLibraryName).string(),
                                           (tmp.path() / "build-release" / kEngineLibraryName).string()};
  // Same order as the places above; the index in both lists is also what the row's expected value
  // refers to.
  const bool present[] = {c.beside, c.debug, c.release};
  for (int i = 0; i < 3; ++i) {
    // plantFake takes a folder and adds the library name itself, hence the parent path.
    if (present[i]) plantFake(testing::fs::path(places[static_cast<std::size_t>(i)]).parent_path());
  }
  useLocations(places);

  const EngineStatus status = initHere();
  if (c.expected < 0) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.kind(), EngineFailureKind::state);
    // The failure is the third attempt's, not the first's.
    EXPECT_NE(status.failure().message.find(places[2]), std::string::npos) << status.text();
    EXPECT_EQ(status.failure().message.find(places[0]), std::string::npos) << status.text();
    return;
  }
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(boundPath(), places[static_cast<std::size_t>(c.expected)]);
  // Finding the right library is not enough: the copies after it must not even be opened, since
  // opening one leaves a marker file beside it. With 0 expected, places 1 and 2 are checked; with
  // 2 expected, none is left to check.
  for (int i = c.expected + 1; i < 3; ++i) {
    if (present[i]) {
      EXPECT_FALSE(wasLoaded(places[static_cast<std::size_t>(i)])) << "opened " << places[i];
    }
  }
}

// The first two rows also plant the later places, so they test the order of the search and not
// just that a lone library is found.
INSTANTIATE_TEST_SUITE_P(Table, LoaderPlaces,
                         ::testing::Values(PlacesCase{"BesideTheProgram", true, true, true, 0},
                                           PlacesCase{"OnlyInTheDebugOutput", false, true, true, 1},
                                           PlacesCase{"OnlyInTheReleaseOutput", false, false, true, 2},
                                           PlacesCase{"Nowhere", false, false, false, -1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A folder outside the source tree gets one candidate, without the tree's build outputs.
TEST(LoaderLocations, AnInstalledProgramLooksOnlyBesideItselfByAbsolutePath) {
  const EngineLibraryLocations where = EngineLibraryLocations::forProgramIn("/opt/carvolane/bin");
  ASSERT_EQ(where.candidates.size(), 1u);
  EXPECT_EQ(where.candidates[0], std::string("/opt/carvolane/bin/") + kEngineLibraryName);
}

// Release before debug: a debug build left behind must not shadow it.
TEST(LoaderLocations, AProgramInTheTreeAlsoTriesTheTreesBuildOutputsAbsolutely) {
  const std::string tree = CARVOLANE_SOURCE_TREE;
  const EngineLibraryLocations where = EngineLibraryLocations::forProgramIn(tree + "/build/release/host");
  ASSERT_EQ(where.candidates.size(), 3u);
  EXPECT_EQ(where.candidates[0], tree + "/build/release/host/" + kEngineLibraryName);
  EXPECT_EQ(where.candidates[1], tree + "/build/release/engine/" + kEngineLibraryName);
  EXPECT_EQ(where.candidates[2], tree + "/build/debug/engine/" + kEngineLibraryName);
}

// A sanitizer build's tools run its own engine, also in a tree without a
// release build; a release build's list stays as above.
TEST(LoaderLocations, AProgramOfAnotherBuildTriesItsOwnBuildsEngineBeforeTheTreesOutputs) {
  const std::string tree = CARVOLANE_SOURCE_TREE;
  const std::string own = CARVOLANE_ENGINE_PATH;
  // The two parent steps remove the library name and its folder, so an engine at X/engine/ gives
  // the tools folder X/app/tools.
  const std::string ownTools = testing::fs::path(own).parent_path().parent_path().string() + "/app/tools";
  const EngineLibraryLocations where = EngineLibraryLocations::forProgramIn(ownTools);
  std::vector<std::string> expected{ownTools + "/" + kEngineLibraryName};
  // When this test itself belongs to the release or debug build, its engine is already one of the
  // tree's outputs and must not be listed twice. The list then has three entries instead of four.
  if (own != tree + "/build/release/engine/" + kEngineLibraryName &&
      own != tree + "/build/debug/engine/" + kEngineLibraryName) {
    expected.push_back(own);
  }
  expected.push_back(tree + "/build/release/engine/" + kEngineLibraryName);
  expected.push_back(tree + "/build/debug/engine/" + kEngineLibraryName);
  EXPECT_EQ(where.candidates, expected);
}

// A library planted where a cwd-relative search would look is never opened,
// even from that folder: every place the loader tries is absolute.
TEST(LoaderLocations, ALibraryPlantedRelativeToTheCurrentFolderIsNeverOpened) {
  TempDir tmp;
  const testing::fs::path cwd = tmp.path() / "crafted";
  std::vector<std::string> planted;
  // The dot plants a copy directly in the current folder; the others imitate build output folders
  // below it.
  for (const char* rel : {".", "build/debug/engine", "build/release/engine", "engine/build/debug",
                          "engine/build/release", "target/debug", "target/release"}) {
    planted.push_back(plantFake(cwd / rel));
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // The program folder is not created, so a correct search finds nothing and init has to fail. A
  // success would mean that some other library was picked up.
  EngineLib::setLocations(EngineLibraryLocations::forProgramIn((tmp.path() / "program").string()));

  const EngineStatus status = initHere();
  EXPECT_FALSE(status.ok());
  for (const std::string& path : planted) EXPECT_FALSE(wasLoaded(path)) << path;
}

TEST(LoaderHash, AWrongHashIsRefusedWithBothValuesAndNoCallReachesTheEngine) {
  TempDir tmp;
  const std::string path = plantFake(tmp.path());
  FakeEngine fake(path);
  // Has to come before init, which compares the hash. It reaches the bindings because opening the
  // same path twice gives the same module.
  fake.setHash(12345);
  useLocations({path});

  const EngineStatus status = initHere();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.kind(), EngineFailureKind::state);
  // The message must show the hash that the bindings expect as well as the one the library
  // reported.
  EXPECT_NE(status.text().find("-302092887"), std::string::npos) << status.text();
  EXPECT_NE(status.text().find("12345"), std::string::npos) << status.text();
  EXPECT_FALSE(EngineLib::instance().isInitialized());

  // A direct call after the refused init gets the fixed not-initialised failure instead of
  // reaching the library. The asynchronous count of zero shows that init_app was not called
  // either.
  const EngineResult<std::string> gcode = generateGcode(Toolpath{}, GeneratorSettings{});
  ASSERT_FALSE(gcode.ok());
  EXPECT_EQ(gcode.failure(), EngineLib::notInitializedFailure());
  EXPECT_EQ(fake.counters().sync_calls, 0);
  EXPECT_EQ(fake.counters().async_calls, 0);
}

TEST(LoaderInit, ASecondInitFailsAndTheFirstStaysUsable) {
  TempDir tmp;
  const std::string path = plantFake(tmp.path());
  FakeEngine fake(path);
  useLocations({path});

  ASSERT_TRUE(initHere().ok());
  const EngineStatus again = initHere();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.kind(), EngineFailureKind::state);
  EXPECT_NE(again.text().find("twice"), std::string::npos) << again.text();
  // init_app ran once: the second attempt stopped before the engine.
  EXPECT_EQ(fake.counters().async_calls, 1);

  // The fake's width equals the length of the text: 6 for this one, 11 for the longer text in the
  // worker test below. A right width therefore shows that the argument and the reply both crossed
  // the library boundary.
  const EngineResult<SvgGeometry> parsed = parseSvg("<svg/>", 0.1);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(parsed->width, 6.0);
}

TEST(LoaderInit, AThreadThatNeverRanInitIsRefusedEvenWhenTheUiThreadRan) {
  TempDir tmp;
  const std::string path = plantFake(tmp.path());
  FakeEngine fake(path);
  useLocations({path});
  ASSERT_TRUE(initHere().ok());
  // Compared after the worker's attempt, to show that the refusal happened before any engine call.
  const int callsBefore = fake.counters().sync_calls;

  std::optional<EngineResult<SvgGeometry>> fromWorker;
  // The join makes the worker's write visible here before the result is read.
  std::thread([&] { fromWorker.emplace(parseSvg("<svg/>", 0.1)); }).join();
  ASSERT_FALSE(fromWorker->ok());
  EXPECT_EQ(fromWorker->kind(), EngineFailureKind::state);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(fromWorker->text().rfind("Bad state: The engine bindings have not been initialised", 0), 0u)
      << fromWorker->text();
  EXPECT_EQ(fake.counters().sync_calls, callsBefore);
}

TEST(LoaderInit, ABlockingInitOnAWorkerThreadWorksWithoutAnEventLoop) {
  TempDir tmp;
  const std::string path = plantFake(tmp.path());
  FakeEngine fake(path);
  useLocations({path});
  std::optional<EngineStatus> status;
  std::optional<EngineResult<SvgGeometry>> parsed;
  // Init and parse share one thread because initialisation counts per thread. The locations were
  // set on the main thread and still apply here, as the counter of this copy shows.
  std::thread([&] {
    status.emplace(EngineLib::instance().initBlocking());
    parsed.emplace(parseSvg("<svg></svg>", 0.1));
  }).join();
  ASSERT_TRUE(status->ok()) << status->text();
  ASSERT_TRUE(parsed->ok()) << parsed->text();
  EXPECT_EQ(parsed->value().width, 11.0);
  EXPECT_EQ(fake.counters().posted_frees, 1);  // init_app's reply
}

}  // namespace
}  // namespace carvolane::app

namespace carvolane::app {
namespace {

TEST(BackgroundInit, APoolThreadWhoseInitFailedTriesAgainOnItsNextCall) {
  TempDir tmp;
  const testing::fs::path folder = tmp.path() / "later";
  // The path is set while neither the folder nor the library exists, so the first attempt must
  // fail.
  useLocations({(folder / kEngineLibraryName).string()});
  // One worker means that the second call runs on the very thread whose init failed; with more, a
  // fresh thread could hide a failure that had stuck.
  EngineCamBackend backend(1);

  const EngineResult<SvgGeometry> first = QCoro::waitFor(backend.parseSvg("<svg/>", 0.1));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.kind(), EngineFailureKind::state);
  EXPECT_NE(first.text().find("Failed to open the engine library"), std::string::npos) << first.text();

  plantFake(folder);
  const EngineResult<SvgGeometry> second = QCoro::waitFor(backend.parseSvg("<svg/>", 0.1));
  ASSERT_TRUE(second.ok()) << second.text();
  EXPECT_EQ(second->width, 6.0);
}

}  // namespace
}  // namespace carvolane::app
