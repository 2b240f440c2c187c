#pragma once

// The view state of the design preview that is neither saved nor changes
// generated output: the view shown, the highlighted program line, the selected
// diagnostic node and step, and the overlay switches. Every setter notifies
// once when, and only when, the value changes; nothing here is ever batched.

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "domain/models/view_mode.hpp"

namespace carvolane::app {

class PreviewController : public QObject {
  Q_OBJECT

 public:
  explicit PreviewController(QObject* parent = nullptr);

  ViewMode viewMode() const { return viewMode_; }
  bool disableDiagnostics() const { return disableDiagnostics_; }
  bool showCleanGeometry() const { return showCleanGeometry_; }
  bool showRenderDiagnostics() const { return showRenderDiagnostics_; }
  bool showRenderNormals() const { return showRenderNormals_; }
  bool showRenderHeightmap() const { return showRenderHeightmap_; }
  bool showRenderStepHeatmap() const { return showRenderStepHeatmap_; }
  bool showRenderDepthMap() const { return showRenderDepthMap_; }
  bool showRenderWireframe() const { return showRenderWireframe_; }
  bool showRenderDirtyTiles() const { return showRenderDirtyTiles_; }
  bool showRegions() const { return showRegions_; }
  bool showMedialAxis() const { return showMedialAxis_; }
  bool showHeatmap() const { return showHeatmap_; }
  bool showTraversal() const { return showTraversal_; }
  bool showBoundingBoxes() const { return showBoundingBoxes_; }
  bool showTriangulation() const { return showTriangulation_; }
  bool showOffsetLoops() const { return showOffsetLoops_; }
  std::int64_t traversalStepIndex() const { return traversalStepIndex_; }
  // -1 when no node is selected.
  std::int64_t selectedNodeIndex() const { return selectedNodeIndex_; }
  std::optional<std::int64_t> selectedGcodeLine() const { return selectedGcodeLine_; }
  // The job note whose place the view marks more strongly (an index into the
  // result's notes), while its sentence is pointed at.
  std::optional<std::size_t> highlightedNote() const { return highlightedNote_; }

  void setViewMode(ViewMode value) { set(viewMode_, value); }
  void setDisableDiagnostics(bool value) { set(disableDiagnostics_, value); }
  void setShowCleanGeometry(bool value) { set(showCleanGeometry_, value); }
  // Hiding the render overlays leaves their own switches as they were.
  void setShowRenderDiagnostics(bool value) { set(showRenderDiagnostics_, value); }
  void setShowRenderNormals(bool value) { set(showRenderNormals_, value); }
  void setShowRenderHeightmap(bool value) { set(showRenderHeightmap_, value); }
  void setShowRenderStepHeatmap(bool value) { set(showRenderStepHeatmap_, value); }
  void setShowRenderDepthMap(bool value) { set(showRenderDepthMap_, value); }
  void setShowRenderWireframe(bool value) { set(showRenderWireframe_, value); }
  void setShowRenderDirtyTiles(bool value) { set(showRenderDirtyTiles_, value); }
  void setShowRegions(bool value) { set(showRegions_, value); }
  void setShowMedialAxis(bool value) { set(showMedialAxis_, value); }
  void setShowHeatmap(bool value) { set(showHeatmap_, value); }
  void setShowTraversal(bool value) { set(showTraversal_, value); }
  void setShowBoundingBoxes(bool value) { set(showBoundingBoxes_, value); }
  void setShowTriangulation(bool value) { set(showTriangulation_, value); }
  void setShowOffsetLoops(bool value) { set(showOffsetLoops_, value); }
  void setTraversalStepIndex(std::int64_t value) { set(traversalStepIndex_, value); }
  void setSelectedNodeIndex(std::int64_t value) { set(selectedNodeIndex_, value); }
  void setSelectedGcodeLine(std::optional<std::int64_t> value) { set(selectedGcodeLine_, value); }
  void setHighlightedNote(std::optional<std::size_t> value) { set(highlightedNote_, value); }

 signals:
  void changed();

 private:
  template <class T>
  void set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    emit changed();
  }

  ViewMode viewMode_ = ViewMode::view2D;
  bool disableDiagnostics_ = true;
  bool showCleanGeometry_ = false;
  bool showRenderDiagnostics_ = false;
  bool showRenderNormals_ = false;
  bool showRenderHeightmap_ = false;
  bool showRenderStepHeatmap_ = false;
  bool showRenderDepthMap_ = false;
  bool showRenderWireframe_ = false;
  bool showRenderDirtyTiles_ = false;
  bool showRegions_ = false;
  bool showMedialAxis_ = false;
  bool showHeatmap_ = false;
  bool showTraversal_ = false;
  bool showBoundingBoxes_ = false;
  bool showTriangulation_ = false;
  bool showOffsetLoops_ = false;
  std::int64_t traversalStepIndex_ = 0;
  std::int64_t selectedNodeIndex_ = -1;
  std::optional<std::int64_t> selectedGcodeLine_;
  std::optional<std::size_t> highlightedNote_;
};

}  // namespace carvolane::app
