/*
 * Feeds simulation frames to the backend one upload at a time and publishes each frame once its
 * upload has succeeded. updateFrame merges frames into a buffer and starts a drain loop if none is
 * running; the loop takes the merged frame, uploads its tiles and raises the frame revision. A
 * detail patch belongs to the frame it was made for: an upload with tiles removes it, and a patch
 * for an older frame is refused. Since dispose can run while a coroutine is suspended, disposed_
 * is tested again before results are published.
 */
#include "domain/render_engine/scene.hpp"

#include <chrono>
#include <exception>
#include <unordered_set>

#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QMetaObject>

#include "domain/render_engine/frame_upload.hpp"

namespace carvolane::render {

// The first outcome wins and later calls change nothing. The outcome is stored before the signal,
// because a waiter resumed by it reads the outcome at once.
void FrameUploadState::finish(Status outcome) {
  if (outcome_) return;
  outcome_ = std::move(outcome);
  emit finished();
}

// A finished upload does not signal again, so waiting on it would not end; hence the test first.
// The by-value handle keeps the state alive while suspended.
QCoro::Task<Status> awaitUpload(FrameUpload upload) {
  if (!upload->isFinished()) co_await qCoro(upload.get(), &FrameUploadState::finished);
  co_return upload->outcome();
}

// Null chunks and positions become empty lists, because the accessors dereference them without a
// test.
Scene::Scene(SceneParts p)
    : appearance(std::move(p.appearance)),
      backend_(std::move(p.backend)),
      chunks_(p.chunks ? std::move(p.chunks) : std::make_shared<std::vector<RenderChunk>>()),
      dynamicLayers_(std::move(p.dynamicLayers)),
      moveCount_(p.moveCount),
      positions_(p.positions ? std::move(p.positions) : std::make_shared<const std::vector<float>>()),
      maxX_(p.maxX),
      maxY_(p.maxY),
      minX_(p.minX),
      minY_(p.minY),
      thickness_(p.thickness),
      resources_(std::move(p.resources)),
      isRenderView_(p.isRenderView),
      staticLayers_(std::move(p.staticLayers)),
      tool_(std::move(p.tool)) {
  if (!backend_) invariant_failed("scene without a backend", __FILE__, __LINE__);
  backend_->initialize(maxX_, maxY_, thickness_);
}

// The constructor is private, so make_shared cannot reach it. Shared ownership must exist before
// updateFrame calls shared_from_this.
std::shared_ptr<Scene> Scene::create(SceneParts parts) { return std::shared_ptr<Scene>(new Scene(std::move(parts))); }

Scene::~Scene() = default;

// The projector is updated once, before the first layer reads it. Layers paint in list order, so
// later ones cover earlier ones.
void Scene::paintLayers(const LayerList& layers, AppRenderer& renderer, Projector& projector, const Camera& camera,
                        const FrameState& frame) {
  projector.update(camera);
  for (const auto& layer : layers) layer->paint(renderer, projector, frame);
}

FrameUpload Scene::updateFrame(FrameData frame) {
  if (disposed_) {
    auto done = std::make_shared<FrameUploadState>();
    done->finish(ok_status());
    return done;
  }
  // Added before the test for a running loop, so that such a loop finds the frame at its next
  // hasPending check.
  frameBuffer_.add(std::move(frame));
  if (!drainTask_) {
    drainTask_ = std::make_shared<FrameUploadState>();
    // Queued so that every frame of the current synchronous run is merged
    // into the first upload.
    auto self = shared_from_this();
    auto state = drainTask_;
    auto start = [self, state] { self->drainFrames(state); };
    if (QCoreApplication::instance()) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), start, Qt::QueuedConnection);
    } else {
      start();
    }
  }
  return drainTask_;
}

// Frames that arrive during an upload merge in the buffer: if B and C come while A is uploading,
// the loop makes two uploads, A and then B with C.
QCoro::Task<void> Scene::drainFrames(FrameUpload state) {
  const auto self = shared_from_this();  // the loop outlives a dropped scene reference
  Status outcome = ok_status();
  try {
    while (!disposed_ && frameBuffer_.hasPending()) {
      auto frame = std::make_shared<FrameData>(std::move(*frameBuffer_.take()));
      Status uploaded = co_await uploadFrame(frame);
      if (!uploaded) {
        // Newer tiles go on top of the failed frame's, with the newest scalars.
        std::optional<FrameData> newer = frameBuffer_.take();
        frameBuffer_.add(*frame);
        if (newer) frameBuffer_.add(std::move(*newer));
        // Stops instead of retrying at once. The merged frame stays pending until a later
        // updateFrame starts a new loop.
        outcome = uploaded;
        break;
      }
    }
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  }
  // Released before finish, which signals synchronously: a waiter that queues another frame from
  // there must start a new loop, not receive this finished handle.
  if (drainTask_ == state) drainTask_.reset();
  state->finish(std::move(outcome));
}

