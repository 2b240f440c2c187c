#include "controllers/selection_controller.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::app {

SelectionController::SelectionController(DocumentController& document, QObject* parent)
    : BatchedChangeNotifier(parent), document_(document) {
  subscription_ = connect(&document_, &BatchedChangeNotifier::changed, this, &SelectionController::onDocumentChanged);
}

void SelectionController::dispose() {
  disconnect(subscription_);
  BatchedChangeNotifier::dispose();
}

bool SelectionController::hasPaths() const {
  const GeometryPtr geometry = document_.geometry();
  return geometry && !geometry->paths.empty();
}

const std::vector<std::uint32_t>& SelectionController::selectableCurveIndices() {
  const bool onPath = document_.settings().profileType == ProfileType::onPath;
  const GeometryPtr geometry = document_.geometry();
  if (selectableKeyOnPath_ && *selectableKeyOnPath_ == onPath && selectableKeyGeometry_ == geometry) {
    return selectableCache_;
  }
  std::vector<std::uint32_t> out;
  if (geometry) {
    for (std::size_t i = 0; i < geometry->paths.size(); ++i) {
      const SvgPath& path = geometry->paths[i];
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
      next.push_back(index);
    }
  }
  document_.applyCurveSelection(next);
}

void SelectionController::selectAllPocketCurves() { document_.applyCurveSelection(std::nullopt); }
void SelectionController::clearAllPocketCurves() { document_.applyCurveSelection(std::vector<std::uint32_t>{}); }

bool SelectionController::handleCanvasTap(const Point2D& world) {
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
    regionSelection_ = SelectionGeometryHelper::pathsIntersectingRegion(gridCache_, indexCache_, geometry->paths,
                                                                        SelectionRect::fromPoints(*regionStart_, world),
                                                                        *placementCache_, stock.height, stock.width);
  }
  notifyListeners();
}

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
  if (std::any_of(points.begin(), points.end(), [&](const Point2D& design) {
        const Point2D p = placement(design);
        return !std::isfinite(p.x) || !std::isfinite(p.y);
      })) {
    return false;
  }
  locatedGeometry_ = geometry;
  locatedCurveIndex_ = index;
  ++locateRevision_;
  notifyListeners();
  return true;
}

void SelectionController::clearLocatedCurve() {
  locatedCurveIndex_.reset();
  notifyListeners();
}

void SelectionController::onDocumentChanged() {
  if (locatedGeometry_ != document_.geometry()) locatedCurveIndex_.reset();
  // A design the document let go of is not kept alive here.
  if (placementKey_ && !(*placementKey_ == currentPlacementKey())) invalidateCaches();
  selectableKeyGeometry_.reset();
  selectableKeyOnPath_.reset();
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

SelectionController::PlacementKey SelectionController::currentPlacementKey() const {
  const GeneratorSettings& s = document_.settings();
  return {document_.geometry(), s.profileType == ProfileType::inlayPlug, s.material.height, s.material.width,
          s.scaleFactor};
}

void SelectionController::ensureSelectionCache() {
  PlacementKey key = currentPlacementKey();
  if (placementCache_ && placementKey_ && *placementKey_ == key) return;
  invalidateCaches();
  const GeometryPtr geometry = key.geometry;
  placementKey_ = std::move(key);
  if (!geometry || geometry->paths.empty()) {
    placementCache_.emplace();
    return;
  }
  const GeneratorSettings& s = document_.settings();
  placementCache_ = SelectionGeometryHelper::placement(s.profileType == ProfileType::inlayPlug, geometry->paths,
                                                       s.material.height, s.material.width, s.scaleFactor);
  indexCache_ = SelectionGeometryHelper::indexPaths(*placementCache_, geometry->paths);
  gridCache_ = SelectionGeometryHelper::buildGrid(indexCache_.bounds, s.material.height, s.material.width);
}

}  // namespace carvolane::app
