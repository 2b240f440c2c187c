#pragma once

// Which design paths may be machined, which one a tap or a dragged rectangle
// picks, and which one to highlight. The machining selection itself lives in
// the document's settings; this keeps only the drag, the located path and
// where the design lies on the stock (its placement, the bounds of each path
// and of its runs of segments, and a cell index), rebuilt when the design or
// where it lies changes.

#include <QFuture>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/batched_change_notifier.hpp"
#include "controllers/document_controller.hpp"
#include "ground/utils/selection_geometry.hpp"

namespace carvolane::app {

class SelectionController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  explicit SelectionController(DocumentController& document, QObject* parent = nullptr);
  void dispose() override;

  // Paths of at least two points; closed ones only unless cutting on the path.
  const std::vector<std::uint32_t>& selectableCurveIndices();
  void togglePocketCurve(std::uint32_t index);
  void selectAllPocketCurves();
  void clearAllPocketCurves();
  // True when a path was hit (and toggled).
  bool handleCanvasTap(const Point2D& world);

  void enterRegionSelectionMode();
  void startRegionSelection(const Point2D& world);
  void updateRegionSelection(const Point2D& world);
  void clearRegionSelection();
  std::vector<std::uint32_t> regionSelectedPathIndices() const { return regionSelection_; }

  // Empty for an index out of range or without a design.
  std::vector<Point2D> worldPointsForPath(std::int64_t index);
  bool locateCurve(std::int64_t index);
  void clearLocatedCurve();

  std::optional<std::int64_t> locatedCurveIndex() const { return locatedCurveIndex_; }
  std::int64_t locateRevision() const { return locateRevision_; }
  bool regionSelectionActive() const { return regionSelectionActive_; }
  std::optional<Point2D> regionStart() const { return regionStart_; }
  std::optional<Point2D> regionEnd() const { return regionEnd_; }

 private:
  void onDocumentChanged();
  void invalidateCaches();
  void ensureSelectionCache();
  bool hasPaths() const;

  DocumentController& document_;
  QMetaObject::Connection subscription_;
  std::optional<std::int64_t> locatedCurveIndex_;
  std::int64_t locateRevision_ = 0;
  GeometryPtr locatedGeometry_;
  bool regionSelectionActive_ = false;
  std::optional<Point2D> regionStart_;
  std::optional<Point2D> regionEnd_;
  std::vector<std::uint32_t> regionSelection_;
  // What the placement, the index and the grid were made from: a change of
  // the selection alone keeps them.
  struct PlacementKey {
    GeometryPtr geometry;
    bool mirror = false;
    double stockHeight = 0;
    double stockWidth = 0;
    double scaleFactor = 0;
    bool operator==(const PlacementKey&) const = default;
  };
  PlacementKey currentPlacementKey() const;
  // Where a design lies, made from a key alone so that a worker can make it.
  struct Prepared {
    WorldPlacement placement;
    SelectionIndex index;
    SelectionGrid grid;
  };
  static std::shared_ptr<Prepared> prepare(const PlacementKey& key);
  void startPreparing();
  struct Preparing {
    PlacementKey key;
    QFuture<std::shared_ptr<Prepared>> future;
  };
  std::optional<Preparing> preparing_;
  int preparedOnWorkers_ = 0;
  std::optional<PlacementKey> placementKey_;
  std::optional<WorldPlacement> placementCache_;
  SelectionIndex indexCache_;
  SelectionGrid gridCache_;
  GeometryPtr selectableKeyGeometry_;
  std::optional<bool> selectableKeyOnPath_;

 public:
  // Designs of at least this many points are placed and indexed on a worker
  // as soon as they arrive, so that the first tap finds the index made.
  static constexpr std::size_t kWorkerPoints = 1'000'000;
  // How often a tap took an index made on a worker (for the tests).
  int preparedOnWorkers() const { return preparedOnWorkers_; }
  std::vector<std::uint32_t> selectableCache_;
};

}  // namespace carvolane::app