QCoro::Task<Status> Scene::uploadFrame(std::shared_ptr<FrameData> frame) {
  const auto started = std::chrono::steady_clock::now();
  StockTextureUpdate update;
  update.tiles.reserve(frame->tiles.size());
  for (const carvolane::TileUpdate& tile : frame->tiles) {
    // Aliasing pointer: the heights stay in the engine record, kept alive by it.
    update.tiles.push_back({tile.tileIndex, tile.width, tile.height,
                            std::shared_ptr<const std::vector<std::uint16_t>>(frame, &tile.heights)});
  }
  // Without a stock resource nothing is sent, yet the frame still becomes the current one below.
  if (resources_.contains(kStockResource)) {
    Status synced = co_await backend_->synchronizeRepresentation(std::move(update));
    // Returns before any state changes, so the previous frame stays current.
    if (!synced) co_return synced;
  }
  if (!disposed_) {
    // The patch shows the old heights. A frame without tiles changes no heights, so the patch may
    // stay.
    if (!frame->tiles.empty()) clearDetailPatch();
    lastDirtyRegionIds_.clear();
    for (const auto& tile : frame->tiles) lastDirtyRegionIds_.push_back(tile.tileIndex);
    currentFrame_ = frame;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    lastUploadMs_ =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
    // Raised last, so that an observer finds the new frame, its dirty tiles and the upload time
    // already in place.
    frameRevision_.increment();
  }
  co_return ok_status();
}

void Scene::clearDetailPatch() {
  if (!backend_->detailRegion()) return;
  backend_->clearDetailPatch();
  if (!disposed_) detailRevision_.increment();
}

QCoro::Task<bool> Scene::applyDetailPatch(DetailRegion region, std::vector<std::uint16_t> heights,
                                          std::shared_ptr<const FrameData> frame) {
  const auto self = shared_from_this();
  // Frames are compared by pointer, not by content: the caller must pass the very object that
  // currentFrame() returned.
  if (disposed_ || !frame || frame != currentFrame_) co_return false;
  const bool installed = co_await backend_->setDetailPatch(region, std::move(heights));
  if (!installed || disposed_) co_return false;
  if (frame == currentFrame_) {
    detailRevision_.increment();
    co_return true;
  }
  // A newer frame finished uploading while the patch was built.
  backend_->clearDetailPatch();
  co_return false;
}

// Tiles are numbered row by row. With 4 across and 2 down on a 200 by 100 stock from 0, index 6 is
// column 2, row 1, giving x 100 to 150 and y 50 to 100. The zero tests protect the divisions.
std::optional<Rect> Scene::regionBounds(std::int64_t i) const {
  const StockAtlasLayout& layout = backend_->layout();
  if (i < 0 || layout.tilesAcross == 0 || layout.tilesDown == 0 ||
      static_cast<std::uint64_t>(i) >= layout.tileCount()) {
    return std::nullopt;
  }
  const double tileWidth = (maxX_ - minX_) / layout.tilesAcross;
  const double tileHeight = (maxY_ - minY_) / layout.tilesDown;
  const auto column = static_cast<double>(static_cast<std::uint64_t>(i) % layout.tilesAcross);
  // NOLINTNEXTLINE(bugprone-integer-division): the tile's row is the whole quotient
  const auto row = static_cast<double>(static_cast<std::uint64_t>(i) / layout.tilesAcross);
  const double x = minX_ + column * tileWidth, y = minY_ + row * tileHeight;
  return Rect{x, y, x + tileWidth, y + tileHeight};
}

void Scene::dispose() {
  if (disposed_) return;
  // Set before anything is released, so that a coroutine resumed later sees it and publishes
  // nothing.
  disposed_ = true;
  frameBuffer_.clear();
  std::unordered_set<const SceneLayer*> seen;
  for (const LayerList* list : {&staticLayers_, &dynamicLayers_}) {
    for (const auto& layer : *list) {
      // A layer may stand in both lists, or twice in one; the set of seen pointers makes sure it
      // is disposed once.
      if (!seen.insert(layer.get()).second) continue;
      if (auto* disposable = dynamic_cast<DisposableSceneLayer*>(layer.get())) disposable->dispose();
    }
  }
  backend_->dispose();
  frameRevision_.dispose();
  detailRevision_.dispose();
}

}  // namespace carvolane::render
