/*
 * Turns canvas taps and dragged rectangles into curve indices, working in world coordinates
 * through a placement, an index and a grid built from the design. A tap is hit-tested against the
 * selectable curves and the resulting selection is handed to the document, while a region's result
 * is kept here. The three lookups are cached as one set under a single key, so
 * ensureSelectionCache() has to run before any of them is read. Each document change drops an
 * outdated set and may start building the next one on a worker, which the first use then collects.
 */
#include "controllers/selection_controller.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>

namespace carvolane::app {

SelectionController::SelectionController(DocumentController& document, QObject* parent)
    : BatchedChangeNotifier(parent), document_(document) {
  subscription_ = connect(&document_, &BatchedChangeNotifier::changed, this, &SelectionController::onDocumentChanged);
}

// Disconnects first, so no document change can start new preparation during teardown. A running
// worker is neither cancelled nor awaited; its result is simply never read.
void SelectionController::dispose() {
  disconnect(subscription_);
  preparing_.reset();
  BatchedChangeNotifier::dispose();
}

bool SelectionController::hasPaths() const {
  const GeometryPtr geometry = document_.geometry();
  return geometry && !geometry->paths.empty();
}

// The returned reference is to the cache, so a later call that rebuilds it changes the contents
// under the caller. Copy it to keep it.
const std::vector<std::uint32_t>& SelectionController::selectableCurveIndices() {
  const bool onPath = document_.settings().profileType == ProfileType::onPath;
  const GeometryPtr geometry = document_.geometry();
  // The key holds the geometry itself, so a new design cannot be mistaken for an old one by
  // reusing its address.
  if (selectableKeyOnPath_ && *selectableKeyOnPath_ == onPath && selectableKeyGeometry_ == geometry) {
    return selectableCache_;
  }
  std::vector<std::uint32_t> out;
  if (geometry) {
    for (std::size_t i = 0; i < geometry->paths.size(); ++i) {
      const SvgPath& path = geometry->paths[i];
      // A curve needs two points, and must be closed unless the profile runs on the path. With an
      // open path 0, a closed path 1 and a one-point path 2, onPath gives {0, 1} and other
      // profiles give {1}.
      if (path.points.size() >= 2 && (onPath || path.closed)) out.push_back(static_cast<std::uint32_t>(i));
    }
  }
  selectableCache_ = std::move(out);
  selectableKeyGeometry_ = geometry;
  selectableKeyOnPath_ = onPath;
  return selectableCache_;
}

void SelectionController::togglePocketCurve(std::uint32_t index) {
  const std::vector<std::uint32_t> selectable = selectableCurveIndices();
  if (std::find(selectable.begin(), selectable.end(), index) == selectable.end()) return;
  const auto& stored = document_.settings().selectedPocketIndices;
  std::vector<std::uint32_t> next;
  // No stored selection means every selectable curve is selected, so the first toggle has to write
  // out all the others. With {0, 2, 5} selectable, toggling 2 stores {0, 5}.
  if (!stored) {
    for (std::uint32_t i : selectable) {
      if (i != index) next.push_back(i);
    }
  } else {
    next = *stored;
    auto at = std::find(next.begin(), next.end(), index);
    if (at != next.end()) {
      next.erase(at);
    } else {
      // Appended, not sorted: toggling 2 back into {0, 5} stores {0, 5, 2}. The list stays
      // explicit even when it is complete again.
      next.push_back(index);
    }
  }
  document_.applyCurveSelection(next);
}

// No value selects everything, while an empty list selects nothing; the two must not be
// interchanged.
void SelectionController::selectAllPocketCurves() { document_.applyCurveSelection(std::nullopt); }
void SelectionController::clearAllPocketCurves() { document_.applyCurveSelection(std::vector<std::uint32_t>{}); }

bool SelectionController::handleCanvasTap(const Point2D& world) {
  // Also guards the geometry dereference below.
  if (!hasPaths()) return false;
  ensureSelectionCache();
  const GeometryPtr geometry = document_.geometry();
  const GeneratorSettings& settings = document_.settings();
  const auto hit =
      SelectionGeometryHelper::hitTest(settings.profileType == ProfileType::onPath, geometry->paths, indexCache_,
                                       selectableCurveIndices(), *placementCache_, world, settings.tool.diameter);
  if (!hit) return false;
  togglePocketCurve(*hit);
  return true;
}

void SelectionController::enterRegionSelectionMode() {
  if (!hasPaths()) return;
  regionSelectionActive_ = true;
  regionStart_.reset();
  regionEnd_.reset();
  regionSelection_ = {};
  notifyListeners();
}

// Works only after enterRegionSelectionMode(), and updates are ignored until this has set the
// anchor corner.
void SelectionController::startRegionSelection(const Point2D& world) {
  if (!regionSelectionActive_) return;
  regionStart_ = world;
  regionEnd_ = world;
  regionSelection_ = {};
  notifyListeners();
}

void SelectionController::updateRegionSelection(const Point2D& world) {
  if (!regionSelectionActive_ || !regionStart_) return;
  regionEnd_ = world;
  if (const GeometryPtr geometry = document_.geometry()) {
    ensureSelectionCache();
    const Material& stock = document_.settings().material;
    // Recomputed from the fixed start corner on every move, so paths drop out again when the
    // rectangle shrinks.
    regionSelection_ = SelectionGeometryHelper::pathsIntersectingRegion(gridCache_, indexCache_, geometry->paths,
                                                                        SelectionRect::fromPoints(*regionStart_, world),
                                                                        *placementCache_, stock.height, stock.width);
  }
  notifyListeners();
}

// Leaves region mode as well, so another drag needs enterRegionSelectionMode() first.
void SelectionController::clearRegionSelection() {
  regionSelectionActive_ = false;
  regionStart_.reset();
  regionEnd_.reset();
  regionSelection_ = {};
  notifyListeners();
}

std::vector<Point2D> SelectionController::worldPointsForPath(std::int64_t index) {
  const GeometryPtr geometry = document_.geometry();
  if (!geometry || index < 0 || static_cast<std::uint64_t>(index) >= geometry->paths.size()) return {};
  ensureSelectionCache();
  return SelectionGeometryHelper::worldPath(*placementCache_, geometry->paths[static_cast<std::size_t>(index)]);
}

bool SelectionController::locateCurve(std::int64_t index) {
  const GeometryPtr geometry = document_.geometry();
  if (!geometry || index < 0 || static_cast<std::uint64_t>(index) >= geometry->paths.size()) return false;
  const std::vector<Point2D>& points = geometry->paths[static_cast<std::size_t>(index)].points;
  if (points.empty()) return false;
  ensureSelectionCache();
  const WorldPlacement& placement = *placementCache_;
  // One point that is not finite after placement rejects the whole curve, before any located state
  // has changed.
  if (std::any_of(points.begin(), points.end(), [&](const Point2D& design) {
        const Point2D p = placement(design);
        return !std::isfinite(p.x) || !std::isfinite(p.y);
      })) {
    return false;
  }
  locatedGeometry_ = geometry;
  locatedCurveIndex_ = index;
  // Moves on every successful call, so locating the same curve twice can still be told apart.
  ++locateRevision_;
  notifyListeners();
  return true;
}

void SelectionController::clearLocatedCurve() {
  locatedCurveIndex_.reset();
  notifyListeners();
}

void SelectionController::onDocumentChanged() {
  // An index only has meaning within the design it was located in, so a new geometry drops it.
  if (locatedGeometry_ != document_.geometry()) locatedCurveIndex_.reset();
  // A design the document let go of is not kept alive here.
  if (placementKey_ && !(*placementKey_ == currentPlacementKey())) invalidateCaches();
  startPreparing();
  selectableKeyGeometry_.reset();
  selectableKeyOnPath_.reset();
  // Notified last, so listeners that read back find no outdated lookup.
  notifyListeners();
}

void SelectionController::invalidateCaches() {
  placementKey_.reset();
  placementCache_.reset();
  indexCache_ = {};
  gridCache_.clear();
  selectableKeyGeometry_.reset();
  selectableKeyOnPath_.reset();
}

// Holds the inputs prepare() uses. Only the inlay plug sets the mirror flag, so switching between
// two other profile types keeps the placement, though the selectable curves may differ.
SelectionController::PlacementKey SelectionController::currentPlacementKey() const {
  const GeneratorSettings& s = document_.settings();
  return {document_.geometry(), s.profileType == ProfileType::inlayPlug, s.material.height, s.material.width,
          s.scaleFactor};
}

// Reads nothing but the key, which lets it run on a worker or on the calling thread. The order is
// fixed: the index needs the placement, and the grid needs the index's bounds.
std::shared_ptr<SelectionController::Prepared> SelectionController::prepare(const PlacementKey& key) {
  auto out = std::make_shared<Prepared>();
  if (!key.geometry || key.geometry->paths.empty()) return out;
  const std::vector<SvgPath>& paths = key.geometry->paths;
  out->placement =
      SelectionGeometryHelper::placement(key.mirror, paths, key.stockHeight, key.stockWidth, key.scaleFactor);
  out->index = SelectionGeometryHelper::indexPaths(out->placement, paths);
  out->grid = SelectionGeometryHelper::buildGrid(out->index.bounds, key.stockHeight, key.stockWidth);
  return out;
}

void SelectionController::startPreparing() {
  PlacementKey key = currentPlacementKey();
  // Nothing to do when the cache is current or the same key is already being prepared; otherwise
  // repeated document changes would queue duplicate work.
  if ((placementKey_ && *placementKey_ == key) || (preparing_ && preparing_->key == key)) return;
  preparing_.reset();
  if (!key.geometry) return;
  std::size_t points = 0;
  for (const SvgPath& path : key.geometry->paths) points += path.points.size();
  // Counts points over all paths. A smaller design is left for ensureSelectionCache() to build on
  // first use.
  if (points < kWorkerPoints) return;
  // The worker reads the shared, unchanging design and its own copy of the
  // key; nothing of this controller.
  QFuture<std::shared_ptr<Prepared>> future = QtConcurrent::run([key]() -> std::shared_ptr<Prepared> {
    try {
      return prepare(key);
    } catch (const std::exception&) {
      return nullptr;  // the tap makes it itself
    }
  });
  // The lambda has already copied the key, so moving it here is fine. The worker's copy keeps the
  // design alive until it finishes.
  preparing_ = Preparing{std::move(key), std::move(future)};
}

void SelectionController::ensureSelectionCache() {
  PlacementKey key = currentPlacementKey();
  if (placementCache_ && placementKey_ && *placementKey_ == key) return;
  invalidateCaches();
  std::shared_ptr<Prepared> prepared;
  if (preparing_ && preparing_->key == key) {
    // Waits only when the tap comes before the worker is done.
    prepared = preparing_->future.result();
    if (prepared) ++preparedOnWorkers_;
  }
  preparing_.reset();
  // Reached when no matching job exists or the worker returned null after an exception. The work
  // then runs on the calling thread, where an exception reaches the caller.
  if (!prepared) prepared = prepare(key);
  placementKey_ = std::move(key);
  placementCache_ = prepared->placement;
  indexCache_ = std::move(prepared->index);
  gridCache_ = std::move(prepared->grid);
}

}  // namespace carvolane::app
