/*
 * Checks how a Scene turns pushed frames into backend uploads, using a fake backend that records
 * its calls in a BackendLog. updateFrame only queues a frame and returns an upload handle; the
 * upload starts once the event loop runs, so a test drains events or waits on the handle before it
 * reads the log. The log also steers the fake: a hold flag parks an upload or a detail build at
 * the gate until the test opens it, which lets a newer frame or a dispose arrive in between. Frame
 * state changes only after an upload has succeeded.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>

#include "domain/render_engine/frame_upload.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/scene.hpp"
#include "render_fakes.hpp"

namespace carvolane::render {
namespace {

using testing::BackendLog;
using testing::FakeBackend;

// All four heights of a tile are equal, so reading heights[0] is enough to tell which frame a
// merged tile came from.
FrameData frame(std::uint32_t move, std::initializer_list<std::pair<std::uint32_t, std::uint16_t>> tiles) {
  FrameData f;
  f.moveIndex = move;
  f.time = move;
  for (auto [index, value] : tiles) f.tiles.push_back({index, 2, 2, std::vector<std::uint16_t>(4, value)});
  return f;
}

// Runs queued events until nothing is left to do; a bounded number of rounds.
void drainEvents() {
  // The fixed count matters while an upload is parked at a closed gate: waiting for it to finish
  // there would never return.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
}

// Takes the handle by value, so a test that passes its own copy can still compare or query that
// handle afterwards.
Status wait(FrameUpload upload) { return testing::runTask(awaitUpload(std::move(upload))); }

// Counts instead of setting flags, so that a second dispose of the same layer would show up as 2.
struct CountingLayer : DisposableSceneLayer {
  int paints = 0, disposals = 0;
  void paint(AppRenderer&, const Projector&, const FrameState&) override { ++paints; }
  void dispose() override { ++disposals; }
};

class SceneUpload : public ::testing::Test {
 protected:
  std::shared_ptr<Scene> makeScene(LayerList staticLayers = {}, LayerList dynamicLayers = {}) {
    SceneParts parts;
    parts.backend = std::make_unique<FakeBackend>(StockAtlasLayout{}, &log);
    parts.resources[kStockResource] = std::make_shared<StockRenderRepresentation>();
    parts.maxX = 400;
    parts.maxY = 200;
    parts.thickness = 10;
    parts.staticLayers = std::move(staticLayers);
    parts.dynamicLayers = std::move(dynamicLayers);
    return Scene::create(std::move(parts));
  }
  // The fake backend writes here through a raw pointer, so the log has to outlive the scene.
  // Scenes are locals of the test bodies and are released before the fixture goes.
  BackendLog log;
};

TEST_F(SceneUpload, BurstMergesIntoOneUploadWithNewestTiles) {
  auto scene = makeScene();
  EXPECT_EQ(log.initializeCalls, 1);
  auto a = scene->updateFrame(frame(1, {{3, 10}, {5, 10}}));
  auto b = scene->updateFrame(frame(2, {{5, 20}}));
  auto c = scene->updateFrame(frame(3, {{7, 30}}));
  // Frames queued before the upload has finished share one handle, so waiting on the last covers
  // all three.
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, c);
  EXPECT_TRUE(log.uploads.empty());  // nothing before the synchronous run ends
  ASSERT_TRUE(wait(c).ok());
  ASSERT_EQ(log.uploads.size(), 1u);
  const auto& tiles = log.uploads[0].tiles;
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].index, 3u);
  EXPECT_EQ(tiles[1].index, 5u);
  // Tile 5 came with frames 1 and 2 and the later value 20 wins; tiles 3 and 7 each come from the
  // one frame that had them.
  EXPECT_EQ((*tiles[1].heights)[0], 20);
  EXPECT_EQ(tiles[2].index, 7u);
  ASSERT_TRUE(scene->currentFrame());
  EXPECT_EQ(scene->currentFrame()->moveIndex, 3u);
  // Three frames but one commit: the revision counts uploads that landed, not updateFrame calls.
  EXPECT_EQ(scene->frameRevision().value(), 1);
  EXPECT_EQ(scene->lastDirtyRegionIds(), (std::vector<std::uint32_t>{3, 5, 7}));
}

TEST_F(SceneUpload, FrameWithoutTilesKeepsDetailPatch) {
  auto scene = makeScene();
  ASSERT_TRUE(wait(scene->updateFrame(frame(1, {{0, 1}}))).ok());
  auto current = scene->currentFrame();
  // A patch names the frame it was computed from and is accepted only while that frame is still
  // the current one.
  ASSERT_TRUE(testing::runTask(scene->applyDetailPatch({0, 0, 1, 2, 2}, {1, 2, 3, 4}, current)));
  EXPECT_EQ(scene->detailRevision().value(), 1);
  ASSERT_TRUE(wait(scene->updateFrame(frame(2, {}))).ok());
  EXPECT_EQ(scene->frameRevision().value(), 2);
  EXPECT_TRUE(scene->lastDirtyRegionIds().empty());
  EXPECT_TRUE(scene->detailRegion());
  ASSERT_TRUE(wait(scene->updateFrame(frame(3, {{1, 1}}))).ok());
  EXPECT_FALSE(scene->detailRegion());  // a changed surface drops the patch
  EXPECT_EQ(scene->detailRevision().value(), 2);
}

TEST_F(SceneUpload, FailedUploadIsMergedBackUnderNewerFrames) {
  auto scene = makeScene();
  log.holdUploads = true;
  // The first upload fails with this text once the gate lets it go on.
  log.failures.emplace_back("Invalid heightmap tile 3");
  auto first = scene->updateFrame(frame(1, {{3, 10}, {5, 10}}));
  drainEvents();
  ASSERT_EQ(log.uploads.size(), 1u);
  auto second = scene->updateFrame(frame(2, {{5, 20}, {9, 20}}));  // arrives during the upload
  EXPECT_EQ(first, second);
  log.holdUploads = false;
  log.gate.open();
  const Status failed = wait(first);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Invalid heightmap tile 3");
  EXPECT_FALSE(scene->currentFrame());
  EXPECT_EQ(scene->frameRevision().value(), 0);
  // The failed tiles go back into the queue together with frame 2, and nothing of them shows in
  // the committed state.
  EXPECT_TRUE(scene->hasPendingFrame());

  // A frame without tiles is enough to start the retry. The old handle has already finished with
  // its error, so a new one is handed out.
  auto retry = scene->updateFrame(frame(4, {}));
  EXPECT_NE(retry, first);
  ASSERT_TRUE(wait(retry).ok());
  ASSERT_EQ(log.uploads.size(), 2u);
  const auto& tiles = log.uploads[1].tiles;
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].index, 3u);
  EXPECT_EQ((*tiles[0].heights)[0], 10);
  EXPECT_EQ(tiles[1].index, 5u);
  // Frame 2 is newer than the failed frame 1, so merging back must not let the old 10 overwrite
  // its 20.
  EXPECT_EQ((*tiles[1].heights)[0], 20);
  EXPECT_EQ(tiles[2].index, 9u);
  EXPECT_EQ(scene->currentFrame()->moveIndex, 4u);
}

TEST_F(SceneUpload, LoopDrainsFramesQueuedDuringAnUpload) {
  auto scene = makeScene();
  log.holdUploads = true;
  auto first = scene->updateFrame(frame(1, {{0, 1}}));
  drainEvents();
  scene->updateFrame(frame(2, {{1, 2}}));
  log.holdUploads = false;
  log.gate.open();
  // The first handle finishes only when the queue is empty, so frame 2 is committed as well
  // although its own handle was ignored.
  ASSERT_TRUE(wait(first).ok());
  EXPECT_EQ(log.uploads.size(), 2u);
  EXPECT_EQ(scene->currentFrame()->moveIndex, 2u);
  EXPECT_EQ(scene->frameRevision().value(), 2);
}

TEST_F(SceneUpload, StaleDetailPatchIsRefused) {
  auto scene = makeScene();
  ASSERT_TRUE(wait(scene->updateFrame(frame(1, {{0, 1}}))).ok());
  auto frameN = scene->currentFrame();
  ASSERT_TRUE(wait(scene->updateFrame(frame(2, {{0, 2}}))).ok());
  EXPECT_FALSE(testing::runTask(scene->applyDetailPatch({0, 0, 1, 2, 2}, {1, 2, 3, 4}, frameN)));
  EXPECT_FALSE(scene->detailRegion());
  EXPECT_EQ(scene->detailRevision().value(), 0);
}

TEST_F(SceneUpload, PatchBuiltWhileNewerFrameLandsIsDropped) {
  auto scene = makeScene();
  ASSERT_TRUE(wait(scene->updateFrame(frame(1, {{0, 1}}))).ok());
  log.holdDetail = true;
  auto patch = scene->applyDetailPatch({0, 0, 1, 2, 2}, {1, 2, 3, 4}, scene->currentFrame());
  // An installed patch survives a frame without tiles, but a patch still being built does not: its
  // source frame is no longer current when the build resumes.
  ASSERT_TRUE(wait(scene->updateFrame(frame(2, {}))).ok());  // newer frame, no tiles
  const int clearsBefore = log.clearDetailCalls;
  log.gate.open();
  EXPECT_FALSE(testing::runTask(std::move(patch)));
  // The backend may already hold the late patch, so dropping it costs exactly one extra clear.
  EXPECT_EQ(log.clearDetailCalls, clearsBefore + 1);
  EXPECT_FALSE(scene->detailRegion());
  EXPECT_EQ(scene->detailRevision().value(), 0);
}

TEST_F(SceneUpload, RegionBoundsOfTiles) {
  auto scene = makeScene();
  EXPECT_FALSE(scene->regionBounds(-1));
  EXPECT_FALSE(scene->regionBounds(64));
  // 400 x 200 split into 8 x 8 regions gives 50 x 25 each. Index 9 is column 1, row 1, hence x
  // from 50 to 100 and y from 25 to 50; valid indices run from 0 to 63.
  EXPECT_EQ(scene->regionBounds(9), (Rect{50, 25, 100, 50}));
}

TEST_F(SceneUpload, DisposeTwiceAndFramesAfterIt) {
  auto shared = std::make_shared<CountingLayer>();
  auto onlyStatic = std::make_shared<CountingLayer>();
  // One layer sits in both lists and must still be disposed once, not once per list.
  auto scene = makeScene({shared, onlyStatic}, {shared});
  scene->dispose();
  scene->dispose();
  EXPECT_EQ(shared->disposals, 1);
  EXPECT_EQ(onlyStatic->disposals, 1);
  EXPECT_EQ(log.disposeCalls, 1);
  auto upload = scene->updateFrame(frame(1, {{0, 1}}));
  // After dispose the handle comes back already finished, so a caller that waits on it cannot
  // hang.
  EXPECT_TRUE(upload->isFinished());
  drainEvents();
  EXPECT_TRUE(log.uploads.empty());
  EXPECT_FALSE(testing::runTask(scene->applyDetailPatch({0, 0, 1, 1, 1}, {1}, nullptr)));
}

TEST_F(SceneUpload, DisposeDuringUploadChangesNoState) {
  auto scene = makeScene();
  log.holdUploads = true;
  auto upload = scene->updateFrame(frame(1, {{0, 1}}));
  drainEvents();
  scene->dispose();
  scene.reset();  // the running loop keeps the scene alive
  log.gate.open();
  // The handle still completes without an error, so a caller waiting across the dispose is
  // released.
  EXPECT_TRUE(wait(upload).ok());
}

TEST_F(SceneUpload, PaintLayersUpdatesProjectorFirst) {
  auto layer = std::make_shared<CountingLayer>();
  auto scene = makeScene({layer});
  Camera camera;
  camera.setViewport(100, 100);
  Projector projector;
  AppRenderer renderer(&scene->backend());
  scene->paintLayers(scene->staticLayers(), renderer, projector, camera, FrameState{});
  // The projector starts out fresh, so equal revisions show that paintLayers itself brought it up
  // to the camera.
  EXPECT_EQ(projector.revision, camera.revision());
  EXPECT_EQ(layer->paints, 1);
}

}  // namespace
}  // namespace carvolane::render
